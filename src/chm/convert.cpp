/*
 * Turns a help file into Markdown, as one joined document or as a folder of files. convert_chm
 * checks and unpacks the help file, then hands the result to convert_extracted, which settles the
 * order of the pages before it converts the first one. From there on the vectors of pages,
 * anchors, dropped elements and link tallies run in parallel: index i means the same page in each.
 * Links are resolved once the whole set is converted, and links and images are both dealt with
 * before the output is written. The per-page report is put together last.
 */
#include "chm/convert.hpp"

#include <filesystem>
#include <system_error>
#include <algorithm>
#include <unordered_map>

#include "chm/extractor.hpp"
#include "chm/images.hpp"
#include "chm/language.hpp"
#include "chm/page.hpp"
#include "chm/toc.hpp"
#include "docset/anchors.hpp"
#include "docset/links.hpp"
#include "docset/output.hpp"
#include "docset/report.hpp"
#include "platform/io.hpp"
#include "url/url.hpp"
#include "pipeline/pipeline.hpp"
#include "platform/paths.hpp"
#include "util/text.hpp"

namespace vellumry::chm {

namespace {

// Follows the warnings for a table that is unreadable, unparsable or empty. A help file without a
// table gets a note of its own instead.
constexpr std::string_view kFallbackNote = "Note: Falling back to alphabetical file listing\n";

// Errors pick up their advice in layers. A failure of extract gets the 7-Zip installation hint
// inside the lambda, and whatever error leaves the lambda gets the list of possible causes around
// it. A refusal to unpack is set aside in `refused` on the way and returned without either.
Result<ExtractedChm> open_and_extract(const std::string& input, std::optional<std::uint64_t> max_unpacked) {
  std::optional<Error> refused;
  auto extracted = [&]() -> Result<ExtractedChm> {
    auto extractor = open_chm(input);
    if (!extractor) return std::unexpected(extractor.error());
    auto result = extract(*extractor, max_unpacked);
    // Has to look at the error before the next step wraps it: is_unpack_refusal goes by how the
    // message begins, and the wrapped one begins with "Failed to extract".
    if (!result && is_unpack_refusal(result.error())) refused = result.error();
    if (!result)
      return fail("Failed to extract CHM file '" + input + "': " + result.error().message() +
                  "\n\nPlease ensure 7-Zip is installed:\n- Windows: winget install 7zip.7zip\n- Linux: sudo apt "
                  "install p7zip-full\n- macOS: brew install p7zip\n\nDownload from: https://www.7-zip.org/download.html");
    return result;
  }();
  // A help file too large to unpack is neither damaged nor 7-Zip's failure.
  if (refused) return std::unexpected(*refused);
  if (!extracted)
    return fail("Failed to open CHM file '" + input + "': " + extracted.error().message() +
                "\n\nPossible causes:\n  - File is corrupted or not a valid CHM file\n  - File is encrypted or "
                "password-protected\n  - Insufficient permissions to read the file");
  return extracted;
}

// Has no way to fail: a table that is absent, unreadable, unparsable or empty is replaced by the
// alphabetical listing, and the run goes on.
std::vector<TocEntry> table_of_contents(const ExtractedChm& extracted, const Diagnostics& diagnostics,
                                        std::optional<encoding::Encoding> language) {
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
  auto text = read_page_text(*extracted.hhc, platform::path_string(*extracted.hhc), diagnostics, language);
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
  // The move matters because `toc` is a Result and not the return type; returning *toc plainly
  // would copy the tree.
  return std::move(*toc);
}

// What the set's writers read of the run's options.
docset::WriteOptions set_options(const ChmOptions& options) {
  docset::WriteOptions set;
  set.output = options.output;
  set.heading_links = options.heading_links;
  set.html_anchors_hidden = options.html_anchors_hidden;
  set.wrap = options.wrap;
  set.toc = options.toc;
  set.split = options.split;
  return set;
}

// The form in which table entries and archive files are compared. The table may write "Intro.HTM"
// where the archive has "/intro.htm"; both give "intro.htm".
std::string file_key(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  return text::to_lower(path);
}

// A page the table of contents does not list: titled by its <title>, else
// by its file name as the alphabetical listing would title it.
TocEntry unlisted_entry(const ChmFile& file, const ConvertedFile& converted) {
  // The entry has no children, and its path loses the leading slash that the archive listing puts
  // in front. The last resort for a title lists this one path alphabetically and takes the first
  // entry, so it relies on alphabetical_toc returning one.
  std::string_view local = file.relative_path;
  while (local.starts_with('/')) local.remove_prefix(1);
  std::string title = converted.title;
  if (title.empty()) title = alphabetical_toc({file.relative_path}).front().title;
  return TocEntry{std::move(title), std::string(local), {}, 0};
}

// What did not come across of each page: its links kept as written (to a
// file the help file holds that is no page, or to nothing in it), the
// pictures it lacks, the elements the Markdown drops.
std::vector<docset::PageReport> page_reports(const std::vector<ChmPage>& pages, const std::vector<docset::LinkTally>& tallies,
                                             const std::vector<docset::DroppedElements>& dropped,
                                             const std::vector<std::string>& file_names, const ExtractedChm& extracted,
                                             const ChmOptions& options) {
  const std::filesystem::path root = extracted.directory.path();
  // Whether a link target names something in the unpacked help file. Query and fragment are cut
  // off before decoding, so that an encoded "#" stays part of the name: "a%23b.htm#top" becomes
  // "a%23b.htm" and then "a#b.htm". A bare fragment such as "#top" leaves an empty path and counts
  // as not held.
  const auto held = [&](std::string_view local, std::string_view target) {
    std::error_code error;
    const std::string path = url::percent_decode(target.substr(0, target.find_first_of("?#")));
    if (path.empty()) return false;
    // The target is first taken relative to the folder of the page that links to it, and if
    // nothing is there, relative to the root of the help file.
    if (auto key = docset::key_from_page_folder(local, path))
      if (std::filesystem::exists(root / platform::to_path(*key), error)) return true;
    return std::filesystem::exists(root / platform::to_path(docset::normalize_path(path)), error);
  };
  std::vector<docset::PageReport> reports(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    docset::PageReport& report = reports[i];
    report.source = pages[i].local;
    // file_names is read for split output only, because it is empty for a joined document, where
    // each page reports the same output path.
    if (options.output)
      report.output = options.split ? platform::path_string(platform::to_path(*options.output) / platform::to_path(file_names[i]))
                                    : *options.output;
    report.links.between_pages = tallies[i].between_pages;
    for (const std::string& target : tallies[i].kept) {
      if (held(pages[i].local, target)) {
        report.links.file(target);
      } else {
        report.links.dead(target, "no page or file of that name in the help file");
      }
    }
    // Web and data: sources are not expected in the help file, so they are skipped. The others go
    // through the same find_archive_image as the image step, where a match on the stem alone is
    // enough.
    for (const std::string& source : pages[i].images)
      if (!url::is_http_url(source) && !source.starts_with("data:") && !find_archive_image(source, extracted.images))
        report.pictures_missing.push_back(source);
    report.dropped = dropped[i];
  }
  return reports;
}

// The titles from the table's top down to `entry`, when it lists it.
bool toc_path(const std::vector<TocEntry>& entries, const TocEntry* entry, std::vector<std::string>& path) {
  for (const TocEntry& e : entries) {
    path.push_back(e.title);
    if (&e == entry || toc_path(e.children, entry, path)) return true;
    path.pop_back();
  }
  return false;
}

// A page's front matter: its own title (its table-of-contents title when
// the page has none), the help file and the page as its source, and its
// place: the table's titles down to it, its order among the pages.
std::string page_front_matter(const std::string& input, const std::vector<TocEntry>& toc, const TocEntry* entry,
                              std::size_t k, const ChmPage& page, const ConvertedFile& file) {
  // A copy, since the title may be replaced below.
  content::PageFacts facts = file.facts;
  if (pipeline::page_title(facts).empty()) facts.title = page.title;
  pipeline::SetPlace place;
  // Counted from 1, while k counts from 0.
  place.order = k + 1;
  // A page the table does not list has no titles above it, so its own title stands as the whole
  // path.
  if (!entry || !toc_path(toc, entry, place.toc)) place.toc = {page.title};
  std::string_view local = page.local;
  while (local.starts_with('/')) local.remove_prefix(1);
  // Page "/html/intro.htm" of "help.chm" gets the source "help.chm::/html/intro.htm". The slash is
  // written here, which is why the page's own are taken off first.
  return pipeline::front_matter(facts, input + "::/" + std::string(local), &place);
}

}  // namespace

Result<int> convert_chm(const std::string& input, const ChmOptions& options, const Diagnostics& diagnostics) {
  std::error_code error;
  if (!std::filesystem::exists(platform::to_path(input), error))
    return fail("CHM file not found: '" + input + "'\nPlease check the file path and try again.");
  diagnostics.progress("Opening CHM file: " + input + "\n");
  // `extracted` owns the temporary directory. It has to live until convert_extracted returns,
  // since pages, pictures and link targets are looked up there until the end of the run.
  auto extracted = open_and_extract(input, options.max_unpacked);
  if (!extracted) return std::unexpected(extracted.error());
  diagnostics.progress("CHM extraction complete\n");
  return convert_extracted(input, *extracted, options, diagnostics);
}

Result<int> convert_extracted(const std::string& input, const ExtractedChm& extracted, const ChmOptions& options,
                              const Diagnostics& diagnostics) {
  diagnostics.progress("Found " + std::to_string(extracted.html_files.size()) + " HTML files\n");
  if (extracted.html_files.empty())
    return fail("CHM file '" + input +
                "' appears to be empty (no HTML files found).\nThe file may be corrupted or not contain any content.");

  // Pages and the table of contents that declare no character set are in
  // the code page of the help file's language.
  const std::optional<encoding::Encoding> language = language_encoding(extracted, input);
  // `planned` keeps pointers to entries of this tree and toc_path compares those addresses, so the
  // tree must neither change nor be swapped for a copy while the pages are converted.
  const std::vector<TocEntry> toc = table_of_contents(extracted, diagnostics, language);

  // First file of each lower-cased path: a file is one page, written once.
  std::unordered_map<std::string, size_t> files;
  // try_emplace leaves an existing key alone. If the archive holds both /Intro.htm and /intro.htm,
  // the first one listed takes the key; the other is reached by neither loop below and gives no
  // page.
  for (size_t i = 0; i < extracted.html_files.size(); ++i)
    files.try_emplace(file_key(extracted.html_files[i].relative_path), i);

  // The pages: each file the table of contents names, where it first names
  // it, then the files it does not name, in path order.
  struct Planned {
    const TocEntry* entry;  // null for a page the table does not list
    // Index into extracted.html_files, and into is_planned as well.
    size_t file;
  };
  std::vector<Planned> planned;
  std::vector<bool> is_planned(extracted.html_files.size(), false);
  size_t missing = 0;
  for (const TocEntry* entry : page_entries(toc)) {
    // The path is dereferenced without a test, which relies on page_entries returning just the
    // entries that have one.
    auto found = files.find(file_key(*entry->local));
    if (found == files.end()) {
      diagnostics.print("Warning: TOC references '" + text::escape_controls(*entry->local) + "' which was not found in CHM, skipping\n");
      ++missing;
    } else if (!is_planned[found->second]) {
      // A later entry naming the same file lands in neither branch: it adds no second page and is
      // not counted as missing. Entries a.htm, b.htm, A.htm plan two pages, a.htm and b.htm.
      is_planned[found->second] = true;
      planned.push_back({entry, found->second});
    }
  }
  std::vector<size_t> unlisted;
  for (const auto& [key, index] : files)
    if (!is_planned[index]) unlisted.push_back(index);
  // An unordered_map yields its elements in no fixed order; sorting by path makes the order of the
  // unlisted pages repeatable.
  std::sort(unlisted.begin(), unlisted.end(), [&](size_t a, size_t b) {
    return extracted.html_files[a].relative_path < extracted.html_files[b].relative_path;
  });
  for (size_t index : unlisted) planned.push_back({nullptr, index});
  diagnostics.progress("Converting " + std::to_string(planned.size()) + " pages to Markdown...\n");

  pipeline::ConvertOptions convert_options;
  convert_options.converter.heading_links = options.heading_links;
  convert_options.converter.html_anchors_hidden = options.html_anchors_hidden;
  convert_options.converter.gfm = options.gfm;
  convert_options.content = options.content;
  convert_options.front_matter = options.front_matter;

  pipeline::Workspace workspace;  // one input buffer and one tree for every page
  std::vector<ChmPage> pages;
  std::vector<docset::PageAnchors> anchors;
  std::vector<docset::DroppedElements> dropped;
  pages.reserve(planned.size());
  anchors.reserve(planned.size());
  for (size_t k = 0; k < planned.size(); ++k) {
    const ChmFile& html_file = extracted.html_files[planned[k].file];
    const std::string shown = planned[k].entry ? planned[k].entry->title : html_file.relative_path;
    const std::string counter = std::to_string(k + 1) + "/" + std::to_string(planned.size());
    diagnostics.progress("Converting page " + counter + ": " + text::escape_controls(shown) + "\n");
    if (!diagnostics.verbose()) diagnostics.status(std::string("[").append(counter).append("] ") + text::escape_controls(shown));
    auto file = convert_file(html_file, convert_options, diagnostics, workspace, language);
    // One page that fails ends the run. As no page is skipped, pages[k] stays in step with
    // planned[k] and with the other vectors.
    if (!file)
      return fail("Failed to convert CHM pages: " + file.error().message() +
                  "\n\nPlease ensure the CHM file contains valid HTML content.");
    // The entry of an unlisted page can be made only now, because its title comes from the
    // converted file.
    if (planned[k].entry) {
      pages.push_back(make_page(*planned[k].entry, *file, options.heading_offset));
    } else {
      pages.push_back(make_page(unlisted_entry(html_file, *file), *file, options.heading_offset));
      pages.back().listed = false;
    }
    if (options.front_matter) pages.back().front_matter = page_front_matter(input, toc, planned[k].entry, k, pages.back(), *file);
    // Moved out only here, after make_page and page_front_matter have been given the same
    // ConvertedFile.
    anchors.push_back(std::move(file->anchors));
    dropped.push_back(std::move(file->dropped));
    // The joined document writes the title heading each page stands under.
    if (!options.split) docset::drop_repeated_title(pages.back(), anchors.back(), options.heading_links);
  }
  diagnostics.clear_status();
  if (missing > 0 && !diagnostics.verbose())
    diagnostics.print("Note: " + std::to_string(missing) + " page(s) referenced in TOC were not found in CHM\n");

  // The same settings go to link_pages and to the writer, so that the links are built for the
  // layout that is then written.
  const docset::WriteOptions write_options = set_options(options);
  std::vector<std::string> file_names;
  if (options.split) file_names = docset::unique_file_names(pages);
  std::vector<docset::LinkTally> tallies;
  // Takes the whole set of pages and, for split output, their file names, so it cannot move into
  // the loop above. page_reports later reads one tally per page by index.
  const AnchorMaps maps = docset::link_pages(pages, anchors, file_names, toc, write_options, &tallies);
  anchors.clear();
  if (pages.empty())
    return fail(
        "No pages were successfully converted from the CHM file.\nThe CHM file may not contain any valid HTML "
        "content.");
  diagnostics.progress("Successfully converted " + std::to_string(pages.size()) + " page(s)\n");

  // Both branches change the Markdown of the pages and so come before the writers. The first
  // copies the pictures and points the references at the copies; the second copies nothing and
  // works on the paths alone, with in_help_file telling which sources the help file holds.
  if (options.download_images) {
    if (auto done = extract_chm_images(options, extracted, pages, diagnostics); !done)
      return std::unexpected(done.error());
  } else {
    const auto in_help_file = [&](std::string_view source) {
      return find_archive_image(source, extracted.images) != nullptr;
    };
    for (ChmPage& page : pages) page.markdown = docset::normalize_image_paths(page.markdown, in_help_file);
  }

  // The joined document, and the table of contents of split output, are the help file's.
  std::string opening;
  // `opening` stays empty without front matter. pages.front() is valid because an empty set has
  // already returned above.
  if (options.front_matter) {
    content::PageFacts facts;
    facts.title = options.split ? "Table of Contents" : pages.front().title;
    opening = pipeline::front_matter(facts, input);
  }
  auto written = options.split ? docset::write_split(pages, file_names, toc, maps, write_options, diagnostics, opening)
                               : docset::write_joined(pages, toc, write_options, maps, diagnostics, opening);
  if (!written) return std::unexpected(written.error());

  // The link check looks for files in the extraction directory, which still exists here. By now
  // the Markdown is written, yet a report that cannot be written still ends the run with an error.
  const std::vector<docset::PageReport> reports = page_reports(pages, tallies, dropped, file_names, extracted, options);
  diagnostics.info(docset::links_summary(reports));
  if (options.report)
    if (auto done = docset::write_report(*options.report, reports); !done) return std::unexpected(done.error());
  return 0;
}

}  // namespace vellumry::chm
