#pragma once
// The steps every kind of run shares: one HTML text to Markdown, and the
// finished Markdown to its destination.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content.hpp"
#include "converter/converter.hpp"
#include "html/document_tree.hpp"
#include "html/parse.hpp"
#include "url/url.hpp"
#include "platform/diagnostics.hpp"
#include "util/error.hpp"
#include "util/kept.hpp"

namespace vellumry::pipeline {

struct ConvertOptions {
  converter::ConverterOptions converter;
  std::uint64_t wrap = 0;  // 0: no re-flow
  // What of the page is converted (--content, --include, --exclude).
  content::Options content;
  // Whether outputs open with front matter (--front-matter). The callers
  // write it, knowing each page's source and its place in a set.
  bool front_matter = false;
};

// What one thread keeps from one document to the next (page faults are
// dear): the tree, the parser's buffers, the input read into one buffer and
// a spent Markdown buffer to write the next Markdown into, each keeping its
// capacity as util/kept.hpp lets it; and, through finish_document, the
// converter's spare walk frames. Nothing else keeps memory between documents but
// the URL parser's scratch for one address at a time.
struct Workspace {
  html::DocumentTree tree;
  html::ParserBuffers parser;
  // Converting it rewrites its line ends in place (CR and CR LF become LF,
  // as the parser reads them) instead of in a copy.
  std::string input;
  std::string markdown;
  // The converter's spare walk frames and the URL parser's buffers, kept
  // for the next document.
  converter::WalkFrames walk_frames;
  url::ParseBuffers url_buffers;
  // One huge document must not pin its memory for the rest of the run: a
  // buffer it grew past this is given back after it.
  static constexpr std::size_t kKeepBytes = kKeptBufferBytes;
  void finish_document();
  // Hands a written Markdown buffer back for the next document.
  void recycle(std::string&& spent);
};

// What a step besides the conversion reads from the page's tree (the image
// step its sources, a help file's reader its title): called after the parse,
// before the conversion, so that no step parses the page again.
using TreeFn = std::function<void(const html::DocumentTree&)>;

// What convert_html tells besides the Markdown, when asked.
struct ConvertReaders {
  TreeFn read_tree = {};
  // Where the converter put the headings (links from other pages lead there).
  converter::HeadingAnchors* anchors = nullptr;
  // What front matter tells of the page (its head, and the first heading of what is converted).
  content::PageFacts* facts = nullptr;
  // The page as warnings name it ("" for the one page of a run).
  std::string_view page = {};
};

// Parses a page into the workspace's tree ahead of the conversion, for a
// step that must read it before the conversion begins (the image step
// fetches the pictures first); convert_tree then converts that tree. `html`
// may be the workspace's input, which is then rewritten in place.
const html::DocumentTree& parse_html(std::string_view html, Workspace& workspace);
// The same, leaving out of the tree what the options leave out of the page
// (so that the image step finds only the pictures converted).
const html::DocumentTree& parse_html(std::string_view html, Workspace& workspace, const ConvertOptions& options,
                                     const Diagnostics& diagnostics, const ConvertReaders& readers = {});

// Parses, converts and (with a wrap width) re-flows one HTML text. Every
// text converts: there is no failure to report.
std::string convert_html(const std::string& html, const ConvertOptions& options, const Diagnostics& diagnostics);
// The same for a text the caller gives up: its line ends are rewritten in
// place, where the text given by reference would be copied.
std::string convert_html(std::string&& html, const ConvertOptions& options, const Diagnostics& diagnostics);
// The same with a workspace's buffers; `html` may be the workspace's input,
// which is then rewritten in place.
std::string convert_html(std::string_view html, const ConvertOptions& options, const Diagnostics& diagnostics,
                         Workspace& workspace, const ConvertReaders& readers = {});
// Converts (and re-flows) the page parse_html put into the workspace's tree.
std::string convert_tree(const ConvertOptions& options, const Diagnostics& diagnostics, Workspace& workspace,
                         const ConvertReaders& readers = {});

// Where a page stands in a set of pages (a tree, a help file).
struct SetPlace {
  std::vector<std::string> toc;  // titles from the set's top down to the page
  std::size_t order = 0;         // from 1
};
// The front matter of a page: its facts, its source (the URL or the path as
// given; empty for standard input) and its place in a set, when it has one.
std::string front_matter(const content::PageFacts& facts, std::string_view source, const SetPlace* place = nullptr);
// The title front matter gives a page: its <title>, else its first heading.
std::string page_title(const content::PageFacts& facts);
// The length of the front matter `markdown` opens with, or 0.
std::size_t front_matter_length(std::string_view markdown);

// Writes the Markdown to the output file, or to standard output when there is none.
Result<void> write_output(const std::string& markdown, const std::optional<std::string>& output,
                          const Diagnostics& diagnostics);

}  // namespace vellumry::pipeline
