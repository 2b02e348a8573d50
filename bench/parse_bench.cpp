// The HTML parser: throughput on the shared corpus pages, and deep nesting end
// to end (parse, convert, wrap).
//   build/bench/vellumry_parse_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "html/parse.hpp"
#include "pipeline/pipeline.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellumry;

// A page that cannot be opened comes back as an empty string, which the caller reports as a
// missing corpus.
std::string read_corpus(const std::string& name) {
  std::ifstream in(fs::path(VELLUMRY_SHARED_DIR) / "corpus" / "html" / name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The page is read once, outside the timing, but each tree is built and destroyed inside the loop,
// so freeing it is part of the measured time.
void BM_ParseWarm(benchmark::State& state, const std::string& name) {
  std::string html = read_corpus(name);
  if (html.empty()) {
    state.SkipWithError("corpus not found beside the project (../shared/corpus)");
    return;
  }
  for (auto _ : state) {
    html::DocumentTree tree = html::parse_document(html);
    benchmark::DoNotOptimize(tree.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

// 50,000 levels of one construct, each level with a little text.
std::string nested(const std::string& open, int levels) {
  std::string html;
  html.reserve(open.size() * static_cast<std::size_t>(levels) + 64);
  // No closing tag is written, so each level opens inside the one before: "<b>" with 3 levels
  // gives "<b>x<b>x<b>x", and the parser meets the end of the text with everything still open.
  for (int k = 0; k < levels; ++k) html += open + "x";
  return html;
}

// The text is built before the loop, so only parsing and freeing the tree are timed. No byte rate
// is set: the result to read is the time per iteration.
void BM_NestedParse(benchmark::State& state, const std::string& open) {
  std::string html = nested(open, 50000);
  for (auto _ : state) {
    html::DocumentTree tree = html::parse_document(html);
    benchmark::DoNotOptimize(tree.size());
  }
}

// Unlike the parse-only benchmark, this hands the text to convert_html, so the time also covers
// the steps after parsing. No workspace is passed in, so none is carried from one iteration to the
// next here.
void BM_NestedEndToEnd(benchmark::State& state, const std::string& open) {
  std::string html = nested(open, 50000);
  std::string quiet;
  Diagnostics diagnostics(false, &quiet);
  const pipeline::ConvertOptions options;
  for (auto _ : state) {
    std::string markdown = pipeline::convert_html(html, options, diagnostics);
    benchmark::DoNotOptimize(markdown);
  }
}

BENCHMARK_CAPTURE(BM_ParseWarm, rust_book, std::string("rust-book-print.html"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseWarm, fpc_user_manual, std::string("fpc-user-manual.html"))->Unit(benchmark::kMillisecond);
// The constructs differ in tags per level: "<ul><li>" writes 100,000 start tags over 50,000 levels
// and "<table><tr><td>" 150,000, against 50,000 for "<div>", so their times are not for equal
// amounts of markup.
BENCHMARK_CAPTURE(BM_NestedParse, li, std::string("<ul><li>"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NestedParse, div, std::string("<div>"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NestedParse, blockquote, std::string("<blockquote>"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NestedParse, b, std::string("<b>"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NestedParse, table, std::string("<table><tr><td>"))->Unit(benchmark::kMillisecond);
// One iteration is fixed for each end-to-end case, where the library would otherwise repeat it
// until its minimum time is reached.
BENCHMARK_CAPTURE(BM_NestedEndToEnd, li, std::string("<ul><li>"))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_NestedEndToEnd, div, std::string("<div>"))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_NestedEndToEnd, blockquote, std::string("<blockquote>"))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_NestedEndToEnd, b, std::string("<b>"))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_NestedEndToEnd, table, std::string("<table><tr><td>"))->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
