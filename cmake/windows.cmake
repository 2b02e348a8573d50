# The libraries of the Windows program, read by the top-level CMakeLists.txt when
# cross-compiling for Windows (cmake/mingw-w64-x86_64.cmake). Everything is linked
# statically, from mingw-w64 (zlib) and from the prefixes scripts/build-windows
# fills (ICU with only the data the program opens, the brotli decoder). The target
# has no pkg-config, no libcurl (its HTTP client is WinHTTP, part of Windows), no
# dlopen.
enable_language(RC)
# Static archives only: an import library would make the program need the DLL.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

find_path(ICU_INCLUDE_DIR unicode/uidna.h REQUIRED)
find_library(ICUUC_STATIC NAMES libicuuc.a REQUIRED)
find_library(ICUDATA_STATIC NAMES libicudata.a REQUIRED)
add_library(vellumry_icu INTERFACE)
target_include_directories(vellumry_icu INTERFACE ${ICU_INCLUDE_DIR})
# ICU was compiled as plain static objects: its headers must not ask for dllimport.
target_compile_definitions(vellumry_icu INTERFACE U_STATIC_IMPLEMENTATION)
target_link_libraries(vellumry_icu INTERFACE ${ICUUC_STATIC} ${ICUDATA_STATIC})

find_package(ZLIB REQUIRED)
find_path(BROTLI_INCLUDE_DIR brotli/decode.h REQUIRED)
find_library(BROTLIDEC_STATIC NAMES libbrotlidec.a REQUIRED)
find_library(BROTLICOMMON_STATIC NAMES libbrotlicommon.a REQUIRED)
add_library(vellumry_brotli_decoder INTERFACE)
target_include_directories(vellumry_brotli_decoder INTERFACE ${BROTLI_INCLUDE_DIR})
target_link_libraries(vellumry_brotli_decoder INTERFACE ${BROTLIDEC_STATIC} ${BROTLICOMMON_STATIC})
add_library(vellumry_compression INTERFACE)
target_link_libraries(vellumry_compression INTERFACE ZLIB::ZLIB vellumry_brotli_decoder)

find_package(Threads REQUIRED)

# ctest runs the Windows programs under wine (cmake/mingw-w64-x86_64.cmake).
enable_testing()

# The tests run a third time, here, under wine: GoogleTest from the source
# Debian ships (libgtest-dev), cmark-gfm from the prefix scripts/build-windows
# fills. Google Benchmark has no Windows build: the benchmarks are Linux's.
if(VELLUMRY_TESTS)
  set(VELLUMRY_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source (Debian's libgtest-dev)")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # (It names its targets GTest::gtest and GTest::gtest_main, as find_package does.)
  add_subdirectory(${VELLUMRY_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
if(VELLUMRY_BENCH)
  message(STATUS "Windows build: the benchmarks are left out (they run on Linux)")
  set(VELLUMRY_BENCH OFF)
endif()
