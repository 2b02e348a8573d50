#include "platform/terminal.hpp"

namespace vellumry::platform {

bool turn_on_escapes(const ConsoleMode& console) {
  std::uint32_t mode = 0;
  if (!console.get(mode)) return false;
  if ((mode & kVirtualTerminalProcessing) != 0) return true;
  if (!console.set(mode | kVirtualTerminalProcessing)) return false;
  // Some consoles take the call and drop the flag: the mode read back decides.
  std::uint32_t now = 0;
  return console.get(now) && (now & kVirtualTerminalProcessing) != 0;
}

}  // namespace vellumry::platform
