/*
 * Draws random numbers and tokens from one generator per thread, created and seeded on that
 * thread's first use, so no lock is needed.
 */
#include "platform/random.hpp"

#include <random>
#include <string_view>

namespace vellumry::platform {

namespace {

std::mt19937_64& generator() {
  thread_local std::mt19937_64 seeded = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return seeded;
}

}  // namespace

std::uint64_t random_number() { return generator()(); }

std::string random_token(std::size_t count) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Both bounds are included: 62 characters give indexes 0 to 61, equally likely.
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out += kAlphabet[pick(generator())];
  return out;
}

}  // namespace vellumry::platform
