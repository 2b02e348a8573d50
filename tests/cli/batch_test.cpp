// Directory mode through the built binary.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fstream>
#include <map>
#include <sstream>

#include "app/batch.hpp"
#include "app/run.hpp"
#include "cli/args.hpp"
#include "pipeline/pipeline.hpp"
#include "support/http_server.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"

namespace vellumry {
namespace {

using testing::run_vellumry;
using testing::TempDir;
using testing::tree_of;

using testing::kBanner;

testing::RunOptions cwd_options(const std::filesystem::path& cwd) {
  testing::RunOptions options;
  options.cwd = cwd;
  return options;
}

void put(const std::filesystem::path& path, const std::string& content = "<p>x</p>") {
  std::filesystem::create_directories(path.parent_path());
  testing::write_file(path, content);
}

TEST(Batch, OneFileQuietAndVerbose) {
  TempDir dir;
  put(dir / "report.tar.html", "<h1>R</h1>");
  auto quiet = run_vellumry({"-d", dir.path().string()});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, kBanner);
  EXPECT_EQ(testing::read_file(dir / "report.tar.md"), "# R\n");
  // With an output the tree is mirrored there.
  std::filesystem::remove(dir / "report.tar.md");
  auto mirrored = run_vellumry({"-d", dir.path().string(), "-o", (dir / "mirror").string()});
  EXPECT_EQ(mirrored.status, 0);
  EXPECT_EQ(mirrored.err, kBanner + "Links: 0 between pages, 0 to other files, 0 lead nowhere\n");
  EXPECT_EQ(testing::read_file(dir / "mirror" / "report.tar.md"), "# R\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "report.tar.md"));

  const std::string d = dir.path().string();
  auto verbose = run_vellumry({"-v", "-d", d});
  EXPECT_EQ(verbose.status, 0);
  EXPECT_EQ(verbose.err, kBanner + "Processing directory: " + d + "\nFound 1 HTML file(s)\n[1/1] Processing: " + d +
                             testing::kSeparator + "report.tar.html -> " + d + testing::kSeparator +
                             "report.tar.md\nParsing HTML...\nConverting to Markdown...\n    Success\n");
}

TEST(Batch, PartialAndTotalFailure) {
  TempDir dir;
  const std::string d = dir.path().string();
  put(dir / "a.html", "<p>a</p>");
  put(dir / "b.html", std::string("<p>\0</p>", 8));  // no text
  put(dir / "c.htm", "<p>c</p>");
  std::filesystem::create_directory(dir / "c.md");  // cannot be written as a file
  put(dir / "d.html", "<p>d</p>");
  testing::write_file(dir / "d.md", "old");

  auto run = run_vellumry({"-d", d});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, kBanner + "[1/4] Processing: " + d + testing::kSeparator + "a.html -> " + d + testing::kSeparator +
                         "a.md\n" + "[2/4] Processing: " + d + testing::kSeparator + "b.html -> " + d +
                         testing::kSeparator + "b.md\n    Error: Failed to read '" + d + testing::kSeparator +
                         "b.html': stream did not contain valid UTF-8\n" + "[3/4] Processing: " + d +
                         testing::kSeparator + "c.htm -> " + d + testing::kSeparator +
                         "c.md\n    Error: Failed to write '" + d + testing::kSeparator +
                         "c.md': " + testing::system_texts().write_directory + "\n" + "[4/4] Processing: " + d +
                         testing::kSeparator + "d.html -> " + d + testing::kSeparator + "d.md\n" +
                         "\nSummary:\n  Total:   4\n  Success: 2\n  Failed:  2\n");
  EXPECT_EQ(testing::read_file(dir / "a.md"), "a\n");
  EXPECT_EQ(testing::read_file(dir / "d.md"), "d\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "b.md"));

  TempDir bad;
  put(bad / "x.html", std::string("\0\xfe", 2));
  put(bad / "y.html", std::string("\0\xfe", 2));
  auto all_failed = run_vellumry({"-d", bad.path().string()});
  EXPECT_EQ(all_failed.status, 1);
  EXPECT_NE(all_failed.err.find("  Success: 0\n  Failed:  2\n"), std::string::npos);
}

TEST(Batch, EachFileGetsItsOwnImagesDirectory) {
  TempDir dir;
  put(dir / "pic.png", "GIF89a picture");
  put(dir / "a.html", "<img src=\"pic.png\" alt=\"A\">");
  put(dir / "sub" / "b.html", "<img src=\"../pic.png\" alt=\"B\"><img src=\"missing.png\">");
  auto run = run_vellumry({"-d", dir.path().string(), "--download-images"}, cwd_options(dir.path()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(testing::read_file(dir / "a.img" / "pic.png"), "GIF89a picture");
  EXPECT_EQ(testing::read_file(dir / "sub" / "b.img" / "pic.png"), "GIF89a picture");
  EXPECT_EQ(testing::read_file(dir / "a.md"), "![A](a.img/pic.png)\n");
  EXPECT_EQ(testing::read_file(dir / "sub" / "b.md"), "![B](b.img/pic.png)![](missing.png)\n");
  // A failed image is reported and counted; the file still succeeds.
  EXPECT_NE(run.err.find("Error downloading image 'missing.png': "), std::string::npos);
  // In a tree the warning names its page.
  EXPECT_NE(run.err.find("Warning: '" + (dir / "sub").string() + testing::kSeparator +
                         "b.html': 1 image(s) failed to download\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("  Success: 2\n  Failed:  0\n"), std::string::npos);
}

TEST(Batch, NothingToDoAndNotADirectory) {
  TempDir dir;
  put(dir / "notes.txt");
  auto empty = run_vellumry({"-d", dir.path().string()});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.err, kBanner + "No HTML files found in directory: " + dir.path().string() + "\n");

  const std::string file = (dir / "notes.txt").string();
  auto not_dir = run_vellumry({"-d", file});
  EXPECT_EQ(not_dir.status, 1);
  EXPECT_EQ(not_dir.err, kBanner + "Error: Path '" + file + "' is not a directory\n");
}

// A tree with everything a batch must keep in order: failures of each kind,
// sources sharing an output, pictures named alike on different pages, pages
// in subfolders, pictures shared by pages, repeated on one page, missing,
// fetched from a server (`origin`), and read from where an earlier page
// stores its pictures.
void build_mixed_tree(const std::filesystem::path& root, const std::string& origin) {
  std::filesystem::remove_all(root);
  const std::filesystem::path dir = root / "site";
  for (int i = 0; i < 12; ++i) {
    std::string remote;
    if (i % 4 == 1) remote = "<img src=\"" + origin + "/pictures/r/shared.png\">";
    if (i % 4 == 2) remote = "<img src=\"" + origin + "/pictures/r" + std::to_string(i) + "/own.png\">";
    if (i == 7) remote += "<img src=\"" + origin + "/fixed?status=404\">";
    put(dir / ("p" + std::to_string(i / 10) + std::to_string(i % 10) + ".html"),
        "<h1>Page " + std::to_string(i) + "</h1><p>" + std::string(2000 * (i % 4), 'w') + "</p><img src=\"" +
            (i % 3 == 0 ? "a/logo.gif" : "b/logo.gif") + "\" alt=L>" + remote);
  }
  // Replaced by p10's pictures shortly before sub/deep.html reads them.
  put(dir / "p10.img/logo.gif", "GIF89a left by an earlier run");
  put(root / "pictures/own-3.png", "GIF89a left by an earlier run");
  put(dir / "sub/late.html", "<p><img src=\"" + origin + "/fixed?status=404\"></p>");
  put(dir / "a/logo.gif", "GIF89a first logo");
  put(dir / "b/logo.gif", "GIF89a second logo");
  put(dir / "bad.html", std::string("<p>\0</p>", 8));
  put(dir / "dup.HTML", "<p>upper</p>");
  put(dir / "dup.htm", "<p>short</p>");
  put(dir / "dup.html", "<p>long</p>");
  put(dir / "sub/deep.html",
      "<p>deep <img src=\"../a/logo.gif\"> <img src=\"missing.png\"> <img src=\"../a/logo.gif\"> "
      "<img src=\"missing.png\"> <img src=\"../p10.img/logo.gif\"> <img src=\"../../pictures/own-3.png\"></p>");
  put(dir / "sub/text.html", "<p>not a picture <img src=\"../bad.html\"></p>");
  std::filesystem::create_directories(dir / "blocked.md");  // its source's output cannot be written
  put(dir / "blocked.html", "<p>b</p>");
}

struct BatchOutcome {
  std::string err;
  int status;
  std::map<std::string, std::string> files;
  std::map<std::string, int> requests;  // by target
  bool operator==(const BatchOutcome&) const = default;
};

// Converting on several threads changes nothing anyone can observe: the same
// lines in the same order, the same files with the same bytes, the same status,
// the same requests to the server.
TEST(Batch, ParallelRunPrintsAndWritesWhatASequentialOneDoes) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  TempDir dir;
  testing::TestHttpServer server;
  const std::string origin = server.origin();
  auto requests_since = [&](std::size_t from) {
    std::map<std::string, int> counted;
    const auto all = server.requests();
    for (std::size_t i = from; i < all.size(); ++i) ++counted[all[i].target];
    return counted;
  };
  const std::filesystem::path site = dir / "tree" / "site";
  const std::filesystem::path pictures = dir / "tree" / "pictures";
  for (bool shared_directory : {false, true}) {
    SCOPED_TRACE(shared_directory ? "one images directory" : "one per page");
    cli::Args args;
    args.directory = site;
    args.verbose = true;
    args.download_images = true;
    if (shared_directory) args.images_dir = pictures;

    std::vector<BatchOutcome> outcomes;
    for (std::size_t workers : {0, 1, 4}) {
      build_mixed_tree(dir / "tree", origin);
      const std::size_t before = server.requests().size();
      std::string err;
      Diagnostics diagnostics(true, &err);
      auto status = app::directory_run(site, args, args.heading_links_mode(), diagnostics, workers);
      ASSERT_TRUE(status) << status.error().message();
      outcomes.push_back({err, *status, tree_of(dir / "tree"), requests_since(before)});
    }
    build_mixed_tree(dir / "tree", origin);
    const std::size_t before = server.requests().size();
    std::vector<std::string> command{"-v", "-d", site.string(), "--download-images"};
    if (shared_directory) command.insert(command.end(), {"--images-dir", pictures.string()});
    testing::RunOptions options;
    options.unset_env = testing::kProxyVariables;
    auto binary = run_vellumry(command, options);
    outcomes.push_back({testing::after_banner(binary.err), binary.status, tree_of(dir / "tree"), requests_since(before)});

    const BatchOutcome& sequential = outcomes[0];
    EXPECT_EQ(sequential.status, 2);
    EXPECT_NE(sequential.err.find("  Total:   20\n  Success: 16\n  Failed:  4\n"), std::string::npos)
        << sequential.err;
    // A picture stored once is fetched once for the run (the other pages'
    // folders get second names of its file); one that fails is tried again
    // by every page that has it.
    EXPECT_EQ(sequential.requests.at("/pictures/r/shared.png"), 1);
    EXPECT_EQ(sequential.requests.at("/fixed?status=404"), 2);
    // Pictures read after an earlier page stored its own there, not before.
    if (shared_directory) {
      // (p10's picture by then: its bytes are those of a picture the folder
      // holds, which the page is pointed at instead of a second copy)
      EXPECT_FALSE(sequential.files.contains("pictures/own-3-2.png"));
      EXPECT_NE(sequential.files.at("site/sub/deep.md").find("![](../../pictures/own-3.png)"), std::string::npos);
    } else {
      EXPECT_EQ(sequential.files.at("site/sub/deep.img/logo-2.gif"), "GIF89a second logo");
    }
    for (size_t i = 1; i < outcomes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(outcomes[i].err, sequential.err);
      EXPECT_EQ(outcomes[i].status, sequential.status);
      EXPECT_EQ(outcomes[i].files, sequential.files);
      EXPECT_EQ(outcomes[i].requests, sequential.requests);
    }
  }
#endif
}

// Without an image step the workers write the outputs' bytes ahead and the
// run names them in list order: the same lines, files and status as a run
// that converts and writes every file itself, beside the sources and
// mirrored, over outputs that are new, older, planted links and folders.
TEST(Batch, OutputsWrittenAheadByTheWorkersAreThoseOfASequentialRun) {
  TempDir dir;
  const std::filesystem::path site = dir / "tree" / "site";
  const std::filesystem::path out = dir / "tree" / "out";
  struct Case {
    const char* name;
    bool mirrored;
  };
  for (const Case& c : {Case{"beside the sources", false}, Case{"mirrored", true}}) {
    SCOPED_TRACE(c.name);
    const auto prepare = [&] {
      build_mixed_tree(dir / "tree", "http://127.0.0.1:9");
      put(dir / "tree" / "outside.md", "KEEP");
      const std::filesystem::path outputs = c.mirrored ? out : site;
      put(outputs / "p03.md", "older bytes");
      if (testing::symlinks_work()) std::filesystem::create_symlink(dir / "tree" / "outside.md", outputs / "p05.md");
      if (c.mirrored) std::filesystem::create_directories(out / "blocked.md");
    };
    cli::Args args;
    args.directory = site;
    args.verbose = true;
    if (c.mirrored) args.output = out.string();
    std::vector<BatchOutcome> outcomes;
    // The run's own thread alone, then the binary on one and on four workers.
    prepare();
    std::string err;
    Diagnostics diagnostics(true, &err);
    auto status = app::directory_run(site, args, args.heading_links_mode(), diagnostics, 0);
    ASSERT_TRUE(status) << status.error().message();
    outcomes.push_back({err, *status, tree_of(dir / "tree"), {}});
    for (const char* jobs : {"1", "4"}) {
      prepare();
      std::vector<std::string> command{"-v", "-d", site.string(), "--jobs", jobs};
      if (c.mirrored) command.insert(command.end(), {"-o", out.string()});
      auto run = run_vellumry(command);
      outcomes.push_back({testing::after_banner(run.err), run.status, tree_of(dir / "tree"), {}});
    }
    const BatchOutcome& sequential = outcomes[0];
    EXPECT_EQ(sequential.status, 2);
    EXPECT_NE(sequential.err.find("Failed to write"), std::string::npos) << sequential.err;
    EXPECT_EQ(sequential.files.at("outside.md"), "KEEP");
    const std::string written = (c.mirrored ? "out" : "site") + std::string(testing::kSeparator);
    EXPECT_NE(sequential.files.at(written + "p03.md"), "older bytes");
    if (testing::symlinks_work()) {
      EXPECT_NE(sequential.files.at(written + "p05.md").find("Page 5"), std::string::npos);
    }
    for (size_t i = 1; i < outcomes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(outcomes[i].err, sequential.err);
      EXPECT_EQ(outcomes[i].status, sequential.status);
      EXPECT_EQ(outcomes[i].files, sequential.files);
    }
  }
}

// a.HTML, a.htm and a.html all become a.md: the first keeps it, the others
// fail naming the source that wrote it.
TEST(Batch, SourcesSharingAnOutputFailAfterTheFirst) {
  VELLUMRY_SKIP_ON_WINDOWS("names differing only in case (a.HTML, a.html) are one file there");
#ifndef _WIN32
  TempDir dir;
  const std::string d = dir.path().string();
  put(dir / "a.HTML", "<p>upper</p>");
  put(dir / "a.htm", "<p>short</p>");
  put(dir / "a.html", "<p>long</p>");
  auto run = run_vellumry({"-d", d});
  EXPECT_EQ(run.status, 2);
  const std::string taken = "    Error: Failed to write '" + d + testing::kSeparator + "a.md': already written from '" +
                            d + testing::kSeparator + "a.HTML' in this run, not replaced by '" + d;
  EXPECT_EQ(run.err, kBanner + "[1/3] Processing: " + d + testing::kSeparator + "a.HTML -> " + d + testing::kSeparator +
                         "a.md\n" + "[2/3] Processing: " + d + testing::kSeparator + "a.htm -> " + d +
                         testing::kSeparator + "a.md\n" + taken + testing::kSeparator + "a.htm'\n" +
                         "[3/3] Processing: " + d + testing::kSeparator + "a.html -> " + d + testing::kSeparator +
                         "a.md\n" + taken + testing::kSeparator + "a.html'\n" +
                         "\nSummary:\n  Total:   3\n  Success: 1\n  Failed:  2\n");
  EXPECT_EQ(testing::read_file(dir / "a.md"), "upper\n");
#endif
}

// The walk stays in the tree: a link to a directory outside it is not
// followed, one to a directory inside is walked once.
TEST(Batch, DirectoryLinksLeadingOutOfTheTreeAreNotFollowed) {
  VELLUMRY_REQUIRE_SYMLINKS();
  TempDir dir;
  put(dir / "outside" / "victim.html", "<p>outside</p>");
  put(dir / "tree" / "docs" / "in.html", "<p>in</p>");
  std::filesystem::create_directory_symlink("../..", dir / "tree" / "docs" / "up");
  std::filesystem::create_directory_symlink(dir / "outside", dir / "tree" / "out");
  std::filesystem::create_directory_symlink("docs", dir / "tree" / "again");
  auto run = run_vellumry({"-d", (dir / "tree").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(tree_of(dir / "outside"), (std::map<std::string, std::string>{{"victim.html", "<p>outside</p>"}}));
  EXPECT_EQ(testing::read_file(dir / "tree" / "docs" / "in.md"), "in\n");
  EXPECT_EQ(run.err, kBanner);  // one file: no progress, no summary
}

// A subdirectory that cannot be read is one failed entry, named; the rest of
// the tree is converted.
TEST(Batch, AnUnreadableSubdirectoryIsAFailedEntry) {
  VELLUMRY_SKIP_ON_WINDOWS("POSIX permissions make the directory unreadable");
#ifndef _WIN32
  TempDir dir;
  const std::filesystem::path tree = dir / "tree";
  put(tree / "a.html", "<p>a</p>");
  put(tree / "locked" / "x.html", "<p>x</p>");
  put(tree / "z.html", "<p>z</p>");
  std::vector<std::string> command{testing::binary_path().string(), "-d", tree.string()};
  if (::geteuid() == 0) {
    // Root reads every directory: run as nobody, who may write the tree.
    for (const auto& path : {dir.path(), tree, tree / "locked"})
      std::filesystem::permissions(path, std::filesystem::perms::all);
    command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  std::filesystem::permissions(tree / "locked", std::filesystem::perms::none);
  auto run = testing::run_program(command);
  std::filesystem::permissions(tree / "locked", std::filesystem::perms::owner_all);
  const std::string t = tree.string();
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(testing::after_banner(run.err),
            "[1/3] Processing: " + t + testing::kSeparator + "a.html -> " + t + testing::kSeparator +
                "a.md\n[2/3] Processing: " + t + testing::kSeparator + "locked\n    Error: Failed to read directory '" +
                t + testing::kSeparator + "locked': Permission denied (os error 13)\n[3/3] Processing: " + t +
                testing::kSeparator + "z.html -> " + t + testing::kSeparator +
                "z.md\n\nSummary:\n  Total:   3\n  Success: 2\n  Failed:  1\n");

  // The top directory itself unreadable ends the run, naming it.
  auto missing = run_vellumry({"-d", (dir / "gone").string()});
  EXPECT_EQ(missing.status, 1);
#endif
}

// Names are printed with control characters escaped; a huge file is one
// failed file; a link at an output is replaced, never written through.
TEST(Batch, HostileNamesSizesAndLinks) {
  VELLUMRY_SKIP_ON_WINDOWS("names with line breaks, and symbolic links, cannot be made there");
#ifndef _WIN32
  TempDir dir;
  const std::string d = dir.path().string();
  put(dir / "line\nbreak.html", "<p>n</p>");
  {
    std::ofstream big(dir / "big.html");
  }
  std::filesystem::resize_file(dir / "big.html", std::uintmax_t{1} << 40);  // sparse: 1 TB of nothing
  put(dir / "outside" / "victim.txt", "keep me");
  put(dir / "v.html", "<p>v</p>");
  std::filesystem::create_symlink("outside/victim.txt", dir / "v.md");
  auto run = run_vellumry({"-d", d});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(testing::after_banner(run.err),
            "[1/3] Processing: " + d + testing::kSeparator + "big.html -> " + d + testing::kSeparator +
                "big.md\n    Error: Failed to read '" + d + testing::kSeparator +
                "big.html': file too large\n[2/3] Processing: " + d + testing::kSeparator + "line\\nbreak.html -> " +
                d + testing::kSeparator + "line\\nbreak.md\n[3/3] Processing: " + d + testing::kSeparator +
                "v.html -> " + d + testing::kSeparator +
                "v.md\n\nSummary:\n  Total:   3\n  Success: 2\n  Failed:  1\n");
  EXPECT_EQ(testing::read_file(dir / "line\nbreak.md"), "n\n");
  EXPECT_EQ(testing::read_file(dir / "outside" / "victim.txt"), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "v.md"));
  EXPECT_EQ(testing::read_file(dir / "v.md"), "v\n");
#endif
}

// A page listed deeper than the system takes a path (4 KiB on Linux) is one
// failed page, its message naming the path and saying why.
TEST(Batch, APathTooLongForTheSystemIsSaidToBeOne) {
  VELLUMRY_SKIP_ON_WINDOWS("the program names long paths verbatim there, where they may be far longer");
#ifndef _WIN32
  TempDir dir;
  put(dir / "tree" / "top.html", "<p>top</p>");
  // Made one folder at a time: no call of the system takes the whole path.
  const std::string name(120, 'd');
  testing::RunOptions in_tree;
  in_tree.cwd = dir / "tree";
  auto made = testing::run_program(
      {"/bin/bash", "-c", "for i in $(seq 40); do mkdir " + name + " && cd " + name + " || exit 1; done; echo '<p>deep</p>' > page.html"},
      in_tree);
  ASSERT_EQ(made.status, 0) << made.err;
  std::string deep = "tree";
  for (int i = 0; i < 40; ++i) deep += "/" + name;
  deep += "/page.html";
  testing::RunOptions in_dir;
  in_dir.cwd = dir.path();
  auto run = testing::run_program({testing::binary_path().string(), "-q", "-d", "tree"}, in_dir);
  EXPECT_EQ(run.status, 2);
  const std::string error = "\n    Error: Failed to read '" + deep + "': File name too long (os error 36): its path is " +
                            std::to_string(deep.size()) + " bytes long, more than the 4095 bytes the system takes in one path\n";
  EXPECT_TRUE(run.err.ends_with(error)) << "the error line ends: " << run.err.substr(run.err.size() - std::min<size_t>(run.err.size(), 200));
  EXPECT_EQ(testing::read_file(dir / "tree" / "top.md"), "top\n");
#endif
}

// Outputs in a tree are files of the tree: links at their names (to a
// device, a pipe, an open stream) and pipes there are replaced by regular
// files, never opened for writing; a pipe with no reader cannot stall the run.
TEST(Batch, OutputsNeverWriteThroughDevicesPipesOrStreams) {
  VELLUMRY_SKIP_ON_WINDOWS("FIFOs, /dev/null and /proc are POSIX's");
#ifndef _WIN32
  TempDir dir;
  put(dir / "outside" / "keep.txt", "keep");
  ASSERT_EQ(::mkfifo((dir / "outside" / "fifo").c_str(), 0600), 0);
  const std::filesystem::path tree = dir / "tree";
  for (const char* name : {"a", "b", "c", "d"}) put(tree / (std::string(name) + ".html"), std::string("<p>") + name + "</p>");
  std::filesystem::create_symlink("/dev/null", tree / "a.md");
  std::filesystem::create_symlink("../outside/fifo", tree / "b.md");
  std::filesystem::create_symlink("/proc/self/fd/2", tree / "c.md");
  ASSERT_EQ(::mkfifo((tree / "d.md").c_str(), 0600), 0);
  testing::RunOptions options;
  options.timeout = std::chrono::seconds(30);
  auto run = run_vellumry({"-d", tree.string()}, options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("<p>"), std::string::npos);
  EXPECT_EQ(run.err.find("\nc\n"), std::string::npos) << run.err;
  for (const char* name : {"a", "b", "c", "d"}) {
    const std::filesystem::path md = tree / (std::string(name) + ".md");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(md))) << md;
    EXPECT_EQ(testing::read_file(md), std::string(name) + "\n");
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "outside" / "fifo"));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
#endif
}

// A directory swapped for a link to elsewhere after the walk listed it (here
// between listing and converting) is not read or written: its files fail,
// naming the change, and the directory it now leads to is left alone.
// Each file is read in the character set it declares; an undeclared one
// that is not UTF-8 is read as windows-1252, with a warning naming it.
TEST(Batch, FilesAreReadInTheirCharacterSets) {
  TempDir dir;
  const std::string d = dir.path().string();
  put(dir / "a.html", "<meta charset=windows-1252><p>Caf\xE9 \x80</p>");
  put(dir / "b.html", "<p>caf\xE9</p>");
  auto run = run_vellumry({"-d", d});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(testing::read_file(dir / "a.md"), "Caf\u00e9 \u20ac\n");
  EXPECT_EQ(testing::read_file(dir / "b.md"), "caf\u00e9\n");
  EXPECT_EQ(testing::after_banner(run.err), "[1/2] Processing: " + d + testing::kSeparator + "a.html -> " + d +
                                                testing::kSeparator + "a.md\n[2/2] Processing: " + d +
                                                testing::kSeparator + "b.html -> " + d + testing::kSeparator +
                                                "b.md\nWarning: '" + d + testing::kSeparator +
                                                "b.html' declares no character set and is not UTF-8: read as "
                                                "windows-1252\n\nSummary:\n  Total:   2\n  Success: 2\n  Failed:  0\n");
}

// Progress lines gathered into fewer writes (standard error is no terminal
// here) are not lost when a signal ends the run: every output written before
// it has its line, the lines standing in list order.
TEST(Batch, AnInterruptedRunKeepsTheLinesOfTheOutputsItWrote) {
  VELLUMRY_SKIP_ON_WINDOWS("it sends a POSIX signal from a shell");
#ifndef _WIN32
  TempDir dir;
  const std::filesystem::path tree = dir / "tree";
  constexpr int kFiles = 1000;
  std::string page;
  for (int i = 0; i < 60; ++i) page += "<p><a href=\"x" + std::to_string(i) + "\">link</a> <b>bold</b> text</p>";
  auto name = [](int i) {
    std::string digits = std::to_string(i);
    return "p" + std::string(4 - digits.size(), '0') + digits;
  };
  for (int i = 0; i < kFiles; ++i) put(tree / (name(i) + ".html"), page);
  // Stopped once a few outputs exist, while most files are still to come.
  const std::string script =
      "\"$0\" -d \"$1\" 2>\"$2\" & pid=$!\n"
      "while [ ! -e \"$1/p0010.md\" ] && kill -0 $pid 2>/dev/null; do sleep 0.005; done\n"
      "kill -TERM $pid; wait $pid; echo $?\n";
  auto run = testing::run_program(
      {"/bin/sh", "-c", script, testing::binary_path().string(), tree.string(), (dir / "err").string()});
  const std::string err = testing::read_file(dir / "err");
  EXPECT_TRUE(run.out == "143\n" || run.out == "0\n") << run.out;
  ASSERT_TRUE(err.starts_with(kBanner)) << err;
  std::istringstream lines(err.substr(kBanner.size()));
  int printed = 0;
  for (std::string line; std::getline(lines, line) && line.starts_with("[");) {
    const std::string t = tree.string();
    EXPECT_EQ(line, "[" + std::to_string(printed + 1) + "/" + std::to_string(kFiles) + "] Processing: " + t +
                        testing::kSeparator + name(printed) + ".html -> " + t + testing::kSeparator + name(printed) +
                        ".md");
    ++printed;
  }
  // The file at hand when the signal came may be written without its line.
  int last_written = -1;
  for (int i = 0; i < kFiles; ++i)
    if (std::filesystem::exists(tree / (name(i) + ".md"))) last_written = i;
  EXPECT_LE(last_written, printed);
  EXPECT_GE(printed, 10);
#endif
}

// Pages sharing an images directory share its names: one copy per source,
// numbered names for different sources, references from each page's folder.
TEST(Batch, PagesSharingAnImagesDirectory) {
  TempDir dir;
  put(dir / "a" / "logo.png", "GIF89a from a");
  put(dir / "b" / "logo.png", "GIF89a from b");
  put(dir / "one.html", "<p><img src=a/logo.png alt=1></p>");
  put(dir / "sub" / "two.html", "<p><img src=../b/logo.png alt=2> <img src=../a/logo.png alt=3></p>");
  auto run = run_vellumry({"-d", dir.path().string(), "--download-images", "--images-dir", "imgs"},
                          cwd_options(dir.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(tree_of(dir / "imgs"),
            (std::map<std::string, std::string>{{"logo.png", "GIF89a from a"}, {"logo-2.png", "GIF89a from b"}}));
  EXPECT_EQ(testing::read_file(dir / "one.md"), "![1](imgs/logo.png)\n");
  EXPECT_EQ(testing::read_file(dir / "sub" / "two.md"), "![2](../imgs/logo-2.png) ![3](../imgs/logo.png)\n");
}

}  // namespace
}  // namespace vellumry
