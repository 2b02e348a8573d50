#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "util/error.hpp"

namespace vellumry::platform {

// Runs body on a new thread with the given stack size and waits for it to end.
// std::thread cannot choose a stack size, so this goes through pthread attributes.
// The kernel keeps at most 15 bytes of a thread name; the full name is what our
// own reports use. Fails only when the thread cannot be created.
Result<void> run_on_thread(const std::string& name, std::size_t stack_size, std::function<void()> body);

// A thread with a chosen stack size that runs until joined; the destructor
// joins it when that has not happened yet.
class Thread {
 public:
  // Fails only when the thread cannot be created.
  static Result<Thread> start(const std::string& name, std::size_t stack_size, std::function<void()> body);

  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) = delete;
  Thread(const Thread&) = delete;
  ~Thread();
  void join();

 private:
  Thread() = default;
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

// The processors this process may run on, at least one: the affinity mask
// (taskset, cpusets), and on Linux also the CPU quota of its cgroup, rounded up.
std::size_t usable_cores();

}  // namespace vellumry::platform
