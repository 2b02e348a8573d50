#pragma once
// The report of a run: for every page what did not come across as it was,
// and the totals of the set, written as JSON.
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "docset/tree.hpp"
#include "html/document_tree.hpp"
#include "util/error.hpp"

namespace vellumry::docset {

// Elements a page held that its Markdown does not carry over: by kind
// ("iframe", "object", "form", "canvas", "media", "script_link"), counted.
using DroppedElements = std::map<std::string, std::size_t>;

// The page's elements that the conversion drops or writes otherwise, from its tree.
DroppedElements dropped_elements(const html::DocumentTree& tree);
// The same for one element, for a walk of the tree done anyway.
void note_dropped(const html::DocumentTree& tree, html::NodeId element, DroppedElements& dropped);
// Tables the Markdown holds as HTML instead of pipe tables.
std::size_t html_tables(std::string_view markdown);

struct PageReport {
  std::string source;
  std::string output;  // empty for standard output
  LinkReport links;
  std::vector<std::string> pictures_missing;  // sources not found or not copied
  DroppedElements dropped;
  bool converted = true;
};

// "Links: N between pages, M to other files, K lead nowhere\n"
std::string links_summary(const std::vector<PageReport>& pages);

// The JSON text of the report.
std::string report_json(const std::vector<PageReport>& pages);
// The report written to its file: "Failed to write report '{}': {}".
Result<void> write_report(const std::filesystem::path& file, const std::vector<PageReport>& pages);

}  // namespace vellumry::docset
