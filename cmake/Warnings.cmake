# Every target of ours builds with the same warnings; the tree keeps them at zero.
add_library(quarn_warnings INTERFACE)
target_compile_options(quarn_warnings INTERFACE -Wall -Wextra)
if(QUARN_WERROR)
    target_compile_options(quarn_warnings INTERFACE -Werror)
endif()
