// Real documentation pages, converted and rendered as a reader's renderer
// would: the words inside list items and quotations of the page must be
// inside list items and quotations of the rendering.
#include <gtest/gtest.h>

#include <map>

#include "converter/converter.hpp"
#include "html/parse.hpp"
#include "support/markdown_render.hpp"
#include "support/paths.hpp"

namespace vellumry::converter {
namespace {

using WordCounts = std::map<std::string, size_t>;

bool is_word_byte(unsigned char c) { return std::isalnum(c) || c >= 0x80; }

void count_words(std::string_view text, WordCounts& counts) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !is_word_byte(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && is_word_byte(text[i])) ++i;
    std::string_view word = text.substr(start, i - start);
    // Words with a letter or digit; a lone no-break space is trimmed as whitespace.
    bool has_alnum = false;
    for (char c : word) has_alnum = has_alnum || std::isalnum(static_cast<unsigned char>(c));
    if (has_alnum) ++counts[std::string(word)];
  }
}

// Words of text nodes with a list item or quotation around them.
WordCounts words_in_containers(const html::DocumentTree& tree) {
  WordCounts counts;
  struct Frame {
    html::NodeId node;
    int containers;
  };
  std::vector<Frame> stack{{html::DocumentTree::document(), 0}};
  while (!stack.empty()) {
    Frame frame = stack.back();
    stack.pop_back();
    for (html::NodeId child : tree.children(frame.node)) {
      if (tree.is_text(child)) {
        if (frame.containers > 0) count_words(tree.text(child), counts);
      } else if (tree.is_element(child)) {
        std::string_view name = tree.local_name(child);
        // Link texts are written as plain text, which may join the words of
        // their parts; they are no container matter.
        if (name == "head" || name == "script" || name == "style" || name == "noscript" || name == "title" ||
            name == "a")
          continue;
        stack.push_back({child, frame.containers + (name == "li" || name == "blockquote" ? 1 : 0)});
      }
    }
  }
  return counts;
}

TEST(RenderedCorpus, ContainerWordsStayInContainers) {
  VELLUMRY_REQUIRE_SHARED("corpus/html");
  for (const char* page : {"rust-book-print.html", "fpc-user-manual.html"}) {
    const std::string source = testing::read_file(testing::shared_dir() / "corpus/html" / page);
    const html::DocumentTree page_tree = html::parse_document(source);
    const std::string markdown = MarkdownConverter::convert(page_tree, {});
    const std::string rendered_html = testing::render_gfm(markdown);
    const html::DocumentTree rendered_tree = html::parse_document(rendered_html);

    const WordCounts expected = words_in_containers(page_tree);
    const WordCounts rendered = words_in_containers(rendered_tree);
    size_t total = 0;
    size_t missing = 0;
    std::string examples;
    for (const auto& [word, count] : expected) {
      total += count;
      auto it = rendered.find(word);
      const size_t have = it == rendered.end() ? 0 : it->second;
      if (have < count) {
        missing += count - have;
        if (examples.size() < 300) examples += word + " ";
      }
    }
    EXPECT_GT(total, 1000u) << page;
    EXPECT_EQ(missing, 0u) << page << ": " << missing << " of " << total << " words left their container, e.g. "
                           << examples;
  }
}

}  // namespace
}  // namespace vellumry::converter
