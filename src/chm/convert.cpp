/*
 * Turns a CHM help file into Markdown: the archive is unpacked, its table of contents (or else its
 * list of pages) decides what is converted and in what order, and the result is written joined or
 * split. convert_chm holds the unpacked archive while convert_extracted runs, because pages and
 * pictures are read from its directory. The table of contents must last as long, since the page
 * list consists of pointers into it. Links and picture references are rewritten in the finished
 * pages, between the conversion loop and the output.
 */
#include "chm/convert.hpp"

#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "chm/extractor.hpp"
#include "chm/images.hpp"
#include "chm/links.hpp"
#include "chm/output.hpp"
#include "chm/page.hpp"
#include "chm/toc.hpp"
#include "pipeline/pipeline.hpp"
#include "util/text.hpp"
#include "platform/paths.hpp"

namespace vellumry::chm {

namespace {

constexpr std::string_view kFallbackNote = "Note: Falling back to alphabetical file listing\n";

Result<ExtractedChm> open_and_extract(const std::string& input) {
  auto extracted = [&]() -> Result<ExtractedChm> {
    auto extractor = open_chm(input);
    if (!extractor) return std::unexpected(extractor.error());
    auto result = extract(*extractor);
    if (!result)
      return fail("Failed to extract CHM file '" + input + "': " + result.error().message() +
                  "\n\nPlease ensure 7-Zip is installed:\n- Windows: winget install 7zip.7zip\n- Linux: sudo apt "
                  "install p7zip-full\n- macOS: brew install p7zip\n\nDownload from: https://www.7-zip.org/download.html");
    return result;
  }();
  // Either step's failure ends up here, so a failed extraction carries its own advice on 7-Zip
  // inside this text, while a failed open_chm gets this text alone.
  if (!extracted)
    return fail("Failed to open CHM file '" + input + "': " + extracted.error().message() +
                "\n\nPossible causes:\n  - File is corrupted or not a valid CHM file\n  - File is encrypted or "
                "password-protected\n  - Insufficient permissions to read the file");
  return extracted;
}

// A table of contents that is absent, unreadable, unparsable or empty does not fail the run: each
// case ends in a listing made from the page paths.
std::vector<TocEntry> table_of_contents(const ExtractedChm& extracted, const Diagnostics& diagnostics) {
  auto alphabetical = [&] {
    std::vector<std::string> paths;
    paths.reserve(extracted.html_files.size());
    for (const ChmFile& file : extracted.html_files) paths.push_back(file.relative_path);
    return alphabetical_toc(paths);
  };
  if (!extracted.hhc) {
    diagnostics.progress("Note: No table of contents (HHC) found in CHM\n");
    diagnostics.info("Processing " + std::to_string(extracted.html_files.size()) + " pages in alphabetical order\n");
    return alphabetical();
  }
  diagnostics.progress("Parsing table of contents...\n");
  auto text = read_page_text(*extracted.hhc, platform::path_string(*extracted.hhc), diagnostics);
  if (!text) {
    diagnostics.print("Warning: Could not read table of contents file: " + text.error().message() + "\n");
    diagnostics.print(kFallbackNote);
    return alphabetical();
  }
  auto toc = parse_hhc(*text);
  if (!toc) {
    diagnostics.print("Warning: Failed to parse table of contents: " + toc.error().message() + "\n");
    diagnostics.print(kFallbackNote);
    return alphabetical();
  }
  diagnostics.progress("Successfully parsed TOC with " + std::to_string(flatten(*toc).size()) + " entries\n");
  if (toc->empty()) {
    diagnostics.print("Warning: Table of contents is empty\n");
    diagnostics.print(kFallbackNote);
    return alphabetical();
  }
  return std::move(*toc);
}

// The key under which archive paths and TOC targets meet: "/Html/Intro.htm" and "html/intro.htm"
// both give "html/intro.htm". Both sides of the lookup must go through here.
std::string file_key(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  return text::to_lower(path);
}

}  // namespace

Result<int> convert_chm(const std::string& input, const ChmOptions& options, const Diagnostics& diagnostics) {
  std::error_code error;
  // With an error_code the check does not throw; a path that cannot be examined counts as not
  // found.
  if (!std::filesystem::exists(platform::to_path(input), error))
    return fail("CHM file not found: '" + input + "'\nPlease check the file path and try again.");
  diagnostics.progress("Opening CHM file: " + input + "\n");
  auto extracted = open_and_extract(input);
  if (!extracted) return std::unexpected(extracted.error());
  diagnostics.progress("CHM extraction complete\n");
  return convert_extracted(input, *extracted, options, diagnostics);
}

Result<int> convert_extracted(const std::string& input, const ExtractedChm& extracted, const ChmOptions& options,
                              const Diagnostics& diagnostics) {
  diagnostics.progress("Found " + std::to_string(extracted.html_files.size()) + " HTML files\n");
  // extract() lets through an archive that has an HHC file but no page; it is stopped here.
  if (extracted.html_files.empty())
    return fail("CHM file '" + input +
                "' appears to be empty (no HTML files found).\nThe file may be corrupted or not contain any content.");

  const std::vector<TocEntry> toc = table_of_contents(extracted, diagnostics);
  // The loop below dereferences local unchecked, so page_entries must return only entries that
  // have one.
  const std::vector<const TocEntry*> entries = page_entries(toc);
  diagnostics.progress("Converting " + std::to_string(entries.size()) + " pages to Markdown...\n");

  AnchorMaps maps;
  // Filled before any page is made, so the anchors of later entries are known too. When several
  // entries name one path, the last one's anchor stays.
  for (const TocEntry* entry : flatten(toc))
    if (entry->local) maps.page_anchors[normalize_path(*entry->local)] = anchor_id(*entry);

  // First file of each lower-cased path; each file is converted at most once.
  std::unordered_map<std::string, size_t> files;
  for (size_t i = 0; i < extracted.html_files.size(); ++i)
    files.try_emplace(file_key(extracted.html_files[i].relative_path), i);
  // Keyed by the index into html_files. Two TOC entries for one file share its conversion, yet
  // each gets a page of its own from make_page.
  std::unordered_map<size_t, ConvertedFile> converted;

  converter::ConverterOptions converter_options;
  converter_options.heading_links = options.heading_links;
  converter_options.html_anchors_hidden = options.html_anchors_hidden;
  converter_options.gfm = options.gfm;

  pipeline::Workspace workspace;  // one input buffer and one tree for every page
  std::vector<ChmPage> pages;
  pages.reserve(entries.size());
  size_t missing = 0;
  for (size_t k = 0; k < entries.size(); ++k) {
    const TocEntry& entry = *entries[k];
    diagnostics.progress("Converting page " + std::to_string(k + 1) + "/" + std::to_string(entries.size()) + ": " +
                         text::escape_controls(entry.title) + "\n");
    if (!diagnostics.verbose())
      diagnostics.status("[" + std::to_string(k + 1) + "/" + std::to_string(entries.size()) + "] " +
                         text::escape_controls(entry.title));
    auto found = files.find(file_key(*entry.local));
    if (found == files.end()) {
      diagnostics.print("Warning: TOC references '" + *entry.local + "' which was not found in CHM, skipping\n");
      ++missing;
      continue;
    }
    auto cached = converted.find(found->second);
    if (cached == converted.end()) {
      // A missing file costs only its own page, but a failed conversion ends the run before any
      // output is written.
      auto file = convert_file(extracted.html_files[found->second], converter_options, diagnostics, workspace);
      if (!file)
        return fail("Failed to convert CHM pages: " + file.error().message() +
                    "\n\nPlease ensure the CHM file contains valid HTML content.");
      cached = converted.emplace(found->second, std::move(*file)).first;
    }
    pages.push_back(make_page(entry, cached->second, options.heading_offset, maps));
  }
  // Frees the cached conversions before links and pictures are worked on, so a ChmPage must not
  // point into a ConvertedFile.
  converted.clear();
  diagnostics.clear_status();
  if (missing > 0 && !diagnostics.verbose())
    diagnostics.print("Note: " + std::to_string(missing) + " page(s) referenced in TOC were not found in CHM\n");

  // Links wait for the end of the loop because maps goes through make_page for each page, and a
  // page can link to a later one.
  for (ChmPage& page : pages) page.markdown = resolve_links(page.markdown, maps, page.local);
  if (pages.empty())
    return fail(
        "No pages were successfully converted from the CHM file.\nThe CHM file may not contain any valid HTML "
        "content.");
  diagnostics.progress("Successfully converted " + std::to_string(pages.size()) + " page(s)\n");

  // With pictures wanted, files are stored and references renamed to match; otherwise only the
  // paths in the text are normalised. Both must come before the writers, which are handed the page
  // text as it then stands.
  if (options.download_images) {
    if (auto done = extract_chm_images(options, extracted, pages, diagnostics); !done)
      return std::unexpected(done.error());
  } else {
    for (ChmPage& page : pages) page.markdown = normalize_image_paths(page.markdown);
  }

  auto written = options.split ? write_split(pages, toc, options, diagnostics)
                               : write_joined(pages, toc, options, diagnostics);
  if (!written) return std::unexpected(written.error());
  return 0;
}

}  // namespace vellumry::chm
