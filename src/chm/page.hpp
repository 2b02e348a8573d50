#pragma once
// One page: its text read with its character set, converted once, headings
// shifted to its depth, its element ids and image sources recorded.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chm/types.hpp"
#include "converter/converter.hpp"
#include "docset/report.hpp"
#include "docset/types.hpp"
#include "encoding/encoding.hpp"
#include "html/document_tree.hpp"
#include "pipeline/pipeline.hpp"
#include "platform/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::chm {

// The file's text: decoded by its declared character set; without one, in
// `language`'s code page when that is not windows-1252, else as it is when it
// is UTF-8 and in windows-1252 when not; with a warning naming
// `display_name` when bytes were malformed. Error: "Failed to read file '{}'".
Result<std::string> read_page_text(const std::filesystem::path& path, std::string_view display_name,
                                   const Diagnostics& diagnostics,
                                   std::optional<encoding::Encoding> language = std::nullopt);
// The same into `text`, whose capacity serves again for the next page.
Result<void> read_page_text_into(const std::filesystem::path& path, std::string_view display_name,
                                 const Diagnostics& diagnostics, std::string& text,
                                 std::optional<encoding::Encoding> language = std::nullopt);

// An XHTML-style empty title ("<title/>") that HTML reads as a title running
// to the end of the page, its content and all, is made an empty title: only
// where no "</title>" follows and markup does. True when the text changed.
bool open_empty_title(std::string& html);

// The encoding that "charset=" names within the first 1024 bytes.
std::optional<encoding::Encoding> detect_charset(std::string_view bytes);

// A byte-order mark overrides the encoding.
encoding::Decoded decode_bytes(std::string_view bytes, encoding::Encoding enc);

// The values of id="..." attributes (duplicates kept), then of <a name="...">
// not already listed, as written in the HTML text.
std::vector<std::string> collect_ids(std::string_view html);

// Every ATX heading line gets `shift` more "#", at most six.
std::string adjust_heading_levels(std::string_view markdown, unsigned shift);

// A page file converted once, before anything depends on its place in the
// table of contents; a page the table names twice is written once.
struct ConvertedFile {
  std::string markdown;
  std::vector<std::string> images;
  std::string title;  // the document's <title>, white space collapsed
  // Where links from other pages lead: the page's ids and, in heading-links
  // mode, where the converter put the headings.
  docset::PageAnchors anchors;
  docset::DroppedElements dropped;  // what the Markdown does not carry over
  content::PageFacts facts;  // read when front matter is asked for
};

// The workspace's input buffer and tree serve every page of a run.
// `language`: the help file's code page for pages that declare none.
Result<ConvertedFile> convert_file(const ChmFile& file, const pipeline::ConvertOptions& options,
                                   const Diagnostics& diagnostics, pipeline::Workspace& workspace,
                                   std::optional<encoding::Encoding> language = std::nullopt);

// From the page's tree: the image sources and the title.
void collect_tree_facts(const html::DocumentTree& tree, ConvertedFile& converted);

// The page of one entry: headings shifted by its level plus the offset
// (none with offset 0).
ChmPage make_page(const TocEntry& entry, const ConvertedFile& converted, unsigned heading_offset);

}  // namespace vellumry::chm
