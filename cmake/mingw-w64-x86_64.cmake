# Cross-compiles the Windows program with Debian's mingw-w64, the posix thread
# flavour (the win32 one has no std::thread), and runs what it builds under wine:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DVELLUMRY_WINDOWS_PREFIX="<icu prefix>;<brotli prefix>" ...
# scripts/build-windows builds the prefixes and passes them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELLUMRY_WINDOWS_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VELLUMRY_WINDOWS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELLUMRY_WINDOWS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELLUMRY_WINDOWS_TRIPLE}-windres)
set(CMAKE_AR ${VELLUMRY_WINDOWS_TRIPLE}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${VELLUMRY_WINDOWS_TRIPLE}-ranlib CACHE FILEPATH "Ranlib")

# One file to copy: the C and C++ runtimes and winpthread linked in, so the
# programs import only Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Libraries and headers come from mingw-w64 and from the prefixes that
# scripts/build-windows fills; never from the Linux system. Try-compiles see the
# prefixes too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELLUMRY_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${VELLUMRY_WINDOWS_TRIPLE} ${VELLUMRY_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and custom commands run the .exe files under wine, in a wine prefix of
# the build tree's own so that nothing in the user's ~/.wine is made or changed.
# WINEDEBUG quiets wine's own notes, which would land in the tests' standard error.
find_program(VELLUMRY_WINE64 NAMES wine64 HINTS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VELLUMRY_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${VELLUMRY_WINE64})
endif()
