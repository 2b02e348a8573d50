#include "markdown/wrap.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "util/text.hpp"

namespace vellumry::markdown {

namespace {

struct Fence {
  char c = 0;
  size_t length = 0;
};

// A fence line after up to a few leading spaces: three or more grave accents
// or tildes.
std::optional<Fence> fence_of(std::string_view rest) {
  if (rest.empty() || (rest.front() != '`' && rest.front() != '~')) return std::nullopt;
  size_t run = 0;
  while (run < rest.size() && rest[run] == rest.front()) ++run;
  if (run < 3) return std::nullopt;
  // A backtick fence's info string holds no backtick: such a line is a code span.
  if (rest.front() == '`' && rest.find('`', run) != std::string_view::npos) return std::nullopt;
  return Fence{rest.front(), run};
}

bool closes(const Fence& open, std::string_view rest) {
  auto fence = fence_of(rest);
  return fence && fence->c == open.c && fence->length >= open.length &&
         text::trim_white_space(rest.substr(fence->length)).empty();
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The rest of a line after the markers of the list items it opens ("- ",
// "1. "): a code block that is an item's first block has its fence there.
std::string_view after_item_markers(std::string_view rest) {
  while (true) {
    size_t marker = 0;
    if (rest.starts_with("- ") || rest.starts_with("* ") || rest.starts_with("+ ")) {
      marker = 1;
    } else {
      while (marker < rest.size() && marker < 9 && is_ascii_digit(rest[marker])) ++marker;
      if (marker == 0 || marker + 1 >= rest.size() || (rest[marker] != '.' && rest[marker] != ')') ||
          rest[marker + 1] != ' ')
        return rest;
      ++marker;
    }
    rest.remove_prefix(marker);
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  }
}

// A word that would open a block, or raw HTML, at the start of a line.
bool starts_block(std::string_view word) {
  // A renderer's block rules count form feeds and vertical tabs as spaces: a
  // word of nothing else never starts a line, the word after it would.
  const size_t first = word.find_first_not_of("\v\f");
  if (first == std::string_view::npos) return true;
  word = word.substr(first, word.find_last_not_of("\v\f") + 1 - first);
  // A table's delimiter row, which makes the line before it a header.
  if (word.find('-') != std::string_view::npos && word.find_first_not_of("-:|\v\f") == std::string_view::npos)
    return true;
  const char c = word.front();
  if (c == '#' || c == '>' || c == '|' || c == '<') return true;
  if (word.starts_with("```") || word.starts_with("~~~")) return true;
  // Runs of one marker character: list markers, rules, setext underlines.
  if (c == '-' || c == '+' || c == '*' || c == '=' || c == '_') {
    return word.find_first_not_of(c) == std::string_view::npos;
  }
  size_t digits = 0;
  while (digits < word.size() && is_ascii_digit(word[digits])) ++digits;
  return digits > 0 && digits < 10 && digits + 1 == word.size() && (word.back() == '.' || word.back() == ')');
}

// Lines break only where a space or tab separates words. Other white space
// (no-break spaces, vertical tabs, ideographic spaces...) is the page's own
// text, and a Markdown reader does not end an address at it: a break there
// would link a "www." that was text, or end a link early and let the escapes
// after it take effect. A no-break space must not break a line anyway.
bool is_break_space(char c) { return c == ' ' || c == '\t'; }

// Past the target and title of a link or picture that start at `i` (after
// its "("), read as a renderer reads them: a destination in angle brackets or
// up to a space or an unbalanced ")", then a title in quotes or parentheses
// only after a space. Where the shape is not a link's, the scan stops early:
// the rest stays one word as far as it has no space.
size_t end_of_target(std::string_view line, size_t i) {
  const auto skip_spaces = [&] {
    while (i < line.size() && is_break_space(line[i])) ++i;
  };
  skip_spaces();
  if (i < line.size() && line[i] == '<') {
    for (++i; i < line.size() && line[i] != '>'; ++i)
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
    if (i < line.size()) ++i;
  } else {
    int depth = 0;
    for (; i < line.size() && !is_break_space(line[i]); ++i) {
      const char d = line[i];
      if (d == '\\' && i + 1 < line.size()) {
        ++i;
      } else if (d == '(') {
        ++depth;
      } else if (d == ')') {
        if (depth == 0) break;
        --depth;
      }
    }
  }
  const size_t before_title = i;
  skip_spaces();
  if (i > before_title && i < line.size() && (line[i] == '"' || line[i] == '\'' || line[i] == '(')) {
    const char close = line[i] == '(' ? ')' : line[i];
    for (++i; i < line.size() && line[i] != close; ++i)
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
    if (i < line.size()) ++i;
    skip_spaces();
  }
  if (i < line.size() && line[i] == ')') ++i;
  return i;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }

// The end of the autolink ("<https://...>") or HTML tag that starts at the
// '<' at `i`, or npos. Both come before code spans to a renderer: a grave
// accent inside them opens none. Text '<' is always escaped in our Markdown,
// so a bare one starts something the converter wrote.
size_t end_of_angle(std::string_view line, size_t i) {
  size_t k = i + 1;
  if (k < line.size() && is_ascii_alpha(line[k])) {
    size_t colon = k + 1;
    while (colon < line.size() && (is_ascii_alnum(line[colon]) || line[colon] == '+' || line[colon] == '.' || line[colon] == '-'))
      ++colon;
    if (colon < line.size() && line[colon] == ':' && colon - k >= 2 && colon - k <= 32) {
      size_t end = colon + 1;
      while (end < line.size() && line[end] != '>' && line[end] != '<' && static_cast<unsigned char>(line[end]) > 0x20)
        ++end;
      if (end < line.size() && line[end] == '>') return end + 1;
    }
  }
  if (k < line.size() && line[k] == '/') ++k;
  if (k >= line.size() || !is_ascii_alpha(line[k])) return std::string_view::npos;
  char quote = 0;
  for (; k < line.size(); ++k) {
    const char d = line[k];
    if (quote != 0) {
      if (d == quote) quote = 0;
    } else if (d == '"' || d == '\'') {
      quote = d;
    } else if (d == '>') {
      return k + 1;
    } else if (d == '<') {
      return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

// The length of a bare web address at `i` that a renderer links, up to the
// next space or '<': its characters are the link's, a grave accent in it
// opens no code span. 0 when none starts there.
size_t bare_address_length(std::string_view line, size_t i, size_t word_start) {
  const std::string_view rest = line.substr(i);
  const auto starts = [&](std::string_view prefix) {
    return rest.size() >= prefix.size() && text::ascii_iequals(rest.substr(0, prefix.size()), prefix);
  };
  if (i > word_start && is_ascii_alnum(line[i - 1])) return 0;
  if (!starts("http://") && !starts("https://") && !starts("ftp://") && !starts("www.")) return 0;
  size_t end = 0;
  while (end < rest.size() && !is_break_space(rest[end]) && rest[end] != '<') ++end;
  return end;
}

// Words of a line, where code spans, links and images count as one word:
// breaking inside them would change what they are.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    if (is_break_space(line[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    int brackets = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (c == '\\' && i + 1 < line.size()) {
        i += 2;
        continue;
      }
      if (c == '<') {
        if (const size_t end = end_of_angle(line, i); end != std::string_view::npos) {
          i = end;
          continue;
        }
      }
      if (c == 'h' || c == 'H' || c == 'f' || c == 'F' || c == 'w' || c == 'W') {
        if (const size_t length = bare_address_length(line, i, start); length > 0) {
          i += length;
          continue;
        }
      }
      if (c == '`') {
        size_t run = 0;
        while (i + run < line.size() && line[i + run] == '`') ++run;
        // The span ends at the next run of the same length.
        size_t search = i + run;
        size_t end = std::string_view::npos;
        while (search < line.size()) {
          size_t found = line.find('`', search);
          if (found == std::string_view::npos) break;
          size_t other = 0;
          while (found + other < line.size() && line[found + other] == '`') ++other;
          if (other == run) {
            end = found + other;
            break;
          }
          search = found + other;
        }
        i = end == std::string_view::npos ? i + run : end;
        continue;
      }
      if (c == '[') {
        ++brackets;
        ++i;
        continue;
      }
      if (c == ']' && brackets > 0) {
        --brackets;
        ++i;
        if (i < line.size() && line[i] == '(') i = end_of_target(line, i + 1);
        continue;
      }
      if (brackets == 0 && is_break_space(c)) break;
      ++i;
    }
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

void reflow(std::string_view line, std::uint64_t width, std::string& out) {
  // Leading spaces are the line's place in a list item: every produced line keeps them.
  const size_t indent_size = line.find_first_not_of(' ') == std::string_view::npos ? 0 : line.find_first_not_of(' ');
  const std::string_view indent = line.substr(0, indent_size);
  std::string current;
  bool first_line = true;
  const auto emit = [&] {
    if (!first_line) out += '\n';
    out += indent;
    out += current;
    first_line = false;
  };
  // A first word that would open a block alone on its line ("=" under the
  // line before makes a heading) keeps the word after it, as in the page.
  bool joins_next = false;
  for (std::string_view word : words_of(line.substr(indent_size))) {
    if (current.empty()) {
      current = word;
      joins_next = starts_block(word);
    } else if (indent.size() + current.size() + 1 + word.size() <= width || starts_block(word) || joins_next) {
      current += ' ';
      current += word;
      joins_next = joins_next && starts_block(word);
    } else {
      emit();
      current = word;
    }
  }
  if (!current.empty()) emit();
}

}  // namespace

std::string wrap_markdown(std::string_view text_in, std::uint64_t width) {
  std::string out;
  out.reserve(text_in.size() + text_in.size() / 16);
  std::optional<Fence> fence;
  size_t start = 0;
  while (start < text_in.size()) {
    size_t newline = text_in.find('\n', start);
    size_t end = newline == std::string_view::npos ? text_in.size() : newline;
    std::string_view line = text_in.substr(start, end - start);
    if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    start = newline == std::string_view::npos ? text_in.size() : newline + 1;

    // Lines are judged after their container prefix (spaces, quotation marks).
    const size_t spaces = std::min(line.find_first_not_of(' '), line.size());
    const std::string_view rest = line.substr(spaces);
    const bool quoted = !rest.empty() && rest.front() == '>';
    if (fence) {
      if (!quoted && closes(*fence, rest)) fence.reset();
      out += line;
    } else if (!quoted && fence_of(after_item_markers(rest))) {
      fence = fence_of(after_item_markers(rest));
      out += line;
    } else if (rest.empty() || line.front() == '#' || quoted || rest.front() == '|' || rest.front() == '-' ||
               rest.front() == '*' || rest.front() == '+' || is_ascii_digit(rest.front()) || rest.front() == '#' ||
               line.size() <= width) {
      out += line;
    } else {
      reflow(line, width, out);
    }
    out += '\n';
  }
  return out;
}

}  // namespace vellumry::markdown
