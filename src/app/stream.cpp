#include "app/stream.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/json_lines.hpp"
#include "library/library.hpp"
#include "platform/io.hpp"
#include "platform/thread.hpp"
#include "util/text.hpp"

namespace vellumry::app {

namespace {

using Clock = std::chrono::steady_clock;

// The converter recurses per nesting level, as on the conversion thread.
constexpr std::size_t kStackSize = 64 * 1024 * 1024;
// Of a record too large to read whole, this much is read for its id.
constexpr std::size_t kIdPrefixBytes = 64 * 1024;
// Records read ahead of the one written next wait in memory: at most this
// many bytes of them (always at least one record), and a few per worker.
constexpr std::size_t kAheadBytes = std::size_t{256} << 20;
constexpr std::size_t kAheadPerWorker = 4;
// Lines written wait in one buffer up to this size.
constexpr std::size_t kOutputBuffer = 64 * 1024;

std::string error_line(const std::string& id, std::string_view message) {
  std::string out = "{\"id\":" + id + ",\"markdown\":null,\"title\":null,\"error\":";
  append_json_string(out, message);
  out += "}\n";
  return out;
}

// The id of a record, as far as its line shows one.
std::string record_id(std::string_view line) {
  StreamRecord record;
  (void)parse_record(line, record);
  return record.id;
}

struct Job {
  enum class State { Queued, Running, Done, Abandoned };
  std::string line;
  // Decided while reading (a record too large): the line to write as it is.
  std::optional<std::string> written;
  // The record's warnings, printed as its line is written.
  std::string warnings;
  State state = State::Queued;
  Clock::time_point started;
};

class Stream {
 public:
  Stream(const StreamOptions& options, const Diagnostics& diagnostics, std::size_t workers)
      : options_(options), diagnostics_(diagnostics), workers_(std::max<std::size_t>(1, workers)) {
    library::Options converter;
    converter.anchors = options.anchors;
    converter.wrap = options.wrap;
    converter.content = options.content;
    converter.front_matter = options.front_matter;
    converter.wanted.title = true;
    converter.wanted.warnings = true;
    converter_options_ = converter;
  }

  Result<int> run() {
    {
      std::unique_lock lock(mutex_);
      for (std::size_t i = 0; i < workers_; ++i) start_worker(lock);
    }
    if (live_workers_ == 0) return fail("Failed to start the stream's workers");
    auto reader = platform::Thread::start("vellumry-stream-reader", kStackSize, [this] { read_all(); });
    if (!reader) {
      stop_workers();
      return fail("Failed to start the stream's reader: " + reader.error().message());
    }
    if (const Result<void> written = write_all(); !written) {
      // Nobody can take the records any more: the run ends here, with the
      // reader and the workers wherever they are (the reader may wait on
      // standard input for ever).
      diagnostics_.print("Error: " + written.error().message() + "\n");
      std::fflush(nullptr);
      std::_Exit(1);
    }
    reader->join();
    if (reader_error_) {
      stop_workers_and_exit_if_stuck(1);
      return fail("Failed to read from stdin: " + *reader_error_);
    }
    stop_workers_and_exit_if_stuck(0);
    return 0;
  }

 private:
  // Under the lock.
  void start_worker(std::unique_lock<std::mutex>&) {
    auto thread = platform::Thread::start("vellumry-stream", kStackSize, [this] { work(); });
    if (!thread) return;
    ++live_workers_;
    threads_.push_back(std::move(*thread));
  }

  // A line read: its record, or the line written for it already.
  struct Read {
    std::string line;
    std::optional<std::string> written;
  };

  void read_all() {
    std::string chunk(1 << 16, '\0');
    std::string line;
    bool too_large = false;
    // The records of one read are handed over together: one lock and one
    // wake-up for all of them.
    std::vector<Read> batch;
    auto finish_line = [&] {
      if (too_large) {
        batch.push_back({std::string(), error_line(record_id(line), "the record is larger than " +
                                                                       std::to_string(options_.max_record_bytes) +
                                                                       " bytes")});
      } else if (line.find_first_not_of(" \t\r") != std::string::npos) {
        batch.push_back({std::move(line), std::nullopt});
      }
      line = std::string();
      too_large = false;
    };
    for (;;) {
      auto got = platform::read_stdin_some(chunk.data(), chunk.size());
      if (!got) {
        std::lock_guard lock(mutex_);
        reader_error_ = got.error().message();
        break;
      }
      if (*got == 0) break;
      std::string_view data(chunk.data(), *got);
      while (!data.empty()) {
        const std::size_t end = data.find('\n');
        const std::string_view piece = data.substr(0, end);
        if (!too_large) {
          if (line.size() + piece.size() > options_.max_record_bytes) {
            too_large = true;
            const std::size_t keep = line.size() < kIdPrefixBytes ? kIdPrefixBytes - line.size() : 0;
            line.append(piece.substr(0, std::min(keep, piece.size())));
          } else {
            line.append(piece);
          }
        }
        if (end == std::string_view::npos) break;
        finish_line();
        data.remove_prefix(end + 1);
      }
      push(batch);
    }
    // A last line without its line feed is a record too (a cut one reads as
    // malformed).
    finish_line();
    push(batch);
    std::lock_guard lock(mutex_);
    reader_done_ = true;
    done_.notify_all();
  }

  void push(std::vector<Read>& batch) {
    if (batch.empty()) return;
    std::unique_lock lock(mutex_);
    std::size_t queued = 0;
    const auto wake = [&] {
      if (queued > 1) {
        work_.notify_all();
      } else if (queued == 1) {
        work_.notify_one();
      }
      queued = 0;
      done_.notify_one();
    };
    for (Read& read : batch) {
      const std::size_t bytes = read.line.size();
      const auto room = [&] {
        return order_.empty() ||
               (order_.size() < kAheadPerWorker * workers_ && ahead_bytes_ + bytes <= kAheadBytes);
      };
      if (!room()) {
        wake();
        room_.wait(lock, room);
      }
      auto job = std::make_shared<Job>();
      job->line = std::move(read.line);
      ahead_bytes_ += bytes;
      if (read.written) {
        job->written = std::move(read.written);
        job->state = Job::State::Done;
      } else {
        queue_.push_back(job);
        ++queued;
      }
      order_.push_back(std::move(job));
    }
    wake();
    batch.clear();
  }

  void work() {
    std::optional<library::Converter> converter(std::in_place, converter_options_);
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) break;
      std::shared_ptr<Job> job = std::move(queue_.front());
      queue_.pop_front();
      job->state = Job::State::Running;
      job->started = Clock::now();
      // The writer may be waiting for this one: its time runs from now.
      if (order_.front() == job) done_.notify_one();
      lock.unlock();
      std::string warnings;
      std::string written = convert_record(*converter, job->line, warnings);
      if (written.empty()) {
        // Memory ran out mid-page: a fresh workspace for the next one.
        converter.emplace(converter_options_);
        written = error_line(record_id(job->line), "out of memory");
      }
      lock.lock();
      if (job->state == Job::State::Abandoned) {
        // A worker took this one's place when its record ran out of time.
        --abandoned_running_;
        break;
      }
      job->written = std::move(written);
      job->warnings = std::move(warnings);
      job->state = Job::State::Done;
      // The writer waits for the first record only.
      if (order_.front() == job) done_.notify_one();
    }
    --live_workers_;
  }

  // The record's line, and its warnings, each naming the record, into `warnings`.
  std::string convert_record(library::Converter& converter, const std::string& line, std::string& warnings) {
    StreamRecord record;
    try {
      if (auto parsed = parse_record(line, record); !parsed) return error_line(record.id, parsed.error().message());
      if (record.html && record.html_base64)
        return error_line(record.id, "the record has both \"html\" and \"html_base64\"");
      const std::optional<std::string_view> url =
          record.url ? std::optional<std::string_view>(*record.url) : std::nullopt;
      library::Page page;
      if (record.html) {
        page = converter.convert_text(*record.html, url);
      } else if (record.html_base64) {
        auto bytes = decode_base64(*record.html_base64);
        if (!bytes) return error_line(record.id, "\"html_base64\" is not base64");
        const std::optional<std::string_view> charset =
            record.charset ? std::optional<std::string_view>(*record.charset) : std::nullopt;
        auto converted = converter.convert(*bytes, url, charset);
        if (!converted) return error_line(record.id, converted.error().message);
        page = std::move(*converted);
      } else {
        return error_line(record.id, "the record has no \"html\" or \"html_base64\"");
      }
      for (std::string_view warning : page.warnings) {
        warning.remove_prefix(std::min(warning.size(), std::string_view("Warning: ").size()));
        warnings += "Warning: record " + text::escape_controls(record.id) + ": ";
        warnings += warning;
        warnings += '\n';
      }
      std::string out;
      out.reserve(page.markdown.size() + page.markdown.size() / 16 + record.id.size() + 64);
      out += "{\"id\":";
      out += record.id;
      out += ",\"markdown\":";
      append_json_string(out, page.markdown);
      out += ",\"title\":";
      if (page.title) {
        append_json_string(out, *page.title);
      } else {
        out += "null";
      }
      out += ",\"error\":null}\n";
      return out;
    } catch (const std::bad_alloc&) {
      return std::string();
    }
  }

  Result<void> write_all() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (order_.empty()) {
        if (reader_done_) break;
        if (auto flushed = flush(lock); !flushed) return flushed;
        if (order_.empty() && !reader_done_) done_.wait(lock);
        continue;
      }
      Job& head = *order_.front();
      if (head.state == Job::State::Done) {
        warnings_ += head.warnings;
        output_ += *head.written;
        ahead_bytes_ -= head.line.size();
        order_.pop_front();
        room_.notify_one();
        if (output_.size() >= kOutputBuffer)
          if (auto flushed = flush(lock); !flushed) return flushed;
        continue;
      }
      if (head.state == Job::State::Running && Clock::now() - head.started >= options_.record_timeout) {
        output_ += error_line(record_id(head.line), "the record took longer than " + seconds(options_.record_timeout) +
                                             " to convert");
        head.state = Job::State::Abandoned;
        ++abandoned_running_;
        ahead_bytes_ -= head.line.size();
        order_.pop_front();
        room_.notify_one();
        // Its worker is gone until its record is done: another takes its place.
        start_worker(lock);
        continue;
      }
      // Lines written so far leave before the wait.
      if (auto flushed = flush(lock); !flushed) return flushed;
      if (order_.front()->state == Job::State::Running) {
        done_.wait_until(lock, order_.front()->started + options_.record_timeout);
      } else if (order_.front()->state == Job::State::Queued) {
        done_.wait(lock);
      }
    }
    return flush(lock);
  }

  // Writes what waits, without the lock.
  Result<void> flush(std::unique_lock<std::mutex>& lock) {
    if (output_.empty() && warnings_.empty()) return {};
    std::string out = std::move(output_);
    output_ = std::string();
    std::string warnings = std::move(warnings_);
    warnings_ = std::string();
    lock.unlock();
    if (!warnings.empty()) diagnostics_.print(warnings);
    auto written = platform::write_stdout(out);
    lock.lock();
    if (!written) return fail("Failed to write to stdout: " + written.error().message());
    // A reader that has gone wants nothing more: the rest goes nowhere, quietly.
    out.clear();
    if (output_.empty()) output_ = std::move(out);
    return {};
  }

  static std::string seconds(std::chrono::milliseconds ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(ms.count()) / 1000.0);
    return text;
  }

  void stop_workers() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    work_.notify_all();
  }

  // Every line is out. Workers still on a record that ran out of time would
  // keep the process alive until they are done: the run ends without them.
  void stop_workers_and_exit_if_stuck(int status) {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    work_.notify_all();
    if (abandoned_running_ > 0) {
      lock.unlock();
      std::fflush(nullptr);
      std::_Exit(status);
    }
    std::vector<platform::Thread> threads = std::move(threads_);
    lock.unlock();
    for (auto& thread : threads) thread.join();
  }

  const StreamOptions& options_;
  const Diagnostics& diagnostics_;
  const std::size_t workers_;
  library::Options converter_options_;

  std::mutex mutex_;
  std::condition_variable work_;  // a record queued, or the workers are to stop
  std::condition_variable done_;  // a record queued, taken or done; the reader finished
  std::condition_variable room_;  // a line written: the reader may read on
  std::deque<std::shared_ptr<Job>> order_;  // every record not yet written, in order
  std::deque<std::shared_ptr<Job>> queue_;  // records no worker has taken yet
  std::size_t ahead_bytes_ = 0;
  std::vector<platform::Thread> threads_;
  std::size_t live_workers_ = 0;
  std::size_t abandoned_running_ = 0;
  bool reader_done_ = false;
  bool stopping_ = false;
  std::optional<std::string> reader_error_;
  std::string output_;
  std::string warnings_;  // the warnings of the records in output_
};

}  // namespace

Result<int> stream_run(const StreamOptions& options, const Diagnostics& diagnostics, std::size_t workers) {
  return Stream(options, diagnostics, workers).run();
}

}  // namespace vellumry::app
