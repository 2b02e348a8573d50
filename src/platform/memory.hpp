#pragma once
// Hints to the system about how memory will be used.
#include <cstddef>

namespace vellumry::platform {

// Asks for large pages behind a buffer of some megabytes that is about to be
// filled: one fault per large page instead of one per small page. A hint
// only; ignored where the system has no such thing, and for small buffers.
void advise_large_pages(void* data, std::size_t size);

}  // namespace vellumry::platform
