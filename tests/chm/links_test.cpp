// Page keys, anchors and the rewriting of links between pages.
#include "chm/links.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vellumry::chm {
namespace {

// Leading "./" and "../" are dropped, but a "./" further in stays: "./../a/./b.htm" becomes
// "a/./b.htm". Backslashes turn into slashes, and lower-casing reaches beyond ASCII.
TEST(NormalizePath, KeysAreFromTheRoot) {
  const std::pair<std::string, std::string> cases[] = {
      {"setup.htm", "setup.htm"},      {"./setup.htm", "setup.htm"}, {"../setup.htm", "setup.htm"},
      {"/Setup.htm", "setup.htm"},     {" \\Dir\\Page.HTM ", "dir/page.htm"}, {"./../a/./b.htm", "a/./b.htm"},
      {"ÄBC.htm", "äbc.htm"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_path(in), out) << in;
  // An anchor is the key without its extension and with slashes turned into hyphens.
  EXPECT_EQ(path_to_anchor("../Topics/Intro.htm"), "topics-intro");
  EXPECT_EQ(path_to_anchor("noext"), "noext");
}

TEST(IsExternalLink, Schemes) {
  for (const char* t : {"http://a", "HTTPS://a", "mailto:x@y", "ftp://h", "Tel:1", "JavaScript:void(0)"})
    EXPECT_TRUE(is_external_link(t)) << t;
  for (const char* t : {"file://x", "page.htm", "#x", "httpx://a"}) EXPECT_FALSE(is_external_link(t)) << t;
}

// From html\sub\intro.htm, "../Setup.htm" leaves sub and gives html/setup.htm. There is no key
// when ".." climbs above the root or when the link itself starts at the root.
TEST(KeyFromPageFolder, DotSegmentsAndRoot) {
  EXPECT_EQ(key_from_page_folder("html/intro.htm", "setup.htm"), "html/setup.htm");
  EXPECT_EQ(key_from_page_folder("html\\sub\\intro.htm", "../Setup.htm"), "html/setup.htm");
  EXPECT_EQ(key_from_page_folder("intro.htm", "./a/b.htm"), "a/b.htm");
  EXPECT_EQ(key_from_page_folder("intro.htm", "../a.htm"), std::nullopt);
  EXPECT_EQ(key_from_page_folder("html/intro.htm", "/a.htm"), std::nullopt);
}

TEST(ResolveLinks, Cases) {
  AnchorMaps maps;
  // The two setup pages have different anchors, so each result shows which lookup won.
  maps.page_anchors = {{"setup.htm", "Setup"}, {"html/setup.htm", "html-setup"}, {"html/intro.htm", "html-intro"}};
  // Only step2 is known. For another fragment the page's anchor, "--" and the fragment are joined,
  // as in Setup--other. A page that is not in the maps gets an anchor made from its path.
  maps.fragment_anchors = {{"setup.htm#step2", "Setup--step2"}, {"html/setup.htm#step2", "html-setup--step2"}};
  struct Case {
    const char* linking;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      // Read against the root, as from a page at the top.
      {"index.htm", "[a](Setup.htm)", "[a](#Setup)"},
      {"index.htm", "[a](../SETUP.HTM)", "[a](#Setup)"},
      {"index.htm", "[a](setup.htm#step2)", "[a](#Setup--step2)"},
      {"index.htm", "[a](setup.htm#other)", "[a](#Setup--other)"},
      {"index.htm", "[a](missing/page.htm)", "[a](#missing-page)"},
      {"index.htm", "[a](missing/page.htm#x)", "[a](#missing-page--x)"},
      {"index.htm", "[a](setup.htm?lang=en#step2)", "[a](#Setup)"},
      {"index.htm", "[a](#top \"title\")", "[a](#top)"},
      {"index.htm", "[a](HTTPS://x.org/ \"t\") [m](mailto:a@b) [j](javascript:x())",
       "[a](HTTPS://x.org/ \"t\") [m](mailto:a@b) [j](javascript:x())"},
      {"index.htm", "![i](images/a.png) [b](setup.htm 'old')", "![i](images/a.png) [b](#Setup)"},
      {"index.htm", "[a]b](setup.htm)", "[a]b](setup.htm)"},
      {"index.htm", "`[c](setup.htm)`", "`[c](#Setup)`"},
      {"index.htm", "[](setup.htm)", "[](#Setup)"},
      {"index.htm", "[[[[x](setup.htm) [y](a b)", "[[[[x](#Setup) [y](a b)"},
      // Read against the linking page's folder first, when that names a page.
      {"html/intro.htm", "[a](setup.htm#step2)", "[a](#html-setup--step2)"},
      {"html/intro.htm", "[a](setup.htm#gone)", "[a](#html-setup--gone)"},
      {"HTML\\Intro.htm", "[a](./setup.htm)", "[a](#html-setup)"},
      {"html/sub/deep.htm", "[a](../intro.htm)", "[a](#html-intro)"},
      {"html/intro.htm", "[a](/setup.htm)", "[a](#Setup)"},
      {"other/x.htm", "[a](setup.htm)", "[a](#Setup)"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_links(c.in, maps, c.linking), c.out) << c.linking << " " << c.in;
}

// No time limit is asserted. Scanning to the end again from each of the 200000 brackets would take
// tens of billions of steps and show as a stalled test. The link never closes, so the text must
// come back unchanged.
TEST(ResolveLinks, ManyOpenBracketsStayLinear) {
  const std::string text = std::string(200000, '[') + "](" + std::string(200000, 'x');
  EXPECT_EQ(resolve_links(text, AnchorMaps{}, "a.htm"), text);
}

// A path from the root becomes relative with "./", while "../" and web addresses stay. The title
// is dropped, and an image cut off at the end of the text is copied as it stands.
TEST(NormalizeImagePaths, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"![i](images/a.png)", "![i](./images/a.png)"},
      {"![i](/images/a.png \"t\")", "![i](./images/a.png)"},
      {"![i](../a.png) ![j](./a.png)", "![i](../a.png) ![j](./a.png)"},
      {"![i](\\pics\\a.png)", "![i](./pics/a.png)"},
      {"![i](http://x/a.png)", "![i](http://x/a.png)"},
      {"[l](a.htm) ![", "[l](a.htm) !["},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_image_paths(in), out) << in;
}

}  // namespace
}  // namespace vellumry::chm
