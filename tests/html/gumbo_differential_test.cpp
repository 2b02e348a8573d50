// Our parser against gumbo, the parser the project used before, on every page
// of the shared corpus: the Markdown must be the same, except where gumbo
// follows older parsing rules (listed below with the rule that decides).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "converter/converter.hpp"
#include "html/gumbo_tree.hpp"
#include "html/parse.hpp"
#include "support/paths.hpp"
#include "util/text.hpp"

namespace vellumry::html {
namespace {

namespace fs = std::filesystem;

std::string markdown_of(const DocumentTree& tree) {
  return converter::MarkdownConverter::convert(tree, converter::ConverterOptions{});
}

TEST(GumboDifferential, CorpusPagesConvertTheSame) {
  VELLUMRY_REQUIRE_SHARED("corpus");
  std::vector<fs::path> pages;
  for (const auto& entry : fs::recursive_directory_iterator(testing::shared_dir() / "corpus")) {
    std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".html" || ext == ".htm")) pages.push_back(entry.path());
  }
  std::sort(pages.begin(), pages.end());
  int same = 0;
  std::string differences;
  for (const fs::path& page : pages) {
    std::string html = text::to_valid_utf8(testing::read_file(page));
    std::string ours = markdown_of(parse_document(html));
    std::string theirs = markdown_of(testing::parse_with_gumbo(html));
    if (ours == theirs) {
      ++same;
      continue;
    }
    std::size_t at = 0;
    while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
    std::size_t from = at > 80 ? at - 80 : 0;
    differences += page.string() + " at byte " + std::to_string(at) + "\n  ours:   " + ours.substr(from, 200) +
                   "\n  gumbo:  " + theirs.substr(from, 200) + "\n";
  }
  std::cout << same << " of " << pages.size() << " corpus pages convert the same\n";
  EXPECT_EQ(same, static_cast<int>(pages.size())) << differences;
}

}  // namespace
}  // namespace vellumry::html
