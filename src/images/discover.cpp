// Finding the pictures of a page and turning each source into something
// that can be fetched or copied.
#include <system_error>

#include "images/images.hpp"
#include "images/internal.hpp"
#include "url/url.hpp"
#include "platform/directory.hpp"
#include "platform/io.hpp"
#include "platform/paths.hpp"

namespace vellumry::images {

namespace fs = std::filesystem;

std::vector<std::string> find_image_sources(const html::DocumentTree& tree) {
  std::vector<std::string> sources;
  // Pre-order walk with an explicit stack: document order, and no recursion
  // however deeply the page nests.
  std::vector<html::NodeId> pending{html::DocumentTree::document()};
  while (!pending.empty()) {
    html::NodeId node = pending.back();
    pending.pop_back();
    if (tree.is_element(node) && tree.local_name(node) == "img") {
      // As the converter writes the source: its ends trimmed, and a script
      // source is no picture at all.
      const std::string_view src = url::trim_c0_and_spaces(tree.attribute(node, "src").value_or(""));
      if (!src.empty() && !url::runs_script_as_image(src)) sources.emplace_back(src);
    }
    for (html::NodeId child = tree.last_child(node); child != html::kNoNode; child = tree.previous_sibling(child))
      pending.push_back(child);
  }
  return sources;
}

Result<ImageSource> resolve_image_source(std::string_view source, const std::optional<std::string>& page_address,
                                         const std::optional<fs::path>& base_directory) {
  // Spaces and control characters around a URL are no part of it.
  source = url::trim_c0_and_spaces(source);
  if (url::is_http_url(source)) return ImageSource::remote_url(std::string(source));
  if (source.starts_with("data:")) return fail("Data URIs are not supported for downloading");

  if (page_address) {
    auto base = url::Url::parse(*page_address);
    if (!base) {
      return std::unexpected(Error("Invalid base URL: " + shown_url(*page_address), Error("not an absolute URL")));
    }
    auto resolved = url::Url::parse(source, *base);
    if (!resolved) {
      return std::unexpected(
          Error("Failed to resolve URL: " + shown_url(source, page_address), Error("not a valid relative or absolute URL")));
    }
    return ImageSource::remote_url(resolved->href());
  }

  // A NUL would silently cut the path short at the system call.
  const bool has_nul = source.find('\0') != std::string_view::npos;
  std::error_code error;
  if (base_directory) {
    if (has_nul) error = std::make_error_code(std::errc::invalid_argument);
    fs::path canonical;
    if (!error) canonical = platform::canonical_path(*base_directory / platform::to_path(source), error);
    if (error)
      return std::unexpected(
          Error("Failed to resolve local path: " + shown_url(source), Error(platform::error_message(error))));
    return ImageSource::local_file(path_text(canonical));
  }

  if (has_nul) return fail("Cannot resolve relative path without base: " + shown_url(source));
  const fs::path path = platform::to_path(source);
  fs::path canonical = platform::canonical_path(path, error);
  if (error && !platform::file_identity(platform::exact_path(path)))
    return fail("Cannot resolve relative path without base: " + shown_url(source));
  if (error) return fail(platform::error_message(error));
  return ImageSource::local_file(path_text(canonical));
}

}  // namespace vellumry::images
