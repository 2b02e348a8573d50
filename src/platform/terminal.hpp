#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vellumry::platform {

bool stdin_is_terminal();
bool stdout_is_terminal();
bool stderr_is_terminal();
// The columns of the terminal standard error is shown in; 80 when it cannot tell.
std::size_t stderr_width();

// Whether the terminal at standard output (error) acts on escape sequences
// (styles, clearing a line). Every POSIX terminal does; a Windows console
// does once virtual-terminal processing is on, which prepare_standard_streams
// asks for, and which consoles before Windows 10 refuse: those show the
// sequences raw. False when the stream is no terminal.
bool stdout_takes_escapes();
bool stderr_takes_escapes();

// A console's mode as the system keeps it, read and set: the system's own
// calls for a real console, a stand-in in tests.
struct ConsoleMode {
  std::function<bool(std::uint32_t& mode)> get;
  std::function<bool(std::uint32_t mode)> set;
};
inline constexpr std::uint32_t kVirtualTerminalProcessing = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
// Turns virtual-terminal processing on, keeping the rest of the mode: true
// when the console has it on afterwards. A console that refuses the mode
// keeps the one it had.
bool turn_on_escapes(const ConsoleMode& console);

}  // namespace vellumry::platform
