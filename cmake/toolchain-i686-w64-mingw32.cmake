# 32-bit Windows with MinGW-w64 (i686); tests run under Wine in a 32-bit prefix.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QUARN_MINGW_TRIPLET i686-w64-mingw32)
set(QUARN_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64-common.cmake)
