#pragma once
// Interrupts: SIGINT and SIGTERM end the process only after the temporary
// directories and child processes of the run are gone.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

#include "util/error.hpp"

namespace vellumry::platform {

// Blocks SIGINT and SIGTERM in the calling thread (and so in every thread it
// starts afterwards) and starts one watcher thread that takes them: it kills
// a running child process, removes the live temporary directories and ends
// the process by the same signal (status 130 or 143 as a shell shows it).
// Call once, before any other thread starts.
Result<void> watch_interrupts();

namespace cleanup {

// For the platform's own resources: `body` runs while the watcher cannot act,
// so that a directory or child is registered in the step that creates it and
// removed from the record in the step that removes it.
void locked(const std::function<void()>& body);
// Only inside locked().
void add_directory(const std::filesystem::path& directory);
void remove_directory(const std::filesystem::path& directory);
void add_child(pid_t child);
void remove_child(pid_t child);
// Text held back for standard error (lines gathered into fewer writes),
// written out before the process ends by a signal; null for none. The text
// is changed only inside locked().
void set_pending_output(const std::string* text);

}  // namespace cleanup

}  // namespace vellumry::platform
