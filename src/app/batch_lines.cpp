/*
 * Collects the lines of finished files in a buffer that the cleanup code also knows as pending
 * output, so that buffer changes only under the cleanup lock.
 */
#include "app/batch_lines.hpp"

#include "platform/interrupt.hpp"

namespace vellumry::app {

BatchLines::BatchLines(const Diagnostics& diagnostics, bool gather) : diagnostics_(diagnostics), gather_(gather) {
  if (gather_) platform::cleanup::locked([&] { platform::cleanup::set_pending_output(&held_); });
}

BatchLines::~BatchLines() {
  flush();
  // The pointer is withdrawn before `held_` is destroyed.
  if (gather_) platform::cleanup::locked([&] { platform::cleanup::set_pending_output(nullptr); });
}

void BatchLines::file_done() {
  if (file_.empty()) return;  // nothing to say: a terminal's status line stays alone
  if (!gather_) {
    diagnostics_.print(file_);
    file_.clear();
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // With 4000 bytes held and 200 new, the 4000 go out first, as 4200 would pass 4096.
  if (held_.size() + file_.size() > kAtomicWrite) write_held();
  if (held_.empty()) held_since_ = now;
  platform::cleanup::locked([&] { held_ += file_; });
  file_.clear();
  if (held_.size() >= kAtomicWrite || now - held_since_ >= kHoldAtMost) write_held();
}

void BatchLines::flush() {
  write_held();
  if (!file_.empty()) diagnostics_.print(file_);
  file_.clear();
}

void BatchLines::write_held() {
  if (held_.empty()) return;
  // Print and clear share one lock, so that cleanup cannot print the same lines again in between.
  platform::cleanup::locked([&] {
    diagnostics_.print(held_);
    held_.clear();
  });
}

}  // namespace vellumry::app
