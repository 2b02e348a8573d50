#include "app/batch.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "pipeline/pipeline.hpp"
#include "platform/directory.hpp"
#include "platform/io.hpp"
#include "platform/thread.hpp"
#include "util/text.hpp"

namespace vellumry::app {

namespace fs = std::filesystem;

namespace {

bool has_html_extension(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string_view ext = std::string_view(name).substr(dot + 1);
  return text::ascii_iequals(ext, "html") || text::ascii_iequals(ext, "htm");
}

// A path as it is printed: control characters escaped.
std::string shown(const fs::path& path) { return text::escape_controls(path.native()); }

Error unreadable_directory(const fs::path& directory, const Error& cause) {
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
  fs::path top;  // canonical
  std::set<platform::FileIdentity> visited;

  Result<void> collect(const fs::path& directory, std::vector<BatchEntry>& out) {
    if (auto self = platform::file_identity(directory); self && !visited.insert(*self).second) return {};
    // Links are followed; one that leads nowhere is neither a file nor a directory.
    auto entries = platform::list_directory(directory, platform::Links::Follow);
    if (!entries) return std::unexpected(unreadable_directory(directory, entries.error()));
    std::vector<BatchEntry> found;
    std::vector<fs::path> subdirectories;
    for (const platform::DirectoryEntry& entry : *entries) {
      fs::path path = directory / entry.name;
      if (entry.kind == platform::EntryKind::Directory) {
        // A link may lead anywhere; the walk stays inside the tree it was given.
        if (entry.link) {
          std::error_code error;
          fs::path target = fs::canonical(path, error);
          if (error || !inside(target, top)) continue;
        }
        subdirectories.push_back(std::move(path));
      } else if (entry.kind == platform::EntryKind::File && has_html_extension(entry.name)) {
        found.push_back({std::move(path), std::nullopt});
      }
    }
    for (const auto& sub : subdirectories) {
      // One directory that cannot be read is one failed entry; the rest of
      // the tree is still converted.
      if (auto walked = collect(sub, found); !walked) found.push_back({sub, walked.error()});
    }
    // Component by component, each compared as bytes: sub/b.html before sub.html.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path.compare(b.path) < 0; });
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return {};
  }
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

Converted convert_one(const fs::path& source, const fs::path& target, const BatchSteps& steps, bool verbose,
                      bool ahead, pipeline::Workspace& workspace) {
  Converted done;
  try {
    auto read = platform::read_file_into(source, workspace.input);
    if (read && !text::is_valid_utf8(workspace.input)) read = fail("stream did not contain valid UTF-8");
    if (!read) {
      done.read_failed = true;
      done.markdown = fail("Failed to read '" + shown(source) + "': " + read.error().message());
    } else {
      Diagnostics captured(verbose, &done.lines);
      done.markdown = steps.convert(workspace.input, captured, workspace);
      if (ahead && steps.prepare) done.prepared = steps.prepare(workspace.input, source, target);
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
  WorkerPool(const std::vector<const fs::path*>& sources, const std::vector<fs::path>& targets,
             const BatchSteps& steps, bool verbose, size_t workers)
      : sources_(sources), targets_(targets), steps_(steps), verbose_(verbose), results_(sources.size()),
        window_(4 * workers) {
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
  Converted take(size_t k) {
    std::unique_lock lock(mutex_);
    taken_ = k;
    // Workers held back by the window go on once half of it is free again,
    // not after every file: each wake-up is a trip through the kernel.
    if (idle_workers_ > 0 && next_ < taken_ + window_ / 2) work_.notify_all();
    if (threads_.empty() && !results_[k] && next_ <= k) {
      // No worker could be started: convert here.
      next_ = k + 1;
      lock.unlock();
      if (!sources_[k]) return Converted{};  // an entry with nothing to read
      return convert_one(*sources_[k], targets_[k], steps_, verbose_, false, caller_workspace_);
    }
    if (!results_[k]) {
      waiting_for_ = k;
      ready_.wait(lock, [&] { return results_[k].has_value(); });
      waiting_for_ = kNobody;
    }
    Converted done = std::move(*results_[k]);
    results_[k].reset();
    return done;
  }

  // A written Markdown buffer, for a worker to write its next file into.
  void recycle(std::string&& spent) {
    std::lock_guard lock(mutex_);
    if (spare_.size() < window_ && spent.capacity() <= pipeline::Workspace::kKeepBytes)
      spare_.push_back(std::move(spent));
  }

 private:
  // The converter recurses per nesting level, as on the conversion thread.
  static constexpr size_t kStackSize = 64 * 1024 * 1024;
  static constexpr size_t kNobody = SIZE_MAX;

  void work() {
    pipeline::Workspace workspace;  // this thread's buffers, for all its files
    for (;;) {
      size_t k;
      {
        std::unique_lock lock(mutex_);
        const auto may_take = [&] { return stopping_ || (next_ < sources_.size() && next_ < taken_ + window_); };
        if (!may_take()) {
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
      }
      Converted done =
          sources_[k] ? convert_one(*sources_[k], targets_[k], steps_, verbose_, true, workspace) : Converted{};
      bool wake = false;
      {
        std::lock_guard lock(mutex_);
        results_[k] = std::move(done);
        wake = waiting_for_ == k;
      }
      if (wake) ready_.notify_one();
    }
  }

  const std::vector<const fs::path*>& sources_;  // null: an entry that needs no conversion
  const std::vector<fs::path>& targets_;
  const BatchSteps& steps_;
  const bool verbose_;
  std::vector<std::optional<Converted>> results_;
  const size_t window_;
  std::mutex mutex_;
  std::condition_variable work_;   // workers wait here for the window to open
  std::condition_variable ready_;  // the caller waits here for its file
  size_t idle_workers_ = 0;
  size_t waiting_for_ = kNobody;  // the file the caller sleeps on
  size_t next_ = 0;   // the next file a worker takes
  size_t taken_ = 0;  // the file the caller waits for
  bool stopping_ = false;
  std::vector<std::string> spare_;       // written Markdown buffers, at most window_
  pipeline::Workspace caller_workspace_;  // when no worker could be started
  std::vector<platform::Thread> threads_;
};

}  // namespace

std::size_t default_batch_workers() { return std::max(1u, std::thread::hardware_concurrency()); }

Result<std::vector<BatchEntry>> collect_batch_entries(const fs::path& directory) {
  std::error_code error;
  Walk walk{fs::canonical(directory, error), {}};
  if (error) return std::unexpected(unreadable_directory(directory, Error(system_message(error.value()))));
  std::vector<BatchEntry> entries;
  if (auto walked = walk.collect(directory, entries); !walked) return std::unexpected(walked.error());
  return entries;
}

Result<std::vector<fs::path>> collect_html_files(const fs::path& directory) {
  auto entries = collect_batch_entries(directory);
  if (!entries) return std::unexpected(entries.error());
  std::vector<fs::path> files;
  for (BatchEntry& entry : *entries)
    if (!entry.unreadable) files.push_back(std::move(entry.path));
  return files;
}

Result<int> convert_directory(const fs::path& directory, const Diagnostics& diagnostics, const BatchSteps& steps,
                              std::size_t workers) {
  const std::string shown_directory = shown(directory);
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) return fail("Path '" + shown_directory + "' is not a directory");
  diagnostics.progress("Processing directory: " + shown_directory + "\n");

  auto entries = collect_batch_entries(directory);
  if (!entries) return std::unexpected(entries.error());
  if (entries->empty()) {
    diagnostics.print("No HTML files found in directory: " + shown_directory + "\n");
    return 0;
  }
  const size_t total = entries->size();
  diagnostics.progress("Found " + std::to_string(total) + " HTML file(s)\n");
  const bool progress = total != 1 || diagnostics.verbose();

  std::vector<fs::path> targets(total);
  std::vector<const fs::path*> sources(total, nullptr);
  std::vector<std::pair<fs::path, fs::path>> pairs;
  for (size_t k = 0; k < total; ++k) {
    if ((*entries)[k].unreadable) continue;
    sources[k] = &(*entries)[k].path;
    targets[k] = (*entries)[k].path;
    targets[k].replace_extension("md");
    pairs.emplace_back(*sources[k], targets[k]);
  }
  if (steps.begin) steps.begin(pairs);

  std::optional<WorkerPool> pool;
  if (workers > 0) pool.emplace(sources, targets, steps, diagnostics.verbose(), std::min(workers, total));
  pipeline::Workspace workspace;  // converting here, one file after another

  std::uint32_t succeeded = 0;
  std::uint32_t failed = 0;
  // Output -> the source it was written from. Every output is spelled the same
  // way (the walk's directory joined with a name), so the text is the key.
  std::unordered_map<std::string, const fs::path*> written;
  // A file's lines go out together, in one write where nothing else prints
  // between them: each write to standard error is a trip through the kernel.
  std::string lines;
  const auto flush = [&] {
    diagnostics.print(lines);
    lines.clear();
  };
  for (size_t k = 0; k < total; ++k) {
    const BatchEntry& entry = (*entries)[k];
    const fs::path& target = targets[k];
    if (progress) {
      lines += "[";
      lines += std::to_string(k + 1) + "/" + std::to_string(total) + "] Processing: " + shown(entry.path);
      if (!entry.unreadable) lines += " -> " + shown(target);
      lines += '\n';
    }

    Converted converted = pool         ? pool->take(k)
                          : sources[k] ? convert_one(entry.path, target, steps, diagnostics.verbose(), false, workspace)
                                       : Converted{};
    if (converted.panic) {
      flush();
      std::rethrow_exception(converted.panic);
    }

    auto outcome = [&]() -> Result<void> {
      if (entry.unreadable) return std::unexpected(*entry.unreadable);
      // a.html and a.htm both become a.md: the first one written stays.
      if (auto earlier = written.find(target.native()); earlier != written.end()) {
        return fail("Failed to write '" + shown(target) + "': already written from '" + shown(*earlier->second) +
                    "' in this run, not replaced by '" + shown(entry.path) + "'");
      }
      if (converted.read_failed) return std::unexpected(converted.markdown.error());
      Result<std::string> markdown = [&]() -> Result<std::string> {
        ConvertedFn replay = [&]() -> Result<std::string> {
          lines += converted.lines;
          return std::move(converted.markdown);
        };
        if (steps.localise) {
          // The image step prints as it goes, and calls `replay` in between.
          ConvertedFn replay_now = [&]() -> Result<std::string> {
            auto markdown = replay();
            flush();
            return markdown;
          };
          flush();
          return steps.localise(converted.html, entry.path, target, diagnostics, replay_now, converted.prepared);
        }
        return replay();
      }();
      if (!markdown) return std::unexpected(markdown.error());
      if (auto done = platform::write_file(target, *markdown); !done)
        return fail("Failed to write '" + shown(target) + "': " + done.error().message());
      written.emplace(target.native(), &entry.path);
      if (pool) {
        pool->recycle(std::move(*markdown));
      } else {
        workspace.recycle(std::move(*markdown));
      }
      return {};
    }();

    if (outcome) {
      ++succeeded;
      if (diagnostics.verbose()) lines += "    Success\n";
    } else {
      ++failed;
      lines += "    Error: " + outcome.error().message() + "\n";
    }
    flush();
  }

  if (total != 1) {
    diagnostics.print("\nSummary:\n  Total:   " + std::to_string(total) + "\n  Success: " + std::to_string(succeeded) +
                      "\n  Failed:  " + std::to_string(failed) + "\n");
  }
  if (failed == 0) return 0;
  return succeeded == 0 ? 1 : 2;
}

}  // namespace vellumry::app
