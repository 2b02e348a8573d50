#include "util/diagnostics.hpp"

#include <unistd.h>

#include <cerrno>

namespace vellumry {

void Diagnostics::print(std::string_view text) const {
  if (capture_ != nullptr) {
    capture_->append(text);
    return;
  }
  // Unbuffered, one write per message, so the order against child processes
  // and other writers to standard error is kept. Failures to report are ignored:
  // there is nowhere left to report them.
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace vellumry
