#pragma once
// Writing the converted pages: one joined document, or one file per page
// with an index.md.
#include <string>
#include <string_view>
#include <vector>

#include "docset/types.hpp"
#include "platform/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::docset {

// The heading in index.md above the pages the table of contents does not list.
inline constexpr std::string_view kUnlistedHeading = "Pages not in the table of contents";

// The heading a page begins with in the joined document (at its depth) and
// in its own file (level 1): its title. Every writer puts it through here.
void append_page_title(std::string& out, const Page& page, size_t level);

// Table-of-contents lines of an entry and its children: "- [title](#anchor)",
// the anchor of the written page (`maps`) when the entry names one.
void toc_markdown(const TocEntry& entry, const AnchorMaps& maps, std::string& out);
// The joined document, before wrapping.
std::string joined_document(const std::vector<Page>& pages, const std::vector<TocEntry>& toc,
                            const WriteOptions& options, const AnchorMaps& maps);
// Builds, wraps and writes the joined document, then reports it.
// `opening` (front matter) stands first, after the wrapping.
Result<void> write_joined(const std::vector<Page>& pages, const std::vector<TocEntry>& toc,
                          const WriteOptions& options, const AnchorMaps& maps, const Diagnostics& diagnostics,
                          const std::string& opening = {});

// The final component of `local`, ".html"/".htm" (exact case) cut, ".md" added.
std::string split_file_name(std::string_view local);
// The file of every page, in page order: split_file_name while that is free;
// else the page's folders joined by "-" in front of it (b/index.htm gives
// b-index.md); else, or for a page without folders, the first free of "-2",
// "-3", ... before ".md". Names are compared ignoring letter case, and
// index.md is always the table of contents'.
std::vector<std::string> unique_file_names(const std::vector<Page>& pages);
// index.md lines of an entry and its children: a link to the file of the
// written page (`maps`), or the title alone when it names none.
void index_markdown(const TocEntry& entry, const AnchorMaps& maps, std::string& out);
// One file per page (named by `file_names`) and index.md, each written
// directly inside the output directory, replacing (never writing through)
// whatever has that name. `opening` stands first in index.md, each page's
// front matter first in its file.
Result<void> write_split(const std::vector<Page>& pages, const std::vector<std::string>& file_names,
                         const std::vector<TocEntry>& toc, const AnchorMaps& maps, const WriteOptions& options,
                         const Diagnostics& diagnostics, const std::string& opening = {});

}  // namespace vellumry::docset
