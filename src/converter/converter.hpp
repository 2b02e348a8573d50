#pragma once
// HTML to Markdown: one walk over the document tree appending to one buffer.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "converter/line_writer.hpp"
#include "converter/math.hpp"
#include "converter/walk.hpp"
#include "html/document_tree.hpp"
#include "markdown/slug.hpp"
#include "url/url.hpp"

namespace vellumry::converter {

struct ConverterOptions {
  std::optional<std::string> base_url;
  bool heading_links = true;
  bool html_anchors_hidden = false;
  bool gfm = true;
  // Picture sources are resolved against base_url as link targets are. The
  // image step turns it off: it finds the sources as the page wrote them to
  // point them at its copies.
  bool resolve_image_sources = true;
};

// Where a page's ids lead in heading-links mode, as the converter gave them:
// the anchor of the heading each id lies under ("" before the first), and
// every heading's anchor in document order (repeats numbered), with the
// slug of its text before numbering (a joined document numbers again).
struct HeadingAnchors {
  std::unordered_map<std::string, std::string> sections;
  std::vector<std::string> slugs;
  std::vector<std::string> bases;
};

// What a conversion borrows from whoever converts one document after another
// (the pipeline's workspace), and leaves for the next: the walk's spare
// frames and the URL parser's buffers.
struct ConverterBuffers {
  WalkFrames& walk_frames;
  url::ParseBuffers& url;
};

class MarkdownConverter {
 public:
  // The Markdown of a document: trimmed and ending in one line feed, or
  // empty. Any tree converts: there is no failure to report.
  static std::string convert(const html::DocumentTree& document, const ConverterOptions& options);
  // The same, written into `buffer` (emptied first; its capacity serves again).
  static std::string convert(const html::DocumentTree& document, const ConverterOptions& options,
                             std::string buffer);
  // The same, and where its ids lead (for links from other documents).
  static std::string convert(const html::DocumentTree& document, const ConverterOptions& options,
                             std::string buffer, HeadingAnchors& anchors);
  // The same with borrowed buffers; where the ids lead when `anchors` is given.
  static std::string convert(const html::DocumentTree& document, const ConverterOptions& options,
                             std::string buffer, HeadingAnchors* anchors, ConverterBuffers buffers);

 private:
  using NodeId = html::NodeId;
  enum class AnchorForm { Block, Inline };
  enum class Marker : std::uint8_t { Strong, Emphasis, Strike, Sup, Sub, Mark };
  struct OpenMarker {
    Marker kind;
    bool pending;  // not written yet: waits for the element's first content
    bool html;     // written as an HTML element: delimiter rules could not hold
    bool dead;     // closed at a block boundary for good (absurd nesting)
    size_t open_pos;
  };

  MarkdownConverter(const html::DocumentTree& tree, const ConverterOptions& options, ConverterBuffers buffers);

  // The walk's coroutines take their frames here.
  friend struct WalkTask::promise_type;
  WalkFrames& walk_frames() { return buffers_.walk_frames; }

  // What the line writer asks of the markers and anchors (inline.cpp).
  friend class LineWriter<MarkdownConverter>;
  bool markers_waiting() const { return !markers_.waiting.empty(); }
  void flush_markers(char32_t first);
  // The last character the innermost waiting marker's opener writes (0 for none).
  char waiting_opener_end() const;
  void close_markers_at_line_end();
  void output_moved_on(bool text) {
    if (text && !anchors_.before_content.empty()) anchors_.before_content.clear();
    markers_.last_closed.reset();
  }
  void markers_moved(size_t at, size_t by);

  // The walk.
  WalkTask convert_children(NodeId element);
  WalkTask convert_element(NodeId element);
  // The text rule: whitespace, spacing and escaping of one text node.
  void text_node(NodeId node) { text_rule(tree_.text(node)); }
  // The same for any text of the page written as its text is.
  void text_rule(std::string_view t);

  // Paragraphs, containers and what the dispatch knows of elements (converter.cpp).
  WalkTask paragraph(NodeId element);
  WalkTask sectioning_container(NodeId element);
  // The first thing the element writes is a block that must begin its line.
  bool starts_with_line_block(NodeId element) const;
  bool is_block_element(NodeId element) const;
  // An element written with Markdown syntax of its own inside a line:
  // pictures, code, emphasis, strike-through, sup and sub, highlights.
  bool is_formatting_element(NodeId element) const;
  // An element that writes nothing, nor anything inside it (script, style...).
  bool is_skipped_element(NodeId element) const;
  // Escapes that what is written next calls for in what was written before
  // it (the decisions are markdown/escape_join's).
  // The character at `at` is escaped: an odd run of backslashes stands before it.
  bool escaped_at(size_t at) const;
  // Text written at `join` may complete a character reference, or make a
  // lone delimiter touch a word, with the text written before it.
  void escape_across_join(size_t join, size_t bare_delimiter);
  // ... or complete a web address with it.
  void escape_scheme_across_join(size_t join);
  // A '!' right before a link's bracket would make the link a picture.
  void escape_bang_before_link();
  // A heading's text ending in a space and '#' characters would lose them
  // as the heading's closing sequence.
  void escape_closing_hashes(size_t text_start);

  // Quotations, breaks, definition lists and figures (blocks.cpp).
  WalkTask blockquote(NodeId element);
  WalkTask definition_term(NodeId element);
  WalkTask definition_description(NodeId element);
  WalkTask figure(NodeId element);
  WalkTask figcaption(NodeId element);
  void thematic_break();
  void line_break();

  // Lists (lists.cpp).
  WalkTask list(NodeId element, bool ordered);
  WalkTask list_item(NodeId element);

  // Headings (headings.cpp).
  WalkTask heading(NodeId element, int level);
  // A heading's text as a renderer shows its Markdown line: what skipped
  // elements hold left out, line breaks and blocks inside it a space each,
  // whitespace spaced as the text rule spaces it.
  std::string heading_text(NodeId heading) const;

  // Code and mathematics (code.cpp).
  void code_block(NodeId element);
  void inline_code(NodeId element);
  // Inline as $`...`$, display as a fenced block of info string "math", the
  // TeX as it is.
  void write_math(const MathSource& math);

  // Tables (tables.cpp).
  WalkTask table(NodeId element);
  // Tables whose cells hold blocks.
  bool cell_holds_blocks(NodeId cell) const;
  WalkTask convert_as_blocks(const std::vector<NodeId>& elements);
  WalkTask html_table(NodeId element, const std::vector<NodeId>& rows, const std::vector<NodeId>& captions);
  WalkTask html_cell(std::string start_tag, std::string_view end_tag, const std::vector<NodeId>& content);
  // A tag of the converter's own HTML at the start of a line, or as a line;
  // a blank line whatever the budgets.
  void html_tag(std::string_view tag);
  void html_line(std::string_view tag);
  // The anchors of a cell's row (its first cell writes them) and of the cell,
  // at the start of its content.
  void row_and_cell_anchors(NodeId cell, AnchorForm form);
  WalkTask table_row_outside(NodeId element);
  WalkTask table_cell_outside(NodeId element);
  // Writes a cell's content (a pipe table's, or one outside any table)
  // flattened to one line where the output stands; returns where it starts.
  WalkTask cell_text(NodeId cell, bool table_cell, size_t& start);

  // Links and pictures (links.cpp).
  WalkTask link(NodeId element);
  // What a link's content holds: elements written with Markdown syntax
  // (pictures, code, emphasis), and blocks.
  struct LinkContent {
    bool formatted = false;
    bool blocks = false;
  };
  LinkContent link_content(NodeId link) const;
  // Writes or registers the ids of a link and of its content before it;
  // `walked`: the content is converted, which registers its own.
  void link_anchors(NodeId link, bool walked);
  // Where a link leads, as its brackets are followed.
  struct LinkTarget {
    std::string target;
    std::optional<size_t> forward;  // a link to an id further down: its entry
    std::optional<std::string_view> title;
  };
  // "[", the text (the children of `content_root`: converted when
  // `formatted`, else `plain`), "](", the target and its title, ")".
  WalkTask write_link(NodeId content_root, const LinkTarget& destination, bool formatted, std::string_view plain);
  // The only element of a link's content when that is a heading.
  NodeId sole_heading(NodeId link) const;
  struct HeadingLink {
    NodeId heading;
    LinkTarget destination;
  };
  WalkTask heading_link_text(NodeId heading);
  // The current line holds nothing but the converter's anchors.
  bool line_holds_only_anchors() const;
  // Something is written after the element within its block.
  bool content_follows(NodeId element) const;
  void image(NodeId element);
  // The optional title and the closing parenthesis of a link or image.
  void close_target(std::optional<std::string_view> title);
  void push_destination(std::string_view target, bool titled);
  // Link or alt text, escaped; link text also has its whitespace normalized.
  void push_link_text(std::string_view text, bool normalize);
  // With `shorten_same_page` a target on the page itself is shortened to its
  // fragment (not for pictures).
  std::string resolve_link_target(std::string_view href, bool shorten_same_page = true) const;
  // A source that resolving made longer keeps its growth within
  // link_growth_budget_; past it, `as_written` stands.
  void charge_link_growth(std::string& resolved, std::string_view as_written);
  WalkTask anchor_only(NodeId element);

  // Phrase elements (inline.cpp).
  WalkTask wrapped(NodeId element, Marker kind);
  WalkTask span(NodeId element);
  // Emphasis markers are written when their first content is, so leading
  // whitespace stays outside and an empty element writes none (flush_markers).
  void close_marker(NodeId element);
  void write_closer(OpenMarker& marker, char32_t after);
  char32_t char_after(NodeId element) const;

  // Ids and in-page links (anchors.cpp).
  std::optional<std::string_view> non_empty_attribute(NodeId element, std::string_view name) const;
  std::optional<std::string_view> non_empty_id(NodeId element) const { return non_empty_attribute(element, "id"); }
  // `origin` is the element the id stands on.
  void register_anchor(std::string_view id, NodeId origin);
  // The heading's slug made unique in the document, as renderers do it: a
  // repeat gets "-1", "-2"... after it, skipping any slug already given.
  void anchor_for_id(NodeId element, AnchorForm form);
  // The ids of the elements inside one whose content is written as text
  // (code): registered, or their anchors written here.
  void descendant_anchors(NodeId element, AnchorForm form);
  // The element's content starts with a heading (whitespace, empty elements
  // and what is never written before it).
  bool opens_with_heading(NodeId element) const;
  void write_anchor(std::string_view id, AnchorForm form);
  std::string resolve_in_page_link(std::string target) const;
  // An in-page target whose id has not been met yet: the index of its entry
  // in anchors_.forward_targets (made on first use). Nothing for other targets.
  std::optional<size_t> forward_target(std::string_view target);
  // Writes the target of a link to an id further down: a placeholder that
  // settle_forward_links replaces once the walk has met every id.
  void push_forward_destination(size_t index, std::string_view target);
  void settle_forward_links(std::string& markdown);

  std::string run(std::string buffer);  // the walk over the document, into `buffer`
  std::string finish();

  const html::DocumentTree& tree_;
  ConverterBuffers buffers_;

  // The output and how it stands on its lines.
  LineWriter<MarkdownConverter> lines_{*this};

  // The state of the walk, in one part per element family. A cell written as
  // one line, and an HTML table whose cells hold blocks, start with fresh
  // markers (and the table with no lists) and give back those around them.

  // The inline markers (inline.cpp).
  // The closing marker written last, while nothing followed it: an adjacent
  // element of the same kind continues it instead. An HTML closer ends an
  // address, which is open again once the closer is taken back.
  struct ClosedMarker {
    OpenMarker marker;
    size_t close_pos;
    size_t close_len;
    std::optional<OpenAddress> address;
  };
  struct Markers {
    std::vector<OpenMarker> open;
    // Indexes into `open` of the pending markers, outermost first.
    std::vector<size_t> waiting;
    // Indexes of the markers written and still open, outermost first.
    std::vector<size_t> flushed;
    std::optional<ClosedMarker> last_closed;
  };
  Markers markers_;
  // Bytes that turning markers into HTML after the fact may move.
  std::uint64_t rewrite_budget_ = 0;

  // The lists (lists.cpp).
  struct OpenList {
    bool ordered;
    char delimiter;       // its bullet, or the character after its numbers
    std::uint64_t start;  // an ordered list's first number
    std::uint64_t items;  // items written so far
    size_t base;          // containers open when it began (its own items open the next one)
  };
  // The list that ended last: where the output stood then, in which container
  // (its serial, 0 for none), its kind and its character.
  struct EndedList {
    size_t end;
    size_t container;
    bool ordered;
    char delimiter;
  };
  struct Lists {
    std::vector<OpenList> open;  // outermost first
    std::optional<EndedList> last;
  };
  Lists lists_;

  // The tables (tables.cpp). Whether the output is inside a pipe table's
  // cell is the cell line's to say (CellLine::in_table).
  struct Tables {
    // The row whose first cell is still to be written.
    NodeId row_anchor = html::kNoNode;
    // Bytes that repeated copies of spanning cells may still add, and columns
    // that spanning cells may still add (set per document).
    std::uint64_t span_copy_budget = 0;
    std::uint64_t span_column_budget = 0;
  };
  Tables tables_;

  // Code and mathematics (code.cpp).
  // The last code span written: where, as written, and its code.
  struct CodeSpan {
    size_t start;
    std::string written;
    std::string code;
  };
  std::optional<CodeSpan> last_code_span_;
  // The mathematics written last, while nothing followed it: a picture of
  // the same TeX after it (a page's fallback for readers without MathML)
  // shows it again.
  struct WrittenMath {
    size_t end;
    std::string tex;
  };
  std::optional<WrittenMath> last_math_;

  // The ids of the page and the links to them (anchors.cpp).
  // Empty named anchors met since the last content was written: a heading
  // that follows is the place they mark.
  struct NamedAnchor {
    std::string id;
    NodeId element;
  };
  // Ids that links named before the walk reached them: the heading anchor of
  // the first element met afterwards with that id (a named anchor that a
  // heading later claims counts as met at that heading).
  struct ForwardTarget {
    NodeId origin = html::kNoNode;
    std::optional<std::string> anchor;
  };
  struct Anchors {
    // The anchor of the heading the walk is under: where the ids met lead.
    std::optional<std::string> current_heading;
    std::vector<NamedAnchor> before_content;
    // Slugs given so far, each with the last number tried after it.
    markdown::HeadingIds heading_ids;
    // Filled when the caller asks where the ids lead; an id met twice leads
    // where its first element is, as a browser's link would.
    HeadingAnchors* given = nullptr;
    // The element each id given was first registered for.
    std::unordered_map<std::string, NodeId> given_origins;
    std::vector<ForwardTarget> forward_targets;
    std::unordered_map<std::string, size_t> forward_index;
    // Each id met so far and the anchor it leads to.
    std::unordered_map<std::string, std::string> registry;
  };
  Anchors anchors_;

  // Links and pictures (links.cpp).
  // A heading that a link holds is written with the link as its text.
  std::optional<HeadingLink> heading_link_;
  // Bytes that resolving link targets may still add (set per document).
  std::uint64_t link_growth_budget_ = 0;

  // Where the text being written joins what was before it, moved along with
  // the markers when ending an address rewrites the output before it.
  size_t text_join_ = std::string::npos;
  // A text node's text made ready to write, where it cannot go straight into the buffer (reused).
  std::string text_scratch_;
  std::string cell_scratch_;
  std::string link_scratch_[2];
  std::string url_scratch_;
  std::string link_text_;

  std::optional<std::string> base_url;
  bool heading_links;
  bool html_anchors_hidden;
  bool gfm;
  bool resolve_image_sources;
  // The base URL parsed once, on first use (outer optional: not tried yet).
  mutable std::optional<std::optional<url::Url>> parsed_base_url_;
};

extern template class LineWriter<MarkdownConverter>;


}  // namespace vellumry::converter
