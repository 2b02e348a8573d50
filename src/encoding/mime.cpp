/*
 * Splits a Content-Type value into type, subtype and parameters in one pass from left to right.
 * parse_mime_type holds a position that the collect helpers move forward; collect_until leaves it
 * on the delimiter, so the caller decides what to step over. charset_from_content_type runs that
 * whole parse and copies one parameter out.
 */
#include "encoding/mime.hpp"

#include <algorithm>
#include <unordered_set>

#include "util/text.hpp"

namespace vellumry::encoding {

namespace {

bool is_http_whitespace(char c) { return c == '\n' || c == '\r' || c == '\t' || c == ' '; }

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_quoted_string_char(char c) {
  // Plain char may be signed: without the cast, byte 0xE9 could be negative and fail the test for
  // 0x80 and above.
  auto u = static_cast<unsigned char>(c);
  return u == '\t' || (u >= 0x20 && u <= 0x7E) || u >= 0x80;
}

bool all_of(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }

std::string_view trim_http_whitespace_end(std::string_view s) {
  while (!s.empty() && is_http_whitespace(s.back())) s.remove_suffix(1);
  return s;
}

// Reads the run of characters at `pos` up to (not including) any of `stops`.
std::string_view collect_until(std::string_view s, size_t& pos, std::string_view stops) {
  size_t end = s.find_first_of(stops, pos);
  if (end == std::string_view::npos) end = s.size();
  std::string_view run = s.substr(pos, end - pos);
  pos = end;
  return run;
}

// `pos` is at an opening quote. Returns the unescaped content and leaves
// `pos` after the closing quote (or at the end when there is none).
std::string collect_quoted_value(std::string_view s, size_t& pos) {
  std::string value;
  ++pos;
  for (;;) {
    value += collect_until(s, pos, "\"\\");
    if (pos >= s.size()) break;
    char quote_or_backslash = s[pos++];
    if (quote_or_backslash == '\\') {
      // A backslash with nothing after it stands for itself: the input `"a\` gives `a\`.
      if (pos >= s.size()) {
        value += '\\';
        break;
      }
      value += s[pos++];
    } else {
      break;
    }
  }
  return value;
}

}  // namespace

// Compares exactly, so `name` must be lower case like the stored names. The view points into this
// object.
std::optional<std::string_view> MimeType::parameter(std::string_view name) const {
  for (const auto& [key, value] : parameters) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<MimeType> parse_mime_type(std::string_view input) {
  while (!input.empty() && is_http_whitespace(input.front())) input.remove_prefix(1);
  input = trim_http_whitespace_end(input);

  size_t pos = 0;
  std::string_view type = collect_until(input, pos, "/");
  // `pos` at the end means no slash was found, as in plain "text".
  if (type.empty() || !all_of(type, is_token_char) || pos >= input.size()) return std::nullopt;
  ++pos;
  std::string_view subtype = trim_http_whitespace_end(collect_until(input, pos, ";"));
  if (subtype.empty() || !all_of(subtype, is_token_char)) return std::nullopt;

  MimeType result;
  result.type = text::ascii_lower(type);
  result.subtype = text::ascii_lower(subtype);
  std::unordered_set<std::string> seen;  // keeps many parameters from costing quadratic time

  while (pos < input.size()) {
    ++pos;  // past the ';'
    while (pos < input.size() && is_http_whitespace(input[pos])) ++pos;
    std::string name = text::ascii_lower(collect_until(input, pos, ";="));
    if (pos < input.size()) {
      // A name without a value is dropped; `pos` stays on the ';' for the loop's first step to
      // pass.
      if (input[pos] == ';') continue;
      ++pos;  // past the '='
    }
    if (pos >= input.size()) break;

    std::string value;
    if (input[pos] == '"') {
      value = collect_quoted_value(input, pos);
      collect_until(input, pos, ";");  // anything after the closing quote is ignored
    } else {
      value = trim_http_whitespace_end(collect_until(input, pos, ";"));
      // An unquoted empty value drops the parameter, while a quoted "" goes on to the checks below
      // and is kept.
      if (value.empty()) continue;
    }
    // The insertion into `seen` comes last, so a parameter rejected for its characters doesn't
    // claim the name from a later, well-formed one.
    if (!name.empty() && all_of(name, is_token_char) && all_of(value, is_quoted_string_char) &&
        seen.insert(name).second) {
      result.parameters.emplace_back(std::move(name), std::move(value));
    }
  }
  return result;
}

std::optional<std::string> charset_from_content_type(std::string_view header_value) {
  auto mime = parse_mime_type(header_value);
  if (!mime) return std::nullopt;
  auto charset = mime->parameter("charset");
  if (!charset) return std::nullopt;
  // Copied because the view points into `mime`, which ends here.
  return std::string(*charset);
}

}  // namespace vellumry::encoding
