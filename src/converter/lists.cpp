// Lists: their items' markers, numbers and task boxes, and how one list
// stands apart from the one before it.
#include <algorithm>

#include "converter/converter.hpp"

namespace vellumry::converter {

namespace {

// The largest item number a renderer reads: a marker has at most nine digits.
constexpr std::uint64_t kMaxItemNumber = 999'999'999;

// The number of an ordered list's first item: its start attribute read as a
// browser reads an integer (leading whitespace, a sign, digits; whatever
// follows the digits is ignored; a value a browser cannot hold counts as
// absent), brought into what a marker can carry: a negative start counts
// from 0, one beyond nine digits from 999999999.
std::uint64_t list_start(const html::DocumentTree& tree, html::NodeId list) {
  auto value = tree.attribute(list, "start");
  if (!value) return 1;
  std::string_view v = *value;
  size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == '\n' || v[i] == '\f' || v[i] == '\r')) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  if (i >= v.size() || v[i] < '0' || v[i] > '9') return 1;
  constexpr std::uint64_t kBrowserLimit = 2'147'483'647;
  std::uint64_t n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    n = n * 10 + static_cast<std::uint64_t>(v[i] - '0');
    if (n > kBrowserLimit + 1) return 1;
  }
  if (negative) return n > kBrowserLimit + 1 ? 1 : 0;
  if (n > kBrowserLimit) return 1;
  return std::min(n, kMaxItemNumber);
}

}  // namespace

WalkTask MarkdownConverter::list(NodeId element, bool ordered) {
  const bool nested = !lists_.open.empty();
  if (!nested) lines_.ensure_blank_line();
  // A list right after another of its kind, with nothing but blank lines
  // between them in the same container, would be read as more items of that
  // one: it takes the other bullet or delimiter.
  char delimiter = ordered ? '.' : '-';
  const size_t container = lines_.prefixes().innermost_serial();
  if (lists_.last && lists_.last->ordered == ordered && lists_.last->container == container &&
      lists_.last->end <= lines_.out().size() &&
      lines_.out().find_first_not_of(" >\n", lists_.last->end) == std::string::npos) {
    if (lists_.last->delimiter == delimiter) delimiter = ordered ? ')' : '+';
  }
  // A third bullet on a line that holds only two of the same ("- - -") would
  // be a thematic break once its item writes nothing.
  if (delimiter == '-' && lines_.prefixes().waiting_bullets('-') >= 2) delimiter = '*';
  lists_.open.push_back({ordered, delimiter, ordered ? list_start(tree_, element) : 1, 0, lines_.prefixes().count()});
  co_await convert_children(element);
  if (!lists_.open.empty()) lists_.open.pop_back();
  if (!nested) lines_.ensure_newline();
  lists_.last = EndedList{lines_.out().size(), container, ordered, delimiter};
}

WalkTask MarkdownConverter::list_item(NodeId element) {
  const size_t depth = lists_.open.size();
  OpenList* const list = depth >= 1 ? &lists_.open.back() : nullptr;
  std::string marker = "- ";
  std::uint64_t number = 0;
  if (list && list->ordered) {
    // Items count on from the list's start; a renderer reads the first number
    // only, so past nine digits the later ones stay at the largest.
    number = std::min(list->start + list->items, kMaxItemNumber);
    marker = std::to_string(number);
    marker += list->delimiter;
    marker += ' ';
  } else if (list) {
    marker[0] = list->delimiter;
  }
  const bool first_of_nested_list = depth >= 2 && list->items == 0;
  // An item inside an earlier item of its own list (an li in a dt of an item)
  // begins a new list for a renderer.
  const bool inside_earlier_item = list && lines_.prefixes().count() > list->base;
  // What the marker's line needs to know of the list (lists_.open may move while
  // the item's content is written).
  const bool in_list = list != nullptr;
  const bool in_ordered_list = list && list->ordered;
  const size_t list_base = list ? list->base : 0;
  if (list) ++list->items;

  const char* box = nullptr;
  for (NodeId child : tree_.children(element)) {
    if (tree_.is_element(child) && tree_.local_name(child) == "input" && tree_.attribute(child, "type") == "checkbox") {
      box = tree_.attribute(child, "checked") ? "[x] " : "[ ] ";
      break;
    }
  }

  lines_.ensure_newline();
  // A list that starts at a number other than 1 cannot interrupt a paragraph:
  // right under text that is not in an item of this list (the text of the
  // item around it, or text standing in the list between its items), the
  // renderer would read the marker as more of that text. A blank line makes
  // it a list.
  const bool after_text_outside = in_list && (inside_earlier_item || lines_.last_line_containers() <= list_base);
  if (number != 1 && in_ordered_list && after_text_outside && lines_.trailing_newlines() == 1) {
    close_markers_at_line_end();
    lines_.write_line_feed();
  }
  // The marker is written with the item's first content, so that a first
  // block (paragraph, heading, quotation) shares its line; later lines of the
  // item are indented to its content.
  std::string rest(marker.size(), ' ');
  // A block that must begin its line (a fence, a heading, a quotation) would
  // be text after the box: the box is the marker's line then, the block
  // starts the next.
  const bool box_line = box != nullptr && !lines_.one_line() && starts_with_line_block(element);
  if (box != nullptr && !box_line) marker += box;
  lines_.prefixes().open(std::move(marker), std::move(rest));
  lines_.set_block_start(true);
  if (box_line) {
    lines_.push_structure(std::string_view(box, 3));
    lines_.ensure_newline();
    lines_.set_block_start(true);
  }
  anchor_for_id(element, AnchorForm::Inline);

  for (NodeId child = tree_.first_child(element); child != html::kNoNode; child = tree_.next_sibling(child)) {
    if (tree_.is_text(child)) {
      text_node(child);
    } else if (tree_.is_element(child)) {
      std::string_view name = tree_.local_name(child);
      if (name == "input") continue;
      if (name == "ul" || name == "ol") lines_.ensure_newline();
      co_await convert_element(child);
    }
  }
  if (lines_.marker_waiting()) {
    // An empty item. As the first item of a list nested right under text it
    // would make that text a heading ("a\n  -"): a blank line keeps it a list.
    if (first_of_nested_list && lines_.trailing_newlines() == 1) {
      close_markers_at_line_end();
      lines_.write_line_feed();
    }
    lines_.write_waiting_marker();
  }
  lines_.ensure_newline();
  lines_.prefixes().close();
}

}  // namespace vellumry::converter
