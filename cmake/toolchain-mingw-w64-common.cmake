# Shared part of the MinGW-w64 cross toolchains; the including file sets
# QUARN_MINGW_TRIPLET, QUARN_WINE_ARCH and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)

# Debian's "-win32" variants use the Win32 thread model: the posix-threads runtime
# pulls in imports that Windows XP lacks, and the program needs no threads.
set(CMAKE_C_COMPILER ${QUARN_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${QUARN_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${QUARN_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${QUARN_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUARN_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${QUARN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime is linked in, so the executable runs on its own; ASLR, DEP and
# terminal-server awareness on; minimum system Windows XP. A WIN32 executable adds
# -mwindows (GUI subsystem) by itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -Wl,--dynamicbase,--nxcompat,--tsaware -Wl,--major-subsystem-version,5,--minor-subsystem-version,1")

# Test programs run under Wine, in a prefix inside the build tree.
get_filename_component(_quarn_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_quarn_source_dir}/scripts/win32-wine.sh;${QUARN_WINE_ARCH}")
# Tests are listed when CTest runs, not while building, so a build needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
# GoogleTest is built from Debian's sources for the target.
set(CMAKE_PROJECT_TOP_LEVEL_INCLUDES "${_quarn_source_dir}/tests/win32/cmake/GoogleTestProvider.cmake")
