// Quotations, breaks, definition lists and figures.
#include <algorithm>

#include "converter/converter.hpp"

namespace vellumry::converter {

void MarkdownConverter::thematic_break() {
  lines_.ensure_blank_line();
  // On a list item's marker line "- ---" would be one rule, not an item.
  lines_.push_structure(lines_.prefixes().waiting_markers() > 0 ? "***" : "---");
  lines_.ensure_newline();
}

void MarkdownConverter::line_break() {
  // A heading or a link's text is one line: the break is a space there.
  if (lines_.one_line()) {
    if (lines_.line_has_content() && lines_.out().back() != ' ') lines_.push_space();
    return;
  }
  // A pipe table's row is one line: the break is the HTML element, which the
  // cell shows. One before the cell's first text or after its last breaks nothing.
  if (lines_.cell().depth > 0) {
    if (!lines_.cell().has_text) return;
    lines_.write_cell_break();
    return;
  }
  lines_.settle_block_gap();
  // Before the first content of a block a break has nothing to break, and it
  // would start the block with a bare line end (an item's marker alone on its
  // line makes the text above it a heading).
  if (lines_.at_block_start()) return;
  const bool line_has_text = lines_.line_has_content() && lines_.content_end() > lines_.line_start();
  if (!line_has_text && !lines_.after_hard_break()) {
    // On a line with no text (empty, or a definition's marker only): a line
    // feed, which breaks nothing a reader sees.
    lines_.push_text("  \n");
    return;
  }
  lines_.write_hard_break();
}

WalkTask MarkdownConverter::blockquote(NodeId element) {
  lines_.ensure_blank_line();
  lines_.prefixes().open("> ", "> ");
  const std::uint64_t lines_before = lines_.content_lines();
  co_await convert_children(element);
  // A quotation with nothing in it is still one: its line of prefix alone.
  if (lines_.content_lines() == lines_before && !lines_.one_line() && lines_.cell().depth == 0) {
    lines_.start_line_content();
    lines_.push_newline();
  }
  lines_.ensure_newline();
  lines_.prefixes().close();
}

WalkTask MarkdownConverter::definition_term(NodeId element) {
  lines_.ensure_newline();
  anchor_for_id(element, AnchorForm::Inline);
  co_await convert_children(element);
  lines_.ensure_newline();
}

WalkTask MarkdownConverter::definition_description(NodeId element) {
  lines_.push_structure(":   ");
  anchor_for_id(element, AnchorForm::Inline);
  co_await convert_children(element);
  lines_.ensure_newline();
}

WalkTask MarkdownConverter::figure(NodeId element) {
  lines_.ensure_blank_line();
  co_await convert_children(element);
  lines_.ensure_newline();
}

WalkTask MarkdownConverter::figcaption(NodeId element) {
  co_await wrapped(element, Marker::Emphasis);
  lines_.ensure_newline();
}

}  // namespace vellumry::converter
