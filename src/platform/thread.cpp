// Threads with a chosen stack size through the pthread API, on both systems:
// on Windows the posix flavour of mingw-w64 provides it (winpthreads), and the
// C++ runtime keeps its thread_local objects in pthread keys, whose clean-up
// only such threads run properly.
#include "platform/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>

#include "platform/io.hpp"

namespace vellumry::platform {

namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
#ifndef _WIN32
  // Best effort: the kernel name is shortened, our reports use start->name.
  std::string kernel_name = start->name.substr(0, 15);
  pthread_setname_np(pthread_self(), kernel_name.c_str());
#endif
  start->body();
  return nullptr;
}

}  // namespace

struct Thread::Handle {
  pthread_t thread{};
  bool joined = false;
};

Result<Thread> Thread::start(const std::string& name, std::size_t stack_size, std::function<void()> body) {
  auto start = std::make_unique<ThreadStart>(ThreadStart{name, std::move(body)});
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, stack_size);
  Thread thread;
  thread.handle_ = std::make_unique<Handle>();
  // The thread owns its start record from here and frees it when it ends.
  if (rc == 0)
    rc = pthread_create(&thread.handle_->thread, &attr, [](void* arg) -> void* {
      std::unique_ptr<ThreadStart> owned(static_cast<ThreadStart*>(arg));
      return thread_main(owned.get());
    }, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(errno_message(rc));
  (void)start.release();
  return thread;
}

Thread::Thread(Thread&& other) noexcept : handle_(std::move(other.handle_)) {}

Thread::~Thread() { join(); }

void Thread::join() {
  if (!handle_ || handle_->joined) return;
  pthread_join(handle_->thread, nullptr);
  handle_->joined = true;
}

Result<void> run_on_thread(const std::string& name, std::size_t stack_size, std::function<void()> body) {
  ThreadStart start{name, std::move(body)};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(errno_message(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace vellumry::platform
