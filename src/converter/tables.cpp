// Pipe tables: one line per row, a separator after the header row, cells
// flattened to one line.
#include <algorithm>
#include <charconv>
#include <utility>

#include "converter/converter.hpp"
#include "converter/text_rules.hpp"
#include "util/text.hpp"

namespace vellumry::converter {

namespace {

// Browsers read at most 1000 columns from colspan; without a bound a single
// attribute could make the output grow without limit.
constexpr std::uint64_t kMaxColumnSpan = 1000;

std::uint64_t column_span(const html::DocumentTree& tree, html::NodeId cell) {
  auto value = tree.attribute(cell, "colspan");
  if (!value) return 1;
  std::string_view digits = *value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return 1;
  for (char c : digits)
    if (c < '0' || c > '9') return 1;
  std::uint64_t span = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), span);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return 1;
  return std::min(span, kMaxColumnSpan);
}

std::vector<html::NodeId> rows_of(const html::DocumentTree& tree, html::NodeId table) {
  std::vector<html::NodeId> rows;
  for (html::NodeId child : tree.children(table)) {
    if (!tree.is_element(child)) continue;
    std::string_view name = tree.local_name(child);
    if (name == "tr") {
      rows.push_back(child);
    } else if (name == "thead" || name == "tbody" || name == "tfoot") {
      for (html::NodeId row : tree.children(child))
        if (tree.is_element(row) && tree.local_name(row) == "tr") rows.push_back(row);
    }
  }
  return rows;
}

template <class F>
void for_each_cell(const html::DocumentTree& tree, html::NodeId row, F&& f) {
  for (html::NodeId child : tree.children(row)) {
    if (!tree.is_element(child)) continue;
    std::string_view name = tree.local_name(child);
    if (name == "td" || name == "th") f(child);
  }
}

// A table's cells row after row, with the columns each covers: three arrays
// for the whole table, not two per row.
struct TableGrid {
  std::vector<html::NodeId> cells;
  std::vector<std::uint64_t> spans;
  std::vector<size_t> row_start;  // one more entry than rows
  size_t row_count() const { return row_start.size() - 1; }
  size_t begin(size_t r) const { return row_start[r]; }
  size_t end(size_t r) const { return row_start[r + 1]; }
  std::uint64_t width(size_t r) const {
    std::uint64_t total = 0;
    for (size_t k = begin(r); k < end(r); ++k) total += spans[k];
    return total;
  }
};

// The columns each cell covers. Spans are capped per table, not per cell:
// the copies of spanning cells beyond the first come out of one allowance
// per table (browsers' limit of 1000 columns, or one per cell of the table
// when it has more), so that no table grows beyond a small multiple of its
// cells; past it a spanning cell covers one column. Many small tables would
// still each take their thousand columns, so the columns added also come out
// of `document_columns`, the document's allowance: once it is spent, every
// cell covers one column.
TableGrid grid_of(const html::DocumentTree& tree, const std::vector<html::NodeId>& rows,
                  std::uint64_t& document_columns) {
  TableGrid grid;
  grid.row_start.reserve(rows.size() + 1);
  grid.row_start.push_back(0);
  for (html::NodeId row : rows) {
    for_each_cell(tree, row, [&](html::NodeId cell) { grid.cells.push_back(cell); });
    grid.row_start.push_back(grid.cells.size());
  }
  std::uint64_t extra = std::max<std::uint64_t>(kMaxColumnSpan, grid.cells.size());
  grid.spans.reserve(grid.cells.size());
  for (html::NodeId cell : grid.cells) {
    std::uint64_t span = column_span(tree, cell);
    if (span > 1) {
      const std::uint64_t copies = std::min({span - 1, extra, document_columns});
      extra -= copies;
      document_columns -= copies;
      span = 1 + copies;
    }
    grid.spans.push_back(span);
  }
  return grid;
}

}  // namespace

WalkTask MarkdownConverter::cell_text(NodeId cell, size_t& start) {
  // A cell is flattened to one line as it is written (see emit): the
  // prefixes of the containers around the table and the phrase elements
  // around it play no part inside.
  ContainerStack containers = std::exchange(containers_, {});
  std::vector<OpenMarker> markers = std::move(markers_);
  markers_.clear();
  std::vector<size_t> waiting = std::move(waiting_);
  waiting_.clear();
  std::vector<size_t> flushed = std::move(flushed_);
  flushed_.clear();
  const size_t saved_prefixes = prefixes_written_, saved_pending = pending_items_, saved_uncapped = uncapped_containers_;
  const size_t saved_content_end = last_content_end_;
  const std::uint32_t saved_inline_only = inline_only_;
  const bool saved_has_text = cell_has_text_;
  prefixes_written_ = pending_items_ = uncapped_containers_ = 0;
  inline_only_ = 0;
  // The space before the cell is written; the cell's own text starts here.
  emit_pending_space();
  start = markdown_buffer.size();
  ++cell_depth_;
  cell_has_text_ = false;
  cell_backslashes_ = 0;
  co_await convert_children(cell);
  --cell_depth_;
  // Line breaks at the end of the cell break nothing.
  if (markdown_buffer.size() == cell_break_end_ && cell_break_end_ > start)
    markdown_buffer.resize(std::max(cell_break_start_, start));
  cell_break_end_ = 0;
  // Whitespace at the end of the cell goes, also the Unicode kinds.
  cell_space_pending_ = false;
  if (markdown_buffer.size() == start && cell_depth_ > 0 && start > 0 && markdown_buffer[start - 1] == ' ') {
    // An empty cell inside another: its space stays pending, as one with the next.
    markdown_buffer.pop_back();
    --start;
    cell_space_pending_ = true;
  }
  const std::string_view written = std::string_view(markdown_buffer).substr(start);
  const std::string_view kept = text::trim_white_space(written);
  markdown_buffer.resize(kept.empty() ? start : static_cast<size_t>(kept.data() - markdown_buffer.data()) + kept.size());
  cell_has_text_ = saved_has_text || markdown_buffer.size() > start;
  cell_backslashes_ = 0;
  containers_ = std::move(containers);
  markers_ = std::move(markers);
  waiting_ = std::move(waiting);
  flushed_ = std::move(flushed);
  prefixes_written_ = saved_prefixes;
  pending_items_ = saved_pending;
  uncapped_containers_ = saved_uncapped;
  last_content_end_ = std::min(saved_content_end, markdown_buffer.size());
  inline_only_ = saved_inline_only;
  line_has_content_ = true;
  trailing_newlines_ = 0;
  last_closed_.reset();
  block_gap_pending = false;
  at_block_start = false;
  ends_with_newline = false;
}

WalkTask MarkdownConverter::table(NodeId element) {
  ensure_blank_line();
  const std::vector<NodeId> rows = rows_of(tree_, element);
  if (one_line() || !lines_fit(rows.size() + 2)) {
    // Inside a heading or the text of a link around a picture everything is
    // one line: rows and separators would end it, so the cells are words.
    const TableGrid grid = grid_of(tree_, rows, span_column_budget_);
    for (NodeId cell : grid.cells) {
      ensure_newline();
      co_await convert_children(cell);
    }
    co_return;
  }
  // A table inside a cell of another must leave the outer cell's mode as it was.
  const bool outer_in_table = in_table;
  in_table = true;
  const TableGrid grid = grid_of(tree_, rows, span_column_budget_);
  std::uint64_t widest = 0;
  for (size_t r = 0; r < grid.row_count(); ++r) widest = std::max(widest, grid.width(r));

  for (size_t r = 0; r < grid.row_count(); ++r) {
    if (grid.begin(r) == grid.end(r)) continue;
    const bool header = r == 0;
    push_structure("|");
    for (size_t c = grid.begin(r); c < grid.end(r); ++c) {
      const std::uint64_t span = grid.spans[c];
      if (span == 0) {
        // Written zero times: converted for its anchors and ids, then taken back.
        const size_t before = markdown_buffer.size();
        size_t start = 0;
        co_await cell_text(grid.cells[c], start);
        markdown_buffer.resize(before);
        last_content_end_ = std::min(last_content_end_, before);
        continue;
      }
      push_space();
      size_t start = 0;
      co_await cell_text(grid.cells[c], start);
      const size_t end = markdown_buffer.size();
      push_structure(" |");
      for (std::uint64_t k = 1; k < span; ++k) {
        push_space();
        // The copies of a spanning cell come out of a budget: tables nested in
        // spanning cells would otherwise multiply their text at every level.
        // Past it a covered column stays empty; the content is still there once.
        if (end - start <= span_copy_budget) {
          span_copy_budget -= end - start;
          push_structure(std::string(markdown_buffer, start, end - start));
        }
        push_structure(" |");
      }
    }
    const std::uint64_t width = grid.width(r);
    const std::uint64_t padding = header && widest > width ? widest - width : 0;
    for (std::uint64_t k = 0; k < padding; ++k) {
      push_space();
      push_structure(" |");
    }
    push_newline();
    if (header) {
      push_structure("|");
      for (std::uint64_t k = 0; k < width + padding; ++k) push_structure(" --- |");
      push_newline();
    }
  }
  in_table = outer_in_table;
  if (grid.row_count() > 0) ensure_newline();
}

WalkTask MarkdownConverter::table_row_outside(NodeId element) {
  push_structure("|");
  co_await convert_children(element);
  // A row is a line of its own where lines are still written.
  if (prefixes_spent()) {
    ensure_newline();
  } else {
    push_newline();
  }
}

WalkTask MarkdownConverter::table_cell_outside(NodeId element) {
  push_space();
  size_t start = 0;
  co_await cell_text(element, start);
  push_structure(" |");
}

}  // namespace vellumry::converter
