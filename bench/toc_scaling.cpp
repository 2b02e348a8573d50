// The table-of-contents work of a CHM run on one .hhc file, as a process of
// its own so that bench/scaling.py can time it and read its peak memory:
// parse the sitemap lists, list the pages to convert with their anchors, and
// render the contents as the joined document and index.md write it.
//
//     vellumry_toc_bench FILE.hhc
//
// Prints the number of entries, of pages and of Markdown bytes rendered.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "docset/links.hpp"
#include "docset/output.hpp"
#include "chm/toc.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.hhc\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  auto toc = vellumry::chm::parse_hhc(text);
  if (!toc) {
    std::fprintf(stderr, "%s\n", toc.error().message().c_str());
    return 1;
  }
  const auto entries = vellumry::chm::flatten(*toc);
  const auto pages = vellumry::chm::page_entries(*toc);
  std::size_t anchor_bytes = 0;
  // Every page written, as a run without missing pages writes them.
  vellumry::chm::AnchorMaps joined, split;
  for (const auto* page : pages) {
    const std::string anchor = vellumry::chm::anchor_id(*page);
    anchor_bytes += anchor.size();
    const std::string key = vellumry::docset::normalize_path(*page->local);
    joined.page_anchors.try_emplace(key, "#" + anchor);
    split.page_anchors.try_emplace(key, vellumry::docset::split_file_name(*page->local));
  }
  std::string contents;
  std::string index;
  for (const auto& entry : *toc) {
    vellumry::docset::toc_markdown(entry, joined, contents);
    vellumry::docset::index_markdown(entry, split, index);
  }
  std::printf("%zu entries, %zu pages, %zu anchor bytes, %zu + %zu Markdown bytes\n", entries.size(), pages.size(),
              anchor_bytes, contents.size(), index.size());
  return 0;
}
