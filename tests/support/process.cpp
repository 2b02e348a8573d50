/*
 * Starts the built binary through run_program, which each platform defines for itself, and cuts
 * the banner off the captured standard error so that tests can compare just the messages after it.
 */
#include "support/process.hpp"

#include <gtest/gtest.h>

#include "platform/paths.hpp"
#include "support/paths.hpp"

namespace vellumry::testing {

const std::string kBanner =
    "Vellumry 1.6.2: HTML to Markdown Converter - Copyright (c) 2026 The Vellumry developers\n"
    "=====================================================================\n\n";

std::string after_banner(const std::string& err) {
  // Has to match the last line of kBanner with its blank line; the first match counts.
  const std::string end = std::string(69, '=') + "\n\n";
  size_t at = err.find(end);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no banner on standard error:\n" << err;
    return err;
  }
  return err.substr(at + end.size());
}

RunResult run_vellumry(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv{platform::path_string(binary_path())};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, options);
}

}  // namespace vellumry::testing
