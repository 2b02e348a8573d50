// Lists, quotations, breaks, definition lists and figures.
#include <algorithm>

#include "converter/converter.hpp"
#include "converter/text_rules.hpp"

namespace vellumry::converter {

namespace {

// Quotation prefixes and list indentation repeat once per level on every line,
// so absurd nesting would make the output grow with the square of the depth
// (600 KB of nested quotations asked for gigabytes). Levels past this many
// write no further prefix; no real document comes near it.
constexpr size_t kMaxWrittenNesting = 256;

}  // namespace

void MarkdownConverter::thematic_break() {
  ensure_blank_line();
  push_text("---");
  ensure_newline();
}

WalkTask MarkdownConverter::list(NodeId element, bool ordered) {
  const bool nested = !list_kinds.empty();
  if (!nested) ensure_blank_line();
  list_kinds.push_back(ordered);
  list_counters.push_back(0);
  co_await convert_children(element);
  if (!list_kinds.empty()) {
    list_kinds.pop_back();
    list_counters.pop_back();
  }
  if (!nested) ensure_newline();
}

WalkTask MarkdownConverter::list_item(NodeId element) {
  const size_t depth = list_kinds.size();
  std::string indentation;
  for (size_t k = 1; k < std::min(depth, kMaxWrittenNesting); ++k) indentation += "  ";

  std::string marker = "- ";
  if (depth >= 1 && list_kinds.back()) marker = std::to_string(++list_counters.back()) + ". ";

  const char* box = nullptr;
  for (NodeId child : tree_.children(element)) {
    if (tree_.is_element(child) && tree_.local_name(child) == "input" && tree_.attribute(child, "type") == "checkbox") {
      box = tree_.attribute(child, "checked") ? "[x] " : "[ ] ";
      break;
    }
  }

  push_text(indentation);
  push_text(marker);
  if (box != nullptr) push_text(box);
  at_block_start = true;

  for (NodeId child = tree_.first_child(element); child != html::kNoNode; child = tree_.next_sibling(child)) {
    if (tree_.is_text(child)) {
      text_node(child);
    } else if (tree_.is_element(child)) {
      std::string_view name = tree_.local_name(child);
      if (name == "input") continue;
      if (name == "ul" || name == "ol") ensure_newline();
      co_await convert_element(child);
    }
  }
  ensure_newline();
}

WalkTask MarkdownConverter::blockquote(NodeId element) {
  ensure_blank_line();
  ++quote_depth;
  std::string prefix;
  for (std::uint32_t k = 0; k < std::min<std::uint32_t>(quote_depth, kMaxWrittenNesting); ++k) prefix += "> ";

  for (NodeId child = tree_.first_child(element); child != html::kNoNode; child = tree_.next_sibling(child)) {
    if (tree_.is_text(child)) {
      std::string n = normalize_whitespace(tree_.text(child));
      if (n.empty()) continue;
      push_text(prefix);
      // Not escaped as Markdown, but a '<' must not become live HTML.
      push_text(escape_angle(n));
      ensure_newline();
    } else if (tree_.is_element(child)) {
      const bool block = is_block_element(child);
      if (block) push_text(prefix);
      co_await convert_element(child);
      if (block) ensure_newline();
    }
  }
  if (quote_depth > 0) --quote_depth;
}

WalkTask MarkdownConverter::definition_term(NodeId element) {
  ensure_newline();
  co_await convert_children(element);
  ensure_newline();
}

WalkTask MarkdownConverter::definition_description(NodeId element) {
  push_text(":   ");
  co_await convert_children(element);
  ensure_newline();
}

WalkTask MarkdownConverter::figure(NodeId element) {
  ensure_blank_line();
  co_await convert_children(element);
  ensure_newline();
}

WalkTask MarkdownConverter::figcaption(NodeId element) {
  push_text("*");
  co_await convert_children(element);
  push_text("*");
  ensure_newline();
}

}  // namespace vellumry::converter
