/*
 * Breaks the long prose lines of a Markdown text at white space to fit a width counted in bytes.
 * wrap_markdown goes line by line: fence lines, lines inside a fence, lines is_structural picks
 * out and lines already short enough are copied, and the rest go through reflow. Each line written
 * ends in a line feed, even when the last input line had none.
 */
#include "converter/wrap.hpp"

#include "util/text.hpp"

namespace vellumry::converter {

namespace {

// Broken up, these lines could lose their Markdown meaning. Any digit after the indent is enough,
// so "2024 was dry" also stays whole.
bool is_structural(std::string_view line) {
  if (line.empty() || line.front() == '#' || line.front() == '>') return true;
  size_t pos = 0;
  while (pos < line.size()) {
    size_t p = pos;
    if (!text::is_white_space(text::next_code_point(line, p))) break;
    pos = p;
  }
  if (pos >= line.size()) return false;
  char c = line[pos];
  return c == '-' || c == '*' || c == '+' || (c >= '0' && c <= '9');
}

// Greedy fill: at width 10, "aaaa bbbb cccc" gives "aaaa bbbb" (4 + 1 + 4 = 9) and "cccc". A word
// longer than the width gets its own line, unbroken.
void reflow(std::string_view line, std::uint64_t width, std::string& out) {
  std::string current;
  bool first_line = true;
  for (std::string_view word : text::split_white_space(line)) {
    if (current.empty()) {
      current = word;
    } else if (current.size() + 1 + word.size() <= width) {
      current += ' ';
      current += word;
    } else {
      if (!first_line) out += '\n';
      out += current;
      first_line = false;
      current = word;
    }
  }
  if (!current.empty()) {
    if (!first_line) out += '\n';
    out += current;
  }
}

}  // namespace

std::string wrap_markdown(std::string_view text_in, std::uint64_t width) {
  std::string out;
  out.reserve(text_in.size() + text_in.size() / 16);
  bool in_fence = false;
  size_t start = 0;
  while (start < text_in.size()) {
    size_t newline = text_in.find('\n', start);
    size_t end = newline == std::string_view::npos ? text_in.size() : newline;
    std::string_view line = text_in.substr(start, end - start);
    if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    start = newline == std::string_view::npos ? text_in.size() : newline + 1;

    if (line.starts_with("```") || line.starts_with("~~~")) {
      in_fence = !in_fence;
      out += line;
    } else if (in_fence || is_structural(line) || line.size() <= width) {
      out += line;
    } else {
      reflow(line, width, out);
    }
    out += '\n';
  }
  return out;
}

}  // namespace vellumry::converter
