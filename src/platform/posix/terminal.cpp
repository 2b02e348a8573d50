/*
 * Asks the system whether the standard streams are terminals and how wide standard error's is.
 */
#include "platform/terminal.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

namespace vellumry::platform {

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }
bool stdout_takes_escapes() { return stdout_is_terminal(); }
bool stderr_takes_escapes() { return stderr_is_terminal(); }

std::size_t stderr_width() {
  winsize size{};
  // A terminal may report 0 columns; that and a failed call both give 80.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace vellumry::platform
