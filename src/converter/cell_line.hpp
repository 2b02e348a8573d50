#pragma once
// The one line a pipe table's cell is written as.
#include <cstdint>
#include <string>
#include <string_view>

namespace vellumry::converter {

// Inside table cells (at any depth of nested tables, and cells outside any
// table) the output is written flattened as it is appended: runs of
// whitespace are one space (none at the start or end of the cell), and every
// pipe not already escaped gets its backslash, once.
struct CellLine {
  std::uint32_t depth = 0;     // cells open around the output; none: not flattened
  std::uint32_t table_cells = 0;  // of them, cells of a pipe table
  bool has_text = false;       // the cell has written something
  bool space_pending = false;  // whitespace met, written before the cell's next text
  size_t backslashes = 0;      // how many backslashes end the cell's output

  bool open() const { return depth > 0; }
  // A pipe table's cell is open around the output: its pipes are escaped
  // over the whole cell, and text escapes only what the cell calls for. In a
  // cell outside any table text is escaped as any other text.
  bool in_table() const { return table_cells > 0; }
  void enter(bool table_cell) {
    ++depth;
    if (table_cell) ++table_cells;
  }
  void leave(bool table_cell) {
    --depth;
    if (table_cell) --table_cells;
  }
  // Appends `bytes` to `out` flattened.
  void append(std::string& out, std::string_view bytes);
  // Writes the pending space, if any.
  void write_pending_space(std::string& out) {
    if (!space_pending) return;
    space_pending = false;
    out.push_back(' ');
    backslashes = 0;
  }
};

}  // namespace vellumry::converter
