// Escapes that one text written after another calls for in what stood
// before: where the backslash goes, shown by the Markdown once it is there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markdown/escape_join.hpp"

namespace vellumry::markdown {
namespace {

struct JoinCase {
  const char* before;  // written first
  const char* after;   // written next, at the join
  const char* joined;  // the two with the backslash put in (as before + after for none)
};

std::string with_backslash(std::string md, std::size_t at) {
  if (at != std::string::npos) md.insert(at, 1, '\\');
  return md;
}

TEST(EscapeJoin, AReferenceCompletedByTheNextTextHasItsAmpersandEscaped) {
  for (const JoinCase& c : std::vector<JoinCase>{
           {"a &amp", ";", "a \\&amp;"},
           {"&", "amp; b", "\\&amp; b"},
           {"x&#", "123;", "x\\&#123;"},
           {"\\&", "amp;", "\\&amp;"},     // escaped already
           {"&", "amp", "&amp"},           // no reference without its ';'
           {"&", " amp;", "& amp;"},       // the next text does not continue it
           {"a &copy", "right", "a &copyright"},
       }) {
    const std::string md = std::string(c.before) + c.after;
    const std::size_t join = std::string_view(c.before).size();
    EXPECT_EQ(with_backslash(md, reference_across_join(md, 0, join, c.after[0])), c.joined) << c.before << "|" << c.after;
  }
  // An '&' on an earlier line (before the line's start) belongs to no reference on this one.
  EXPECT_EQ(reference_across_join("&amp;", 1, 1, 'a'), std::string::npos);
}

TEST(EscapeJoin, AnAddressSplitBetweenTwoTextsIsKeptFromLinking) {
  for (const JoinCase& c : std::vector<JoinCase>{
           {"http", "://a.test", "http\\://a.test"},
           {"see HTTPS", "://a.test/x", "see HTTPS\\://a.test/x"},
           {"http:/", "/a.test", "http\\://a.test"},
           {"ww", "w.a.test", "www\\.a.test"},
           {"(ww", "w.a.test", "(www\\.a.test"},
           {"xww", "w.a.test", "xwww.a.test"},        // no address: "www." must start a word
           {"http ", "://a.test", "http ://a.test"},  // the space ends the scheme
           {"mailto", "://a.test", "mailto://a.test"},
           {"http\\", "://a.test", "http\\://a.test"},  // escaped already
       }) {
    const std::string md = std::string(c.before) + c.after;
    const std::size_t join = std::string_view(c.before).size();
    EXPECT_EQ(with_backslash(md, address_across_join(md, 0, join)), c.joined) << c.before << "|" << c.after;
  }
}

TEST(EscapeJoin, AHeadingsTrailingHashesAreKeptAsText) {
  struct Case {
    const char* text;
    const char* kept;
  };
  for (const Case& c : std::vector<Case>{
           {"Title #", "Title \\#"},
           {"Title ##  ", "Title \\##  "},
           {"Title\t#", "Title\t\\#"},
           {"C#", "C#"},
           {"###", "###"},
           {"Title", "Title"},
       }) {
    EXPECT_EQ(with_backslash(c.text, closing_hashes(c.text, 0)), c.kept) << c.text;
  }
  // Only the heading's text counts: the marks before it are no part of it.
  EXPECT_EQ(closing_hashes("## #", 3), std::string::npos);
}

TEST(EscapeJoin, EscapedAtCountsTheBackslashesBefore) {
  EXPECT_FALSE(escaped_at("a*", 1));
  EXPECT_TRUE(escaped_at("a\\*", 2));
  EXPECT_FALSE(escaped_at("a\\\\*", 3));
  EXPECT_TRUE(escaped_at("\\\\\\*", 3));
  EXPECT_FALSE(escaped_at("*", 0));
}

}  // namespace
}  // namespace vellumry::markdown
