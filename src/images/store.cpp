// Naming an image, and fetching one from its web address.
#include <algorithm>
#include <system_error>

#include "images/images.hpp"
#include "images/internal.hpp"
#include "net/http_client.hpp"
#include "platform/io.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "url/url.hpp"
#include "util/text.hpp"

namespace vellumry::images {

namespace fs = std::filesystem;

std::string shown_url(std::string_view text, const std::optional<std::string>& page_address) {
  std::optional<url::Url> page;
  if (page_address) page = url::Url::parse(*page_address);
  return net::mask_url_password(text, page ? &*page : nullptr);
}

std::string path_text(const fs::path& path) { return text::to_valid_utf8(platform::path_string(path)); }

std::string choose_file_name(std::string_view location, const std::set<std::string>& used_names, bool random_names) {
  if (random_names) {
    std::string name = random_file_name(location);
    while (used_names.contains(name)) name = random_file_name(location);
    return name;
  }
  std::string candidate;
  if (platform::to_path(location).has_root_name()) {
    // A Windows path (C:\…), which the URL parser would take for a URL of
    // the scheme "c:": named by its last component, either slash ending one.
    std::string slashed(location);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::string_view last = final_component(slashed);
    candidate = last.empty() || !text::is_valid_utf8(last) ? "image" : std::string(last);
  } else if (auto url = url::Url::parse(location)) {
    std::vector<std::string> segments = url->path_segments();
    // A URL without a hierarchical path has no segment to name the file by.
    candidate = segments.empty() ? "image" : std::move(segments.back());
  } else {
    std::string_view last = final_component(location);
    candidate = last.empty() || !text::is_valid_utf8(last) ? "image" : std::string(last);
  }
  if (size_t query = candidate.find('?'); query != std::string::npos) candidate.resize(query);
  // The name is joined to the images directory: it must stay one component
  // there. URL segments and path components cannot break this; the check
  // keeps it so whatever the parsers return.
  if (candidate == "." || candidate == ".." || candidate.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
    candidate = "image";
  if (candidate.empty()) return candidate;
  candidate = safe_file_name(candidate);
  if (!used_names.contains(candidate)) return candidate;
  // The number goes before the extension, so the file keeps its type.
  size_t dot = candidate.rfind('.');
  if (dot == 0) dot = std::string::npos;
  const std::string stem = candidate.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : candidate.substr(dot);
  for (size_t number = 2;; ++number) {
    std::string numbered = stem + "-" + std::to_string(number) + extension;
    if (!used_names.contains(numbered)) return numbered;
  }
}

FetchedImage fetch_image(const ImageSource& source, const net::HttpTimeouts& limits) {
  FetchedImage fetched;
  auto response = net::http_get(source.location, kImageAccept, limits);
  if (!response) {
    const net::HttpError& e = response.error();
    fetched.outcome = e.kind == net::HttpErrorKind::Refused ? FetchedImage::Outcome::Refused : FetchedImage::Outcome::Failed;
    fetched.error = Error(e.kind == net::HttpErrorKind::Status ? "HTTP request failed with status: " + e.detail : e.detail);
    return fetched;
  }
  fetched.bytes = std::move(response->body);
  fetched.content_type = std::move(response->content_type);
  return fetched;
}

}  // namespace vellumry::images
