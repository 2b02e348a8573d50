#pragma once
// Interrupts: SIGINT, SIGTERM and SIGHUP end the process only after the
// temporary files and directories and the child processes of the run are gone.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

#include "util/error.hpp"

namespace vellumry::platform {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (and so in every thread it
// starts afterwards) and starts one watcher thread that takes them: it kills
// a running child process, removes the live temporary files and directories
// and ends the process by the same signal (status 130, 143 or 129 as a shell
// shows it).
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
// A file being written under a temporary name, as a name in a directory
// held open (or AT_FDCWD): removed should the run end before it is renamed.
void add_file(int directory, const std::string& name);
void remove_file(int directory, const std::string& name);
void add_child(pid_t child);
void remove_child(pid_t child);
// Text held back for standard error (lines gathered into fewer writes),
// written out before the process ends by a signal; null for none. The text
// is changed only inside locked().
void set_pending_output(const std::string* text);

}  // namespace cleanup

}  // namespace vellumry::platform
