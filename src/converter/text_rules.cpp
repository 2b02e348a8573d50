#include "converter/text_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>

#include "util/text.hpp"

namespace vellumry::converter {

namespace {

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

void normalize_whitespace_into(std::string_view t, std::string& out) {
  out.clear();
  bool pending_space = false;
  for (char c : t) {
    // A carriage return would end the line in a renderer: whitespace like a line feed.
    if (c == '\n' || c == ' ' || c == '\t' || c == '\r') {
      pending_space = true;
      continue;
    }
    if (pending_space) {
      out.push_back(' ');
      pending_space = false;
    }
    out.push_back(c);
  }
  if (pending_space) out.push_back(' ');
  std::string_view trimmed = text::trim_white_space(out);
  if (trimmed.size() == out.size()) return;
  const size_t start = static_cast<size_t>(trimmed.data() - out.data());
  const size_t length = trimmed.size();
  out.erase(0, start);
  out.resize(length);
}

std::string normalize_whitespace(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  normalize_whitespace_into(t, out);
  return out;
}

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }
// White space as a GFM renderer reads it around addresses: a form feed or a
// vertical tab neither ends a bare address nor may come before a "www." one.
bool is_markdown_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A no-break or other non-ASCII space at `at`: a reader's end of an address
// that the renderer's link runs across.
bool is_wide_space_at(std::string_view s, size_t at) {
  if (static_cast<unsigned char>(s[at]) < 0x80) return false;
  return text::is_white_space(text::next_code_point(s, at));
}

// Whether the renderer's link would run on from the end of an address into
// `rest`: across a non-ASCII space, or to a '<', where it would take the
// backslash that keeps the '<' inert. The address must then be ended where it
// is written.
bool link_runs_on(std::string_view rest) {
  for (size_t k = 0; k < rest.size() && !is_markdown_space(rest[k]); ++k) {
    if (rest[k] == '<' || is_wide_space_at(rest, k)) return true;
  }
  return false;
}

bool starts_with_ascii_icase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t k = 0; k < prefix.size(); ++k) {
    char c = s[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[k]) return false;
  }
  return true;
}

// The length of the web address at the start of `rest` that a GFM renderer
// links by itself (its extended autolinks), or 0. `before` is the character
// written just before it (0 for none).
size_t autolink_length(std::string_view rest, char before) {
  size_t domain = 0;
  bool www = false;
  if (starts_with_ascii_icase(rest, "http://") || starts_with_ascii_icase(rest, "https://") ||
      starts_with_ascii_icase(rest, "ftp://")) {
    // The scheme must not continue a word.
    if (before != 0 && is_ascii_alpha(before)) return 0;
    domain = rest.find("://") + 3;
  } else if (rest.starts_with("www.")) {
    if (before != 0 && !is_markdown_space(before) && before != '*' && before != '_' && before != '~' && before != '(')
      return 0;
    www = true;
  } else {
    return 0;
  }
  // The domain: letters, digits, hyphens and dots (underscores are left to
  // the ordinary escaping, which a renderer may not link around).
  if (domain >= rest.size()) return 0;
  // A control character is written as U+FFFD, which the renderer takes for
  // a letter of the domain as it does any non-ASCII character.
  const auto host_char = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return is_ascii_alnum(c) || b >= 0x7F || (b < 0x20 && !is_markdown_space(c));
  };
  if (!host_char(rest[domain])) return 0;
  size_t j = domain + 1;
  size_t dots = 0;
  for (; j < rest.size(); ++j) {
    const char c = rest[j];
    if (c == '_') return 0;
    if (is_wide_space_at(rest, j)) break;
    if (c == '.') {
      ++dots;
    } else if (!host_char(c) && c != '-') {
      break;
    }
  }
  if (www && dots == 0) return 0;
  size_t end = j;
  while (end < rest.size() && !is_markdown_space(rest[end]) && rest[end] != '<' && !is_wide_space_at(rest, end)) ++end;
  // Trailing punctuation, unbalanced closing parentheses and a trailing
  // character reference are not part of the link.
  while (end > 0) {
    const char c = rest[end - 1];
    if (std::string_view("?!.,:*_~'\"").find(c) != std::string_view::npos) {
      --end;
    } else if (c == ';') {
      size_t k = end - 1;
      while (k > 0 && is_ascii_alpha(rest[k - 1])) --k;
      end = k > 0 && k < end - 1 && rest[k - 1] == '&' ? k - 1 : end - 1;
    } else if (c == ')') {
      size_t open = 0, close = 0;
      for (size_t k = 0; k < end; ++k) {
        open += rest[k] == '(';
        close += rest[k] == ')';
      }
      if (close <= open) break;
      --end;
    } else {
      break;
    }
  }
  // "www." itself, its dot trimmed, is no address.
  if (www && end <= 4) return 0;
  return end > domain ? end : 0;
}

}  // namespace

bool is_bracketable_address(std::string_view address) {
  // Angle brackets make an autolink only around a scheme: "<www>" would be a tag.
  return address.find("://") != std::string_view::npos && std::ranges::none_of(address, [](char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == '<' || c == '>' || c == 0x7f;
  });
}

void append_unlinked_address(std::string& out, std::string_view address) {
  const size_t cut = address.starts_with("www.") ? 3 : address.find(':');
  out.append(address.substr(0, cut));
  for (size_t i = cut; i < address.size(); ++i) {
    const char c = address[i];
    const bool punctuation = (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
                             (c >= '{' && c <= '~');
    const bool cell_pipe = c == '|' || (c == '\\' && i + 1 < address.size() && address[i + 1] == '|');
    if (punctuation && !cell_pipe) out.push_back('\\');
    out.push_back(c);
  }
}

namespace {

size_t backslashes_before(std::string_view text, size_t at) {
  size_t run = 0;
  while (run < at && text[at - 1 - run] == '\\') ++run;
  return run;
}

// An address written so that the renderer's link ends with it: in angle
// brackets, or, where brackets cannot go, not linked at all. `backslashes`:
// how many stand right before it in the output.
void append_ended_address(std::string& out, std::string_view address, size_t backslashes) {
  if (is_bracketable_address(address)) {
    // A lone backslash of the text before the address stood for itself
    // before a letter; before the bracket it would escape it.
    if (backslashes % 2 == 1) out.push_back('\\');
    out.push_back('<');
    out.append(address);
    out.push_back('>');
  } else {
    append_unlinked_address(out, address);
  }
}

}  // namespace

bool starts_reference(std::string_view rest) {
  size_t k = 1;
  if (k < rest.size() && rest[k] == '#') {
    ++k;
    const bool hex = k < rest.size() && (rest[k] == 'x' || rest[k] == 'X');
    if (hex) ++k;
    const size_t digits_start = k;
    while (k < rest.size() && (hex ? std::isxdigit(static_cast<unsigned char>(rest[k])) : is_ascii_digit(rest[k]))) ++k;
    return k > digits_start && k - digits_start <= (hex ? 6u : 7u) && k < rest.size() && rest[k] == ';';
  }
  if (k >= rest.size() || !is_ascii_alpha(rest[k])) return false;
  while (k < rest.size() && is_ascii_alnum(rest[k]) && k < 40) ++k;
  return k < rest.size() && rest[k] == ';';
}

namespace {

// The whitespace that normalization collapses into one space.
bool is_collapsible(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The rest of a line made of one character (and spaces) would be a thematic
// break or a setext underline.
bool is_marker_run(std::string_view rest, char c) {
  size_t count = 0;
  for (char d : rest) {
    if (d == c) {
      ++count;
    } else if (!is_collapsible(d)) {
      return false;
    }
  }
  return c == '=' || c == '-' ? count >= 1 : count >= 3;
}

// The rest of a line that is one cell of a table's delimiter row (":--",
// "--:", ":-:"): under a line of text it would make that line a table header.
// Runs of dashes alone are thematic breaks, escaped as such.
bool is_delimiter_cell(std::string_view rest) {
  rest = rest.substr(0, rest.find_last_not_of(" \n\t\r") + 1);
  if (rest.find(':') == std::string_view::npos) return false;
  const size_t begin = rest.starts_with(':') ? 1 : 0;
  const size_t end = rest.size() > begin && rest.ends_with(':') ? rest.size() - 1 : rest.size();
  if (end <= begin) return false;
  return rest.substr(begin, end - begin).find_first_not_of('-') == std::string_view::npos;
}

// Whether '*', '_' or '~' standing between prev and next (0 for none) could
// open or close emphasis or strike-through. An underscore inside a word
// cannot; a tilde is taken as the text rule takes it.
bool delimiter_is_live(char c, char32_t prev, char32_t next) {
  const bool prev_space = prev == 0 || text::is_white_space(prev);
  const bool next_space = next == 0 || text::is_white_space(next);
  if (c == '~') return !prev_space || next == U'~';
  if (prev_space && next_space) return false;
  return !(c == '_' && !prev_space && !next_space && !text::is_punctuation(prev) && !text::is_punctuation(next));
}

}  // namespace

namespace {

// Bytes the escaping looks at: whitespace to collapse, the first letters of
// web addresses, and Markdown punctuation. Runs of other bytes are copied whole.
constexpr std::array<bool, 256> kEscapeAttention = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view(" \n\t\rhHfFw#*_+-=.)~&<>\\`|[]")) table[c] = true;
  return table;
}();

}  // namespace

void append_escaped_text(std::string& out, std::string_view t, const EscapeContext& context,
                         TrailingAddress* address_start) {
  if (address_start) *address_start = {};
  // The text is read as normalized (see normalize_whitespace) without being
  // copied: trimmed here, and each run of collapsible whitespace read as one
  // space where it is met. Every look around below sees such a run as a space.
  const std::string_view n = text::trim_white_space(t);
  const auto prev_of = [&](size_t i) -> std::optional<char32_t> {
    if (i == 0) {
      if (context.before == 0) return std::nullopt;
      return context.before;
    }
    if (is_collapsible(n[i - 1])) return U' ';
    size_t p = i;
    return text::previous_code_point(n, p);
  };
  const auto next_of = [&](size_t i) -> std::optional<char32_t> {
    if (i + 1 >= n.size()) return std::nullopt;
    if (is_collapsible(n[i + 1])) return U' ';
    size_t p = i + 1;
    return text::next_code_point(n, p);
  };
  const auto touches = [](std::optional<char32_t> c) { return c && !text::is_white_space(*c); };
  // Where the text starts a line, nothing in it may open a block.
  const bool line_start = context.line_start;
  size_t digits_at_start = 0;
  if (line_start) {
    while (digits_at_start < n.size() && is_ascii_digit(n[digits_at_start])) ++digits_at_start;
  }
  if (line_start && is_delimiter_cell(n)) out.push_back('\\');
  const auto last_written = [&]() -> char {
    if (!out.empty()) return out.back();
    return context.before < 0x80 ? static_cast<char>(context.before) : 'a';
  };
  // Bytes written as they are: all but Markdown punctuation, whitespace to
  // collapse (a lone space stays), and letters that start a web address.
  const auto plain = [&](size_t i) {
    const char c = n[i];
    if (!kEscapeAttention[static_cast<unsigned char>(c)]) return true;
    switch (c) {
      case ' ': return !is_collapsible(n[i + 1]);  // the trimmed text ends in no space
      case 'h':
      case 'H':
      case 'f':
      case 'F': return i + 1 == n.size() || (n[i + 1] | 0x20) != 't';
      case 'w': return !n.substr(i).starts_with("www.");
      default: return false;
    }
  };
  // The address last written, while the run of non-space characters it
  // starts goes on: a renderer's link takes in the whole run but for trailing
  // punctuation, so an escape written in that run would become part of the
  // address. The address is ended where it is written before any escape.
  struct RunAddress {
    size_t start;
    size_t length;
    bool reported;
  };
  std::optional<RunAddress> run_address;
  const auto end_run_address = [&] {
    if (!run_address) return;
    const RunAddress a = *run_address;
    run_address.reset();
    const std::string address = out.substr(a.start, a.length);
    std::string ended;
    append_ended_address(ended, address, backslashes_before(out, a.start));
    out.replace(a.start, a.length, ended);
    if (a.reported) *address_start = {};
  };
  const auto escape_mark = [&] {
    end_run_address();
    out.push_back('\\');
  };
  for (size_t i = 0; i < n.size(); ++i) {
    if (plain(i)) {
      size_t end = i + 1;
      while (end < n.size() && plain(end)) ++end;
      out.append(n.substr(i, end - i));
      i = end - 1;
      continue;
    }
    char c = n[i];
    if (is_collapsible(c)) {
      run_address.reset();
      out.push_back(' ');
      while (is_collapsible(n[i + 1])) ++i;
      continue;
    }
    if (c == 'h' || c == 'H' || c == 'f' || c == 'F' || c == 'w') {
      // A web address a renderer links by itself keeps its characters: an
      // escape inside it would become part of the address.
      const size_t length = autolink_length(n.substr(i), last_written());
      if (length > 0) {
        const std::string_view address = n.substr(i, length);
        const std::string_view rest = n.substr(i + length);
        const size_t run_end = static_cast<size_t>(std::ranges::find_if(rest, is_markdown_space) - rest.begin());
        if (link_runs_on(rest)) {
          append_ended_address(out, address, backslashes_before(out, out.size()));
          i += length - 1;
          continue;
        }
        const bool reported = address_start && run_end == rest.size();
        if (reported) {
          address_start->start = out.size();
          address_start->length = length;
        }
        if (run_end > 0) run_address = RunAddress{out.size(), length, reported};
        out.append(address);
        i += length - 1;
        continue;
      }
    }
    switch (c) {
      case '#':
        if (i == 0) escape_mark();
        out.push_back('#');
        break;
      case '*':
      case '_': {
        const auto next = next_of(i);
        const bool starts_item = c == '*' && i == 0 && line_start && (!next || text::is_white_space(*next));
        const bool run = i == 0 && line_start && is_marker_run(n, c);
        if (touches(next) || touches(prev_of(i)) || starts_item || run) escape_mark();
        out.push_back(c);
        break;
      }
      case '+':
      case '-': {
        const auto next = next_of(i);
        bool escape = i == 0 && next == U' ';
        if (i == 0 && line_start && (!next || text::is_white_space(*next))) escape = true;
        if (c == '-' && i == 0 && line_start && is_marker_run(n, c)) escape = true;
        if (escape) escape_mark();
        out.push_back(c);
        break;
      }
      case '=':
        if (i == 0 && line_start && is_marker_run(n, c)) escape_mark();
        out.push_back('=');
        break;
      case '.':
      case ')': {
        auto prev = prev_of(i);
        const bool ends_line_number =
            line_start && i == digits_at_start && digits_at_start > 0 && digits_at_start < 10 &&
            (i + 1 == n.size() || text::is_white_space(static_cast<unsigned char>(n[i + 1])));
        const bool after_digit =
            c == '.' && prev && is_ascii_digit(*prev) && i + 1 < n.size() && is_collapsible(n[i + 1]);
        if (ends_line_number || after_digit) escape_mark();
        out.push_back(c);
        break;
      }
      case '~': {
        // Tildes open fences and strike-through: one next to another, or one
        // that could close a struck run, is escaped.
        const auto next = next_of(i);
        const auto prev = prev_of(i);
        if (touches(prev) || next == U'~') escape_mark();
        out.push_back('~');
        break;
      }
      case '&':
        if (starts_reference(n.substr(i))) escape_mark();
        out.push_back('&');
        break;
      case '<':
      case '>':
      case '\\':
      case '`':
      case '|':
        escape_mark();
        out.push_back(c);
        break;
      case '[':
        end_run_address();
        out.append("&#91;");
        break;
      case ']':
        end_run_address();
        out.append("&#93;");
        break;
      default: out.push_back(c);
    }
  }
}

std::string escape_text(std::string_view t, const EscapeContext& context) {
  std::string out;
  out.reserve(t.size() + t.size() / 8);
  append_escaped_text(out, t, context);
  return out;
}

void clean_up_in_place(std::string& markdown, std::span<const std::pair<size_t, size_t>> verbatim) {
  // One pass over the buffer itself: lines are moved down whole; at each line
  // feed the spaces and tabs before it are taken back, and a third line feed
  // in a row is not written.
  const std::string_view whole(markdown);
  const std::string_view trimmed_start = text::trim_white_space(whole);
  if (trimmed_start.empty()) {
    markdown.clear();
    return;
  }
  char* data = markdown.data();
  const size_t size = markdown.size();
  size_t read = static_cast<size_t>(trimmed_start.data() - whole.data());
  size_t written = 0;
  while (read < size) {
    const void* found = std::memchr(data + read, '\n', size - read);
    const size_t newline = found ? static_cast<size_t>(static_cast<const char*>(found) - data) : size;
    if (written != read) std::memmove(data + written, data + read, newline - read);
    written += newline - read;
    if (newline == size) break;
    while (!verbatim.empty() && verbatim.front().second <= newline) verbatim = verbatim.subspan(1);
    if (!verbatim.empty() && verbatim.front().first <= newline) {
      data[written++] = '\n';
      read = newline + 1;
      continue;
    }
    while (written > 0 && (data[written - 1] == ' ' || data[written - 1] == '\t')) --written;
    if (!(written >= 2 && data[written - 1] == '\n' && data[written - 2] == '\n')) data[written++] = '\n';
    read = newline + 1;
  }
  markdown.resize(written);
  markdown.resize(text::trim_white_space(markdown).size());
}

std::string clean_up(std::string_view markdown) {
  std::string out(markdown);
  clean_up_in_place(out);
  return out;
}

namespace {

template <size_t N>
void append_replaced(std::string& out, std::string_view t, const std::array<std::pair<char, std::string_view>, N>& table) {
  // Runs without a character of the table are copied whole.
  size_t i = 0;
  while (i < t.size()) {
    size_t run = i;
    const std::string_view* to = nullptr;
    for (; run < t.size(); ++run) {
      for (const auto& entry : table) {
        if (t[run] == entry.first) {
          to = &entry.second;
          break;
        }
      }
      if (to) break;
    }
    out.append(t.substr(i, run - i));
    if (!to) break;
    out.append(*to);
    i = run + 1;
  }
}

template <size_t N>
std::string replace_chars(std::string_view t, const std::array<std::pair<char, std::string_view>, N>& table) {
  std::string out;
  out.reserve(t.size());
  append_replaced(out, t, table);
  return out;
}

// Alt texts keep their whitespace, but not their line breaks: a blank line
// would end the paragraph in the middle of the image, and indentation after
// it would start a code block. A grave accent would open a code span that
// runs past the closing bracket and takes the link apart.
constexpr std::array<std::pair<char, std::string_view>, 6> kLinkTextEscapes{
    {{'\\', "\\\\"}, {'[', "&#91;"}, {']', "&#93;"}, {'\n', " "}, {'\r', " "}, {'`', "\\`"}}};

}  // namespace

void append_escaped_link_text(std::string& out, std::string_view t) {
  // Character references and delimiters of the text would be read as such
  // inside the brackets too.
  if (t.find_first_of("&*_~") == std::string_view::npos) {
    append_replaced(out, t, kLinkTextEscapes);
    return;
  }
  const auto as_space = [](char32_t c) { return c == '\n' || c == '\r' ? U' ' : c; };
  for (size_t i = 0; i < t.size();) {
    const size_t next_special = t.find_first_of("&*_~", i);
    const size_t run_end = next_special == std::string_view::npos ? t.size() : next_special;
    append_replaced(out, t.substr(i, run_end - i), kLinkTextEscapes);
    if (run_end == t.size()) break;
    const char c = t[run_end];
    bool escape = false;
    if (c == '&') {
      escape = starts_reference(t.substr(run_end));
    } else {
      size_t p = run_end;
      const char32_t prev = run_end == 0 ? 0 : as_space(text::previous_code_point(t, p));
      p = run_end + 1;
      const char32_t next = run_end + 1 >= t.size() ? 0 : as_space(text::next_code_point(t, p));
      escape = delimiter_is_live(c, prev, next);
    }
    if (escape) out.push_back('\\');
    out.push_back(c);
    i = run_end + 1;
  }
}

void append_escaped_url(std::string& out, std::string_view t) {
  // Tabs and line breaks are dropped, as URL parsing drops them: a line break
  // would end the link and a blank line the paragraph, leaving the rest of the
  // attribute to be read as Markdown and HTML. What else a bare destination
  // cannot hold (parentheses, spaces, angle brackets, control characters) is
  // percent-encoded.
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t i = 0;
  while (i < t.size()) {
    size_t run = i;
    while (run < t.size()) {
      const auto byte = static_cast<unsigned char>(t[run]);
      if (byte <= 0x20 || byte == 0x7F || byte == '(' || byte == ')' || byte == '<' || byte == '>') break;
      ++run;
    }
    out.append(t.substr(i, run - i));
    if (run == t.size()) break;
    const char c = t[run];
    const auto byte = static_cast<unsigned char>(c);
    if (c != '\t' && c != '\n' && c != '\r') {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
    i = run + 1;
  }
}

std::string escape_url(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  append_escaped_url(out, t);
  return out;
}

std::string escape_title(std::string_view t) {
  // Line breaks become spaces: a blank line inside the title would end the
  // link. A '<' stays inert even where the link does not hold.
  static constexpr std::array<std::pair<char, std::string_view>, 5> table{
      {{'\\', "\\\\"}, {'"', "\\\""}, {'\n', " "}, {'\r', " "}, {'<', "\\<"}}};
  std::string out = replace_chars(t, table);
  // A character reference in the title would be shown as its character. Its
  // '&' is written as a reference itself: renderers decode a title's
  // references before its escapes, so a backslash would stay in sight.
  for (size_t at = out.find('&'); at != std::string::npos; at = out.find('&', at + 1)) {
    if (!starts_reference(std::string_view(out).substr(at))) continue;
    out.insert(at + 1, "amp;");
    at += 4;
  }
  return out;
}

std::string escape_attribute(std::string_view t) {
  // Line breaks and tabs as references too: written raw, a line break would
  // take the prefix of the container around it (a quotation's "> ") into the
  // value, and a table cell would turn them into spaces.
  static constexpr std::array<std::pair<char, std::string_view>, 7> table{{{'&', "&amp;"},
                                                                          {'"', "&quot;"},
                                                                          {'<', "&lt;"},
                                                                          {'>', "&gt;"},
                                                                          {'\n', "&#10;"},
                                                                          {'\r', "&#13;"},
                                                                          {'\t', "&#9;"}}};
  return replace_chars(t, table);
}

std::string escape_angle(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  append_escaped_angle(out, t);
  return out;
}

void append_escaped_angle(std::string& out, std::string_view t) {
  // Only a '<' needs anything, and what comes before it.
  if (t.find('<') == std::string_view::npos) {
    out.append(t);
    return;
  }
  bool word_has_address = false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\\') {
      // Backslashes right before a '<' are doubled, or they would escape the
      // backslash that keeps the '<' inert.
      size_t run = i;
      while (run < t.size() && t[run] == '\\') ++run;
      const bool before_angle = run < t.size() && t[run] == '<';
      out.append(t.substr(i, run - i));
      if (before_angle) out.append(t.substr(i, run - i));
      i = run - 1;
    } else if (t[i] == '<') {
      // After a bare web address the renderer links up to the '<' and would
      // take the backslash into the link, leaving the '<' live.
      out.append(word_has_address ? "&lt;" : "\\<");
    } else {
      if (is_markdown_space(t[i])) word_has_address = false;
      if (t.substr(i).starts_with("://") || t.substr(i).starts_with("www.")) word_has_address = true;
      out.push_back(t[i]);
    }
  }
}

void append_cell_text(std::string& out, std::string_view t, char before, size_t backslashes,
                      TrailingAddress* address) {
  const size_t out_start = out.size();
  // An odd run of backslashes written before would escape the one that keeps
  // a leading '<' (or delimiter) inert.
  if (!t.empty() && std::string_view("<*_~&").find(t.front()) != std::string_view::npos && backslashes % 2 == 1)
    out.push_back('\\');
  bool word_has_address = false;
  // As in other text, an escape right after an address, in the run of
  // characters the renderer's link takes in, ends the address first.
  std::optional<std::pair<size_t, size_t>> run_address;
  bool run_address_reported = false;
  const auto end_run_address = [&] {
    if (!run_address) return;
    const auto [start, length] = *run_address;
    run_address.reset();
    std::string ended;
    append_ended_address(ended, out.substr(start, length), backslashes_before(out, start));
    out.replace(start, length, ended);
    if (run_address_reported) *address = {};
  };
  const auto prev_of = [&](size_t i) -> char32_t {
    if (i == 0) return static_cast<unsigned char>(before);
    size_t p = i;
    return text::previous_code_point(t, p);
  };
  const auto next_of = [&](size_t i) -> char32_t {
    if (i + 1 >= t.size()) return 0;
    size_t p = i + 1;
    return text::next_code_point(t, p);
  };
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if ((c == '*' || c == '_' || c == '~') && delimiter_is_live(c, prev_of(i), next_of(i))) {
      end_run_address();
      out.push_back('\\');
      out.push_back(c);
      continue;
    }
    if (c == '&' && starts_reference(t.substr(i))) {
      end_run_address();
      out.append("\\&");
      continue;
    }
    if (c == 'h' || c == 'H' || c == 'f' || c == 'F' || c == 'w') {
      const char last = out.size() > out_start ? out.back() : before;
      const size_t length = autolink_length(t.substr(i), last);
      if (length > 0) {
        const std::string_view address_text = t.substr(i, length);
        const std::string_view rest = t.substr(i + length);
        const size_t run_end = static_cast<size_t>(std::ranges::find_if(rest, is_markdown_space) - rest.begin());
        if (link_runs_on(rest)) {
          append_ended_address(out, address_text, backslashes_before(out, out.size()));
        } else {
          run_address_reported = address && run_end == rest.size();
          if (run_address_reported) {
            address->start = out.size();
            address->length = length;
          }
          if (run_end > 0) run_address = std::pair{out.size(), length};
          out.append(address_text);
        }
        i += length - 1;
        continue;
      }
    }
    if (c == '\\') {
      // A run of backslashes before a '<', a grave accent or at the end of the text (where
      // the next element's first character follows) is doubled, so that it
      // escapes nothing; so is any longer run (not before a pipe), whose
      // backslashes would escape each other.
      size_t run = i;
      while (run < t.size() && t[run] == '\\') ++run;
      out.append(t.substr(i, run - i));
      if (run == t.size() || std::string_view("<`*_~&").find(t[run]) != std::string_view::npos ||
          (run - i > 1 && t[run] != '|'))
        out.append(t.substr(i, run - i));
      i = run - 1;
    } else if (c == '`') {
      end_run_address();
      // A grave accent of the text would pair with a code span's and turn
      // code into Markdown and HTML, or text into code. Escaped even in a word
      // the renderer may link: there the link takes the backslash, which is
      // harmless, where an address it does not link would leave the accent bare.
      out.append("\\`");
    } else if (c == '<') {
      // After an address the renderer did not take as one of ours, its link
      // could still run on to this '<' and take the backslash.
      out.append(word_has_address ? "&lt;" : "\\<");
    } else if (c == '[') {
      end_run_address();
      // A bracket of the text would open a link with a later "](", and a
      // renderer links no bare address after a bracket left open, where the
      // address's own characters would then be read as Markdown.
      out.append("&#91;");
    } else {
      if (is_markdown_space(c)) {
        word_has_address = false;
        run_address.reset();
      }
      // A renderer links "://" only after a scheme's letters.
      if ((t.substr(i).starts_with("://") && i > 0 && is_ascii_alpha(t[i - 1])) || t.substr(i).starts_with("www."))
        word_has_address = true;
      out.push_back(c);
    }
  }
}

std::string heading_slug(std::string_view text_in) {
  // A renderer takes the heading's text without the whitespace around it.
  const std::string lower = text::to_lower(text::trim_white_space(text_in));
  std::string slug;
  slug.reserve(lower.size());
  for (size_t pos = 0; pos < lower.size();) {
    const size_t start = pos;
    const char32_t c = text::next_code_point(lower, pos);
    if (c == ' ') {
      slug.push_back('-');
    } else if (c == '-' || text::is_word_character(c)) {
      slug.append(lower, start, pos - start);
    }
  }
  return slug;
}

std::string detect_language(std::string_view class_value) {
  static constexpr std::string_view kKnown[] = {
      "bash", "c",    "cpp",    "csharp", "css",  "go",   "html",  "java",  "javascript",
      "js",   "json", "kotlin", "markdown", "md", "php",  "python", "ruby", "rust",
      "scala", "shell", "sql",  "swift",  "ts",   "typescript", "xml", "yaml"};
  for (std::string_view token : text::split_white_space(class_value)) {
    if (token.starts_with("language-")) return std::string(token.substr(9));
    if (token.starts_with("lang-")) return std::string(token.substr(5));
    for (std::string_view known : kKnown)
      if (token == known) return std::string(token);
  }
  return {};
}

}  // namespace vellumry::converter
