include(GoogleTest)

# GoogleTest: the system's (libgtest-dev) natively; for a cross build there is none for the
# target among the packages, so it is built here from the sources that Debian's googletest
# package installs.
macro(kv9_find_gtest)
    if(CMAKE_CROSSCOMPILING)
        set(KV9_GTEST_SOURCE_DIR /usr/src/googletest/googletest
            CACHE PATH "GoogleTest's sources, built with a cross build")
        if(NOT EXISTS ${KV9_GTEST_SOURCE_DIR}/CMakeLists.txt)
            message(FATAL_ERROR "No GoogleTest sources in ${KV9_GTEST_SOURCE_DIR} "
                                "(Debian package googletest)")
        endif()
        add_subdirectory(${KV9_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    else()
        find_package(GTest REQUIRED)
    endif()
endmacro()

# Registers a GoogleTest executable with CTest: each test on its own natively; in a cross build
# the whole executable once under the emulator, since a Windows program under wine takes seconds
# to start. Extra arguments go to gtest_discover_tests.
function(kv9_gtest target)
    if(CMAKE_CROSSCOMPILING)
        add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
        # Loose, to end a hang; a run takes well under a minute.
        set_tests_properties(${target} PROPERTIES TIMEOUT 600)
    else()
        gtest_discover_tests(${target} ${ARGN})
    endif()
endfunction()
