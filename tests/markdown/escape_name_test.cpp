// Names written as Markdown text (help-file titles in link texts, list items
// and headings), checked with a reader's renderer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markdown/escape.hpp"
#include "support/markdown_render.hpp"

namespace vellumry::markdown {
namespace {

TEST(EscapeName, EveryPlaceRendersTheNameAsWritten) {
  struct Case {
    const char* name;
    const char* shown;  // what a reader sees: the name on one line, controls replaced
  };
  const std::vector<Case> cases = {
      {"[x](javascript:alert(1))", "[x](javascript:alert(1))"},
      {"<img src=x onerror=alert(3)>", "<img src=x onerror=alert(3)>"},
      {"\\- and \\_: Non-breaking hyphens", "\\- and \\_: Non-breaking hyphens"},
      {"\\#: comments", "\\#: comments"},
      {"Line one\n# two\n\n- three", "Line one # two - three"},
      {"1. Numbered", "1. Numbered"},
      {"- dash", "- dash"},
      {"C #", "C #"},
      {"##", "##"},
      {"*bold* and `code` | pipe", "*bold* and `code` | pipe"},
      {"&amp; &#91;", "&amp; &#91;"},
      {"\x1b[2J\x1b]0;TITLE\x07", "\uFFFD[2J\uFFFD]0;TITLE\uFFFD"},
  };
  struct Place {
    NamePlace place;
    const char* before;
    const char* after;
    std::vector<std::string> elements;
  };
  const std::vector<Place> places = {
      {NamePlace::LinkText, "[", "](#a)", {"p", "a"}},
      {NamePlace::LineStart, "- ", "", {"ul", "li"}},
      {NamePlace::Heading, "# ", "", {"h1"}},
  };
  for (const Place& place : places) {
    for (const Case& c : cases) {
      const std::string markdown = place.before + escape_name(c.name, place.place) + place.after + "\n";
      const std::string html = testing::render_gfm(markdown);
      EXPECT_EQ(testing::rendered_elements(html), place.elements) << markdown << html;
      EXPECT_EQ(testing::rendered_text(html), c.shown) << markdown << html;
    }
  }
}

TEST(EscapePath, OnlyNameCharactersStayAsTheyAre) {
  EXPECT_EQ(escape_path("a b/(c)#d?e%f&g\"h\\i<j>.md"), "a%20b/%28c%29%23d%3Fe%25f%26g%22h%5Ci%3Cj%3E.md");
  EXPECT_EQ(escape_path("Ünï-._~!$'*+,;=@"), "Ünï-._~!$'*+,;=@");
  EXPECT_EQ(escape_path("\x1b\n"), "%1B%0A");
}

}  // namespace
}  // namespace vellumry::markdown
