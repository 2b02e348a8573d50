// The tidy-up of a converted document and the re-flowing of its prose.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "markdown/clean_up.hpp"
#include "markdown/wrap.hpp"

namespace vellumry::markdown {
namespace {

TEST(CleanUp, TrailingBlanksAndBlankLineRuns) {
  const std::pair<const char*, const char*> cases[] = {
      {"a  \nb\t\n", "a\nb"},
      {"a\n \n\t \n\nb", "a\n\nb"},
      {"a\n\n\n\n\nb\n\n\nc", "a\n\nb\n\nc"},
      {" \u00a0a b \u3000", "a b"},
      {"\n\n  \n", ""},
      {"x \t y", "x \t y"},
  };
  for (const auto& [input, output] : cases) EXPECT_EQ(clean_up(input), output) << input;
}

struct WrapCase {
  const char* input;
  std::uint64_t width;
  const char* output;
};

template <size_t N>
void check_wrap(const WrapCase (&cases)[N]) {
  for (const auto& c : cases) EXPECT_EQ(wrap_markdown(c.input, c.width), c.output) << c.input;
}

TEST(Wrap, ReflowsProseOnly) {
  const WrapCase cases[] = {
      {"The quick brown fox jumps over the lazy dog", 20, "The quick brown fox\njumps over the lazy\ndog\n"},
      {"abcde fghi", 10, "abcde fghi\n"},
      {"abcde fghij", 10, "abcde\nfghij\n"},
      {"# A heading that is rather long\n> a quote that is long\n- list item that is long\n  * indented item "
       "long\n2024 was a year\n---\n\n",
       5,
       "# A heading that is rather long\n> a quote that is long\n- list item that is long\n  * indented item "
       "long\n2024 was a year\n---\n\n"},
      {"| a | b | c |", 6, "| a | b | c |\n"},
      {"```rust\nfn main() { long line here }\n```\nafter fence text", 5,
       "```rust\nfn main() { long line here }\n```\nafter\nfence\ntext\n"},
      {"````\ninside stays long\n````", 3, "````\ninside stays long\n````\n"},
      {"   indented prose   here", 10, "   indented\n   prose\n   here\n"},
      {"averyveryverylongword x", 5, "averyveryverylongword\nx\n"},
      {"\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9", 10, "\u00e9\u00e9\u00e9\n\u00e9\u00e9\u00e9\n"},
      {"a\r\nb", 10, "a\nb\n"},
      // Only spaces and tabs break: other white space belongs to the word.
      {"no\u00a0break here", 3, "no\u00a0break\nhere\n"},
      {"a\vwww.b.org c\td", 3, "a\vwww.b.org\nc d\n"},
      {"", 10, ""},
  };
  check_wrap(cases);
}

TEST(Wrap, KeepsStructure) {
  const WrapCase cases[] = {
      // Rows of tables, also inside containers, are never re-flowed.
      {"  | long cell | other cell |", 8, "  | long cell | other cell |\n"},
      // Fences after leading spaces; only the opening kind and length close.
      {"  ```\n  long code line\n  ```\nshort words here", 6, "  ```\n  long code line\n  ```\nshort\nwords\nhere\n"},
      {"~~~\n```\nlong code line\n~~~\nshort words", 6, "~~~\n```\nlong code line\n~~~\nshort\nwords\n"},
      {"````\n```\nlong code line\n````\nx y z", 3, "````\n```\nlong code line\n````\nx y\nz\n"},
      // Prose in a list item stays in it: its indentation is kept and counted.
      {"  continued item text", 12, "  continued\n  item text\n"},
      // No produced line starts a block: such words join the one before.
      {"aaaa - bbbb + cccc * dddd 12. eeee 3) ffff # gggg > hhhh | iiii === jjjj --- kkkk", 5,
       "aaaa -\nbbbb +\ncccc *\ndddd 12.\neeee 3)\nffff #\ngggg >\nhhhh |\niiii ===\njjjj ---\nkkkk\n"},
      {"text before <b>tag</b> after", 12, "text before <b>tag</b>\nafter\n"},
      // Delimiter rows of tables, also with the vertical tabs a renderer reads as spaces.
      {"aaaa :-- bbbb --: cccc -|- dddd \v---\v eeee", 5, "aaaa :--\nbbbb --:\ncccc -|-\ndddd \v---\v\neeee\n"},
      {"alpha <script>x()</script>", 6, "alpha <script>x()</script>\n"},
      // Code spans, links and images are never broken.
      {"see `a b c d` and [link text](u \"a title\") and ![alt text](i.png)", 6,
       "see\n`a b c d`\nand\n[link text](u \"a title\")\nand\n![alt text](i.png)\n"},
      {"[![a b](i.png) c d](u) x", 4, "[![a b](i.png) c d](u)\nx\n"},
      // A quote inside a destination opens no title: the link ends at its ")".
      {"[a](x\"y) \"z ``q ) w`` e", 1, "[a](x\"y)\n\"z\n``q ) w``\ne\n"},
      {"[a](<x y> 'a ) b') c", 1, "[a](<x y> 'a ) b')\nc\n"},
      // A grave accent inside an address, an autolink or a tag opens no code span.
      {"http://a.org/`x y `c  d` z", 1, "http://a.org/`x\ny\n`c  d`\nz\n"},
      {"<https://a.org/`x> y `c  d` z", 1, "<https://a.org/`x> y\n`c  d`\nz\n"},
      {"<a id=\"`x\"></a>y `c  d` z", 1, "<a id=\"`x\"></a>y `c  d`\nz\n"},
      // A first word that would open a block alone keeps the next one.
      {"= alpha beta", 3, "= alpha\nbeta\n"},
      {"aaaa \f\f \f- bbbb", 3, "aaaa \f\f \f-\nbbbb\n"},
      {"\f - x y", 1, "\f - x\ny\n"},
      // Quotation lines are copied as they are.
      {"> a quotation line that is long", 5, "> a quotation line that is long\n"},
  };
  check_wrap(cases);
}

}  // namespace
}  // namespace vellumry::markdown
