#pragma once
// A set's table of contents: its entries in order and the anchors they name.
#include <string>
#include <string_view>
#include <vector>

#include "docset/types.hpp"

namespace vellumry::docset {

// Every entry in pre-order: an entry, its children, its next sibling.
std::vector<const TocEntry*> flatten(const std::vector<TocEntry>& toc);
// flatten, keeping the entries that name a page: the pages to convert.
std::vector<const TocEntry*> page_entries(const std::vector<TocEntry>& toc);

// The in-document anchor of an entry: from its local (Topics/Getting.Started.htm
// gives Topics-Getting.Started) or, without one, a slug of its title.
std::string anchor_id(const TocEntry& entry);
// The anchor of a page, from its local alone: the same as anchor_id of its entry.
std::string page_anchor(std::string_view local);

}  // namespace vellumry::docset
