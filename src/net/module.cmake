# The HTTP client: what every system shares (the redirect loop, proxy choice,
# credentials, deadlines, content decoding, messages) and one backend for one
# exchange, libcurl on Linux and WinHTTP on Windows.
if(WIN32)
  set(vellumry_http windows)
else()
  set(vellumry_http curl)
endif()
vellumry_module(net USES url encoding platform util LIBRARIES vellumry_compression SOURCES ${vellumry_http}/*.cpp)
if(WIN32)
  target_link_libraries(vellumry_net PUBLIC winhttp ws2_32)
else()
  # libcurl is loaded when a run first fetches something (net/curl/curl_loader.cpp):
  # the program takes only its headers and the name to load.
  target_link_libraries(vellumry_net PUBLIC ${CMAKE_DL_LIBS})
  target_include_directories(vellumry_net PRIVATE ${CURL_INCLUDE_DIRS})
  list(GET CURL_LINK_LIBRARIES 0 curl_library)
  execute_process(COMMAND objdump -p ${curl_library} OUTPUT_VARIABLE curl_headers ERROR_QUIET)
  if(curl_headers MATCHES "SONAME +([^\n]+)")
    target_compile_definitions(vellumry_net PRIVATE VELLUMRY_CURL_SONAME="${CMAKE_MATCH_1}")
  endif()
endif()
