// Links and pictures of CHM pages: "markdown\0linking page\0page\0page...".
// The pages (each with the ids "top" and the linking page's name) form the
// anchor maps; links are resolved against them, image sources normalised,
// archive pictures looked up and split file names derived, one per page.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "chm/images.hpp"
#include "docset/links.hpp"
#include "docset/output.hpp"
#include "chm/toc.hpp"
#include "chm/types.hpp"
#include "docset/anchors.hpp"
#include "docset/destinations.hpp"
#include "docset/tree.hpp"
#include "util/text.hpp"

namespace {

using namespace vellumry;

// Aborting is what makes the fuzzer stop and keep the input. The length is passed to the format
// because a view need not end in a NUL.
[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "chm_links_fuzz: %s: [%.*s]\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Compares addresses, not characters: a view with equal text stored elsewhere fails. An empty view
// at the very end of the whole passes.
bool within(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  // The piece after the last NUL is kept even when empty, so there is at least one part: "a\0b\0"
  // gives "a", "b" and "", and empty input gives one empty part.
  for (std::size_t start = 0;;) {
    std::size_t nul = bytes.find('\0', start);
    // Each part is made valid UTF-8 after the split, so a later UTF-8 failure is due to the code
    // under test and not to the input.
    parts.emplace_back(text::to_valid_utf8(bytes.substr(start, nul == std::string_view::npos ? nul : nul - start)));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  const std::string& markdown = parts[0];
  // The linking page is also the first page of the list, since the loops over pages start at index
  // 1.
  const std::string linking = parts.size() > 1 ? parts[1] : "index.htm";

  chm::AnchorMaps maps;
  std::vector<chm::ChmFile> images;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string key = docset::normalize_path(parts[i]);
    // When two pages normalise to the same key, the first keeps the page anchor, whereas the
    // assignment to the fragment map below lets the last one win.
    maps.page_anchors.try_emplace(key, "#" + docset::path_to_anchor(parts[i]));
    for (std::string_view id : {std::string_view("top"), std::string_view(linking)})
      maps.fragment_anchors[key + "#" + std::string(id)] = docset::split_file_name(parts[i]) + "#" + std::string(id);
    images.push_back({"/" + parts[i], {}});

    const std::string name = docset::split_file_name(parts[i]);
    if (!name.ends_with(".md") || name.find('/') != std::string::npos)
      fail("split file name is not one file of the output directory", name);
    (void)chm::page_anchor(parts[i]);
    (void)docset::key_from_page_folder(linking, parts[i]);
  }

  const std::string resolved = docset::resolve_links(markdown, maps, linking);
  if (!text::is_valid_utf8(resolved)) fail("resolved links are not UTF-8", resolved);
  // A Markdown link needs a '[', so text without one must come back byte for byte.
  if (markdown.find('[') == std::string::npos && resolved != markdown) fail("text without links changed", resolved);
  const std::string normalised = docset::normalize_image_paths(
      markdown, [&](std::string_view source) { return chm::find_archive_image(source, images) != nullptr; });
  if (!text::is_valid_utf8(normalised)) fail("normalised image paths are not UTF-8", normalised);
  if (markdown.find("![") == std::string::npos && normalised != markdown) fail("text without images changed", normalised);

  // Tries every '[', including those inside a link already matched, so nested and unfinished
  // brackets reach the matcher too.
  for (std::size_t pos = markdown.find('['); pos != std::string::npos; pos = markdown.find('[', pos + 1)) {
    if (auto link = docset::match_link(markdown, pos)) {
      // The end is one past the closing parenthesis. It is compared with the start and the size
      // first, so that reading the character before it stays in range.
      if (link->end <= pos || link->end > markdown.size() || markdown[link->end - 1] != ')')
        fail("link match ends elsewhere than after a ')'", markdown.substr(pos));
      if (!within(link->text, markdown) || !within(link->target, markdown)) fail("link match outside the text", markdown);
    }
  }

  // The same pages as a tree: every destination resolved and rewritten.
  {
    std::vector<std::string> tree_pages;
    // Empty names are left out, so an index into the tree can be lower than the matching index
    // into the parts.
    for (std::size_t i = 1; i < parts.size(); ++i)
      if (!parts[i].empty()) tree_pages.push_back(parts[i]);
    if (!tree_pages.empty()) {
      const docset::TreeSet set("/nonexistent-fuzz-root/tree", tree_pages, "/nonexistent-fuzz-root/out", false);
      docset::LinkReport report;
      bool fragments_left = false;
      const std::string rewritten = set.rewrite(0, markdown, {}, true, report, fragments_left);
      if (!text::is_valid_utf8(rewritten)) fail("rewritten tree links are not UTF-8", rewritten);
      if (markdown.find("](") == std::string::npos && rewritten != markdown) fail("tree text without links changed", rewritten);
      // One anchor list per page, all left as constructed, so fragments are checked against pages
      // for which no anchors were filled in.
      const std::string fixed = set.fix_fragments(0, rewritten, std::vector<docset::AnchorList>(set.size()));
      if (!text::is_valid_utf8(fixed)) fail("fixed fragments are not UTF-8", fixed);
      std::vector<docset::PageTargets> targets(set.size());
      // Targets carry the page's index, so page 2 gets "#page-2" and its id "top" leads to
      // "#top-2".
      for (std::size_t i = 0; i < set.size(); ++i) targets[i] = {"#page-" + std::to_string(i), {{"top", "#top-" + std::to_string(i)}}};
      const std::string joined = set.rewrite_joined(0, markdown, targets, true, "/nonexistent-fuzz-root", report);
      if (!text::is_valid_utf8(joined)) fail("joined tree links are not UTF-8", joined);
      if (markdown.find("](") == std::string::npos && joined != markdown) fail("joined text without links changed", joined);
    }
  }

  std::vector<chm::ChmPage> pages;
  for (std::size_t i = 1; i < parts.size(); ++i) pages.push_back({"", parts[i], "", {}, 0});
  {
    // The same pages, each holding the text, linked as a joined document.
    std::vector<chm::ChmPage> linked = pages;
    // Works on a copy, because the link step changes the Markdown in place and the original pages
    // are needed for the file names below.
    for (chm::ChmPage& page : linked) page.markdown = markdown;
    std::vector<docset::PageAnchors> anchors(linked.size());
    for (docset::PageAnchors& a : anchors) {
      // Models a page with two headings of the same base name, the second made distinct as
      // "top-1", and two ids that lead to one heading each.
      a.heading_bases = {"top", "top"};
      a.heading_slugs = {"top", "top-1"};
      a.sections = {{"top", "top"}, {"x", "top-1"}};
    }
    docset::WriteOptions options;
    std::vector<docset::LinkTally> tallies;
    docset::link_pages(linked, anchors, {}, {}, options, &tallies);
    for (const chm::ChmPage& page : linked)
      if (!text::is_valid_utf8(page.markdown)) fail("linked page is not UTF-8", page.markdown);
  }
  // Seeded with the index file's name, so a page that would overwrite the index is caught as a
  // duplicate too.
  std::vector<std::string> lowered{"index.md"};
  for (const std::string& name : docset::unique_file_names(pages)) {
    if (!name.ends_with(".md") || name.find('/') != std::string::npos) fail("page file is not one file of the output directory", name);
    // Names are compared in lower case because "A.md" and "a.md" are one file on a file system
    // that ignores case.
    lowered.push_back(text::to_lower(name));
  }
  // Sorting brings equal names together, which adjacent_find needs to see them.
  std::sort(lowered.begin(), lowered.end());
  if (std::adjacent_find(lowered.begin(), lowered.end()) != lowered.end()) fail("two pages share a file", markdown);

  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string_view trimmed = chm::trim_image_path(parts[i]);
    const std::string_view stem = chm::path_stem(parts[i]);
    if (!within(trimmed, parts[i]) || !within(stem, parts[i])) fail("image path part outside the path", parts[i]);
    // Finding no picture is a valid result; a picture that is found must be an element of the list
    // itself, not a copy.
    if (const chm::ChmFile* found = chm::find_archive_image(parts[i], images)) {
      if (found < images.data() || found >= images.data() + images.size()) fail("image found outside the list", parts[i]);
    }
  }
  return 0;
}
