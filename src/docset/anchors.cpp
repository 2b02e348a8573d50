#include "docset/anchors.hpp"

#include <unordered_set>

#include "docset/links.hpp"
#include "docset/toc.hpp"
#include "markdown/escape.hpp"
#include "markdown/slug.hpp"

namespace vellumry::docset {

namespace {

// The ids of the HTML anchors the converter wrote into a page, as written.
std::unordered_set<std::string> written_anchor_ids(std::string_view markdown) {
  std::unordered_set<std::string> ids;
  constexpr std::string_view kOpen = "<a id=\"";
  for (size_t pos = markdown.find(kOpen); pos != std::string_view::npos; pos = markdown.find(kOpen, pos)) {
    pos += kOpen.size();
    const size_t close = markdown.find('"', pos);
    if (close == std::string_view::npos) break;
    ids.emplace(markdown.substr(pos, close - pos));
  }
  return ids;
}

}  // namespace

AnchorMaps link_targets(const std::vector<Page>& pages, const std::vector<PageAnchors>& converted,
                        const std::vector<std::string>& file_names, const std::vector<TocEntry>& toc,
                        const WriteOptions& options) {
  AnchorMaps maps;
  std::vector<bool> owns_key(pages.size());
  std::unordered_map<std::string, size_t> uses;  // anchors of the joined document
  std::unordered_set<std::string> page_anchors;
  std::vector<std::unordered_set<std::string>> written(pages.size());
  if (options.heading_links && options.toc && !toc.empty()) ++uses[markdown::heading_slug("Table of Contents")];
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string anchor = page_anchor(pages[i].local);
    owns_key[i] = maps.page_anchors
                      .try_emplace(normalize_path(pages[i].local),
                                   options.split ? markdown::escape_path(file_names[i]) : "#" + markdown::escape_path(anchor))
                      .second;
    page_anchors.insert(anchor);
    if (options.heading_links) {
      ++uses[markdown::heading_slug(pages[i].title)];
      for (const std::string& slug : converted[i].heading_slugs) ++uses[slug];
    } else {
      written[i] = written_anchor_ids(pages[i].markdown);
      for (const std::string& id : written[i]) ++uses[id];
    }
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    if (!owns_key[i]) continue;
    const std::string key = normalize_path(pages[i].local);
    for (const std::string& id : converted[i].ids) {
      std::string anchor;
      if (options.heading_links) {
        auto section = converted[i].sections.find(id);
        if (section == converted[i].sections.end() || section->second.empty()) continue;
        anchor = section->second;
      } else {
        if (!written[i].contains(markdown::escape_attribute(id))) continue;
        anchor = id;
      }
      std::string target;
      if (options.split) {
        target = markdown::escape_path(file_names[i]) + "#" + markdown::escape_path(anchor);
      } else {
        if (uses[options.heading_links ? anchor : markdown::escape_attribute(id)] != 1 || page_anchors.contains(anchor))
          continue;
        target = "#" + markdown::escape_path(anchor);
      }
      maps.fragment_anchors.try_emplace(key + "#" + id, std::move(target));
    }
  }
  return maps;
}

}  // namespace vellumry::docset
