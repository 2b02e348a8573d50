#pragma once
// A directory tree converted as a document set: its links rewritten to the
// converted pages (or to the files they name, reached from the outputs'
// place), or its pages joined into one document; the report of what did not
// come across, the summary of its links.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/batch.hpp"
#include "docset/report.hpp"
#include "docset/tree.hpp"
#include "docset/types.hpp"
#include "pipeline/pipeline.hpp"

namespace vellumry::app {

struct TreeSetOptions {
  std::filesystem::path root;         // the tree, absolute
  std::filesystem::path output_root;  // where the outputs go (the tree itself beside the sources)
  pipeline::ConvertOptions convert;
  bool rewrite = true;   // links rewritten
  bool report = false;   // facts gathered for the report
  bool pictures = true;  // picture sources rewritten too (not when the image step points them at its copies)
  // One document of every page, written to `joined.output` (standard output when absent).
  std::optional<docset::WriteOptions> joined;
  std::string source;  // the tree as given: the joined document's front matter names it
};

class TreeSetRun {
 public:
  explicit TreeSetRun(TreeSetOptions options);

  // Sets the batch's steps: the list made into a set, each page's conversion
  // (and, joined, where its Markdown is kept).
  void attach(BatchSteps& steps);

  // After the batch: links to fragments of other pages pointed at their
  // anchors (or the joined document written), the summary line, and the
  // report written when asked.
  Result<void> finish(const Diagnostics& diagnostics, const std::optional<std::filesystem::path>& report_file);

  // Where the image step of the page read from `source` lists the pictures
  // it could not store, when the run is reported on.
  std::vector<std::string>* pictures_missing(const std::filesystem::path& source);

 private:
  // `path` names the page in warnings.
  std::string convert(std::size_t entry, std::string_view html, std::string_view path, const Diagnostics& diagnostics,
                      pipeline::Workspace& workspace, const pipeline::TreeFn& read_tree);
  Result<void> write_joined(const Diagnostics& diagnostics);

  TreeSetOptions options_;
  std::unique_ptr<docset::TreeSet> set_;
  std::vector<std::size_t> page_of_;  // list entry -> page, or npos
  std::unordered_map<std::string, std::size_t> page_by_source_;
  // Written by the workers, one page each; read once the batch is done.
  std::vector<docset::PageReport> reports_;
  std::vector<docset::AnchorList> anchors_;
  std::vector<char> fragments_left_;
  // Joined: each page's Markdown, title and anchors, kept to the end.
  std::vector<std::string> markdown_;
  std::vector<std::string> titles_;
  std::vector<docset::PageAnchors> page_anchors_;
  std::vector<char> kept_;
};

}  // namespace vellumry::app
