#pragma once
// A directory tree converted as a document set: its links rewritten to the
// converted pages (or to the files they name, reached from the outputs'
// place), the report of what did not come across, the summary of its links.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/batch.hpp"
#include "docset/report.hpp"
#include "docset/tree.hpp"
#include "pipeline/pipeline.hpp"

namespace vellumry::app {

class TreeSetRun {
 public:
  // `output_root`: where the outputs go (the tree itself beside the sources);
  // `rewrite`: links rewritten; `report`: facts gathered for the report;
  // `pictures`: picture sources rewritten too (not when the image step points
  // them at its copies).
  TreeSetRun(std::filesystem::path root, std::filesystem::path output_root, pipeline::ConvertOptions options,
             bool rewrite, bool report, bool pictures);

  // Sets the batch's conversion and list steps; `read_tree` of the image step, if any, still runs.
  void attach(BatchSteps& steps);

  // After the batch: links to fragments of other pages pointed at their
  // anchors, the summary line, and the report written when asked.
  Result<void> finish(const Diagnostics& diagnostics, const std::optional<std::filesystem::path>& report_file);

 private:
  std::string convert(std::size_t entry, std::string_view html, const Diagnostics& diagnostics,
                      pipeline::Workspace& workspace, const pipeline::TreeFn& read_tree);

  std::filesystem::path root_;
  std::filesystem::path output_root_;
  pipeline::ConvertOptions options_;
  bool rewrite_;
  bool report_;
  bool pictures_;
  std::unique_ptr<docset::TreeSet> set_;
  std::vector<std::size_t> page_of_;  // list entry -> page, or npos
  std::vector<std::string> outputs_;  // each page's output as shown
  // Written by the workers, one page each; read once the batch is done.
  std::vector<docset::PageReport> reports_;
  std::vector<docset::AnchorList> anchors_;
  std::vector<char> fragments_left_;
  std::vector<char> converted_;
};

}  // namespace vellumry::app
