#pragma once
// A directory tree as a document set: its pages by their paths below the
// tree's directory, where each page's Markdown goes, and where a link
// written in a page leads.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vellumry::docset {

// What came across differently in one page: the links that lead nowhere
// (target, why), the links kept pointing at a file that is no page, and the
// counts of the summary.
struct LinkReport {
  std::size_t between_pages = 0;
  std::size_t to_files = 0;
  std::vector<std::pair<std::string, std::string>> nowhere;
  std::vector<std::string> files;
};

// A page's anchors as the converter wrote them: fragment id -> the anchor
// that stands for it in the page's Markdown ("" for the page's top), sorted
// by id.
using AnchorList = std::vector<std::pair<std::string, std::string>>;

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
  std::string output_of(std::size_t i) const;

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
  // The links to fragments of other pages that rewrite left, through the
  // anchors of every page.
  std::string fix_fragments(std::size_t from, std::string_view markdown, const std::vector<AnchorList>& anchors) const;

  // The anchor for `fragment` in a page's list: as written, else percent-decoded.
  static const std::string* find_anchor(const AnchorList& anchors, std::string_view fragment);

 private:
  std::string key(std::string_view path) const;
  // The relative reference from page i's Markdown to page j's.
  std::string page_link(std::size_t from, std::size_t to) const;
  bool exists(const std::filesystem::path& path, bool& is_directory) const;

  std::filesystem::path root_;
  std::filesystem::path output_root_;
  std::vector<std::string> pages_;
  bool fold_case_;
  std::unordered_map<std::string, std::size_t> by_key_;
  std::unordered_map<std::string, std::size_t> by_output_;
  mutable std::mutex files_mutex_;
  mutable std::unordered_map<std::string, std::pair<bool, bool>> files_;  // path -> exists, is a directory
};

}  // namespace vellumry::docset
