#pragma once
// Shared between the coverage hooks (coverage.cpp) and the driver.
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kFuzzEdgeMapSize = 1 << 16;
inline constexpr std::size_t kFuzzComparedSlots = 512;
inline constexpr std::size_t kFuzzTokenMax = 32;

struct FuzzToken {
  std::uint8_t bytes[kFuzzTokenMax];
  std::uint8_t size;
};

extern "C" {
// Hit counts of block transitions during the current input.
extern std::uint8_t vellumry_fuzz_edges[kFuzzEdgeMapSize];
// A ring of byte strings that compared unequal (only while recording).
extern FuzzToken vellumry_fuzz_compared[kFuzzComparedSlots];
extern std::uint32_t vellumry_fuzz_compared_next;
extern bool vellumry_fuzz_recording;
void vellumry_fuzz_reset_edges();
}
