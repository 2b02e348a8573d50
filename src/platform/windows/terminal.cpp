#include "platform/terminal.hpp"

#include "platform/windows/win32.hpp"

namespace vellumry::platform {

// A console answers GetConsoleMode; _isatty would also say yes for NUL.
bool stdin_is_terminal() { return win32::is_console(::GetStdHandle(STD_INPUT_HANDLE)); }
bool stdout_is_terminal() { return win32::is_console(::GetStdHandle(STD_OUTPUT_HANDLE)); }
bool stderr_is_terminal() { return win32::is_console(::GetStdHandle(STD_ERROR_HANDLE)); }

}  // namespace vellumry::platform
