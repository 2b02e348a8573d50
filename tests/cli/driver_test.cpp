// Runs of the built binary: streams, messages and exit statuses of the driver.
#include <gtest/gtest.h>

#include "support/paths.hpp"
#include "support/process.hpp"

namespace vellumry {
namespace {

using testing::RunOptions;
using testing::run_vellumry;
using testing::TempDir;

using testing::kBanner;

RunOptions with_stdin(std::string data) {
  RunOptions o;
  o.stdin_data = std::move(data);
  return o;
}

TEST(Driver, BareStartShowsLongHelpOnATerminal) {
  VELLUMRY_SKIP_ON_WINDOWS("it needs a pseudo-terminal");
#ifndef _WIN32
  RunOptions terminal;
  terminal.stdin_terminal = true;
  auto run = run_vellumry({}, terminal);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Usage: vellumry [OPTIONS]\n"), std::string::npos);
  EXPECT_NE(run.out.find("see a summary with '-h'"), std::string::npos);

  // Piped input is converted instead, with the banner on standard error.
  auto piped = run_vellumry({}, with_stdin("<p>Hello <b>there</b></p>"));
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, "Hello **there**\n");
  EXPECT_EQ(piped.err, kBanner);

  // "-i -" reads standard input even from a terminal; here it is a pipe.
  auto dash = run_vellumry({"-i", "-"}, with_stdin("<h1>T</h1>"));
  EXPECT_EQ(dash.out, "# T\n");
  EXPECT_EQ(dash.status, 0);
#endif
}

TEST(Driver, WritesFilesAndReportsInOrder) {
  TempDir dir;
  testing::write_file(dir / "in.html", "<p>The quick brown fox jumps over the lazy dog</p>");
  const std::string out = (dir / "out.md").string();
  auto run = run_vellumry({"-v", "-i", (dir / "in.html").string(), "-o", out, "-w", "20"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, kBanner + "Reading from file: " + (dir / "in.html").string() +
                         "\nParsing HTML...\nConverting to Markdown...\nWrapping lines at 20 characters...\n"
                         "Writing to file: " + out + "\nSuccessfully wrote 44 bytes to " + out + "\n");
  EXPECT_EQ(testing::read_file(out), "The quick brown fox\njumps over the lazy\ndog\n");

  // An existing output file is replaced.
  testing::write_file(dir / "empty.html", "");
  auto empty = run_vellumry({"-v", "-i", (dir / "empty.html").string(), "-o", out});
  EXPECT_EQ(empty.status, 0);
  EXPECT_NE(empty.err.find("Successfully wrote 0 bytes to " + out + "\n"), std::string::npos);
  EXPECT_EQ(empty.err.find("Wrapping"), std::string::npos);
  EXPECT_EQ(testing::read_file(out), "");

  auto to_stdout = run_vellumry({"-i", (dir / "empty.html").string()});
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_EQ(to_stdout.out, "");
  EXPECT_EQ(to_stdout.err, kBanner);
}

TEST(Driver, FailuresNameTheirCause) {
  TempDir dir;
  testing::write_file(dir / "ok.html", "<p>x</p>");
  testing::write_file(dir / "binary.html", std::string("<p>\0\x01</p>", 9));

  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string missing = (dir / "missing.html").string();
  const std::string binary = (dir / "binary.html").string();
  const std::string unwritable = (dir / "no-such-dir" / "out.md").string();
  const Case cases[] = {
      {{"-i", missing}, "Failed to read input file '" + missing + "': " + testing::system_texts().missing_file},
      {{"-i", binary}, "Failed to read input file '" + binary + "': stream did not contain valid UTF-8"},
      {{"-i", dir.path().string()}, "Failed to read input file '" + dir.path().string() +
                                        "': " + testing::system_texts().read_directory},
      {{"-i", (dir / "ok.html").string(), "-o", unwritable},
       "Failed to write output file '" + unwritable + "': " + testing::system_texts().missing_folder},
  };
  for (const auto& c : cases) {
    auto run = run_vellumry(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, kBanner + "Error: " + c.error + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-dir"));

  auto bad_stdin = run_vellumry({}, with_stdin(std::string("<p>\0</p>", 8)));
  EXPECT_EQ(bad_stdin.status, 1);
  EXPECT_EQ(bad_stdin.err, kBanner + "Error: Failed to read from stdin: stream did not contain valid UTF-8\n");
}

TEST(Driver, DispatchOrder) {
  TempDir dir;
  // The directory wins over the input, which is never read.
  auto both = run_vellumry({"-i", (dir / "missing.html").string(), "-d", dir.path().string()});
  EXPECT_EQ(both.err.find("Failed to read input file"), std::string::npos);
  EXPECT_NE(both.err.find(dir.path().string()), std::string::npos);
  // A .CHM name in capitals goes to the help-file converter, not the file reader.
  auto chm = run_vellumry({"-i", (dir / "BOOK.CHM").string()});
  EXPECT_EQ(chm.status, 1);
  EXPECT_EQ(chm.err.find("Failed to read input file"), std::string::npos);
}

TEST(Driver, ByteOrderMarkAndDeepNesting) {
  auto bom = run_vellumry({}, with_stdin("\xEF\xBB\xBF<p>x</p>"));
  EXPECT_EQ(bom.out, "x\n");
  std::string deep;
  for (int k = 0; k < 3000; ++k) deep += k % 2 ? "<div>" : "<span>";
  deep += "bottom";
  auto run = run_vellumry({}, with_stdin(deep));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "bottom\n");
}

TEST(Driver, AFailedWriteToStandardOutputIsAPanic) {
  VELLUMRY_SKIP_ON_WINDOWS("it writes to /dev/full from a POSIX shell");
#ifndef _WIN32
  TempDir dir;
  testing::write_file(dir / "in.html", "<p>x</p>");
  auto run = testing::run_program(
      {"/bin/sh", "-c", "exec \"$0\" -i \"$1\" > /dev/full", testing::binary_path().string(), (dir / "in.html").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("thread 'vellumry-conversion' panicked"), std::string::npos);
  EXPECT_TRUE(run.err.ends_with("Error: conversion thread panicked\n")) << run.err;
#endif
}

}  // namespace
}  // namespace vellumry
