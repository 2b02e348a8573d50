/*
 * Page paths found in links become lookup keys here, and the keys choose the text that replaces
 * each Markdown destination. resolve_links lets rewrite_destinations find the links and asks
 * page_target about each, which looks the page up through page_key and then the fragment. Both
 * routes to a key, from the linking page's folder and from the root, end in normalize_path, so the
 * keys in the maps must have that same form to be found. Image references take a separate route
 * through match_link_closed_at and never consult the maps.
 */
#include "docset/links.hpp"

#include <algorithm>
#include <vector>

#include "docset/destinations.hpp"
#include "markdown/references.hpp"
#include "util/text.hpp"

namespace vellumry::docset {

using markdown::strip_leading;

namespace {

using text::is_c_space;
bool is_quote(char c) { return c == '"' || c == '\''; }


// The key of the page that `path` names, read against the linking page's
// folder first and then against the root; absent when no page has it.
std::optional<std::string> page_key(const AnchorMaps& maps, std::string_view path, std::string_view linking_local) {
  // From topics/a.htm, a link to "sub/b.htm" is tried as topics/sub/b.htm first and as sub/b.htm
  // only when no page has that key.
  if (auto from_folder = key_from_page_folder(linking_local, path); from_folder && maps.page_anchors.contains(*from_folder))
    return from_folder;
  // normalize_path drops leading "../" steps, so a link that climbs out of the root still gets a
  // second chance as a path from the root.
  std::string key = normalize_path(path);
  if (maps.page_anchors.contains(key)) return key;
  return std::nullopt;
}

// The new target of a link to another file, or absent to keep the link as
// it is: a file that is no page of the help file is none of ours to change.
std::optional<std::string> page_target(const AnchorMaps& maps, std::string_view target, std::string_view linking_local) {
  const size_t hash = target.find('#');
  const std::optional<std::string> key = page_key(maps, target.substr(0, hash), linking_local);
  if (!key) return std::nullopt;
  // The page's own target is the default; a fragment the maps do not know therefore still leads to
  // its page.
  std::string resolved = maps.page_anchors.at(*key);
  if (hash != std::string_view::npos) {
    // Only the page part of this key is lower-cased; the fragment is looked up in the letter case
    // the link uses.
    auto fragment = maps.fragment_anchors.find(*key + "#" + std::string(target.substr(hash + 1)));
    if (fragment != maps.fragment_anchors.end()) resolved = fragment->second;
  }
  // Within one page file a link to its own element stays an in-page link.
  if (const size_t own = resolved.find('#'); own != 0 && own != std::string::npos && *key == normalize_path(linking_local))
    resolved.erase(0, own);
  // A page's own "intro.md#setup" has become "#setup" by now, while a target that already began
  // with "#" was left whole.
  return resolved;
}

}  // namespace

std::string normalize_path(std::string_view path) {
  std::string_view p = strip_leading(strip_leading(text::trim_white_space(path), '/'), '\\');
  std::string s(p);
  // This must come before the loop, which would not recognise a leading "..\" otherwise.
  std::replace(s.begin(), s.end(), '\\', '/');
  std::string_view v = s;
  // Only steps at the front are dropped, in whatever mix they come: "../.\Topics/../A.htm" gives
  // "topics/../a.htm". Resolving inner steps is left to key_from_page_folder.
  for (;;) {
    if (v.starts_with("./")) {
      v.remove_prefix(2);
    } else if (v.starts_with("../")) {
      v.remove_prefix(3);
    } else {
      break;
    }
  }
  return text::to_lower(v);
}

std::string path_to_anchor(std::string_view path) {
  std::string key = normalize_path(path);
  // Only the last dot counts, so "a/b.c.htm" becomes "a-b.c".
  if (size_t dot = key.rfind('.'); dot != std::string::npos) key.resize(dot);
  std::replace(key.begin(), key.end(), '/', '-');
  return key;
}

bool is_external_link(std::string_view target) {
  const std::string lower = text::to_lower(target);
  for (std::string_view scheme : {"http://", "https://", "mailto:", "ftp://", "tel:", "javascript:"})
    if (lower.starts_with(scheme)) return true;
  return false;
}

// Joins the linking page's folder and the target, then resolves the steps on a stack:
// "Topics/Sub/a.htm" with "../b.htm" is joined as "Topics/Sub/../b.htm" and gives "topics/b.htm".
std::optional<std::string> key_from_page_folder(std::string_view linking_local, std::string_view target) {
  std::string_view t = text::trim_white_space(target);
  // A target from the root is the root rule's business.
  if (t.starts_with('/') || t.starts_with('\\')) return std::nullopt;
  std::string joined = std::string(strip_leading(strip_leading(linking_local, '/'), '\\'));
  std::replace(joined.begin(), joined.end(), '\\', '/');
  const size_t slash = joined.rfind('/');
  // Keeps the folder with its closing slash; a page at the root leaves nothing, and the target
  // then stands alone.
  joined.resize(slash == std::string::npos ? 0 : slash + 1);
  joined += t;
  std::replace(joined.begin(), joined.end(), '\\', '/');
  // The segments are views into `joined`, which must stay unchanged until the path is put together
  // again.
  std::vector<std::string_view> segments;
  std::string_view rest = joined;
  while (true) {
    const size_t next = rest.find('/');
    std::string_view segment = rest.substr(0, next);
    if (segment == "..") {
      // A ".." with nothing left to remove leaves the root. page_key then falls back to reading
      // the path from the root.
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
    } else if (segment != "." && !(segment.empty() && next != std::string_view::npos)) {
      // Doubled slashes vanish, but an empty last segment is kept, so a target ending in "/" keeps
      // that slash and is not taken for a file.
      segments.push_back(segment);
    }
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  std::string path;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) path += '/';
    path += segments[i];
  }
  return normalize_path(path);
}

std::optional<LinkMatch> match_link(std::string_view s, size_t pos) {
  if (pos >= s.size() || s[pos] != '[') return std::nullopt;
  // When there is no "]", npos is passed on and rejected there.
  return match_link_closed_at(s, pos, s.find(']', pos + 1));
}

std::optional<LinkMatch> match_link_closed_at(std::string_view s, size_t pos, size_t close) {
  // "\[([^\]]*)\]\(([^)\s]+)(?:\s+["'][^"']*["'])?\)" holds no choice that
  // backtracking could revisit, so one forward scan decides it.
  if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != '(') return std::nullopt;
  // This may already be the end of the text, so every later read of s[p] is preceded by a length
  // check.
  size_t p = close + 2;
  size_t target_start = p;
  size_t target_end = p;
  const bool bracketed = p < s.size() && s[p] == '<';
  if (bracketed) {
    // A target holding parentheses stands in angle brackets.
    const size_t angle = s.find_first_of(">\n", p + 1);
    if (angle == std::string_view::npos || s[angle] != '>') return std::nullopt;
    target_start = p + 1;
    target_end = angle;
    p = angle + 1;
    // An empty "<>" is no link. Past this point p is inside the text, which the test for ")" below
    // relies on.
    if (target_end == target_start || p >= s.size()) return std::nullopt;
  } else {
    while (p < s.size() && s[p] != ')' && !is_c_space(s[p])) ++p;
    if (p == target_start || p >= s.size()) return std::nullopt;
    target_end = p;
  }
  if (s[p] != ')') {
    while (p < s.size() && is_c_space(s[p])) ++p;
    if (p >= s.size() || !is_quote(s[p])) return std::nullopt;
    // As in the pattern above, either kind of quote ends the title, and the ")" must follow it
    // directly.
    const size_t end_quote = s.find_first_of("\"'", p + 1);
    if (end_quote == std::string_view::npos) return std::nullopt;
    p = end_quote + 1;
    if (p >= s.size() || s[p] != ')') return std::nullopt;
  }
  // Text and target are views into `s` and live only as long as it does.
  return LinkMatch{p + 1, s.substr(pos + 1, close - pos - 1), s.substr(target_start, target_end - target_start),
                   bracketed};
}

// Returning nothing from the callback leaves a destination as written. The tally is added to, not
// reset, and passes over pictures, external links and links within the page.
std::string resolve_links(std::string_view markdown, const AnchorMaps& maps, std::string_view linking_local,
                          LinkTally* tally) {
  return rewrite_destinations(markdown, [&](DestinationKind kind, std::string_view destination) -> std::optional<std::string> {
    const std::string_view target = text::trim_white_space(destination);
    // Pictures are left to the image step; links inside the page are the converter's.
    if (kind == DestinationKind::Image || is_external_link(target) || target.starts_with('#')) return std::nullopt;
    // Everything from the first "?" on is cut before the lookup: "a.htm?x=1#s" is looked up as
    // "a.htm" and so leads to the page.
    std::optional<std::string> resolved = page_target(maps, target.substr(0, target.find('?')), linking_local);
    if (tally) {
      if (resolved) {
        ++tally->between_pages;
      } else {
        tally->kept.emplace_back(target);
      }
    }
    return resolved;
  });
}

std::string normalize_image_paths(std::string_view markdown,
                                  const std::function<bool(std::string_view source)>& in_help_file) {
  const auto match = [&](size_t bracket, size_t close) { return match_link_closed_at(markdown, bracket, close); };
  // The reference is rebuilt from its text and target alone, which is how a title gets dropped.
  return markdown::rewrite_references(markdown, "!", match, [&](size_t, const LinkMatch& m) -> std::optional<std::string> {
    if (is_external_link(m.target) || !in_help_file(m.target)) return std::nullopt;
    std::string_view source = strip_leading(strip_leading(text::trim_white_space(m.target), '/'), '\\');
    std::string normalized(source);
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    // Unlike a page key, the source keeps its letter case: "Images\A.png" becomes
    // "./Images/A.png".
    if (!normalized.starts_with("./") && !normalized.starts_with("../")) normalized.insert(0, "./");
    // Angle brackets are kept where the page had them, since a target with blanks or parentheses
    // would end early without them.
    return m.bracketed ? "![" + std::string(m.text) + "](<" + normalized + ">)"
                       : "![" + std::string(m.text) + "](" + normalized + ")";
  });
}

}  // namespace vellumry::docset
