#pragma once
// Where links between the pages of a set lead once they are written.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "docset/links.hpp"
#include "docset/types.hpp"

namespace vellumry::docset {

// The slug of a title as written in a heading (blank runs folded into one
// space, as the heading holds it).
std::string title_slug(std::string_view title);

// Where links to each page of a set and to the elements inside it lead once
// written (`anchors` and, for split output, `file_names` in page order). In
// heading-links mode every heading keeps the id the renderer gives it in the
// written file (the joined document numbers repeats across pages, after its
// title headings), and the pages' own links to their headings, rewritten in
// place, follow. Otherwise an element keeps its own target where the
// converter wrote its HTML anchor; in the joined document only an anchor no
// other part of it shares.
std::vector<PageTargets> page_targets(std::vector<Page>& pages, const std::vector<PageAnchors>& anchors,
                                      const std::vector<std::string>& file_names, const std::vector<TocEntry>& toc,
                                      const WriteOptions& options);

// page_targets, then the links between the pages of a help file rewritten, in place; returns where
// links to each page and to the elements inside it lead (`anchors` and, for
// split output, `file_names` in page order). In heading-links mode every
// heading keeps the id the renderer gives it in the written file (the joined
// document numbers repeats across pages, after its title headings), and the
// pages' own links to their headings follow. Otherwise an element keeps its
// own target where the converter wrote its HTML anchor; in the joined
// document only an anchor no other part of it shares.
// `tallies`, when given, receives what became of each page's links.
AnchorMaps link_pages(std::vector<Page>& pages, const std::vector<PageAnchors>& anchors,
                      const std::vector<std::string>& file_names, const std::vector<TocEntry>& toc,
                      const WriteOptions& options, std::vector<LinkTally>* tallies = nullptr);

// In the joined document each page stands under a heading of its title; a
// first heading of the page that says the same, a leading section number
// aside ("1.1 Output formats" under "Output formats"), would repeat it: it is
// taken out, and what led to it (links inside the page, the ids under it)
// leads to the page, whose title heading stands there. True when it was.
bool drop_repeated_title(Page& page, PageAnchors& anchors, bool heading_links);

}  // namespace vellumry::docset
