#include "platform/console.hpp"

#include <fcntl.h>
#include <io.h>
#include <cxxabi.h>

#include <cstdio>
#include <cwchar>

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
  // Styles and the progress line are escape sequences: a console shows them
  // raw until it is told to act on them.
  win32::turn_on_console_escapes();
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

bool console_closes_at_exit() {
  DWORD processes[2] = {};
  DWORD count = ::GetConsoleProcessList(processes, 2);
  wchar_t stand_in[16] = {};
  if (::GetEnvironmentVariableW(L"VELLUMRY_TEST_CONSOLE_PROCESSES", stand_in, 16) > 0)
    count = static_cast<DWORD>(std::wcstoul(stand_in, nullptr, 10));
  return count == 1;
}

void wait_for_key() {
  write_stderr("\nPress any key to close this window . . .");
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (win32::is_console(in)) {
    // Keys pressed while the program ran are not the answer.
    ::FlushConsoleInputBuffer(in);
    for (;;) {
      INPUT_RECORD record{};
      DWORD got = 0;
      if (!::ReadConsoleInputW(in, &record, 1, &got) || got == 0) break;
      if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
    }
  } else if (in != nullptr && in != INVALID_HANDLE_VALUE) {
    char byte = 0;
    DWORD got = 0;
    (void)::ReadFile(in, &byte, 1, &got, nullptr);
  }
  write_stderr("\n");
}

}  // namespace vellumry::platform
