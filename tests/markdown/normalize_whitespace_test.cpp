// Whitespace collapsed for link texts and titles: each run of spaces, tabs
// and line ends becomes one space, and white space is trimmed at the ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markdown/escape.hpp"

namespace vellumry::markdown {
namespace {

TEST(NormalizeWhitespace, RunsBecomeOneSpaceAndEndsAreTrimmed) {
  struct Case {
    const char* text;
    const char* normalized;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"   ", ""},
      {"word", "word"},
      {"a b c", "a b c"},
      {"a  b", "a b"},
      {"a\tb", "a b"},
      {"a \tb", "a b"},
      {"a\t b", "a b"},
      {"a\r\nb", "a b"},
      {"a \n \r b", "a b"},
      {" a b ", "a b"},
      {"\n\ta\n", "a"},
      {"a b ", "a b"},
      {"x y z  w", "x y z w"},
      {"\u00a0a b\u00a0", "a b"},  // no-break spaces are kept inside, trimmed at the ends
      {"a\u00a0 b", "a\u00a0 b"},
      {"a\fb", "a\fb"},  // a form feed is kept inside, as a no-break space is
      {"\fa\f", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_whitespace(c.text), c.normalized) << '"' << c.text << '"';
    std::string reused = "left over";
    normalize_whitespace_into(c.text, reused);
    EXPECT_EQ(reused, c.normalized) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace vellumry::markdown
