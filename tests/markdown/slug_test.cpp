// The ids Markdown renderers give headings.
#include <gtest/gtest.h>

#include <vector>

#include "markdown/slug.hpp"

namespace vellumry::markdown {
namespace {

TEST(HeadingSlug, Examples) {
  EXPECT_EQ(heading_slug("Getting Started"), "getting-started");
  EXPECT_EQ(heading_slug("Hello, World_2 \u2014 \u00dcn\u00ef"), "hello-world_2--\u00fcn\u00ef");
  EXPECT_EQ(heading_slug("  --A--B--  "), "--a--b--");
  EXPECT_EQ(heading_slug("日本語"), "日本語");
}

TEST(HeadingSlugs, RenderersRules) {
  struct Case {
    const char* text;
    const char* slug;
  };
  for (const Case& c : std::vector<Case>{
           {"Déjà vu", "déjà-vu"},
           {"push_str", "push_str"},
           {"A - Keywords", "a---keywords"},
           {"Hello, World!", "hello-world"},
           {"C++ & C#: (why?)", "c--c-why"},
           {"  Trimmed  ", "trimmed"},
           {"日本語の見出し", "日本語の見出し"},
           {"ΣΑΣ Straße", "σας-straße"},                 // full lower-casing, final sigma included
           {"İ", "i\u0307"},                            // a capital that lower-cases to two characters
           {"e\u0301t\u00e9 \u0661\u0662", "e\u0301t\u00e9-\u0661\u0662"},  // marks and digits of any script
           {"x\u00b2 a\u203fb \u2014 em\u2003space", "x-a\u203fb--emspace"},  // only U+0020 becomes '-'
           {"\U0001F680 Launch", "-launch"},
           {"\u00bf?", ""},
       }) {
    EXPECT_EQ(heading_slug(c.text), c.slug) << c.text;
  }
}

}  // namespace
}  // namespace vellumry::markdown
