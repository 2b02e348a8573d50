#include "platform/interrupt.hpp"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/windows/registry.hpp"

namespace vellumry::platform {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::filesystem::path> directories;
  std::vector<HANDLE> jobs;
  std::vector<std::wstring> files;
  const std::string* pending_output = nullptr;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// The system runs this on a thread of its own for each console event.
BOOL WINAPI on_console_event(DWORD event) {
  // The statuses a shell shows on Linux: 130 for an interrupt, 143 for a termination.
  UINT status = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: status = 130; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: status = 143; break;
    default: return FALSE;
  }
  Registry& r = registry();
  // Held until the process ends: nothing new comes into being meanwhile.
  r.mutex.lock();
  if (r.pending_output != nullptr) (void)win32::write_handle(::GetStdHandle(STD_ERROR_HANDLE), *r.pending_output);
  for (HANDLE job : r.jobs) {
    ::TerminateJobObject(job, status);
    ::CloseHandle(job);
  }
  // A child's files are released once it has gone; give it a moment.
  if (!r.jobs.empty()) ::Sleep(50);
  for (const std::wstring& file : r.files) ::DeleteFileW(file.c_str());
  for (const auto& directory : r.directories) {
    std::error_code ignored;
    std::filesystem::remove_all(win32::system_path(directory, true), ignored);
  }
  // At once, as _exit: other threads may hold locks that an orderly exit would wait on.
  ::TerminateProcess(::GetCurrentProcess(), status);
  return TRUE;
}

}  // namespace

Result<void> watch_interrupts() {
  if (!::SetConsoleCtrlHandler(on_console_event, TRUE)) return win32::fail_last();
  return {};
}

namespace cleanup {

void locked(const std::function<void()>& body) {
  std::lock_guard lock(registry().mutex);
  body();
}

void add_directory(const std::filesystem::path& directory) { registry().directories.push_back(directory); }

void remove_directory(const std::filesystem::path& directory) {
  auto& list = registry().directories;
  list.erase(std::remove(list.begin(), list.end(), directory), list.end());
}

void add_file(const std::wstring& path) { registry().files.push_back(path); }

void remove_file(const std::wstring& path) {
  auto& list = registry().files;
  list.erase(std::remove(list.begin(), list.end(), path), list.end());
}

void add_job(HANDLE job) { registry().jobs.push_back(job); }

void remove_job(HANDLE job) {
  auto& list = registry().jobs;
  list.erase(std::remove(list.begin(), list.end(), job), list.end());
}

void set_pending_output(const std::string* text) { registry().pending_output = text; }

}  // namespace cleanup

}  // namespace vellumry::platform
