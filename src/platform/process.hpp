#pragma once
// Child processes: an argument vector (never a shell), standard output and
// standard error captured whole.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace vellumry::platform {

struct ProcessResult {
  int exit_status = 0;  // 128 + the signal number when a signal ended it
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // Written to the child's standard input, which then ends; absent: the
  // child's standard input is empty (the null device).
  std::optional<std::string> input;
  std::optional<std::filesystem::path> directory;  // where the child starts
  std::vector<std::pair<std::string, std::string>> set_env;  // added to, or replacing in, ours
  std::vector<std::string> unset_env;
  // Past it the child (and what it started) is ended and the run is an error.
  std::optional<std::chrono::milliseconds> timeout;
};

// Starts argv[0] (searched on PATH when it has no folder) with the arguments,
// waits for it and returns what it wrote. Error: the system's description
// of why it could not be started or waited for, or that it timed out.
Result<ProcessResult> run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace vellumry::platform
