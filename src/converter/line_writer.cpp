// The converter's line writer: the output operations every handler writes
// through, and the line machinery under them (container prefixes, the
// flattened lines of table cells, the gaps between blocks, a bare address the
// output ends with). The element handlers decide what is written; these
// functions decide how it stands on its lines.
#include <algorithm>

#include "converter/converter.hpp"
#include "markdown/autolink.hpp"
#include "platform/memory.hpp"
#include "util/text.hpp"

namespace vellumry::converter {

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
  if (prefixes_.waiting_markers() == 0) {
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
  if (cell_.depth == 0) {
    make_room(bytes.size());
    markdown_buffer.append(bytes);
    return;
  }
  // Inside a table cell the text is written as the cell's one line.
  cell_.append(markdown_buffer, bytes);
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
  if (markdown::is_bracketable_address(address) && link_text_depth_ == 0 && next != ']') {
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
    markdown::append_unlinked_address(unlinked, address);
    const size_t grown = unlinked.size() - address.size();
    markdown_buffer.replace(a.start, a.length, unlinked);
    if (last_content_end_ >= at) last_content_end_ += grown;
    if (last_closed_ && last_closed_->close_pos >= at) last_closed_->close_pos += grown;
    buffer_grew(at, grown);
  }
}

void MarkdownConverter::start_line_content() {
  const size_t count = prefixes_.count();
  if (prefixes_.written() < count) {
    const size_t before = markdown_buffer.size();
    prefixes_.write_line_start([this](std::string_view prefix) { emit(prefix); });
    prefixes_.spend(markdown_buffer.size() - before);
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
    emit(prefixes_.empty_line());
    while (markdown_buffer.size() > before && markdown_buffer.back() == ' ') markdown_buffer.pop_back();
    prefixes_.spend(markdown_buffer.size() - before);
    ++trailing_newlines_;
  } else {
    trailing_newlines_ = 1;
  }
  emit("\n");
  line_has_content_ = false;
  prefixes_.line_ended();
  last_closed_.reset();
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

void MarkdownConverter::drop_dangling_break() {
  if (break_run_end_ == 0) return;
  if (markdown_buffer.size() == break_run_end_ && break_run_start_ < markdown_buffer.size()) {
    markdown_buffer.resize(break_run_start_);
    markdown_buffer.push_back('\n');
  }
  break_run_end_ = 0;
}

bool MarkdownConverter::marker_waiting() const { return prefixes_.waiting_markers() > 0; }

void MarkdownConverter::write_waiting_marker() {
  if (!marker_waiting()) return;
  if (!line_has_content_) start_line_content();
  at_block_start = false;
  ends_with_newline = false;
}

}  // namespace vellumry::converter
