/*
 * Runs Content-Type values through charset_from_content_type and parse_mime_type, then feeds one
 * result to encoding_for_label, the path from header to encoding. The charset comes out as
 * written, case and leading space included; making sense of it is left to the label lookup.
 */
#include <gtest/gtest.h>

#include "encoding/encoding.hpp"
#include "encoding/mime.hpp"

namespace vellumry::encoding {
namespace {

TEST(EncodingMime, CharsetFromContentType) {
  struct Case {
    std::string header;
    std::optional<std::string> charset;
  };
  // Absent and empty differ: a quoted empty charset yields an empty string, while an unquoted
  // empty value is invalid and is passed over, so a later charset can still count. Inside the
  // quoted x parameter the semicolon does not split, so the charset=bad there is not seen.
  const Case cases[] = {
      {"text/html; charset=utf-8", "utf-8"},
      {"text/html;charset=\"Shift_JIS\"", "Shift_JIS"},
      {"text/html; CHARSET=Big5", "Big5"},
      {"  text/html ; charset=utf-8 \r\n", "utf-8"},
      {"TEXT/HTML; foo=bar; charset=koi8-r", "koi8-r"},
      // Quoted values: escapes, what follows the closing quote, unterminated.
      {R"(text/html; charset="a\"b\\c")", "a\"b\\c"},
      {R"(text/html; charset="utf-8"garbage; x=y)", "utf-8"},
      {R"(text/html; charset="unterminated)", "unterminated"},
      {R"(text/html; charset="ends in backslash\)", "ends in backslash\\"},
      {R"(text/html; charset="")", ""},
      {R"(text/html; x="a;charset=bad"; charset=good)", "good"},
      // The first valid occurrence wins; invalid ones do not count.
      {"text/html; charset=first; charset=second", "first"},
      {R"(text/html; charset="first"; charset=second)", "first"},
      {"text/html; charset=; charset=utf-8", "utf-8"},
      {"text/html; charset=bad\x01; charset=utf-8", "utf-8"},
      {"text/html;;charset=utf-8", "utf-8"},
      {"text/html; charset= utf-8", " utf-8"},  // leading space kept; label lookup trims it
      // No charset.
      {"text/html", std::nullopt},
      {"text/html; charset", std::nullopt},
      {"text/html; charset =utf-8", std::nullopt},
      {"text/html; chârset=utf-8", std::nullopt},
      // Malformed type or subtype: the whole value is ignored.
      {"", std::nullopt},
      {"text; charset=utf-8", std::nullopt},
      {"text/; charset=utf-8", std::nullopt},
      {"/html; charset=utf-8", std::nullopt},
      {"te xt/html; charset=utf-8", std::nullopt},
      {"text/ht ml; charset=utf-8", std::nullopt},
      {"text/html(x); charset=utf-8", std::nullopt},
      {"charset=utf-8", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(charset_from_content_type(c.header), c.charset) << c.header;
}

TEST(EncodingMime, ParsedTypeKeepsParametersInOrder) {
  auto mime = parse_mime_type("Text/HTML; Level=1; q=\"x y\"; level=2");
  ASSERT_TRUE(mime.has_value());
  EXPECT_EQ(mime->essence(), "text/html");
  using Params = std::vector<std::pair<std::string, std::string>>;
  // Names are lower-cased and values kept as they are. Level and level are then the same name, and
  // the first value, 1, wins.
  EXPECT_EQ(mime->parameters, (Params{{"level", "1"}, {"q", "x y"}}));
}

TEST(EncodingMime, HeaderCharsetSelectsAnEncoding) {
  auto charset = charset_from_content_type("text/html; charset=\"ISO-8859-1\"");
  // Fatal, since charset is dereferenced next.
  ASSERT_TRUE(charset.has_value());
  EXPECT_EQ(encoding_for_label(*charset), Encoding::windows_1252);
}

}  // namespace
}  // namespace vellumry::encoding
