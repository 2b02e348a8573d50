#include "converter/walk.hpp"

#include "converter/converter.hpp"

#include <array>
#include <cstring>
#include <new>

#include "platform/thread.hpp"

namespace vellumry::converter {

namespace {

// Frames come in a handful of fixed sizes (one per coroutine), so a free list
// per size class makes the per-element cost a few instructions. A free frame
// holds the link to the next free one of its class.
constexpr std::size_t kGranule = 64;
constexpr std::size_t kClasses = 32;

void* next_free(void* frame) {
  void* next;
  std::memcpy(&next, frame, sizeof next);
  return next;
}

struct FramePool {
  std::array<void*, kClasses> free{};
  std::size_t bytes = 0;  // held in `free`
};

// A thread's pool goes with the thread. Handed over as a pointer: a
// thread_local object with a destructor would read its own storage, which
// the Windows runtime may have freed first (its free lists were then read
// from freed memory: a crash or an endless loop as the thread ended).
void release_pool(void* data) {
  auto* pool = static_cast<FramePool*>(data);
  for (void* frame : pool->free) {
    while (frame != nullptr) {
      void* next = next_free(frame);
      ::operator delete(frame);
      frame = next;
    }
  }
  delete pool;
}

thread_local FramePool* thread_pool = nullptr;

FramePool& pool() {
  if (thread_pool == nullptr) {
    static const platform::ThreadExit release(release_pool);
    thread_pool = new FramePool;
    release.arm(thread_pool);
  }
  return *thread_pool;
}

thread_local std::vector<std::coroutine_handle<>>* current_stack = nullptr;

std::size_t size_class(std::size_t size) { return (size + kGranule - 1) / kGranule; }

}  // namespace

void* allocate_walk_frame(std::size_t size) {
  std::size_t c = size_class(size);
  if (c < kClasses) {
    FramePool& frames = pool();
    if (void* frame = frames.free[c]; frame != nullptr) {
      frames.free[c] = next_free(frame);
      frames.bytes -= c * kGranule;
      return frame;
    }
  }
  return ::operator new(c < kClasses ? c * kGranule : size);
}

void free_walk_frame(void* frame, std::size_t size) {
  std::size_t c = size_class(size);
  if (c < kClasses) {
    FramePool& frames = pool();
    std::memcpy(frame, &frames.free[c], sizeof(void*));
    frames.free[c] = frame;
    frames.bytes += c * kGranule;
    return;
  }
  ::operator delete(frame);
}

void release_walk_frames(std::size_t keep_bytes) {
  FramePool& frames = pool();
  for (std::size_t c = kClasses; c-- > 0 && frames.bytes > keep_bytes;) {
    while (frames.free[c] != nullptr && frames.bytes > keep_bytes) {
      void* frame = std::exchange(frames.free[c], next_free(frames.free[c]));
      ::operator delete(frame);
      frames.bytes -= c * kGranule;
    }
  }
}

void WalkTask::await_suspend(std::coroutine_handle<>) const { current_stack->push_back(handle_); }

void run_walk(WalkTask task) {
  std::vector<std::coroutine_handle<>> stack;
  auto* saved = std::exchange(current_stack, &stack);
  struct Restore {
    std::vector<std::coroutine_handle<>>** slot;
    std::vector<std::coroutine_handle<>>* value;
    ~Restore() { *slot = value; }
  } restore{&current_stack, saved};

  stack.push_back(task.handle_);
  while (!stack.empty()) {
    std::coroutine_handle<> top = stack.back();
    if (top.done()) {
      // Its awaiting parent owns the frame and frees it when resumed.
      stack.pop_back();
      continue;
    }
    top.resume();
  }
}

}  // namespace vellumry::converter
