/*
 * Records the run's temporary files, directories and child processes and clears them away when
 * SIGINT, SIGTERM or SIGHUP arrives. watch_interrupts blocks these signals and starts a thread
 * that waits for them; end_by_signal then writes pending output, ends the children, deletes what
 * is listed and lets the signal end the process. The cleanup functions share the registry with
 * that thread, and of them only locked() takes its mutex, so the others must be called inside it.
 */
#include "platform/interrupt.hpp"
#include "platform/posix/registry.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace vellumry::platform {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::filesystem::path> directories;
  std::vector<pid_t> children;
  std::vector<std::pair<int, std::string>> files;  // a directory handle (or AT_FDCWD) and a name there
  const std::string* pending_output = nullptr;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

[[noreturn]] void end_by_signal(int signal_number) {
  Registry& r = registry();
  // Held until the process ends: nothing new comes into being meanwhile.
  r.mutex.lock();
  if (r.pending_output != nullptr) {
    // What was printed before the interrupt reaches standard error, as it
    // would have unbuffered.
    std::string_view rest = *r.pending_output;
    while (!rest.empty()) {
      ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Children are killed and reaped before anything is deleted, so that none is still writing into
  // the files and directories removed next.
  for (pid_t child : r.children) {
    ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (const auto& [at, name] : r.files) ::unlinkat(at, name.c_str(), 0);
  for (const auto& directory : r.directories) {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  ::signal(signal_number, SIG_DFL);
  // The signal is still blocked in this thread, where raise would leave it pending. Unblocked, it
  // ends the process by its default action, so the parent sees a death by signal; _exit is the
  // fallback, with 130 for SIGINT (128 + 2).
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);
}

}  // namespace

Result<void> watch_interrupts() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // A closed terminal or session ends the run as a termination does.
  sigaddset(&set, SIGHUP);
  // Threads inherit the mask of the one that starts them, so blocking comes first: a thread with
  // these signals unblocked could receive one and end the process without the cleanup.
  if (int err = ::pthread_sigmask(SIG_BLOCK, &set, nullptr); err != 0) return fail(system_message(err));
  try {
    std::thread([set] {
      for (;;) {
        int signal_number = 0;
        if (::sigwait(&set, &signal_number) == 0) end_by_signal(signal_number);
      }
    }).detach();
  } catch (const std::system_error& e) {
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return fail(e.what());
  }
  return {};
}

namespace cleanup {

void locked(const std::function<void()>& body) {
  // The mutex is not recursive: body must not call locked() again.
  std::lock_guard lock(registry().mutex);
  body();
}

void add_directory(const std::filesystem::path& directory) { registry().directories.push_back(directory); }

void remove_directory(const std::filesystem::path& directory) {
  auto& list = registry().directories;
  list.erase(std::remove(list.begin(), list.end(), directory), list.end());
}

void add_file(int directory, const std::string& name) { registry().files.emplace_back(directory, name); }

void remove_file(int directory, const std::string& name) {
  auto& list = registry().files;
  // Erases every equal pair; a name that is not listed is no error.
  list.erase(std::remove(list.begin(), list.end(), std::pair(directory, name)), list.end());
}

void add_child(pid_t child) { registry().children.push_back(child); }

void set_pending_output(const std::string* text) { registry().pending_output = text; }

void remove_child(pid_t child) {
  auto& list = registry().children;
  list.erase(std::remove(list.begin(), list.end(), child), list.end());
}

}  // namespace cleanup

}  // namespace vellumry::platform
