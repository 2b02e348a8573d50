// The image step as a whole: where the images go, storing each one, and
// the conversion with the references rewritten.
#include <algorithm>
#include <set>
#include <system_error>

#include "images/images.hpp"
#include "images/internal.hpp"
#include "images/picture_store.hpp"
#include "markdown/escape.hpp"
#include "url/url.hpp"
#include "util/text.hpp"
#include "platform/io.hpp"
#include "platform/paths.hpp"

namespace vellumry::images {

namespace fs = std::filesystem;

namespace {

// Paths and sources come from the page and the file system: printed with
// control characters escaped, a line feed or an escape sequence in them can
// neither start a line of its own nor move the cursor.
std::string printable(std::string_view text) { return text::escape_controls(text); }

// The directory the input file lies in, made absolute: local sources are
// taken relative to it. Absent for URLs and standard input.
std::optional<fs::path> base_directory(const std::optional<std::string>& input_text) {
  if (!input_text || url::is_http_url(*input_text) || *input_text == "-") return std::nullopt;
  fs::path input = platform::to_path(*input_text);
  if (!input.is_absolute()) {
    std::error_code error;
    fs::path cwd = fs::current_path(error);
    if (!error) input = cwd / input;
  }
  return parent_of(input);
}

// A picture named like a device (page.img/conin$.gif) stays that file.
fs::path absolute_or_same(const fs::path& path) { return platform::absolute_path(path); }

// A file as the run tells files apart: its directory normalised, its own
// name kept (a link there is what a write replaces, so the link is the file).
fs::path protected_key(const fs::path& file) {
  fs::path absolute = absolute_or_same(file).lexically_normal();
  return normalised_directory(absolute.parent_path()) / absolute.filename();
}

// A file name is not a URL: what a link destination cannot hold as it
// stands or would read differently is percent-encoded.
std::string link_path(std::string_view path) { return markdown::escape_path(path); }

// A path as a link names it: with '/' between its parts on every system
// (Windows separates them with '\\', which in a link is part of a name).
std::string link_text(const fs::path& path) { return text::to_valid_utf8(platform::generic_path_string(path)); }

// file:///Z:/imgs/red.png for a path with a drive, file://host/share/red.png
// for a network path.
std::string file_url(const fs::path& absolute) {
  const std::string root = link_text(absolute.root_name());
  const std::string rest = link_path(link_text(absolute.relative_path()));
  if (root.starts_with("//")) return "file:" + link_path(root) + "/" + rest;
  return "file:///" + link_path(root.substr(0, root.size() - 1)) + root.back() + "/" + rest;
}

// The form in which the Markdown refers to a stored file. A Markdown file is
// read from where it lies, so the reference is relative to its directory
// (with "../" where needed). Markdown on standard output has no directory:
// relative to the working directory when the copy lies below it, else as
// formed.
std::string reference_text(const fs::path& destination, const std::optional<std::string>& output) {
  if (output) {
    fs::path from = absolute_or_same(platform::to_path(*output)).lexically_normal().parent_path();
    const fs::path absolute = absolute_or_same(destination).lexically_normal();
    fs::path relative = absolute.lexically_relative(from);
    if (!relative.empty()) return link_path(link_text(relative));
    if (absolute.has_root_name()) return file_url(absolute);
  }
  if (destination.is_absolute()) {
    std::error_code error;
    fs::path cwd = fs::current_path(error);
    if (!error) {
      fs::path relative = destination.lexically_normal().lexically_relative(cwd);
      if (!relative.empty() && *relative.begin() != "..") return link_path(link_text(relative));
    }
  }
  // On another drive (Windows: Z:\imgs for a page on C:) no relative path
  // leads there, and "Z:/…" would read as a URL scheme: a file URL does.
  if (const fs::path absolute = absolute_or_same(destination).lexically_normal(); absolute.has_root_name())
    return file_url(absolute);
  return link_path(link_text(destination));
}

// The state of one call: what was stored where, and what failed.
struct ImageRun {
  fs::path directory;
  std::optional<std::string> output;
  bool random_names = false;
  const net::HttpTimeouts& requests;
  const Diagnostics& diagnostics;
  RunImages::Directory& names;  // shared with the run's other pages using this directory
  PictureStore& store;
  ImagePrefetch* prefetch = nullptr;
  StoredImages stored{};
  size_t failed = 0;
  bool refused = false;  // the last failure was a fetch refused for the page's address

  Result<void> store_one(const std::string& source, const std::optional<std::string>& page_address,
                         const std::optional<fs::path>& base) {
    refused = false;
    auto resolved = resolve_image_source(source, page_address, base);
    if (!resolved) return std::unexpected(resolved.error());
    // One copy per source in a directory: met again, on this page or another
    // page sharing the directory, it keeps the name it was stored under.
    if (auto known = names.name_of.find(resolved->location); known != names.name_of.end()) {
      record(source, directory / platform::to_path(known->second));
      return {};
    }
    std::string name = choose_file_name(resolved->location, names.taken, random_names);
    if (name.empty()) {
      // Shown as the parser reads it: "a/%2E%2E" is the folder "/".
      auto parsed = url::Url::parse(resolved->location);
      return fail("the address names a folder, not a picture: " + shown_url(parsed ? parsed->href() : resolved->location));
    }
    const fs::path destination = directory / platform::to_path(name);
    // A picture another page stored already becomes a second name of that
    // file here.
    auto placed = store.put(*resolved, destination, Reuse::Link, [&] { return fetch(*resolved); });
    if (!placed) return std::unexpected(placed.error());
    // (A picture this folder holds already under another name keeps it.)
    if (placed->destination_used) names.taken.insert(name);
    names.name_of.emplace(resolved->location, path_text(placed->file.filename()));
    record(source, placed->file);
    return {};
  }

  // The picture fetched ahead when there is one; else fetched now.
  FetchedImage fetch(const ImageSource& source) {
    std::optional<FetchedImage> ahead;
    if (prefetch) ahead = prefetch->take(source);
    FetchedImage fetched = ahead ? std::move(*ahead) : fetch_image(source, requests);
    refused = fetched.outcome == FetchedImage::Outcome::Refused;
    return fetched;
  }

  void record(const std::string& source, const fs::path& destination) {
    std::string reference = reference_text(destination, output);
    auto earlier = std::find_if(stored.begin(), stored.end(), [&](const auto& entry) { return entry.first == source; });
    if (earlier != stored.end()) {
      earlier->second = std::move(reference);
    } else {
      stored.emplace_back(source, std::move(reference));
    }
    diagnostics.progress("    Saved to: " + printable(path_text(destination)) + "\n");
  }
};

}  // namespace

// A directory as the run tells directories apart: absolute, links resolved
// as far as it exists.
fs::path normalised_directory(const fs::path& directory) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(absolute_or_same(directory), error);
  return error ? absolute_or_same(directory).lexically_normal() : canonical;
}

Result<platform::OpenDirectory> open_images_directory(const fs::path& directory, bool named) {
  std::error_code error;
  const auto refuse_link = [&] {
    return fail("Images directory '" + printable(path_text(directory)) +
                "' is a link: pictures are not written through one");
  };
  if (!named && fs::is_symlink(fs::symlink_status(directory, error))) return refuse_link();
  fs::create_directories(directory, error);
  if (error)
    return std::unexpected(
        Error("Failed to create directory: " + printable(path_text(directory)), Error(platform::error_message(error))));
  if (named || !directory.has_filename()) return platform::OpenDirectory::open(directory);
  const fs::path parent = directory.has_parent_path() ? directory.parent_path() : fs::path(".");
  auto above = platform::OpenDirectory::open(parent);
  if (!above) return std::unexpected(above.error());
  auto opened =
      platform::OpenDirectory::open_in(*above, platform::path_string(directory.filename()), platform::Links::DoNotFollow);
  // A link put there since the look above.
  if (!opened && fs::is_symlink(fs::symlink_status(directory, error))) return refuse_link();
  return opened;
}

ImageContext image_context(const std::optional<std::string>& input, const std::optional<std::string>& output,
                           const std::optional<fs::path>& images_dir, bool random_names, std::uint64_t max_total) {
  ImageContext context;
  context.directory = images_directory(images_dir, output);
  context.directory_named = images_dir.has_value();
  context.output = output;
  if (input && url::is_http_url(*input)) context.page_address = *input;
  context.base_directory = base_directory(input);
  context.random_names = random_names;
  context.run = std::make_shared<RunImages>(max_total);
  if (input && !url::is_http_url(*input) && *input != "-") context.run->protect(platform::to_path(*input));
  if (output) context.run->protect(platform::to_path(*output));
  return context;
}

void RunImages::protect(const fs::path& file) {
  const fs::path key = protected_key(file);
  protected_files[key.parent_path()].insert(path_text(key.filename()));
}

RunImages::RunImages(std::uint64_t max_total) : store(std::make_shared<PictureStore>(max_total)) {}

Result<std::string> convert_with_images(const std::vector<std::string>& sources, const ImageContext& context,
                                        const Diagnostics& diagnostics, const ConvertFn& convert) {
  const std::optional<fs::path>& directory = context.directory;
  if (!directory) return fail("When using --download-images with stdout output, you must specify --images-dir");
  diagnostics.progress("Images will be saved to: " + printable(path_text(*directory)) + "\n");
  diagnostics.progress("Extracting image URLs...\n");
  diagnostics.progress("Found " + std::to_string(sources.size()) + " image(s)\n");
  if (sources.empty()) return convert();

  diagnostics.progress("Downloading/copying images...\n");
  if (auto opened = open_images_directory(*directory, context.directory_named); !opened)
    return std::unexpected(opened.error());

  std::shared_ptr<RunImages> shared = context.run ? context.run : std::make_shared<RunImages>();
  const fs::path directory_key = normalised_directory(*directory);
  auto [entry, added] = shared->directories.try_emplace(directory_key);
  if (added) {
    // The run's own documents in this directory are names no picture gets.
    if (auto kept = shared->protected_files.find(directory_key); kept != shared->protected_files.end())
      entry->second.taken.insert(kept->second.begin(), kept->second.end());
  }
  ImageRun run{*directory,   context.output, context.random_names, context.requests, diagnostics, entry->second,
               *shared->store, context.prefetch.get()};
  for (const std::string& source : sources) {
    const std::string shown = printable(shown_url(source, context.page_address));
    diagnostics.progress("Processing image: " + shown + "\n");
    if (auto stored = run.store_one(source, context.page_address, context.base_directory); !stored) {
      ++run.failed;
      if (context.failed_sources) context.failed_sources->push_back(source + ": " + stored.error().message());
      if (run.refused) {
        diagnostics.print("Warning: image '" + shown + "' not fetched: " + printable(stored.error().message()) +
                          "; the page is on a public address (--allow-private-images fetches it)\n");
        continue;
      }
      diagnostics.print("Error downloading image '" + shown + "': " + printable(stored.error().message()) + "\n");
      if (shared->store->limit_reached() && !shared->limit_warned) {
        shared->limit_warned = true;
        diagnostics.print("Warning: pictures that would take the run's new files past " +
                          describe_bytes(shared->store->limit()) + " (--images-max-total) are not stored\n");
      }
    }
  }
  if (run.failed > 0)
    diagnostics.print("Warning: " + (context.page.empty() ? "" : "'" + printable(context.page) + "': ") +
                      std::to_string(run.failed) + " image(s) failed to download\n");

  std::string markdown = convert();
  diagnostics.progress("Updating image references in markdown...\n");
  return rewrite_image_references(std::move(markdown), run.stored);
}

}  // namespace vellumry::images
