// Real documentation pages, converted and rendered as a reader's renderer
// would: the words inside list items and quotations of the page must be
// inside list items and quotations of the rendering.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "converter/converter.hpp"
#include "html/parse.hpp"
#include "markdown/slug.hpp"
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

// Every element of a tree in document order, with `visit(element)`.
template <class Visit>
void each_element(const html::DocumentTree& tree, Visit visit) {
  std::vector<html::NodeId> stack{html::DocumentTree::document()};
  while (!stack.empty()) {
    const html::NodeId node = stack.back();
    stack.pop_back();
    if (tree.is_element(node)) visit(node);
    for (auto c = tree.last_child(node); c != html::kNoNode; c = tree.previous_sibling(c)) stack.push_back(c);
  }
}

// The anchors a reader's renderer gives a rendering: its headings' ids
// (repeats numbered) and the ids of its HTML.
std::set<std::string> rendered_anchors(const html::DocumentTree& rendered) {
  std::set<std::string> anchors;
  std::map<std::string, int> repeats;
  each_element(rendered, [&](html::NodeId e) {
    const std::string_view name = rendered.local_name(e);
    if (auto id = rendered.attribute(e, "id")) anchors.emplace(*id);
    if (name.size() != 2 || name[0] != 'h' || name[1] < '1' || name[1] > '6') return;
    const std::string slug = markdown::heading_slug(rendered.text_content(e));
    std::string given = slug;
    for (int& n = repeats[slug]; anchors.contains(given);) given = slug + "-" + std::to_string(++n);
    anchors.insert(given);
  });
  return anchors;
}

// In-page links of real pages land on an anchor of the rendering, in every
// anchor mode: those whose id the page has (links to ids it lacks land nowhere).
TEST(RenderedCorpus, InPageLinksLand) {
  VELLUMRY_REQUIRE_SHARED("corpus/web");
  for (const char* page : {"html/rust-book-print.html", "html/fpc-user-manual.html", "web/wikipedia-medium_python.html",
                           "web/wikipedia-small.html", "web/github-markdown-complete.html"}) {
    const std::string source = testing::read_file(testing::shared_dir() / "corpus" / page);
    const html::DocumentTree page_tree = html::parse_document(source);
    std::set<std::string> ids;
    each_element(page_tree, [&](html::NodeId e) {
      if (auto id = page_tree.attribute(e, "id")) ids.emplace(*id);
      if (auto name = page_tree.attribute(e, "name"); name && page_tree.local_name(e) == "a") ids.emplace(*name);
    });
    for (const bool heading_links : {true, false}) {
      ConverterOptions options;
      options.heading_links = heading_links;
      const std::string markdown = MarkdownConverter::convert(page_tree, options);
      const std::string rendered_html = testing::render_gfm(markdown);
      const html::DocumentTree rendered = html::parse_document(rendered_html);
      const std::set<std::string> anchors = rendered_anchors(rendered);
      size_t named = 0;
      size_t landed = 0;
      std::string missed;
      each_element(rendered, [&](html::NodeId e) {
        const auto href = rendered.attribute(e, "href");
        if (rendered.local_name(e) != "a" || !href || !href->starts_with("#")) return;
        const std::string target(href->substr(1));
        const bool lands = target.empty() || anchors.contains(target);
        if (!lands && !ids.contains(target)) return;
        ++named;
        if (lands) {
          ++landed;
        } else if (missed.size() < 200) {
          missed += target + " ";
        }
      });
      EXPECT_GT(named, 10u) << page;
      EXPECT_GE(landed * 100, named * 99) << page << (heading_links ? "" : " (HTML anchors)") << ": " << landed
                                          << " of " << named << " land; missed: " << missed;
    }
  }
}

}  // namespace
}  // namespace vellumry::converter
