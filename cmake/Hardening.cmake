# The hardening Debian builds its packages with, for the native Linux programs: checked
# string and memory functions, stack protection, and relocations made read-only after
# every symbol is bound at start. Sanitizer builds go without: their runtime does its
# own checking and replaces the functions the checked ones call.
#
# Sets QUARN_HARDENED when the flags apply.
include_guard(GLOBAL)

set(QUARN_HARDENED OFF)
if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   AND NOT "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}" MATCHES "-fsanitize")
    # The checked functions need an optimised build.
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    add_compile_options(-fstack-protector-strong)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
    set(QUARN_HARDENED ON)
endif()
