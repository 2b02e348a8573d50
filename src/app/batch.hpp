#pragma once
// Directory mode: every .html/.htm file below a directory becomes a .md file beside it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/directory.hpp"
#include "platform/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::pipeline {
struct Workspace;
}

namespace vellumry::app {

// The conversion of a file, done ahead (possibly on another thread): its
// verbose lines are printed and its result returned when called.
using ConvertedFn = std::function<Result<std::string>()>;

struct BatchSteps {
  // Converts one file's HTML. Runs on the batch's workers, several at once;
  // its lines go to the diagnostics it is given, which the batch prints in
  // list order. The workspace is the calling thread's, for its buffers.
  std::function<Result<std::string>(std::string_view html, const Diagnostics& diagnostics,
                                    pipeline::Workspace& workspace)>
      convert;
  // When set, runs on the workers after the conversion of each file that
  // was read: work done ahead for `localise` (the pictures fetched), whose
  // result reaches `localise` as `prepared`. It prints nothing.
  std::function<std::shared_ptr<void>(const std::string& html, const std::filesystem::path& source,
                                      const std::filesystem::path& target)>
      prepare;
  // When set, runs for each file in list order on the calling thread, in
  // place of the conversion, which it obtains through `converted` (the image
  // step: pictures of pages sharing a directory are named in list order).
  // `prepared` is what `prepare` gave for the file, or null.
  std::function<Result<std::string>(const std::string& html, const std::filesystem::path& source,
                                    const std::filesystem::path& target, const Diagnostics& diagnostics,
                                    const ConvertedFn& converted, const std::shared_ptr<void>& prepared)>
      localise;
  // When set, called once with every (source, target) pair before any file
  // is converted.
  std::function<void(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>&)> begin;
};

// Worker threads of a batch: as many as the machine has cores, at least one.
std::size_t default_batch_workers();

// Converts the files on `workers` threads (0: one after another on the
// calling thread); what is printed and written is the same either way.
Result<int> convert_directory(const std::filesystem::path& directory, const Diagnostics& diagnostics,
                              const BatchSteps& steps, std::size_t workers = default_batch_workers());

// What the walk found, in list order, held compactly (a tree may hold many
// thousands of files): each directory's path once, each entry as its
// directory and its name.
struct BatchList {
  struct Entry {
    std::size_t name_at = 0;      // in `names`; for an unreadable directory, its error's index in `errors`
    std::uint32_t directory = 0;  // the file's directory; an unreadable directory's own index
    std::uint16_t name_size = 0;
    bool unreadable = false;      // a directory below the top that could not be read (the walk went on)
    bool output_listed = false;   // the directory held the output's name when it was listed
  };
  // Each path as the walk formed it: the top as given, joined with names.
  std::vector<std::string> directories;
  // Each directory's identity when the walk listed it: the files are read
  // and written only in that same directory.
  std::vector<platform::FileIdentity> identities;
  std::string names;  // each name followed by a NUL
  std::vector<Error> errors;
  std::vector<Entry> entries;

  std::string_view name(const Entry& entry) const { return {names.data() + entry.name_at, entry.name_size}; }
  // The entry's path: its directory joined with its name (an unreadable
  // directory's own path).
  std::string path(const Entry& entry) const;
  // The output's path: the same with the name's extension replaced by "md".
  std::string output_path(const Entry& entry) const;
};

// The HTML files below a directory, at any depth, in path-component order.
// A directory reached a second time (through a link), or through a link
// that leads out of the tree, is not walked. A subdirectory that cannot be
// read is listed, in its place, as unreadable; the top directory that cannot
// be read is an error naming it.
Result<BatchList> collect_batch_list(const std::filesystem::path& directory);

// The files of collect_batch_list alone.
Result<std::vector<std::filesystem::path>> collect_html_files(const std::filesystem::path& directory);

}  // namespace vellumry::app
