// Packed nodes: a tree whose older nodes are packed as the parser goes must
// be the very tree built with every node whole, node for node, on pages that
// make the parser go back to old nodes (misnested formatting, foster
// parenting, templates, selectedcontent, late attributes, the depth cap) and
// on every page of the shared corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "html/parse.hpp"
#include "support/paths.hpp"
#include "tree_difference.hpp"
#include "util/text.hpp"

namespace vellumry::html {
namespace {

namespace fs = std::filesystem;

struct Built {
  DocumentTree packed, whole;
};

Built build_both(const std::string& html) {
  Built b;
  b.packed.pack_from(0);
  b.whole.pack_from(SIZE_MAX);
  parse_document(html, b.packed);
  parse_document(html, b.whole);
  return b;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

TEST(PackedNodes, TreesAreTheSameAsWhole) {
  struct Case {
    const char* name;
    std::string html;
  };
  const std::vector<Case> cases = {
      {"dense inline markup", "<body>" + repeat("<p>Some <b>bold</b> and <a href='/x'>linked</a> words.</p>\n", 20000)},
      {"misnested formatting", repeat("<b><p>x<i>y</b>z</i></p><a href=1>a<div>b</a>c</div>\n", 4000)},
      {"foster parenting", repeat("<table>a<tr><td>b</td>c<b>d<tr>e</table>f<table><tbody>g<i>h</table>\n", 3000)},
      {"templates", repeat("<template><p>x<template>y<td>z</template></p></template><b>q</b>\n", 3000)},
      {"selectedcontent", repeat("<select><button><selectedcontent></selectedcontent></button><option>a<b>b</b>"
                                 "</option><option selected>c<i>d</i></select>\n",
                                 2000)},
      {"late attributes", repeat("<p>x</p>", 20000) + "<body a=1><html b=2>" + repeat("<p>y</p>", 20000) + "<body c=3>"},
      {"past the depth cap", repeat(repeat("<div>", 600) + repeat("<span>s</span>", 200) + "<b>t<p>u</b>v", 40)},
      {"a wide body", repeat("<span>x</span>", 60000) + "<table>" + repeat("<td>c", 5000) + "</table>"},
      {"formatting reopened in paragraphs", repeat("<p><b><i><u>x</p><p>y", 6000)},
      {"foreign content", repeat("<svg><foreignObject><p>x</p></foreignObject><desc>d<b>e</b></desc></svg><math>"
                                 "<annotation-xml encoding='text/html'><b>y</b></annotation-xml><mi>z</mi></math>\n",
                                 3000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b = build_both(c.html);
    EXPECT_GT(b.packed.packed_chunks(), 0u);
    EXPECT_EQ(b.whole.packed_chunks(), 0u);
    EXPECT_EQ(testing::tree_difference(b.packed, b.whole), "");
  }
}

// Dense markup: a node every few bytes. Packed, the nodes take a fraction
// of what they take whole.
TEST(PackedNodes, DenseMarkupTakesAFractionOfTheMemory) {
  const std::string html = "<body>" + repeat("<p>Some <b>bold</b> and <a href='/x'>linked</a> words.</p>\n", 50000);
  Built b = build_both(html);
  EXPECT_LT(b.packed.capacity_bytes() * 2, b.whole.capacity_bytes())
      << b.packed.capacity_bytes() << " bytes packed, " << b.whole.capacity_bytes() << " whole";
  // Large documents pack by default; small ones never do.
  DocumentTree fresh;
  parse_document(html, fresh);
  EXPECT_GT(fresh.packed_chunks(), 0u);
  parse_document("<p>Some <b>bold</b> words.</p>", fresh);
  EXPECT_EQ(fresh.packed_chunks(), 0u);
}

TEST(PackedNodes, ConformanceInputsAndCorpusPagesBuildTheSameTree) {
  VELLUMRY_REQUIRE_SHARED("conformance/html/tree-construction");
  // Each tree-construction input repeated into a page of a few thousand
  // bytes: every copy goes on from where the one before left the parser.
  std::vector<std::pair<std::string, std::string>> pages;
  for (const auto& entry : fs::directory_iterator(testing::shared_dir() / "conformance/html/tree-construction")) {
    if (entry.path().extension() != ".dat") continue;
    const std::string file = testing::read_file(entry.path());
    for (std::size_t at = file.find("#data\n"); at != std::string::npos; at = file.find("\n#data\n", at + 1)) {
      std::size_t from = file.find('\n', at + 1) + 1;
      std::size_t to = file.find("\n#errors", from);
      if (to == std::string::npos) break;
      std::string data = file.substr(from, to - from) + "\n";
      pages.emplace_back(entry.path().filename().string() + ": " + data.substr(0, 60),
                         text::to_valid_utf8(repeat(data, static_cast<int>(8000 / data.size() + 1))));
    }
  }
  const std::size_t conformance_pages = pages.size();
  EXPECT_GT(conformance_pages, 1500u);
  for (const auto& entry : fs::recursive_directory_iterator(testing::shared_dir() / "corpus")) {
    std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".html" || ext == ".htm"))
      pages.emplace_back(entry.path().string(), text::to_valid_utf8(testing::read_file(entry.path())));
  }
  // One packed tree serves every page, as in a batch run, and now and then
  // gives its memory back; each whole tree is new.
  DocumentTree reused;
  reused.pack_from(0);
  std::size_t packed = 0;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    if (k % 100 == 99) reused.release_if_larger(0);
    parse_document(pages[k].second, reused);
    DocumentTree whole;
    whole.pack_from(SIZE_MAX);
    parse_document(pages[k].second, whole);
    EXPECT_EQ(testing::tree_difference(reused, whole), "") << pages[k].first;
    if (k < conformance_pages) packed += reused.packed_chunks() > 0;
  }
  std::cout << packed << " of " << conformance_pages << " conformance pages packed some of their nodes\n";
  // Most inputs make enough nodes to pack (a page of one raw text makes few).
  EXPECT_GT(packed * 3, conformance_pages * 2);
}

}  // namespace
}  // namespace vellumry::html
