/*
 * Works out the link targets of pages and their fragments in the written output, and rewrites the
 * pages' links to them. link_pages drives this: page_targets chooses heading ids or HTML anchors
 * by the options, the results go into maps keyed by normalized path, and resolve_links applies the
 * maps to each page. Pages, anchors and file names are parallel lists, matched by index.
 * drop_repeated_title belongs before link_pages, because heading ids are counted from the headings
 * it leaves in the PageAnchors.
 */
#include "docset/anchors.hpp"

#include <cctype>
#include <optional>
#include <unordered_set>

#include "docset/destinations.hpp"
#include "docset/links.hpp"
#include "docset/toc.hpp"
#include "markdown/escape.hpp"
#include "markdown/slug.hpp"
#include "util/text.hpp"

namespace vellumry::docset {

namespace {

// The ids of the HTML anchors the converter wrote into a page, as written.
std::unordered_set<std::string> written_anchor_ids(std::string_view markdown) {
  // The ids stay in their escaped form, so a lookup has to escape its id first. Being a set, it
  // holds an id once however often the page repeats it.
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
  // A fence closes only on a run of the same character at least as long as the opening one, so
  // "```" inside a "````" block leaves it open and a '#' line there is not taken for a heading.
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
      // One to six hashes and then a space: "#tag" and a run of seven are passed over.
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
    // Only a backslash before ASCII punctuation goes: "1\. Setup" becomes "1. Setup", while
    // "C:\dir" keeps its backslash. The escaped character is copied in the same step, so a doubled
    // backslash leaves one.
    if (text[i] == '\\' && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0x80 &&
        std::ispunct(static_cast<unsigned char>(text[i + 1])))
      ++i;
    out.push_back(text[i]);
  }
  return out;
}

// The text without a leading section number ("1.1 ", "2. ", "A.3 ").
std::string_view without_section_number(std::string_view text) {
  // Each round takes digits, or one capital letter with a dot after it, and a dot leads to another
  // round. "1.1 Intro" reads "1", ".", "1" and gives "Intro". A plain number counts too, so "2024
  // Report" gives "Report". Without a space after the number, as in "3D view", the text comes back
  // whole.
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

// A page's links to its own headings ("#slug" as the converter numbered
// them) pointed at the ids the written file gives those headings.
std::string renumber_own_links(std::string_view markdown, const std::unordered_map<std::string, std::string>& ids) {
  // `ids` leads from the converter's id to the one in the written file. With nothing renamed the
  // text is copied without being scanned.
  if (ids.empty()) return std::string(markdown);
  return rewrite_destinations(markdown, [&](DestinationKind kind, std::string_view target) -> std::optional<std::string> {
    if (kind != DestinationKind::Link || !target.starts_with('#')) return std::nullopt;
    auto it = ids.find(std::string(target.substr(1)));
    if (it == ids.end()) return std::nullopt;
    return "#" + markdown::escape_path(it->second);
  });
}

// Heading-links mode: the ids of the written files.
std::vector<PageTargets> heading_targets(std::vector<Page>& pages, const std::vector<PageAnchors>& converted,
                                         const std::vector<std::string>& file_names, const std::vector<TocEntry>& toc,
                                         const WriteOptions& options) {
  std::vector<PageTargets> targets(pages.size());
  markdown::HeadingIds joined;
  // The joined document's contents heading is counted before any page, so that a page heading with
  // the same slug is numbered after it.
  if (!options.split && options.toc && !toc.empty()) joined.next(markdown::heading_slug("Table of Contents"));
  for (size_t i = 0; i < pages.size(); ++i) {
    markdown::HeadingIds own_file;
    // In split output each file counts its ids afresh. In one joined document all pages share a
    // counter, so a heading in a later page can get a different id from the one the converter gave
    // it.
    markdown::HeadingIds& ids = options.split ? own_file : joined;
    // The page's title heading comes first, then the page's own headings.
    const std::string slug = title_slug(pages[i].title);
    // Must be counted before the page's own headings, in the order they stand in the file. A title
    // with an empty slug takes no id, and the page's target then falls back to its page anchor.
    const std::string title_id = slug.empty() ? std::string() : ids.next(slug);
    std::unordered_map<std::string, std::string> written;  // the converter's id -> the file's
    const PageAnchors& page = converted[i];
    // title_heading is set when drop_repeated_title removed the heading; links to it now lead to
    // the title.
    if (!page.title_heading.empty() && !title_id.empty()) written.emplace(page.title_heading, title_id);
    // next() has to run for every heading, renamed or not, since each call affects the ids of
    // later repeats. Only ids that differ from the converter's are recorded.
    for (size_t k = 0; k < page.heading_slugs.size() && k < page.heading_bases.size(); ++k) {
      std::string id = ids.next(page.heading_bases[k]);
      if (id != page.heading_slugs[k]) written.emplace(page.heading_slugs[k], std::move(id));
    }
    pages[i].markdown = renumber_own_links(pages[i].markdown, written);
    targets[i].page = options.split ? markdown::escape_path(file_names[i])
                      : title_id.empty() ? "#" + markdown::escape_path(page_anchor(pages[i].local))
                                         : "#" + markdown::escape_path(title_id);
    for (const auto& [id, section] : page.sections) {
      // An empty section has no heading to lead to, for instance because drop_repeated_title
      // cleared it, so the id gets no fragment target.
      if (section.empty()) continue;
      auto renamed = written.find(section);
      // Sections name the converter's ids, so a renamed heading has to be looked up to get the id
      // in the file.
      const std::string& anchor = renamed == written.end() ? section : renamed->second;
      std::string target = options.split ? markdown::escape_path(file_names[i]) : std::string();
      target += '#';
      target += markdown::escape_path(anchor);
      targets[i].fragments.emplace(id, std::move(target));
    }
  }
  return targets;
}

// HTML-anchor modes: the page anchors and the anchors the converter wrote.
std::vector<PageTargets> html_anchor_targets(const std::vector<Page>& pages, const std::vector<PageAnchors>& converted,
                                             const std::vector<std::string>& file_names, const WriteOptions& options) {
  // Two passes: whether an id is unique in the joined document is known only after the anchors of
  // all pages have been collected.
  std::vector<PageTargets> targets(pages.size());
  std::unordered_map<std::string, size_t> uses;  // anchors of the joined document
  std::unordered_set<std::string> page_anchors;
  std::vector<std::unordered_set<std::string>> written(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string anchor = page_anchor(pages[i].local);
    targets[i].page = options.split ? markdown::escape_path(file_names[i]) : "#" + markdown::escape_path(anchor);
    page_anchors.insert(anchor);
    written[i] = written_anchor_ids(pages[i].markdown);
    // Counts pages, not occurrences, because each page's ids are a set.
    for (const std::string& id : written[i]) ++uses[id];
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    for (const std::string& id : converted[i].ids) {
      // Only ids whose anchor really stands in the page's Markdown become targets. The comparison
      // uses the escaped form, as that is how written_anchor_ids stores them.
      if (!written[i].contains(markdown::escape_attribute(id))) continue;
      std::string target;
      if (options.split) {
        target = markdown::escape_path(file_names[i]) + "#" + markdown::escape_path(id);
      } else {
        // In a joined document an id found in several pages, or equal to a page anchor, would be
        // ambiguous, so it gets no target. Split files need no such check, as the file name tells
        // equal ids apart.
        if (uses[markdown::escape_attribute(id)] != 1 || page_anchors.contains(id)) continue;
        target = "#" + markdown::escape_path(id);
      }
      targets[i].fragments.try_emplace(id, std::move(target));
    }
  }
  return targets;
}

}  // namespace

// Removes the page's first heading when it says the same as the title, with or without a section
// number: for the title "Setup", "## 1.2 Setup" goes. Later headings are not looked at. Returns
// whether a heading was removed.
bool drop_repeated_title(Page& page, PageAnchors& anchors, bool heading_links) {
  const auto line = first_heading_line(page.markdown);
  if (!line) return false;
  std::string_view heading = std::string_view(page.markdown).substr(line->first, line->second - line->first);
  while (!heading.empty() && (heading.back() == '\n' || heading.back() == ' ')) heading.remove_suffix(1);
  // If trimming left only hashes, find returns npos, adding one wraps to 0, and nothing is cut
  // off.
  heading.remove_prefix(heading.find(' ') + 1);
  const std::string text = unescaped(heading);
  const std::string title = title_slug(page.title);
  // An empty title slug must not match, or a heading without any slug characters would count as a
  // repeat of it.
  if (title.empty() || markdown::heading_slug(without_section_number(text)) != title) return false;
  // The slug the converter gave the heading, when it is the page's first.
  const std::string slug = markdown::heading_slug(text);
  // The anchors change only if the converter's first slug belongs to this very heading; otherwise
  // the heading goes and the PageAnchors stay as they were.
  const bool renamed = heading_links && !anchors.heading_slugs.empty() && anchors.heading_slugs.front() == slug;
  size_t end = line->second;
  // Takes one blank line along with the heading, so that no extra gap is left behind.
  if (end < page.markdown.size() && page.markdown[end] == '\n') ++end;
  // `heading` views this buffer and is no longer valid after the erase; `text` and the slugs are
  // copies.
  page.markdown.erase(line->first, end - line->first);
  if (!renamed) return true;
  // Slugs and bases are paired by index in heading_targets, so both lose their first entry
  // together.
  anchors.heading_slugs.erase(anchors.heading_slugs.begin());
  if (!anchors.heading_bases.empty()) anchors.heading_bases.erase(anchors.heading_bases.begin());
  // Cleared sections are skipped in heading_targets, which keeps fragments from pointing at the
  // removed heading.
  for (auto& [id, section] : anchors.sections)
    if (section == slug) section.clear();
  // The page's links to it lead to the title's heading once its id is known.
  anchors.title_heading = slug;
  return true;
}

// Runs of white space are folded to one space first, so "Release   notes" and "Release notes" give
// the same slug.
std::string title_slug(std::string_view title) {
  std::string folded;
  for (std::string_view word : text::split_white_space(title)) {
    if (!folded.empty()) folded += ' ';
    folded += word;
  }
  return markdown::heading_slug(folded);
}

// With heading links this also rewrites each page's links to its own headings, so `pages` changes;
// with HTML anchors it is only read.
std::vector<PageTargets> page_targets(std::vector<Page>& pages, const std::vector<PageAnchors>& anchors,
                                      const std::vector<std::string>& file_names, const std::vector<TocEntry>& toc,
                                      const WriteOptions& options) {
  return options.heading_links ? heading_targets(pages, anchors, file_names, toc, options)
                               : html_anchor_targets(pages, anchors, file_names, options);
}

AnchorMaps link_pages(std::vector<Page>& pages, const std::vector<PageAnchors>& anchors,
                      const std::vector<std::string>& file_names, const std::vector<TocEntry>& toc,
                      const WriteOptions& options, std::vector<LinkTally>* tallies) {
  // The targets of all pages must be known before any links are resolved, since a page may link to
  // a later one.
  std::vector<PageTargets> targets = page_targets(pages, anchors, file_names, toc, options);
  // Keys fold letter case: the first page of a spelling is the one written.
  AnchorMaps maps;
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string key = normalize_path(pages[i].local);
    // A later page with the same key is skipped together with its fragments, so that the page and
    // fragment entries of a key lead to the same page.
    if (!maps.page_anchors.try_emplace(key, std::move(targets[i].page)).second) continue;
    for (auto& [id, target] : targets[i].fragments) maps.fragment_anchors.try_emplace(key + "#" + id, std::move(target));
  }
  // One fresh tally per page, matched by index; whatever the vector held before is discarded.
  if (tallies) tallies->assign(pages.size(), {});
  for (size_t i = 0; i < pages.size(); ++i)
    pages[i].markdown = resolve_links(pages[i].markdown, maps, pages[i].local, tallies ? &(*tallies)[i] : nullptr);
  return maps;
}

}  // namespace vellumry::docset
