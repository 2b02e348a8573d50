#include "platform/console.hpp"

#include <fcntl.h>
#include <io.h>
#include <cxxabi.h>

#include <cstdio>

#include "platform/windows/win32.hpp"
// After windows.h, which it needs.
#include <shellapi.h>

namespace vellumry::platform {

namespace {

void nothing(void*) {}

}  // namespace

void prepare_standard_streams() {
  // The C++ runtime ends a thread's thread_local objects from a pthread key
  // of its own, and the compiler's emulated TLS frees their storage from
  // another; the keys' clean-ups run in the order the keys were made. Made
  // here first, before any thread_local is touched, the runtime's key ends
  // the objects while their storage is still there.
  (void)__cxxabiv1::__cxa_thread_atexit(nothing, nullptr, nullptr);
  // Markdown goes out as bytes: text mode would turn each "\n" into "\r\n".
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stdin), _O_BINARY);
}

void write_stderr(std::string_view text) { (void)win32::write_handle(::GetStdHandle(STD_ERROR_HANDLE), text); }

std::vector<std::string> arguments(int argc, char** argv) {
  // The narrow argv holds the ANSI code page's guess at each argument; the
  // command line itself is UTF-16 and loses nothing.
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(win32::narrow(wide[i]));
  ::LocalFree(wide);
  return out;
}

}  // namespace vellumry::platform
