#pragma once
// The batch's list: the HTML files below a directory as the walk found them,
// and each thread's way back to them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory.hpp"
#include "platform/io.hpp"
#include "util/error.hpp"

namespace vellumry::app {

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
  // Where the outputs go: absent beside their sources; else a directory
  // (as given) under which each page keeps its path below the top.
  std::optional<std::string> output_root;
  // One output for every entry (a joined document), when set.
  std::optional<std::string> joined_output;

  std::string_view name(const Entry& entry) const { return {names.data() + entry.name_at, entry.name_size}; }
  // The entry's path: its directory joined with its name (an unreadable
  // directory's own path).
  std::string path(const Entry& entry) const;
  // The output's path: the same with the name's extension replaced by "md"
  // (under output_root when there is one).
  std::string output_path(const Entry& entry) const;
  // The entry's path below the top, '/' between its folders.
  std::string relative_path(const Entry& entry) const;
};

// The HTML files below a directory, at any depth, in path-component order.
// A directory reached a second time (through a link), or through a link
// that leads out of the tree, is not walked. A subdirectory that cannot be
// read is listed, in its place, as unreadable; the top directory that cannot
// be read is an error naming it.
// A directory whose identity is `leave_out` (the outputs' own, inside the
// tree) is not walked.
Result<BatchList> collect_batch_list(const std::filesystem::path& directory,
                                     const std::optional<platform::FileIdentity>& leave_out = std::nullopt);

// The files of collect_batch_list alone.
Result<std::vector<std::filesystem::path>> collect_html_files(const std::filesystem::path& directory);

// For the batch's own files.

inline constexpr std::uint32_t kNoEntry = UINT32_MAX;  // no entry of the list

// Where the extension of a file name begins (its last dot), or npos when it
// has none: a name whose only dot is its first character has none.
std::size_t extension_dot(std::string_view name);

// A path as it is printed: control characters escaped.
std::string shown(std::string_view path);

// An entry's path and its output's path (see BatchList), into a buffer.
void path_into(const BatchList& list, const BatchList::Entry& entry, std::string& out);
void output_path_into(const BatchList& list, const BatchList::Entry& entry, std::string& out);

// For each entry, the entry before it in the list with the same output, or
// kNoEntry: a.html and a.htm both become a.md. Outputs are the same exactly
// when directory and name before the extension are; where the system's names
// ignore case, names that differ only in case are the same too (A.html and
// a.html both write a.md there).
std::vector<std::uint32_t> same_output_before(const BatchList& list);

// A thread's way to the files of the list: the directories it used last,
// held open, and the paths of the file at hand. A directory is opened only
// while it is still the one the walk listed: one swapped for another since
// (a link to elsewhere among them) is an error for each of its files.
class FileAccess {
 public:
  explicit FileAccess(const BatchList& list) : list_(list) {}

  // Directory `d` of the list, open.
  Result<const platform::OpenDirectory*> directory(std::uint32_t d);
  // The file of entry `e`, for reading; its path is then source_path().
  Result<platform::FileIn> source(const BatchList::Entry& e);
  const std::string& source_path() const { return source_; }

 private:
  struct Held {
    std::uint32_t index = kNoEntry;
    platform::OpenDirectory directory;
  };
  const BatchList& list_;
  std::array<Held, 4> held_;  // a file's directory and those around it in the list
  std::size_t next_slot_ = 0;
  std::string source_;
};

}  // namespace vellumry::app
