# 64-bit Windows with MinGW-w64 (x86_64); tests run under Wine in a 64-bit prefix.
# The same sources as the 32-bit build, tested in its place only when asked for
# (QUARN_WIN32_WINE_ARCH=x86_64 scripts/win32-test.sh).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QUARN_MINGW_TRIPLET x86_64-w64-mingw32)
set(QUARN_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64-common.cmake)
