#pragma once
// What the interrupt watcher removes or ends before the process goes: the
// platform's own record of the run's temporary files, directories and child
// processes (their job objects). Each function only inside cleanup::locked().
#include <filesystem>

#include "platform/interrupt.hpp"
#include "platform/windows/win32.hpp"

namespace vellumry::platform::cleanup {

void add_directory(const std::filesystem::path& directory);
void remove_directory(const std::filesystem::path& directory);
// A file being written under a temporary name, as the path the system was given.
void add_file(const std::wstring& path);
void remove_file(const std::wstring& path);
// The job holding a child: closing it ends the child and everything it started.
void add_job(HANDLE job);
void remove_job(HANDLE job);

}  // namespace vellumry::platform::cleanup
