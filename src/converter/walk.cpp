#include "converter/walk.hpp"

#include "converter/converter.hpp"

#include <array>
#include <cstring>
#include <new>


namespace vellumry::converter {

namespace {

constexpr std::size_t kGranule = WalkFrames::kGranule;
constexpr std::size_t kClasses = WalkFrames::kClasses;

// A free frame holds the link to the next free one of its class.
void* next_free(void* frame) {
  void* next;
  std::memcpy(&next, frame, sizeof next);
  return next;
}

// Where a frame of `size` bytes keeps the holder it came from: right after it.
std::size_t holder_slot(std::size_t size) { return (size + alignof(WalkFrames*) - 1) & ~(alignof(WalkFrames*) - 1); }

std::size_t size_class(std::size_t size) { return (holder_slot(size) + sizeof(WalkFrames*) + kGranule - 1) / kGranule; }

}  // namespace

// A frame is as large as its class, so that its holder can keep it for any
// frame of that class once it is free.
void* allocate_walk_frame(std::size_t size, WalkFrames& frames) {
  const std::size_t c = size_class(size);
  if (c >= kClasses) return ::operator new(size);
  void* frame = frames.free_[c];
  if (frame != nullptr) {
    frames.free_[c] = next_free(frame);
    frames.bytes_ -= c * kGranule;
  } else {
    frame = ::operator new(c * kGranule);
  }
  WalkFrames* const holder = &frames;
  std::memcpy(static_cast<char*>(frame) + holder_slot(size), &holder, sizeof holder);
  return frame;
}

void free_walk_frame(void* frame, std::size_t size) {
  const std::size_t c = size_class(size);
  if (c >= kClasses) {
    ::operator delete(frame);
    return;
  }
  WalkFrames* frames;
  std::memcpy(&frames, static_cast<char*>(frame) + holder_slot(size), sizeof frames);
  std::memcpy(frame, &frames->free_[c], sizeof(void*));
  frames->free_[c] = frame;
  frames->bytes_ += c * kGranule;
}

void WalkFrames::release(std::size_t keep_bytes) {
  for (std::size_t c = kClasses; c-- > 0 && bytes_ > keep_bytes;) {
    while (free_[c] != nullptr && bytes_ > keep_bytes) {
      void* frame = std::exchange(free_[c], next_free(free_[c]));
      ::operator delete(frame);
      bytes_ -= c * kGranule;
    }
  }
}

void WalkTask::await_suspend(std::coroutine_handle<promise_type> awaiting) const {
  std::vector<std::coroutine_handle<>>* const stack = awaiting.promise().stack;
  handle_.promise().stack = stack;
  stack->push_back(handle_);
}

void run_walk(WalkTask task) {
  std::vector<std::coroutine_handle<>> stack;
  task.handle_.promise().stack = &stack;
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
