# Warnings per target, so third-party and generated code keep their own flags.
function(kv9_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(KV9_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
