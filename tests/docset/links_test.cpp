// Page keys, anchors and the rewriting of links between pages.
#include "docset/links.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vellumry::docset {
namespace {

TEST(NormalizePath, KeysAreFromTheRoot) {
  const std::pair<std::string, std::string> cases[] = {
      {"setup.htm", "setup.htm"},      {"./setup.htm", "setup.htm"}, {"../setup.htm", "setup.htm"},
      {"/Setup.htm", "setup.htm"},     {" \\Dir\\Page.HTM ", "dir/page.htm"}, {"./../a/./b.htm", "a/./b.htm"},
      {"ÄBC.htm", "äbc.htm"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_path(in), out) << in;
  EXPECT_EQ(path_to_anchor("../Topics/Intro.htm"), "topics-intro");
  EXPECT_EQ(path_to_anchor("noext"), "noext");
}

TEST(IsExternalLink, Schemes) {
  for (const char* t : {"http://a", "HTTPS://a", "mailto:x@y", "ftp://h", "Tel:1", "JavaScript:void(0)"})
    EXPECT_TRUE(is_external_link(t)) << t;
  for (const char* t : {"file://x", "page.htm", "#x", "httpx://a"}) EXPECT_FALSE(is_external_link(t)) << t;
}

TEST(KeyFromPageFolder, DotSegmentsAndRoot) {
  EXPECT_EQ(key_from_page_folder("html/intro.htm", "setup.htm"), "html/setup.htm");
  EXPECT_EQ(key_from_page_folder("html\\sub\\intro.htm", "../Setup.htm"), "html/setup.htm");
  EXPECT_EQ(key_from_page_folder("intro.htm", "./a/b.htm"), "a/b.htm");
  EXPECT_EQ(key_from_page_folder("intro.htm", "../a.htm"), std::nullopt);
  EXPECT_EQ(key_from_page_folder("html/intro.htm", "/a.htm"), std::nullopt);
}

TEST(ResolveLinks, Cases) {
  AnchorMaps maps;
  maps.page_anchors = {{"setup.htm", "#Setup"}, {"html/setup.htm", "#html-setup"}, {"html/intro.htm", "#html-intro"}};
  maps.fragment_anchors = {{"setup.htm#step2", "#step-2"}, {"html/setup.htm#step2", "#html-step-2"}};
  struct Case {
    const char* linking;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      // Read against the root, as from a page at the top.
      {"index.htm", "[a](Setup.htm)", "[a](#Setup)"},
      {"index.htm", "[a](../SETUP.HTM)", "[a](#Setup)"},
      {"index.htm", "[a](setup.htm#step2)", "[a](#step-2)"},
      // An element whose anchor the output lacks: the page.
      {"index.htm", "[a](setup.htm#other)", "[a](#Setup)"},
      // No page of the help file: the link stays as written, title and all.
      {"index.htm", "[a](missing/page.htm)", "[a](missing/page.htm)"},
      {"index.htm", "[a](missing/page.htm#x \"t\")", "[a](missing/page.htm#x \"t\")"},
      {"index.htm", "[s](style.css) [q](?x=1)", "[s](style.css) [q](?x=1)"},
      {"index.htm", "[a](setup.htm?lang=en#step2)", "[a](#Setup)"},
      // Links inside the page are the converter's; titles stay with their links.
      {"index.htm", "[a](#top \"title\")", "[a](#top \"title\")"},
      {"index.htm", "[a](HTTPS://x.org/ \"t\") [m](mailto:a@b) [j](javascript:x())",
       "[a](HTTPS://x.org/ \"t\") [m](mailto:a@b) [j](javascript:x())"},
      {"index.htm", "![i](images/a.png) [b](setup.htm 'old')", "![i](images/a.png) [b](#Setup 'old')"},
      // A linked picture's link, and link text with an escaped bracket.
      {"index.htm", "[![i](images/a.png)](setup.htm)", "[![i](images/a.png)](#Setup)"},
      {"index.htm", "[a\\]b](setup.htm)", "[a\\]b](#Setup)"},
      {"index.htm", "[a]b](setup.htm)", "[a]b](setup.htm)"},
      // Code is text, whatever it spells.
      {"index.htm", "`[c](setup.htm)`", "`[c](setup.htm)`"},
      {"index.htm", "```\n[c](setup.htm)\n```\n", "```\n[c](setup.htm)\n```\n"},
      {"index.htm", "[](setup.htm)", "[](#Setup)"},
      // A target holding parentheses stands in angle brackets.
      {"index.htm", "[a](<setup.htm?q=(1)>) [b](<x(1.htm>)", "[a](<#Setup>) [b](<x(1.htm>)"},
      {"index.htm", "[[[[x](setup.htm) [y](a b)", "[[[[x](#Setup) [y](a b)"},
      // Read against the linking page's folder first, when that names a page.
      {"html/intro.htm", "[a](setup.htm#step2)", "[a](#html-step-2)"},
      {"html/intro.htm", "[a](setup.htm#gone)", "[a](#html-setup)"},
      {"HTML\\Intro.htm", "[a](./setup.htm)", "[a](#html-setup)"},
      {"html/sub/deep.htm", "[a](../intro.htm)", "[a](#html-intro)"},
      {"html/intro.htm", "[a](/setup.htm)", "[a](#Setup)"},
      {"other/x.htm", "[a](setup.htm)", "[a](#Setup)"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_links(c.in, maps, c.linking), c.out) << c.linking << " " << c.in;
}

// Split output: targets are files; a page's links to its own elements stay
// in-page links.
TEST(ResolveLinks, PageFiles) {
  AnchorMaps maps;
  maps.page_anchors = {{"a/index.htm", "index-2.md"}, {"b/index.htm", "b-index.md"}};
  maps.fragment_anchors = {{"a/index.htm#x", "index-2.md#section-x"}, {"b/index.htm#x", "b-index.md#x"}};
  const std::pair<const char*, const char*> cases[] = {
      {"[o](../b/index.htm#x) [p](../b/index.htm) [q](../b/index.htm#nope)",
       "[o](b-index.md#x) [p](b-index.md) [q](b-index.md)"},
      {"[self](index.htm#x) [top](index.htm) [here](#y)", "[self](#section-x) [top](index-2.md) [here](#y)"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(resolve_links(in, maps, "a/index.htm"), out) << in;
}

TEST(ResolveLinks, ManyOpenBracketsStayLinear) {
  const std::string text = std::string(200000, '[') + "](" + std::string(200000, 'x');
  EXPECT_EQ(resolve_links(text, AnchorMaps{}, "a.htm"), text);
}

TEST(NormalizeImagePaths, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"![i](images/a.png)", "![i](./images/a.png)"},
      {"![i](/images/a.png \"t\")", "![i](./images/a.png)"},
      {"![i](../a.png) ![j](./a.png)", "![i](../a.png) ![j](./a.png)"},
      {"![i](\\pics\\a.png)", "![i](./pics/a.png)"},
      {"![i](http://x/a.png)", "![i](http://x/a.png)"},
      {"[l](a.htm) ![", "[l](a.htm) !["},
      {"![i](</pics/a(1).png> \"t\") ![j](<b(.png>)", "![i](<./pics/a(1).png>) ![j](<./b(.png>)"},
  };
  const auto everything = [](std::string_view) { return true; };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_image_paths(in, everything), out) << in;
  // A picture the help file lacks keeps the page's reference.
  const auto only_a = [](std::string_view source) { return source.ends_with("a.png"); };
  EXPECT_EQ(normalize_image_paths("![i](/b.png \"t\") ![j](/a.png)", only_a), "![i](/b.png \"t\") ![j](./a.png)");
}

}  // namespace
}  // namespace vellumry::docset
