#pragma once
// A document set: pages with names, anchors and links between them (a
// directory tree, a help file), written one file per page or joined into
// one document. These are the set's own data, whatever reader made them.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vellumry::docset {

// One node of a set's table of contents.
struct TocEntry {
  std::string title;
  std::optional<std::string> local;  // the page's path in the set; absent for entries that only group others
  std::vector<TocEntry> children;
  std::uint32_t level = 0;  // 0 for the outermost list
};

// One converted page, in the set's order. `title` and `level` are its place
// in the set (its heading in a joined document, its depth in the table of
// contents).
struct Page {
  std::string title;
  std::string local;  // the page's path in the set, '/' between folders
  std::string markdown;
  std::vector<std::string> images;  // src of every img that has one, document order
  std::uint32_t level = 0;
  bool listed = true;  // named by the table of contents
  std::string front_matter = {};  // opens the page's own file (--front-matter, split output)
};

// Where links lead in the output. Page key (normalize_path) -> the link target
// of the page ("#anchor" in the joined document, "file.md" in split output);
// page key "#" element id -> the target of that element, for the ids whose
// anchor exists in the output.
struct AnchorMaps {
  std::unordered_map<std::string, std::string> page_anchors;
  std::unordered_map<std::string, std::string> fragment_anchors;
};

// Where links to one written page lead: to the page, and to its elements by
// id (only those whose anchor the output holds).
struct PageTargets {
  std::string page;
  std::unordered_map<std::string, std::string> fragments;
};

// Where the converter put a page's anchors: what links from other pages need.
struct PageAnchors {
  std::vector<std::string> ids;  // the page's element ids (and <a name>), as written in its HTML
  // In heading-links mode: element id -> the anchor of the heading at or
  // above it, empty when no heading comes before; every heading's anchor in
  // document order.
  std::unordered_map<std::string, std::string> sections;
  std::vector<std::string> heading_slugs;
  std::vector<std::string> heading_bases;  // each heading's slug before numbering
  // The converter's slug of a first heading taken out because the title
  // heading above it says the same: what led to it leads to the title.
  std::string title_heading;
};

// What the set's writers read from the command line.
struct WriteOptions {
  std::optional<std::string> output;  // a file, or for split output a directory; absent: standard output
  bool heading_links = true;          // the heading-links mode of the run
  bool html_anchors_hidden = false;
  std::uint64_t wrap = 0;
  bool toc = true;
  bool split = false;  // a file per page, else one joined document
};

}  // namespace vellumry::docset
