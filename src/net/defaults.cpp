#include <atomic>

#include "net/http_client.hpp"

namespace vellumry::net {

namespace {

std::atomic<std::chrono::milliseconds::rep> default_silence{30'000};

}  // namespace

void set_default_timeout(std::chrono::milliseconds silence) { default_silence.store(silence.count()); }

std::chrono::milliseconds default_timeout() { return std::chrono::milliseconds(default_silence.load()); }

}  // namespace vellumry::net
