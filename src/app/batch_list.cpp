// The walk of a tree into the batch's list, and the paths of its entries.
#include "app/batch_list.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/paths.hpp"
#include "util/text.hpp"

namespace vellumry::app {

namespace fs = std::filesystem;

namespace {

bool has_html_extension(std::string_view name) {
  const std::size_t dot = extension_dot(name);
  if (dot == std::string_view::npos) return false;
  std::string_view ext = name.substr(dot + 1);
  return text::ascii_iequals(ext, "html") || text::ascii_iequals(ext, "htm");
}

// A directory's path joined with a name, as a path type joins them: a
// separator unless the directory ends in one.
// Joined with the system's separator, as the user types paths there; a
// directory given with either slash at its end keeps it.
void join_into(std::string& out, std::string_view directory, std::string_view name) {
  static const char separator = platform::path_separator();
  out.assign(directory);
  if (!out.empty() && out.back() != '/' && out.back() != separator) out += separator;
  out += name;
}

Error unreadable_directory(std::string_view directory, const Error& cause) {
  return Error("Failed to read directory '" + shown(directory) + "': " + cause.message());
}

// Whether `path` lies at or below `top` (both canonical), component-wise.
bool inside(const fs::path& path, const fs::path& top) {
  auto p = path.begin();
  for (auto t = top.begin(); t != top.end(); ++t, ++p) {
    if (p == path.end() || *p != *t) return false;
  }
  return true;
}

struct Walk {
  BatchList& list;
  fs::path top;  // canonical
  std::set<platform::FileIdentity> visited;
  std::optional<platform::FileIdentity> leave_out;

  // Appends the entries below directory `d`, open as `here`, to `out` in
  // path-component order. Subdirectories are opened through `here` (a link
  // only where the listing found one, and then only when it leads to a
  // directory inside the tree), so that nothing renamed or swapped during
  // the walk can take it elsewhere. They are walked in the order the system
  // lists them (that order decides which way into a directory reached twice
  // is taken); the entries are then ordered by name at each level, a
  // directory's entries standing where its name does, which orders whole
  // paths component by component: sub/b.html before sub.html.
  Result<void> collect(std::uint32_t d, platform::OpenDirectory here, std::vector<BatchList::Entry>& out) {
    const std::string directory = list.directories[d];  // a copy: the list grows below
    if (!visited.insert(here.identity()).second) return {};
    list.identities[d] = here.identity();
    // Files and directories of this level; a walked directory's entries are
    // kept apart until they take its place.
    struct Child {
      std::size_t name_at;
      std::uint16_t name_size;
      bool is_directory;
      bool link;
      std::uint32_t inner = kNoEntry;  // in `walked`
    };
    std::vector<Child> children;
    std::vector<std::vector<BatchList::Entry>> walked;
    std::string outputs;  // names of this directory that end in ".md", each followed by a NUL
    // Links are followed; one that leads nowhere is neither a file nor a directory.
    auto listed = platform::for_each_entry(
        here, platform::Links::Follow, [&](std::string_view name, platform::EntryKind kind, bool link) {
          if (name.ends_with(".md")) (outputs += name) += '\0';
          const bool is_directory = kind == platform::EntryKind::Directory;
          if (!is_directory && !(kind == platform::EntryKind::File && has_html_extension(name))) return;
          children.push_back({list.names.size(), static_cast<std::uint16_t>(name.size()), is_directory, link});
          (list.names += name) += '\0';
        });
    if (!listed) return std::unexpected(unreadable_directory(directory, listed.error()));

    std::string path;
    bool open = true;  // `here` is let go while a subdirectory is walked: a deep tree holds one directory open
    for (Child& child : children) {
      if (!child.is_directory) continue;
      const std::string_view name(list.names.data() + child.name_at, child.name_size);
      join_into(path, directory, name);
      if (!open) {
        auto again = platform::OpenDirectory::open_same(platform::to_path(directory), list.identities[d]);
        if (!again) return std::unexpected(unreadable_directory(directory, again.error()));
        here = std::move(*again);
        open = true;
      }
      auto sub_directory = platform::OpenDirectory::open_in(
          here, name, child.link ? platform::Links::Follow : platform::Links::DoNotFollow);
      // A link may lead anywhere; the walk stays inside the tree it was given.
      if (child.link) {
        if (!sub_directory) continue;
        const std::optional<fs::path> target = sub_directory->location();
        if (!target || !inside(*target, top)) continue;
      } else if (sub_directory) {
        // Not every system says that an entry is a link (wine lists a
        // link of its host's as a plain directory): wherever a directory
        // turns out to be, its files are neither read nor written outside
        // the tree.
        const std::optional<fs::path> target = sub_directory->location();
        if (target && !inside(*target, top)) continue;
      }
      if (sub_directory && leave_out && sub_directory->identity() == *leave_out) continue;
      const auto sub = static_cast<std::uint32_t>(list.directories.size());
      list.directories.push_back(path);
      list.identities.emplace_back();
      child.inner = static_cast<std::uint32_t>(walked.size());
      std::vector<BatchList::Entry>& inner = walked.emplace_back();
      // One directory that cannot be read is one failed entry; the rest of
      // the tree is still converted.
      Result<void> done = sub_directory ? Result<void>() : std::unexpected(unreadable_directory(path, sub_directory.error()));
      if (done) {
        here = platform::OpenDirectory();
        open = false;
        done = collect(sub, std::move(*sub_directory), inner);
      }
      if (!done) {
        inner.push_back({list.errors.size(), sub, 0, true, false});
        list.errors.push_back(done.error());
      }
    }

    std::vector<std::string_view> listed_outputs;
    for (std::size_t at = 0; at < outputs.size();) {
      const std::size_t end = outputs.find('\0', at);
      listed_outputs.emplace_back(outputs.data() + at, end - at);
      at = end + 1;
    }
    std::sort(listed_outputs.begin(), listed_outputs.end());
    // Each name compared as bytes.
    std::sort(children.begin(), children.end(), [&](const Child& a, const Child& b) {
      return std::string_view(list.names.data() + a.name_at, a.name_size) <
             std::string_view(list.names.data() + b.name_at, b.name_size);
    });
    std::string output;
    for (const Child& child : children) {
      if (child.is_directory) {
        if (child.inner != kNoEntry) out.insert(out.end(), walked[child.inner].begin(), walked[child.inner].end());
        continue;
      }
      const std::string_view name(list.names.data() + child.name_at, child.name_size);
      output.assign(name.substr(0, extension_dot(name))) += ".md";
      const bool listed_output = std::binary_search(listed_outputs.begin(), listed_outputs.end(), output);
      out.push_back({child.name_at, d, child.name_size, false, listed_output});
    }
    return {};
  }
};

}  // namespace

std::size_t extension_dot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == 0 ? std::string_view::npos : dot;
}

std::string shown(std::string_view path) { return text::escape_controls(path); }

void path_into(const BatchList& list, const BatchList::Entry& entry, std::string& out) {
  if (entry.unreadable) {
    out.assign(list.directories[entry.directory]);
  } else {
    join_into(out, list.directories[entry.directory], list.name(entry));
  }
}

namespace {

// Directory d's path below the top, without a separator at either end.
std::string_view below_top(const BatchList& list, std::uint32_t d) {
  std::string_view below = list.directories[d];
  below.remove_prefix(std::min(below.size(), list.directories[0].size()));
  while (!below.empty() && (below.front() == '/' || below.front() == platform::path_separator())) below.remove_prefix(1);
  return below;
}

}  // namespace

void output_path_into(const BatchList& list, const BatchList::Entry& entry, std::string& out) {
  const std::string_view file = list.name(entry);
  if (list.joined_output) {
    out = *list.joined_output;
    return;
  }
  if (list.output_root) {
    const std::string_view below = below_top(list, entry.directory);
    if (below.empty()) {
      join_into(out, *list.output_root, file.substr(0, extension_dot(file)));
    } else {
      std::string folder;
      join_into(folder, *list.output_root, below);
      join_into(out, folder, file.substr(0, extension_dot(file)));
    }
  } else {
    join_into(out, list.directories[entry.directory], file.substr(0, extension_dot(file)));
  }
  out += ".md";
}

std::string BatchList::relative_path(const Entry& entry) const {
  std::string out(below_top(*this, entry.directory));
  std::replace(out.begin(), out.end(), platform::path_separator(), '/');
  if (!out.empty()) out += '/';
  out += name(entry);
  return out;
}

std::vector<std::uint32_t> same_output_before(const BatchList& list) {
  std::vector<std::string> folded;
  if (platform::file_names_ignore_case()) {
    folded.resize(list.entries.size());
    for (std::size_t k = 0; k < list.entries.size(); ++k) {
      if (list.entries[k].unreadable) continue;
      std::string_view name = list.name(list.entries[k]);
      folded[k] = text::fold_case(name.substr(0, extension_dot(name)));
    }
  }
  const auto stem = [&](const BatchList::Entry& e) -> std::string_view {
    if (!folded.empty()) return folded[static_cast<std::size_t>(&e - list.entries.data())];
    std::string_view name = list.name(e);
    return name.substr(0, extension_dot(name));
  };
  // Each output's last entry so far, by directory and name before the
  // extension: one pass instead of a sort of the names, which a batch of
  // thousands of files waited for before its workers started.
  struct Output {
    std::uint32_t directory;
    std::string_view stem;
    bool operator==(const Output&) const = default;
  };
  struct OutputHash {
    std::size_t operator()(const Output& o) const noexcept {
      return std::hash<std::string_view>{}(o.stem) ^ (std::size_t{o.directory} * 0x9E3779B97F4A7C15ull);
    }
  };
  std::unordered_map<Output, std::uint32_t, OutputHash> last;
  last.reserve(list.entries.size());
  std::vector<std::uint32_t> before(list.entries.size(), kNoEntry);
  for (std::size_t k = 0; k < list.entries.size(); ++k) {
    const BatchList::Entry& entry = list.entries[k];
    if (entry.unreadable) continue;
    auto [it, first] = last.try_emplace(Output{entry.directory, stem(entry)}, static_cast<std::uint32_t>(k));
    if (!first) before[k] = std::exchange(it->second, static_cast<std::uint32_t>(k));
  }
  return before;
}

std::string BatchList::path(const Entry& entry) const {
  std::string out;
  path_into(*this, entry, out);
  return out;
}

std::string BatchList::output_path(const Entry& entry) const {
  std::string out;
  output_path_into(*this, entry, out);
  return out;
}

Result<BatchList> collect_batch_list(const fs::path& directory, const std::optional<platform::FileIdentity>& leave_out) {
  std::error_code error;
  BatchList list;
  auto top = platform::OpenDirectory::open(directory);
  if (!top) return std::unexpected(unreadable_directory(platform::path_string(directory), top.error()));
  std::optional<fs::path> where = top->location();
  if (!where) where = fs::canonical(directory, error);
  if (error)
    return std::unexpected(unreadable_directory(platform::path_string(directory), Error(platform::error_message(error))));
  Walk walk{list, std::move(*where), {}, leave_out};
  list.directories.push_back(platform::path_string(directory));
  list.identities.emplace_back();
  if (auto walked = walk.collect(0, std::move(*top), list.entries); !walked) return std::unexpected(walked.error());
  return list;
}

Result<std::vector<fs::path>> collect_html_files(const fs::path& directory) {
  auto list = collect_batch_list(directory);
  if (!list) return std::unexpected(list.error());
  std::vector<fs::path> files;
  for (const BatchList::Entry& entry : list->entries)
    if (!entry.unreadable) files.emplace_back(list->path(entry));
  return files;
}

Result<const platform::OpenDirectory*> FileAccess::directory(std::uint32_t d) {
  for (const Held& held : held_)
    if (held.index == d) return &held.directory;
  auto opened = platform::OpenDirectory::open_same(platform::to_path(list_.directories[d]), list_.identities[d]);
  if (!opened) return std::unexpected(opened.error());
  Held& slot = held_[next_slot_];
  next_slot_ = (next_slot_ + 1) % held_.size();
  slot.directory = std::move(*opened);
  slot.index = d;
  return &slot.directory;
}

Result<platform::FileIn> FileAccess::source(const BatchList::Entry& e) {
  path_into(list_, e, source_);
  auto directory = this->directory(e.directory);
  if (!directory) return std::unexpected(directory.error());
  return platform::FileIn{**directory, list_.names.data() + e.name_at, source_.c_str()};
}

}  // namespace vellumry::app
