# The platform's interface is one set of headers; its implementation is the
# one folder for the system the program is built for.
if(WIN32)
  set(vellumry_system windows)
else()
  set(vellumry_system posix)
endif()
vellumry_module(platform USES util LIBRARIES Threads::Threads SOURCES ${vellumry_system}/*.cpp)
