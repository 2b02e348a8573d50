#include "markdown/escape.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "markdown/autolink.hpp"
#include "util/text.hpp"

namespace vellumry::markdown {

namespace {

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

void normalize_whitespace_into(std::string_view t, std::string& out) {
  out.clear();
  bool pending_space = false;
  size_t i = 0;
  while (i < t.size()) {
    // A carriage return would end the line in a renderer: whitespace like a line feed.
    if (is_markdown_space(t[i])) {
      pending_space = true;
      ++i;
      continue;
    }
    if (pending_space) {
      out.push_back(' ');
      pending_space = false;
    }
    // A run of other bytes, with the single spaces between them, stays as it
    // is: it is copied whole.
    size_t end = i + 1;
    while (end < t.size()) {
      if (!is_markdown_space(t[end])) {
        ++end;
      } else if (t[end] == ' ' && end + 1 < t.size() && !is_markdown_space(t[end + 1])) {
        end += 2;
      } else {
        break;
      }
    }
    out.append(t.data() + i, end - i);
    i = end;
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

// The rest of a line made of one character (and spaces) would be a thematic
// break or a setext underline.
bool is_marker_run(std::string_view rest, char c) {
  size_t count = 0;
  for (char d : rest) {
    if (d == c) {
      ++count;
    } else if (!is_markdown_space(d)) {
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
    if (is_markdown_space(n[i - 1])) return U' ';
    size_t p = i;
    return text::previous_code_point(n, p);
  };
  const auto next_of = [&](size_t i) -> std::optional<char32_t> {
    if (i + 1 >= n.size()) return std::nullopt;
    if (is_markdown_space(n[i + 1])) return U' ';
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
      case ' ': return !is_markdown_space(n[i + 1]);  // the trimmed text ends in no space
      case 'h':
      case 'H':
      case 'f':
      case 'F': return i + 1 == n.size() || (n[i + 1] | 0x20) != 't';
      case 'w': return !n.substr(i).starts_with("www.");
      default: return false;
    }
  };
  AddressWriter addresses(out, address_start);
  const auto escape_mark = [&] {
    addresses.end_run();
    out.push_back('\\');
  };
  for (size_t i = 0; i < n.size(); ++i) {
    if (plain(i)) {
      size_t end = i + 1;
      for (;;) {
        // Bytes that need no look at all are passed in a loop of their own,
        // and so is a lone space, the byte most often looked at.
        while (end < n.size()) {
          const char c = n[end];
          if (kEscapeAttention[static_cast<unsigned char>(c)] && (c != ' ' || is_markdown_space(n[end + 1]))) break;
          ++end;
        }
        if (end == n.size() || !plain(end)) break;
        ++end;
      }
      out.append(n.substr(i, end - i));
      i = end - 1;
      continue;
    }
    char c = n[i];
    if (is_markdown_space(c)) {
      addresses.leave_run();
      out.push_back(' ');
      while (is_markdown_space(n[i + 1])) ++i;
      continue;
    }
    if (!context.link_text && (c == 'h' || c == 'H' || c == 'f' || c == 'F' || c == 'w')) {
      // A web address a renderer links by itself keeps its characters: an
      // escape inside it would become part of the address.
      if (const size_t length = addresses.write(n.substr(i), last_written()); length > 0) {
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
            c == '.' && prev && is_ascii_digit(*prev) && i + 1 < n.size() && is_markdown_space(n[i + 1]);
        // "www" that ended an address written unlinked: its '.' would start a link.
        const bool after_www = c == '.' && !context.link_text && ends_with_linkable_www(out, context.before < 0x80 ? static_cast<char>(context.before) : 'a');
        if (ends_line_number || after_digit || after_www) escape_mark();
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
        addresses.end_run();
        out.append("&#91;");
        break;
      case ']':
        addresses.end_run();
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

namespace {

// Characters written as other text, looked up by byte: a run of bytes
// without any of them is found by one test a byte and copied whole.
struct Replacements {
  std::array<bool, 256> hit{};
  std::array<std::string_view, 256> to{};
  constexpr Replacements(std::initializer_list<std::pair<char, std::string_view>> list) {
    for (const auto& [c, text] : list) {
      hit[static_cast<unsigned char>(c)] = true;
      to[static_cast<unsigned char>(c)] = text;
    }
  }
};

// Bytes of a set, to find in a text without a library call per byte.
struct ByteSet {
  std::array<bool, 256> has{};
  constexpr ByteSet(std::string_view chars) {
    for (char c : chars) has[static_cast<unsigned char>(c)] = true;
  }
  size_t find(std::string_view t, size_t from = 0) const {
    for (size_t k = from; k < t.size(); ++k) {
      if (has[static_cast<unsigned char>(t[k])]) return k;
    }
    return std::string_view::npos;
  }
};

void append_replaced(std::string& out, std::string_view t, const Replacements& table) {
  size_t i = 0;
  while (i < t.size()) {
    size_t run = i;
    while (run < t.size() && !table.hit[static_cast<unsigned char>(t[run])]) ++run;
    out.append(t.data() + i, run - i);
    if (run == t.size()) break;
    out.append(table.to[static_cast<unsigned char>(t[run])]);
    i = run + 1;
  }
}

std::string replace_chars(std::string_view t, const Replacements& table) {
  std::string out;
  out.reserve(t.size());
  append_replaced(out, t, table);
  return out;
}

// Alt texts keep their whitespace, but not their line breaks: a blank line
// would end the paragraph in the middle of the image, and indentation after
// it would start a code block. A grave accent would open a code span that
// runs past the closing bracket and takes the link apart.
constexpr Replacements kLinkTextEscapes{
    {'\\', "\\\\"}, {'[', "&#91;"}, {']', "&#93;"}, {'\n', " "}, {'\r', " "}, {'`', "\\`"}};

// What a link's text escapes by where it stands: references and delimiters.
constexpr ByteSet kLinkTextSpecial("&*_~");

// What a destination cannot hold: spaces and controls (tabs and line breaks
// among them) and angle brackets; and with them the parentheses, where they
// are percent-encoded.
constexpr ByteSet kUrlStops = [] {
  ByteSet set("<>\x7F");
  for (int c = 0; c <= 0x20; ++c) set.has[static_cast<unsigned char>(c)] = true;
  return set;
}();
constexpr ByteSet kUrlStopsAndParens = [] {
  ByteSet set = kUrlStops;
  set.has['('] = set.has[')'] = true;
  return set;
}();
constexpr ByteSet kParens("()");

}  // namespace

void append_escaped_link_text(std::string& out, std::string_view t) {
  // Character references and delimiters of the text would be read as such
  // inside the brackets too.
  if (kLinkTextSpecial.find(t) == std::string_view::npos) {
    append_replaced(out, t, kLinkTextEscapes);
    return;
  }
  const auto as_space = [](char32_t c) { return c == '\n' || c == '\r' ? U' ' : c; };
  for (size_t i = 0; i < t.size();) {
    const size_t next_special = kLinkTextSpecial.find(t, i);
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

namespace {

// A ')' of a bare destination ends the link unless a '(' pairs with it; in
// angle brackets parentheses stand for themselves. A backslash before one
// would escape it in either form, so beside a backslash they stay
// percent-encoded.
enum class Parens { None, Bracketed, Encoded };
Parens parens_in(std::string_view t) {
  if (kParens.find(t) == std::string_view::npos) return Parens::None;
  return t.find('\\') == std::string_view::npos ? Parens::Bracketed : Parens::Encoded;
}

}  // namespace

void append_escaped_url(std::string& out, std::string_view t) {
  // Tabs and line breaks are dropped, as URL parsing drops them: a line break
  // would end the link and a blank line the paragraph, leaving the rest of the
  // attribute to be read as Markdown and HTML. What else a destination cannot
  // hold (spaces, angle brackets, control characters) is percent-encoded. A
  // destination holding parentheses is written in angle brackets, which keep
  // them as the page wrote them.
  static constexpr char kHex[] = "0123456789ABCDEF";
  const Parens parens = parens_in(t);
  const bool encode_parens = parens == Parens::Encoded;
  if (parens == Parens::Bracketed) out.push_back('<');
  size_t i = 0;
  while (i < t.size()) {
    const size_t stop = (encode_parens ? kUrlStopsAndParens : kUrlStops).find(t, i);
    const size_t run = stop == std::string_view::npos ? t.size() : stop;
    out.append(t.data() + i, run - i);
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
  if (parens == Parens::Bracketed) out.push_back('>');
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
  static constexpr Replacements table{{'\\', "\\\\"}, {'"', "\\\""}, {'\n', " "}, {'\r', " "}, {'<', "\\<"}};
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
  static constexpr Replacements table{{'&', "&amp;"},  {'"', "&quot;"}, {'<', "&lt;"}, {'>', "&gt;"},
                                      {'\n', "&#10;"}, {'\r', "&#13;"}, {'\t', "&#9;"}};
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
                      TrailingAddress* address, bool link_text) {
  const size_t out_start = out.size();
  // An odd run of backslashes written before would escape the one that keeps
  // a leading '<' (or delimiter) inert.
  if (!t.empty() && std::string_view("<*_~&").find(t.front()) != std::string_view::npos && backslashes % 2 == 1)
    out.push_back('\\');
  bool word_has_address = false;
  // As in other text, an escape right after an address, in the run of
  // characters the renderer's link takes in, ends the address first.
  AddressWriter addresses(out, address);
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
      addresses.end_run();
      out.push_back('\\');
      out.push_back(c);
      continue;
    }
    if (c == '&' && starts_reference(t.substr(i))) {
      addresses.end_run();
      out.append("\\&");
      continue;
    }
    // A renderer links no address inside a link's text.
    if (!link_text && (c == 'h' || c == 'H' || c == 'f' || c == 'F' || c == 'w')) {
      const char last = out.size() > out_start ? out.back() : before;
      if (const size_t length = addresses.write(t.substr(i), last); length > 0) {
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
      addresses.end_run();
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
      addresses.end_run();
      // A bracket of the text would open a link with a later "](", and a
      // renderer links no bare address after a bracket left open, where the
      // address's own characters would then be read as Markdown.
      out.append("&#91;");
    } else if (c == ']' && link_text) {
      out.append("&#93;");
    } else if (c == '.' && !link_text && ends_with_linkable_www(std::string_view(out).substr(out_start), before)) {
      addresses.end_run();
      out.append("\\.");
    } else {
      if (is_markdown_space(c)) {
        word_has_address = false;
        addresses.leave_run();
      }
      // A renderer links "://" only after a scheme's letters.
      if ((t.substr(i).starts_with("://") && i > 0 && is_ascii_alpha(t[i - 1])) || t.substr(i).starts_with("www."))
        word_has_address = true;
      out.push_back(c);
    }
  }
}

std::string escape_name(std::string_view name, NamePlace place) {
  std::string text(name);
  text::replace_controls(text);
  EscapeContext context;
  context.line_start = place == NamePlace::LineStart;
  context.before = place == NamePlace::LinkText ? U'[' : place == NamePlace::Heading ? U' ' : 0;
  context.link_text = place == NamePlace::LinkText;
  std::string out = escape_text(text, context);
  if (place == NamePlace::Heading) {
    // A run of '#' that ends the heading after a blank would be read as its
    // closing sequence and dropped.
    size_t run = out.size();
    while (run > 0 && out[run - 1] == '#') --run;
    if (run < out.size() && (run == 0 || out[run - 1] == ' ')) out.insert(run, 1, '\\');
  }
  return out;
}

std::string escape_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = byte >= 0x80 || is_ascii_alnum(c) || std::string_view("-._~/!$'*+,;=@").find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      out += '%';
      text::append_hex_byte(out, byte);
    }
  }
  return out;
}

}  // namespace vellumry::markdown
