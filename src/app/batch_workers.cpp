#include "app/batch_workers.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "app/input.hpp"
#include "images/images.hpp"
#include "platform/paths.hpp"
#include "platform/thread.hpp"

namespace vellumry::app {

Result<void> make_output_folder(const std::filesystem::path& output, std::filesystem::path& made_folder) {
  if (!output.has_parent_path() || output.parent_path() == made_folder) return {};
  std::error_code made;
  std::filesystem::create_directories(output.parent_path(), made);
  if (made) return fail(platform::error_message(made));
  made_folder = output.parent_path();
  return {};
}

Result<platform::FileIn> output_in_directory(const BatchList& list, const BatchList::Entry& entry,
                                             const std::string& target, FileAccess& files) {
  // The output's name is the end of its path: the name before its extension, then ".md".
  const std::size_t output_name = target.size() - (extension_dot(list.name(entry)) + 3);
  auto directory = files.directory(entry.directory);
  if (!directory) return std::unexpected(directory.error());
  return platform::FileIn{**directory, target.c_str() + output_name, target.c_str()};
}

namespace {

// A new output's Markdown, written ahead into the output's directory; none
// for an output that is there already (the run loop replaces it) or where
// nothing can be written ahead. The run loop says what fails.
std::optional<platform::WrittenAhead> write_ahead(const BatchList& list, const BatchList::Entry& entry,
                                                  std::string_view markdown, FileAccess& files, OutputPlace& place) {
  place.target.clear();
  output_path_into(list, entry, place.target);
  if (list.output_root) {
    const std::filesystem::path output = platform::to_path(place.target);
    if (!make_output_folder(output, place.made_folder)) return std::nullopt;
    return platform::write_ahead(output, markdown);
  }
  if (entry.output_listed) return std::nullopt;
  auto output = output_in_directory(list, entry, place.target, files);
  if (!output) return std::nullopt;
  return platform::write_ahead(*output, markdown);
}

}  // namespace

Converted convert_one(const BatchList& list, std::size_t k, const BatchSteps& steps, bool verbose, bool ahead,
                      pipeline::Workspace& workspace, FileAccess& files, OutputPlace* place) {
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
      done.markdown = fail(platform::with_path_limits(
          "Failed to read '" + shown(files.source_path()) + "': " + read.error().message(),
          platform::to_path(files.source_path())));
    } else {
      Diagnostics captured(verbose, &done.lines);
      pipeline::TreeFn read_tree;
      if (steps.localise)
        read_tree = [&done](const html::DocumentTree& tree) { done.image_sources = images::find_image_sources(tree); };
      const std::string_view page = files.source_path();
      done.markdown = steps.convert_entry ? steps.convert_entry(k, workspace.input, page, captured, workspace, read_tree)
                                          : steps.convert(workspace.input, page, captured, workspace, read_tree);
      if (ahead && steps.prepare)
        done.localise = steps.prepare(done.image_sources, platform::to_path(files.source_path()),
                                      platform::to_path(list.output_path(entry)));
      if (place) done.written_ahead = write_ahead(list, entry, *done.markdown, files, *place);
    }
  } catch (...) {
    done.panic = std::current_exception();
  }
  workspace.finish_document();
  return done;
}

std::size_t default_batch_workers() { return platform::usable_cores(); }

std::size_t batch_workers(const cli::Args& args) {
  return args.jobs ? static_cast<std::size_t>(*args.jobs) : default_batch_workers();
}

WorkerPool::WorkerPool(const BatchList& list, const BatchSteps& steps, bool verbose, size_t workers,
                       const std::vector<std::uint32_t>* earlier_same_output)
    : list_(list), steps_(steps), verbose_(verbose), earlier_same_output_(earlier_same_output),
      total_(list.entries.size()), window_(4 * workers),
      results_(window_),
      batch_(std::max<size_t>(1, window_ / 2)), caller_files_(list) {
  for (size_t i = 0; i < workers; ++i) {
    auto thread = platform::Thread::start("vellumry-batch", kStackSize, [this] { work(); });
    if (!thread) break;  // fewer workers; the caller converts what none takes
    threads_.push_back(std::move(*thread));
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  threads_.clear();  // joins
}

Converted WorkerPool::take(size_t k, const std::function<void()>& long_wait, std::string&& spent) {
  const bool keep =
      spent.capacity() > std::string().capacity() && spent.capacity() <= pipeline::Workspace::kKeepBytes;
  if (keep && spent_.size() < window_) spent_.push_back(std::move(spent));
  // The caller is done with the result it took last, and with its file.
  if (handed_ahead_) written_ahead_.fetch_sub(1, std::memory_order_relaxed);
  const auto hand = [this](Converted&& done) {
    handed_ahead_ = done.written_ahead.has_value();
    return std::move(done);
  };
  // Results taken with an earlier one need no lock: they still count
  // against the window until the caller comes back for more.
  if (grabbed_next_ < grabbed_.size()) return hand(std::move(grabbed_[grabbed_next_++]));
  handed_ahead_ = false;

  std::unique_lock lock(mutex_);
  for (std::string& buffer : spent_)
    if (spare_.size() < window_) spare_.push_back(std::move(buffer));
  spent_.clear();
  taken_ = k;
  // Workers held back by the window go on once half of it is free again,
  // not after every file: each wake-up is a trip through the kernel. They
  // are woken with the lock released, so that none wakes only to wait for it.
  // Half free is enough: the caller takes half a window at a time, and
  // workers left asleep until all of it is free would have nothing ready
  // when the caller comes back.
  bool wake_workers = idle_workers_ > 0 && next_ <= taken_ + window_ / 2;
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
  return hand(std::move(done));
}

bool WorkerPool::caller_may_go() const {
  if (waiting_for_ == kNobody) return true;
  for (size_t j = waiting_for_; j < wake_at_; ++j)
    if (!slot(j)) return false;
  return true;
}

void WorkerPool::work() {
  pipeline::Workspace workspace;  // this thread's buffers, for all its files
  FileAccess files(list_);
  OutputPlace place;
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
    // A place among the files written ahead is taken first, and given back
    // when nothing was written ahead after all.
    const bool counted = earlier_same_output_ && (*earlier_same_output_)[k] == kNoEntry;
    const bool write_ahead = counted && written_ahead_.fetch_add(1, std::memory_order_relaxed) < kMostWrittenAhead;
    done = convert_one(list_, k, steps_, verbose_, true, workspace, files, write_ahead ? &place : nullptr);
    if (counted && !done->written_ahead) written_ahead_.fetch_sub(1, std::memory_order_relaxed);
  }
}

}  // namespace vellumry::app
