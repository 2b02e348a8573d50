#pragma once
// Directory mode: every .html/.htm file below a directory becomes a .md file beside it.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/batch_list.hpp"
#include "cli/args.hpp"
#include "platform/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::html {
class DocumentTree;
}

namespace vellumry::pipeline {
struct Workspace;
}

namespace vellumry::app {

// The conversion of a file, done ahead (possibly on another thread): its
// verbose lines are printed and its result returned when called.
using ConvertedFn = std::function<std::string()>;

// The image step of one file, given the sources its conversion found: runs
// in list order on the calling thread in place of the conversion, which it
// obtains through `converted` (pictures of pages sharing a directory are
// named in list order).
using LocaliseFn = std::function<Result<std::string>(
    const std::vector<std::string>& sources, const std::filesystem::path& source, const std::filesystem::path& target,
    const Diagnostics& diagnostics, const ConvertedFn& converted)>;

struct BatchSteps {
  // Converts one file's HTML. Runs on the batch's workers, several at once;
  // its lines go to the diagnostics it is given, which the batch prints in
  // list order. The workspace is the calling thread's, for its buffers.
  // `read_tree`, when set, is given the parsed page before it is converted
  // (to find the image step's sources without parsing the page again).
  // `page` is the file's path as warnings name it.
  std::function<std::string(std::string_view html, std::string_view page, const Diagnostics& diagnostics,
                            pipeline::Workspace& workspace,
                            const std::function<void(const html::DocumentTree&)>& read_tree)>
      convert;
  // When set, converts in place of `convert`, told which entry of the list
  // the file is (a set's pages are known by their place in the list).
  std::function<std::string(std::size_t entry, std::string_view html, std::string_view page,
                            const Diagnostics& diagnostics, pipeline::Workspace& workspace,
                            const std::function<void(const html::DocumentTree&)>& read_tree)>
      convert_entry;
  // When set, called with the list once the walk has made it, before any
  // file is converted.
  std::function<void(const BatchList&)> listed;
  // Where the outputs go: absent beside their sources, else under this
  // directory (created as needed), each at its path below the top. A
  // directory inside the tree with the identity `leave_out` is not walked.
  std::optional<std::string> output_root;
  std::optional<platform::FileIdentity> leave_out;
  // When set, each file's Markdown is handed here instead of written (to be
  // joined into one document, `joined_output` as its progress lines name it).
  std::function<void(std::size_t entry, std::string&& markdown)> keep;
  std::optional<std::string> joined_output;
  // When set, runs on the workers after the conversion of each file that
  // was read, with the sources it found: work done ahead for the image step
  // (the pictures fetched). It prints nothing and returns the file's image
  // step, holding that work, which runs in place of `localise`.
  std::function<LocaliseFn(const std::vector<std::string>& sources, const std::filesystem::path& source,
                           const std::filesystem::path& target)>
      prepare;
  // When set, the image step of each file that nothing prepared.
  LocaliseFn localise;
  // When set, called once with every (source, target) pair before any file
  // is converted.
  std::function<void(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>&)> begin;
};

// Worker threads of a batch: as many as the process may use cores, at least one.
std::size_t default_batch_workers();

// The workers a run's options ask for (--jobs), or the default.
std::size_t batch_workers(const cli::Args& args);

// Converts the files on `workers` threads (0: one after another on the
// calling thread); what is printed and written is the same either way.
Result<int> convert_directory(const std::filesystem::path& directory, const Diagnostics& diagnostics,
                              const BatchSteps& steps, std::size_t workers = default_batch_workers());

}  // namespace vellumry::app
