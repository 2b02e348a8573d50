// The fuzz oracle itself: it must pass what the converter writes for tables
// holding blocks and catch table markup the converter did not write.
#include <gtest/gtest.h>

#include <string>

#include "converter/converter.hpp"
#include "html/parse.hpp"
#include "oracle.hpp"

namespace vellumry::fuzz {
namespace {

std::string convert(const html::DocumentTree& tree) {
  return converter::MarkdownConverter::convert(tree, {});
}

TEST(Oracle, TablesWrittenAsHtmlPass) {
  // The first page puts an indented code line, a list, a caption and both kinds of span into one
  // table.
  const char* pages[] = {
      "<table><caption>C</caption><thead><tr><th colspan=\"2\">h</th></tr></thead><tbody><tr><td rowspan=\"3\">"
      "<pre>a\n  b</pre></td><td><ul><li>x</li></ul></td></tr></tbody></table>",
      // The caption's code comes first, wherever the caption stands.
      "<table><tr><td>a</td><td><pre>r</pre></td></tr><tr><td>b</td></tr><caption><pre>c</pre></caption></table>",
      "<table><tr><td>&nbsp;</td><td><pre>framed</pre></td></tr></table>",
  };
  for (const char* page : pages) {
    const html::DocumentTree tree = html::parse_document(page);
    const std::string md = convert(tree);
    // Both checks need the tree that was converted: this one compares start tags with its element
    // counts, the next matches code blocks with its pre elements in order.
    EXPECT_EQ(foreign_html(md, tree), std::nullopt) << md;
    EXPECT_EQ(code_blocks_differ(md, tree), std::nullopt) << md;
  }
}

// The Markdown is written by hand and never passes through convert, so the oracle is tested apart
// from the converter.
TEST(Oracle, TableMarkupNotWrittenByTheConverterFails) {
  const html::DocumentTree one_cell = html::parse_document("<table><tr><td><pre>x</pre></td></tr></table>");
  const html::DocumentTree no_table = html::parse_document("<p>x</p>");
  struct Case {
    // Held by reference, so both trees must be declared before the cases and outlive them.
    const html::DocumentTree& tree;
    const char* markdown;
  };
  // The first two cases fail on counts: a table for a page with none, then two td tags for one
  // cell. The others fail on attributes: onclick is no span, the digits of "2x" are not followed
  // by the closing quote, and table may carry no attribute.
  const Case cases[] = {
      {no_table, "<table>\n<tr>\n<td>\n\nx\n\n</td>\n</tr>\n</table>\n"},
      {one_cell, "<table>\n<tr>\n<td>\n\nx\n\n</td>\n<td>\n\ny\n\n</td>\n</tr>\n</table>\n"},
      {one_cell, "<table>\n<tr>\n<td onclick=\"x\">\n\nx\n\n</td>\n</tr>\n</table>\n"},
      {one_cell, "<table>\n<tr>\n<td colspan=\"2x\">\n\nx\n\n</td>\n</tr>\n</table>\n"},
      {one_cell, "<table border=\"1\">\n<tr>\n<td>\n\nx\n\n</td>\n</tr>\n</table>\n"},
  };
  for (const auto& c : cases) EXPECT_NE(foreign_html(c.markdown, c.tree), std::nullopt) << c.markdown;
  // Spans pass as digits in this order, zero included. The tbody tag is covered by the page's
  // table element, since each table allows one.
  EXPECT_EQ(foreign_html("<table>\n<tbody>\n<tr>\n<td colspan=\"2\" rowspan=\"0\"></td>\n</tr>\n</tbody>\n</table>\n",
                         one_cell),
            std::nullopt);
}

TEST(Oracle, LinksThatRunScriptFail) {
  for (const char* markdown : {"[x](javascript:alert(1))\n", "<b>www.e.com[x](JavaScript:x)</b>\n", "![a](javascript:x)\n",
                               "<strong>a[x](vbscript:y)</strong>\n"})
    EXPECT_NE(script_link(markdown), std::nullopt) << markdown;
  // The second and third render as plain text, with no link node to inspect; the last is a picture
  // whose data address must be accepted.
  for (const char* markdown : {"[x](https://a.b)\n", "javascript:alert(1)\n", "\\[x\\](javascript:y)\n",
                               "![a](data:image/png;base64,AA)\n"})
    EXPECT_EQ(script_link(markdown), std::nullopt) << markdown;
}

}  // namespace
}  // namespace vellumry::fuzz
