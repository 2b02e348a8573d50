#pragma once
// Writing the converted pages: one joined document, or one file per page
// with an index.md.
#include <string>
#include <string_view>
#include <vector>

#include "chm/types.hpp"
#include "platform/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::chm {

// Table-of-contents lines of an entry and its children: "- [title](#anchor)".
void toc_markdown(const TocEntry& entry, std::string& out);
// The joined document, before wrapping.
std::string joined_document(const std::vector<ChmPage>& pages, const std::vector<TocEntry>& toc,
                            const ChmOptions& options);
// Builds, wraps and writes the joined document, then reports it.
Result<void> write_joined(const std::vector<ChmPage>& pages, const std::vector<TocEntry>& toc,
                          const ChmOptions& options, const Diagnostics& diagnostics);

// The final component of `local`, ".html"/".htm" (exact case) cut, ".md" added.
std::string split_file_name(std::string_view local);
// index.md lines of an entry and its children.
void index_markdown(const TocEntry& entry, std::string& out);
// One file per page and index.md, each written directly inside the output
// directory, replacing (never writing through) whatever has that name.
Result<void> write_split(const std::vector<ChmPage>& pages, const std::vector<TocEntry>& toc,
                         const ChmOptions& options, const Diagnostics& diagnostics);

}  // namespace vellumry::chm
