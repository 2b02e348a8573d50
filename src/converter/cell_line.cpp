/*
 * Flattens text into a cell's single line, keeping pending whitespace and the trailing backslash
 * count between calls, so a space run or an escape may span two appends.
 */
#include "converter/cell_line.hpp"

#include "util/text.hpp"

namespace vellumry::converter {

void CellLine::append(std::string& out, std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      if (has_text) space_pending = true;
      continue;
    }
    if (!has_text && static_cast<unsigned char>(c) >= 0x80) {
      size_t pos = i;
      if (text::is_white_space(text::next_code_point(bytes, pos))) {
        // The loop's own increment then lands on the byte after this character.
        i = pos - 1;
        continue;
      }
    }
    write_pending_space(out);
    // After two backslashes, a pair, the pipe still needs its own; after one it is already
    // escaped.
    if (c == '|' && backslashes % 2 == 0) out.push_back('\\');
    backslashes = c == '\\' ? backslashes + 1 : 0;
    has_text = true;
    // The bytes up to the next whitespace, pipe or backslash go as they are.
    size_t end = i + 1;
    while (end < bytes.size()) {
      const char d = bytes[end];
      if (d == ' ' || d == '\n' || d == '\t' || d == '\r' || d == '|' || d == '\\') break;
      ++end;
    }
    // Ordinary bytes followed c, so a backslash there no longer ends the output.
    if (end > i + 1) backslashes = 0;
    out.append(bytes.substr(i, end - i));
    i = end - 1;
  }
}

}  // namespace vellumry::converter
