# Run with -DPROGRAM=path: fails when the program needs Qt Gui or Qt Widgets at run time, or the
# broker library and the TLS libraries it brings (they come with the kv9-plant module, for
# --mqtt only), and when it does not need Qt Core (then the look-up itself went wrong and proves
# nothing).
file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES "${PROGRAM}"
    RESOLVED_DEPENDENCIES_VAR resolved
    UNRESOLVED_DEPENDENCIES_VAR unresolved)
set(core FALSE)
foreach(library IN LISTS resolved unresolved)
    get_filename_component(name "${library}" NAME)
    if(name MATCHES "Qt6(Gui|Widgets|OpenGL)")
        message(FATAL_ERROR "${PROGRAM} needs ${name}: it must run without a display")
    endif()
    if(name MATCHES "mosquitto|libssl|libcrypto")
        message(FATAL_ERROR "${PROGRAM} needs ${name}: only the kv9-plant module may")
    endif()
    if(name MATCHES "Qt6Core")
        set(core TRUE)
    endif()
endforeach()
if(NOT core)
    message(FATAL_ERROR "no Qt6Core among the libraries of ${PROGRAM}: the look-up failed")
endif()
message(STATUS "${PROGRAM}: no Qt Gui, no Qt Widgets, no broker library")
