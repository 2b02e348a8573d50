#include "app/batch.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "app/input.hpp"
#include "pipeline/pipeline.hpp"
#include "platform/directory.hpp"
#include "platform/interrupt.hpp"
#include "platform/io.hpp"
#include "platform/paths.hpp"
#include "platform/terminal.hpp"
#include "platform/thread.hpp"
#include "util/text.hpp"

namespace vellumry::app {

namespace fs = std::filesystem;

namespace {

// Where the extension of a file name begins (its last dot), or npos when it
// has none: a name whose only dot is its first character has none.
std::size_t extension_dot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == 0 ? std::string_view::npos : dot;
}

bool has_html_extension(std::string_view name) {
  const std::size_t dot = extension_dot(name);
  if (dot == std::string_view::npos) return false;
  std::string_view ext = name.substr(dot + 1);
  return text::ascii_iequals(ext, "html") || text::ascii_iequals(ext, "htm");
}

// A directory's path joined with a name, as a path type joins them: a
// separator unless the directory ends in one.
void join_into(std::string& out, std::string_view directory, std::string_view name) {
  out.assign(directory);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
}

// A path as it is printed: control characters escaped.
std::string shown(std::string_view path) { return text::escape_controls(path); }

// The same, appended: most paths have no control characters and go as they are.
void append_shown(std::string& out, std::string_view path) {
  const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7F;
  });
  if (plain) {
    out += path;
  } else {
    out += shown(path);
  }
}

void append_number(std::string& out, std::size_t n) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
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

constexpr std::uint32_t kNone = UINT32_MAX;

// An entry's path and its output's path (see BatchList), into a buffer.
void path_into(const BatchList& list, const BatchList::Entry& entry, std::string& out) {
  if (entry.unreadable) {
    out.assign(list.directories[entry.directory]);
  } else {
    join_into(out, list.directories[entry.directory], list.name(entry));
  }
}

void output_path_into(const BatchList& list, const BatchList::Entry& entry, std::string& out) {
  const std::string_view file = list.name(entry);
  join_into(out, list.directories[entry.directory], file.substr(0, extension_dot(file)));
  out += ".md";
}

struct Walk {
  BatchList& list;
  fs::path top;  // canonical
  std::set<platform::FileIdentity> visited;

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
      std::uint32_t inner = kNone;  // in `walked`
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
        if (child.inner != kNone) out.insert(out.end(), walked[child.inner].begin(), walked[child.inner].end());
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

// For each entry, the entry before it in the list with the same output, or
// kNone: a.html and a.htm both become a.md. Outputs are the same exactly
// when directory and name before the extension are; where the system's names
// ignore case, names that differ only in case are the same too (A.html and
// a.html both write a.md there).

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
  std::vector<std::uint32_t> order;
  for (std::size_t k = 0; k < list.entries.size(); ++k)
    if (!list.entries[k].unreadable) order.push_back(static_cast<std::uint32_t>(k));
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const auto& ea = list.entries[a];
    const auto& eb = list.entries[b];
    if (ea.directory != eb.directory) return ea.directory < eb.directory;
    if (auto c = stem(ea).compare(stem(eb)); c != 0) return c < 0;
    return a < b;
  });
  std::vector<std::uint32_t> before(list.entries.size(), kNone);
  for (std::size_t i = 1; i < order.size(); ++i) {
    const auto& previous = list.entries[order[i - 1]];
    const auto& current = list.entries[order[i]];
    if (previous.directory == current.directory && stem(previous) == stem(current)) before[order[i]] = order[i - 1];
  }
  return before;
}

// A thread's way to the files of the list: the directories it used last,
// held open, and the paths of the file at hand. A directory is opened only
// while it is still the one the walk listed: one swapped for another since
// (a link to elsewhere among them) is an error for each of its files.
class FileAccess {
 public:
  explicit FileAccess(const BatchList& list) : list_(list) {}

  Result<const platform::OpenDirectory*> directory(std::uint32_t d) {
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
  Result<platform::FileIn> source(const BatchList::Entry& e) {
    path_into(list_, e, source_);
    auto directory = this->directory(e.directory);
    if (!directory) return std::unexpected(directory.error());
    return platform::FileIn{**directory, list_.names.data() + e.name_at, source_.c_str()};
  }
  const std::string& source_path() const { return source_; }

 private:
  struct Held {
    std::uint32_t index = kNone;
    platform::OpenDirectory directory;
  };
  const BatchList& list_;
  std::array<Held, 4> held_;  // a file's directory and those around it in the list
  std::size_t next_slot_ = 0;
  std::string source_;
};

// What a worker hands back for one file.
struct Converted {
  Result<std::string> markdown = std::string();  // or the read or conversion error
  std::string html;                              // kept only when the image step needs it
  std::string lines;                             // the conversion's diagnostics
  std::shared_ptr<void> prepared;                // what the steps' preparation gave
  std::exception_ptr panic;                      // a bug met on the worker, rethrown in order
  bool read_failed = false;
};

Converted convert_one(const BatchList& list, std::size_t k, const BatchSteps& steps, bool verbose, bool ahead,
                      pipeline::Workspace& workspace, FileAccess& files) {
  const BatchList::Entry& entry = list.entries[k];
  if (entry.unreadable) return {};  // nothing to read
  Converted done;
  try {
    auto source = files.source(entry);
    auto read = source ? platform::read_file_into(*source, workspace.input) : Result<void>(std::unexpected(source.error()));
    if (read) {
      auto decoded = decode_input(workspace.input);
      if (!decoded) {
        read = std::unexpected(decoded.error());
      } else if (*decoded == Decoding::Guessed) {
        done.lines += guessed_warning(shown(files.source_path()));
      }
    }
    if (!read) {
      done.read_failed = true;
      done.markdown = fail("Failed to read '" + shown(files.source_path()) + "': " + read.error().message());
    } else {
      Diagnostics captured(verbose, &done.lines);
      done.markdown = steps.convert(workspace.input, captured, workspace);
      if (ahead && steps.prepare)
        done.prepared =
            steps.prepare(workspace.input, platform::to_path(files.source_path()), platform::to_path(list.output_path(entry)));
      if (steps.localise) done.html = std::move(workspace.input);
    }
  } catch (...) {
    done.panic = std::current_exception();
  }
  workspace.finish_document();
  return done;
}

// Converts the files ahead of the caller on a few threads, at most `window`
// files beyond the one the caller waits for, so memory stays bounded.
class WorkerPool {
 public:
  WorkerPool(const BatchList& list, const BatchSteps& steps, bool verbose, size_t workers)
      : list_(list), steps_(steps), verbose_(verbose), total_(list.entries.size()), window_(4 * workers),
        results_(window_),
        batch_(std::max<size_t>(1, window_ / 2)), caller_files_(list) {
    for (size_t i = 0; i < workers; ++i) {
      auto thread = platform::Thread::start("vellumry-batch", kStackSize, [this] { work(); });
      if (!thread) break;  // fewer workers; the caller converts what none takes
      threads_.push_back(std::move(*thread));
    }
  }
  ~WorkerPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    threads_.clear();  // joins
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The result for file k, waiting for it; files are taken in order.
  // `long_wait` runs (without the lock) once the caller has waited a while.
  // `spent`: a written Markdown buffer, for a worker to write a later file into.
  Converted take(size_t k, const std::function<void()>& long_wait, std::string&& spent) {
    const bool keep =
        spent.capacity() > std::string().capacity() && spent.capacity() <= pipeline::Workspace::kKeepBytes;
    if (keep && spent_.size() < window_) spent_.push_back(std::move(spent));
    // Results taken with an earlier one need no lock: they still count
    // against the window until the caller comes back for more.
    if (grabbed_next_ < grabbed_.size()) return std::move(grabbed_[grabbed_next_++]);

    std::unique_lock lock(mutex_);
    for (std::string& buffer : spent_)
      if (spare_.size() < window_) spare_.push_back(std::move(buffer));
    spent_.clear();
    taken_ = k;
    // Workers held back by the window go on once half of it is free again,
    // not after every file: each wake-up is a trip through the kernel. They
    // are woken with the lock released, so that none wakes only to wait for it.
    bool wake_workers = idle_workers_ > 0 && next_ < taken_ + window_ / 2;
    if (threads_.empty() && !slot(k) && next_ <= k) {
      // No worker could be started: convert here.
      next_ = k + 1;
      lock.unlock();
      return convert_one(list_, k, steps_, verbose_, false, caller_workspace_, caller_files_);
    }
    if (!slot(k)) {
      if (wake_workers) {
        lock.unlock();
        work_.notify_all();
        wake_workers = false;
        lock.lock();
      }
      // Woken when a few files are ready, not each one: the caller then
      // writes them in one go while the workers go on.
      waiting_for_ = k;
      wake_at_ = std::min(k + batch_, total_);
      if (!ready_.wait_for(lock, kLongWait, [&] { return caller_may_go(); })) {
        lock.unlock();
        long_wait();
        lock.lock();
        ready_.wait(lock, [&] { return caller_may_go(); });
      }
      waiting_for_ = kNobody;
    }
    Converted done = std::move(*slot(k));
    slot(k).reset();
    // The ready files after it come along, up to half a window.
    grabbed_.clear();
    grabbed_next_ = 0;
    for (size_t j = k + 1; j < std::min(k + batch_, total_) && slot(j); ++j) {
      grabbed_.push_back(std::move(*slot(j)));
      slot(j).reset();
    }
    lock.unlock();
    if (wake_workers) work_.notify_all();
    return done;
  }

 private:
  // The converter recurses per nesting level, as on the conversion thread.
  static constexpr size_t kStackSize = 64 * 1024 * 1024;
  static constexpr size_t kNobody = SIZE_MAX;
  static constexpr auto kLongWait = std::chrono::milliseconds(200);

  std::optional<Converted>& slot(size_t k) { return results_[k % window_]; }
  const std::optional<Converted>& slot(size_t k) const { return results_[k % window_]; }

  // Under the lock: the file the caller waits for is ready, and so are the
  // few after it.
  bool caller_may_go() const {
    if (waiting_for_ == kNobody) return true;
    for (size_t j = waiting_for_; j < wake_at_; ++j)
      if (!slot(j)) return false;
    return true;
  }

  void work() {
    pipeline::Workspace workspace;  // this thread's buffers, for all its files
    FileAccess files(list_);
    std::optional<Converted> done;
    size_t k = 0;
    for (;;) {
      std::unique_lock lock(mutex_);
      // The caller is woken once, with the lock released: after this worker
      // has taken its next file, or before it waits for one.
      bool wake_caller = false;
      if (done) {
        slot(k) = std::move(*done);
        done.reset();
        if (waiting_for_ != kNobody && caller_may_go()) {
          waiting_for_ = kNobody;
          wake_caller = true;
        }
      }
      const auto may_take = [&] { return stopping_ || (next_ < total_ && next_ < taken_ + window_); };
      if (!may_take()) {
        if (wake_caller) {
          lock.unlock();
          ready_.notify_one();
          wake_caller = false;
          lock.lock();
        }
        ++idle_workers_;
        work_.wait(lock, may_take);
        --idle_workers_;
      }
      if (stopping_) return;
      k = next_++;
      if (!spare_.empty()) {
        workspace.recycle(std::move(spare_.back()));
        spare_.pop_back();
      }
      lock.unlock();
      if (wake_caller) ready_.notify_one();
      done = convert_one(list_, k, steps_, verbose_, true, workspace, files);
    }
  }

  const BatchList& list_;
  const BatchSteps& steps_;
  const bool verbose_;
  const size_t total_;
  const size_t window_;
  // The results of files k, k + window_, ... share a slot: a worker takes a
  // file only when the caller has taken the one a window before it.
  std::vector<std::optional<Converted>> results_;
  const size_t batch_;  // files the caller waits for at once
  std::mutex mutex_;
  std::condition_variable work_;   // workers wait here for the window to open
  std::condition_variable ready_;  // the caller waits here for its files
  size_t idle_workers_ = 0;
  size_t waiting_for_ = kNobody;  // the file the caller sleeps on
  size_t wake_at_ = 0;            // ... and the end of the files it wants ready with it
  size_t next_ = 0;   // the next file a worker takes
  size_t taken_ = 0;  // the file the caller waits for
  bool stopping_ = false;
  std::vector<std::string> spare_;        // written Markdown buffers, at most window_
  // The caller's own: files taken along with an earlier one, and written
  // buffers not yet handed over.
  std::vector<Converted> grabbed_;
  size_t grabbed_next_ = 0;
  std::vector<std::string> spent_;
  pipeline::Workspace caller_workspace_;  // when no worker could be started
  FileAccess caller_files_;
  std::vector<platform::Thread> threads_;
};

// The batch's lines for standard error. A file's lines go out together, in
// one write. When standard error is not a terminal, the lines of several
// files are gathered into writes of at most a pipe's atomic size, so that no
// other writer's text lands inside them; held lines go out before anything
// else is printed, after a while, at the end, and when a signal ends the run.
class BatchLines {
 public:
  BatchLines(const Diagnostics& diagnostics, bool gather) : diagnostics_(diagnostics), gather_(gather) {
    if (gather_) platform::cleanup::locked([&] { platform::cleanup::set_pending_output(&held_); });
  }
  ~BatchLines() {
    flush();
    if (gather_) platform::cleanup::locked([&] { platform::cleanup::set_pending_output(nullptr); });
  }
  BatchLines(const BatchLines&) = delete;
  BatchLines& operator=(const BatchLines&) = delete;

  // The lines of the file at hand.
  std::string& file() { return file_; }

  // The file's lines are complete.
  void file_done() {
    if (!gather_) {
      diagnostics_.print(file_);
      file_.clear();
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (held_.size() + file_.size() > kAtomicWrite) write_held();
    if (held_.empty()) held_since_ = now;
    platform::cleanup::locked([&] { held_ += file_; });
    file_.clear();
    if (held_.size() >= kAtomicWrite || now - held_since_ >= kHoldAtMost) write_held();
  }

  // Everything held and the file's lines so far go out now.
  void flush() {
    write_held();
    if (!file_.empty()) diagnostics_.print(file_);
    file_.clear();
  }

  // The held lines go out now (the file's lines are kept).
  void write_held() {
    if (held_.empty()) return;
    platform::cleanup::locked([&] {
      diagnostics_.print(held_);
      held_.clear();
    });
  }

 private:
  static constexpr std::size_t kAtomicWrite = 4096;  // PIPE_BUF on Linux
  static constexpr auto kHoldAtMost = std::chrono::milliseconds(200);
  const Diagnostics& diagnostics_;
  const bool gather_;
  std::string file_;
  std::string held_;
  std::chrono::steady_clock::time_point held_since_;
};

}  // namespace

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

std::size_t default_batch_workers() { return std::max(1u, std::thread::hardware_concurrency()); }

Result<BatchList> collect_batch_list(const fs::path& directory) {
  std::error_code error;
  BatchList list;
  auto top = platform::OpenDirectory::open(directory);
  if (!top) return std::unexpected(unreadable_directory(platform::path_string(directory), top.error()));
  std::optional<fs::path> where = top->location();
  if (!where) where = fs::canonical(directory, error);
  if (error)
    return std::unexpected(unreadable_directory(platform::path_string(directory), Error(platform::error_message(error))));
  Walk walk{list, std::move(*where), {}};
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

Result<int> convert_directory(const fs::path& directory, const Diagnostics& diagnostics, const BatchSteps& steps,
                              std::size_t workers) {
  const std::string shown_directory = shown(platform::path_string(directory));
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) return fail("Path '" + shown_directory + "' is not a directory");
  diagnostics.progress("Processing directory: " + shown_directory + "\n");

  auto collected = collect_batch_list(directory);
  if (!collected) return std::unexpected(collected.error());
  const BatchList& list = *collected;
  if (list.entries.empty()) {
    diagnostics.print("No HTML files found in directory: " + shown_directory + "\n");
    return 0;
  }
  const size_t total = list.entries.size();
  diagnostics.progress("Found " + std::to_string(total) + " HTML file(s)\n");
  const bool progress = total != 1 || diagnostics.verbose();

  if (steps.begin) {
    std::vector<std::pair<fs::path, fs::path>> pairs;
    for (const BatchList::Entry& entry : list.entries)
      if (!entry.unreadable) pairs.emplace_back(list.path(entry), list.output_path(entry));
    steps.begin(pairs);
  }
  const std::vector<std::uint32_t> earlier_same_output = same_output_before(list);
  std::vector<bool> written(total, false);

  std::optional<WorkerPool> pool;
  if (workers > 0) pool.emplace(list, steps, diagnostics.verbose(), std::min(workers, total));
  pipeline::Workspace workspace;  // converting here, one file after another
  FileAccess files(list);         // for the outputs (and the inputs when converting here)

  std::uint32_t succeeded = 0;
  std::uint32_t failed = 0;
  BatchLines lines(diagnostics, !platform::stderr_is_terminal());
  std::string& own = lines.file();
  const std::function<void()> show_progress = [&] { lines.write_held(); };
  std::string spent;  // the Markdown buffer last written, for the workers
  std::string source;  // the paths of the file at hand, their buffers kept
  std::string target;
  std::string quiet_line;
  // On a terminal, one line shows where the run is instead of a line per
  // file (verbose runs keep their lines); it is gone when the run ends.
  const bool live = progress && !diagnostics.verbose() && diagnostics.shows_status();
  const auto started = std::chrono::steady_clock::now();
  struct ClearStatus {
    const Diagnostics& diagnostics;
    ~ClearStatus() { diagnostics.clear_status(); }
  } clear_status{diagnostics};
  for (size_t k = 0; k < total; ++k) {
    const BatchList::Entry& entry = list.entries[k];
    path_into(list, entry, source);
    target.clear();
    if (!entry.unreadable) output_path_into(list, entry, target);
    // Quiet runs, and a terminal showing the file at hand in place, print a
    // file's progress line only with its error.
    std::string& line = diagnostics.quiet() || live ? quiet_line : own;
    quiet_line.clear();
    if (live) {
      std::string now = "[";
      append_number(now, k + 1);
      now += '/';
      append_number(now, total);
      now += "] ";
      append_shown(now, source);
      now += " (";
      append_number(now, static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::steady_clock::now() - started).count()));
      now += "s)";
      diagnostics.status(now);
    }
    if (progress) {
      line += '[';
      append_number(line, k + 1);
      line += '/';
      append_number(line, total);
      line += "] Processing: ";
      append_shown(line, source);
      if (!entry.unreadable) {
        line += " -> ";
        append_shown(line, target);
      }
      line += '\n';
    }

    Converted converted = pool ? pool->take(k, show_progress, std::move(spent))
                               : convert_one(list, k, steps, diagnostics.verbose(), false, workspace, files);
    if (converted.panic) {
      lines.flush();
      std::rethrow_exception(converted.panic);
    }

    auto outcome = [&]() -> Result<void> {
      if (entry.unreadable) return std::unexpected(list.errors[entry.name_at]);
      // a.html and a.htm both become a.md: the first one written stays.
      for (std::uint32_t j = earlier_same_output[k]; j != kNone; j = earlier_same_output[j]) {
        if (!written[j]) continue;
        return fail("Failed to write '" + shown(target) + "': already written from '" +
                    shown(list.path(list.entries[j])) + "' in this run, not replaced by '" + shown(source) + "'");
      }
      if (converted.read_failed) return std::unexpected(converted.markdown.error());
      Result<std::string> markdown = [&]() -> Result<std::string> {
        ConvertedFn replay = [&]() -> Result<std::string> {
          own += converted.lines;
          return std::move(converted.markdown);
        };
        if (steps.localise) {
          // The image step prints as it goes, and calls `replay` in between.
          ConvertedFn replay_now = [&]() -> Result<std::string> {
            auto markdown = replay();
            lines.flush();
            return markdown;
          };
          lines.flush();
          return steps.localise(converted.html, platform::to_path(source), platform::to_path(target), diagnostics, replay_now,
                                converted.prepared);
        }
        return replay();
      }();
      if (!markdown) return std::unexpected(markdown.error());
      // The output's name is the end of its path: the name before its extension, then ".md".
      const std::size_t output_name = target.size() - (extension_dot(list.name(entry)) + 3);
      auto directory = files.directory(entry.directory);
      if (!directory) return fail("Failed to write '" + shown(target) + "': " + directory.error().message());
      const platform::FileIn output{**directory, target.c_str() + output_name, target.c_str()};
      // Absent when listed, unless an earlier file of this run wrote it.
      const bool absent = !entry.output_listed && earlier_same_output[k] == kNone;
      if (auto done = platform::write_file(output, *markdown, absent); !done)
        return fail("Failed to write '" + shown(target) + "': " + done.error().message());
      written[k] = true;
      if (pool) {
        spent = std::move(*markdown);
      } else {
        workspace.recycle(std::move(*markdown));
      }
      return {};
    }();

    if (outcome) {
      ++succeeded;
      if (diagnostics.verbose()) own += "    Success\n";
    } else {
      ++failed;
      own += quiet_line;
      own += "    Error: " + outcome.error().message() + "\n";
    }
    lines.file_done();
  }
  lines.flush();
  diagnostics.clear_status();

  if (total != 1) {
    diagnostics.info("\nSummary:\n  Total:   " + std::to_string(total) + "\n  Success: " + std::to_string(succeeded) +
                      "\n  Failed:  " + std::to_string(failed) + "\n");
  }
  if (failed == 0) return 0;
  return succeeded == 0 ? 1 : 2;
}

}  // namespace vellumry::app
