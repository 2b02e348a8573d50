// How many workers a batch runs on: --jobs, or the cores the process may use.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/batch.hpp"
#include "cli/args.hpp"
#include "platform/process.hpp"
#include "platform/thread.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"

namespace vellumry {
namespace {

TEST(Jobs, TheOptionSetsTheWorkersAndTheDefaultIsTheUsableCores) {
  cli::Args args;
  EXPECT_EQ(app::batch_workers(args), platform::usable_cores());
  EXPECT_GE(app::batch_workers(args), 1u);
  args.jobs = 3;
  EXPECT_EQ(app::batch_workers(args), 3u);
}

// Run only as the child of the test below, under the affinity it was given.
TEST(Jobs, DISABLED_PrintTheDefault) { std::printf("workers=%zu\n", app::batch_workers(cli::Args{})); }

TEST(Jobs, TheDefaultFollowsTheAffinityMask) {
  VELLUMRY_SKIP_ON_WINDOWS("taskset is a Linux program");
  const std::string self = ::testing::internal::GetArgvs().front();
  auto child = platform::run_process(
      {"taskset", "-c", "0", self, "--gtest_filter=Jobs.DISABLED_PrintTheDefault", "--gtest_also_run_disabled_tests"});
  if (!child) GTEST_SKIP() << "taskset cannot be run: " << child.error().message();
  ASSERT_EQ(child->exit_status, 0) << child->err;
  EXPECT_NE(child->out.find("workers=1\n"), std::string::npos) << child->out;
}

// The output of a directory run does not depend on how many threads made it.
TEST(Jobs, TheOutputIsTheSameForAnyNumberOfWorkers) {
  testing::TempDir dir;
  for (int i = 0; i < 12; ++i)
    testing::write_file(dir.path() / ("p" + std::to_string(i) + ".html"),
                        "<h1>Page " + std::to_string(i) + "</h1><p>text <a href=\"p0.html\">first</a></p>");
  std::string first_err;
  std::string first_output;
  for (const char* jobs : {"1", "2", "7"}) {
    auto run = testing::run_vellumry({"-d", dir.path().string(), "-o", (dir.path() / "out").string(), "--jobs", jobs});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string output;
    for (int i = 0; i < 12; ++i) output += testing::read_file(dir.path() / "out" / ("p" + std::to_string(i) + ".md"));
    if (first_err.empty()) {
      first_err = run.err;
      first_output = output;
    }
    EXPECT_EQ(run.err, first_err) << jobs;
    EXPECT_EQ(output, first_output) << jobs;
  }
}

}  // namespace
}  // namespace vellumry
