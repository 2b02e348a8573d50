// The feedback the driver steers by, without libFuzzer: the module libraries
// are compiled with -fsanitize-coverage=trace-pc, so every basic block calls
// the hook below, which counts block-to-block transitions in a small map.
// Compared byte strings seen by the sanitizer's memcmp interceptor are kept
// too, so that keywords the code looks for can be tried as insertions.
// This file itself is not instrumented.
#include "coverage.hpp"

#include <cstring>

extern "C" {

std::uint8_t vellumry_fuzz_edges[kFuzzEdgeMapSize];
FuzzToken vellumry_fuzz_compared[kFuzzComparedSlots];
std::uint32_t vellumry_fuzz_compared_next = 0;
bool vellumry_fuzz_recording = false;

namespace {
std::uintptr_t previous_block = 0;
}

void vellumry_fuzz_reset_edges() {
  std::memset(vellumry_fuzz_edges, 0, sizeof vellumry_fuzz_edges);
  previous_block = 0;
}

__attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  std::uintptr_t block = (pc ^ (pc >> 15)) * 0x9E3779B97F4A7C15ULL >> 48;
  ++vellumry_fuzz_edges[(block ^ previous_block) & (kFuzzEdgeMapSize - 1)];
  previous_block = block >> 1;
}

namespace {
__attribute__((no_sanitize("address", "undefined"))) void remember(const void* bytes, std::size_t n) {
  if (n < 2 || n > kFuzzTokenMax) return;
  FuzzToken& slot = vellumry_fuzz_compared[vellumry_fuzz_compared_next++ % kFuzzComparedSlots];
  std::memcpy(slot.bytes, bytes, n);
  slot.size = static_cast<std::uint8_t>(n);
}
}  // namespace

// Called by the sanitizer's interceptors after each comparison.
__attribute__((no_sanitize("address", "undefined"))) void __sanitizer_weak_hook_memcmp(void*, const void* s1,
                                                                                       const void* s2, std::size_t n,
                                                                                       int result) {
  if (!vellumry_fuzz_recording || result == 0) return;
  remember(s1, n);
  remember(s2, n);
}

__attribute__((no_sanitize("address", "undefined"))) void __sanitizer_weak_hook_strncmp(void*, const char* s1,
                                                                                        const char* s2, std::size_t n,
                                                                                        int result) {
  if (!vellumry_fuzz_recording || result == 0) return;
  remember(s1, strnlen(s1, n));
  remember(s2, strnlen(s2, n));
}

__attribute__((no_sanitize("address", "undefined"))) void __sanitizer_weak_hook_strcmp(void*, const char* s1,
                                                                                       const char* s2, int result) {
  if (!vellumry_fuzz_recording || result == 0) return;
  remember(s1, strnlen(s1, kFuzzTokenMax + 1));
  remember(s2, strnlen(s2, kFuzzTokenMax + 1));
}

}  // extern "C"
