#pragma once
// How much a buffer kept from one document to the next may hold. A batch
// worker (or a help file's run) keeps its buffers' capacity so that the next
// page does not grow them again, owned by its pipeline::Workspace. Each
// keeps what a document gave it up to a limit, and one that a bigger
// document grew past it is given back, so that one huge page does not pin
// its memory for the rest of the run:
// - the buffers a page is held in (its input, tree and Markdown) keep up to
//   kKeptBufferBytes, given back when the document is finished;
// - the working buffers of one step (the tokenizer's and tree builder's, the
//   converter's walk frames, the URL parser's scratch) keep up to
//   kKeptScratchBytes, given back as the step ends: they would otherwise
//   stay beside the steps that follow it on the same page, and add to its
//   peak.
#include <cstddef>

namespace vellumry {

inline constexpr std::size_t kKeptBufferBytes = std::size_t{64} << 20;
inline constexpr std::size_t kKeptScratchBytes = std::size_t{64} << 10;

// Empties a string or vector and, when it holds more than `limit` bytes,
// gives its memory back.
template <class Buffer>
void clear_kept(Buffer& buffer, std::size_t limit) {
  buffer.clear();
  if (buffer.capacity() * sizeof(*buffer.data()) > limit) Buffer().swap(buffer);
}

}  // namespace vellumry
