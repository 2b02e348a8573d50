// The batch's run loop: each file of the list in order, its progress line,
// its conversion (done ahead by the workers), its output written and the
// summary at the end.
#include "app/batch.hpp"

#include <chrono>
#include <charconv>
#include <exception>
#include <optional>
#include <utility>

#include "app/batch_lines.hpp"
#include "app/batch_list.hpp"
#include "app/batch_workers.hpp"
#include "pipeline/pipeline.hpp"
#include "platform/io.hpp"
#include "platform/paths.hpp"
#include "platform/terminal.hpp"

namespace vellumry::app {

namespace fs = std::filesystem;

namespace {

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

}  // namespace

Result<int> convert_directory(const fs::path& directory, const Diagnostics& diagnostics, const BatchSteps& steps,
                              std::size_t workers) {
  const std::string shown_directory = shown(platform::path_string(directory));
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) return fail("Path '" + shown_directory + "' is not a directory");
  diagnostics.progress("Processing directory: " + shown_directory + "\n");

  auto collected = collect_batch_list(directory, steps.leave_out);
  if (!collected) return std::unexpected(collected.error());
  collected->output_root = steps.output_root;
  collected->joined_output = steps.joined_output;
  const BatchList& list = *collected;
  if (list.entries.empty()) {
    diagnostics.print("No HTML files found in directory: " + shown_directory + "\n");
    return 0;
  }
  const size_t total = list.entries.size();
  diagnostics.progress("Found " + std::to_string(total) + " HTML file(s)\n");
  const bool progress = total != 1 || diagnostics.verbose();
  if (steps.listed) steps.listed(list);

  if (steps.begin) {
    std::vector<std::pair<fs::path, fs::path>> pairs;
    for (const BatchList::Entry& entry : list.entries)
      if (!entry.unreadable) pairs.emplace_back(list.path(entry), list.output_path(entry));
    steps.begin(pairs);
  }
  // Pages joined into one document write no output of their own.
  const std::vector<std::uint32_t> earlier_same_output =
      steps.keep ? std::vector<std::uint32_t>(total, kNoEntry) : same_output_before(list);
  std::vector<bool> written(total, false);

  std::optional<WorkerPool> pool;
  // The workers write each new output ahead, for this loop to name in list
  // order, unless an image step or the joined document takes the Markdown.
  // A single worker leaves this loop the time to write each file itself,
  // which then costs less than handing it over.
  const bool write_ahead = !steps.keep && !steps.localise && std::min(workers, total) >= 2;
  if (workers > 0)
    pool.emplace(list, steps, diagnostics.verbose(), std::min(workers, total),
                 write_ahead ? &earlier_same_output : nullptr);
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
  fs::path made_folder;  // the output folder made last, when written elsewhere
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
      for (std::uint32_t j = earlier_same_output[k]; j != kNoEntry; j = earlier_same_output[j]) {
        if (!written[j]) continue;
        return fail("Failed to write '" + shown(target) + "': already written from '" +
                    shown(list.path(list.entries[j])) + "' in this run, not replaced by '" + shown(source) + "'");
      }
      if (converted.read_failed) return std::unexpected(converted.markdown.error());
      Result<std::string> markdown = [&]() -> Result<std::string> {
        ConvertedFn replay = [&] {
          own += converted.lines;
          return std::move(*converted.markdown);
        };
        if (steps.localise) {
          // The image step prints as it goes, and calls `replay` in between.
          ConvertedFn replay_now = [&] {
            std::string markdown = replay();
            lines.flush();
            return markdown;
          };
          lines.flush();
          const LocaliseFn& localise = converted.localise ? converted.localise : steps.localise;
          return localise(converted.image_sources, platform::to_path(source), platform::to_path(target), diagnostics, replay_now);
        }
        return replay();
      }();
      if (!markdown) return std::unexpected(markdown.error());
      if (steps.keep) {
        steps.keep(k, std::move(*markdown));
        return {};
      }
      auto write = [&]() -> Result<void> {
        platform::WrittenAhead* ahead = converted.written_ahead ? &*converted.written_ahead : nullptr;
        if (list.output_root) {
          // Written elsewhere: the folders below the output directory are made as needed.
          const fs::path output = platform::to_path(target);
          if (auto made = make_output_folder(output, made_folder); !made) return made;
          return platform::write_file(output, *markdown, ahead);
        }
        auto output = output_in_directory(list, entry, target, files);
        if (!output) return std::unexpected(output.error());
        // Absent when listed, unless an earlier file of this run wrote it.
        const bool absent = !entry.output_listed && earlier_same_output[k] == kNoEntry;
        return platform::write_file(*output, *markdown, absent, ahead);
      };
      if (auto done = write(); !done)
        return fail(platform::with_path_limits("Failed to write '" + shown(target) + "': " + done.error().message(),
                                               platform::to_path(target)));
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
