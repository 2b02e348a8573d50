#include "chm/page.hpp"

#include <algorithm>

#include "html/parse.hpp"
#include "pipeline/decode.hpp"
#include "platform/io.hpp"
#include "platform/paths.hpp"
#include "util/ascii.hpp"
#include "util/text.hpp"

namespace vellumry::chm {

namespace {

// PCRE's \s without Unicode properties.
using text::is_c_space;
bool is_quote(char c) { return c == '"' || c == '\''; }

// `\s*=\s*["']([^"']+)["']` at `pos`: the end of the match and the value.
std::optional<std::pair<size_t, std::string_view>> quoted_value_at(std::string_view s, size_t pos) {
  while (pos < s.size() && is_c_space(s[pos])) ++pos;
  if (pos >= s.size() || s[pos] != '=') return std::nullopt;
  ++pos;
  while (pos < s.size() && is_c_space(s[pos])) ++pos;
  if (pos >= s.size() || !is_quote(s[pos])) return std::nullopt;
  const size_t start = pos + 1;
  const size_t close = s.find_first_of("\"'", start);
  if (close == std::string_view::npos || close == start) return std::nullopt;
  return std::pair{close + 1, s.substr(start, close - start)};
}


}  // namespace

Result<std::string> read_page_text(const std::filesystem::path& path, std::string_view display_name,
                                   const Diagnostics& diagnostics, std::optional<encoding::Encoding> language) {
  std::string text;
  if (auto read = read_page_text_into(path, display_name, diagnostics, text, language); !read)
    return std::unexpected(read.error());
  return text;
}

Result<void> read_page_text_into(const std::filesystem::path& path, std::string_view display_name,
                                 const Diagnostics& diagnostics, std::string& text,
                                 std::optional<encoding::Encoding> language) {
  if (auto read = platform::read_file_into(path, text); !read)
    return std::unexpected(Error("Failed to read file '" + platform::path_string(path) + "'", read.error()));
  // A page's byte-order mark, then its <meta>; undeclared, the code page of
  // the help file's language, as its viewer reads it; for Western languages
  // (and none) UTF-8 when the bytes are UTF-8 and else windows-1252, what old
  // help files mostly are. A page is read whatever bytes it holds.
  std::optional<encoding::Encoding> undeclared = language;
  if (undeclared == encoding::Encoding::windows_1252) undeclared.reset();
  auto decoded = pipeline::decode_page(text, {.undeclared = undeclared, .refuse_binary = false});
  if (!decoded) return std::unexpected(Error("Failed to read file '" + platform::path_string(path) + "'", decoded.error()));
  if (decoded->had_errors)
    diagnostics.print("Warning: File '" + std::string(display_name) +
                      "' had encoding errors, some characters may be incorrect\n");
  return {};
}

std::optional<encoding::Encoding> detect_charset(std::string_view bytes) { return encoding::prescan_meta(bytes); }

encoding::Decoded decode_bytes(std::string_view bytes, encoding::Encoding enc) {
  return encoding::decode_with_bom_sniff(bytes, enc);
}

// Works on the raw text and not on the tree: first the values behind "id", then the "name" values
// of "<a" tags. A name that equals a collected id is not added again.
std::vector<std::string> collect_ids(std::string_view s) {
  std::vector<std::string> ids;
  for (size_t pos = 0; (pos = s.find("id", pos)) != std::string_view::npos;) {
    if (auto m = quoted_value_at(s, pos + 2)) {
      ids.emplace_back(m->second);
      // Continues behind the value, so an "id" inside it is not tried.
      pos = m->first;
    } else {
      ++pos;
    }
  }
  // "<a[^>]+name…": within one tag start, the greedy run before "name" makes
  // the last "name" that completes a match win. Successful value spans never
  // overlap, so finding all candidates once keeps this linear.
  std::vector<std::tuple<size_t, size_t, std::string_view>> names;  // start, end, value
  // Candidates are found from left to right, so the list is sorted by start, which the binary
  // search below depends on.
  for (size_t pos = 0; (pos = s.find("name", pos)) != std::string_view::npos; ++pos) {
    if (auto m = quoted_value_at(s, pos + 4)) names.emplace_back(pos, m->first, m->second);
  }
  size_t tag_end = 0;
  for (size_t pos = 0; (pos = s.find("<a", pos)) != std::string_view::npos;) {
    // The ">" found for one "<a" also serves later ones before it, so it is searched again only
    // once the scan has passed it. An unclosed tag reaches to the end of the text.
    if (tag_end < pos + 2) {
      tag_end = s.find('>', pos + 2);
      if (tag_end == std::string_view::npos) tag_end = s.size();
    }
    // The last candidate starting in [pos + 3, tag_end).
    auto after = std::lower_bound(names.begin(), names.end(), tag_end,
                                  [](const auto& n, size_t limit) { return std::get<0>(n) < limit; });
    // The 3 is "<a" plus the one character the pattern requires. In <a name="x"> at 0, "name"
    // starts at 3 and the tag ends at 11, so it just qualifies.
    if (after != names.begin() && std::get<0>(*std::prev(after)) >= pos + 3) {
      const auto& [start, end, value] = *std::prev(after);
      if (std::find(ids.begin(), ids.end(), value) == ids.end()) ids.emplace_back(value);
      pos = end;
      tag_end = 0;
    } else {
      ++pos;
    }
  }
  return ids;
}

std::string adjust_heading_levels(std::string_view markdown, unsigned shift) {
  std::string out;
  out.reserve(markdown.size() + markdown.size() / 16);
  size_t pos = 0;
  while (pos < markdown.size()) {
    size_t nl = markdown.find('\n', pos);
    std::string_view line = markdown.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? markdown.size() : nl + 1;
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

    size_t hashes = 0;
    while (hashes < line.size() && line[hashes] == '#') ++hashes;
    size_t rest = hashes;
    while (rest < line.size() && is_c_space(line[rest])) ++rest;
    // "^(#{1,6})\s+(.+)$": at least one blank after the hashes and one character
    // after that; when only blanks follow, the last of them is the text.
    if (hashes >= 1 && hashes <= 6 && rest > hashes && line.size() - hashes >= 2) {
      if (rest == line.size()) --rest;
      out.append(std::min<size_t>(hashes + shift, 6), '#');
      out += ' ';
      out.append(line.substr(rest));
    } else {
      out.append(line);
    }
    out += '\n';
  }
  return out;
}

bool open_empty_title(std::string& html) {
  const auto find_tag = [&](std::string_view tag, size_t from) {
    for (size_t at = html.find('<', from); at != std::string::npos; at = html.find('<', at + 1)) {
      if (!text::ascii_istarts_with(std::string_view(html).substr(at + 1), tag)) continue;
      const size_t after = at + 1 + tag.size();
      if (after >= html.size() || html[after] == '>' || html[after] == '/' || is_c_space(html[after])) return at;
    }
    return std::string::npos;
  };
  const size_t start = find_tag("title", 0);
  if (start == std::string::npos) return false;
  const size_t end = html.find('>', start);
  if (end == std::string::npos || end == 0 || html[end - 1] != '/') return false;
  if (find_tag("/title", end) != std::string::npos) return false;
  // What the title would swallow holds markup.
  bool markup = false;
  for (size_t at = html.find('<', end); at != std::string::npos && !markup; at = html.find('<', at + 1))
    markup = at + 1 < html.size() && (text::is_ascii_alpha(html[at + 1]) || html[at + 1] == '/' || html[at + 1] == '!');
  if (!markup) return false;
  html.insert(end + 1, "</title>");
  return true;
}

Result<ConvertedFile> convert_file(const ChmFile& file, const pipeline::ConvertOptions& options,
                                   const Diagnostics& diagnostics, pipeline::Workspace& workspace,
                                   std::optional<encoding::Encoding> language) {
  std::string& text = workspace.input;
  if (auto read = read_page_text_into(file.path, file.relative_path, diagnostics, text, language); !read)
    return std::unexpected(
        Error("Failed to read entry '" + file.relative_path + "' from '" + platform::path_string(file.path) + "'", read.error()));
  if (open_empty_title(text))
    diagnostics.print("Warning: Page '" + text::escape_controls(file.relative_path) +
                      "' has an empty <title/> that would hide the page; read as an empty title\n");
  ConvertedFile converted;
  converted.anchors.ids = collect_ids(text);  // before the parse rewrites the line ends
  converter::HeadingAnchors anchors;
  // A page's conversion reports no progress: the run reports the pages itself.
  pipeline::ConvertOptions convert_options = options;
  convert_options.wrap = 0;
  std::string markdown = pipeline::convert_html(
      text, convert_options, Diagnostics(false, diagnostics.quiet()), workspace,
      {.read_tree = [&](const html::DocumentTree& tree) { collect_tree_facts(tree, converted); },
       .anchors = &anchors,
       .facts = options.front_matter ? &converted.facts : nullptr,
       .page = file.relative_path});
  // Every page's Markdown is kept to the end of the run: a copy of its own
  // size, while the roomy buffer serves the next page.
  converted.markdown = markdown;
  workspace.recycle(std::move(markdown));
  // Links from other pages lead where the converter put the headings.
  converted.anchors.heading_slugs = std::move(anchors.slugs);
  converted.anchors.heading_bases = std::move(anchors.bases);
  converted.anchors.sections = std::move(anchors.sections);
  workspace.finish_document();
  return converted;
}

void collect_tree_facts(const html::DocumentTree& tree, ConvertedFile& converted) {
  bool title_seen = false;
  std::vector<html::NodeId> stack{html::DocumentTree::document()};
  while (!stack.empty()) {
    const html::NodeId node = stack.back();
    stack.pop_back();
    if (tree.is_element(node)) {
      docset::note_dropped(tree, node, converted.dropped);
      const std::string_view name = tree.local_name(node);
      if (name == "img") {
        if (auto src = tree.attribute(node, "src")) converted.images.emplace_back(*src);
      } else if (name == "title" && !title_seen) {
        title_seen = true;
        converted.title = text::collapse_white_space(tree.text_content(node));
      }
    }
    for (auto c = tree.last_child(node); c != html::kNoNode; c = tree.previous_sibling(c)) stack.push_back(c);
  }
}

ChmPage make_page(const TocEntry& entry, const ConvertedFile& converted, unsigned heading_offset) {
  ChmPage page{entry.title, *entry.local, {}, converted.images, entry.level};
  page.markdown = heading_offset == 0 ? converted.markdown
                                      : adjust_heading_levels(converted.markdown, entry.level + heading_offset);
  return page;
}

}  // namespace vellumry::chm
