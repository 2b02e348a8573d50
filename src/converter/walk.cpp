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

// A plain pointer: the frames belong to their holder, never to the thread
// (a thread_local object with a destructor read storage the Windows runtime
// had already freed as the thread ended).
thread_local WalkFrames* current_frames = nullptr;
thread_local std::vector<std::coroutine_handle<>>* current_stack = nullptr;

std::size_t size_class(std::size_t size) { return (size + kGranule - 1) / kGranule; }

}  // namespace

UsingWalkFrames::UsingWalkFrames(WalkFrames& frames) : saved_(std::exchange(current_frames, &frames)) {}
UsingWalkFrames::~UsingWalkFrames() { current_frames = saved_; }
bool UsingWalkFrames::active() { return current_frames != nullptr; }

// A frame is as large as its class whoever makes it, so that any holder can
// keep it once it is free.
void* allocate_walk_frame(std::size_t size) {
  const std::size_t c = size_class(size);
  if (c >= kClasses) return ::operator new(size);
  if (WalkFrames* frames = current_frames; frames != nullptr) {
    if (void* frame = frames->free_[c]; frame != nullptr) {
      frames->free_[c] = next_free(frame);
      frames->bytes_ -= c * kGranule;
      return frame;
    }
  }
  return ::operator new(c * kGranule);
}

void free_walk_frame(void* frame, std::size_t size) {
  const std::size_t c = size_class(size);
  WalkFrames* frames = current_frames;
  if (c >= kClasses || frames == nullptr) {
    ::operator delete(frame);
    return;
  }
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
