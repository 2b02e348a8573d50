// HTML to Markdown as the program runs it: bytes become UTF-8 (as the readers
// guarantee), the page is parsed and converted in each anchor mode, with a
// base URL when the first line is one. What a reader's renderer makes of the
// Markdown is checked too: no live HTML but the converter's own, no link that
// runs script, and every code block holds its code text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "content/content.hpp"
#include "converter/converter.hpp"
#include "css/selector.hpp"
#include "encoding/encoding.hpp"
#include "html/parse.hpp"
#include "markdown/front_matter.hpp"
#include "oracle.hpp"
#include "util/text.hpp"

namespace {

using namespace vellumry;

[[noreturn]] void fail(const char* stage, std::string_view what, std::string_view output) {
  fuzz::report("convert_fuzz", stage, what, output);
}

// Cells spanning many columns inside others are copied up to the converter's
// budget, megabytes from a few bytes of page. Rendering those under the
// sanitizers outlasts the time limit, and they only repeat cells rendered in
// smaller inputs.
bool worth_rendering(std::string_view md) { return md.size() <= (1u << 20); }

// The deepest nesting of elements in the tree.
std::size_t depth_of(const html::DocumentTree& tree) {
  std::size_t deepest = 0, depth = 0;
  html::NodeId n = tree.first_child(html::DocumentTree::document());
  while (n != html::kNoNode) {
    deepest = std::max(deepest, depth);
    if (tree.first_child(n) != html::kNoNode) {
      n = tree.first_child(n);
      ++depth;
      continue;
    }
    while (n != html::kNoNode && tree.next_sibling(n) == html::kNoNode) {
      n = tree.parent(n);
      if (depth > 0) --depth;
    }
    if (n != html::kNoNode) n = tree.next_sibling(n);
  }
  return deepest;
}

// Code blocks inside containers become code spans once the page has written
// 256 KB of container prefixes, which the walk counts before the clean-up
// removes blank lines. A page writes at most three lines a byte, each with
// at most 16 bytes of prefix per level of nesting: below that every pre is a
// block.
bool all_code_is_blocks(const html::DocumentTree& tree, std::size_t page_size) {
  return 3 * 16 * std::min<std::size_t>(depth_of(tree), 256) * page_size < (256u << 10);
}

// Trimmed Markdown, empty or ending in exactly one line feed, no larger than
// ten times the page and a megabyte, with no control character a terminal
// would act on, that renders no HTML but the converter's own.
void check_markdown(std::string_view md, const html::DocumentTree& tree, const char* stage, std::size_t page_size) {
  if (!text::is_valid_utf8(md)) fail(stage, "output is not UTF-8", md);
  if (md.size() > 10 * page_size + (1u << 20))
    fail(stage, "output of " + std::to_string(md.size()) + " bytes for a page of " + std::to_string(page_size), md);
  if (auto fault = fuzz::control_character(md)) fail(stage, *fault, md);
  if (md.empty()) return;
  if (!md.ends_with('\n')) fail(stage, "no final line feed", md);
  if (md.ends_with("\n\n")) fail(stage, "more than one final line feed", md);
  if (!worth_rendering(md)) return;
  if (auto fault = fuzz::foreign_html(md, tree)) fail(stage, *fault, md);
  if (auto fault = fuzz::script_link(md)) fail(stage, *fault, md);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string input = encoding::decode(bytes, encoding::Encoding::utf_8).text;
  std::uint64_t h = 0;
  for (std::size_t i = 0; i < size; i += 61) h = h * 131 + data[i];
  h ^= size;

  // "scheme://...\n<html>": the first line is the page's address.
  std::string_view html = input;
  std::optional<std::string> base_url;
  if (std::size_t eol = html.find('\n'); eol != std::string_view::npos && eol < 512) {
    std::string_view first = html.substr(0, eol);
    if (first.find("://") != std::string_view::npos && first.find('<') == std::string_view::npos) {
      base_url = std::string(first);
      html.remove_prefix(eol + 1);
    }
  }

  const html::DocumentTree tree = html::parse_document(html);

  converter::ConverterOptions headings;
  headings.base_url = base_url;
  headings.heading_links = true;
  const std::string md = converter::MarkdownConverter::convert(tree, headings);
  check_markdown(md, tree, "heading-links mode", input.size());
  if (worth_rendering(md) && all_code_is_blocks(tree, input.size()))
    if (auto fault = fuzz::code_blocks_differ(md, tree)) fail("heading-links mode", *fault, md);

  converter::ConverterOptions anchors;
  anchors.base_url = base_url;
  anchors.heading_links = false;
  anchors.html_anchors_hidden = (h & 1) != 0;
  const std::string md2 = converter::MarkdownConverter::convert(tree, anchors);
  const char* mode = anchors.html_anchors_hidden ? "hidden-anchors mode" : "html-anchors mode";
  check_markdown(md2, tree, mode, input.size());

  // What of the page is converted: its main content, then selectors, one of
  // them read from the page's first line (which fuzzes their parser too).
  html::DocumentTree chosen = html::parse_document(html);
  content::Options options;
  options.mode = (h & 2) != 0 ? content::Mode::Main : content::Mode::All;
  static constexpr const char* kSelectors[] = {"div", "p > a", ".note, #main", "[href^=http]", "main *",
                                               "table, pre", "body > *", "[class~=x] span"};
  if ((h & 4) != 0) options.include.push_back(*css::parse_selector(kSelectors[(h >> 8) % 8]));
  if ((h & 8) != 0) options.exclude.push_back(*css::parse_selector(kSelectors[(h >> 12) % 8]));
  const std::string_view first_line = std::string_view(input).substr(0, input.find('\n'));
  if (auto read = css::parse_selector(first_line.substr(0, 256)); read && !read->selectors.empty())
    ((h & 16) != 0 ? options.include : options.exclude).push_back(std::move(*read));
  const content::PageFacts facts = content::page_facts(chosen);
  content::select_content(chosen, options);
  const std::string md3 = converter::MarkdownConverter::convert(chosen, headings);
  check_markdown(md3, chosen, "content mode", input.size());

  // Front matter ends where it should, whatever the page's title holds.
  markdown::FrontMatter fields{facts.title, facts.first_heading, facts.description, facts.lang, {facts.title}, 1};
  const std::string block = markdown::front_matter(fields);
  if (markdown::front_matter_length(block + md3) != block.size()) fail("front matter", "the block ends early", block);
  if (!text::is_valid_utf8(block)) fail("front matter", "not UTF-8", block);
  if (auto fault = fuzz::control_character(block)) fail("front matter", *fault, block);

  return 0;
}
