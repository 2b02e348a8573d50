#pragma once
// Random letters and digits from a generator seeded once per thread from the
// operating system's random source.
#include <cstddef>
#include <string>

namespace vellumry::platform {

// `count` characters of A-Z, a-z and 0-9.
std::string random_token(std::size_t count);

}  // namespace vellumry::platform
