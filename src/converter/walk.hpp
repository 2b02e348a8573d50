#pragma once
// The converter's walk runs as coroutines on an explicit stack of frames kept
// on the heap, so the depth of a document never touches the machine stack.
// A handler reads like a recursive function ("co_await convert_children(e)"),
// but awaiting only pushes the child onto the walk's stack and returns to the
// driver loop in run_walk, which resumes whatever is on top.
#include <array>
#include <coroutine>
#include <cstddef>
#include <utility>
#include <vector>

namespace vellumry::converter {

// Spare frames kept from one walk to the next. Whoever holds them (the
// pipeline's workspace) decides how many bytes of them stay; a walk takes its
// frames from the holder its coroutines' owner names (walk_frames()).
class WalkFrames {
 public:
  WalkFrames() = default;
  WalkFrames(const WalkFrames&) = delete;
  WalkFrames& operator=(const WalkFrames&) = delete;
  ~WalkFrames() { release(0); }
  // Gives back all spare frames beyond `keep_bytes`.
  void release(std::size_t keep_bytes);
  std::size_t bytes() const { return bytes_; }

  // Frames come in a handful of fixed sizes (one per coroutine), so a free
  // list per size class makes the per-element cost a few instructions.
  static constexpr std::size_t kGranule = 64;
  static constexpr std::size_t kClasses = 32;

 private:
  friend void* allocate_walk_frame(std::size_t size, WalkFrames& frames);
  friend void free_walk_frame(void* frame, std::size_t size);
  std::array<void*, kClasses> free_{};
  std::size_t bytes_ = 0;  // held in `free_`
};

// A frame remembers the holder it came from, which takes it back when it is freed.
void* allocate_walk_frame(std::size_t size, WalkFrames& frames);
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
    // The walk's coroutines are member functions of their owner (the
    // converter), which names the frames they take.
    template <class Owner, class... Params>
    static void* operator new(std::size_t size, Owner& owner, Params&...) {
      return allocate_walk_frame(size, owner.walk_frames());
    }
    static void operator delete(void* frame, std::size_t size) { free_walk_frame(frame, size); }
    // The walk's stack, handed from each awaiting task to the one it awaits.
    std::vector<std::coroutine_handle<>>* stack = nullptr;
  };

  WalkTask(WalkTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  WalkTask& operator=(WalkTask&&) = delete;
  ~WalkTask() {
    if (handle_) handle_.destroy();
  }

  // Awaiting a task hands it to the driver loop, which runs it before resuming
  // the awaiting coroutine.
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<promise_type> awaiting) const;
  void await_resume() const noexcept {}

 private:
  friend void run_walk(WalkTask task);
  explicit WalkTask(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  std::coroutine_handle<promise_type> handle_;
};

}  // namespace vellumry::converter
