# Answers find_package(GTest) in a cross build with GoogleTest compiled from Debian's
# sources for the target, inside the build tree.
set(QUARN_GTEST_PROVIDER_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(QUARN_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")

macro(quarn_provide_googletest method package_name)
    if("${package_name}" STREQUAL "GTest" AND NOT TARGET GTest::gtest_main)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
        set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
        add_subdirectory("${QUARN_GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/_deps/googletest" EXCLUDE_FROM_ALL)
        # The Win32 thread model of the runtime has no std::mutex, which GoogleTest's
        # Notification uses; it gets one built on Sleep instead.
        target_compile_definitions(gtest PUBLIC GTEST_HAS_NOTIFICATION_=1)
        target_compile_options(gtest PUBLIC "SHELL:-include ${QUARN_GTEST_PROVIDER_DIR}/GTestNotification.h")
        foreach(_quarn_gtest_lib IN ITEMS gtest gtest_main gmock gmock_main)
            if(NOT TARGET GTest::${_quarn_gtest_lib})
                add_library(GTest::${_quarn_gtest_lib} ALIAS ${_quarn_gtest_lib})
            endif()
        endforeach()
    endif()
    if("${package_name}" STREQUAL "GTest")
        set(GTest_FOUND TRUE)
    endif()
endmacro()

cmake_language(SET_DEPENDENCY_PROVIDER quarn_provide_googletest SUPPORTED_METHODS FIND_PACKAGE)
