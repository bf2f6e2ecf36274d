# The libcurl the Linux programs link: the static one scripts/build-curl.sh builds from
# Debian's source when it is there, else the system's shared library. The static build
# loads only OpenSSL, zlib and libidn2 beside the C library, which takes about 12 ms off
# every start of quarn-resolve; both behave the same for the schemes the programs use.
set(QUARN_CURL_DIR "${PROJECT_SOURCE_DIR}/build/deps/curl" CACHE PATH
    "Where scripts/build-curl.sh installed libcurl; the system's libcurl when it is not there")

add_library(quarn_curl INTERFACE)
if(EXISTS "${QUARN_CURL_DIR}/lib/libcurl.a" AND EXISTS "${QUARN_CURL_DIR}/include/curl/curl.h")
    find_package(OpenSSL REQUIRED)
    find_package(ZLIB REQUIRED)
    find_package(Threads REQUIRED)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(QUARN_IDN2 REQUIRED IMPORTED_TARGET libidn2)
    add_library(quarn_curl_static STATIC IMPORTED)
    set_target_properties(quarn_curl_static PROPERTIES
        IMPORTED_LOCATION "${QUARN_CURL_DIR}/lib/libcurl.a"
        INTERFACE_INCLUDE_DIRECTORIES "${QUARN_CURL_DIR}/include"
        INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
        INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;ZLIB::ZLIB;PkgConfig::QUARN_IDN2;Threads::Threads")
    target_link_libraries(quarn_curl INTERFACE quarn_curl_static)
    message(STATUS "libcurl: static, from ${QUARN_CURL_DIR}")
else()
    find_package(CURL REQUIRED)
    target_link_libraries(quarn_curl INTERFACE CURL::libcurl)
    message(STATUS "libcurl: the system's (scripts/build-curl.sh builds the static one)")
endif()
