#pragma once
// A directory tree as a document set: its pages by their paths below the
// tree's directory, where each page's Markdown goes, and where a link
// written in a page leads.
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "docset/types.hpp"
#include "html/document_tree.hpp"

namespace vellumry::docset {

// What came across differently in one page: the counts of the summary and,
// when `lists` (for a report), the links that lead nowhere (target, why)
// and the links kept pointing at a file that is no page.
struct LinkReport {
  std::size_t between_pages = 0;
  std::size_t to_files = 0;
  std::size_t leading_nowhere = 0;
  bool lists = true;
  std::vector<std::pair<std::string, std::string>> nowhere;
  std::vector<std::string> files;

  void file(std::string_view target) {
    ++to_files;
    if (lists) files.emplace_back(target);
  }
  void dead(std::string_view target, std::string_view why) {
    ++leading_nowhere;
    if (lists) nowhere.emplace_back(target, why);
  }
};

// A page's anchors as the converter wrote them: fragment id -> the anchor
// that stands for it in the page's Markdown ("" for the page's top), sorted
// by id.
using AnchorList = std::vector<std::pair<std::string, std::string>>;

// The text of a page's first title element, white space collapsed.
std::string document_title(const html::DocumentTree& tree);

class TreeSet {
 public:
  // `root`: the tree's directory, absolute; `pages`: each page's path below
  // it, '/' between folders; `output_root`: the directory the Markdown is
  // written under (the root itself beside the sources); `fold_case`: names
  // that differ only in letter case are one name (the system's rule).
  TreeSet(std::filesystem::path root, std::vector<std::string> pages, std::filesystem::path output_root,
          bool fold_case);

  std::size_t size() const { return pages_.size(); }
  const std::string& page(std::size_t i) const { return pages_[i]; }
  // The path of page i's Markdown below the output root: its name with ".md"
  // in place of its extension.
  const std::string& output_of(std::size_t i) const { return outputs_[i]; }

  struct Target {
    enum class Kind { Outside, InPage, Page, File, Nowhere };
    Kind kind = Kind::Outside;
    std::size_t page = 0;          // Page
    std::string_view fragment;     // Page, InPage: after the "#", as written; empty when none
    bool has_fragment = false;
    std::filesystem::path file;    // File: the file or folder, absolute
    std::string why;               // Nowhere
  };
  // Where a destination written in page `from` leads. Thread-safe.
  Target resolve(std::size_t from, std::string_view destination) const;

  // Rewrites every link (and, with `pictures`, every picture source) of page
  // `from`'s Markdown: to another page's Markdown file, or to the file it
  // named reached from the page's new place; a fragment of the page itself
  // through `own`. Links to a fragment of another page are written with the
  // fragment as it stands and `fragments_left` is set: fix_fragments maps them
  // once every page's anchors are known.
  std::string rewrite(std::size_t from, std::string_view markdown, const AnchorList& own, bool pictures,
                      LinkReport& report, bool& fragments_left) const;
  // The same for one joined document written into `output_folder`: links
  // to pages and their elements lead where `targets` says (by page).
  std::string rewrite_joined(std::size_t from, std::string_view markdown, const std::vector<PageTargets>& targets,
                             bool pictures, const std::filesystem::path& output_folder, LinkReport& report) const;
  // The links to fragments of other pages that rewrite left, through the
  // anchors of every page. Once the pages are converted, on one thread.
  std::string fix_fragments(std::size_t from, std::string_view markdown, const std::vector<AnchorList>& anchors) const;

  // The anchor for `fragment` in a page's list: as written, else percent-decoded.
  static const std::string* find_anchor(const AnchorList& anchors, std::string_view fragment);

 private:
  // The new destination of a link to a page (or to the page itself by its
  // path), or nothing to keep it.
  using PageTargetFn = std::function<std::optional<std::string>(const Target& target)>;
  // Every destination of the page rewritten: files reached from `output_folder`,
  // pages (and the page itself named by its path) through `page_target`.
  std::string rewrite_with(std::size_t from, std::string_view markdown, bool pictures,
                           const std::filesystem::path& output_folder, LinkReport& report,
                           const PageTargetFn& page_target) const;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::string output_name(std::size_t i) const;
  std::string key(std::string_view path) const;
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>>::const_iterator find_page(std::string_view path) const;
  // `path` read from `folder` (both below the root), dot segments applied:
  // its path below the root, or nothing when it lies outside the tree.
  std::optional<std::string> below_root(std::string_view folder, std::string_view path) const;
  // The relative reference from page i's Markdown to page j's.
  std::string page_link(std::size_t from, std::size_t to) const;
  // Whether something is at `path`, asked of the system once per `name`
  // (its path below the root, or else the absolute path itself).
  bool exists(const std::string& name, const std::function<std::filesystem::path()>& path, bool& is_directory) const;

  std::filesystem::path root_;
  std::filesystem::path output_root_;
  std::vector<std::string> pages_;
  bool fold_case_;
  std::vector<std::string> outputs_;
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> by_key_;
  // Made when first asked (only links to fragments of other pages need it).
  mutable std::unordered_map<std::string, std::size_t> by_output_;
  // What the system said of each name, shared by a batch's workers: in
  // shards with a lock each, so that a worker adding a name holds up only
  // those asking in its shard. With one lock for all, every worker asking
  // slept behind each name added.
  struct FileShard {
    std::mutex mutex;
    std::unordered_map<std::string, std::pair<bool, bool>> files;  // path -> exists, is a directory
  };
  static constexpr std::size_t kFileShards = 64;
  mutable std::array<FileShard, kFileShards> files_;
};

}  // namespace vellumry::docset
