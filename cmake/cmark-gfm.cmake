# cmark-gfm with its extensions, the tests' Markdown renderer, as the target
# vellumry_cmark_gfm: Debian's package on Linux; on Windows the static build
# scripts/build-windows puts among the prefixes it passes.
if(TARGET vellumry_cmark_gfm)
  return()
endif()
add_library(vellumry_cmark_gfm INTERFACE)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  find_path(CMARK_GFM_INCLUDE_DIR cmark-gfm.h REQUIRED)
  find_library(CMARK_GFM_STATIC NAMES libcmark-gfm.a REQUIRED)
  find_library(CMARK_GFM_EXTENSIONS_STATIC NAMES libcmark-gfm-extensions.a REQUIRED)
  target_include_directories(vellumry_cmark_gfm INTERFACE ${CMARK_GFM_INCLUDE_DIR})
  # Static objects: the headers must not ask for dllimport.
  target_compile_definitions(vellumry_cmark_gfm INTERFACE CMARK_GFM_STATIC_DEFINE CMARK_GFM_EXTENSIONS_STATIC_DEFINE)
  target_link_libraries(vellumry_cmark_gfm INTERFACE ${CMARK_GFM_EXTENSIONS_STATIC} ${CMARK_GFM_STATIC})
else()
  pkg_check_modules(CMARK_GFM REQUIRED IMPORTED_TARGET libcmark-gfm)
  find_library(CMARK_GFM_EXTENSIONS cmark-gfm-extensions REQUIRED)
  target_link_libraries(vellumry_cmark_gfm INTERFACE PkgConfig::CMARK_GFM ${CMARK_GFM_EXTENSIONS})
endif()
