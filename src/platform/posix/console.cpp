/*
 * Writes standard error directly to its descriptor and makes broken pipes show up as write errors.
 */
#include "platform/console.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace vellumry::platform {

// Writing to a closed pipe then fails with EPIPE, which write_stdout turns into ReaderGone,
// instead of killing the process.
void prepare_standard_streams() { std::signal(SIGPIPE, SIG_IGN); }

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

// A terminal's window belongs to its shell, which outlives the program.
bool console_closes_at_exit() { return false; }

void wait_for_key() {}

}  // namespace vellumry::platform
