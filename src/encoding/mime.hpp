#pragma once
// Media types as they appear in a Content-Type header, parsed the way
// browsers parse them (lenient about whitespace, strict about tokens).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumry::encoding {

struct MimeType {
  std::string type;     // ASCII lower-cased
  std::string subtype;  // ASCII lower-cased
  // In order of appearance; names ASCII lower-cased, each name once (the
  // first occurrence wins). Values keep their case, quotes and escapes removed.
  std::vector<std::pair<std::string, std::string>> parameters;

  std::string essence() const { return type + "/" + subtype; }
  std::optional<std::string_view> parameter(std::string_view name) const;
};

// Parses a header value such as `text/html; charset="utf-8"`. Bytes are taken
// one per character, so values may hold bytes 0x80-0xFF as they were.
// Absent when the type or subtype is missing or not a token; a malformed
// parameter is skipped rather than failing the whole value.
std::optional<MimeType> parse_mime_type(std::string_view input);

// The charset parameter of a Content-Type value; absent when the value does
// not parse or has no charset.
std::optional<std::string> charset_from_content_type(std::string_view header_value);

}  // namespace vellumry::encoding
