// Runs programs on Windows, through the platform layer's children.
#ifdef _WIN32
#include <stdexcept>

#include "platform/process.hpp"
#include "support/process.hpp"

namespace vellumry::testing {

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options) {
  // Tests asking for a terminal skip on Windows before they get here.
  if (options.stdin_terminal || options.stderr_terminal)
    throw std::runtime_error("no pseudo-terminals on Windows: " + argv.at(0));
  platform::ProcessOptions run;
  run.input = options.stdin_data;
  run.directory = options.cwd;
  run.set_env = options.env;
  run.unset_env = options.unset_env;
  run.timeout = options.timeout;
  auto done = platform::run_process(argv, run);
  if (!done) throw std::runtime_error("cannot run " + argv.at(0) + ": " + done.error().message());
  return {std::move(done->out), std::move(done->err), done->exit_status};
}

}  // namespace vellumry::testing
#endif
