// The selectors --include and --exclude take: what each form matches, and
// what is refused, with the position named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "css/match.hpp"
#include "css/selector.hpp"
#include "html/parse.hpp"

namespace vellumry::css {
namespace {

// Every element with an id, which names the elements a selector matched.
constexpr const char* kPage =
    "<html><body id=b>"
    "<div id=d1 class='note wide'><p id=p1 lang=en-GB title='a b'>x</p>"
    "<section id=s1><p id=p2 data-kind=\"code block\">y</p><div id=d2><p id=p3 class=note>z</p></div></section></div>"
    "<ul id=u1><li id=l1><a id=a1 href='https://example.com/docs/page.html'>l</a></li></ul>"
    "<svg id=g1><foreignObject id=f1></foreignObject></svg>"
    "</body></html>";

// Returns the ids of the selected elements, separated by spaces, in document order and without
// repeats: "ul a, #p1" gives "p1 a1", and p3 appears once for "p, .note" though both parts match
// it. An element without an id shows as "?". A refused selector comes back as its message, so it
// cannot be mistaken for one that matched nothing.
std::string matched(const std::string& selector) {
  auto parsed = parse_selector(selector);
  if (!parsed) return "refused: " + parsed.error().message();
  const html::DocumentTree tree = html::parse_document(kPage);
  std::string ids;
  // matches() is asked only about the nodes returned here; an element left out shows up in the
  // comparison of ids.
  for (html::NodeId n : select_all(tree, html::DocumentTree::document(), *parsed)) {
    if (!ids.empty()) ids += ' ';
    ids += std::string(tree.attribute(n, "id").value_or("?"));
    // matches() agrees with select_all element by element.
    EXPECT_TRUE(matches(tree, n, *parsed)) << selector;
  }
  return ids;
}

TEST(Selector, Matches) {
  struct Case {
    const char* selector;
    const char* ids;
  };
  // The two "?" are html and the head that the parser adds. "#d1 > * > p" finds only p2, since p1
  // is a direct child of d1 and p3 lies one level too deep. In an escape the space after the hex
  // digits belongs to the escape, so "#\70 1" reads as "#p1". A backslash before a line break
  // inside a string removes both, which leaves "ab" and no match for the title "a b".
  const Case cases[] = {
      {"p", "p1 p2 p3"},
      {"P", "p1 p2 p3"},
      {"*", "? ? b d1 p1 s1 p2 d2 p3 u1 l1 a1 g1 f1"},
      {"body *", "d1 p1 s1 p2 d2 p3 u1 l1 a1 g1 f1"},
      {".note", "d1 p3"},
      {".note.wide", "d1"},
      {"p.note", "p3"},
      {"#p2", "p2"},
      {"div#d1.note", "d1"},
      {"#nothing", ""},
      {"[lang]", "p1"},
      {"[LANG]", "p1"},
      {"[lang=en-GB]", "p1"},
      {"[lang=en]", ""},
      {"[title~=b]", "p1"},
      {"[title~='a b']", ""},
      {"[data-kind~=code]", "p2"},
      {"[lang^=en]", "p1"},
      {"[lang^='']", ""},
      {"[href$='.html']", "a1"},
      {"[href*=\"/docs/\"]", "a1"},
      {"[href*='']", ""},
      {"[ data-kind = \"code block\" ]", "p2"},
      {"div p", "p1 p2 p3"},
      {"div > p", "p1 p3"},
      {"div>p", "p1 p3"},
      {"section > div > p", "p3"},
      {"div section p", "p2 p3"},
      {"div > section p", "p2 p3"},
      {"#d1 > * > p", "p2"},
      {"body > div p.note", "p3"},
      {"ul a, #p1", "p1 a1"},
      {"p, .note", "d1 p1 p2 p3"},
      {"foreignobject", "f1"},
      {"\\70", "p1 p2 p3"},
      {"#\\70 1", "p1"},
      {"[title='a\\\nb']", ""},
      {"[title=\"a\\20 b\"]", "p1"},
  };
  for (const Case& c : cases) EXPECT_EQ(matched(c.selector), c.ids) << c.selector;
}

TEST(Selector, RefusalsNameThePosition) {
  struct Case {
    const char* selector;
    const char* message;
  };
  // Positions start at 1 and count characters, not bytes: "é" takes two bytes in UTF-8, yet the
  // colon after it is at 2. Input that ends too early is reported one past its last character, so
  // "div >" gives 6. An unterminated string is reported at its opening quote.
  const Case cases[] = {
      {"", "expected a selector at position 1"},
      {"   ", "expected a selector at position 4"},
      {"p,", "expected a selector at position 3"},
      {",p", "expected a selector at position 1"},
      {"p,,a", "expected a selector at position 3"},
      {"div >", "expected a selector at position 6"},
      {"> p", "unexpected '>' at position 1"},
      {"div > > p", "unexpected '>' at position 7"},
      {"p.", "expected a class name after '.' at position 3"},
      {"p.1", "expected a class name after '.' at position 3"},
      {"#", "expected an id after '#' at position 2"},
      {"a[", "expected an attribute name at position 3"},
      {"a[href", "expected ']' at position 7"},
      {"a[href=", "expected an attribute value at position 8"},
      {"a[href=]", "expected an attribute value at position 8"},
      {"a[href='x]", "unterminated string at position 8"},
      {"a[href='x' i]", "unexpected 'i' at position 12"},
      {"a[href|=x]", "unexpected '|' at position 7"},
      {"a[href~x]", "expected '=' at position 8"},
      {"a:hover", "unexpected ':' at position 2"},
      {"a + b", "unexpected '+' at position 3"},
      {"a ~ b", "unexpected '~' at position 3"},
      {"é:x", "unexpected ':' at position 2"},
      {"p)", "unexpected ')' at position 2"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_selector(c.selector);
    // Stops the whole test when a selector is accepted, because the next line reads an error that
    // exists only after a refusal.
    ASSERT_FALSE(parsed) << c.selector;
    EXPECT_EQ(parsed.error().message(), c.message) << c.selector;
  }
  // The byte 0xFF never occurs in valid UTF-8; only the refusal is checked here, not its message.
  EXPECT_FALSE(parse_selector("p\xff"));
}

// Deep nesting costs no search of the ancestors per element.
TEST(Selector, DeepTreesMatchInOnePass) {
  std::string page;
  // The divs are never closed, so each one nests in the one before and the parser closes them all
  // at the end. Walking up from every element would take about 200 million steps.
  for (int i = 0; i < 20000; ++i) page += "<div>";
  page += "<p class=x>deep</p>";
  const html::DocumentTree tree = html::parse_document(page);
  auto parsed = parse_selector("div div div > div p.x, body div");
  ASSERT_TRUE(parsed);
  // "body div" selects the 20000 divs and the first selector adds the paragraph, which makes
  // 20001.
  EXPECT_EQ(select_all(tree, html::DocumentTree::document(), *parsed).size(), 20001u);
}

}  // namespace
}  // namespace vellumry::css
