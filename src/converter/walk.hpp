#pragma once
// The converter's walk runs as coroutines on an explicit stack of frames kept
// on the heap, so the depth of a document never touches the machine stack.
// A handler reads like a recursive function ("co_await convert_children(e)"),
// but awaiting only pushes the child onto the walk's stack and returns to the
// driver loop in run_walk, which resumes whatever is on top.
#include <coroutine>
#include <cstddef>
#include <utility>
#include <vector>

namespace vellumry::converter {

void* allocate_walk_frame(std::size_t size);
void free_walk_frame(void* frame, std::size_t size);

class WalkTask;
// Runs a task and everything it awaits to completion.
void run_walk(WalkTask task);

class WalkTask {
 public:
  struct promise_type {
    WalkTask get_return_object() { return WalkTask(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    // Exceptions are bugs: let them travel out of the driver loop.
    void unhandled_exception() { throw; }
    static void* operator new(std::size_t size) { return allocate_walk_frame(size); }
    static void operator delete(void* frame, std::size_t size) { free_walk_frame(frame, size); }
  };

  WalkTask(WalkTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  WalkTask& operator=(WalkTask&&) = delete;
  ~WalkTask() {
    if (handle_) handle_.destroy();
  }

  // Awaiting a task hands it to the driver loop, which runs it before resuming
  // the awaiting coroutine.
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<>) const;
  void await_resume() const noexcept {}

 private:
  friend void run_walk(WalkTask task);
  explicit WalkTask(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  std::coroutine_handle<promise_type> handle_;
};

}  // namespace vellumry::converter
