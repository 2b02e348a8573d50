#pragma once
// Links between pages: page paths to lookup keys and anchors, Markdown links
// rewritten into links inside the joined document, image sources normalised.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docset/types.hpp"

namespace vellumry::docset {

// Trimmed, leading "/" and "\" gone, "\" as "/", leading "./" and "../"
// dropped, lower-cased: the key of a page path.
std::string normalize_path(std::string_view path);
// normalize_path without its last extension, "/" as "-": ../Topics/Intro.htm gives topics-intro.
std::string path_to_anchor(std::string_view path);
// http, https, mailto, ftp, tel and javascript targets, any letter case.
bool is_external_link(std::string_view target);

// The key of `target` read relative to the folder of the page `linking_local`
// (dot segments resolved), or absent when that leaves the help file's root.
std::optional<std::string> key_from_page_folder(std::string_view linking_local, std::string_view target);

// One Markdown link "[text](target)", "[text](<target>)" or either with a
// title, starting at the "[" at `pos`.
struct LinkMatch {
  size_t end = 0;  // just past the ")"
  std::string_view text;
  std::string_view target;  // inside the angle brackets of a bracketed one
  bool bracketed = false;
};
std::optional<LinkMatch> match_link(std::string_view markdown, size_t pos);
// The same when the first "]" after `pos` is known to be at `close`.
std::optional<LinkMatch> match_link_closed_at(std::string_view markdown, size_t pos, size_t close);

// Rewrites every link of a page to a page of the help file, or to an element
// of one, into the target `maps` gives it (the page's when the element has
// none); links to files that are no page stay as written. A relative target
// is read against the linking page's folder first; when that names no page,
// against the root. A link to an element of the linking page itself keeps
// only its fragment.
// What became of a page's links: how many lead to pages now, and the
// targets kept as written (no page of the set).
struct LinkTally {
  std::size_t between_pages = 0;
  std::vector<std::string> kept;
};
std::string resolve_links(std::string_view markdown, const AnchorMaps& maps, std::string_view linking_local,
                          LinkTally* tally = nullptr);

// Relative image sources of pictures the help file holds (`in_help_file`) as
// "./path" (or "../path" unchanged), titles dropped; the references of the
// others stay as the page has them.
std::string normalize_image_paths(std::string_view markdown,
                                  const std::function<bool(std::string_view source)>& in_help_file);

}  // namespace vellumry::docset
