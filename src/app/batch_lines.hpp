#pragma once
// The batch's lines for standard error, gathered into few writes.
#include <chrono>
#include <cstddef>
#include <string>

#include "platform/diagnostics.hpp"

namespace vellumry::app {

// The batch's lines for standard error. A file's lines go out together, in
// one write. When standard error is not a terminal, the lines of several
// files are gathered into writes of at most a pipe's atomic size, so that no
// other writer's text lands inside them; held lines go out before anything
// else is printed, after a while, at the end, and when a signal ends the run.
class BatchLines {
 public:
  BatchLines(const Diagnostics& diagnostics, bool gather);
  ~BatchLines();
  BatchLines(const BatchLines&) = delete;
  BatchLines& operator=(const BatchLines&) = delete;

  // The lines of the file at hand.
  std::string& file() { return file_; }

  // The file's lines are complete.
  void file_done();

  // Everything held and the file's lines so far go out now.
  void flush();

  // The held lines go out now (the file's lines are kept).
  void write_held();

 private:
  static constexpr std::size_t kAtomicWrite = 4096;  // PIPE_BUF on Linux
  static constexpr auto kHoldAtMost = std::chrono::milliseconds(200);
  const Diagnostics& diagnostics_;
  const bool gather_;
  std::string file_;
  std::string held_;
  std::chrono::steady_clock::time_point held_since_;
};

}  // namespace vellumry::app
