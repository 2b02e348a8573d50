#include "platform/memory.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdlib>

namespace vellumry::platform {

void advise_large_pages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  if (size < 2 * kLargePage) return;
  // Only whole large pages inside the buffer: the advice never reaches memory
  // that is not the caller's.
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kLargePage - 1) & ~std::uintptr_t{kLargePage - 1};
  const std::uintptr_t end = (start + size) & ~std::uintptr_t{kLargePage - 1};
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

void reserve_heap([[maybe_unused]] std::size_t bytes) {
#if defined(__GLIBC__)
  // A thread's heap holds at most 64 MiB; larger blocks are mapped apart.
  constexpr std::size_t kMost = std::size_t{32} << 20;
  bytes = std::min(bytes, kMost - 4096);
  if (bytes < (std::size_t{1} << 20)) return;
  // Blocks up to the reserve come from the heap (not mapped one by one),
  // and its free top is not handed back while the run lasts.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMost));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kMost));
  // Grown once, to what the block needs; freed, the room stays the heap's,
  // backed by large pages where the system gives them (a fault per 2 MiB).
  // (Through a volatile pointer: a block nobody uses is not allocated at all.)
  void* volatile block = std::malloc(bytes);
  if (block) advise_large_pages(block, bytes);
  std::free(block);
#endif
}

}  // namespace vellumry::platform
