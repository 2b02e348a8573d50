// The converter's line writer: the output operations every handler writes
// through, and the line machinery under them (container prefixes, the
// flattened lines of table cells, the gaps between blocks, a bare address the
// output ends with). The element handlers decide what is written; these
// functions decide how it stands on its lines.
#include "converter/line_writer.hpp"

#include "converter/converter.hpp"

#include <algorithm>

#include "markdown/autolink.hpp"
#include "platform/memory.hpp"
#include "util/text.hpp"

namespace vellumry::converter {

template <class Hooks>
void LineWriter<Hooks>::reserve(size_t bytes) {
  out_.reserve(bytes);
  platform::advise_large_pages(out_.data(), out_.capacity());
}

template <class Hooks>
void LineWriter<Hooks>::grow_buffer(size_t more) {
  // The buffer doubles, as it would by itself, but into memory the system is
  // asked to back with large pages first: on big outputs the faults of
  // small pages, touched once by the copy and once by the writing, cost more
  // than the writing.
  std::string bigger;
  bigger.reserve(std::max(out_.capacity() * 2, out_.size() + more));
  platform::advise_large_pages(bigger.data(), bigger.capacity());
  bigger.append(out_);
  out_.swap(bigger);
}

template <class Hooks>
void LineWriter<Hooks>::push(std::string_view t, bool text) {
  if (t.empty()) return;
  settle_block_gap();
  write(t, text);
  at_block_start_ = false;
  ends_with_newline_ = t.back() == '\n';
  block_gap_pending_ = false;
}

template <class Hooks>
void LineWriter<Hooks>::push_text(std::string_view t) {
  push(t, true);
}

template <class Hooks>
void LineWriter<Hooks>::push_structure(std::string_view t) {
  push(t, false);
}

template <class Hooks>
void LineWriter<Hooks>::push_space() {
  settle_block_gap();
  write(" ", false);
  at_block_start_ = false;
  ends_with_newline_ = false;
  block_gap_pending_ = false;
}

template <class Hooks>
void LineWriter<Hooks>::push_newline() {
  hooks_.close_markers_at_line_end();
  write_line_feed();
  ends_with_newline_ = true;
}

template <class Hooks>
void LineWriter<Hooks>::ensure_newline() {
  drop_dangling_break();
  if (one_line()) {
    if (line_has_content_ && out_.back() != ' ') write(" ", false);
    return;
  }
  if (!ends_with_newline_ && !out_.empty()) push_newline();
}

template <class Hooks>
void LineWriter<Hooks>::ensure_blank_line() {
  drop_dangling_break();
  if (out_.empty()) return;
  if (one_line()) {
    if (line_has_content_ && out_.back() != ' ') write(" ", false);
    return;
  }
  // A list item's first block shares the line of the item's marker.
  if (prefixes_.waiting_markers() == 0) {
    end_line();
    while (trailing_newlines_ < 2) write_line_feed();
  }
  at_block_start_ = true;
  ends_with_newline_ = true;
}

template <class Hooks>
void LineWriter<Hooks>::blank_line_now() {
  end_line();
  while (trailing_newlines_ < 2) write_line_feed();
  at_block_start_ = true;
  ends_with_newline_ = true;
  block_gap_pending_ = false;
}

template <class Hooks>
void LineWriter<Hooks>::end_line() {
  if (!line_has_content_) return;
  hooks_.close_markers_at_line_end();
  write_line_feed();
}

template <class Hooks>
void LineWriter<Hooks>::settle_pending_gap() {
  // Inline content right after the end of a block starts a new paragraph.
  block_gap_pending_ = false;
  if (!at_block_start_ && !out_.empty()) ensure_blank_line();
}

template <class Hooks>
void LineWriter<Hooks>::write(std::string_view t, bool content) {
  size_t i = 0;
  while (i < t.size()) {
    const size_t newline = t.find('\n', i);
    const std::string_view segment = t.substr(i, newline == std::string_view::npos ? std::string_view::npos : newline - i);
    if (!segment.empty()) {
      if (!line_has_content_) start_line_content();
      const bool inline_content = content && segment.find_first_not_of(' ') != std::string_view::npos;
      if (inline_content && hooks_.markers_waiting()) {
        size_t pos = 0;
        hooks_.flush_markers(text::next_code_point(segment, pos));
      }
      emit(segment);
      const bool text = segment.find_first_not_of(' ') != std::string_view::npos;
      // Anything written after a run of line breaks makes them break something.
      if (text) break_run_end_ = cell_break_end_ = 0;
      bare_delimiter_at_ = std::string::npos;
      if (inline_content) content_end_ = out_.size();
      trailing_newlines_ = 0;
      hooks_.output_moved_on(text);
    }
    if (newline == std::string_view::npos) break;
    write_line_feed();
    i = newline + 1;
  }
}

template <class Hooks>
void LineWriter<Hooks>::emit(std::string_view bytes) {
  if (open_address_ && !bytes.empty()) end_address(bytes.front());
  if (cell_.depth == 0) {
    make_room(bytes.size());
    out_.append(bytes);
    return;
  }
  // Inside a table cell the text is written as the cell's one line.
  cell_.append(out_, bytes);
}

template <class Hooks>
void LineWriter<Hooks>::note_open_address(size_t start, size_t length) {
  // Also in a cell outside any table (a td of foreign content): its text is
  // escaped as other text, and what follows may join the address as anywhere.
  // Inside a link's text the renderer links no address: nothing is open.
  if (start == std::string::npos || link_text_depth_ > 0) return;
  open_address_ = OpenAddress{start, length, out_.substr(start), out_.size()};
}

template <class Hooks>
void LineWriter<Hooks>::end_address(char next) {
  OpenAddress a = std::move(*open_address_);
  open_address_.reset();
  // Space and '<' end the renderer's link; anything else would join it.
  if (next == ' ' || next == '\n' || next == '\t' || next == '\r' || next == '<') return;
  if (out_.size() != a.end || out_.compare(a.start, a.text.size(), a.text) != 0) return;
  const size_t address_end = a.start + a.length;
  const std::string_view address = std::string_view(a.text).substr(0, a.length);
  const bool has_scheme = !address.starts_with("www.");
  if (markdown::is_bracketable_address(address) && link_text_depth_ == 0 && next != ']') {
    // An address in angle brackets ends at its closing bracket. A lone
    // backslash of the text before it stood for itself before a letter;
    // before the bracket it would escape it, and is doubled.
    size_t run = 0;
    while (run < a.start && out_[a.start - 1 - run] == '\\') ++run;
    rewrite(address_end, 0, ">", address_end);
    rewrite(a.start, 0, run % 2 == 1 ? "\\<" : "<", a.start);
  } else {
    // An escaped ':' or '.' stops the renderer from linking the address at all.
    const size_t at = a.start + (has_scheme ? address.find(':') : 3);
    std::string unlinked;
    markdown::append_unlinked_address(unlinked, address);
    rewrite(a.start, a.length, unlinked, at);
  }
  // The rewrite changed what the cell ends with: its count of backslashes
  // decides what the next text's '<' and pipes need.
  if (cell_.open()) {
    size_t run = 0;
    while (run < out_.size() - a.start && out_[out_.size() - 1 - run] == '\\') ++run;
    cell_.backslashes = run;
  }
}

template <class Hooks>
bool LineWriter<Hooks>::unlink_address(size_t start) {
  // Nor is there one to undo there: link text was escaped as such, and
  // escaping it again would add backslashes that the next escapes miscount.
  if (link_text_depth_ > 0) return false;
  const std::string_view rest = std::string_view(out_).substr(start);
  if (!rest.starts_with("www.")) return false;
  const size_t length = markdown::linked_address_length(rest, ' ');
  if (length == 0) return false;
  std::string unlinked;
  markdown::append_unlinked_address(unlinked, rest.substr(0, length));
  // What follows can join nothing any more.
  if (open_address_ && open_address_->start <= start + length) open_address_.reset();
  rewrite(start, length, unlinked, start + 3);
  return true;
}

template <class Hooks>
void LineWriter<Hooks>::rewrite_opener(size_t at, size_t length, std::string_view html) {
  // The opener's own place stays where it is.
  rewrite(at, length, html, at + 1);
}

template <class Hooks>
std::optional<OpenAddress> LineWriter<Hooks>::insert_closer(std::string_view closer) {
  const size_t at = content_end_;
  // A closing run of '*', '_' or '~' right after an address is left out of
  // the renderer's link (its end moves past the run); an HTML closer ends it.
  std::optional<OpenAddress> ended;
  if (open_address_ && open_address_->end == at && closer.front() == '<') {
    ended = std::move(open_address_);
    open_address_.reset();
  }
  rewrite(at, 0, closer, at);
  if (at + closer.size() == out_.size()) cell_.backslashes = 0;
  return ended;
}

template <class Hooks>
void LineWriter<Hooks>::take_back_closer(size_t at, std::optional<OpenAddress> ended) {
  // An address that the removed closer followed is open again right at the end.
  if (open_address_ && open_address_->end == out_.size()) {
    open_address_->end = at;
  } else if (ended) {
    open_address_ = std::move(ended);
  }
  out_.resize(at);
  content_end_ = out_.size();
}

template <class Hooks>
void LineWriter<Hooks>::start_line_content() {
  const size_t count = prefixes_.count();
  if (prefixes_.written() < count) {
    const size_t before = out_.size();
    prefixes_.write_line_start([this](std::string_view prefix) { emit(prefix); });
    prefixes_.spend(out_.size() - before);
  }
  if (!line_has_content_) line_start_ = out_.size();
  line_has_content_ = true;
  ++content_lines_;
  last_line_containers_ = count;
}

template <class Hooks>
void LineWriter<Hooks>::write_line_feed() {
  if (!line_has_content_) {
    // An empty line inside containers: their prefixes without trailing spaces.
    const size_t before = out_.size();
    emit(prefixes_.empty_line());
    while (out_.size() > before && out_.back() == ' ') out_.pop_back();
    prefixes_.spend(out_.size() - before);
    ++trailing_newlines_;
  } else {
    trailing_newlines_ = 1;
  }
  emit("\n");
  line_has_content_ = false;
  prefixes_.line_ended();
  hooks_.output_moved_on(false);
}

template <class Hooks>
void LineWriter<Hooks>::insert_backslash(size_t at) {
  if (open_address_) {
    // Never inside the address itself: only after it, in what the text wrote
    // on, which the address's copy of what it wrote takes in too.
    OpenAddress& a = *open_address_;
    if (at > a.start && at <= a.end && at - a.start <= a.text.size()) a.text.insert(at - a.start, 1, '\\');
  }
  rewrite(at, 0, "\\", at);
}

template <class Hooks>
void LineWriter<Hooks>::rewrite(size_t at, size_t length, std::string_view with, size_t moves_from) {
  out_.replace(at, length, with);
  moved(moves_from, with.size() - length);
}

template <class Hooks>
void LineWriter<Hooks>::moved(size_t from, size_t by) {
  if (content_end_ >= from) content_end_ += by;
  if (open_address_) {
    if (open_address_->start >= from) open_address_->start += by;
    if (open_address_->end >= from) open_address_->end += by;
  }
  for (auto it = code_bodies_.rbegin(); it != code_bodies_.rend() && it->first >= from; ++it) {
    it->first += by;
    it->second += by;
  }
  for (auto [start, end] : {std::pair{&break_run_start_, &break_run_end_}, {&cell_break_start_, &cell_break_end_}}) {
    if (*end == 0 || *end < from) continue;
    *end += by;
    if (*start >= from) *start += by;
  }
  hooks_.markers_moved(from, by);
}

template <class Hooks>
void LineWriter<Hooks>::write_hard_break() {
  // An address right before would take the backslash into its link: it is
  // ended first, so that the break's place is known.
  const bool after_break = after_hard_break();
  end_open_address('\\');
  if (!after_break) {
    // Spaces the text ended with would only stand before the backslash.
    while (out_.size() > content_end_ && out_.back() == ' ') out_.pop_back();
    break_run_start_ = out_.size();
  }
  // Written as structure, so that closing markers go before it.
  push_structure("\\\n");
  break_run_end_ = out_.size();
}

template <class Hooks>
void LineWriter<Hooks>::drop_dangling_break() {
  if (break_run_end_ == 0) return;
  if (out_.size() == break_run_end_ && break_run_start_ < out_.size()) {
    out_.resize(break_run_start_);
    out_.push_back('\n');
  }
  break_run_end_ = 0;
}

template <class Hooks>
void LineWriter<Hooks>::write_cell_break() {
  if (out_.size() != cell_break_end_) cell_break_start_ = out_.size();
  cell_.space_pending = false;
  push_structure("<br>");
  cell_break_end_ = out_.size();
}

template <class Hooks>
void LineWriter<Hooks>::drop_trailing_cell_breaks(size_t start) {
  if (out_.size() == cell_break_end_ && cell_break_end_ > start) out_.resize(std::max(cell_break_start_, start));
  cell_break_end_ = 0;
}

template <class Hooks>
typename LineWriter<Hooks>::AroundCell LineWriter<Hooks>::enter_cell(bool table_cell) {
  // Its line is the cell's own, whatever one-line writing is around it.
  AroundCell around{prefixes_.set_aside(), content_end_, std::exchange(inline_only_, 0), cell_.has_text, table_cell};
  // The space before the cell is written; the cell's own text starts after it.
  cell_.write_pending_space(out_);
  cell_.enter(table_cell);
  cell_.has_text = false;
  cell_.backslashes = 0;
  return around;
}

template <class Hooks>
void LineWriter<Hooks>::leave_cell(AroundCell around, size_t& start) {
  cell_.leave(around.table_cell);
  // Line breaks at the end of the cell break nothing.
  drop_trailing_cell_breaks(start);
  // Whitespace at the end of the cell goes, also the Unicode kinds.
  cell_.space_pending = false;
  if (out_.size() == start && cell_.depth > 0 && start > 0 && out_[start - 1] == ' ') {
    // An empty cell inside another: its space stays pending, as one with the next.
    take_back_to(start - 1);
    --start;
    cell_.space_pending = true;
  }
  const std::string_view kept = text::trim_white_space(std::string_view(out_).substr(start));
  take_back_to(kept.empty() ? start : static_cast<size_t>(kept.data() - out_.data()) + kept.size());
  cell_.has_text = around.had_text || out_.size() > start;
  cell_.backslashes = 0;
  prefixes_.restore(std::move(around.containers));
  content_end_ = std::min(around.content_end, out_.size());
  inline_only_ = around.inline_only;
  line_resumed();
  inline_written();
}

template <class Hooks>
void LineWriter<Hooks>::write_waiting_marker() {
  if (!marker_waiting()) return;
  if (!line_has_content_) start_line_content();
  at_block_start_ = false;
  ends_with_newline_ = false;
}

template class LineWriter<MarkdownConverter>;

}  // namespace vellumry::converter
