// Process entry: parse the command line, run the conversion on its own thread
// with a large stack, and turn the outcome into the exit status.
#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "app/run.hpp"
#include "cli/parse.hpp"
#include "platform/console.hpp"
#include "platform/interrupt.hpp"
#include "platform/io.hpp"
#include "platform/terminal.hpp"
#include "platform/thread.hpp"
#include "platform/diagnostics.hpp"

namespace {

using namespace vellumry;

constexpr const char* kThreadName = "vellumry-conversion";
constexpr std::size_t kThreadStack = 64 * 1024 * 1024;

// Runs the work on the conversion thread and turns its outcome into the exit status.
int run_on_conversion_thread(const std::function<Result<int>()>& work) {
  // Interrupts end the run only after its temporary directories and child
  // processes are gone; if the watcher cannot start, they end it at once.
  (void)platform::watch_interrupts();

  enum class Outcome { Status, Failed, Panicked } outcome = Outcome::Panicked;
  int status = 1;
  std::string error_message;
  auto started = platform::run_on_thread(kThreadName, kThreadStack, [&] {
    try {
      auto result = work();
      if (result) {
        outcome = Outcome::Status;
        status = *result;
      } else {
        outcome = Outcome::Failed;
        error_message = result.error().message();
      }
    } catch (const std::exception& e) {
      Diagnostics().print(std::string("thread '") + kThreadName + "' panicked: " + e.what() + "\n");
    } catch (...) {
      Diagnostics().print(std::string("thread '") + kThreadName + "' panicked with an unknown exception\n");
    }
  });
  if (!started) {
    Diagnostics().print("fatal: failed to spawn conversion thread: " + started.error().message() + "\n");
    std::_Exit(101);
  }

  switch (outcome) {
    case Outcome::Status: return status;
    case Outcome::Failed: Diagnostics().print("Error: " + error_message + "\n"); return 1;
    case Outcome::Panicked: Diagnostics().print("Error: conversion thread panicked\n"); return 1;
  }
  return 1;
}

int run_command_line(const std::vector<std::string>& arguments) {
  auto parsed = cli::parse(arguments, cli::styles_for(arguments, cli::current_terminals()));
  if (auto* exit = std::get_if<cli::ParseExit>(&parsed)) {
    (void)platform::write_stdout(exit->out_text);
    // Styled by the parser (its colours are escape sequences); what came
    // from the command line in it is escaped already.
    platform::write_stderr(exit->err_text);
    return exit->status;
  }
  return run_on_conversion_thread([&] { return app::run_conversion(std::move(std::get<cli::Args>(parsed))); });
}

// A window of its own (started from Explorer) closes when the program ends:
// it waits for a key first. Started with nothing, it shows the help; with
// files or folders dropped on it (arguments none of which is an option), it
// converts each.
int run_in_own_window(const std::vector<std::string>& arguments) {
  int status = 0;
  const std::vector<std::string> paths(arguments.begin() + std::min<std::size_t>(arguments.size(), 1), arguments.end());
  const bool dropped = !paths.empty() && std::none_of(paths.begin(), paths.end(), [](const std::string& arg) {
    return arg.starts_with('-') || arg == "/?";
  });
  if (paths.empty()) {
    if (auto printed = cli::print_long_help(cli::styles_for(cli::Args::Color::Auto, cli::current_terminals()));
        !printed)
      status = 1;
  } else if (dropped) {
    status = run_on_conversion_thread([&] { return app::run_dropped(paths); });
  } else {
    status = run_command_line(arguments);
  }
  platform::wait_for_key();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepare_standard_streams();
  const std::vector<std::string> arguments = platform::arguments(argc, argv);
  if (platform::console_closes_at_exit()) return run_in_own_window(arguments);
  return run_command_line(arguments);
}
