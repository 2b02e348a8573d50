#pragma once
// The batch's workers: the files converted ahead of the run loop on a few
// threads, handed back in list order.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch.hpp"
#include "app/batch_list.hpp"
#include "pipeline/pipeline.hpp"
#include "platform/io.hpp"
#include "platform/thread.hpp"

namespace vellumry::app {

// What a worker hands back for one file.
struct Converted {
  Result<std::string> markdown = std::string();  // or the read error
  std::vector<std::string> image_sources;        // found only when there is an image step
  std::string lines;                             // the conversion's diagnostics
  LocaliseFn localise;                           // the file's own image step, from the preparation
  std::exception_ptr panic;                      // a bug met on the worker, rethrown in order
  // The Markdown written ahead into the output's directory, for the run
  // loop to name in list order (when the output is new).
  std::optional<platform::WrittenAhead> written_ahead;
  bool read_failed = false;
};

// A thread's own for writing ahead: the output's path at hand, and the
// folder it made last when the tree is written elsewhere.
struct OutputPlace {
  std::string target;
  std::filesystem::path made_folder;
};

// The folder of an output written elsewhere, made with the folders above it
// unless it is `made_folder`, the one this thread made last (pages of one
// folder follow each other in the list: it is made once).
Result<void> make_output_folder(const std::filesystem::path& output, std::filesystem::path& made_folder);

// An output beside its source, `target` its path: its name in its directory,
// held open.
Result<platform::FileIn> output_in_directory(const BatchList& list, const BatchList::Entry& entry,
                                             const std::string& target, FileAccess& files);

// Reads, decodes and converts file k of the list with the thread's own
// workspace and files; `ahead`: on a worker, where the steps' preparation
// runs too. With `place`, the Markdown is also written ahead for a new
// output.
Converted convert_one(const BatchList& list, std::size_t k, const BatchSteps& steps, bool verbose, bool ahead,
                      pipeline::Workspace& workspace, FileAccess& files, OutputPlace* place = nullptr);

// Converts the files ahead of the caller on a few threads, at most `window`
// files beyond the one the caller waits for, so memory stays bounded.
class WorkerPool {
 public:
  // `earlier_same_output`, when given: the workers write each new output's
  // Markdown ahead (see convert_one), but for files that share their output
  // with an earlier one.
  WorkerPool(const BatchList& list, const BatchSteps& steps, bool verbose, size_t workers,
             const std::vector<std::uint32_t>* earlier_same_output = nullptr);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The result for file k, waiting for it; files are taken in order.
  // `long_wait` runs (without the lock) once the caller has waited a while.
  // `spent`: a written Markdown buffer, for a worker to write a later file into.
  Converted take(size_t k, const std::function<void()>& long_wait, std::string&& spent);

 private:
  // The converter recurses per nesting level, as on the conversion thread.
  static constexpr size_t kStackSize = 64 * 1024 * 1024;
  static constexpr size_t kNobody = SIZE_MAX;
  static constexpr auto kLongWait = std::chrono::milliseconds(200);
  // Files written ahead are held open until named: a pool of many workers
  // (a wide window) writes no more ahead at once than this, and leaves the
  // process descriptors for the files it reads.
  static constexpr size_t kMostWrittenAhead = 256;

  std::optional<Converted>& slot(size_t k) { return results_[k % window_]; }
  const std::optional<Converted>& slot(size_t k) const { return results_[k % window_]; }

  // Under the lock: the file the caller waits for is ready, and so are the
  // few after it.
  bool caller_may_go() const;

  void work();

  const BatchList& list_;
  const BatchSteps& steps_;
  const bool verbose_;
  const std::vector<std::uint32_t>* earlier_same_output_;  // null: nothing is written ahead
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
  std::atomic<size_t> written_ahead_ = 0;  // files written ahead and not yet named
  bool handed_ahead_ = false;              // the result handed out last held one
  pipeline::Workspace caller_workspace_;  // when no worker could be started
  FileAccess caller_files_;
  std::vector<platform::Thread> threads_;
};

}  // namespace vellumry::app
