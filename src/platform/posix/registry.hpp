#pragma once
// What the interrupt watcher removes or ends before the process goes: the
// platform's own record of the run's temporary files, directories and child
// processes. Each function only inside cleanup::locked().
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/interrupt.hpp"

namespace vellumry::platform::cleanup {

void add_directory(const std::filesystem::path& directory);
void remove_directory(const std::filesystem::path& directory);
// A file being written under a temporary name, as a name in a directory held
// open (or AT_FDCWD): removed should the run end before it is renamed.
void add_file(int directory, const std::string& name);
void remove_file(int directory, const std::string& name);
void add_child(pid_t child);
void remove_child(pid_t child);

}  // namespace vellumry::platform::cleanup
