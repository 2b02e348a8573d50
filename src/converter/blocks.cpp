// Lists, quotations, breaks, definition lists and figures.
#include <algorithm>

#include "converter/converter.hpp"
#include "converter/text_rules.hpp"

namespace vellumry::converter {

void MarkdownConverter::thematic_break() {
  ensure_blank_line();
  // On a list item's marker line "- ---" would be one rule, not an item.
  push_structure(pending_items_ > 0 ? "***" : "---");
  ensure_newline();
}

WalkTask MarkdownConverter::list(NodeId element, bool ordered) {
  const bool nested = !list_kinds.empty();
  if (!nested) ensure_blank_line();
  list_kinds.push_back(ordered);
  list_counters.push_back(0);
  list_items_.push_back(0);
  list_bases_.push_back(containers_.items.size());
  co_await convert_children(element);
  if (!list_kinds.empty()) {
    list_kinds.pop_back();
    list_counters.pop_back();
    list_items_.pop_back();
    list_bases_.pop_back();
  }
  if (!nested) ensure_newline();
}

WalkTask MarkdownConverter::list_item(NodeId element) {
  const size_t depth = list_kinds.size();
  std::string marker = "- ";
  std::uint64_t number = 0;
  if (depth >= 1 && list_kinds.back()) {
    number = ++list_counters.back();
    marker = std::to_string(number) + ". ";
  }
  const bool first_of_nested_list = depth >= 2 && list_items_.back() == 0;
  // An item inside an earlier item of its own list (an li in a dt of an item)
  // begins a new list for a renderer.
  const bool inside_earlier_item = depth >= 1 && containers_.items.size() > list_bases_.back();
  if (depth >= 1) ++list_items_.back();

  const char* box = nullptr;
  for (NodeId child : tree_.children(element)) {
    if (tree_.is_element(child) && tree_.local_name(child) == "input" && tree_.attribute(child, "type") == "checkbox") {
      box = tree_.attribute(child, "checked") ? "[x] " : "[ ] ";
      break;
    }
  }

  ensure_newline();
  // A list that starts at a number other than 1 cannot interrupt a paragraph:
  // right under the text of the item around it, the renderer would read the
  // marker as more of that text. A blank line makes it a list.
  if (number > 1 && inside_earlier_item && trailing_newlines_ == 1) {
    close_markers_at_line_end();
    write_line_feed();
  }
  // The marker is written with the item's first content, so that a first
  // block (paragraph, heading, quotation) shares its line; later lines of the
  // item are indented to its content.
  std::string rest(marker.size(), ' ');
  if (box != nullptr) marker += box;
  open_container(std::move(marker), std::move(rest));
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
  if (marker_waiting()) {
    // An empty item. As the first item of a list nested right under text it
    // would make that text a heading ("a\n  -"): a blank line keeps it a list.
    if (first_of_nested_list && trailing_newlines_ == 1) {
      close_markers_at_line_end();
      write_line_feed();
    }
    write_waiting_marker();
  }
  ensure_newline();
  close_container();
}

WalkTask MarkdownConverter::blockquote(NodeId element) {
  ensure_blank_line();
  ++quote_depth;
  open_container("> ", "> ");
  co_await convert_children(element);
  ensure_newline();
  close_container();
  if (quote_depth > 0) --quote_depth;
}

WalkTask MarkdownConverter::definition_term(NodeId element) {
  ensure_newline();
  co_await convert_children(element);
  ensure_newline();
}

WalkTask MarkdownConverter::definition_description(NodeId element) {
  push_structure(":   ");
  co_await convert_children(element);
  ensure_newline();
}

WalkTask MarkdownConverter::figure(NodeId element) {
  ensure_blank_line();
  co_await convert_children(element);
  ensure_newline();
}

WalkTask MarkdownConverter::figcaption(NodeId element) {
  co_await wrapped(element, Marker::Emphasis);
  ensure_newline();
}

}  // namespace vellumry::converter
