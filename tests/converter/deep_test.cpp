#include <gtest/gtest.h>

#include "converter/converter.hpp"
#include "html/parse.hpp"
#include "platform/thread.hpp"

namespace vellumry::converter {
namespace {

// The walk keeps its frames on the heap: a document 100,000 elements deep
// converts on a thread whose stack is far too small for one frame per level.
TEST(DeepDocuments, WalkDoesNotDependOnTheMachineStack) {
  constexpr int kDepth = 100'000;
  const char* cycle[] = {"div", "b", "section", "span", "li", "custom-element", "em", "p"};
  html::DocumentTree tree;
  auto root = tree.append_element(html::DocumentTree::document(), "html");
  auto node = tree.append_element(root, "body");
  for (int k = 0; k < kDepth; ++k) node = tree.append_element(node, cycle[k % 8]);
  tree.append_text(node, "bottom");

  std::string markdown;
  auto ran = platform::run_on_thread("deep-walk", 256 * 1024, [&] {
    markdown = MarkdownConverter::convert(tree, {});
  });
  ASSERT_TRUE(ran);
  // 12,500 levels each of b and em around the text, 3 marker characters a pair on each side, after the
  // outermost item marker.
  // Every level wrote its markers: 12,500 bold and 12,500 italic pairs surround the text.
  const size_t at = markdown.find("bottom");
  ASSERT_NE(at, std::string::npos);
  size_t stars_after = 0;
  for (size_t k = at + 6; k < markdown.size(); ++k) stars_after += markdown[k] == '*';
  EXPECT_EQ(stars_after, 12'500u * 3);
}

// A caller converting one page after another lends the walk its frames and
// the URL parser its buffers: the frames come back to that holder, the next
// page's walk takes them from there instead of asking for more, and neither
// page's conversion differs from one with buffers of its own.
TEST(DeepDocuments, LentBuffersComeBackAndServeTheNextPage) {
  std::string nested;
  for (int k = 0; k < 2'000; ++k) nested += "<div><b><a href='p" + std::to_string(k) + ".html'>";
  nested += "deep";
  const std::string pages[] = {
      nested,
      "<table><tr><th>a<th>b<tr><td><em>x</em><td><a href='../up.html?q=1#f'>up</a></table>",
      "<ul><li>one<ol><li><a href='//cdn.test/x.png'>two</a></ol></ul><pre>code</pre>",
  };
  ConverterOptions options;
  options.base_url = "https://site.test/docs/page.html";
  WalkFrames frames;
  url::ParseBuffers url_buffers;
  std::size_t held = 0;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& page : pages) {
      SCOPED_TRACE(page.substr(0, 60));
      const html::DocumentTree tree = html::parse_document(page);
      const std::string lent = MarkdownConverter::convert(tree, options, std::string(), nullptr, {frames, url_buffers});
      EXPECT_EQ(lent, MarkdownConverter::convert(tree, options));
      // Once every page has been walked, the holder has all the frames any needs.
      if (round == 1) EXPECT_EQ(frames.bytes(), held);
    }
    held = frames.bytes();
    EXPECT_GT(held, 0u);
  }
}

TEST(DeepDocuments, TextContentOfDeepElements) {
  html::DocumentTree tree;
  auto node = tree.append_element(html::DocumentTree::document(), "html");
  auto top = node;
  for (int k = 0; k < 100'000; ++k) {
    tree.append_text(node, "a");
    node = tree.append_element(node, "i");
  }
  EXPECT_EQ(tree.text_content(top).size(), 100'000u);
}

}  // namespace
}  // namespace vellumry::converter
