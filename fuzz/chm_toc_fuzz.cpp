// The CHM table of contents: .hhc bytes (made UTF-8) read into a tree of
// entries, and the alphabetical replacement built from the lines as paths.
// Every entry sits one level below its parent, each gets an anchor, and the
// contents and index lines come out as UTF-8.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "docset/links.hpp"
#include "docset/output.hpp"
#include "chm/toc.hpp"
#include "encoding/encoding.hpp"
#include "util/text.hpp"

namespace {

using namespace vellumry;

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "chm_toc_fuzz: %s: [%.*s]\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Entries of the subtree below and including `entry`; checks the levels on the way.
std::size_t count(const chm::TocEntry& entry) {
  std::size_t n = 1;
  for (const chm::TocEntry& child : entry.children) {
    if (child.level != entry.level + 1) fail("child level is not one below its parent", child.title);
    n += count(child);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = encoding::decode(bytes, encoding::Encoding::utf_8).text;

  if (auto toc = chm::parse_hhc(text)) {
    std::size_t total = 0;
    for (const chm::TocEntry& entry : *toc) {
      if (entry.level != 0) fail("top-level entry not at level 0", entry.title);
      total += count(entry);
    }
    const std::vector<const chm::TocEntry*> flat = chm::flatten(*toc);
    if (flat.size() != total) fail("flatten lost or added entries", text);
    for (const chm::TocEntry* entry : chm::page_entries(*toc)) {
      if (!entry->local) fail("page entry without a page", entry->title);
      if (chm::anchor_id(*entry) != chm::page_anchor(*entry->local)) fail("entry and page anchors differ", *entry->local);
    }
    std::string contents, index;
    chm::AnchorMaps written;  // every page written, under its own name
    for (const chm::TocEntry* entry : chm::page_entries(*toc))
      written.page_anchors.try_emplace(docset::normalize_path(*entry->local), docset::split_file_name(*entry->local));
    for (const chm::TocEntry& entry : *toc) {
      docset::toc_markdown(entry, {}, contents);
      docset::index_markdown(entry, written, index);
    }
    if (!text::is_valid_utf8(contents) || !text::is_valid_utf8(index)) fail("contents are not UTF-8", contents);
    for (const chm::TocEntry* entry : flat) (void)chm::anchor_id(*entry);
  }

  std::vector<std::string> paths;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t eol = std::min(text.find('\n', start), text.size());
    paths.emplace_back(text.substr(start, eol - start));
    start = eol + 1;
  }
  const std::vector<chm::TocEntry> alphabetical = chm::alphabetical_toc(paths);
  if (alphabetical.size() != paths.size()) fail("alphabetical contents lost or added entries", text);
  return 0;
}
