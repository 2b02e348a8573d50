// Finding the pictures of a page and turning each source into something
// that can be fetched or copied.
#include <system_error>

#include "images/images.hpp"
#include "html/pictures.hpp"
#include "images/internal.hpp"
#include "markdown/link_safety.hpp"
#include "url/url.hpp"
#include "util/ascii.hpp"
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
      const std::string_view src = url::trim_c0_and_spaces(html::picture_source(tree, node));
      if (!src.empty() && !markdown::runs_script_as_image(src)) sources.emplace_back(src);
    }
    for (html::NodeId child = tree.last_child(node); child != html::kNoNode; child = tree.previous_sibling(child))
      pending.push_back(child);
  }
  return sources;
}

namespace {

// The file a local source names as a browser reads it, where that differs
// from the source taken as a path: a file: URL's path (a drive letter's
// leading slash dropped, a host other than localhost as a UNC share), or the
// source percent-decoded without its query and fragment ("My%20Page_files/a.png"
// of a page a browser saved).
std::optional<std::string> browser_path(std::string_view source) {
  if (text::ascii_istarts_with(source, "file:")) {
    const auto url = url::Url::parse(source);
    if (!url) return std::nullopt;
    std::string path = url::percent_decode(url->pathname());
    if (path.size() >= 3 && path[0] == '/' && text::is_ascii_alpha(path[1]) && (path[2] == ':' || path[2] == '|')) {
      path.erase(0, 1);
      path[1] = ':';
    }
    if (const std::string host = url->hostname(); !host.empty() && host != "localhost") path = "//" + host + path;
    return path;
  }
  std::string decoded = url::percent_decode(source.substr(0, source.find_first_of("?#")));
  if (decoded == source) return std::nullopt;
  return decoded;
}

}  // namespace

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
  // The file as a browser finds it first, then the source as a path.
  if (auto path = browser_path(source); path && !has_nul && path->find('\0') == std::string::npos) {
    const fs::path named = platform::to_path(*path);
    fs::path canonical = platform::canonical_path(base_directory ? *base_directory / named : named, error);
    if (!error) return ImageSource::local_file(path_text(canonical));
    error.clear();
  }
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
