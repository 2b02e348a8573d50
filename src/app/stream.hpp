#pragma once
// The stream mode (--jsonl): JSON lines of pages on standard input, one JSON
// line of Markdown for each on standard output, in the same order, the
// pages converted on many threads.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "content/content.hpp"
#include "library/library.hpp"
#include "platform/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::app {

struct StreamOptions {
  library::Anchors anchors = library::Anchors::HeadingLinks;
  std::uint64_t wrap = 0;
  // What of each record's page is converted, and whether its Markdown opens
  // with front matter (its source the record's url).
  content::Options content;
  bool front_matter = false;
  // A longer line is not read: its record gets an error.
  std::uint64_t max_record_bytes = std::uint64_t{64} << 20;
  // A record whose conversion takes longer gets an error; the stream goes on.
  std::chrono::milliseconds record_timeout{60'000};
};

// Converts records until standard input ends; fails only when standard
// input or output does.
Result<int> stream_run(const StreamOptions& options, const Diagnostics& diagnostics, std::size_t workers);

}  // namespace vellumry::app
