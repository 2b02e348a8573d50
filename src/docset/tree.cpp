/*
 * Works out where a page's links lead (a page, a file, a place in the page itself, or nowhere) and
 * rewrites the Markdown to match the output. The constructor fixes the page order, and from then
 * on a page is known by its index in the outputs, anchors and targets alike. rewrite and
 * rewrite_joined share rewrite_with, which resolves and reports each link and leaves the wording
 * of page links to a callback. rewrite can settle only the page's own anchors, so fix_fragments
 * goes over its result once the anchors of all pages are known.
 */
#include "docset/tree.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "docset/destinations.hpp"
#include "markdown/escape.hpp"
#include "platform/paths.hpp"
#include "url/url.hpp"
#include "util/text.hpp"

namespace vellumry::docset {

namespace fs = std::filesystem;

namespace {

// A link's own scheme ("mailto:", "https:", "C:" too) or a network path: it
// leaves the tree.
bool leaves_the_tree(std::string_view d) {
  if (d.starts_with("//") || d.starts_with("\\\\")) return true;
  if (d.empty() || !text::is_ascii_alpha(d[0])) return false;
  // A colon counts only after a letter followed by letters, digits, "+", "-" or ".". So "a/b:c"
  // stops at the slash and stays in the tree, and "page.htm" reaches the end without a colon.
  for (size_t i = 1; i < d.size(); ++i) {
    const char c = d[i];
    if (c == ':') return true;
    if (!text::is_ascii_alnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

std::string_view folder_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// `path` read from the folder `folder` (both '/'-separated, below the
// root), dot segments applied; absent when it climbs above the root.
std::optional<std::string> join_below(std::string_view folder, std::string_view path) {
  // The segments are views into `folder` and `path` and are copied only when joined. From "a/b",
  // the path "../c/./d.html" drops "b" and skips ".", giving "a/c/d.html".
  std::vector<std::string_view> segments;
  auto push_all = [&](std::string_view p) {
    while (true) {
      const size_t slash = p.find('/');
      const std::string_view segment = p.substr(0, slash);
      if (segment == "..") {
        if (segments.empty()) return false;
        segments.pop_back();
      } else if (!segment.empty() && segment != ".") {
        segments.push_back(segment);
      }
      if (slash == std::string_view::npos) return true;
      p.remove_prefix(slash + 1);
    }
  };
  // A path with a leading slash is read from the root, so the folder is left out.
  if (!path.starts_with('/') && !folder.empty() && !push_all(folder)) return std::nullopt;
  if (!push_all(path)) return std::nullopt;
  std::string joined;
  for (const std::string_view segment : segments) {
    if (!joined.empty()) joined += '/';
    joined += segment;
  }
  return joined;
}

// The parts are views into the destination given to split and live no longer than it does.
struct Split {
  std::string_view path;
  std::string_view suffix;  // "?query#fragment" as written
  std::string_view fragment;
  bool has_fragment = false;
};

Split split(std::string_view d) {
  Split s;
  const size_t hash = d.find('#');
  if (hash != std::string_view::npos) {
    s.fragment = d.substr(hash + 1);
    s.has_fragment = true;
  }
  // npos is the largest size_t, so the minimum is whichever mark comes first, or the whole text
  // when there is none. "a.html?q#x" gives the path "a.html" and the suffix "?q#x".
  const size_t end = std::min(d.find('?'), hash);
  s.path = d.substr(0, end);
  if (end != std::string_view::npos) s.suffix = d.substr(end);
  return s;
}

// Decoding comes first so that an encoded backslash, "%5C", also turns into a separator. Callers
// split before this, so an encoded "#" stays part of the name.
std::string decoded_path(std::string_view path) {
  std::string decoded = url::percent_decode(path);
  std::replace(decoded.begin(), decoded.end(), '\\', '/');
  return decoded;
}

}  // namespace

// The first title element in document order wins, even if it is empty. Runs of white space become
// single spaces.
std::string document_title(const html::DocumentTree& tree) {
  std::vector<html::NodeId> stack{html::DocumentTree::document()};
  while (!stack.empty()) {
    const html::NodeId node = stack.back();
    stack.pop_back();
    if (tree.is_element(node) && tree.local_name(node) == "title") {
      const std::string content = tree.text_content(node);
      std::string title;
      for (std::string_view word : text::split_white_space(content)) {
        if (!title.empty()) title += ' ';
        title += word;
      }
      return title;
    }
    // Children are pushed last to first so that the first is popped next, which keeps the walk in
    // document order.
    for (auto c = tree.last_child(node); c != html::kNoNode; c = tree.previous_sibling(c)) stack.push_back(c);
  }
  return {};
}

TreeSet::TreeSet(fs::path root, std::vector<std::string> pages, fs::path output_root, bool fold_case)
    : root_(root.lexically_normal()), output_root_(output_root.lexically_normal()), pages_(std::move(pages)),
      fold_case_(fold_case) {
  by_key_.reserve(pages_.size());
  outputs_.reserve(pages_.size());
  for (size_t i = 0; i < pages_.size(); ++i) {
    outputs_.push_back(output_name(i));
    // When two paths give the same key, as A.html and a.html do with case folding, the first keeps
    // it; the later page still has its index and output name.
    by_key_.try_emplace(key(pages_[i]), i);
  }
}

// Has to fold exactly as key() does, or stored pages would not be found. Without folding, the view
// is looked up without building a string.
std::unordered_map<std::string, size_t, TreeSet::Hash, std::equal_to<>>::const_iterator TreeSet::find_page(
    std::string_view path) const {
  return fold_case_ ? by_key_.find(text::fold_case(path)) : by_key_.find(path);
}

std::string TreeSet::key(std::string_view path) const {
  return fold_case_ ? text::fold_case(path) : std::string(path);
}

std::string TreeSet::output_name(size_t i) const {
  const std::string& path = pages_[i];
  const size_t slash = path.rfind('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  // Only a dot after the first character of the file name starts an extension. "docs/a.b.htm"
  // becomes "docs/a.b.md", while "v1.2/readme" and ".notes" keep their whole names and gain ".md".
  const size_t cut = dot == std::string::npos || dot <= name ? path.size() : dot;
  return path.substr(0, cut) + ".md";
}

// From "a/b/x.md" to "a/c/y.md" the shared "a" is dropped from both, "b" is left to climb out of,
// and the link is "../c/y.md".
std::string TreeSet::page_link(size_t from, size_t to) const {
  const std::string& from_output = outputs_[from];
  const std::string& to_output = outputs_[to];
  const std::string_view from_folder = folder_of(from_output);
  std::string_view rest = to_output;
  std::string_view here = from_folder;
  // The folders both share are left out.
  while (!here.empty()) {
    const size_t a = here.find('/');
    const std::string_view head = here.substr(0, a);
    const size_t b = rest.find('/');
    // Once `rest` is a bare file name there is no folder left to share, even if the file is named
    // like one.
    if (b == std::string_view::npos || rest.substr(0, b) != head) break;
    rest.remove_prefix(b + 1);
    here = a == std::string_view::npos ? std::string_view() : here.substr(a + 1);
  }
  std::string link;
  if (!here.empty()) {
    const size_t ups = static_cast<size_t>(std::count(here.begin(), here.end(), '/')) + 1;
    for (size_t k = 0; k < ups; ++k) link += "../";
  }
  link += markdown::escape_path(rest);
  return link;
}

// Answers from a cache split into shards, each with its own mutex, so threads rarely wait for each
// other. `path` is called only on a miss, which saves building it for known names. Missing files
// and failed lookups are remembered as not found, and `is_directory` is set in every case.
bool TreeSet::exists(const std::string& name, const std::function<fs::path()>& path, bool& is_directory) const {
  FileShard& shard = files_[Hash()(name) % kFileShards];
  {
    std::lock_guard lock(shard.mutex);
    if (auto it = shard.files.find(name); it != shard.files.end()) {
      is_directory = it->second.second;
      return it->second.first;
    }
  }
  // The disk is asked with the lock released. Two threads may then look up the same name, and
  // try_emplace keeps the first answer.
  std::error_code error;
  const fs::file_status status = fs::status(path(), error);
  const bool found = !error && fs::exists(status);
  is_directory = found && fs::is_directory(status);
  std::lock_guard lock(shard.mutex);
  shard.files.try_emplace(name, found, is_directory);
  return found;
}

std::optional<std::string> TreeSet::below_root(std::string_view folder, std::string_view path) const {
  if (std::optional<std::string> joined = join_below(folder, path)) return joined;
  // Out of the tree and back into it by its name (../sysutils/a.html from
  // the top of sysutils/): read from the root's own place.
  const std::string root = platform::generic_path_string(root_.relative_path());
  // For a root of /srv/sysutils, "../sysutils/a.html" from the top folder joins to
  // "srv/sysutils/a.html"; cutting the 12 characters of the root and the slash leaves "a.html".
  std::string from_top = root;
  if (!folder.empty()) (from_top += '/') += folder;
  std::optional<std::string> joined = join_below(from_top, path);
  // The slash test keeps out a neighbour whose name only begins like the root's, such as
  // "srv/sysutils2/a.html". The names are compared under the same case rule as pages.
  if (!joined || joined->size() <= root.size() || (*joined)[root.size()] != '/' ||
      key(std::string_view(*joined).substr(0, root.size())) != key(root))
    return std::nullopt;
  return joined->substr(root.size() + 1);
}

// Pages are tried before the disk, so a link straight to a page costs no file lookup. Below the
// root the order is page, index page of a folder, then file or folder; above it only a file or
// folder can match. A destination that leaves the tree returns the target as it was initialised.
TreeSet::Target TreeSet::resolve(size_t from, std::string_view destination) const {
  Target t;
  const std::string_view d = text::trim_white_space(destination);
  if (leaves_the_tree(d)) return t;
  const Split s = split(d);
  t.fragment = s.fragment;
  t.has_fragment = s.has_fragment;
  // "#top", "?x" and an empty destination all mean the page itself.
  if (s.path.empty()) {
    t.kind = Target::Kind::InPage;
    return t;
  }
  const std::string path = decoded_path(s.path);
  const std::optional<std::string> joined = below_root(folder_of(pages_[from]), path);
  if (joined) {
    // Joining drops a trailing slash, so it is noted here: "guide/" means the folder and is not
    // matched against a page named "guide".
    const bool folder = path.ends_with('/');
    if (!folder && !joined->empty()) {
      if (auto it = find_page(*joined); it != by_key_.end()) {
        t.kind = it->second == from ? Target::Kind::InPage : Target::Kind::Page;
        t.page = it->second;
        return t;
      }
    }
    // Below the root, a file is known by its path there.
    const auto absolute = [&] { return joined->empty() ? root_ : root_ / platform::to_path(*joined); };
    bool is_directory = folder;
    if (folder || exists(*joined, absolute, is_directory)) {
      if (is_directory) {
        // A folder stands for its index page, when it has one.
        const std::string prefix = joined->empty() ? std::string() : *joined + "/";
        // index.html is preferred when both are pages.
        for (const char* index : {"index.html", "index.htm"}) {
          if (auto it = find_page(prefix + index); it != by_key_.end()) {
            t.kind = it->second == from ? Target::Kind::InPage : Target::Kind::Page;
            t.page = it->second;
            return t;
          }
        }
      }
      // After a trailing slash the disk has not been asked yet; otherwise the test above has
      // already found the file.
      if (!folder || exists(*joined, absolute, is_directory)) {
        t.kind = Target::Kind::File;
        t.file = absolute();
        return t;
      }
    }
  } else {
    // Above the tree: a file beside it is still a file.
    const fs::path absolute =
        (root_ / platform::to_path(folder_of(pages_[from])) / platform::to_path(path)).lexically_normal();
    bool is_directory = false;
    if (exists(platform::path_string(absolute), [&] { return absolute; }, is_directory)) {
      t.kind = Target::Kind::File;
      t.file = absolute;
      return t;
    }
  }
  t.kind = Target::Kind::Nowhere;
  t.why = "no page or file of that name";
  return t;
}

// `anchors` must be sorted by id for the binary search. The fragment is tried as written first, so
// an id that really contains "%20" is found before its decoded form. The result points into
// `anchors`; null means an unknown id, while an empty string stands for the top of the page.
const std::string* TreeSet::find_anchor(const AnchorList& anchors, std::string_view fragment) {
  auto find = [&](std::string_view id) -> const std::string* {
    auto it = std::lower_bound(anchors.begin(), anchors.end(), id,
                               [](const auto& entry, std::string_view value) { return entry.first < value; });
    return it != anchors.end() && it->first == id ? &it->second : nullptr;
  };
  if (const std::string* found = find(fragment)) return found;
  if (fragment.find('%') == std::string_view::npos) return nullptr;
  return find(text::to_valid_utf8(url::percent_decode(fragment)));
}

std::string TreeSet::rewrite_with(size_t from, std::string_view markdown, bool pictures, const fs::path& output_folder,
                                  LinkReport& report, const PageTargetFn& page_target) const {
  return rewrite_destinations(markdown, [&](DestinationKind kind, std::string_view destination) -> std::optional<std::string> {
    // Skipped before resolving, so pictures left alone do not enter the report either.
    if (kind == DestinationKind::Image && !pictures) return std::nullopt;
    const std::string_view d = text::trim_white_space(destination);
    const Target t = resolve(from, d);
    switch (t.kind) {
      case Target::Kind::Outside:
        return std::nullopt;
      case Target::Kind::InPage:
        // "#id" is the converter's, already pointing where it leads.
        if (split(d).path.empty()) return std::nullopt;
        return page_target(t);
      case Target::Kind::Page:
        ++report.between_pages;
        return page_target(t);
      case Target::Kind::File: {
        report.file(d);
        // No relative path exists between different drives, for instance; the result is then empty
        // and the full path is used.
        fs::path relative = t.file.lexically_relative(output_folder);
        if (relative.empty()) relative = t.file;
        std::string link = markdown::escape_path(platform::generic_path_string(relative));
        // The path may have lost the slash the link was written with, so it is put back. The query
        // and fragment follow unchanged.
        if (split(d).path.ends_with('/') && !link.ends_with('/')) link += '/';
        link += split(d).suffix;
        return link;
      }
      case Target::Kind::Nowhere:
        // A dead link is recorded but stays in the text as written.
        report.dead(d, t.why);
        return std::nullopt;
    }
    return std::nullopt;
  });
}

std::string TreeSet::rewrite(size_t from, std::string_view markdown, const AnchorList& own, bool pictures,
                             LinkReport& report, bool& fragments_left) const {
  // Outputs keep the folders of their pages, so the page's own folder also locates its output.
  const fs::path output_folder = output_root_ / platform::to_path(folder_of(pages_[from]));
  return rewrite_with(from, markdown, pictures, output_folder, report, [&](const Target& t) -> std::optional<std::string> {
    if (t.kind == Target::Kind::InPage) {
      const std::string* anchor = t.has_fragment && !t.fragment.empty() ? find_anchor(own, t.fragment) : nullptr;
      // No fragment, a bare "#" and an anchor recorded as empty all lead to the top. An unknown
      // fragment does not: it is kept as written below.
      if (!t.has_fragment || t.fragment.empty() || (anchor && anchor->empty())) {
        // The page's top: its own file.
        const std::string& output = outputs_[from];
        return markdown::escape_path(std::string_view(output).substr(output.rfind('/') + 1));
      }
      return "#" + (anchor ? markdown::escape_path(*anchor) : std::string(t.fragment));
    }
    std::string link = page_link(from, t.page);
    if (t.has_fragment && !t.fragment.empty()) {
      link += '#';
      link += t.fragment;
      // The fragment still carries the source page's id and waits for fix_fragments. The flag is
      // only ever raised here, so the caller has to clear it first.
      fragments_left = true;
    }
    return link;
  });
}

// `targets` is indexed like the pages and needs an entry for each, with an empty `page` for one
// that is absent. Links within the page are looked up the same way, through the entry of `from`.
std::string TreeSet::rewrite_joined(size_t from, std::string_view markdown, const std::vector<PageTargets>& targets,
                                    bool pictures, const fs::path& output_folder, LinkReport& report) const {
  return rewrite_with(from, markdown, pictures, output_folder, report, [&](const Target& t) -> std::optional<std::string> {
    const size_t to = t.kind == Target::Kind::InPage ? from : t.page;
    // A page the document does not hold (it failed) keeps the link.
    if (targets[to].page.empty()) return std::nullopt;
    if (t.has_fragment && !t.fragment.empty()) {
      auto found = targets[to].fragments.find(std::string(t.fragment));
      if (found == targets[to].fragments.end() && t.fragment.find('%') != std::string_view::npos)
        found = targets[to].fragments.find(text::to_valid_utf8(url::percent_decode(t.fragment)));
      if (found != targets[to].fragments.end()) return found->second;
    }
    // An unknown fragment falls back to the start of the page.
    return targets[to].page;
  });
}

std::string TreeSet::fix_fragments(size_t from, std::string_view markdown, const std::vector<AnchorList>& anchors) const {
  const std::string& from_output = outputs_[from];
  return rewrite_destinations(markdown, [&](DestinationKind kind, std::string_view destination) -> std::optional<std::string> {
    if (kind != DestinationKind::Link) return std::nullopt;
    const std::string_view d = text::trim_white_space(destination);
    if (leaves_the_tree(d)) return std::nullopt;
    const Split s = split(d);
    // A bare "#id" was already settled by rewrite, and a link without a fragment has nothing to
    // replace.
    if (!s.has_fragment || s.path.empty() || !s.path.ends_with(".md")) return std::nullopt;
    // page_link escaped the path, so it is decoded before it is compared with output names.
    const std::optional<std::string> joined = join_below(folder_of(from_output), decoded_path(s.path));
    if (!joined) return std::nullopt;
    // Page links name outputs as the pages' own paths name the pages.
    if (by_output_.empty())
      for (size_t i = 0; i < outputs_.size(); ++i) by_output_.try_emplace(key(outputs_[i]), i);
    auto it = by_output_.find(key(*joined));
    if (it == by_output_.end()) return std::nullopt;
    const std::string* anchor = find_anchor(anchors[it->second], s.fragment);
    std::string link(s.path);
    // Without a known anchor, or with one at the top, the fragment is dropped and the link leads
    // to the page's start.
    if (anchor && !anchor->empty()) {
      link += '#';
      link += markdown::escape_path(*anchor);
    }
    return link;
  });
}

}  // namespace vellumry::docset
