#pragma once
// Child processes: an argument vector (never a shell), no standard input,
// standard output and standard error captured whole.
#include <string>
#include <vector>

#include "util/error.hpp"

namespace vellumry::platform {

struct ProcessResult {
  int exit_status = 0;  // 128 + the signal number when a signal ended it
  std::string out;
  std::string err;
};

// Starts argv[0] (searched on PATH when it has no "/") with the arguments,
// waits for it and returns what it wrote. Error: the system's description
// of why it could not be started or waited for.
Result<ProcessResult> run_process(const std::vector<std::string>& argv);

}  // namespace vellumry::platform
