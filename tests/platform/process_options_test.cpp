// A child's standard input, folder, environment and time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "support/paths.hpp"

namespace vellumry::platform {
namespace {

// The converter itself is the child: it runs on both systems.
TEST(ProcessOptions, InputAndFolderReachTheChild) {
  // page.html lives in this temporary folder alone; the first run gets no file name and takes its
  // page from standard input.
  testing::TempDir dir;
  testing::write_file(dir / "page.html", "<p>from the folder</p>");
  const std::string program = path_string(testing::binary_path());
  ProcessOptions from_input;
  // The write cannot finish until the child reads, so this covers feeding input piece by piece.
  // The leading blanks leave no trace in the expected output.
  from_input.input = std::string(200000, ' ') + "<p>from the input</p>";  // more than a pipe holds
  auto piped = run_process({program, "-q"}, from_input);
  ASSERT_TRUE(piped) << piped.error().message();
  EXPECT_EQ(piped->exit_status, 0) << piped->err;
  EXPECT_EQ(piped->out, "from the input\n");

  ProcessOptions in_folder;
  in_folder.directory = dir.path();
  // The file name is relative, so the child finds the page only if its working directory became
  // dir.
  auto relative = run_process({program, "-q", "-i", "page.html"}, in_folder);
  ASSERT_TRUE(relative) << relative.error().message();
  EXPECT_EQ(relative->out, "from the folder\n") << relative->err;
}

TEST(ProcessOptions, EnvironmentChangesAndTimeOut) {
  VELLUMRY_SKIP_ON_WINDOWS("it runs a POSIX shell");
  ProcessOptions changed;
  changed.set_env = {{"VELLUMRY_SET", "set"}, {"HOME", "/replaced"}};
  changed.unset_env = {"PATH_OF_NOTHING", "USER"};
  // In the shell, ${USER-unset} gives "unset" only when USER is absent; a USER set to nothing
  // would print nothing.
  auto env = run_process({"/bin/sh", "-c", "echo \"$VELLUMRY_SET $HOME ${USER-unset}\""}, changed);
  ASSERT_TRUE(env) << env.error().message();
  EXPECT_EQ(env->out, "set /replaced unset\n");

  ProcessOptions limited;
  limited.timeout = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  auto slow = run_process({"/bin/sh", "-c", "sleep 30"}, limited);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message(), "timed out after 300 ms");
  // Ending well before the child's 30 seconds shows that the call did not wait for the sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
}  // namespace vellumry::platform
