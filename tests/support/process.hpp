#pragma once
// Runs a program (normally the built vellumry) and captures what it did.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vellumry::testing {

struct RunResult {
  std::string out;   // standard output
  std::string err;   // standard error
  int status = -1;   // exit status, or 128 + signal number
};

struct RunOptions {
  std::optional<std::string> stdin_data;  // absent: standard input is /dev/null
  bool stdin_terminal = false;            // standard input is a pseudo-terminal
  // Standard error is a pseudo-terminal of 80 columns that passes bytes as
  // they are (no line-end translation); `err` is what it received.
  bool stderr_terminal = false;
  std::optional<std::filesystem::path> cwd;
  std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing in) the environment
  std::vector<std::string> unset_env;
  std::chrono::seconds timeout{120};
  // The most address space the program may take (RLIMIT_AS; POSIX only, 0
  // for no limit): a run that reads a large file whole fails under it.
  std::uint64_t address_space_limit = 0;
};

// The proxy variables the program reads: runs that fetch from the test
// server unset them, so that no proxy of the machine's stands in between.
inline const std::vector<std::string> kProxyVariables = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                                         "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// The three lines every conversion run starts standard error with.
extern const std::string kBanner;
// Standard error after the banner; records a test failure when there is none.
std::string after_banner(const std::string& err);

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options = {});
// Runs the vellumry binary with the given arguments (program name added).
RunResult run_vellumry(const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace vellumry::testing
