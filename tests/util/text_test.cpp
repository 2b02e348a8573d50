// The UTF-8 and Unicode helpers every module leans on, at the edges of the
// encoding: what is well-formed, how malformed bytes are replaced, and the
// Unicode properties behind whitespace and lower-casing.
#include "util/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vellumry::text {
namespace {

// Runs the same bytes through validation, repair and a code point walk, then tries the white
// space, trimming, splitting and case helpers on single literals. Repair and the forward walk
// share one expected value, so the two must agree on how malformed input is replaced. The backward
// walk is checked on well-formed text only.
TEST(Utf8, WellFormedAndMalformedSequences) {
  struct Case {
    const char* what;
    std::string bytes;
    bool valid;
    std::string repaired;  // to_valid_utf8
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // Replacement goes byte by byte: the cut-off E2 82 yields two U+FFFD, where a decoder that
  // replaces the longest valid prefix as a unit would yield one.
  const Case cases[] = {
      {"empty", "", true, ""},
      {"ASCII with NUL", std::string("a\0b", 3), true, std::string("a\0b", 3)},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"U+10FFFF, the last", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
      {"lead byte 0xF5", "\xF5\x80\x80\x80", false, fffd + fffd + fffd + fffd},
      {"overlong slash", "\xC0\xAF", false, fffd + fffd},
      {"overlong three bytes", "\xE0\x80\xAF", false, fffd + fffd + fffd},
      {"overlong four bytes", "\xF0\x80\x80\xAF", false, fffd + fffd + fffd + fffd},
      {"a surrogate", "\xED\xA0\x80", false, fffd + fffd + fffd},
      {"the last before surrogates", "\xED\x9F\xBF", true, "\xED\x9F\xBF"},
      {"cut short at the end", "ok\xE2\x82", false, "ok" + fffd + fffd},
      {"lone continuation", "\x80x", false, fffd + "x"},
      {"0xFF", "\xFF", false, fffd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired);
    // Walking forward meets every code point once, malformed bytes one at a time.
    std::string walked;
    // The loop has no step of its own: next_code_point moves `at` forward, even past a malformed
    // byte, or the loop would not end.
    for (std::size_t at = 0; at < c.bytes.size();) append_utf8(walked, next_code_point(c.bytes, at));
    EXPECT_EQ(walked, c.repaired);
  }
  std::string back = "a\xC3\xA9\xF0\x9F\x98\x80";
  // The string is 1 + 2 + 4 = 7 bytes. Each step back moves `at` to the start of the code point it
  // returns: 7 to 3, then 3 to 1.
  std::size_t at = back.size();
  EXPECT_EQ(previous_code_point(back, at), U'\U0001F600');
  EXPECT_EQ(previous_code_point(back, at), U'\u00e9');
  EXPECT_EQ(at, 1u);
}

TEST(Unicode, WhiteSpaceAndCase) {
  for (char32_t space : {U' ', U'\t', U'\n', U'\u00a0', U'\u2003', U'\u3000', U'\u2028'}) EXPECT_TRUE(is_white_space(space));
  for (char32_t other : {U'a', U'\u200b', U'\ufeff', U'_'}) EXPECT_FALSE(is_white_space(other));
  EXPECT_EQ(trim_white_space("\u3000 a b\u00a0\n"), "a b");
  EXPECT_EQ(trim_ascii_whitespace("\u00a0a "), "\u00a0a");
  EXPECT_EQ(split_white_space(" a\u2003bc  d "), (std::vector<std::string_view>{"a", "bc", "d"}));
  EXPECT_EQ(to_lower("D\u00c9J\u00c0 \u0130 \u03a3"), "d\u00e9j\u00e0 i\u0307 \u03c3");
  EXPECT_EQ(ascii_lower("\u00c9A"), "\u00c9a");
  // Names a case-insensitive file system takes for one fold alike: the long
  // s and the Kelvin sign upper-case to S and K; sharp s stays one letter.
  EXPECT_EQ(fold_case("\u017f\u212a.HTML"), fold_case("Sk.html"));
  EXPECT_EQ(fold_case("\u00c9T\u00c9"), "\u00e9t\u00e9");
  EXPECT_NE(fold_case("stra\u00dfe"), fold_case("STRASSE"));
  EXPECT_TRUE(ascii_iequals("HtMl", "html"));
  EXPECT_TRUE(ends_with_ascii_icase("Page.HTM", ".htm"));
  EXPECT_EQ(escape_controls("a\nb\x1b\t"), "a\\nb\\x1B\\t");
}

}  // namespace
}  // namespace vellumry::text
