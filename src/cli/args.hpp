#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellumry::cli {

// The parsed command line: one record per run (batch mode derives one per file).
struct Args {
  std::optional<std::string> input;
  std::optional<std::string> output;
  std::optional<std::filesystem::path> directory;
  bool gfm = true;  // always true: the switch cannot turn it off
  std::uint64_t wrap = 0;
  bool strip_comments = true;  // always true; comments are always dropped
  bool heading_links = false;
  bool html_anchors = false;
  bool html_anchors_hidden = false;
  bool verbose = false;
  bool download_images = false;
  std::optional<std::filesystem::path> images_dir;
  bool image_randomfilenames = false;
  std::uint64_t images_max_total = std::uint64_t{2} << 30;  // new bytes of pictures one run stores at most
  bool allow_private_images = false;  // a public page's pictures may come from non-public addresses
  bool chm_split = false;
  bool chm_toc = true;  // always true
  std::uint8_t chm_heading_offset = 2;
  // What a help file's unpacked files may take; absent: 1 GiB, and 100 times the file.
  std::optional<std::uint64_t> chm_max_unpacked;
  bool quiet = false;  // no banner and no progress: only warnings and errors
  enum class Color { Auto, Always, Never } color = Color::Auto;
  std::uint64_t timeout = 30;  // seconds a web request may go without data
  // Stream mode: JSON lines of pages on standard input, JSON lines of
  // Markdown on standard output.
  bool jsonl = false;
  std::uint64_t max_record_size = std::uint64_t{64} << 20;  // bytes of one line
  std::uint64_t record_timeout_ms = 60'000;                 // one record's conversion
  // Links between pages: absent, the run's default (rewritten in a set
  // written elsewhere, kept beside the sources).
  bool join = false;  // a directory as one document
  enum class Links { Rewrite, Keep };
  std::optional<Links> links;
  std::optional<std::filesystem::path> report;  // the JSON report's file
  // Worker threads of a directory run or the stream mode; absent: one per
  // core the process may use.
  std::optional<std::uint64_t> jobs;
  // What of each page is converted: all of it, or its main content alone.
  enum class Content { All, Main } content = Content::All;
  // CSS selectors, as given (the parser has read each): keep only what an
  // include matches, then leave out what an exclude matches.
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  bool front_matter = false;  // each output opens with YAML front matter

  // True unless one of the HTML-anchor switches was given.
  bool heading_links_mode() const { return heading_links || (!html_anchors && !html_anchors_hidden); }

  bool operator==(const Args&) const = default;
};

}  // namespace vellumry::cli
