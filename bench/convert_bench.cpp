// Throughput on the shared corpus: parsing, converting, and a whole directory run.
//   build/bench/vellumry_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/batch.hpp"
#include "content/content.hpp"
#include "pipeline/pipeline.hpp"
#include "converter/converter.hpp"
#include "html/parse.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellumry;

// Both the HTML pages and the directory tree used below are found under this one root.
const fs::path kShared = VELLUMRY_SHARED_DIR;

// A bare name is looked up under corpus/html, while a name holding a slash is taken relative to
// corpus: "rust-book-print.html" becomes "html/rust-book-print.html", but
// "web/wikipedia-largest.html" stays as it is. A file that cannot be opened yields an empty string
// instead of an error, so callers test for that before timing.
std::string read_corpus(const std::string& name) {
  std::ifstream in(kShared / "corpus" / (name.find('/') == std::string::npos ? "html/" + name : name),
                   std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Call this after the timing loop, when state.iterations() holds the final count. The argument is
// the size of one iteration's input: 10 iterations over 2,000,000 bytes are reported as
// 20,000,000, which the library turns into a rate.
void report_bytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Convert(benchmark::State& state, const std::string& name) {
  std::string html = read_corpus(name);
  if (html.empty()) {
    state.SkipWithError("corpus not found beside the project (../shared/corpus)");
    return;
  }
  // Parsed once before the loop, so that only the conversion is timed; each iteration converts
  // this same tree.
  html::DocumentTree tree = html::parse_document(html);
  for (auto _ : state) {
    auto markdown = converter::MarkdownConverter::convert(tree, {});
    benchmark::DoNotOptimize(markdown.size());
  }
  // Measured against the HTML it came from, so parse and convert rates compare.
  report_bytes(state, html.size());
}

// A page from its text to its Markdown as a run converts it, whole or with
// --content main: the difference is the main content's cost.
void BM_ConvertHtml(benchmark::State& state, const std::string& name, content::Mode mode) {
  const std::string html = read_corpus(name);
  if (html.empty()) {
    state.SkipWithError("corpus not found beside the project (../shared/corpus)");
    return;
  }
  pipeline::ConvertOptions options;
  options.content.mode = mode;
  std::string lines;
  const Diagnostics diagnostics(false, &lines);
  // Kept across iterations, so whatever one conversion leaves in it is there for the next, and
  // only the first starts with a new one.
  pipeline::Workspace workspace;
  for (auto _ : state) {
    std::string markdown = pipeline::convert_html(html, options, diagnostics, workspace);
    benchmark::DoNotOptimize(markdown.size());
    // The string is given up here, so its size has to be read before this line.
    workspace.recycle(std::move(markdown));
  }
  // Both modes divide by the whole page's size, however little Markdown comes out, so their rates
  // can be compared directly.
  report_bytes(state, html.size());
}

// Finding the main content alone, on a parsed page.
void BM_FindMainContent(benchmark::State& state, const std::string& name) {
  const std::string html = read_corpus(name);
  if (html.empty()) {
    state.SkipWithError("corpus not found beside the project (../shared/corpus)");
    return;
  }
  const html::DocumentTree tree = html::parse_document(html);
  for (auto _ : state) benchmark::DoNotOptimize(content::find_main_content(tree).block);
  report_bytes(state, html.size());
}

// One directory run over a copy of the reference tree, as one process does it.
void BM_Directory(benchmark::State& state) {
  const fs::path source = kShared / "corpus" / "tree" / "fpc-sysutils";
  if (!fs::is_directory(source)) {
    state.SkipWithError("corpus not found beside the project (../shared/corpus)");
    return;
  }
  const fs::path copy = fs::temp_directory_path() / "vellumry-bench-tree";
  // The path is the same in each run, and fs::copy without an overwrite option throws on files
  // that already exist, so a copy left by an interrupted run has to go first.
  fs::remove_all(copy);
  fs::copy(source, copy, fs::copy_options::recursive);
  size_t bytes = 0;
  size_t files = 0;
  // Counted before the first run, so files a run might add to the tree are in neither total.
  // Regular files of any type count.
  for (const auto& entry : fs::recursive_directory_iterator(copy)) {
    if (entry.is_regular_file()) {
      bytes += entry.file_size();
      ++files;
    }
  }
  std::string quiet;
  Diagnostics diagnostics(false, &quiet);
  const pipeline::ConvertOptions options;
  for (auto _ : state) {
    app::BatchSteps steps;
    // Each file is converted with the diagnostics and workspace that convert_directory passes in,
    // not with ones made here; the two unnamed arguments are ignored.
    steps.convert = [&](std::string_view html, std::string_view, const Diagnostics& file_diagnostics,
                        pipeline::Workspace& workspace, const pipeline::TreeFn&) {
      return pipeline::convert_html(html, options, file_diagnostics, workspace);
    };
    auto status = app::convert_directory(copy, diagnostics, steps);
    // A run can fail as a call or finish with a non-zero status; the order matters, as the status
    // can be read only if the call succeeded.
    if (!status || *status != 0) state.SkipWithError("the directory run failed");
    quiet.clear();
  }
  report_bytes(state, bytes);
  // The count is for one iteration and the library scales it: 600 files over 3 iterations in 2
  // seconds give 900 files per second.
  state.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate);
  fs::remove_all(copy);
}

BENCHMARK_CAPTURE(BM_Convert, rust_book, std::string("rust-book-print.html"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, fpc_user_manual, std::string("fpc-user-manual.html"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertHtml, rust_book_all, std::string("rust-book-print.html"), content::Mode::All)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertHtml, rust_book_main, std::string("rust-book-print.html"), content::Mode::Main)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertHtml, wikipedia_all, std::string("web/wikipedia-largest.html"), content::Mode::All)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertHtml, wikipedia_main, std::string("web/wikipedia-largest.html"), content::Mode::Main)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindMainContent, rust_book, std::string("rust-book-print.html"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindMainContent, wikipedia, std::string("web/wikipedia-largest.html"))
    ->Unit(benchmark::kMillisecond);
// Real time is used because CPU time covers the main thread alone by default and would miss work
// done on others. The fixed 3 iterations share one copy of the tree.
BENCHMARK(BM_Directory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
