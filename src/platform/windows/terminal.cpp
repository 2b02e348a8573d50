/*
 * Answers whether the standard streams are consoles, how wide the error console is, and whether
 * output and error take escape sequences. The escape answers come from one shared record that
 * turn_on_console_escapes fills, so both are false until it has run; the other answers ask the
 * system on each call.
 */
#include "platform/terminal.hpp"

#include "platform/windows/win32.hpp"

namespace vellumry::platform {

namespace {

// Whether each console took virtual-terminal processing, as found at start.
struct Escapes {
  bool out = false;
  bool err = false;
};
Escapes& escapes() {
  static Escapes found;
  return found;
}

ConsoleMode console_mode(HANDLE handle) {
  return {[handle](std::uint32_t& mode) {
            DWORD now = 0;
            if (!::GetConsoleMode(handle, &now)) return false;
            mode = now;
            return true;
          },
          [handle](std::uint32_t mode) { return ::SetConsoleMode(handle, mode) != 0; }};
}

}  // namespace

// A console answers GetConsoleMode; _isatty would also say yes for NUL.
bool stdin_is_terminal() { return win32::is_console(::GetStdHandle(STD_INPUT_HANDLE)); }
bool stdout_is_terminal() { return win32::is_console(::GetStdHandle(STD_OUTPUT_HANDLE)); }
bool stderr_is_terminal() { return win32::is_console(::GetStdHandle(STD_ERROR_HANDLE)); }
bool stdout_takes_escapes() { return escapes().out; }
bool stderr_takes_escapes() { return escapes().err; }

std::size_t stderr_width() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) {
    // srWindow is the visible part, not the whole buffer, and both its edges are inclusive: Left 0
    // and Right 119 give 120. With standard error redirected to a file the query fails and 80 is
    // returned.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return static_cast<std::size_t>(columns);
  }
  return 80;
}

namespace win32 {

void turn_on_console_escapes() {
  for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = ::GetStdHandle(which);
    const bool on = is_console(handle) && turn_on_escapes(console_mode(handle));
    (which == STD_OUTPUT_HANDLE ? escapes().out : escapes().err) = on;
  }
}

}  // namespace win32

}  // namespace vellumry::platform
