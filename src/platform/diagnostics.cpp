#include "platform/diagnostics.hpp"

#include "platform/console.hpp"

namespace vellumry {

void Diagnostics::print(std::string_view text) const {
  if (capture_ != nullptr) {
    capture_->append(text);
    return;
  }
  // One write per message, so the order against child processes and other
  // writers to standard error is kept.
  platform::write_stderr(text);
}

}  // namespace vellumry
