#include "converter/converter.hpp"

#include <algorithm>
#include <array>

#include "converter/math.hpp"
#include "html/tags.hpp"
#include "markdown/clean_up.hpp"
#include "markdown/escape.hpp"
#include "markdown/escape_join.hpp"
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

// What each element the parser knows by tag does, by tag. The two handled
// names it has no tag for (del, mark) are told apart by name.
using ElementTable = std::array<ElementInfo, static_cast<size_t>(html::Tag::count_)>;

constexpr ElementTable make_element_table() {
  ElementTable t{};
  const auto set = [&t](html::Tag tag, ElementInfo info) { t[static_cast<size_t>(tag)] = info; };
  using html::Tag;
  for (Tag tag : {Tag::head, Tag::script, Tag::style, Tag::meta, Tag::link, Tag::title, Tag::noscript})
    set(tag, {Handler::Skip});
  for (Tag tag : {Tag::h1, Tag::h2, Tag::h3, Tag::h4, Tag::h5, Tag::h6}) set(tag, {Handler::Heading, true});
  set(Tag::p, {Handler::Paragraph, true});
  for (Tag tag : {Tag::div, Tag::section, Tag::article, Tag::main, Tag::header, Tag::footer, Tag::aside, Tag::nav})
    set(tag, {Handler::Container, true});
  set(Tag::br, {Handler::LineBreak});
  set(Tag::hr, {Handler::ThematicBreak, true});
  set(Tag::ul, {Handler::List, true});
  set(Tag::ol, {Handler::List, true});
  set(Tag::li, {Handler::ListItem, true});
  set(Tag::blockquote, {Handler::Blockquote, true});
  set(Tag::pre, {Handler::CodeBlock, true});
  set(Tag::code, {Handler::InlineCode});
  set(Tag::table, {Handler::Table, true});
  set(Tag::thead, {Handler::Transparent, true});
  set(Tag::tbody, {Handler::Transparent, true});
  set(Tag::tfoot, {Handler::Transparent});
  set(Tag::tr, {Handler::TableRow, true});
  set(Tag::td, {Handler::TableCell, true});
  set(Tag::th, {Handler::TableCell, true});
  set(Tag::a, {Handler::Link});
  set(Tag::img, {Handler::Image});
  set(Tag::figure, {Handler::Figure, true});
  set(Tag::figcaption, {Handler::FigCaption, true});
  set(Tag::strong, {Handler::Strong});
  set(Tag::b, {Handler::Strong});
  set(Tag::em, {Handler::Emphasis});
  set(Tag::i, {Handler::Emphasis});
  set(Tag::s, {Handler::Strike});
  set(Tag::strike, {Handler::Strike});
  set(Tag::sup, {Handler::Sup});
  set(Tag::sub, {Handler::Sub});
  set(Tag::u, {Handler::Underline});
  set(Tag::span, {Handler::Span});
  set(Tag::dl, {Handler::DefinitionList});
  set(Tag::dt, {Handler::DefinitionTerm});
  set(Tag::dd, {Handler::DefinitionDescription});
  return t;
}

constexpr ElementTable kElementTable = make_element_table();

// The parser's tag where it gave one (the name looked up otherwise: trees
// built without the parser).
ElementInfo info_for(const html::DocumentTree& tree, html::NodeId element) {
  const std::string_view name = tree.local_name(element);
  html::Tag tag = tree.parser_facts(element).tag;
  if (tag == html::Tag::other) tag = html::tag_from_name(name);
  if (tag != html::Tag::other) return kElementTable[static_cast<size_t>(tag)];
  if (name == "del") return {Handler::Strike};
  if (name == "mark") return {Handler::Mark};
  return {};
}

}  // namespace

MarkdownConverter::MarkdownConverter(const html::DocumentTree& tree, const ConverterOptions& options,
                                     ConverterBuffers buffers)
    : tree_(tree),
      buffers_(buffers),
      base_url(options.base_url),
      heading_links(options.heading_links),
      html_anchors_hidden(options.html_anchors_hidden),
      gfm(options.gfm),
      resolve_image_sources(options.resolve_image_sources) {}

std::string MarkdownConverter::convert(const html::DocumentTree& document, const ConverterOptions& options) {
  return convert(document, options, std::string());
}

std::string MarkdownConverter::convert(const html::DocumentTree& document, const ConverterOptions& options,
                                       std::string buffer, HeadingAnchors& anchors) {
  // A conversion outside a workspace (a test, a benchmark) keeps its buffers
  // for this document only.
  WalkFrames frames;
  url::ParseBuffers url_buffers;
  return convert(document, options, std::move(buffer), &anchors, {frames, url_buffers});
}

std::string MarkdownConverter::convert(const html::DocumentTree& document, const ConverterOptions& options,
                                       std::string buffer) {
  WalkFrames frames;
  url::ParseBuffers url_buffers;
  return convert(document, options, std::move(buffer), nullptr, {frames, url_buffers});
}

std::string MarkdownConverter::convert(const html::DocumentTree& document, const ConverterOptions& options,
                                       std::string buffer, HeadingAnchors* anchors, ConverterBuffers buffers) {
  if (anchors) {
    anchors->sections.clear();
    anchors->slugs.clear();
    anchors->bases.clear();
  }
  MarkdownConverter converter(document, options, buffers);
  converter.anchors_.given = anchors;
  return converter.run(std::move(buffer));
}

std::string MarkdownConverter::run(std::string buffer) {
  MarkdownConverter& converter = *this;
  converter.lines_.start(std::move(buffer));
  const html::DocumentTree& tree = converter.tree_;

  // The root element, then the first body below it (one level into a nested html).
  NodeId root = html::kNoNode;
  for (NodeId n : tree.children(html::DocumentTree::document())) {
    if (tree.is_element(n)) {
      root = n;
      break;
    }
  }
  if (root == html::kNoNode) return converter.lines_.take();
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
  converter.lines_.reserve(tree.text_bytes() + tree.text_bytes() / 8 + 64);
  // Generous for real tables (every spanning cell of a page repeated many
  // times over), yet bounded, whatever the nesting: a column added costs at
  // most a dozen bytes (its cell, the header's padding, the separator), and
  // the copies and columns together stay within a few times the page.
  converter.tables_.span_copy_budget = std::max<std::uint64_t>(256u << 10, 2 * std::uint64_t(tree.text_bytes()));
  converter.tables_.span_column_budget = std::max<std::uint64_t>(16u << 10, tree.text_bytes() / 4);
  converter.rewrite_budget_ = std::max<std::uint64_t>(16u << 20, 16 * std::uint64_t(tree.text_bytes()));
  converter.link_growth_budget_ = std::max<std::uint64_t>(256u << 10, 2 * std::uint64_t(tree.text_bytes()));
  // Real pages spend a fraction of their size on indentation.
  converter.lines_.prefixes().set_budget(std::max<std::uint64_t>(256u << 10, 4 * std::uint64_t(tree.text_bytes())));
  run_walk(converter.convert_children(chosen));
  return converter.finish();
}

std::string MarkdownConverter::finish() {
  lines_.drop_dangling_break();
  std::string markdown = lines_.take();
  markdown::clean_up_in_place(markdown, lines_.code_bodies());
  // Links to ids further down are settled once the clean-up, which needs the
  // code bodies where the walk left them, is done: settling moves the text.
  settle_forward_links(markdown);
  // Control characters of the page's text and attributes, wherever the walk
  // wrote them, are made harmless in one pass over the finished text.
  text::replace_controls(markdown);
  if (!markdown.empty()) markdown.push_back('\n');
  return markdown;
}

// ---- Escapes that what is written next calls for ----

bool MarkdownConverter::escaped_at(size_t at) const { return markdown::escaped_at(lines_.out(), at); }

void MarkdownConverter::escape_across_join(size_t join, size_t bare_delimiter) {
  if (join == 0 || join >= lines_.out().size()) return;
  const char first = lines_.out()[join];
  if (bare_delimiter != std::string::npos && bare_delimiter + 1 == join && static_cast<unsigned char>(first) > ' ') {
    lines_.insert_backslash(bare_delimiter);
    ++join;
  }
  escape_scheme_across_join(join);
  const size_t amp = markdown::reference_across_join(lines_.out(), lines_.line_start(), join, first);
  if (amp != std::string::npos) lines_.insert_backslash(amp);
}

void MarkdownConverter::escape_scheme_across_join(size_t join) {
  const size_t at = markdown::address_across_join(lines_.out(), lines_.line_start(), join);
  if (at != std::string::npos) lines_.insert_backslash(at);
}

void MarkdownConverter::escape_bang_before_link() {
  lines_.end_open_address('[');
  if (lines_.out().empty() || lines_.out().back() != '!' || !markers_.waiting.empty() ||
      (lines_.cell().depth > 0 && lines_.cell().space_pending))
    return;
  if (!escaped_at(lines_.out().size() - 1)) lines_.insert_backslash(lines_.out().size() - 1);
}

void MarkdownConverter::escape_closing_hashes(size_t text_start) {
  const size_t at = markdown::closing_hashes(lines_.out(), text_start);
  if (at != std::string::npos) lines_.insert_backslash(at);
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
    char last = lines_.out().back();
    return last == ' ' || last == '\n';
  };
  if (kept.empty()) {
    // Whitespace after a block writes nothing: what follows starts a new
    // paragraph anyway.
    if (!lines_.gap_pending() && !lines_.at_block_start() && !lines_.out().empty() && !ends_with_space_or_newline())
      lines_.push_space();
    return;
  }
  const size_t bare_delimiter = lines_.take_bare_delimiter();
  lines_.settle_block_gap();
  size_t pos = 0;
  if (text::is_white_space(text::next_code_point(t, pos)) && !lines_.at_block_start() && !lines_.out().empty() &&
      !ends_with_space_or_newline())
    lines_.push_space();
  // Where the text joins what was written before it.
  text_join_ = lines_.out().size();
  if (lines_.cell().in_table()) {
    // Cells escape their pipes once, over the whole cell; only '<', backslashes
    // and bare addresses are seen to here.
    // A waiting opener is written after a pending space, right before the text.
    const auto before = [&] {
      return !markers_.waiting.empty()     ? waiting_opener_end()
             : lines_.cell().space_pending ? ' '
             : lines_.out().empty()        ? '\0'
                                           : lines_.out().back();
    };
    // An opener still to be written stands between the text and backslashes
    // the cell ends with.
    const auto backslashes = [&] {
      return lines_.cell().space_pending || !markers_.waiting.empty() ? size_t{0} : lines_.cell().backslashes;
    };
    markdown::normalize_whitespace_into(t, text_scratch_);
    const std::string_view n = text_scratch_;
    markdown::TrailingAddress address;
    std::string& cell_text = cell_scratch_;
    cell_text.clear();
    const size_t backslashes_before = backslashes();
    const char before_first = before();
    markdown::append_cell_text(cell_text, n, before_first, backslashes_before, &address, lines_.in_link_text());
    if (markers_.waiting.empty() && lines_.has_open_address() && !cell_text.empty()) {
      // Ending the address still open may rewrite the backslashes the cell
      // ends with (unlinked, it escapes its own) or bracket it: the text's
      // escapes are chosen against what the renderer will then read before it.
      lines_.end_open_address(cell_text.front());
      if (backslashes() != backslashes_before || before() != before_first) {
        cell_text.clear();
        address = {};
        markdown::append_cell_text(cell_text, n, before(), backslashes(), &address, lines_.in_link_text());
      }
    }
    if (address.start == std::string::npos) {
      if (!markers_.waiting.empty() && cell_text.find_first_not_of(' ') != std::string::npos) {
        // A marker written as a tag leaves the text after a '>', where the
        // renderer links no "www." address: its characters are text's then.
        size_t first = 0;
        flush_markers(text::next_code_point(cell_text, first));
        const size_t start = lines_.out().size();
        lines_.push_text(cell_text);
        if (start > 0 && lines_.out()[start - 1] == '>') lines_.unlink_address(start);
      } else {
        lines_.push_text(cell_text);
      }
    } else {
      // The address is written on its own to learn where the cell's writer
      // put it (it collapses spaces and escapes pipes).
      const std::string_view written = cell_text;
      const std::string_view address_text = written.substr(address.start, address.length);
      lines_.push_text(written.substr(0, address.start));
      if (!markers_.waiting.empty()) {
        size_t first = 0;
        flush_markers(text::next_code_point(address_text, first));
      }
      lines_.write_pending_cell_space();
      // An address still open before this one ends first: ending it may move
      // the output where this one starts.
      lines_.end_open_address(address_text.front());
      const size_t start = lines_.out().size();
      lines_.push_text(address_text);
      const size_t length = lines_.out().size() - start;
      lines_.push_text(written.substr(address.start + address.length));
      // An opener written as a tag keeps the renderer from linking it.
      if (address.start > 0 || start == 0 || lines_.out()[start - 1] != '>' || !lines_.unlink_address(start))
        lines_.note_open_address(start, length);
    }
  } else {
    // Text writes its '<' escaped; markers waiting for it go first.
    if (markers_.waiting.empty()) lines_.end_open_address(kept.front() == '<' ? '\\' : kept.front());
    // What the text follows decides what its first characters may open.
    markdown::EscapeContext context;
    context.line_start = !lines_.line_has_content() && markers_.waiting.empty();
    context.link_text = lines_.in_link_text();
    const char assumed = waiting_opener_end();
    if (!markers_.waiting.empty()) {
      context.before = static_cast<unsigned char>(assumed);
    } else if (lines_.line_has_content()) {
      size_t end = lines_.out().size();
      context.before = text::previous_code_point(lines_.out(), end);
    }
    markdown::TrailingAddress address;
    // The text is normalized and escaped in one pass.
    if (!markers_.waiting.empty()) {
      text_scratch_.clear();
      markdown::append_escaped_text(text_scratch_, kept, context, &address);
      lines_.push_text(text_scratch_);
      const size_t text_start = lines_.out().size() - text_scratch_.size();
      if (address.start != std::string::npos) lines_.note_open_address(text_start + address.start, address.length);
      // A marker that could not open is written as a tag, after which the
      // renderer links no "www." address.
      if ((assumed == '*' || assumed == '~') && text_start > 0 && lines_.out()[text_start - 1] == '>')
        lines_.unlink_address(text_start);
    } else {
      // Written straight into the buffer: what push_text does for one line of content.
      markdown::append_escaped_text(lines_.begin_text_in_place(kept.size()), kept, context, &address);
      lines_.note_open_address(address.start, address.length);
      lines_.end_text_in_place();
    }
  }
  const size_t join = std::exchange(text_join_, std::string::npos);
  escape_across_join(join, bare_delimiter);
  pos = t.size();
  if (text::is_white_space(text::previous_code_point(t, pos))) {
    if (lines_.out().back() != ' ') lines_.push_space();
  } else if (const char last = lines_.out().back(); last == '*' || last == '_' || last == '~') {
    // Left bare for want of a neighbour: the next text may give it one.
    if (!escaped_at(lines_.out().size() - 1)) lines_.note_bare_delimiter(lines_.out().size() - 1);
  }
}

WalkTask MarkdownConverter::convert_element(NodeId element) {
  const ElementInfo info = info_for(tree_, element);
  // Mathematics in TeX: MathML with its TeX, a script of its source, a span
  // or div of class "math" or KaTeX's.
  std::optional<MathSource> math;
  if (info.handler == Handler::Skip || info.handler == Handler::Span || info.handler == Handler::Container ||
      info.handler == Handler::Transparent)
    math = math_source(tree_, element);
  if (info.handler == Handler::Skip && !math) co_return;

  // A block starts after a blank line when it follows the end of another
  // block, or inline text written on the current line. Items, cells and
  // captions keep their lines.
  if (info.block && !lines_.at_block_start() && !lines_.out().empty()) {
    const bool keeps_line = info.handler == Handler::ListItem || info.handler == Handler::TableRow ||
                            info.handler == Handler::TableCell || info.handler == Handler::FigCaption ||
                            info.handler == Handler::Transparent;
    if (lines_.gap_pending() || (lines_.line_has_content() && !keeps_line)) lines_.ensure_blank_line();
    lines_.drop_gap();
  }

  // Ids of elements whose handlers do not place them: a block's anchor
  // stands before it, any other's right before its content.
  switch (math ? Handler::Transparent : info.handler) {
    case Handler::Heading:
    case Handler::Paragraph:
    case Handler::Container:
    case Handler::Span:
    case Handler::Link:
    case Handler::ListItem:
    case Handler::TableRow:
    case Handler::TableCell:
    case Handler::DefinitionTerm:
    case Handler::DefinitionDescription: break;
    default: {
      const bool keeps_line = info.handler == Handler::FigCaption || info.handler == Handler::Transparent;
      anchor_for_id(element, info.block && !keeps_line ? AnchorForm::Block : AnchorForm::Inline);
    }
  }

  if (math) {
    write_math(*math);
  }
  switch (math ? Handler::Skip : info.handler) {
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
      lines_.ensure_blank_line();
      co_await convert_children(element);
      break;
    case Handler::DefinitionTerm: co_await definition_term(element); break;
    case Handler::DefinitionDescription: co_await definition_description(element); break;
  }

  if (info.block && info.handler != Handler::ListItem && !lines_.out().empty()) lines_.want_gap();
}

bool MarkdownConverter::is_block_element(NodeId element) const {
  return info_for(tree_, element).block;
}

bool MarkdownConverter::is_formatting_element(NodeId element) const {
  switch (info_for(tree_, element).handler) {
    case Handler::Image:
    case Handler::InlineCode:
    case Handler::CodeBlock:
    case Handler::Strong:
    case Handler::Emphasis:
    case Handler::Strike:
    case Handler::Sup:
    case Handler::Sub:
    case Handler::Mark: return true;
    case Handler::Skip:
    case Handler::Span:
    case Handler::Container:
    case Handler::Transparent: return math_source(tree_, element).has_value();
    default: return false;
  }
}

bool MarkdownConverter::is_skipped_element(NodeId element) const {
  return info_for(tree_, element).handler == Handler::Skip;
}

bool MarkdownConverter::starts_with_line_block(NodeId element) const {
  // The first node that writes something, looked for through containers,
  // paragraphs and phrase elements.
  NodeId n = tree_.first_child(element);
  for (size_t steps = 0; n != html::kNoNode && steps < 4096; ++steps) {
    bool descend = false;
    if (tree_.is_text(n)) {
      if (!text::trim_white_space(tree_.text(n)).empty()) return false;
    } else if (tree_.is_element(n) && tree_.local_name(n) != "input" && tree_.local_name(n) != "br") {
      switch (info_for(tree_, n).handler) {
        case Handler::Skip: break;
        case Handler::CodeBlock:
        case Handler::Heading:
        case Handler::Blockquote:
        case Handler::List:
        case Handler::ListItem:
        case Handler::ThematicBreak:
        case Handler::Table:
        case Handler::TableRow:
        case Handler::TableCell: return true;
        case Handler::Transparent:
        case Handler::Paragraph:
        case Handler::Container:
        case Handler::Span:
        case Handler::Underline:
        case Handler::Strong:
        case Handler::Emphasis:
        case Handler::Strike:
        case Handler::Mark:
        case Handler::Sup:
        case Handler::Sub:
        case Handler::Figure:
        case Handler::FigCaption:
        case Handler::DefinitionList:
        case Handler::DefinitionTerm: descend = true; break;
        default: return false;
      }
    }
    if (descend && tree_.first_child(n) != html::kNoNode) {
      n = tree_.first_child(n);
      continue;
    }
    while (n != element && tree_.next_sibling(n) == html::kNoNode) n = tree_.parent(n);
    if (n == element) return false;
    n = tree_.next_sibling(n);
  }
  return false;
}

// ---- Paragraphs and containers ----

WalkTask MarkdownConverter::paragraph(NodeId element) {
  lines_.ensure_blank_line();
  anchor_for_id(element, AnchorForm::Inline);
  co_await convert_children(element);
  lines_.ensure_newline();
}

WalkTask MarkdownConverter::sectioning_container(NodeId element) {
  anchor_for_id(element, AnchorForm::Block);
  co_await convert_children(element);
}

}  // namespace vellumry::converter
