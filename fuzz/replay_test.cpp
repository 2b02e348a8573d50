// Every seed and every saved finding of fuzz/ through every target's entry
// point, without an engine: a target that fails stops the process with its
// report, and the file it was running is named just before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Expands the list in fuzz_entries.inc twice, first into declarations of the entry functions and
// then into a table of names and pointers, so a target added to the list is declared and
// registered together. The table's names become the parameters of one test, and each name also
// picks the directories under seeds and regressions whose files are fed to that target's function.
#define VELLUMRY_FUZZ_ENTRY(name) extern "C" int vellumry_fuzz_entry_##name(const std::uint8_t*, std::size_t);
#include "fuzz_entries.inc"
#undef VELLUMRY_FUZZ_ENTRY

namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;
  int (*entry)(const std::uint8_t*, std::size_t);
};

const Target kTargets[] = {
#define VELLUMRY_FUZZ_ENTRY(name) {#name, vellumry_fuzz_entry_##name},
#include "fuzz_entries.inc"
#undef VELLUMRY_FUZZ_ENTRY
};

// A missing directory gives an empty list, so a target needs no regressions directory. Sorting is
// needed because directory iteration has no specified order.
std::vector<fs::path> files_below(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::ranges::sort(files);
  return files;
}

class Replay : public ::testing::TestWithParam<std::string> {};

TEST_P(Replay, SeedsAndRegressions) {
  // The search cannot miss, as the parameters are taken from this same table.
  const Target& target = *std::ranges::find(kTargets, GetParam(), &Target::name);
  const fs::path root = VELLUMRY_FUZZ_DIR;
  const std::vector<fs::path> seeds = files_below(root / "seeds" / target.name);
  // Does not end the test, so the regressions still run.
  EXPECT_FALSE(seeds.empty()) << "no seeds for " << target.name;
  std::vector<fs::path> files = seeds;
  std::ranges::copy(files_below(root / "regressions" / target.name), std::back_inserter(files));
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::fprintf(stderr, "replaying %s\n", file.c_str());
    EXPECT_EQ(target.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0) << file;
  }
}

std::vector<std::string> target_names() {
  std::vector<std::string> names;
  for (const Target& target : kTargets) names.emplace_back(target.name);
  return names;
}

// The names can serve as test name suffixes because they are pasted into function names and so
// hold only identifier characters.
INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, ::testing::ValuesIn(target_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
