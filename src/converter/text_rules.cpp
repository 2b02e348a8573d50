#include "converter/text_rules.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "util/text.hpp"

namespace vellumry::converter {

namespace {

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string normalize_whitespace(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  bool pending_space = false;
  for (char c : t) {
    if (c == '\n' || c == ' ' || c == '\t') {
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
  if (trimmed.size() == out.size()) return out;
  return std::string(trimmed);
}

void append_escaped_text(std::string& out, std::string_view n) {
  const auto prev_of = [&](size_t i) -> std::optional<char32_t> {
    if (i == 0) return std::nullopt;
    size_t p = i;
    return text::previous_code_point(n, p);
  };
  const auto next_of = [&](size_t i) -> std::optional<char32_t> {
    if (i + 1 >= n.size()) return std::nullopt;
    size_t p = i + 1;
    return text::next_code_point(n, p);
  };
  for (size_t i = 0; i < n.size(); ++i) {
    char c = n[i];
    switch (c) {
      case '#':
        if (i == 0 || n[i - 1] == '\n') out.push_back('\\');
        out.push_back('#');
        break;
      case '*':
      case '_': {
        auto next = next_of(i);
        auto prev = prev_of(i);
        if ((next && !text::is_white_space(*next)) || (prev && !text::is_white_space(*prev))) out.push_back('\\');
        out.push_back(c);
        break;
      }
      case '+':
      case '-': {
        bool line_start = i == 0 || n[i - 1] == '\n';
        if (line_start && i + 1 < n.size() && n[i + 1] == ' ') out.push_back('\\');
        out.push_back(c);
        break;
      }
      case '.': {
        auto prev = prev_of(i);
        if (prev && is_ascii_digit(*prev) && i + 1 < n.size() && n[i + 1] == ' ') out.push_back('\\');
        out.push_back('.');
        break;
      }
      case '<':
      case '>':
      case '\\':
      case '`':
      case '|':
        out.push_back('\\');
        out.push_back(c);
        break;
      case '[': out.append("&#91;"); break;
      case ']': out.append("&#93;"); break;
      default: out.push_back(c);
    }
  }
}

std::string escape_text(std::string_view n) {
  std::string out;
  out.reserve(n.size() + n.size() / 8);
  append_escaped_text(out, n);
  return out;
}

std::string clean_up(std::string_view markdown) {
  // One pass: lines are copied whole; at each line feed the spaces and tabs
  // before it are taken back, and a third line feed in a row is not written.
  std::string out;
  out.reserve(markdown.size());
  size_t i = 0;
  while (i < markdown.size()) {
    const void* found = std::memchr(markdown.data() + i, '\n', markdown.size() - i);
    size_t newline = found ? static_cast<size_t>(static_cast<const char*>(found) - markdown.data()) : markdown.size();
    out.append(markdown, i, newline - i);
    if (newline == markdown.size()) break;
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    if (!out.ends_with("\n\n")) out.push_back('\n');
    i = newline + 1;
  }
  std::string_view trimmed = text::trim_white_space(out);
  if (trimmed.size() == out.size()) return out;
  return std::string(trimmed);
}

namespace {

template <size_t N>
std::string replace_chars(std::string_view t, const std::array<std::pair<char, std::string_view>, N>& table) {
  std::string out;
  out.reserve(t.size());
  for (char c : t) {
    bool replaced = false;
    for (const auto& [from, to] : table) {
      if (c == from) {
        out.append(to);
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(c);
  }
  return out;
}

}  // namespace

std::string escape_link_text(std::string_view t) {
  static constexpr std::array<std::pair<char, std::string_view>, 3> table{
      {{'\\', "\\\\"}, {'[', "&#91;"}, {']', "&#93;"}}};
  return replace_chars(t, table);
}

std::string escape_url(std::string_view t) {
  // Tabs and line breaks are dropped, as URL parsing drops them: a line break
  // would end the link and a blank line the paragraph, leaving the rest of the
  // attribute to be read as Markdown and HTML.
  static constexpr std::array<std::pair<char, std::string_view>, 6> table{
      {{'(', "%28"}, {')', "%29"}, {' ', "%20"}, {'\t', ""}, {'\n', ""}, {'\r', ""}}};
  return replace_chars(t, table);
}

std::string escape_title(std::string_view t) {
  // Line breaks become spaces: a blank line inside the title would end the link.
  static constexpr std::array<std::pair<char, std::string_view>, 4> table{
      {{'\\', "\\\\"}, {'"', "\\\""}, {'\n', " "}, {'\r', " "}}};
  return replace_chars(t, table);
}

std::string escape_attribute(std::string_view t) {
  static constexpr std::array<std::pair<char, std::string_view>, 4> table{
      {{'&', "&amp;"}, {'"', "&quot;"}, {'<', "&lt;"}, {'>', "&gt;"}}};
  return replace_chars(t, table);
}

std::string escape_angle(std::string_view t) {
  static constexpr std::array<std::pair<char, std::string_view>, 1> table{{{'<', "\\<"}}};
  return replace_chars(t, table);
}

std::string heading_slug(std::string_view text_in) {
  std::string slug;
  bool after_separator = false;
  for (size_t pos = 0; pos < text_in.size();) {
    char32_t c = text::next_code_point(text_in, pos);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      slug.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
      after_separator = false;
    } else if (c >= '0' && c <= '9') {
      slug.push_back(static_cast<char>(c));
      after_separator = false;
    } else if (c == '-' || c == '_' || text::is_white_space(c)) {
      if (!slug.empty() && !after_separator) {
        slug.push_back('-');
        after_separator = true;
      }
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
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
