#pragma once
// Hints to the system about how memory will be used.
#include <cstddef>

namespace vellumry::platform {

// Asks for large pages behind a buffer of some megabytes that is about to be
// filled: one fault per large page instead of one per small page. A hint
// only; ignored where the system has no such thing, and for small buffers.
void advise_large_pages(void* data, std::size_t size);

// Makes room at once in the calling thread's heap for about `bytes` of
// allocations to come, and keeps the heap from being given back and grown
// again as they come and go: a thread's heap otherwise grows a page or so
// at a time, each step a system call. For a run that converts one big
// document, called once; a hint only, ignored where the allocator has no
// such knobs.
void reserve_heap(std::size_t bytes);

}  // namespace vellumry::platform
