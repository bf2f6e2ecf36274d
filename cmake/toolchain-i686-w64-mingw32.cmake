# 32-bit Windows with MinGW-w64 (i686); tests run under Wine in its default 64-bit
# prefix, where only the test programs themselves are 32-bit.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QUARN_MINGW_TRIPLET i686-w64-mingw32)
set(QUARN_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64-common.cmake)
