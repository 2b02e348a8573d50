/*
 * Asks the system whether each standard stream is a console, and how wide the error stream's
 * window is.
 */
#include "platform/terminal.hpp"

#include "platform/windows/win32.hpp"

namespace vellumry::platform {

// A console answers GetConsoleMode; _isatty would also say yes for NUL.
bool stdin_is_terminal() { return win32::is_console(::GetStdHandle(STD_INPUT_HANDLE)); }
bool stdout_is_terminal() { return win32::is_console(::GetStdHandle(STD_OUTPUT_HANDLE)); }
bool stderr_is_terminal() { return win32::is_console(::GetStdHandle(STD_ERROR_HANDLE)); }

std::size_t stderr_width() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) {
    // Both edges are inclusive: Left 0 and Right 119 make 120 columns.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return static_cast<std::size_t>(columns);
  }
  // Redirected output has no window to measure.
  return 80;
}

}  // namespace vellumry::platform
