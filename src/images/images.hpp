#pragma once
// Localising the pictures of a page: every img source is downloaded or
// copied into an images directory, the page is converted, and the Markdown
// image references are pointed at the local copies.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::images {

// The Accept header of every image request.
inline constexpr std::string_view kImageAccept = "image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8";

// The conversion the image step runs itself once the images are stored.
using ConvertFn = std::function<Result<std::string>(const std::string& html)>;

// A source made fetchable: an absolute URL to download or an absolute,
// canonical file path to copy.
struct ImageSource {
  enum class Kind { RemoteUrl, LocalFile };
  Kind kind = Kind::RemoteUrl;
  std::string location;

  static ImageSource remote_url(std::string url) { return {Kind::RemoteUrl, std::move(url)}; }
  static ImageSource local_file(std::string path) { return {Kind::LocalFile, std::move(path)}; }
  bool operator==(const ImageSource&) const = default;
};

// Source text -> reference text the Markdown receives, in the order first stored.
using StoredImages = std::vector<std::pair<std::string, std::string>>;

// What the image steps of one run share: the names given in each images
// directory (so that two pages sharing one never store two pictures under
// one name) and the files no picture may replace. Used by one thread at a
// time.
struct RunImages {
  struct Directory {
    std::set<std::string> taken;                      // names a new source may not have
    std::map<std::string, std::string> name_of;       // location -> the name it was stored under
  };
  // The names of the run's input documents and Markdown outputs, by their
  // normalised directory.
  std::map<std::filesystem::path, std::set<std::string>> protected_files;
  std::map<std::filesystem::path, Directory> directories;  // by normalised directory

  // Adds a file that no stored picture may replace.
  void protect(const std::filesystem::path& file);
};

// What the image step needs to know about one page and its run.
struct ImageContext {
  // Where the pictures go; absent when the Markdown goes to standard output
  // and no directory was named (the step then refuses to run).
  std::optional<std::filesystem::path> directory;
  // The Markdown file, when there is one: references below its directory
  // are written relative to it.
  std::optional<std::string> output;
  // Relative sources resolve against the page's address, or else against
  // the directory its file lies in; neither for standard input.
  std::optional<std::string> page_address;
  std::optional<std::filesystem::path> base_directory;
  bool random_names = false;
  // Shared by the pages of a run; image_context makes one per page, holding
  // the page's input and output.
  std::shared_ptr<RunImages> run;
};

// The context of a page read from `input` ("-" or absent: standard input; a
// web address; else a file) whose Markdown goes to `output`.
ImageContext image_context(const std::optional<std::string>& input, const std::optional<std::string>& output,
                           const std::optional<std::filesystem::path>& images_dir, bool random_names);

// The whole image step for one page: stores every picture it can (reporting
// each failure on its own line), then converts and rewrites the references.
Result<std::string> convert_with_images(const std::string& html, const ImageContext& context,
                                        const Diagnostics& diagnostics, const ConvertFn& convert);

// --images-dir as written, else "<stem>.img" beside the output; absent when
// the Markdown goes to standard output and no directory was named.
std::optional<std::filesystem::path> images_directory(const std::optional<std::filesystem::path>& images_dir,
                                                      const std::optional<std::string>& output);

// The non-empty src values of the page's img elements, in document order,
// duplicates kept.
std::vector<std::string> find_image_sources(std::string_view html);

Result<ImageSource> resolve_image_source(std::string_view source, const std::optional<std::string>& page_address,
                                         const std::optional<std::filesystem::path>& base_directory);

// The file name an image is stored under inside the images directory.
// `location` is the resolved URL or canonical path; a name in `used_names`
// (given to another source, or a file the run must keep) is numbered:
// logo.png, logo-2.png, logo-3.png. A random name is drawn again instead.
std::string choose_file_name(std::string_view location, const std::set<std::string>& used_names, bool random_names);

// The final component of a '/'-separated path: trailing separators and "."
// components do not count; empty when there is none or it is "..".
std::string_view final_component(std::string_view path);

// Eight random letters and digits, ".", and the extension of the final path
// component of `extension_from` ("png" when it has none).
std::string random_file_name(std::string_view extension_from);

// Points every "![alt](source)" of a stored source at its reference, in one
// pass; where two sources match at one place the longer wins. The reference
// is inserted literally.
std::string rewrite_image_references(std::string markdown, const StoredImages& stored);

}  // namespace vellumry::images
