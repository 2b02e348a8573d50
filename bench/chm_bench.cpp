// The joined run of a real help file (../shared/corpus/chm/fpc-sysutils.chm):
// the whole process, 7-Zip's part alone, and our own part alone at growing
// page counts (it should grow linearly with them).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chm/convert.hpp"
#include "chm/extractor.hpp"
#include "platform/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellumry;

const fs::path kHelpFile = fs::path(VELLUMRY_SHARED_DIR) / "corpus" / "chm" / "fpc-sysutils.chm";

bool have_help_file(benchmark::State& state) {
  if (fs::exists(kHelpFile)) return true;
  state.SkipWithError("corpus not found beside the project (../shared/corpus)");
  return false;
}

// vellumry -i fpc-sysutils.chm -o out.md, as a user runs it.
void BM_ChmWholeProcess(benchmark::State& state) {
  if (!have_help_file(state)) return;
  auto out = platform::TempDirectory::create("vellumry-bench-");
  const std::string output = (out->path() / "out.md").string();
  for (auto _ : state) {
    auto run = platform::run_process({VELLUMRY_BINARY, "-i", kHelpFile.string(), "-o", output});
    if (!run || run->exit_status != 0) state.SkipWithError("the run failed");
  }
  state.counters["bytes_out"] = static_cast<double>(fs::file_size(output));
}

// 7-Zip's share: the extraction command of a run, alone.
void BM_ChmSevenZip(benchmark::State& state) {
  if (!have_help_file(state)) return;
  auto program = chm::find_7zip();
  if (!program) {
    state.SkipWithError("7-Zip not found");
    return;
  }
  for (auto _ : state) {
    auto out = platform::TempDirectory::create("vellumry-bench-");
    auto run = platform::run_process(chm::extraction_command(*program, kHelpFile.string(), out->path()));
    if (!run || run->exit_status != 0) state.SkipWithError("7-Zip failed");
  }
}

// Our share: everything after the extraction, in this process, over the first
// `pages` files of the help file listed alphabetically (all of them, 592, with
// its own table of contents of 1,181 entries when the argument is 0).
void BM_ChmOwnWork(benchmark::State& state) {
  if (!have_help_file(state)) return;
  auto extractor = chm::open_chm(kHelpFile.string());
  auto extracted = chm::extract(*extractor);
  if (!extracted) {
    state.SkipWithError("extraction failed");
    return;
  }
  const size_t pages = static_cast<size_t>(state.range(0));
  chm::ExtractedChm subset{std::move(*platform::TempDirectory::create("vellumry-bench-")), {}, {}, std::nullopt};
  if (pages == 0) {
    subset.html_files = extracted->html_files;
    subset.hhc = extracted->hhc;
  } else {
    subset.html_files.assign(extracted->html_files.begin(),
                             extracted->html_files.begin() + std::min(pages, extracted->html_files.size()));
  }
  chm::ChmOptions options;
  options.output = (subset.directory.path() / "out.md").string();
  std::string quiet;
  Diagnostics diagnostics(false, &quiet);
  for (auto _ : state) {
    auto status = chm::convert_extracted(kHelpFile.string(), subset, options, diagnostics);
    if (!status) state.SkipWithError(status.error().message().c_str());
    quiet.clear();
  }
  state.counters["files"] = static_cast<double>(subset.html_files.size());
  state.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(subset.html_files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ChmWholeProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ChmSevenZip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ChmOwnWork)->Arg(148)->Arg(296)->Arg(592)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
