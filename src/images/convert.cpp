// The image step as a whole: where the images go, storing each one, and
// the conversion with the references rewritten.
#include <algorithm>
#include <set>
#include <system_error>

#include "images/images.hpp"
#include "images/internal.hpp"

namespace vellumry::images {

namespace fs = std::filesystem;

namespace {

// A path's parent as a path reads it; absent for a bare root or empty path.
std::optional<fs::path> parent_of(const fs::path& path) {
  if (path.relative_path().empty()) return std::nullopt;
  return path.parent_path();
}

// The directory the input file lies in, made absolute: local sources are
// taken relative to it. Absent for URLs and standard input.
std::optional<fs::path> base_directory(const std::optional<std::string>& input_text) {
  if (!input_text || is_http_url(*input_text) || *input_text == "-") return std::nullopt;
  fs::path input(*input_text);
  if (!input.is_absolute()) {
    std::error_code error;
    fs::path cwd = fs::current_path(error);
    if (!error) input = cwd / input;
  }
  return parent_of(input);
}

// The part of path below base, when path lies below it (component-wise).
std::optional<fs::path> below(const fs::path& path, const fs::path& base) {
  auto significant = [](const fs::path& p) {
    std::vector<fs::path> parts;
    for (const fs::path& part : p)
      if (!part.empty() && part != ".") parts.push_back(part);
    return parts;
  };
  std::vector<fs::path> prefix = significant(base);
  std::vector<fs::path> full = significant(path);
  if (full.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), full.begin())) return std::nullopt;
  fs::path rest;
  for (size_t i = prefix.size(); i < full.size(); ++i) rest /= full[i];
  return rest;
}

fs::path absolute_or_same(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  return error ? path : absolute;
}

// The form in which the Markdown refers to a stored file. A Markdown file is
// read from where it lies, so a copy below the output file's directory is
// referred to relative to that directory. Otherwise: relative to the working
// directory when it lies below it, else as formed.
std::string reference_text(const fs::path& destination, const std::optional<std::string>& output) {
  if (output) {
    fs::path output_directory = absolute_or_same(fs::path(*output)).parent_path();
    if (auto rest = below(absolute_or_same(destination), output_directory)) return path_text(*rest);
  }
  if (!destination.is_absolute()) return path_text(destination);
  std::error_code error;
  fs::path cwd = fs::current_path(error);
  if (error) return path_text(destination);
  if (auto rest = below(destination, cwd)) return path_text(*rest);
  return path_text(destination);
}

// The state of one call: what was stored where, and what failed.
struct ImageRun {
  fs::path directory;
  std::optional<std::string> output;
  bool random_names = false;
  const Diagnostics& diagnostics;
  std::set<std::string> used_names{};
  StoredImages stored{};
  size_t failed = 0;

  Result<void> store(const std::string& source, const std::optional<std::string>& page_address,
                     const std::optional<fs::path>& base) {
    auto resolved = resolve_image_source(source, page_address, base);
    if (!resolved) return std::unexpected(resolved.error());
    std::string name = choose_file_name(resolved->location, used_names, random_names);
    fs::path destination = directory / name;
    auto done = resolved->kind == ImageSource::Kind::RemoteUrl ? download_image(resolved->location, destination)
                                                               : copy_image(resolved->location, destination);
    if (!done) return done;
    record(source, std::move(name), destination);
    return {};
  }

  void record(const std::string& source, std::string name, const fs::path& destination) {
    used_names.insert(std::move(name));
    std::string reference = reference_text(destination, output);
    auto earlier = std::find_if(stored.begin(), stored.end(), [&](const auto& entry) { return entry.first == source; });
    if (earlier != stored.end()) {
      earlier->second = std::move(reference);
    } else {
      stored.emplace_back(source, std::move(reference));
    }
    diagnostics.progress("    Saved to: " + path_text(destination) + "\n");
  }
};

}  // namespace

std::optional<fs::path> images_directory(const std::optional<fs::path>& images_dir,
                                         const std::optional<std::string>& output_text) {
  if (images_dir) return *images_dir;
  if (!output_text) return std::nullopt;
  const fs::path output(*output_text);
  const fs::path file_name = output.filename();
  std::string stem = file_name.empty() || file_name == "." || file_name == ".." ? "output" : output.stem().string();
  fs::path name = stem + ".img";
  auto parent = parent_of(output);
  return parent ? *parent / name : name;
}

ImageContext image_context(const std::optional<std::string>& input, const std::optional<std::string>& output,
                           const std::optional<fs::path>& images_dir, bool random_names) {
  ImageContext context;
  context.directory = images_directory(images_dir, output);
  context.output = output;
  if (input && is_http_url(*input)) context.page_address = *input;
  context.base_directory = base_directory(input);
  context.random_names = random_names;
  return context;
}

Result<std::string> convert_with_images(const std::string& html, const ImageContext& context,
                                        const Diagnostics& diagnostics, const ConvertFn& convert) {
  const std::optional<fs::path>& directory = context.directory;
  if (!directory) return fail("When using --download-images with stdout output, you must specify --images-dir");
  diagnostics.progress("Images will be saved to: " + path_text(*directory) + "\n");
  diagnostics.progress("Extracting image URLs...\n");
  const std::vector<std::string> sources = find_image_sources(html);
  diagnostics.progress("Found " + std::to_string(sources.size()) + " image(s)\n");
  if (sources.empty()) return convert(html);

  diagnostics.progress("Downloading/copying images...\n");
  std::error_code error;
  fs::create_directories(*directory, error);
  if (error)
    return std::unexpected(
        Error("Failed to create directory: " + path_text(*directory), Error(system_message(error.value()))));

  ImageRun run{*directory, context.output, context.random_names, diagnostics};
  for (const std::string& source : sources) {
    diagnostics.progress("Processing image: " + shown_url(source) + "\n");
    if (auto stored = run.store(source, context.page_address, context.base_directory); !stored) {
      diagnostics.print("Error downloading image '" + shown_url(source) + "': " + stored.error().message() + "\n");
      ++run.failed;
    }
  }
  if (run.failed > 0) diagnostics.print("Warning: " + std::to_string(run.failed) + " image(s) failed to download\n");

  auto markdown = convert(html);
  if (!markdown) return markdown;
  diagnostics.progress("Updating image references in markdown...\n");
  return rewrite_image_references(std::move(*markdown), run.stored);
}

}  // namespace vellumry::images
