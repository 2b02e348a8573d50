#include "platform/memory.hpp"

namespace vellumry::platform {

// Large pages on Windows need a privilege few accounts hold: no hint to give.
void advise_large_pages(void*, std::size_t) {}

// The Windows heap commits in large steps already.
void reserve_heap(std::size_t) {}

}  // namespace vellumry::platform
