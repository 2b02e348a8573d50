#pragma once
// The converter's line writer: the output operations every handler writes
// through, and the line machinery under them.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "converter/cell_line.hpp"
#include "converter/prefixes.hpp"

namespace vellumry::converter {

// A bare web address that a text ended with: a renderer links it by itself
// and would take into it whatever is written right after it up to the next
// space. `end` is where the output ends while nothing but closing markers,
// which the renderer leaves out of the link, followed it.
struct OpenAddress {
  size_t start;
  size_t length;
  std::string text;  // the address and what the text wrote after it
  size_t end;
};

// Owns the output and decides how what the handlers write stands on its
// lines: the containers' prefixes, the flattened line of a table cell, the
// gaps between blocks, the runs of hard line breaks, and a bare address the
// output ends with. The handlers decide what is written.
//
// `Hooks` is what the writer tells and asks the converter around it: the
// emphasis markers, which wait for their first content and close at line
// ends, and whatever waits for the next content. Called directly, as they
// run for every piece of text written:
//   bool markers_waiting() const;  // markers wait for their first content
//   void flush_markers(char32_t first);  // writes them before content starting with `first`
//   void close_markers_at_line_end();
//   void output_moved_on(bool text);  // something was written (`text`: more than spaces), or a line ended
//   void markers_moved(size_t at, size_t by);  // `by` bytes were put in at `at`: the markers' places move along
template <class Hooks>
class LineWriter {
 public:
  explicit LineWriter(Hooks& hooks) : hooks_(hooks) {}

  // The output so far.
  const std::string& out() const { return out_; }
  // The document's output goes into `buffer` (emptied; its capacity serves).
  void start(std::string buffer) {
    out_ = std::move(buffer);
    out_.clear();
  }
  // Room for `bytes` in all, in memory the system is asked to back with large pages.
  void reserve(size_t bytes);
  // The output, once the walk is over.
  std::string take() { return std::move(out_); }
  // What was written from `at` on is taken back (a cell written for its ids
  // only, a code span that the next one continues, a line that a block which
  // wrote nothing ended).
  void take_back_to(size_t at) {
    out_.resize(at);
    content_end_ = std::min(content_end_, at);
  }
  // Room for `more` bytes at the end of the output.
  void make_room(size_t more) {
    if (out_.capacity() - out_.size() < more) grow_buffer(more);
  }

  // Output operations. push_text writes inline content (emphasis markers
  // waiting for their first content go before it); push_structure writes
  // block syntax (hashes, fences, pipes), which waiting markers never precede.
  void push_text(std::string_view t);
  void push_structure(std::string_view t);
  void push_space();
  void push_newline();
  void ensure_newline();
  void ensure_blank_line();
  // A blank line whatever the prefix budget (ensure_blank_line writes a space
  // once it is spent).
  void blank_line_now();
  // Ends the current line when it holds something.
  void end_line();
  void write_line_feed();
  void settle_block_gap() {
    if (block_gap_pending_) settle_pending_gap();
  }
  // Every byte of the output goes through here.
  void emit(std::string_view bytes);
  // Starts the current line's content: its prefixes, or an item's marker.
  void start_line_content();
  bool marker_waiting() const { return prefixes_.waiting_markers() > 0; }
  // Writes the marker of a list item that waits for its first content.
  void write_waiting_marker();

  // One line of escaped text written straight into the output: begin gives
  // the output with room for `more` bytes, end does what push_text does
  // after writing.
  std::string& begin_text_in_place(size_t more) {
    settle_block_gap();
    if (!line_has_content_) start_line_content();
    make_room(more);
    return out_;
  }
  void end_text_in_place() {
    content_end_ = out_.size();
    trailing_newlines_ = 0;
    break_run_end_ = 0;
    hooks_.output_moved_on(true);
    at_block_start_ = false;
    ends_with_newline_ = false;
    block_gap_pending_ = false;
  }

  // Blocks and lines.
  bool at_block_start() const { return at_block_start_; }
  void set_block_start(bool at_start) { at_block_start_ = at_start; }
  // A block ended: inline content written next starts a new paragraph.
  bool gap_pending() const { return block_gap_pending_; }
  void want_gap() { block_gap_pending_ = true; }
  void drop_gap() { block_gap_pending_ = false; }
  // Something was written in place of inline content (a cell's text, or the
  // line taken back to where it stood before a block that wrote nothing).
  void line_resumed() {
    line_has_content_ = true;
    trailing_newlines_ = 0;
  }
  void inline_written() {
    at_block_start_ = false;
    ends_with_newline_ = false;
    block_gap_pending_ = false;
  }
  // The current line holds something beyond its container prefixes.
  bool line_has_content() const { return line_has_content_; }
  // Where the current line's own text starts, after its container prefixes.
  size_t line_start() const { return line_start_; }
  // Empty lines (prefixes only) ended at the end of the output, the line
  // feed of the last content line included.
  size_t trailing_newlines() const { return trailing_newlines_; }
  // Lines that got content so far, and the containers open when the last began.
  std::uint64_t content_lines() const { return content_lines_; }
  size_t last_line_containers() const { return last_line_containers_; }
  // End of the last inline content written: closing markers go here, before
  // any spaces and line feeds that followed.
  size_t content_end() const { return content_end_; }
  void set_content_end(size_t at) { content_end_ = at; }

  // Block boundaries are one space here: in headings and link texts, and
  // once the prefix budget is spent.
  bool one_line() const { return inline_only_ > 0 || prefixes_.spent(); }
  void enter_one_line() { ++inline_only_; }
  void leave_one_line() { --inline_only_; }

  ContainerPrefixes& prefixes() { return prefixes_; }
  const ContainerPrefixes& prefixes() const { return prefixes_; }
  // A cell's content is written as one line where the output stands: what
  // the line around it keeps aside while the cell is written (its
  // containers' prefixes, its content's end, its one-line mode, whether the
  // outer cell had text), given back whole when the cell ends.
  struct AroundCell {
    ContainerPrefixes::SetAside containers;
    size_t content_end;
    std::uint32_t inline_only;
    bool had_text;
    bool table_cell;
  };
  // Starts a cell (`table_cell`: a pipe table's); its own text starts where
  // the output then ends.
  AroundCell enter_cell(bool table_cell);
  // Ends the cell that started at `start`: its trailing breaks and
  // whitespace go (`start` moves back onto a pending space an empty inner
  // cell leaves), and the line around it is as it was.
  void leave_cell(AroundCell around, size_t& start);
  // Inside table cells the output is written as the cell's one line.
  CellLine& cell() { return cell_; }
  const CellLine& cell() const { return cell_; }
  void write_pending_cell_space() { cell_.write_pending_space(out_); }

  // Hard line breaks. After one, a break continues its run.
  bool after_hard_break() const { return break_run_end_ != 0 && out_.size() == break_run_end_; }
  // A backslash before the line feed (a hard break that survives the
  // clean-up; trailing spaces would not).
  void write_hard_break();
  // A hard line break that ended its block has nothing to break: it is taken
  // back (a backslash before a blank line would be shown).
  void drop_dangling_break();
  // In a table cell a break is the "<br>" element.
  void write_cell_break();
  // Line breaks at the end of the cell that started at `start` break nothing.
  void drop_trailing_cell_breaks(size_t start);

  // A bare address the output ends with.
  bool has_open_address() const { return open_address_.has_value(); }
  // Called before `next` is written: makes an open address end where it does.
  void end_open_address(char next) {
    if (open_address_) end_address(next);
  }
  // The text just written holds an address from `start` to its end (npos: none).
  void note_open_address(size_t start, size_t length);
  // Inside a link's text, where an address in angle brackets would be a link
  // in a link.
  void enter_link_text() { ++link_text_depth_; }
  void leave_link_text() { --link_text_depth_; }
  bool in_link_text() const { return link_text_depth_ > 0; }

  // A bare "www." address written at `start` that a tag now stands right
  // before: the renderer no longer links it, so its characters are escaped
  // as text's. Whether there was one.
  bool unlink_address(size_t start);

  // What the emphasis markers do to an address that closing markers followed.
  // The opener at `at` (`length` bytes) becomes `html`.
  void rewrite_opener(size_t at, size_t length, std::string_view html);
  // Writes `closer` at the content's end; gives back the open address that
  // an HTML closer ends (a renderer's link stops at its '<').
  std::optional<OpenAddress> insert_closer(std::string_view closer);
  // The closer written last, at `at`, is taken back: the output ends there
  // again, and an address the closer ended is open again.
  void take_back_closer(size_t at, std::optional<OpenAddress> ended);

  // Puts a backslash into the output at `at`, on the current line, before a
  // character the text wrote that turned out to mean something with what
  // followed; what points past it moves along.
  void insert_backslash(size_t at);

  // The lone '*', '_' or '~' a text ended with, unescaped because nothing
  // touched it (npos for none).
  void note_bare_delimiter(size_t at) { bare_delimiter_at_ = at; }
  size_t take_bare_delimiter() { return std::exchange(bare_delimiter_at_, std::string::npos); }

  // Where the bodies of the code blocks stand in the output, in order: the
  // clean-up leaves their lines as the page has them.
  void note_code_body(size_t start, size_t end) { code_bodies_.emplace_back(start, end); }
  const std::vector<std::pair<size_t, size_t>>& code_bodies() const { return code_bodies_; }

 private:
  // Text or structure (`text`: what a page's text wrote), after any pending gap.
  void push(std::string_view t, bool text);
  void write(std::string_view t, bool content);
  void grow_buffer(size_t more);
  void end_address(char next);
  void settle_pending_gap();
  // Every edit of what is already written goes through here: the bytes from
  // `at` (`length` of them) become `with`, and every place kept in the output
  // from `moves_from` on moves along by what that added.
  void rewrite(size_t at, size_t length, std::string_view with, size_t moves_from);
  // The one list of the places kept in the output that edits carry along:
  // the content's end, the open address, the code bodies, the runs of line
  // breaks, and (markers_moved) the converter's markers. A place kept in the
  // output that an edit before it must move belongs here.
  void moved(size_t from, size_t by);

  Hooks& hooks_;
  std::string out_;
  bool at_block_start_ = true;
  bool ends_with_newline_ = true;
  bool block_gap_pending_ = false;
  ContainerPrefixes prefixes_;
  bool line_has_content_ = false;
  std::uint64_t content_lines_ = 0;
  size_t last_line_containers_ = 0;
  size_t trailing_newlines_ = 2;
  // Inside headings and link texts a block boundary is one space.
  std::uint32_t inline_only_ = 0;
  size_t line_start_ = 0;
  size_t content_end_ = 0;
  size_t bare_delimiter_at_ = std::string::npos;
  // The run of hard line breaks written last: where its first backslash
  // stands and where the output ended after it (0 for none). In a table cell
  // the same for its "<br>" elements.
  size_t break_run_start_ = 0;
  size_t break_run_end_ = 0;
  size_t cell_break_start_ = 0;
  size_t cell_break_end_ = 0;
  std::vector<std::pair<size_t, size_t>> code_bodies_;
  std::optional<OpenAddress> open_address_;
  std::uint32_t link_text_depth_ = 0;
  CellLine cell_;
};

}  // namespace vellumry::converter
