#pragma once
// Random letters and digits from a generator seeded once per thread from the
// operating system's random source.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vellumry::platform {

// `count` characters of A-Z, a-z and 0-9.
std::string random_token(std::size_t count);
// 64 random bits from the same generator.
std::uint64_t random_number();

}  // namespace vellumry::platform
