/*
 * Copies the pictures that pages refer to out of the unpacked help file and points the Markdown
 * references at the copies. extract_chm_images works in two passes that share an ImageMapping: the
 * first copies each distinct source and enters its file name under many spellings, the second
 * rewrites the pages by looking their references up. A reference may be spelled differently in the
 * Markdown than in the page's image list, hence the many keys on one side and the variations on
 * the other. Matching a source to an archive file is find_archive_image's work, which the
 * conversion also uses without copying anything.
 */
#include "chm/images.hpp"

#include <unordered_map>
#include <unordered_set>

#include "images/images.hpp"
#include "markdown/escape.hpp"
#include "markdown/references.hpp"
#include "platform/file_names.hpp"
#include "platform/io.hpp"
#include "platform/paths.hpp"
#include "url/url.hpp"
#include "util/text.hpp"

namespace vellumry::chm {

namespace fs = std::filesystem;

namespace {

using markdown::strip_leading;

// Sources that name no file: web addresses (never rewritten) and data: URLs
// (the picture is in the reference itself).
bool is_left_alone(std::string_view source) { return url::is_http_url(source) || source.starts_with("data:"); }

// Lookup key -> file name, in the order the keys were first entered.
class ImageMapping {
 public:
  // A key entered again keeps its place in the order but takes the new file name, so the last
  // picture entered under a key wins.
  void set(std::string key, const std::string& file_name) {
    auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (inserted) {
      entries_.emplace_back(std::move(key), file_name);
    } else {
      entries_[it->second].second = file_name;
    }
  }
  // The pointer leads into entries_ and holds only until the next set, which may reallocate the
  // vector.
  const std::string* find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  // Positions in entries_, which holds the names themselves.
  std::unordered_map<std::string, size_t> index_;
  std::vector<std::pair<std::string, std::string>> entries_;
};

// "![alt](source)" or "![alt](source "title")" as the converter writes them:
// the title stays with the reference and takes no part in the lookup.
struct ImageReference {
  size_t end = 0;  // just past the ")"
  // From the "!" to the ")". This and the other views point into the page's text, which must
  // outlive the reference.
  std::string_view whole;
  std::string_view alt;
  std::string_view inside;  // all between the parentheses
  std::string_view source;
  std::string_view title;   // from the first blank on, as written
};

// Gives, for example, ![Logo](./images/logo.png "Home"). The title still carries its leading
// blank, so no separator is written before it.
std::string rewritten(const ImageReference& ref, std::string_view directory_name, std::string_view file_name) {
  std::string out = "![";
  out += ref.alt;
  out += "](./";
  out += markdown::escape_path(directory_name);
  out += '/';
  out += markdown::escape_path(file_name);
  out += ref.title;
  out += ')';
  return out;
}

// Sources come from the pages and names from the archive: every line that
// shows them escapes control characters, so none can forge a line.
std::string lookup_or_keep(const ImageReference& ref, const ImageMapping& mapping, std::string_view directory_name,
                               const Diagnostics& diagnostics) {
  const std::string source(ref.source);
  diagnostics.progress("  Looking up image: '" + text::escape_controls(source) + "'\n");
  if (!mapping.empty()) {
    if (const std::string* found = mapping.find(source)) {
      diagnostics.progress("    Found (direct): '" + text::escape_controls(*found) + "'\n");
      return rewritten(ref, directory_name, *found);
    }
    const std::string_view s = ref.source;
    const std::string_view trimmed = trim_image_path(s);
    // Tried in this order, and the first hit wins. With a picture entered from the source
    // "logo.png", a reference to "#Logo.png" misses directly, as "#logo.png" and as "Logo.png",
    // then matches as "logo.png", variation 3. The eleven tries in the message below are these ten
    // and the direct one.
    const std::string variations[] = {
        text::to_lower(s),
        std::string(trimmed),
        text::to_lower(trimmed),
        std::string(strip_leading(s, '/')),
        std::string(strip_leading(s, '\\')),
        std::string(strip_leading(s, '#')),
        std::string(strip_leading(strip_leading(s, '/'), '#')),
        std::string(strip_leading(strip_leading(s, '#'), '/')),
        text::to_lower(strip_leading(s, '/')),
        text::to_lower(strip_leading(s, '#')),
    };
    for (size_t i = 0; i < std::size(variations); ++i) {
      if (const std::string* found = mapping.find(variations[i])) {
        diagnostics.progress("    Found (variation " + std::to_string(i + 1) + "): '" + text::escape_controls(variations[i]) +
                             "' => '" + text::escape_controls(*found) + "'\n");
        return rewritten(ref, directory_name, *found);
      }
    }
  }
  // A picture the help file lacks is no file of ours: the page's reference stays.
  diagnostics.print("Warning: Image '" + text::escape_controls(source) + "' not found in CHM archive, reference kept\n");
  diagnostics.progress("  Tried 11 variations, none matched\n");
  return std::string(ref.whole);
}

// Rewrites every "!\[([^\]]*)\]\(([^)]+)\)" of one page.
std::string rewrite_page(std::string_view markdown, const ImageMapping& mapping, std::string_view directory_name,
                         const Diagnostics& diagnostics) {
  markdown::NextChar next_paren(markdown, ')');
  // A source in angle brackets (one holding parentheses) ends at its '>'.
  markdown::NextChar next_angle(markdown, '>');
  // `bracket` and `close` are the positions of "[" and "]". For "![a](b.png)" they are 1 and 3,
  // and `end` is 10: `inside` is the 5 characters from position 5, "b.png", and `whole` the 11
  // characters from position 0.
  const auto match = [&](size_t bracket, size_t close) -> std::optional<ImageReference> {
    if (close + 1 >= markdown.size() || markdown[close + 1] != '(') return std::nullopt;
    size_t after_source = close + 2;
    if (after_source < markdown.size() && markdown[after_source] == '<') {
      const size_t angle = next_angle.from(after_source);
      if (angle == std::string_view::npos) return std::nullopt;
      // The search for ")" resumes past the ">", so in "![a](<b(1).png>)" the parenthesis after
      // the 1 does not end the reference.
      after_source = angle + 1;
    }
    const size_t end = next_paren.from(after_source);
    // Empty parentheses, as in "![a]()", are no reference.
    if (end == std::string_view::npos || end == close + 2) return std::nullopt;
    ImageReference ref;
    ref.end = end + 1;
    ref.whole = markdown.substr(bracket - 1, end + 2 - bracket);
    ref.alt = markdown.substr(bracket + 1, close - bracket - 1);
    ref.inside = markdown.substr(close + 2, end - close - 2);
    // Without a blank this is npos, and substr then takes all of `inside` as the source.
    const size_t blank = ref.inside.find_first_of(" \t\n");
    ref.source = ref.inside.substr(0, blank);
    if (blank != std::string_view::npos) ref.title = ref.inside.substr(blank);
    return ref;
  };
  return markdown::rewrite_references(
      markdown, "!", match, [&](size_t, const ImageReference& ref) -> std::optional<std::string> {
        if (ref.source.empty() || is_left_alone(ref.source)) return std::nullopt;
        return lookup_or_keep(ref, mapping, directory_name, diagnostics);
      });
}

}  // namespace

// The order is fixed: "/#logo.png" becomes "logo.png", but "#/logo.png" becomes "/logo.png".
// lookup_or_keep has a variation of its own for the second form.
std::string_view trim_image_path(std::string_view path) {
  return strip_leading(strip_leading(strip_leading(path, '/'), '\\'), '#');
}

// Only the last dot splits off an ending: "img/a.b.png" gives "a.b". A name whose only dot comes
// first, such as ".gif", stays whole, and so does a path without a final component.
std::string_view path_stem(std::string_view path) {
  const std::string_view name = platform::final_component(path);
  if (name.empty()) return path;
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// A match on the whole path, ignoring ASCII case, returns at once; the first match on the stem is
// only remembered until the list is through. With "/logo.png" and "/logo.gif" in the archive,
// "logo.gif" finds the second, while "pics/logo.bmp" falls back to the first. The result points
// into `images` and is null when neither test matches.
const ChmFile* find_archive_image(std::string_view source, const std::vector<ChmFile>& images) {
  const std::string_view norm = trim_image_path(source);
  const std::string_view stem = path_stem(norm);
  const ChmFile* by_stem = nullptr;
  for (const ChmFile& file : images) {
    const std::string_view trimmed = trim_image_path(file.relative_path);
    if (text::ascii_iequals(trimmed, norm)) return &file;
    if (!by_stem && text::ascii_iequals(path_stem(trimmed), stem)) by_stem = &file;
  }
  return by_stem;
}

// A directory the user named comes first, then "images" inside the folder of split output, then
// the one the platform derives from the output file. options.output is dereferenced without a
// further test because the first check has ruled out that both are absent.
Result<fs::path> chm_images_directory(const ChmOptions& options) {
  if (!options.images_dir && !options.output)
    return fail("When using --download-images with CHM files and stdout output, you must specify --images-dir");
  if (options.images_dir) return *options.images_dir;
  if (options.split) return platform::to_path(*options.output) / "images";
  return *platform::images_directory(std::nullopt, options.output);
}

Result<void> extract_chm_images(const ChmOptions& options, const ExtractedChm& extracted, std::vector<ChmPage>& pages,
                                const Diagnostics& diagnostics) {
  auto directory = chm_images_directory(options);
  if (!directory) return std::unexpected(directory.error());
  const std::string shown = text::to_valid_utf8(platform::path_string(*directory));
  diagnostics.progress("Extracting images to: " + text::escape_controls(shown) + "\n");
  // Written as a tree's pictures are: into the directory held open, a link
  // planted where the run makes its own directory refused.
  auto opened = images::open_images_directory(*directory, options.images_dir.has_value());
  if (!opened) return std::unexpected(opened.error());

  // Each source once, in the order of first use. Both containers hold views of the strings in
  // page.images, so those must not change while the containers are in use; the rewriting at the
  // end touches page.markdown alone.
  std::vector<std::string_view> sources;
  std::unordered_set<std::string_view> seen;
  for (const ChmPage& page : pages)
    for (const std::string& source : page.images)
      if (seen.insert(source).second) sources.push_back(source);
  diagnostics.progress("Found " + std::to_string(sources.size()) + " unique image(s) to extract\n");

  ImageMapping mapping;
  size_t extracted_count = 0;
  size_t missing = 0;
  for (std::string_view source_view : sources) {
    // The picture is in the reference itself, so there is nothing to copy and it does not count as
    // missing.
    if (source_view.starts_with("data:")) continue;
    const std::string source(source_view);
    const ChmFile* file = find_archive_image(source, extracted.images);
    if (!file) {
      ++missing;
      diagnostics.progress("  Warning: Image '" + text::escape_controls(source) + "' not found in CHM archive\n");
      continue;
    }
    const std::string_view relative = file->relative_path;
    // Without a slash rfind gives npos, and npos + 1 wraps round to 0, which takes the whole path.
    const std::string_view component = relative.substr(relative.rfind('/') + 1);
    const std::string_view base = strip_leading(component, '#');
    // The name comes from the file that was found, not from the source. When "logo.gif" was
    // matched by its stem to "/Logo.png", the lower-cased copy is called "logo.png" and keeps the
    // ending that fits its bytes.
    std::string file_name = options.random_image_names ? platform::random_file_name(base) : text::to_lower(base);
    // No escape sequence or line break reaches a name in the folder.
    text::replace_controls(file_name);
    auto bytes = platform::read_regular_file(file->path);
    const std::string destination = platform::path_string(*directory / platform::to_path(file_name));
    // A failed read and a failed write end up in the same Result, so the branch below handles
    // both. A picture that fails is counted and enters no keys, and the others are still copied.
    Result<void> copied = bytes ? platform::write_file(platform::FileIn{*opened, file_name.c_str(), destination.c_str()},
                                                       *bytes, false)
                                : Result<void>(std::unexpected(bytes.error()));
    if (!copied) {
      ++missing;
      diagnostics.print("  Warning: Failed to extract '" + text::escape_controls(component) +
                        "': " + text::escape_controls(copied.error().message()) + "\n");
      continue;
    }
    ++extracted_count;
    diagnostics.progress("  Extracted: " + text::escape_controls(component) + " -> " + text::escape_controls(file_name) + "\n");
    diagnostics.progress("    Mapping: '" + text::escape_controls(source) + "' => '" + text::escape_controls(file_name) + "'\n");
    const std::string norm(trim_image_path(source));
    const std::string stem(path_stem(norm));
    const std::string lower_stem = text::to_lower(stem);
    // For the source "/Img/Logo.PNG" the keys are that, "/img/logo.png", "Img/Logo.PNG",
    // "img/logo.png", then "Logo" and "logo", each plain, with "#" and with "/".
    mapping.set(source, file_name);
    mapping.set(text::to_lower(source), file_name);
    mapping.set(norm, file_name);
    mapping.set(text::to_lower(norm), file_name);
    // Stem keys carry neither folder nor ending. "a/logo.png" and "b/logo.gif" both enter "logo",
    // and the one copied later holds it; the keys with the full path stay apart.
    mapping.set(stem, file_name);
    mapping.set(lower_stem, file_name);
    mapping.set("#" + stem, file_name);
    mapping.set("#" + lower_stem, file_name);
    mapping.set("/" + stem, file_name);
    mapping.set("/" + lower_stem, file_name);
    // The converter writes a source with its blanks and parentheses escaped.
    if (std::string written = markdown::escape_url(source); written != source) mapping.set(written, file_name);
  }

  if (diagnostics.verbose()) {
    diagnostics.print("Extracted " + std::to_string(extracted_count) + " image(s) successfully\n");
    diagnostics.print("Image mapping contains " + std::to_string(mapping.size()) + " entries\n");
    diagnostics.print("Sample mappings:\n");
    for (size_t i = 0; i < mapping.entries().size() && i < 5; ++i)
      diagnostics.print("  [" + std::to_string(i + 1) + "] '" + text::escape_controls(mapping.entries()[i].first) +
                        "' => '" + text::escape_controls(mapping.entries()[i].second) + "'\n");
  }
  // Counts sources without a file in the archive together with those whose copying failed.
  if (missing > 0) diagnostics.print("Note: " + std::to_string(missing) + " image(s) could not be extracted\n");

  diagnostics.progress("Rewriting image paths in " + std::to_string(pages.size()) + " page(s)...\n");
  // Only the last component of the directory goes into the references. An empty name, ".", ".." or
  // one that is not valid UTF-8 is written as "images".
  std::string directory_name = platform::path_string(directory->filename());
  if (directory_name.empty() || directory_name == "." || directory_name == ".." ||
      !text::is_valid_utf8(directory_name))
    directory_name = "images";
  // Runs after all pictures are copied, so that every page is looked up in the complete mapping,
  // whichever page brought a picture in.
  for (ChmPage& page : pages) page.markdown = rewrite_page(page.markdown, mapping, directory_name, diagnostics);
  return {};
}

}  // namespace vellumry::chm
