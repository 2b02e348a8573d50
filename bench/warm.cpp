// Warm conversions in one process: each page read once, decoded, then
// converted again and again with one kept workspace, as a batch's worker
// converts page after page. Prints one line per page:
//   PAGE BYTES MEDIAN_SECONDS MB/S
//   build/bench/vellumry_warm [--runs N] PAGE...
// With --runs 1 it converts each page once: a run for an instruction
// counter (valgrind --tool=callgrind) without the program's start.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/decode.hpp"
#include "pipeline/pipeline.hpp"

int main(int argc, char** argv) {
  using namespace vellumry;
  int runs = 20;
  std::vector<std::string> pages;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      pages.push_back(arg);
    }
  }
  if (pages.empty()) {
    std::fprintf(stderr, "usage: vellumry_warm [--runs N] PAGE...\n");
    return 2;
  }
  std::string quiet;
  const Diagnostics diagnostics(false, &quiet);
  const pipeline::ConvertOptions options;
  pipeline::Workspace workspace;
  for (const auto& page : pages) {
    std::ifstream in(page, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();
    if (!in || text.empty() || !pipeline::decode_input(text)) {
      std::fprintf(stderr, "cannot read %s\n", page.c_str());
      return 1;
    }
    const std::size_t size = bytes.str().size();
    std::vector<double> seconds;
    for (int r = 0; r < runs; ++r) {
      const auto start = std::chrono::steady_clock::now();
      std::string markdown = pipeline::convert_html(std::string_view(text), options, diagnostics, workspace);
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      workspace.recycle(std::move(markdown));
      workspace.finish_document();
      quiet.clear();
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf("%s %zu %.6f %.1f\n", page.c_str(), size, median, static_cast<double>(size) / median / 1e6);
  }
  return 0;
}
