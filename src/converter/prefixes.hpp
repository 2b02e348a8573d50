#pragma once
// The containers open around the output and the prefixes they give its lines.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellumry::converter {

// Containers (quotations, list items) write their prefix at the start of
// every line written while they are open; a list item writes its marker
// instead on its first line. The prefixes of their later lines are kept
// written out one after another, so a line's prefixes are appended in one go
// however deep the nesting.
class ContainerPrefixes {
 public:
  void open(std::string first, std::string rest);
  void close();

  // Containers open with a prefix (levels past the nesting cap write none).
  size_t count() const { return stack_.items.size(); }
  bool empty() const { return stack_.items.empty(); }
  // Tells containers apart that open one after another (0 for none open).
  size_t innermost_serial() const { return stack_.items.empty() ? 0 : stack_.items.back().serial; }
  // List-item markers not written yet.
  size_t waiting_markers() const { return pending_items_; }
  // How many of the innermost containers are items whose waiting marker is
  // the bullet `bullet` alone.
  size_t waiting_bullets(char bullet) const {
    size_t n = 0;
    for (auto it = stack_.items.rbegin(); it != stack_.items.rend(); ++it, ++n) {
      if (!it->first_pending || it->first.size() != 2 || it->first[0] != bullet || it->first[1] != ' ') break;
    }
    return n;
  }
  // How many prefixes the current line carries already.
  size_t written() const { return written_; }
  void set_written(size_t count) { written_ = count; }

  // Writes through `emit` what the current line lacks before its content:
  // the prefixes not written yet, and the markers of items that wait.
  template <class Emit>
  void write_line_start(Emit&& emit) {
    const size_t count = stack_.items.size();
    if (written_ >= count) return;
    const size_t first_pending = std::max(first_pending_container(), written_);
    emit(stack_.rest_of(written_, first_pending));
    for (size_t k = first_pending; k < count; ++k) {
      Container& c = stack_.items[k];
      if (c.first_pending) {
        emit(c.first);
        c.first_pending = false;
        --pending_items_;
      } else {
        emit(stack_.rest_of(k, k + 1));
      }
    }
    written_ = count;
  }
  // The prefixes of an empty line (trailing spaces included): those of the
  // containers whose first line has been written.
  std::string_view empty_line() const { return stack_.rest_of(0, first_pending_container()); }
  void line_ended() { written_ = 0; }

  // Bytes of container prefixes the document may still write. Every line
  // carries the prefixes of all open containers, so without a bound a page
  // nesting deeply and then writing many lines would make the output grow
  // with depth times lines. Once it is spent, whatever is written inside
  // containers stays on the line it is on, as in a heading: line breaks
  // become spaces, code blocks code spans, tables words.
  void set_budget(std::uint64_t bytes) { budget_ = bytes; }
  void spend(size_t bytes) { budget_ -= std::min<std::uint64_t>(budget_, bytes); }
  bool spent() const { return budget_ == 0 && !stack_.items.empty(); }
  // Whether any open container writes a prefix.
  bool any() const { return !stack_.rest.empty(); }
  // Whether `lines` more lines inside the open containers fit the budget:
  // blocks that must keep their lines (code, tables) ask before they start.
  bool lines_fit(std::uint64_t lines) const { return stack_.rest.empty() || lines <= budget_ / stack_.rest.size(); }

  // A table cell is written as one line with no prefixes: the containers
  // around it are set aside while it is written, and then restored.
  struct SetAside;
  SetAside set_aside();
  void restore(SetAside&& saved);

 private:
  struct Container {
    std::string first;  // the first line's prefix, while first_pending
    bool first_pending;
    size_t serial;
  };
  struct Stack {
    std::vector<Container> items;
    std::string rest;               // the items' later-line prefixes, outermost first
    std::vector<size_t> rest_ends;  // where each item's part of `rest` ends
    // The later-line prefixes of items from .. to-1.
    std::string_view rest_of(size_t from, size_t to) const {
      const size_t begin = from == 0 ? 0 : rest_ends[from - 1];
      return std::string_view(rest).substr(begin, (to == 0 ? 0 : rest_ends[to - 1]) - begin);
    }
  };
  // The outermost container whose first-line prefix is still to be written
  // (all of them when none is).
  size_t first_pending_container() const;

  Stack stack_;
  size_t opened_ = 0;
  size_t written_ = 0;
  size_t pending_items_ = 0;
  size_t uncapped_ = 0;
  std::uint64_t budget_ = 0;

 public:
  struct SetAside {
    Stack stack;
    size_t written;
    size_t pending_items;
    size_t uncapped;
  };
};

}  // namespace vellumry::converter
