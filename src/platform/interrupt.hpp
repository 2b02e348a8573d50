#pragma once
// Interrupts (Ctrl-C, a termination, a hang-up or a closed console) end the
// process only after the temporary files and directories and the child
// processes of the run are gone.
#include <filesystem>
#include <functional>
#include <string>

#include "util/error.hpp"

namespace vellumry::platform {

// Starts watching for interrupts: when one comes, a running child process is
// ended, the live temporary files and directories are removed, and the
// process ends with the status a shell shows for the signal (130 for an
// interrupt, 143 for a termination, 129 for a hang-up). Call once, before
// any other thread starts.
Result<void> watch_interrupts();

namespace cleanup {

// `body` runs while the watcher cannot act: a resource of the run is
// recorded in the step that makes it and forgotten in the step that removes
// it, and text held back for standard error changes only here.
void locked(const std::function<void()>& body);
// Text held back for standard error (lines gathered into fewer writes),
// written out before the process ends by a signal; null for none. The text
// is changed only inside locked().
void set_pending_output(const std::string* text);

}  // namespace cleanup

}  // namespace vellumry::platform
