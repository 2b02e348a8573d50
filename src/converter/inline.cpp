// Phrase elements: markers around the converted content. A marker is written
// when the element's first content is, and closed right after its last, so
// whitespace at either end stays outside and an empty element writes nothing.
// Where the delimiter rules could not open or close a Markdown marker, the
// element is written as the HTML element instead.
#include <algorithm>
#include <iterator>

#include "converter/converter.hpp"
#include "util/text.hpp"

namespace vellumry::converter {

namespace {

struct MarkerText {
  std::string_view open;
  std::string_view close;
  // Delimiter runs that follow the flanking rules; 0 for markers that are HTML already.
  char delimiter;
  std::string_view html_open;
  std::string_view html_close;
};

// Markers closed at a block boundary open again in the next block; past this
// many open phrase elements they stay closed (absurd nesting would otherwise
// repeat every marker in every block).
constexpr size_t kMaxReopenedMarkers = 16;

// Punctuation as the delimiter rules see it: Unicode's, not only ASCII's.
bool is_punctuation(char32_t c) { return text::is_punctuation(c); }

bool is_space(char32_t c) { return c == 0 || text::is_white_space(c); }

bool left_flanking(char32_t before, char32_t after) {
  return !is_space(after) && (!is_punctuation(after) || is_space(before) || is_punctuation(before));
}

bool right_flanking(char32_t before, char32_t after) {
  return !is_space(before) && (!is_punctuation(before) || is_space(after) || is_punctuation(after));
}

// In the order of MarkdownConverter::Marker.
constexpr MarkerText kMarkers[] = {
    {"**", "**", '*', "<strong>", "</strong>"},
    {"*", "*", '*', "<em>", "</em>"},
    {"~~", "~~", '~', "<del>", "</del>"},
    {"<sup>", "</sup>", 0, {}, {}},
    {"<sub>", "</sub>", 0, {}, {}},
    {"==", "==", 0, {}, {}},
};

}  // namespace

WalkTask MarkdownConverter::wrapped(NodeId element, Marker kind) {
  // An element right after one of the same kind, with nothing between them,
  // continues it: "**a****b**" would show its asterisks. Not inside an element
  // whose marker still waits: that marker opens after the one continued.
  if (markers_.last_closed && markers_.last_closed->marker.kind == kind && markers_.waiting.empty() &&
      !(lines_.cell().depth > 0 && lines_.cell().space_pending) &&
      markers_.last_closed->close_pos + markers_.last_closed->close_len == lines_.out().size()) {
    OpenMarker continued = markers_.last_closed->marker;
    lines_.take_back_closer(markers_.last_closed->close_pos, std::move(markers_.last_closed->address));
    markers_.last_closed.reset();
    continued.pending = false;
    markers_.open.push_back(continued);
    markers_.flushed.push_back(markers_.open.size() - 1);
  } else {
    markers_.open.push_back({kind, true, false, false, 0});
    markers_.waiting.push_back(markers_.open.size() - 1);
  }
  co_await convert_children(element);
  close_marker(element);
}

void MarkdownConverter::flush_markers(char32_t first) {
  const auto last_written = [&]() -> char32_t {
    if (lines_.out().empty()) return 0;
    size_t pos = lines_.out().size();
    return text::previous_code_point(lines_.out(), pos);
  };
  lines_.write_pending_cell_space();
  // The opening markers are written after what the output ends with.
  lines_.end_open_address('*');
  char32_t before = last_written();
  const size_t n = markers_.waiting.size();
  size_t k = 0;
  while (k < n) {
    OpenMarker& m = markers_.open[markers_.waiting[k]];
    const MarkerText& text = kMarkers[static_cast<size_t>(m.kind)];
    if (text.delimiter == 0) {
      m.pending = false;
      m.open_pos = lines_.out().size();
      lines_.emit(text.open);
      before = last_written();
      ++k;
      continue;
    }
    // Adjacent asterisk markers make one delimiter run; a tilde run longer
    // than two is no strike-through, so tilde markers stand alone.
    size_t j = k;
    if (text.delimiter == '*') {
      while (j + 1 < n && kMarkers[static_cast<size_t>(markers_.open[markers_.waiting[j + 1]].kind)].delimiter == '*') ++j;
    }
    // Whatever follows the run is a marker (punctuation) or the content.
    const char32_t after = j + 1 < n ? U'<' : first;
    const bool opens = left_flanking(before, after) && !(text.delimiter == '~' && before == U'~');
    for (size_t t = k; t <= j; ++t) {
      OpenMarker& run_marker = markers_.open[markers_.waiting[t]];
      const MarkerText& run_text = kMarkers[static_cast<size_t>(run_marker.kind)];
      run_marker.pending = false;
      run_marker.html = !opens;
      run_marker.open_pos = lines_.out().size();
      lines_.emit(opens ? run_text.open : run_text.html_open);
    }
    before = last_written();
    k = j + 1;
  }
  markers_.flushed.insert(markers_.flushed.end(), markers_.waiting.begin(), markers_.waiting.end());
  markers_.waiting.clear();
}

char MarkdownConverter::waiting_opener_end() const {
  if (markers_.waiting.empty()) return 0;
  return kMarkers[static_cast<size_t>(markers_.open[markers_.waiting.back()].kind)].open.back();
}

void MarkdownConverter::write_closer(OpenMarker& m, char32_t after) {
  const MarkerText& text = kMarkers[static_cast<size_t>(m.kind)];
  std::string_view closer = m.html ? text.html_close : text.close;
  if (!m.html && text.delimiter != 0) {
    // What follows the closing run: already written (whitespace that the
    // element ended with), or still to come.
    if (lines_.content_end() < lines_.out().size()) {
      size_t next = lines_.content_end();
      after = text::next_code_point(lines_.out(), next);
    }
    // The character before the closing run (inner closing markers of the same
    // character join the run).
    size_t pos = lines_.content_end();
    size_t scanned = 0;
    while (pos > 0 && lines_.out()[pos - 1] == text.delimiter && scanned < 256) {
      --pos;
      ++scanned;
    }
    char32_t before = U'a';
    if (scanned < 256 && pos > 0) before = text::previous_code_point(lines_.out(), pos);
    const bool clash = text.delimiter == '~' && lines_.content_end() > 0 && lines_.out()[lines_.content_end() - 1] == '~';
    const size_t tail = lines_.out().size() - m.open_pos;
    if ((!right_flanking(before, after) || clash) && tail <= rewrite_budget_) {
      rewrite_budget_ -= tail;
      lines_.rewrite_opener(m.open_pos, text.open.size(), text.html_open);
      // After a tag the renderer links no "www." address.
      lines_.unlink_address(m.open_pos + text.html_open.size());
      m.html = true;
      closer = text.html_close;
    }
  }
  const size_t at = lines_.content_end();
  std::optional<OpenAddress> ended = lines_.insert_closer(closer);
  markers_.last_closed = ClosedMarker{m, at, closer.size(), std::move(ended)};
}

void MarkdownConverter::markers_moved(size_t at, size_t by) {
  if (text_join_ != std::string::npos && text_join_ >= at) text_join_ += by;
  if (markers_.last_closed && markers_.last_closed->close_pos >= at) markers_.last_closed->close_pos += by;
  for (size_t k : markers_.flushed)
    if (markers_.open[k].open_pos >= at) markers_.open[k].open_pos += by;
}

void MarkdownConverter::close_marker(NodeId element) {
  OpenMarker m = markers_.open.back();
  markers_.open.pop_back();
  if (m.pending) {
    // Nothing written inside: no markers.
    if (!m.dead) markers_.waiting.pop_back();
    return;
  }
  if (m.dead) return;
  markers_.flushed.pop_back();
  write_closer(m, char_after(element));
}

void MarkdownConverter::close_markers_at_line_end() {
  // Emphasis cannot span blocks: the markers open at a block boundary close
  // there and open again with the next content.
  if (markers_.flushed.empty()) return;
  std::vector<size_t> reopened;
  for (size_t f = markers_.flushed.size(); f-- > 0;) {
    const size_t k = markers_.flushed[f];
    OpenMarker& m = markers_.open[k];
    write_closer(m, U'\n');
    if (k < kMaxReopenedMarkers) {
      m.pending = true;
      m.html = false;
      reopened.push_back(k);
    } else {
      m.dead = true;
    }
  }
  markers_.flushed.clear();
  markers_.last_closed.reset();
  if (reopened.empty()) return;
  std::reverse(reopened.begin(), reopened.end());
  std::vector<size_t> merged;
  merged.reserve(reopened.size() + markers_.waiting.size());
  std::merge(reopened.begin(), reopened.end(), markers_.waiting.begin(), markers_.waiting.end(), std::back_inserter(merged));
  markers_.waiting = std::move(merged);
}

char32_t MarkdownConverter::char_after(NodeId element) const {
  // The first character written after the element, as far as the document
  // tells within the same block: what a closing marker is followed by.
  NodeId node = element;
  for (int steps = 0; steps < 64; ++steps) {
    while (tree_.next_sibling(node) == html::kNoNode) {
      node = tree_.parent(node);
      if (node == html::kNoNode || !tree_.is_element(node) || is_block_element(node)) return U'\n';
      std::string_view name = tree_.local_name(node);
      if (name == "a" || name == "td" || name == "th" || name == "body") return U'\n';
    }
    node = tree_.next_sibling(node);
    // Into the node, down to its first character.
    while (true) {
      if (tree_.is_text(node)) {
        std::string_view t = tree_.text(node);
        if (t.empty()) break;
        size_t pos = 0;
        char32_t c = text::next_code_point(t, pos);
        return text::is_white_space(c) ? U' ' : c;
      }
      if (!tree_.is_element(node)) break;
      if (is_block_element(node)) return U'\n';
      std::string_view name = tree_.local_name(node);
      if (name == "br") return U'\n';
      if (name == "img") return U'!';
      if (name == "code" || name == "a" || name == "sup" || name == "sub") return U'`';
      if (name == "script" || name == "style" || name == "head" || name == "title" || name == "noscript" ||
          name == "meta" || name == "link" || name == "input")
        break;
      NodeId child = tree_.first_child(node);
      if (child == html::kNoNode) break;
      node = child;
      ++steps;
    }
  }
  return U'a';
}

WalkTask MarkdownConverter::span(NodeId element) {
  anchor_for_id(element, AnchorForm::Inline);
  co_await convert_children(element);
}

}  // namespace vellumry::converter
