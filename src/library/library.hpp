#pragma once
// The conversion of one page in memory, for the C library, the Python
// package and the stream mode: bytes in (their character set sniffed as the
// program sniffs a file's), Markdown and what was asked about the page out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content.hpp"
#include "pipeline/pipeline.hpp"
#include "util/error.hpp"

namespace vellumry::library {

enum class Anchors { HeadingLinks, Html, HtmlHidden };

struct Wanted {
  bool title = false;
  bool links = false;
  bool images = false;
  bool warnings = false;
};

struct Options {
  Anchors anchors = Anchors::HeadingLinks;
  std::uint64_t wrap = 0;
  std::optional<std::string> base_url;
  std::optional<std::string> charset;
  Wanted wanted;
  // What of the page is converted (the program's --content, --include, --exclude).
  content::Options content;
  // The Markdown opens with front matter, its source the page's address.
  bool front_matter = false;
};

// One converted page.
struct Page {
  std::string markdown;
  std::optional<std::string> title;
  std::vector<std::string> links;
  std::vector<std::string> images;
  std::vector<std::string> warnings;
};

// Why a page did not convert.
enum class Failure { UnknownCharset, NotText };
struct PageError {
  Failure failure;
  std::string message;
};

// Converts one page after another, keeping its workspace between them. Used
// by one thread at a time; converters share nothing.
class Converter {
 public:
  explicit Converter(Options options);

  // `base_url` and `charset`, when given, stand for the converter's own for
  // this page.
  std::expected<Page, PageError> convert(std::string_view bytes,
                                         const std::optional<std::string_view>& base_url = std::nullopt,
                                         const std::optional<std::string_view>& charset = std::nullopt);
  // The same for a text already in UTF-8 (no sniffing); never fails.
  Page convert_text(std::string_view text, const std::optional<std::string_view>& base_url = std::nullopt);

  const Options& options() const { return options_; }

 private:
  Page convert_decoded(const std::optional<std::string_view>& base_url, std::vector<std::string> warnings);

  Options options_;
  pipeline::ConvertOptions convert_options_;
  pipeline::Workspace workspace_;
};

// The message for a charset label no encoding answers to.
std::string unknown_charset_message(std::string_view label);

}  // namespace vellumry::library
