// Pipe tables: one line per row, a separator after the header row, cells
// flattened to one line.
#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <utility>

#include "converter/converter.hpp"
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

// A table's cells row after row; their spans are set by assign_spans.
TableGrid cells_of(const html::DocumentTree& tree, const std::vector<html::NodeId>& rows) {
  TableGrid grid;
  grid.row_start.reserve(rows.size() + 1);
  grid.row_start.push_back(0);
  for (html::NodeId row : rows) {
    for_each_cell(tree, row, [&](html::NodeId cell) { grid.cells.push_back(cell); });
    grid.row_start.push_back(grid.cells.size());
  }
  return grid;
}

// The columns each cell covers. Spans are capped per table, not per cell:
// the copies of spanning cells beyond the first come out of one allowance
// per table (browsers' limit of 1000 columns, or one per cell of the table
// when it has more), so that no table grows beyond a small multiple of its
// cells; past it a spanning cell covers one column. Many small tables would
// still each take their thousand columns, so the columns added also come out
// of `document_columns`, the document's allowance: once it is spent, every
// cell covers one column.
void assign_spans(const html::DocumentTree& tree, TableGrid& grid, std::uint64_t& document_columns) {
  std::uint64_t extra = std::max<std::uint64_t>(kMaxColumnSpan, grid.cells.size());
  grid.spans.clear();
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
}

// The table's captions, in order: those with something to show.
std::vector<html::NodeId> captions_of(const html::DocumentTree& tree, html::NodeId table) {
  std::vector<html::NodeId> captions;
  for (html::NodeId child : tree.children(table)) {
    if (!tree.is_element(child) || tree.local_name(child) != "caption") continue;
    bool shows = false;
    for (html::NodeId n : tree.children(child))
      shows = shows || tree.is_element(n) || (tree.is_text(n) && !text::trim_white_space(tree.text(n)).empty());
    if (shows) captions.push_back(child);
  }
  return captions;
}

// A table that only frames its content, as generators put around examples,
// notes and page headers: no header cell, no caption, one row or one column.
bool is_layout_table(const html::DocumentTree& tree, const TableGrid& grid, bool has_caption) {
  if (has_caption) return false;
  for (html::NodeId cell : grid.cells)
    if (tree.local_name(cell) == "th") return false;
  size_t rows_with_cells = 0;
  size_t widest = 0;
  for (size_t r = 0; r < grid.row_count(); ++r) {
    if (grid.begin(r) == grid.end(r)) continue;
    ++rows_with_cells;
    widest = std::max(widest, grid.end(r) - grid.begin(r));
  }
  return rows_with_cells <= 1 || widest <= 1;
}

// A number attribute of a cell as a browser reads it (leading whitespace,
// digits, whatever follows ignored), or nothing when it has none.
std::optional<std::uint64_t> cell_number(const html::DocumentTree& tree, html::NodeId cell, std::string_view name,
                                         std::uint64_t limit) {
  auto value = tree.attribute(cell, name);
  if (!value) return std::nullopt;
  std::string_view v = *value;
  size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == '\n' || v[i] == '\f' || v[i] == '\r')) ++i;
  if (i < v.size() && v[i] == '+') ++i;
  if (i >= v.size() || v[i] < '0' || v[i] > '9') return std::nullopt;
  std::uint64_t n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = std::min(n * 10 + static_cast<std::uint64_t>(v[i] - '0'), limit);
  return n;
}

// The start tag of a cell written as HTML: its name and the columns and rows
// it spans, as numbers only.
std::string cell_start_tag(const html::DocumentTree& tree, html::NodeId cell) {
  std::string tag = "<";
  tag += tree.local_name(cell);
  // Browsers read at most 1000 columns and 65534 rows; 0 rows is "to the end
  // of the section", 0 columns one column.
  if (auto columns = cell_number(tree, cell, "colspan", kMaxColumnSpan); columns && *columns > 1)
    tag += " colspan=\"" + std::to_string(*columns) + "\"";
  if (auto rows = cell_number(tree, cell, "rowspan", 65534); rows && *rows != 1)
    tag += " rowspan=\"" + std::to_string(*rows) + "\"";
  tag += ">";
  return tag;
}

// Cells spanning rows keep the cells below them in their columns: each row
// gets a copy of every cell above that covers one of its columns, where that
// column stands. A row's span reaches at most to the end of its row group
// (0: to that end), as browsers read it.
class RowSpans {
 public:
  static constexpr size_t kEmpty = static_cast<size_t>(-1);

  // The copies come out of `document_columns`, the document's allowance of
  // columns added; a table whose copies would overspend it keeps its rows as
  // they are.
  RowSpans(const html::DocumentTree& tree, const std::vector<html::NodeId>& rows, const TableGrid& grid,
           std::uint64_t& document_columns)
      : grid_(grid) {
    for (html::NodeId cell : grid.cells) {
      if (auto value = tree.attribute(cell, "rowspan"); value && *value != "1") {
        any_ = true;
        break;
      }
    }
    if (!any_) return;
    // Where each row's group ends: the rows of one parent, one after another.
    std::vector<size_t> group_end(rows.size());
    for (size_t r = rows.size(); r-- > 0;)
      group_end[r] = r + 1 < rows.size() && tree.parent(rows[r + 1]) == tree.parent(rows[r]) ? group_end[r + 1] : r + 1;
    row_spans_.assign(grid.cells.size(), 1);
    for (size_t r = 0; r < grid.row_count(); ++r) {
      const std::uint64_t left = group_end[r] - r;
      for (size_t c = grid.begin(r); c < grid.end(r); ++c) {
        const auto n = cell_number(tree, grid.cells[c], "rowspan", 65534);
        if (n) row_spans_[c] = *n == 0 || *n > left ? left : *n;
      }
    }
    // The copies each row gets, counted once beforehand for the header's width.
    carried_.assign(grid.row_count(), 0);
    for (size_t r = 0; r < grid.row_count(); ++r) {
      if (grid.begin(r) == grid.end(r)) continue;
      start_row(r);
      for (size_t c = grid.begin(r); c < grid.end(r); ++c) carried_[r] += before_cell(c).size();
      carried_[r] += end_row().size();
    }
    columns_.clear();
    std::uint64_t total = 0;
    for (std::uint64_t n : carried_) total += n;
    if (total > document_columns) {
      any_ = false;
      return;
    }
    document_columns -= total;
  }

  std::uint64_t carried_in(size_t r) const { return any_ ? carried_[r] : 0; }
  bool spans_down(size_t cell) const { return any_ && row_spans_[cell] > 1; }

  void start_row(size_t) { column_ = 0; }
  // The copies that stand before `cell` in its row; the cell then takes its columns.
  const std::vector<size_t>& before_cell(size_t cell) {
    out_.clear();
    if (!any_) return out_;
    while (column_ < columns_.size() && columns_[column_].rows > 0) take(column_++);
    const std::uint64_t span = grid_.spans[cell];
    if (span == 0) return out_;
    if (row_spans_[cell] > 1) {
      if (columns_.size() < column_ + span) columns_.resize(column_ + span);
      for (std::uint64_t k = 0; k < span; ++k) columns_[column_ + k] = {row_spans_[cell] - 1, cell};
    }
    column_ += span;
    return out_;
  }
  // The copies after the row's last cell (empty cells for the columns
  // between them).
  const std::vector<size_t>& end_row() {
    out_.clear();
    if (!any_) return out_;
    size_t last = column_;
    for (size_t k = column_; k < columns_.size(); ++k)
      if (columns_[k].rows > 0) last = k + 1;
    for (; column_ < last; ++column_) {
      if (columns_[column_].rows > 0) {
        take(column_);
      } else {
        out_.push_back(kEmpty);
      }
    }
    return out_;
  }

 private:
  struct Carry {
    std::uint64_t rows = 0;  // rows below still covered
    size_t cell = 0;
  };
  void take(size_t column) {
    --columns_[column].rows;
    out_.push_back(columns_[column].cell);
  }

  const TableGrid& grid_;
  bool any_ = false;
  std::vector<std::uint64_t> row_spans_;
  std::vector<std::uint64_t> carried_;
  std::vector<Carry> columns_;
  size_t column_ = 0;
  std::vector<size_t> out_;
};

}  // namespace

WalkTask MarkdownConverter::cell_text(NodeId cell, bool table_cell, size_t& start) {
  // A cell is flattened to one line as it is written (see emit): the
  // prefixes of the containers around the table and the phrase elements
  // around it play no part inside.
  Markers markers = std::exchange(markers_, {});
  LineWriter<MarkdownConverter>::AroundCell around = lines_.enter_cell(table_cell);
  start = lines_.out().size();
  row_and_cell_anchors(cell, AnchorForm::Inline);
  co_await convert_children(cell);
  lines_.leave_cell(std::move(around), start);
  // The markers around the cell, and no closer the cell wrote for one after it to continue.
  markers_ = std::move(markers);
}

bool MarkdownConverter::cell_holds_blocks(NodeId cell) const {
  // Blocks a one-line cell cannot carry, or content on both sides of a block
  // boundary (several paragraphs). Nested tables are not looked into: the
  // walk over a page's tables stays linear however they nest.
  bool content = false;
  bool boundary = false;
  auto is_boundary = [&](NodeId n) { return is_block_element(n) && tree_.local_name(n) != "figcaption"; };
  NodeId n = tree_.first_child(cell);
  while (n != html::kNoNode) {
    bool descend = false;
    if (tree_.is_text(n)) {
      if (!text::trim_white_space(tree_.text(n)).empty()) {
        if (boundary) return true;
        content = true;
      }
    } else if (tree_.is_element(n)) {
      const std::string_view name = tree_.local_name(n);
      static constexpr std::string_view kBlocks[] = {"pre", "ul", "ol", "li", "h1", "h2", "h3", "h4", "h5", "h6",
                                                     "blockquote", "table", "dl", "dt", "dd", "hr"};
      if (std::ranges::find(kBlocks, name) != std::end(kBlocks)) return true;
      if (name == "img") {
        if (boundary) return true;
        content = true;
      } else if (!is_skipped_element(n)) {
        if (is_boundary(n) && content) boundary = true;
        descend = true;
      }
    }
    if (descend && tree_.first_child(n) != html::kNoNode) {
      n = tree_.first_child(n);
      continue;
    }
    // Leave n and every ancestor it ends, up to the cell.
    while (true) {
      if (tree_.is_element(n) && is_boundary(n) && content) boundary = true;
      if (tree_.next_sibling(n) != html::kNoNode) {
        n = tree_.next_sibling(n);
        break;
      }
      n = tree_.parent(n);
      if (n == cell || n == html::kNoNode) {
        n = html::kNoNode;
        break;
      }
    }
  }
  return false;
}

WalkTask MarkdownConverter::convert_as_blocks(const std::vector<NodeId>& elements) {
  // Each element's content is a block of its own, as a div's would be.
  for (NodeId element : elements) {
    if (!lines_.at_block_start() && !lines_.out().empty() && (lines_.gap_pending() || lines_.line_has_content())) lines_.ensure_blank_line();
    lines_.drop_gap();
    row_and_cell_anchors(element, AnchorForm::Block);
    co_await convert_children(element);
    if (!lines_.out().empty()) lines_.want_gap();
  }
}

void MarkdownConverter::html_tag(std::string_view tag) {
  lines_.end_line();
  lines_.drop_gap();
  lines_.push_structure(tag);
}

void MarkdownConverter::html_line(std::string_view tag) {
  html_tag(tag);
  lines_.push_newline();
}

WalkTask MarkdownConverter::html_cell(std::string start_tag, std::string_view end_tag,
                                      const std::vector<NodeId>& content) {
  // "<td>", a blank line, the content as Markdown, a blank line, "</td>": a
  // renderer ends the block of HTML at the blank line and reads the content
  // as Markdown. A cell that writes nothing is "<td></td>".
  html_tag(start_tag);
  const size_t before = lines_.out().size();
  const size_t prefixes = lines_.prefixes().written();
  const size_t content_end = lines_.content_end();
  const std::uint64_t lines = lines_.content_lines();
  lines_.push_newline();
  lines_.blank_line_now();
  co_await convert_as_blocks(content);
  if (lines_.content_lines() == lines) {
    lines_.take_back_to(before);
    lines_.prefixes().set_written(prefixes);
    lines_.line_resumed();
    lines_.set_content_end(std::min(content_end, before));
    markers_.last_closed.reset();
    lists_.last.reset();
  } else {
    lines_.blank_line_now();
  }
  lines_.drop_gap();
  lines_.push_structure(end_tag);
  lines_.push_newline();
}

WalkTask MarkdownConverter::html_table(NodeId element, const std::vector<NodeId>& rows,
                                       const std::vector<NodeId>& captions) {
  // The cells hold blocks: lists and phrase elements around the table play
  // no part inside, and the cells' text is written as any other text.
  Markers markers = std::exchange(markers_, {});
  Lists lists = std::exchange(lists_, {});
  last_code_span_.reset();

  html_line("<table>");
  if (!captions.empty()) co_await html_cell("<caption>", "</caption>", captions);
  std::string_view section;
  std::vector<NodeId> cell(1);
  for (NodeId row : rows) {
    bool has_cells = false;
    for_each_cell(tree_, row, [&](NodeId) { has_cells = true; });
    if (!has_cells) continue;
    const NodeId parent = tree_.parent(row);
    const std::string_view wanted = parent != element && tree_.local_name(parent) == "thead" ? "thead" : "tbody";
    if (wanted != section) {
      if (!section.empty()) html_line(section == "thead" ? "</thead>" : "</tbody>");
      section = wanted;
      html_line(section == "thead" ? "<thead>" : "<tbody>");
    }
    html_line("<tr>");
    tables_.row_anchor = row;
    for (NodeId child = tree_.first_child(row); child != html::kNoNode; child = tree_.next_sibling(child)) {
      if (!tree_.is_element(child)) continue;
      const std::string_view name = tree_.local_name(child);
      if (name != "td" && name != "th") continue;
      cell[0] = child;
      co_await html_cell(cell_start_tag(tree_, child), name == "th" ? "</th>" : "</td>", cell);
    }
    html_line("</tr>");
    tables_.row_anchor = html::kNoNode;
  }
  if (!section.empty()) html_line(section == "thead" ? "</thead>" : "</tbody>");
  html_line("</table>");
  // Where the prefixes are spent the blocks after the table are one line,
  // with no blank line before it: without one here that line would be read
  // as part of the table's block of HTML, its text as raw HTML.
  if (lines_.prefixes().spent()) lines_.blank_line_now();

  // (A list ended before the table stays the last one: the table's tags
  // stand between it and any list after the table.)
  markers_ = std::move(markers);
  lists_ = std::move(lists);
  last_code_span_.reset();
  lines_.set_block_start(false);
}

WalkTask MarkdownConverter::table(NodeId element) {
  lines_.ensure_blank_line();
  const std::vector<NodeId> rows = rows_of(tree_, element);
  const std::vector<NodeId> captions = captions_of(tree_, element);
  TableGrid grid = cells_of(tree_, rows);
  bool words = lines_.one_line() || !lines_.prefixes().lines_fit(rows.size() + 2);
  // Cells holding blocks: a table that only frames them gives them as the
  // blocks they are; any other is written as HTML with Markdown in its cells.
  // (Inside a cell that is flattened anyway, the table is flattened with it.)
  if (!words && lines_.cell().depth == 0 &&
      std::ranges::any_of(grid.cells, [&](NodeId cell) { return cell_holds_blocks(cell); })) {
    if (is_layout_table(tree_, grid, !captions.empty())) {
      co_await convert_as_blocks(grid.cells);
      co_return;
    }
    // Every tag is a line, a cell at least four.
    if (lines_.prefixes().lines_fit(2 * rows.size() + 4 * grid.cells.size() + 8)) {
      co_await html_table(element, rows, captions);
      co_return;
    }
    words = true;
  }
  if (words) {
    // Inside a heading or the text of a link around a picture everything is
    // one line: rows and separators would end it, so the cells are words.
    assign_spans(tree_, grid, tables_.span_column_budget);
    for (NodeId caption : captions) {
      lines_.ensure_newline();
      co_await convert_children(caption);
    }
    for (size_t r = 0; r < grid.row_count(); ++r) {
      anchor_for_id(rows[r], AnchorForm::Inline);
      for (size_t c = grid.begin(r); c < grid.end(r); ++c) {
        lines_.ensure_newline();
        anchor_for_id(grid.cells[c], AnchorForm::Inline);
        co_await convert_children(grid.cells[c]);
      }
    }
    co_return;
  }
  // The caption is a paragraph of its own before the table.
  if (!captions.empty()) {
    co_await convert_as_blocks(captions);
    lines_.ensure_blank_line();
  }
  assign_spans(tree_, grid, tables_.span_column_budget);
  RowSpans row_spans(tree_, rows, grid, tables_.span_column_budget);
  std::uint64_t widest = 0;
  for (size_t r = 0; r < grid.row_count(); ++r) widest = std::max(widest, grid.width(r) + row_spans.carried_in(r));

  // The text of each cell that spans rows, repeated in the rows below it.
  std::unordered_map<size_t, std::string> carried_text;
  const auto write_copy = [&](std::string_view text) {
    lines_.push_space();
    // The copies of a spanning cell come out of a budget: tables nested in
    // spanning cells would otherwise multiply their text at every level.
    // Past it a covered column stays empty; the content is still there once.
    if (text.size() <= tables_.span_copy_budget) {
      tables_.span_copy_budget -= text.size();
      lines_.push_structure(text);
    }
    lines_.push_structure(" |");
  };
  const auto write_carried = [&](const std::vector<size_t>& cells) {
    for (size_t cell : cells) write_copy(cell == RowSpans::kEmpty ? std::string_view() : carried_text[cell]);
  };
  for (size_t r = 0; r < grid.row_count(); ++r) {
    if (grid.begin(r) == grid.end(r)) continue;
    const bool header = r == 0;
    lines_.push_structure("|");
    tables_.row_anchor = rows[r];
    row_spans.start_row(r);
    for (size_t c = grid.begin(r); c < grid.end(r); ++c) {
      const std::uint64_t span = grid.spans[c];
      write_carried(row_spans.before_cell(c));
      if (span == 0) {
        // Written zero times: converted for its anchors and ids, then taken back.
        const size_t before = lines_.out().size();
        size_t start = 0;
        co_await cell_text(grid.cells[c], true, start);
        lines_.take_back_to(before);
        continue;
      }
      lines_.push_space();
      size_t start = 0;
      co_await cell_text(grid.cells[c], true, start);
      const size_t end = lines_.out().size();
      lines_.push_structure(" |");
      if (span > 1 || row_spans.spans_down(c)) {
        std::string text(lines_.out(), start, end - start);
        for (std::uint64_t k = 1; k < span; ++k) write_copy(text);
        if (row_spans.spans_down(c)) carried_text[c] = std::move(text);
      }
    }
    write_carried(row_spans.end_row());
    const std::uint64_t width = grid.width(r) + row_spans.carried_in(r);
    const std::uint64_t padding = header && widest > width ? widest - width : 0;
    for (std::uint64_t k = 0; k < padding; ++k) {
      lines_.push_space();
      lines_.push_structure(" |");
    }
    tables_.row_anchor = html::kNoNode;
    lines_.push_newline();
    if (header) {
      lines_.push_structure("|");
      for (std::uint64_t k = 0; k < width + padding; ++k) lines_.push_structure(" --- |");
      lines_.push_newline();
    }
  }
  if (grid.row_count() > 0) lines_.ensure_newline();
}

void MarkdownConverter::row_and_cell_anchors(NodeId cell, AnchorForm form) {
  if (tables_.row_anchor != html::kNoNode) anchor_for_id(std::exchange(tables_.row_anchor, html::kNoNode), form);
  anchor_for_id(cell, form);
}

WalkTask MarkdownConverter::table_row_outside(NodeId element) {
  lines_.push_structure("|");
  anchor_for_id(element, AnchorForm::Inline);
  co_await convert_children(element);
  // A row is a line of its own where lines are still written: in a heading
  // a line feed would end the heading in the middle of its link.
  if (lines_.one_line()) {
    lines_.ensure_newline();
  } else {
    lines_.push_newline();
  }
}

WalkTask MarkdownConverter::table_cell_outside(NodeId element) {
  lines_.push_space();
  size_t start = 0;
  co_await cell_text(element, false, start);
  lines_.push_structure(" |");
}

}  // namespace vellumry::converter
