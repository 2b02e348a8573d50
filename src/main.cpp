// Process entry: parse the command line, run the conversion on its own thread
// with a large stack, and turn the outcome into the exit status.
#include <exception>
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

constexpr const char* kThreadName = "vellumry-conversion";
constexpr std::size_t kThreadStack = 64 * 1024 * 1024;

}  // namespace

int main(int argc, char** argv) {
  using namespace vellumry;
  platform::prepare_standard_streams();

  std::vector<std::string> arguments = platform::arguments(argc, argv);
  auto parsed = cli::parse(arguments, cli::styles_for(arguments, cli::current_terminals()));
  if (auto* exit = std::get_if<cli::ParseExit>(&parsed)) {
    (void)platform::write_stdout(exit->out_text);
    // Styled by the parser (its colours are escape sequences); what came
    // from the command line in it is escaped already.
    platform::write_stderr(exit->err_text);
    return exit->status;
  }

  // Interrupts end the run only after its temporary directories and child
  // processes are gone; without the watcher they end it at once, as before.
  (void)platform::watch_interrupts();

  enum class Outcome { Status, Failed, Panicked } outcome = Outcome::Panicked;
  int status = 1;
  std::string error_message;
  auto started = platform::run_on_thread(kThreadName, kThreadStack, [&] {
    try {
      auto result = app::run_conversion(std::move(std::get<cli::Args>(parsed)));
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
