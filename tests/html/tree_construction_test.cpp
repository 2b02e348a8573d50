// The html5lib tree-construction tests, read from the shared conformance data.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "html/parse.hpp"
#include "html/tree_dump.hpp"
#include "support/paths.hpp"

namespace vellumry::html {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::shared_dir;

struct TreeCase {
  std::string file;
  std::string data;
  std::string expected;
  bool fragment = false;
  bool script_on = false;
};

// Both the expected tree and the dump pass through here, so line feeds at their ends do not decide
// a comparison.
std::string trim_newlines(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Cuts one file into cases. A case runs from its #data line to the blank line before the next
// #data, and the last one runs to the end of the file.
std::vector<TreeCase> read_cases(const fs::path& path) {
  std::string text = read_file(path);
  std::vector<TreeCase> cases;
  std::size_t pos = text.starts_with("#data\n") ? 0 : text.find("\n#data\n");
  while (pos != std::string::npos && pos < text.size()) {
    // At the start of a file pos is on the '#', so 6 characters are skipped; elsewhere it is on
    // the line feed before it, so 7 are.
    std::size_t start = text.compare(pos, 6, "#data\n") == 0 ? pos + 6 : pos + 7;
    std::size_t next = text.find("\n\n#data\n", start);
    std::string chunk = text.substr(start, next == std::string::npos ? std::string::npos : next - start + 1);
    TreeCase c;
    c.file = path.filename().string();
    // With empty data the chunk begins with this very text, so the position is 0 and the data
    // comes out empty.
    std::size_t errors = chunk.find("\n#errors\n");
    c.data = chunk.substr(0, errors);
    std::size_t document = chunk.find("\n#document\n");
    if (document == std::string::npos) {
      // Some files end the data of the last case without a blank line.
      break;
    }
    // 11 is the length of "\n#document\n". The line feed at its end keeps a "#document-fragment"
    // heading from matching.
    c.expected = trim_newlines(chunk.substr(document + 11));
    c.fragment = chunk.find("\n#document-fragment\n") != std::string::npos;
    c.script_on = chunk.find("\n#script-on\n") != std::string::npos;
    cases.push_back(std::move(c));
    // One past the first of the two line feeds, pos is on "\n#data\n" again.
    pos = next == std::string::npos ? next : next + 1;
  }
  return cases;
}

TEST(TreeConstruction, PassesTheDocumentTests) {
  VELLUMRY_REQUIRE_SHARED("conformance/html/tree-construction");
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(shared_dir() / "conformance/html/tree-construction")) {
    if (entry.path().extension() == ".dat") files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the failure report the same between runs.
  std::sort(files.begin(), files.end());
  int total = 0, passed = 0, fragments = 0, script_on = 0;
  std::string failures;
  int shown = 0;
  for (const fs::path& file : files) {
    for (const TreeCase& c : read_cases(file)) {
      // Left out: fragment cases (this parser parses whole documents only) and
      // cases for scripting on (a converter never runs scripts).
      if (c.fragment) {
        ++fragments;
        continue;
      }
      if (c.script_on) {
        ++script_on;
        continue;
      }
      ++total;
      std::string got = trim_newlines(testing::dump_tree(parse_document(c.data)));
      if (got == c.expected) {
        ++passed;
      } else if (shown++ < 40) {
        // Mismatches after the first 40 still count as failures but are not printed.
        failures += "--- " + c.file + "\n#data\n" + c.data + "\n#expected\n" + c.expected + "\n#got\n" + got + "\n";
      }
    }
  }
  std::cout << "tree construction: " << passed << " of " << total << " document tests pass (" << fragments
            << " fragment and " << script_on << " scripting cases left out)\n";
  EXPECT_EQ(passed, total) << failures;
  // With no cases read, 0 would equal 0 above and the test would pass.
  EXPECT_GT(total, 1500);
}

}  // namespace
}  // namespace vellumry::html
