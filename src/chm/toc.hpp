#pragma once
// The table of contents: the .hhc sitemap lists read into a tree of entries,
// or a flat replacement built from the file names.
#include <string>
#include <string_view>
#include <vector>

#include "chm/types.hpp"
#include "html/document_tree.hpp"
#include "util/error.hpp"

namespace vellumry::chm {

// The entries of the first ul of the .hhc text: "No UL element found in HHC file".
Result<std::vector<TocEntry>> parse_hhc(std::string_view hhc_text);

// The entries of one list, with their nested lists. Every node of the tree
// is looked at a bounded number of times, whatever the nesting.
std::vector<TocEntry> parse_list(const html::DocumentTree& tree, html::NodeId ul, std::uint32_t level);

// One top-level entry per path, in byte order, titled from the file name.
std::vector<TocEntry> alphabetical_toc(const std::vector<std::string>& relative_paths);

// Every entry in pre-order: an entry, its children, its next sibling.
std::vector<const TocEntry*> flatten(const std::vector<TocEntry>& toc);
// flatten, keeping the entries that name a page: the pages to convert.
std::vector<const TocEntry*> page_entries(const std::vector<TocEntry>& toc);

// The in-document anchor of an entry: from its local (Topics/Getting.Started.htm
// gives Topics-Getting.Started) or, without one, a slug of its title.
std::string anchor_id(const TocEntry& entry);
// The anchor of a page, from its local alone: the same as anchor_id of its entry.
std::string page_anchor(std::string_view local);

}  // namespace vellumry::chm
