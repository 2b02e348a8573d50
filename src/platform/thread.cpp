#include "platform/thread.hpp"

#include <pthread.h>

#include <cstring>

namespace vellumry::platform {

namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  // Best effort: the kernel name is shortened, our reports use start->name.
  std::string kernel_name = start->name.substr(0, 15);
  pthread_setname_np(pthread_self(), kernel_name.c_str());
  start->body();
  return nullptr;
}

}  // namespace

Result<void> run_on_thread(const std::string& name, std::size_t stack_size, std::function<void()> body) {
  ThreadStart start{name, std::move(body)};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(system_message(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace vellumry::platform
