#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "util/error.hpp"

namespace vellumry::platform {

// Runs body on a new thread with the given stack size and waits for it to end.
// std::thread cannot choose a stack size, so this goes through pthread attributes.
// The kernel keeps at most 15 bytes of a thread name; the full name is what our
// own reports use. Fails only when the thread cannot be created.
Result<void> run_on_thread(const std::string& name, std::size_t stack_size, std::function<void()> body);

}  // namespace vellumry::platform
