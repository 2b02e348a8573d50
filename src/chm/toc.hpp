#pragma once
// The table of contents: the .hhc sitemap lists read into a tree of entries,
// or a flat replacement built from the file names.
#include <string>
#include <string_view>
#include <vector>

#include "chm/types.hpp"
#include "docset/toc.hpp"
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

// The set's own table-of-contents operations, for the help file's code.
using docset::anchor_id;
using docset::flatten;
using docset::page_anchor;
using docset::page_entries;

}  // namespace vellumry::chm
