#include "docset/anchors.hpp"

#include <cctype>
#include <optional>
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

// The first heading line of a Markdown text outside code blocks, at the top
// level: where it starts and ends (its line feed included), or nothing.
std::optional<std::pair<size_t, size_t>> first_heading_line(std::string_view md) {
  std::string_view fence;  // the open fence's run
  for (size_t at = 0; at < md.size();) {
    size_t end = md.find('\n', at);
    end = end == std::string_view::npos ? md.size() : end + 1;
    const std::string_view line = md.substr(at, end - at);
    const char c = line.empty() ? '\0' : line.front();
    if (c == '`' || c == '~') {
      size_t run = 0;
      while (run < line.size() && line[run] == c) ++run;
      if (run >= 3) {
        if (fence.empty()) {
          fence = line.substr(0, run);
        } else if (c == fence.front() && run >= fence.size()) {
          fence = {};
        }
      }
    } else if (fence.empty() && c == '#') {
      size_t hashes = 0;
      while (hashes < line.size() && line[hashes] == '#') ++hashes;
      if (hashes <= 6 && hashes < line.size() && line[hashes] == ' ') return std::pair{at, end};
    }
    at = end;
  }
  return std::nullopt;
}

// A heading's text as the renderer shows it, near enough for its slug: the
// backslashes of escapes taken out.
std::string unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0x80 &&
        std::ispunct(static_cast<unsigned char>(text[i + 1])))
      ++i;
    out.push_back(text[i]);
  }
  return out;
}

// The text without a leading section number ("1.1 ", "2. ", "A.3 ").
std::string_view without_section_number(std::string_view text) {
  size_t i = 0;
  bool number = false;
  while (i < text.size()) {
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == start && i < text.size() && text[i] >= 'A' && text[i] <= 'Z' && i + 1 < text.size() && text[i + 1] == '.')
      ++i;
    if (i == start) break;
    number = true;
    if (i < text.size() && text[i] == '.') {
      ++i;
      continue;
    }
    break;
  }
  if (!number || i >= text.size() || text[i] != ' ') return text;
  while (i < text.size() && text[i] == ' ') ++i;
  return text.substr(i);
}

// Every "(#from)" and "(#from " (a title follows) of the text leads to `to`.
void redirect(std::string& md, const std::string& from, const std::string& to) {
  const std::string key = "(#" + from;
  std::string out;
  size_t copied = 0;
  for (size_t at = md.find(key); at != std::string::npos; at = md.find(key, at + key.size())) {
    const size_t after = at + key.size();
    if (after >= md.size() || (md[after] != ')' && md[after] != ' ')) continue;
    out.append(md, copied, at + 2 - copied);
    out += to;
    copied = after;
  }
  if (copied == 0) return;
  out.append(md, copied);
  md = std::move(out);
}

}  // namespace

bool drop_repeated_title(Page& page, PageAnchors& anchors, bool heading_links) {
  const auto line = first_heading_line(page.markdown);
  if (!line) return false;
  std::string_view heading = std::string_view(page.markdown).substr(line->first, line->second - line->first);
  while (!heading.empty() && (heading.back() == '\n' || heading.back() == ' ')) heading.remove_suffix(1);
  heading.remove_prefix(heading.find(' ') + 1);
  const std::string text = unescaped(heading);
  const std::string title_slug = markdown::heading_slug(page.title);
  if (title_slug.empty() || markdown::heading_slug(without_section_number(text)) != title_slug) return false;
  // The slug the converter gave the heading, when it is the page's first.
  const std::string slug = markdown::heading_slug(text);
  const bool renamed = heading_links && !anchors.heading_slugs.empty() && anchors.heading_slugs.front() == slug;
  size_t end = line->second;
  if (end < page.markdown.size() && page.markdown[end] == '\n') ++end;
  page.markdown.erase(line->first, end - line->first);
  if (!renamed) return true;
  anchors.heading_slugs.erase(anchors.heading_slugs.begin());
  for (auto& [id, section] : anchors.sections)
    if (section == slug) section.clear();
  redirect(page.markdown, markdown::escape_path(slug), markdown::escape_path(page_anchor(page.local)));
  return true;
}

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
