#pragma once
// Where links between the pages of a set lead once they are written.
#include <string>
#include <vector>

#include "docset/types.hpp"

namespace vellumry::docset {

// Where links to each page and to the elements inside it lead (`anchors` and,
// for split output, `file_names` in page order). An element keeps its own
// target only where the output holds its anchor: the heading it lies under
// (heading-links mode), or the HTML anchor the converter wrote for it; in the
// joined document only an anchor no other part of it shares.
AnchorMaps link_targets(const std::vector<Page>& pages, const std::vector<PageAnchors>& anchors,
                        const std::vector<std::string>& file_names, const std::vector<TocEntry>& toc,
                        const WriteOptions& options);

// In the joined document each page stands under a heading of its title; a
// first heading of the page that says the same, a leading section number
// aside ("1.1 Output formats" under "Output formats"), would repeat it: it is
// taken out, and what led to it (links inside the page, the ids under it)
// leads to the page, whose title heading stands there. True when it was.
bool drop_repeated_title(Page& page, PageAnchors& anchors, bool heading_links);

}  // namespace vellumry::docset
