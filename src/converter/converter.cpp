#include "converter/converter.hpp"

#include <algorithm>
#include <unordered_map>

#include "converter/text_rules.hpp"
#include "platform/memory.hpp"
#include "util/text.hpp"

namespace vellumry::converter {

namespace {

enum class Handler : std::uint8_t {
  Transparent,
  Skip,
  Heading,
  Paragraph,
  Container,
  LineBreak,
  ThematicBreak,
  List,
  ListItem,
  Blockquote,
  CodeBlock,
  InlineCode,
  Table,
  TableRow,
  TableCell,
  Link,
  Image,
  Figure,
  FigCaption,
  Strong,
  Emphasis,
  Strike,
  Sup,
  Sub,
  Mark,
  Underline,
  Span,
  DefinitionList,
  DefinitionTerm,
  DefinitionDescription,
};

struct ElementInfo {
  Handler handler = Handler::Transparent;
  bool block = false;
};

// Element names are short: a plain multiplicative hash beats the general
// string hash on every element of the walk.
struct NameHash {
  size_t operator()(std::string_view name) const noexcept {
    size_t h = name.size();
    for (char c : name) h = h * 31 + static_cast<unsigned char>(c);
    return h;
  }
};
using ElementTable = std::unordered_map<std::string_view, ElementInfo, NameHash>;

const ElementTable& element_table() {
  static const ElementTable table = [] {
    ElementTable t;
    for (auto name : {"head", "script", "style", "meta", "link", "title", "noscript"}) t[name] = {Handler::Skip};
    for (auto name : {"h1", "h2", "h3", "h4", "h5", "h6"}) t[name] = {Handler::Heading, true};
    t["p"] = {Handler::Paragraph, true};
    for (auto name : {"div", "section", "article", "main", "header", "footer", "aside", "nav"})
      t[name] = {Handler::Container, true};
    t["br"] = {Handler::LineBreak};
    t["hr"] = {Handler::ThematicBreak, true};
    t["ul"] = {Handler::List, true};
    t["ol"] = {Handler::List, true};
    t["li"] = {Handler::ListItem, true};
    t["blockquote"] = {Handler::Blockquote, true};
    t["pre"] = {Handler::CodeBlock, true};
    t["code"] = {Handler::InlineCode};
    t["table"] = {Handler::Table, true};
    t["thead"] = {Handler::Transparent, true};
    t["tbody"] = {Handler::Transparent, true};
    t["tfoot"] = {Handler::Transparent};
    t["tr"] = {Handler::TableRow, true};
    t["td"] = {Handler::TableCell, true};
    t["th"] = {Handler::TableCell, true};
    t["a"] = {Handler::Link};
    t["img"] = {Handler::Image};
    t["figure"] = {Handler::Figure, true};
    t["figcaption"] = {Handler::FigCaption, true};
    t["strong"] = {Handler::Strong};
    t["b"] = {Handler::Strong};
    t["em"] = {Handler::Emphasis};
    t["i"] = {Handler::Emphasis};
    t["del"] = {Handler::Strike};
    t["s"] = {Handler::Strike};
    t["strike"] = {Handler::Strike};
    t["sup"] = {Handler::Sup};
    t["sub"] = {Handler::Sub};
    t["mark"] = {Handler::Mark};
    t["u"] = {Handler::Underline};
    t["span"] = {Handler::Span};
    t["dl"] = {Handler::DefinitionList};
    t["dt"] = {Handler::DefinitionTerm};
    t["dd"] = {Handler::DefinitionDescription};
    return t;
  }();
  return table;
}

ElementInfo info_for(std::string_view name) {
  const auto& table = element_table();
  auto it = table.find(name);
  return it == table.end() ? ElementInfo{} : it->second;
}

}  // namespace

std::string ConversionError::text() const {
  switch (kind) {
    case Kind::ParseError: return "Failed to parse HTML: " + value;
    case Kind::IoError: return "IO error: " + value;
    case Kind::UnsupportedElement: return "Unsupported element: " + value;
    case Kind::InvalidState: return "Invalid state: " + value;
    case Kind::EncodingError: return "Encoding error: " + value;
  }
  return value;
}

MarkdownConverter::MarkdownConverter(const html::DocumentTree& tree, const ConverterOptions& options)
    : tree_(tree),
      base_url(options.base_url),
      heading_links(options.heading_links),
      html_anchors_hidden(options.html_anchors_hidden),
      gfm(options.gfm),
      resolve_image_sources(options.resolve_image_sources) {}

std::expected<std::string, ConversionError> MarkdownConverter::convert(const html::DocumentTree& document,
                                                                       const ConverterOptions& options) {
  return convert(document, options, std::string());
}

std::expected<std::string, ConversionError> MarkdownConverter::convert(const html::DocumentTree& document,
                                                                       const ConverterOptions& options,
                                                                       std::string buffer, HeadingAnchors& anchors) {
  anchors.sections.clear();
  anchors.slugs.clear();
  MarkdownConverter converter(document, options);
  converter.given_ = &anchors;
  return converter.run(std::move(buffer));
}

std::expected<std::string, ConversionError> MarkdownConverter::convert(const html::DocumentTree& document,
                                                                       const ConverterOptions& options,
                                                                       std::string buffer) {
  MarkdownConverter converter(document, options);
  return converter.run(std::move(buffer));
}

std::string MarkdownConverter::run(std::string buffer) {
  MarkdownConverter& converter = *this;
  buffer.clear();
  converter.markdown_buffer = std::move(buffer);
  const html::DocumentTree& tree = converter.tree_;

  // The root element, then the first body below it (one level into a nested html).
  NodeId root = html::kNoNode;
  for (NodeId n : tree.children(html::DocumentTree::document())) {
    if (tree.is_element(n)) {
      root = n;
      break;
    }
  }
  if (root == html::kNoNode) return std::move(converter.markdown_buffer);
  NodeId chosen = html::kNoNode;
  for (NodeId child : tree.children(root)) {
    if (!tree.is_element(child)) continue;
    if (tree.local_name(child) == "body") {
      chosen = child;
      break;
    }
    if (tree.local_name(child) == "html") {
      for (NodeId inner : tree.children(child)) {
        if (tree.is_element(inner) && tree.local_name(inner) == "body") {
          chosen = inner;
          break;
        }
      }
      if (chosen != html::kNoNode) break;
    }
  }
  if (chosen == html::kNoNode) chosen = root;

  // Markdown is rarely longer than the text it comes from: one allocation up front.
  converter.markdown_buffer.reserve(tree.text_bytes() + tree.text_bytes() / 8 + 64);
  platform::advise_large_pages(converter.markdown_buffer.data(), converter.markdown_buffer.capacity());
  // Generous for real tables (every spanning cell of a page repeated many
  // times over), yet bounded, whatever the nesting: a column added costs at
  // most a dozen bytes (its cell, the header's padding, the separator), and
  // the copies and columns together stay within a few times the page.
  converter.span_copy_budget = std::max<std::uint64_t>(256u << 10, 2 * std::uint64_t(tree.text_bytes()));
  converter.span_column_budget_ = std::max<std::uint64_t>(16u << 10, tree.text_bytes() / 4);
  converter.rewrite_budget_ = std::max<std::uint64_t>(16u << 20, 16 * std::uint64_t(tree.text_bytes()));
  converter.link_growth_budget_ = std::max<std::uint64_t>(256u << 10, 2 * std::uint64_t(tree.text_bytes()));
  // Real pages spend a fraction of their size on indentation.
  converter.prefix_budget_ = std::max<std::uint64_t>(256u << 10, 4 * std::uint64_t(tree.text_bytes()));
  run_walk(converter.convert_children(chosen));
  return converter.finish();
}

std::string MarkdownConverter::finish() {
  drop_dangling_break();
  clean_up_in_place(markdown_buffer, code_bodies_);
  // Links to ids further down are settled once the clean-up, which needs the
  // code bodies where the walk left them, is done: settling moves the text.
  settle_forward_links();
  // Control characters of the page's text and attributes, wherever the walk
  // wrote them, are made harmless in one pass over the finished text.
  text::replace_controls(markdown_buffer);
  if (!markdown_buffer.empty()) markdown_buffer.push_back('\n');
  return std::move(markdown_buffer);
}

// ---- Output operations ----

void MarkdownConverter::grow_buffer(size_t more) {
  // The buffer doubles, as it would by itself, but into memory the system is
  // asked to back with large pages first: on big outputs the faults of
  // small pages, touched once by the copy and once by the writing, cost more
  // than the writing.
  std::string bigger;
  bigger.reserve(std::max(markdown_buffer.capacity() * 2, markdown_buffer.size() + more));
  platform::advise_large_pages(bigger.data(), bigger.capacity());
  bigger.append(markdown_buffer);
  markdown_buffer.swap(bigger);
}

void MarkdownConverter::push_text(std::string_view t) {
  if (t.empty()) return;
  settle_block_gap();
  write(t, true);
  at_block_start = false;
  ends_with_newline = t.back() == '\n';
  block_gap_pending = false;
}

void MarkdownConverter::push_structure(std::string_view t) {
  if (t.empty()) return;
  settle_block_gap();
  write(t, false);
  at_block_start = false;
  ends_with_newline = t.back() == '\n';
  block_gap_pending = false;
}

void MarkdownConverter::push_space() {
  settle_block_gap();
  write(" ", false);
  at_block_start = false;
  ends_with_newline = false;
  block_gap_pending = false;
}

void MarkdownConverter::push_newline() {
  close_markers_at_line_end();
  write_line_feed();
  ends_with_newline = true;
}

void MarkdownConverter::ensure_newline() {
  drop_dangling_break();
  if (one_line()) {
    if (line_has_content_ && markdown_buffer.back() != ' ') write(" ", false);
    return;
  }
  if (!ends_with_newline && !markdown_buffer.empty()) push_newline();
}

void MarkdownConverter::ensure_blank_line() {
  drop_dangling_break();
  if (markdown_buffer.empty()) return;
  if (one_line()) {
    if (line_has_content_ && markdown_buffer.back() != ' ') write(" ", false);
    return;
  }
  // A list item's first block shares the line of the item's marker.
  if (pending_items_ == 0) {
    end_line();
    while (trailing_newlines_ < 2) write_line_feed();
  }
  at_block_start = true;
  ends_with_newline = true;
}

void MarkdownConverter::end_line() {
  if (!line_has_content_) return;
  close_markers_at_line_end();
  write_line_feed();
}

void MarkdownConverter::settle_block_gap() {
  // Inline content right after the end of a block starts a new paragraph.
  if (!block_gap_pending) return;
  block_gap_pending = false;
  if (!at_block_start && !markdown_buffer.empty()) ensure_blank_line();
}

void MarkdownConverter::write(std::string_view t, bool content) {
  size_t i = 0;
  while (i < t.size()) {
    const size_t newline = t.find('\n', i);
    const std::string_view segment = t.substr(i, newline == std::string_view::npos ? std::string_view::npos : newline - i);
    if (!segment.empty()) {
      if (!line_has_content_) start_line_content();
      const bool inline_content = content && segment.find_first_not_of(' ') != std::string_view::npos;
      if (inline_content && !waiting_.empty()) {
        size_t pos = 0;
        flush_markers(text::next_code_point(segment, pos));
      }
      emit(segment);
      // Anything written after a run of line breaks makes them break something.
      if (segment.find_first_not_of(' ') != std::string_view::npos) break_run_end_ = cell_break_end_ = 0;
      bare_delimiter_at_ = std::string::npos;
      if (inline_content) last_content_end_ = markdown_buffer.size();
      if (!anchors_before_content_.empty() && segment.find_first_not_of(' ') != std::string_view::npos)
        anchors_before_content_.clear();
      trailing_newlines_ = 0;
      last_closed_.reset();
    }
    if (newline == std::string_view::npos) break;
    write_line_feed();
    i = newline + 1;
  }
}

void MarkdownConverter::emit(std::string_view bytes) {
  if (open_address_ && !bytes.empty()) end_open_address(bytes.front());
  if (cell_depth_ == 0) {
    make_room(bytes.size());
    markdown_buffer.append(bytes);
    return;
  }
  // Inside a table cell the text is written as the cell's one line: runs of
  // whitespace are one space (none at the start or end of the cell), and every
  // pipe not already escaped gets its backslash. Written once, at any depth of
  // nested tables.
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      if (cell_has_text_) cell_space_pending_ = true;
      continue;
    }
    if (!cell_has_text_ && static_cast<unsigned char>(c) >= 0x80) {
      size_t pos = i;
      if (text::is_white_space(text::next_code_point(bytes, pos))) {
        i = pos - 1;
        continue;
      }
    }
    emit_pending_space();
    if (c == '|' && cell_backslashes_ % 2 == 0) markdown_buffer.push_back('\\');
    cell_backslashes_ = c == '\\' ? cell_backslashes_ + 1 : 0;
    cell_has_text_ = true;
    // The bytes up to the next whitespace, pipe or backslash go as they are.
    size_t end = i + 1;
    while (end < bytes.size()) {
      const char d = bytes[end];
      if (d == ' ' || d == '\n' || d == '\t' || d == '\r' || d == '|' || d == '\\') break;
      ++end;
    }
    if (end > i + 1) cell_backslashes_ = 0;
    markdown_buffer.append(bytes.substr(i, end - i));
    i = end - 1;
  }
}

void MarkdownConverter::note_open_address(size_t start, size_t length) {
  // Also in a cell outside any table (a td of foreign content): its text is
  // escaped as other text, and what follows may join the address as anywhere.
  if (start == std::string::npos) return;
  open_address_ = OpenAddress{start, length, markdown_buffer.substr(start), markdown_buffer.size()};
}

void MarkdownConverter::end_open_address(char next) {
  OpenAddress a = std::move(*open_address_);
  open_address_.reset();
  // Space and '<' end the renderer's link; anything else would join it.
  if (next == ' ' || next == '\n' || next == '\t' || next == '\r' || next == '<') return;
  if (markdown_buffer.size() != a.end || markdown_buffer.compare(a.start, a.text.size(), a.text) != 0) return;
  const size_t address_end = a.start + a.length;
  const std::string_view address = std::string_view(a.text).substr(0, a.length);
  const bool has_scheme = !address.starts_with("www.");
  if (is_bracketable_address(address) && link_text_depth_ == 0 && next != ']') {
    // An address in angle brackets ends at its closing bracket.
    markdown_buffer.insert(address_end, 1, '>');
    markdown_buffer.insert(a.start, 1, '<');
    if (last_content_end_ >= address_end) last_content_end_ += 2;
    if (last_closed_ && last_closed_->close_pos >= address_end) last_closed_->close_pos += 2;
    buffer_grew(a.start, 2);
  } else {
    // An escaped ':' or '.' stops the renderer from linking the address at all.
    const size_t at = a.start + (has_scheme ? address.find(':') : 3);
    std::string unlinked;
    append_unlinked_address(unlinked, address);
    const size_t grown = unlinked.size() - address.size();
    markdown_buffer.replace(a.start, a.length, unlinked);
    if (last_content_end_ >= at) last_content_end_ += grown;
    if (last_closed_ && last_closed_->close_pos >= at) last_closed_->close_pos += grown;
    buffer_grew(at, grown);
  }
}

void MarkdownConverter::emit_pending_space() {
  if (!cell_space_pending_) return;
  cell_space_pending_ = false;
  markdown_buffer.push_back(' ');
  cell_backslashes_ = 0;
}

size_t MarkdownConverter::first_pending_container() const {
  // Markers wait only in the innermost containers: a line's content writes
  // all of them, and later containers open inside.
  size_t index = containers_.items.size();
  for (size_t seen = 0; seen < pending_items_;)
    if (containers_.items[--index].first_pending) ++seen;
  return index;
}

void MarkdownConverter::start_line_content() {
  const size_t count = containers_.items.size();
  if (prefixes_written_ < count) {
    const size_t before = markdown_buffer.size();
    const size_t first_pending = std::max(first_pending_container(), prefixes_written_);
    emit(containers_.rest_of(prefixes_written_, first_pending));
    for (size_t k = first_pending; k < count; ++k) {
      Container& c = containers_.items[k];
      if (c.first_pending) {
        emit(c.first);
        c.first_pending = false;
        --pending_items_;
      } else {
        emit(containers_.rest_of(k, k + 1));
      }
    }
    prefixes_written_ = count;
    spend_prefix_budget(markdown_buffer.size() - before);
  }
  if (!line_has_content_) line_start_ = markdown_buffer.size();
  line_has_content_ = true;
  ++content_lines_;
  last_line_containers_ = count;
}

void MarkdownConverter::write_line_feed() {
  if (!line_has_content_) {
    // An empty line inside containers: their prefixes without trailing spaces.
    const size_t before = markdown_buffer.size();
    emit(containers_.rest_of(0, first_pending_container()));
    while (markdown_buffer.size() > before && markdown_buffer.back() == ' ') markdown_buffer.pop_back();
    spend_prefix_budget(markdown_buffer.size() - before);
    ++trailing_newlines_;
  } else {
    trailing_newlines_ = 1;
  }
  emit("\n");
  line_has_content_ = false;
  prefixes_written_ = 0;
  last_closed_.reset();
}

void MarkdownConverter::open_container(std::string first, std::string rest) {
  // Prefixes repeat on every line, so absurd nesting would make the output
  // grow with the square of the depth. Levels past this many write none.
  constexpr size_t kMaxWrittenNesting = 256;
  if (containers_.items.size() >= kMaxWrittenNesting) {
    ++uncapped_containers_;
    return;
  }
  const bool pending = first != rest;
  if (pending) ++pending_items_;
  containers_.items.push_back({pending ? std::move(first) : std::string(), pending, ++containers_opened_});
  containers_.rest += rest;
  containers_.rest_ends.push_back(containers_.rest.size());
}

void MarkdownConverter::close_container() {
  if (uncapped_containers_ > 0) {
    --uncapped_containers_;
    return;
  }
  if (containers_.items.empty()) return;
  if (containers_.items.back().first_pending) --pending_items_;
  containers_.items.pop_back();
  containers_.rest_ends.pop_back();
  containers_.rest.resize(containers_.rest_ends.empty() ? 0 : containers_.rest_ends.back());
  prefixes_written_ = std::min(prefixes_written_, containers_.items.size());
}

void MarkdownConverter::line_break() {
  // A heading or a link's text is one line: the break is a space there.
  if (one_line()) {
    if (line_has_content_ && markdown_buffer.back() != ' ') push_space();
    return;
  }
  // A pipe table's row is one line: the break is the HTML element, which the
  // cell shows. One before the cell's first text or after its last breaks nothing.
  if (cell_depth_ > 0) {
    if (!cell_has_text_) return;
    if (markdown_buffer.size() != cell_break_end_) cell_break_start_ = markdown_buffer.size();
    cell_space_pending_ = false;
    push_structure("<br>");
    cell_break_end_ = markdown_buffer.size();
    return;
  }
  settle_block_gap();
  // Before the first content of a block a break has nothing to break, and it
  // would start the block with a bare line end (an item's marker alone on its
  // line makes the text above it a heading).
  if (at_block_start) return;
  const bool after_break = break_run_end_ != 0 && markdown_buffer.size() == break_run_end_;
  const bool line_has_text = line_has_content_ && last_content_end_ > line_start_;
  if (!line_has_text && !after_break) {
    // On a line with no text (empty, or a definition's marker only): a line
    // feed, which breaks nothing a reader sees.
    push_text("  \n");
    return;
  }
  // An address right before would take the backslash into its link: it is
  // ended first, so that the break's place is known.
  if (open_address_) end_open_address('\\');
  if (!after_break) {
    // Spaces the text ended with would only stand before the backslash.
    while (markdown_buffer.size() > last_content_end_ && markdown_buffer.back() == ' ') markdown_buffer.pop_back();
    break_run_start_ = markdown_buffer.size();
  }
  // A backslash before the line feed: a hard break that survives the
  // clean-up (trailing spaces would not). Written as structure, so that
  // closing markers go before it.
  push_structure("\\\n");
  break_run_end_ = markdown_buffer.size();
}

void MarkdownConverter::insert_backslash(size_t at) {
  markdown_buffer.insert(at, 1, '\\');
  buffer_grew(at, 1);
  if (last_content_end_ >= at) ++last_content_end_;
  if (open_address_) {
    // Never inside the address itself: only after it, in what the text wrote on.
    OpenAddress& a = *open_address_;
    if (at <= a.start) {
      ++a.start;
      ++a.end;
    } else if (at <= a.end) {
      if (at - a.start <= a.text.size()) a.text.insert(at - a.start, 1, '\\');
      ++a.end;
    }
  }
  if (last_closed_ && last_closed_->close_pos >= at) ++last_closed_->close_pos;
  for (size_t k : flushed_)
    if (markers_[k].open_pos >= at) ++markers_[k].open_pos;
}

void MarkdownConverter::buffer_grew(size_t at, size_t by) {
  for (auto it = code_bodies_.rbegin(); it != code_bodies_.rend() && it->first >= at; ++it) {
    it->first += by;
    it->second += by;
  }
  for (auto [start, end] : {std::pair{&break_run_start_, &break_run_end_}, {&cell_break_start_, &cell_break_end_}}) {
    if (*end == 0 || *end < at) continue;
    *end += by;
    if (*start >= at) *start += by;
  }
}

bool MarkdownConverter::escaped_at(size_t at) const {
  size_t backslashes = 0;
  while (backslashes < at && markdown_buffer[at - 1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

void MarkdownConverter::escape_across_join(size_t join, size_t bare_delimiter) {
  if (join == 0 || join >= markdown_buffer.size()) return;
  const char first = markdown_buffer[join];
  if (bare_delimiter != std::string::npos && bare_delimiter + 1 == join && static_cast<unsigned char>(first) > ' ') {
    insert_backslash(bare_delimiter);
    ++join;
  }
  // The name or number of a reference, or its ';', continued from before.
  const auto name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#';
  };
  escape_scheme_across_join(join);
  if (!name_char(first) && first != ';') return;
  size_t k = join;
  const size_t limit = join > 48 ? join - 48 : 0;
  while (k > limit && name_char(markdown_buffer[k - 1])) --k;
  if (k == 0 || markdown_buffer[k - 1] != '&') return;
  const size_t amp = k - 1;
  if (amp < line_start_ || escaped_at(amp)) return;
  if (starts_reference(std::string_view(markdown_buffer).substr(amp, 64))) insert_backslash(amp);
}

void MarkdownConverter::escape_scheme_across_join(size_t join) {
  // An address split between the texts ("http" and "://a.b", or "ww" and
  // "w.a.b") was seen by neither, but the renderer links it and can run the
  // link on into what follows. Its ':' (or the '.' after "www") is escaped,
  // which keeps the renderer from linking it at all.
  const std::string_view md = markdown_buffer;
  if (join <= line_start_ || md[join - 1] == ' ') return;
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (size_t p = join >= line_start_ + 3 ? join - 3 : line_start_; p < md.size() && p <= join + 4; ++p) {
    if (md.substr(p, 3) != "://") continue;
    size_t s = p;
    while (s > line_start_ && p - s <= 5 && alpha(md[s - 1])) --s;
    std::string scheme(md.substr(s, p - s));
    for (char& c : scheme) c = static_cast<char>(c | 0x20);
    if (s < join && (scheme == "http" || scheme == "https" || scheme == "ftp") && !escaped_at(p)) insert_backslash(p);
    return;
  }
  for (size_t s = join >= line_start_ + 4 ? join - 4 : line_start_; s < join; ++s) {
    if (md.substr(s, 4) != "www.") continue;
    if ((s == line_start_ || std::string_view(" *_~(").find(md[s - 1]) != std::string_view::npos) && !escaped_at(s + 3))
      insert_backslash(s + 3);
    return;
  }
}

void MarkdownConverter::escape_bang_before_link() {
  if (open_address_) end_open_address('[');
  if (markdown_buffer.empty() || markdown_buffer.back() != '!' || !waiting_.empty() ||
      (cell_depth_ > 0 && cell_space_pending_))
    return;
  if (!escaped_at(markdown_buffer.size() - 1)) insert_backslash(markdown_buffer.size() - 1);
}

void MarkdownConverter::escape_closing_hashes(size_t text_start) {
  size_t end = markdown_buffer.size();
  while (end > text_start && (markdown_buffer[end - 1] == ' ' || markdown_buffer[end - 1] == '\t')) --end;
  size_t run = end;
  while (run > text_start && markdown_buffer[run - 1] == '#') --run;
  if (run == end || run == text_start) return;
  if (markdown_buffer[run - 1] == ' ' || markdown_buffer[run - 1] == '\t') insert_backslash(run);
}

void MarkdownConverter::drop_dangling_break() {
  if (break_run_end_ == 0) return;
  if (markdown_buffer.size() == break_run_end_ && break_run_start_ < markdown_buffer.size()) {
    markdown_buffer.resize(break_run_start_);
    markdown_buffer.push_back('\n');
  }
  break_run_end_ = 0;
}

bool MarkdownConverter::marker_waiting() const { return pending_items_ > 0; }

void MarkdownConverter::write_waiting_marker() {
  if (!marker_waiting()) return;
  if (!line_has_content_) start_line_content();
  at_block_start = false;
  ends_with_newline = false;
}

// ---- The walk ----

WalkTask MarkdownConverter::convert_children(NodeId element) {
  for (NodeId child = tree_.first_child(element); child != html::kNoNode; child = tree_.next_sibling(child)) {
    if (tree_.is_text(child)) {
      text_node(child);
    } else if (tree_.is_element(child)) {
      co_await convert_element(child);
    }
  }
}

void MarkdownConverter::text_rule(std::string_view t) {
  if (t.empty()) return;
  // What the text keeps once its whitespace is normalized starts and ends here.
  const std::string_view kept = text::trim_white_space(t);
  auto ends_with_space_or_newline = [&] {
    char last = markdown_buffer.back();
    return last == ' ' || last == '\n';
  };
  if (kept.empty()) {
    // Whitespace after a block writes nothing: what follows starts a new
    // paragraph anyway.
    if (!block_gap_pending && !at_block_start && !markdown_buffer.empty() && !ends_with_space_or_newline())
      push_space();
    return;
  }
  const size_t bare_delimiter = std::exchange(bare_delimiter_at_, std::string::npos);
  settle_block_gap();
  size_t pos = 0;
  if (text::is_white_space(text::next_code_point(t, pos)) && !at_block_start && !markdown_buffer.empty() &&
      !ends_with_space_or_newline())
    push_space();
  // Where the text joins what was written before it.
  const size_t join = markdown_buffer.size();
  if (in_table) {
    // Cells escape their pipes once, over the whole cell; only '<', backslashes
    // and bare addresses are seen to here.
    const char before = cell_space_pending_ ? ' ' : markdown_buffer.empty() ? '\0' : markdown_buffer.back();
    normalize_whitespace_into(t, text_scratch_);
    const std::string_view n = text_scratch_;
    TrailingAddress address;
    std::string& cell_text = cell_scratch_;
    cell_text.clear();
    append_cell_text(cell_text, n, before, cell_space_pending_ ? 0 : cell_backslashes_, &address);
    if (address.start == std::string::npos) {
      push_text(cell_text);
    } else {
      // The address is written on its own to learn where the cell's writer
      // put it (it collapses spaces and escapes pipes).
      const std::string_view written = cell_text;
      const std::string_view address_text = written.substr(address.start, address.length);
      push_text(written.substr(0, address.start));
      if (!waiting_.empty()) {
        size_t first = 0;
        flush_markers(text::next_code_point(address_text, first));
      }
      emit_pending_space();
      const size_t start = markdown_buffer.size();
      push_text(address_text);
      const size_t length = markdown_buffer.size() - start;
      push_text(written.substr(address.start + address.length));
      open_address_ = OpenAddress{start, length, markdown_buffer.substr(start), markdown_buffer.size()};
    }
  } else {
    // Text writes its '<' escaped; markers waiting for it go first.
    if (open_address_ && waiting_.empty()) end_open_address(kept.front() == '<' ? '\\' : kept.front());
    // What the text follows decides what its first characters may open.
    EscapeContext context;
    context.line_start = !line_has_content_ && waiting_.empty();
    if (!waiting_.empty()) {
      context.before = U'*';
    } else if (line_has_content_) {
      size_t end = markdown_buffer.size();
      context.before = text::previous_code_point(markdown_buffer, end);
    }
    TrailingAddress address;
    // The text is normalized and escaped in one pass.
    if (!waiting_.empty()) {
      text_scratch_.clear();
      append_escaped_text(text_scratch_, kept, context, &address);
      push_text(text_scratch_);
      if (address.start != std::string::npos)
        note_open_address(markdown_buffer.size() - text_scratch_.size() + address.start, address.length);
    } else {
      // Written straight into the buffer: what push_text does for one line of content.
      settle_block_gap();
      if (!line_has_content_) start_line_content();
      make_room(kept.size());
      append_escaped_text(markdown_buffer, kept, context, &address);
      note_open_address(address.start, address.length);
      last_content_end_ = markdown_buffer.size();
      trailing_newlines_ = 0;
      break_run_end_ = 0;
      last_closed_.reset();
      anchors_before_content_.clear();
      at_block_start = false;
      ends_with_newline = false;
      block_gap_pending = false;
    }
  }
  escape_across_join(join, bare_delimiter);
  pos = t.size();
  if (text::is_white_space(text::previous_code_point(t, pos))) {
    if (markdown_buffer.back() != ' ') push_space();
  } else if (const char last = markdown_buffer.back(); last == '*' || last == '_' || last == '~') {
    // Left bare for want of a neighbour: the next text may give it one.
    if (!escaped_at(markdown_buffer.size() - 1)) bare_delimiter_at_ = markdown_buffer.size() - 1;
  }
}

WalkTask MarkdownConverter::convert_element(NodeId element) {
  const ElementInfo info = info_for(tree_.local_name(element));
  if (info.handler == Handler::Skip) co_return;

  // A block starts after a blank line when it follows the end of another
  // block, or inline text written on the current line. Items, cells and
  // captions keep their lines.
  if (info.block && !at_block_start && !markdown_buffer.empty()) {
    const bool keeps_line = info.handler == Handler::ListItem || info.handler == Handler::TableRow ||
                            info.handler == Handler::TableCell || info.handler == Handler::FigCaption ||
                            info.handler == Handler::Transparent;
    if (block_gap_pending || (line_has_content_ && !keeps_line)) ensure_blank_line();
    block_gap_pending = false;
  }

  switch (info.handler) {
    case Handler::Skip: break;
    case Handler::Transparent: co_await convert_children(element); break;
    case Handler::Heading: co_await heading(element, tree_.local_name(element)[1] - '0'); break;
    case Handler::Paragraph: co_await paragraph(element); break;
    case Handler::Container: co_await sectioning_container(element); break;
    case Handler::LineBreak: line_break(); break;
    case Handler::ThematicBreak: thematic_break(); break;
    case Handler::List: co_await list(element, tree_.local_name(element) == "ol"); break;
    case Handler::ListItem: co_await list_item(element); break;
    case Handler::Blockquote: co_await blockquote(element); break;
    case Handler::CodeBlock: code_block(element); break;
    case Handler::InlineCode: inline_code(element); break;
    case Handler::Table: co_await table(element); break;
    case Handler::TableRow: co_await table_row_outside(element); break;
    case Handler::TableCell: co_await table_cell_outside(element); break;
    case Handler::Link: co_await link(element); break;
    case Handler::Image: image(element); break;
    case Handler::Figure: co_await figure(element); break;
    case Handler::FigCaption: co_await figcaption(element); break;
    case Handler::Strong: co_await wrapped(element, Marker::Strong); break;
    case Handler::Emphasis: co_await wrapped(element, Marker::Emphasis); break;
    case Handler::Strike: co_await wrapped(element, Marker::Strike); break;
    case Handler::Sup: co_await wrapped(element, Marker::Sup); break;
    case Handler::Sub: co_await wrapped(element, Marker::Sub); break;
    case Handler::Mark: co_await wrapped(element, Marker::Mark); break;
    case Handler::Underline: co_await convert_children(element); break;
    case Handler::Span: co_await span(element); break;
    case Handler::DefinitionList:
      ensure_blank_line();
      co_await convert_children(element);
      break;
    case Handler::DefinitionTerm: co_await definition_term(element); break;
    case Handler::DefinitionDescription: co_await definition_description(element); break;
  }

  if (info.block && info.handler != Handler::ListItem && !markdown_buffer.empty()) block_gap_pending = true;
}

bool MarkdownConverter::is_block_element(NodeId element) const {
  return info_for(tree_.local_name(element)).block;
}

bool MarkdownConverter::is_skipped_element(NodeId element) const {
  return info_for(tree_.local_name(element)).handler == Handler::Skip;
}

// ---- Paragraphs and containers ----

WalkTask MarkdownConverter::paragraph(NodeId element) {
  ensure_blank_line();
  anchor_for_id(element, AnchorForm::Inline);
  co_await convert_children(element);
  ensure_newline();
}

WalkTask MarkdownConverter::sectioning_container(NodeId element) {
  anchor_for_id(element, AnchorForm::Block);
  co_await convert_children(element);
}

}  // namespace vellumry::converter
