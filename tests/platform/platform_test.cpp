// The operating-system layer: child processes, temporary directories,
// replacing writes and directory listings.
#include <gtest/gtest.h>

#include <sys/stat.h>  // umask

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/diagnostics.hpp"
#include "platform/directory.hpp"
#include "platform/io.hpp"
#include "platform/process.hpp"
#include "platform/temp_dir.hpp"
#include "support/paths.hpp"

namespace vellumry::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(RunProcess, CapturesBothStreamsAndTheExitStatus) {
  VELLUMRY_SKIP_ON_WINDOWS("it runs POSIX programs (sh, printf) and signals; the Windows children are the end-to-end tests' vellumry.exe and 7z.exe");
#ifndef _WIN32
  auto result = run_process({"sh", "-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->out, "out");
  EXPECT_EQ(result->err, "err");
  EXPECT_EQ(result->exit_status, 3);
#endif
}

TEST(RunProcess, ArgumentsReachTheChildUnchangedWithoutAShell) {
  VELLUMRY_SKIP_ON_WINDOWS("it runs POSIX programs (sh, printf) and signals; the Windows children are the end-to-end tests' vellumry.exe and 7z.exe");
#ifndef _WIN32
  const std::vector<std::string> args = {"printf", "%s|", "a b", "$HOME", ";true", "*", "-x"};
  auto result = run_process(args);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->out, "a b|$HOME|;true|*|-x|");
#endif
}

TEST(RunProcess, StandardInputIsEmptyAndLargeOutputDoesNotBlock) {
  VELLUMRY_SKIP_ON_WINDOWS("it runs POSIX programs (sh, printf) and signals; the Windows children are the end-to-end tests' vellumry.exe and 7z.exe");
#ifndef _WIN32
  // 1 MiB on each stream: more than a pipe holds, so both must be drained at once.
  auto result = run_process({"sh", "-c", "cat; head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->out.size(), 1048576u);
  EXPECT_EQ(result->err.size(), 1048576u);
#endif
}

TEST(RunProcess, AProgramThatCannotStartIsAnError) {
  auto result = run_process({"vellumry-no-such-program-here"});
  ASSERT_FALSE(result);
#ifdef _WIN32
  EXPECT_EQ(result.error().message(), "File not found. (os error 2)");
#else
  EXPECT_EQ(result.error().message(), "No such file or directory (os error 2)");
#endif
}

TEST(RunProcess, ASignalIsReportedAs128PlusItsNumber) {
  VELLUMRY_SKIP_ON_WINDOWS("it runs POSIX programs (sh, printf) and signals; the Windows children are the end-to-end tests' vellumry.exe and 7z.exe");
#ifndef _WIN32
  auto result = run_process({"sh", "-c", "kill -TERM $$"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exit_status, 128 + 15);
#endif
}

// Whatever a caller forgot to escape, no message sends a control character
// to the terminal; its own lines and tabs stay.
TEST(Diagnostics, ControlCharactersOfMessagesAreShownAsEscapes) {
  std::string err;
  Diagnostics diagnostics(true, &err);
  diagnostics.print("Warning: page '\x1b[2J\x1b]0;TITLE\x07' skipped\n");
  diagnostics.info("\tinfo\r\n");
  diagnostics.progress("plain\n");
  EXPECT_EQ(err, "Warning: page '\\x1B[2J\\x1B]0;TITLE\\x07' skipped\n\tinfo\\r\nplain\n");
}

TEST(TempDirectory, IsRemovedWithItsContentByItsLastOwner) {
  fs::path kept;
  {
    auto made = TempDirectory::create("vellumry-test-");
    ASSERT_TRUE(made) << made.error().message();
    TempDirectory moved = std::move(*made);
    kept = moved.path();
    EXPECT_TRUE(fs::is_directory(kept));
    EXPECT_TRUE(made->path().empty());
    fs::create_directories(kept / "sub/deeper");
    testing::write_file(kept / "sub/deeper/file", "x");
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TempDirectory, LiesInTmpdir) {
  VELLUMRY_SKIP_ON_WINDOWS("TMPDIR is the POSIX temporary directory's variable (Windows reads TMP and TEMP)");
#ifndef _WIN32
  TempDir base;
  ::setenv("TMPDIR", base.path().c_str(), 1);
  auto made = TempDirectory::create("vellumry-test-");
  ::unsetenv("TMPDIR");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->path().parent_path(), base.path());
#endif
}

TEST(ReplaceFile, ReplacesALinkInsteadOfWritingThroughIt) {
  VELLUMRY_REQUIRE_SYMLINKS();
  TempDir dir;
  testing::write_file(dir / "outside", "KEEP");
  fs::create_symlink(dir / "outside", dir / "target");
  ASSERT_TRUE(replace_file(dir / "target", "NEW"));
  EXPECT_FALSE(fs::is_symlink(dir / "target"));
  EXPECT_EQ(testing::read_file(dir / "target"), "NEW");
  EXPECT_EQ(testing::read_file(dir / "outside"), "KEEP");
}

TEST(ReplaceFile, AFailureLeavesTheOldFileAndNoLeftovers) {
  TempDir dir;
  fs::create_directories(dir / "occupied");
  testing::write_file(dir / "occupied/inner", "x");
  auto written = replace_file(dir / "occupied", "NEW");
  ASSERT_FALSE(written);
  EXPECT_EQ(testing::read_file(dir / "occupied/inner"), "x");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
  EXPECT_FALSE(replace_file(dir / "missing/file", "x"));
}

// A destination already holding the same bytes keeps its file (only its
// times move, as a write would move them); anything else gets a new file.
TEST(WriteFile, NewSameAndOtherBytes) {
  struct Case {
    const char* name;
    const char* old_content;
    bool hard_linked;
    bool kept;
  };
  const Case cases[] = {
      {"same bytes", "# Title\n", false, true},
      {"same size, other bytes", "# Tithe\n", false, false},
      {"longer", "# Title\n\n", false, false},
      {"same bytes, a second name", "# Title\n", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path target = dir / "page.md";
    testing::write_file(target, c.old_content);
    if (c.hard_linked) fs::create_hard_link(target, dir / "other.md");
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(target, old_time);
    const auto before = file_identity(target);
    ASSERT_TRUE(before);

    ASSERT_TRUE(write_file(target, "# Title\n"));
    EXPECT_EQ(testing::read_file(target), "# Title\n");
    EXPECT_GT(fs::last_write_time(target), old_time);
    const auto after = file_identity(target);
    ASSERT_TRUE(after);
    EXPECT_EQ(after == before, c.kept);
    if (c.hard_linked) EXPECT_EQ(testing::read_file(dir / "other.md"), c.old_content);
  }
  // A new file appears whole with the usual permissions and nothing beside it.
  {
    TempDir dir;
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(write_file(dir / "new.md", "# New\n"));
    ::umask(mask);
    EXPECT_EQ(testing::read_file(dir / "new.md"), "# New\n");
#ifndef _WIN32  // (Windows files have no POSIX permissions)
    EXPECT_EQ(fs::status(dir / "new.md").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
#endif
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);
  }
  // A link holding the same bytes is still replaced, not written through.
  if (!testing::symlinks_work()) return;
  TempDir dir;
  testing::write_file(dir / "outside", "# Title\n");
  fs::create_symlink(dir / "outside", dir / "page.md");
  ASSERT_TRUE(write_file(dir / "page.md", "# Title\n"));
  EXPECT_FALSE(fs::is_symlink(dir / "page.md"));
  EXPECT_EQ(testing::read_file(dir / "page.md"), "# Title\n");
}

// A file named in a directory held open is written as by its path, also when
// the caller believes the name free and something has taken it since: a link
// is replaced, not written through, equal bytes keep their file, a directory
// is an error. Without the directory open, the path is used. The same holds
// for bytes written ahead while the name was free (by name or by path): the
// file written ahead is named only where the name is still free, and is gone
// otherwise.
TEST(WriteFile, InAnOpenDirectoryAsByPath) {
  struct Case {
    const char* name;
    void (*occupy)(const fs::path& target);
  };
  const Case cases[] = {
      {"free", [](const fs::path&) {}},
      {"a link", [](const fs::path& t) { fs::create_symlink(t.parent_path() / "outside", t); }},
      {"equal bytes", [](const fs::path& t) { testing::write_file(t, "# Title\n"); }},
      {"other bytes", [](const fs::path& t) { testing::write_file(t, "# Old\n"); }},
      {"a directory", [](const fs::path& t) { fs::create_directory(t); }},
  };
  for (const Case& c : cases) {
    if (std::string(c.name) == "a link" && !testing::symlinks_work()) continue;
    for (bool listed_absent : {false, true}) {
      for (bool ahead : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (listed_absent ? ", listed absent" : "") + (ahead ? ", written ahead" : ""));
        TempDir by_path;
        TempDir by_name;
        TempDir by_path_ahead;
        auto open = OpenDirectory::open(by_name.path());
        ASSERT_TRUE(open);
        const std::string whole = (by_name / "page.md").string();
        std::optional<WrittenAhead> named_ahead;
        std::optional<WrittenAhead> path_ahead;
        if (ahead) {
          named_ahead = write_ahead(FileIn{*open, "page.md", whole.c_str()}, "# Title\n");
          path_ahead = write_ahead(by_path_ahead / "page.md", "# Title\n");
#ifndef _WIN32
          ASSERT_TRUE(named_ahead && path_ahead);  // POSIX systems with files without names
#endif
        }
        std::optional<FileIdentity> before[3];
        const TempDir* dirs[] = {&by_path, &by_name, &by_path_ahead};
        for (int d = 0; d < 3; ++d) {
          testing::write_file(*dirs[d] / "outside", "KEEP");
          c.occupy(*dirs[d] / "page.md");
          before[d] = file_identity(*dirs[d] / "page.md");
        }
        auto expected = write_file(by_path / "page.md", "# Title\n");
        auto written = write_file(FileIn{*open, "page.md", whole.c_str()}, "# Title\n", listed_absent,
                                  named_ahead ? &*named_ahead : nullptr);
        auto written_by_path =
            write_file(by_path_ahead / "page.md", "# Title\n", path_ahead ? &*path_ahead : nullptr);
        named_ahead.reset();  // an unused file written ahead goes now
        path_ahead.reset();
        for (int d = 1; d < 3; ++d) {
          const fs::path& dir = dirs[d]->path();
          const auto& result = d == 1 ? written : written_by_path;
          ASSERT_EQ(static_cast<bool>(result), static_cast<bool>(expected));
          if (!expected) {
            EXPECT_EQ(result.error().message(), expected.error().message());
          }
          EXPECT_EQ(file_identity(dir / "page.md") == before[d], std::string(c.name) == "equal bytes" || !expected);
          for (const char* name : {"page.md", "outside"}) {
            EXPECT_EQ(fs::is_symlink(dir / name), fs::is_symlink(by_path / name));
            if (fs::is_regular_file(by_path / name)) {
              EXPECT_EQ(testing::read_file(dir / name), testing::read_file(by_path / name)) << name;
            }
          }
          size_t entries = 0;
          for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
          EXPECT_EQ(entries, 2u);  // nothing left beside them
        }
      }
    }
  }
  // A directory that cannot be opened: its files are named by their paths.
  TempDir dir;
  const OpenDirectory missing;
  EXPECT_FALSE(OpenDirectory::open(dir / "gone"));
  const std::string whole = (dir / "gone" / "page.md").string();
  auto written = write_file(FileIn{missing, "page.md", whole.c_str()}, "x", true);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), write_file(dir / "gone" / "page.md", "x").error().message());
  std::string data;
  auto read = read_file_into(FileIn{missing, "page.md", whole.c_str()}, data);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), testing::system_texts().missing_folder);
  testing::write_file(dir / "page.html", "<p>x</p>");
  auto open = OpenDirectory::open(dir.path());
  ASSERT_TRUE(open);
  ASSERT_TRUE(read_file_into(FileIn{*open, "page.html", "unused"}, data));
  EXPECT_EQ(data, "<p>x</p>");
}

// A tree's document replaces whatever stands at its name, where a single
// output names a device or pipe on purpose and is written into it.
TEST(WriteFile, ADocumentInATreeNeverWritesThroughToADeviceOrPipe) {
  VELLUMRY_SKIP_ON_WINDOWS("FIFOs, /dev/null and /proc are POSIX's");
#ifndef _WIN32
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", dir / "null.md");
  fs::create_symlink("fifo", dir / "pipe.md");
  fs::create_symlink("/proc/self/fd/2", dir / "stderr.md");
  ASSERT_EQ(::mkfifo((dir / "itself.md").c_str(), 0600), 0);
  auto open = OpenDirectory::open(dir.path());
  ASSERT_TRUE(open);
  for (const char* name : {"null.md", "pipe.md", "stderr.md", "itself.md"}) {
    SCOPED_TRACE(name);
    const std::string whole = (dir / name).string();
    ASSERT_TRUE(write_file(FileIn{*open, name, whole.c_str()}, "# T\n", false));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name)));
    EXPECT_EQ(testing::read_file(dir / name), "# T\n");
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
#endif
}

// A directory is held open only while it is the one first seen there.
TEST(OpenDirectory, ASwappedDirectoryIsRefused) {
  VELLUMRY_REQUIRE_SYMLINKS();
  TempDir dir;
  fs::create_directories(dir / "tree" / "sub");
  fs::create_directories(dir / "victim");
  auto first = OpenDirectory::open(dir / "tree" / "sub");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->location(), fs::canonical(dir / "tree" / "sub"));
  fs::rename(dir / "tree" / "sub", dir / "tree" / "old");
  fs::create_directory_symlink("../victim", dir / "tree" / "sub");
  auto again = OpenDirectory::open_same(dir / "tree" / "sub", first->identity());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), kDirectoryReplaced);
  auto tree = OpenDirectory::open(dir / "tree");
  ASSERT_TRUE(tree);
  EXPECT_FALSE(OpenDirectory::open_in(*tree, "sub", Links::DoNotFollow));
  EXPECT_TRUE(OpenDirectory::open_in(*tree, "sub", Links::Follow));
  EXPECT_TRUE(OpenDirectory::open_same(dir / "tree" / "old", first->identity()));
}

TEST(ListDirectory, NamesKindsAndLinks) {
  VELLUMRY_REQUIRE_SYMLINKS();
  TempDir dir;
  testing::write_file(dir / "file", "x");
  fs::create_directories(dir / "sub");
  fs::create_directory_symlink(dir / "sub", dir / "link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  auto kinds = [&](Links links) {
    auto listed = list_directory(dir.path(), links);
    EXPECT_TRUE(listed);
    std::vector<std::pair<std::string, EntryKind>> out;
    for (const auto& e : *listed) out.emplace_back(e.name, e.kind);
    std::sort(out.begin(), out.end());
    return out;
  };
  using K = EntryKind;
  EXPECT_EQ(kinds(Links::Follow), (std::vector<std::pair<std::string, EntryKind>>{
                                      {"dangling", K::Other}, {"file", K::File}, {"link", K::Directory}, {"sub", K::Directory}}));
  EXPECT_EQ(kinds(Links::DoNotFollow), (std::vector<std::pair<std::string, EntryKind>>{
                                           {"dangling", K::Other}, {"file", K::File}, {"link", K::Other}, {"sub", K::Directory}}));
  EXPECT_EQ(file_identity(dir / "link"), file_identity(dir / "sub"));
  EXPECT_FALSE(file_identity(dir / "dangling"));
  auto missing = list_directory(dir / "absent", Links::Follow);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), testing::system_texts().list_missing);
}

}  // namespace
}  // namespace vellumry::platform
