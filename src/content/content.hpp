#pragma once
// What of a page is converted: its main content alone (--content main),
// the parts that --include selectors keep and --exclude selectors drop; and
// what front matter tells of the page (title, description, language).
// Choosing works on the parsed tree, before the conversion and before the
// image step reads its sources, by taking the rest out of the tree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "css/selector.hpp"
#include "html/document_tree.hpp"

namespace vellumry::content {

enum class Mode : std::uint8_t { All, Main };

struct Options {
  Mode mode = Mode::All;
  std::vector<css::SelectorList> include;  // keep only what any of them matches
  std::vector<css::SelectorList> exclude;  // then drop what any matches
  // Whether the page is changed at all: --content all without selectors is
  // the page as it is.
  bool active() const { return mode == Mode::Main || !include.empty() || !exclude.empty(); }
};

// How the main content was found.
enum class Found : std::uint8_t {
  Whole,    // --content all, or a page that is all content (its text in one block): the page as it is
  Markup,   // the page says where (main, role=main, one article, articleBody)
  Density,  // the block that holds the page's text and paragraphs, not its links
  Unclear,  // no block is clearly the content: the whole page is kept
};

struct Selection {
  Found found = Found::Whole;
  html::NodeId block = html::kNoNode;  // the block kept (Markup, Density)
  html::NodeId title = html::kNoNode;  // the page's title heading kept before it, when the block left it out
  bool included_nothing = false;       // --include selectors matched no element
};

// Where the page's main content is, without changing the tree.
Selection find_main_content(const html::DocumentTree& tree);

// Takes out of the tree what the options leave out: everything but the
// main content (with its heading permalinks, skip links and edit controls),
// then all but the subtrees an include matches, then what an exclude
// matches. Selectors see the page as it was parsed.
Selection select_content(html::DocumentTree& tree, const Options& options);

// What front matter tells of a page.
struct PageFacts {
  std::string title;          // <title>, white space collapsed
  std::string first_heading;  // the first h1-h6 of the body, the same
  std::string description;    // <meta name=description content>
  std::string lang;           // <html lang>
};
PageFacts page_facts(const html::DocumentTree& tree);

}  // namespace vellumry::content
