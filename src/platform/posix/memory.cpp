#include "platform/memory.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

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

}  // namespace vellumry::platform
