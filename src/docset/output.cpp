/*
 * Converted pages leave here either as one joined document or as a directory with a file for each
 * page and an optional index. Link targets come ready-made from the anchor maps, so the tables of
 * contents only look them up and print them. In split mode the pages and their file names are
 * parallel lists, with names made unique beforehand by unique_file_names. Both ways of writing
 * replace control characters first, then wrap page text, and only then put the opening or front
 * matter in front, so that neither step alters it.
 */
#include "docset/output.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "docset/links.hpp"
#include "docset/toc.hpp"
#include "markdown/escape.hpp"
#include "markdown/wrap.hpp"
#include "pipeline/pipeline.hpp"
#include "platform/io.hpp"
#include "platform/paths.hpp"
#include "util/text.hpp"

namespace vellumry::docset {

namespace fs = std::filesystem;

namespace {

using markdown::escape_name;
using markdown::NamePlace;

}  // namespace

// Markdown has six heading levels, so deeper pages all get "######".
void append_page_title(std::string& out, const Page& page, size_t level) {
  out.append(std::min<size_t>(level, 6), '#');
  out += ' ';
  out += escape_name(page.title, NamePlace::Heading);
  out += "\n\n";
}

namespace {

// The written page an entry names, when there is one: a page listed twice
// is written once, where it is first listed.
const std::string* page_target_of(const TocEntry& entry, const AnchorMaps& maps) {
  // Null stands both for an entry without a page and for a page that has no target; callers that
  // treat these differently must check `local` themselves. The pointer leads into `maps`.
  if (!entry.local) return nullptr;
  auto it = maps.page_anchors.find(normalize_path(*entry.local));
  return it == maps.page_anchors.end() ? nullptr : &it->second;
}

}  // namespace

// An entry has three possible forms: a link to its page, plain text when it names a page that has
// no target, and a link to its own anchor when it names no page at all.
void toc_markdown(const TocEntry& top, const AnchorMaps& maps, std::string& out) {
  auto line = [&](const TocEntry& entry) {
    // Two spaces for each level nest the list items under their parents.
    out.append(2 * static_cast<size_t>(entry.level), ' ');
    out += "- ";
    const std::string* target = page_target_of(entry, maps);
    if (entry.local && !target) {
      // A page the help file does not hold has no anchor to lead to.
      out += escape_name(entry.title, NamePlace::LineStart);
      out += '\n';
      return;
    }
    out += '[';
    out += escape_name(entry.title, NamePlace::LinkText);
    out += "](";
    if (target) {
      out += *target;
    } else {
      out += '#';
      // This link works only if the joined document holds an element with the very id anchor_id
      // gives for the entry.
      out += anchor_id(entry);
    }
    out += ")\n";
  };
  line(top);
  for (const TocEntry* entry : flatten(top.children)) line(*entry);
}

std::string joined_document(const std::vector<Page>& pages, const std::vector<TocEntry>& toc,
                            const WriteOptions& options, const AnchorMaps& maps) {
  std::string doc;
  size_t size = 0;
  for (const Page& page : pages) size += page.markdown.size() + page.title.size() + 64;
  // An estimate that avoids repeated growth; the 64 bytes a page leave room for the rule, anchor
  // and heading marks.
  doc.reserve(size);
  if (options.toc && !toc.empty()) {
    doc += "## Table of Contents\n\n";
    for (const TocEntry& entry : toc) toc_markdown(entry, maps, doc);
    doc += "\n\n";
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    const Page& page = pages[i];
    // The blank line before the rule matters: "---" directly under a line of text would turn that
    // text into a heading.
    if (i > 0) doc += "\n\n---\n\n";
    // With heading links the title heading's own id is the target. Otherwise an explicit anchor
    // goes before the title, so that a link lands above the heading.
    if (!options.heading_links) {
      doc += "<a id=\"";
      doc += markdown::escape_attribute(page_anchor(page.local));
      // The hidden form puts a zero-width space inside the anchor, so the element is not empty yet
      // shows nothing.
      doc += options.html_anchors_hidden ? "\">&#8203;</a>\n\n" : "\"></a>\n\n";
    }
    // One level is added: a page of level 1 gets "##", and from level 5 on the limit of six
    // applies.
    append_page_title(doc, page, page.level + 1);
    doc += page.markdown;
  }
  // The pages are clean already; titles and anchors from the archive are not.
  text::replace_controls(doc);
  return doc;
}

Result<void> write_joined(const std::vector<Page>& pages, const std::vector<TocEntry>& toc,
                          const WriteOptions& options, const AnchorMaps& maps, const Diagnostics& diagnostics,
                          const std::string& opening) {
  std::string doc = joined_document(pages, toc, options, maps);
  if (options.wrap > 0) doc = markdown::wrap_markdown(doc, options.wrap);
  // Added after wrapping, so the lines of the opening stay as the caller made them.
  doc.insert(0, opening);
  if (auto written = pipeline::write_output(doc, options.output, diagnostics); !written) return written;
  // The summary is reported only when the document went to a named output.
  if (options.output) {
    diagnostics.info("Conversion complete!\n");
    diagnostics.info("  Output file: " + *options.output + "\n");
    diagnostics.info("  Pages: " + std::to_string(pages.size()) + "\n");
  }
  return {};
}

// Only the last path component is kept: "/Topics/Intro.html" gives "Intro.md". The extensions are
// compared by letter case, so "A.HTM" gives "A.HTM.md".
std::string split_file_name(std::string_view local) {
  while (local.starts_with('/')) local.remove_prefix(1);
  if (size_t slash = local.rfind('/'); slash != std::string_view::npos) local.remove_prefix(slash + 1);
  std::string name(local);
  if (name.ends_with(".html") || name.ends_with(".htm")) name.resize(name.rfind('.'));
  // A file name with an escape sequence or a line break in it would act on
  // the terminal of whoever lists the folder.
  text::replace_controls(name);
  return name + ".md";
}

// The result is in page order, and write_split pairs names with pages by index. A name depends on
// the pages before it, so reordering the pages can change which of two equal names stays short.
std::vector<std::string> unique_file_names(const std::vector<Page>& pages) {
  // Reserved from the start, because write_split gives this name to the table of contents and a
  // page would overwrite it.
  std::unordered_set<std::string> taken{"index.md"};
  // Names are compared in lower case: "Intro.md" and "intro.md" would be one file on a file system
  // that ignores case.
  auto take = [&](const std::string& name) { return taken.insert(text::to_lower(name)).second; };
  std::vector<std::string> names;
  names.reserve(pages.size());
  for (const Page& page : pages) {
    std::string name = split_file_name(page.local);
    if (!take(name)) {
      // The page's folders first (sysutils/index.html gives sysutils-index.md),
      // then a number: the first free of "-2", "-3", ... before ".md".
      std::string_view local = page.local;
      while (local.starts_with('/')) local.remove_prefix(1);
      // Everything before the last slash, or nothing for a page at the root, which goes straight
      // to numbering.
      std::string folders(local.substr(0, local.rfind('/') == std::string_view::npos ? 0 : local.rfind('/')));
      std::replace(folders.begin(), folders.end(), '/', '-');
      text::replace_controls(folders);
      std::replace(folders.begin(), folders.end(), '\\', '-');
      if (!folders.empty()) name = folders + "-" + name;
      if (folders.empty() || !take(name)) {
        // Takes off ".md" so that the number lands before it. When the name with folders was taken
        // too, the number is added to that longer name.
        const std::string stem = name.substr(0, name.size() - 3);
        // The header does all the work, building a name and trying to claim it: a second
        // "intro.html" at the root ends as "intro-2.md".
        for (size_t n = 2; !take(name = stem + "-" + std::to_string(n) + ".md"); ++n) {
        }
      }
    }
    names.push_back(std::move(name));
  }
  return names;
}

// Unlike toc_markdown, an entry without a page stays plain text here, as the index holds no
// heading it could lead to. Targets are file names beside the index, hence the "./".
void index_markdown(const TocEntry& top, const AnchorMaps& maps, std::string& out) {
  auto line = [&](const TocEntry& entry) {
    out.append(2 * static_cast<size_t>(entry.level), ' ');
    out += "- ";
    if (const std::string* target = page_target_of(entry, maps)) {
      out += '[';
      out += escape_name(entry.title, NamePlace::LinkText);
      out += "](./";
      out += *target;
      out += ")\n";
    } else {
      out += escape_name(entry.title, NamePlace::LineStart);
      out += '\n';
    }
  };
  line(top);
  for (const TocEntry* entry : flatten(top.children)) line(*entry);
}

Result<void> write_split(const std::vector<Page>& pages, const std::vector<std::string>& file_names,
                         const std::vector<TocEntry>& toc, const AnchorMaps& maps, const WriteOptions& options,
                         const Diagnostics& diagnostics, const std::string& opening) {
  if (!options.output)
    return fail(
        "Output path required for split mode (--chm-split)\n\nUsage: vellumry --input file.chm --output "
        "./output_dir --chm-split");
  const std::string& shown = *options.output;
  const fs::path directory = platform::to_path(shown);
  std::error_code error;
  const fs::file_status status = fs::status(directory, error);
  // A path whose status cannot be read counts as absent here, and creating the directory is then
  // attempted.
  if (fs::exists(status)) {
    if (!fs::is_directory(status))
      return fail("Output path '" + shown +
                  "' exists but is not a directory.\nFor split mode (--chm-split), the output must be a directory.");
  } else {
    // Creates missing parent folders too, and reports failure through `error` instead of throwing.
    fs::create_directories(directory, error);
    if (error)
      return fail("Failed to create output directory '" + shown + "': " + platform::error_message(error) +
                  "\n\nPlease check:\n  - Parent directory exists and is writable\n  - You have permission to "
                  "create directories");
  }
  // Every file is written as a tree's outputs are: by its name inside the
  // directory held open, whatever stands at that name replaced, never
  // written through.
  auto held = platform::OpenDirectory::open(directory);
  if (!held) return std::unexpected(held.error());
  const auto write = [&](const std::string& name, std::string_view content) {
    // The full path goes along with the bare name, which is the one opened inside the held
    // directory.
    const std::string path = platform::path_string(directory / platform::to_path(name));
    return platform::write_file(platform::FileIn{*held, name.c_str(), path.c_str()}, content, false);
  };
  diagnostics.progress("Generating split output in: " + shown + "\n");

  if (options.toc && !toc.empty()) {
    std::string index = "# Table of Contents\n\n";
    for (const TocEntry& entry : toc) index_markdown(entry, maps, index);
    // Set by the first page the table of contents does not list, so the extra heading appears
    // once, and not at all when every page is listed.
    bool unlisted = false;
    for (size_t i = 0; i < pages.size(); ++i) {
      if (pages[i].listed) continue;
      if (!unlisted) index += "\n## " + std::string(kUnlistedHeading) + "\n\n";
      unlisted = true;
      index += "- [" + escape_name(pages[i].title, NamePlace::LinkText) + "](./" + markdown::escape_path(file_names[i]) +
               ")\n";
    }
    text::replace_controls(index);
    index.insert(0, opening);
    // The first failed write ends the run; files written before it stay in the directory.
    if (auto written = write("index.md", index); !written) return written;
    diagnostics.progress("Generated index.md\n");
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    const Page& page = pages[i];
    // One component, never "." or "..": the file lies directly in the directory.
    const std::string& name = file_names[i];
    std::string content;
    // Each page is a document of its own here, so its title takes the top level whatever its depth
    // in the contents.
    append_page_title(content, page, 1);
    content += page.markdown;
    text::replace_controls(content);
    if (options.wrap > 0) content = markdown::wrap_markdown(content, options.wrap);
    // Front matter goes in last: wrapping could join its lines, and it must stand at the very
    // start of the file.
    content.insert(0, page.front_matter);
    if (auto written = write(name, content); !written) return written;
    diagnostics.progress("Generated " + text::escape_controls(name) + "\n");
  }
  diagnostics.info("Conversion complete!\n");
  diagnostics.info("  Generated " + std::to_string(pages.size()) + " page file(s) in: " + shown + "\n");
  diagnostics.info("  See index.md for the table of contents\n");
  return {};
}

}  // namespace vellumry::docset
