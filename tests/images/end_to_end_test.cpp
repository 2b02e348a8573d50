// --download-images through the built binary: what lands in the images
// directory, what the Markdown points at, what the user is told, and what
// the image requests carried.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/http_server.hpp"
#include "support/markdown_render.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"

namespace vellumry {
namespace {

namespace fs = std::filesystem;
using testing::after_banner;
using testing::read_file;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::percent_encode;
using testing::TestHttpServer;
using testing::write_file;

// Each test lays out a page and its pictures in a temporary directory, runs the binary through
// run(), and compares the exit status, the error output after the banner, the stored files and the
// Markdown as exact text. Where pictures come over HTTP, the fixture's local server serves them
// and records each request, so a test can also check what was fetched, how often and with which
// headers. The server's origin is known only at run time, so with_origin puts it into pages and
// expected texts alike. files_in reads a whole image directory at once, which makes an unexpected
// extra file fail a test as surely as a missing one.
constexpr const char* kImageAccept = "image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8";
// The page itself is asked for with this header, its pictures with kImageAccept;
// AFetchedPageResolvesSourcesAgainstItsAddress checks both in one run, so swapping the two would
// show.
constexpr const char* kPageAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8";
constexpr const char* kStdoutRefusal =
    "Error: When using --download-images with stdout output, you must specify --images-dir\n";


// Relative paths in args, and in the messages the tests expect, are relative to cwd. Without
// stdin_data the option stays unset, which differs from passing an empty string.
RunResult run(const std::vector<std::string>& args, const fs::path& cwd,
              std::optional<std::string> stdin_data = std::nullopt) {
  RunOptions options;
  options.cwd = cwd;
  options.stdin_data = std::move(stdin_data);
  // Network runs must not depend on proxies the machine happens to set.
  options.unset_env = testing::kProxyVariables;
  return testing::run_vellumry(args, options);
}

// File name -> content of every file in the directory.
std::map<std::string, std::string> files_in(const fs::path& dir) {
  std::map<std::string, std::string> files;
  // Not recursive, and every entry is read as a file, so this suits directories that hold files
  // only. The iterator throws when the directory does not exist, which fails the calling test.
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] = read_file(entry.path());
  return files;
}

// The text with every "{U}" replaced by the server's origin.
std::string with_origin(std::string text, const std::string& origin) {
  // The search goes on behind the inserted origin, so replaced text is not scanned again. With an
  // origin of 21 characters, a "{U}" at 2 is replaced and the next search starts at 23.
  for (size_t at = text.find("{U}"); at != std::string::npos; at = text.find("{U}", at + origin.size()))
    text.replace(at, 3, origin);
  return text;
}

// googletest makes a new object of this class for each test, so the recorded requests start empty
// and no files remain from another test. The exact request counts and whole-directory comparisons
// rely on that.
class DownloadImages : public ::testing::Test {
 protected:
  TestHttpServer server_;
  TempDir dir_;
};

TEST_F(DownloadImages, StoresRemoteImagesUnderDerivedNames) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  const std::string u = server_.origin();
  // The page writes "&amp;" in the query of err.png, while the expected message and Markdown have
  // a plain "&": sources are taken after the parser has decoded them. The "%2E%2E" source counts
  // as a ".." segment, so its error names /files/ and not /files/e/.
  write_file(
      dir_ / "page.html",
      with_origin(R"(<p><img src="{U}/pictures/a/logo.png" alt=first> <img src="{U}/pictures/b/logo.png" alt=second></p>
<p><img src="{U}/pictures/c/dup.gif" alt=d1> <img src="{U}/pictures/c/dup.gif" alt=d2></p>
<p><img src="{U}/fixed?status=404" alt=gone> <img src="{U}/files/d/err.png?type=text/html&amp;body=%3Chtml%3Eoops" alt=html></p>
<p><img src="{U}/files/e/" alt=dir> <img src="{U}/files/e/%2E%2E" alt=up> <img src="{U}/pictures/f/my%20pic.png" alt=esc></p>
<p><img src="{U}/pictures/g/.htaccess" alt=dot></p>
)",
                  u));
  // A file of an earlier run is overwritten by the image of the same name.
  fs::create_directory(dir_ / "page.img");
  // The stale file also tests the numbering: if a leftover counted as a taken name, the first
  // picture would become logo-2.png. Only names given out during this run push a later picture to
  // a number.
  write_file(dir_ / "page.img/logo.png", "stale");

  RunResult r = run({"-i", "page.html", "-o", "page.md", "--download-images"}, dir_.path());
  // Pictures that cannot be had do not fail the run. The status stays 0, each failure gets its own
  // line, and the Markdown keeps the source it had.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // An answer that is no picture is not stored; an address that names a
  // folder is not asked for.
  EXPECT_EQ(after_banner(r.err),
            with_origin("Error downloading image '{U}/fixed?status=404': HTTP request failed with status: 404 Not Found\n"
                        "Error downloading image '{U}/files/d/err.png?type=text/html&body=%3Chtml%3Eoops': not an image "
                        "file (the server sent text/html)\n"
                        "Error downloading image '{U}/files/e/': the address names a folder, not a picture: {U}/files/e/\n"
                        "Error downloading image '{U}/files/e/%2E%2E': the address names a folder, not a picture: "
                        "{U}/files/\n"
                        "Warning: 4 image(s) failed to download\n",
                        u));

  // A second source of the same name is numbered; a repeated source keeps
  // its one copy; no name is a hidden one.
  const std::map<std::string, std::string> expected_files{{"logo.png", "GIF89a/pictures/a/logo.png"},
                                                          {"logo-2.png", "GIF89a/pictures/b/logo.png"},
                                                          {"dup.gif", "GIF89a/pictures/c/dup.gif"},
                                                          {"my%20pic.png", "GIF89a/pictures/f/my%20pic.png"},
                                                          {"htaccess", "GIF89a/pictures/g/.htaccess"}};
  // Each served body ends in the path it was asked for, so the contents prove which address each
  // file came from: logo-2.png must hold the picture from b, not a second copy of the one from a.
  EXPECT_EQ(files_in(dir_ / "page.img"), expected_files);
  // The file name holds "%20" itself, so the link encodes its '%'.
  const std::string expected_markdown =
      "![first](page.img/logo.png) ![second](page.img/logo-2.png)\n\n"
      "![d1](page.img/dup.gif) ![d2](page.img/dup.gif)\n\n"
      "![gone]({U}/fixed?status=404) ![html]({U}/files/d/err.png?type=text/html&body=%3Chtml%3Eoops)\n\n"
      "![dir]({U}/files/e/) ![up]({U}/files/e/%2E%2E) ![esc](page.img/my%2520pic.png)\n\n"
      "![dot](page.img/htaccess)\n";
  EXPECT_EQ(read_file(dir_ / "page.md"), with_origin(expected_markdown, u));

  std::map<std::string, int> fetched;
  for (const auto& request : server_.requests()) {
    ++fetched[request.target];
    EXPECT_EQ(request.header("Accept"), kImageAccept) << request.target;
    EXPECT_EQ(request.header("Accept-Language"), "en-US,en;q=0.5") << request.target;
  }
  EXPECT_EQ(fetched["/pictures/c/dup.gif"], 1);
  // The seven targets are the two logos, dup.gif, my%20pic.png and .htaccess, plus the two that
  // were asked for and then refused (the 404 and err.png). A request for either folder address
  // would add an eighth.
  EXPECT_EQ(fetched.size(), 7u);
#endif
}

TEST_F(DownloadImages, RandomNamesKeepTheTextAfterTheLastDot) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  const std::string u = server_.origin();
  const std::string html = "<img src=\"" + u + "/pictures/g/pic.png?v=2\"><img src=\"" + u +
                           "/pictures/g/photo\"><img src=\"" + u + "/pictures/g/pic.png?v=2\">";
  write_file(dir_ / "page.html", html);
  RunResult r = run({"-i", "page.html", "-o", "out.md", "--download-images", "--image-randomfilenames"}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(after_banner(r.err), "");
  auto files = files_in(dir_ / "out.img");
  // Three references but two different sources, so two files: a random name is drawn once per
  // source, not once per reference.
  ASSERT_EQ(files.size(), 2u);
  std::string queried;
  std::string photo;
  for (const auto& [name, body] : files) {
    // The index of the first character that is neither letter nor digit is the length of the
    // random part. It must be exactly 8; a name without an extension would give npos and fail too.
    ASSERT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"), 8u) << name;
    if (body == "GIF89a/pictures/g/photo") {
      // "photo" has no dot, so it gets ".png" as a fallback. The served body begins with GIF89a,
      // which shows that the extension does not come from the content.
      EXPECT_EQ(name.substr(8), ".png");
      photo = name;
    } else {
      // Everything after the last dot of the source is kept, and here that includes the query.
      EXPECT_EQ(name.substr(8), ".png?v=2");
      queried = name;
    }
  }
  // The repeated source is fetched once and both references share its copy;
  // the '?' of the random name is encoded in the link.
  const std::string link = "out.img/" + queried.substr(0, 12) + "%3Fv=2";
  // The first 12 characters of the name are the 8 random ones and ".png"; the rest is written out
  // encoded. A file "Ab3dE6gH.png?v=2" is linked as "out.img/Ab3dE6gH.png%3Fv=2", since a bare "?"
  // would begin a query and the link would miss the file.
  EXPECT_EQ(read_file(dir_ / "out.md"), "![](" + link + ")![](out.img/" + photo + ")![](" + link + ")\n");
#endif
}

TEST_F(DownloadImages, CopiesLocalImages) {
  fs::create_directories(dir_ / "site/img");
  write_file(dir_ / "site/img/a.png", "GIF89a A");
  // The file name really contains "%20". The source must find it under that literal name, and the
  // link must then write "%2520", which decodes back to "%20".
  write_file(dir_ / "site/a%20b.png", "GIF89a escaped");
  const std::string html =
      "<img src=img/a.png alt=a> <img src=img/missing.png alt=m> <img src=\"data:image/gif;base64,R0lG\" alt=d> "
      "<img src=a%20b.png alt=e>";
  write_file(dir_ / "site/index.html", html);
  const std::string pics = (dir_ / "pics").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    fs::path cwd;
    bool from_stdin;
    std::string output;  // relative to cwd
    std::string missing_error;
    std::string directory;  // relative to cwd, or absolute
    std::string reference;  // the directory as the Markdown refers to it
  };
  const std::string missing_from_file = "Failed to resolve local path: img/missing.png";
  // Standard input gives no base directory, so sources are looked up from the working directory.
  // That is why these cases run inside site, and why a source not found there gets a different
  // message.
  const std::string missing_from_stdin = "Cannot resolve relative path without base: img/missing.png";
  // By default the images directory is the output's path with .img for its extension. The
  // reference is the way from the output's directory to the images: for site/x.md and pictures in
  // pics beside site it is "../pics", while out/page.md with out/pictures needs just "pictures".
  const Case cases[] = {
      {"input file",
       {"-i", "site/index.html", "-o", "out/page.md"},
       dir_.path(),
       false,
       "out/page.md",
       missing_from_file,
       "out/page.img",
       "page.img"},
      {"images dir below the output's directory",
       {"-i", "site/index.html", "-o", "out/page.md", "--images-dir", "out/pictures"},
       dir_.path(),
       false,
       "out/page.md",
       missing_from_file,
       "out/pictures",
       "pictures"},
      {"standard input", {"-o", "page.md"}, dir_ / "site", true, "page.md", missing_from_stdin, "page.img",
       "page.img"},
      {"input -", {"-i", "-", "-o", "page.md"}, dir_ / "site", true, "page.md", missing_from_stdin, "page.img",
       "page.img"},
      {"absolute images dir below the working directory",
       {"-i", "site/index.html", "-o", "x.md", "--images-dir", pics},
       dir_.path(),
       false,
       "x.md",
       missing_from_file,
       "pics",
       "pics"},
      {"absolute images dir elsewhere",
       {"-i", "index.html", "-o", "x.md", "--images-dir", pics},
       dir_ / "site",
       false,
       "x.md",
       missing_from_file,
       pics,
       "../pics"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back("--download-images");
    RunResult r = run(args, c.cwd, c.from_stdin ? std::optional(html) : std::nullopt);
    EXPECT_EQ(r.status, 0) << r.err;
    // The data: URI counts as a failure like the missing file, so the total is 2, and the error
    // lines follow the order of the sources in the page. Both references stay as the page wrote
    // them.
    EXPECT_EQ(after_banner(r.err), "Error downloading image 'img/missing.png': " + c.missing_error +
                                       "\n"
                                       "Error downloading image 'data:image/gif;base64,R0lG': Data URIs are not "
                                       "supported for downloading\n"
                                       "Warning: 2 image(s) failed to download\n");
    fs::path images = fs::path(c.directory).is_absolute() ? fs::path(c.directory) : c.cwd / c.directory;
    EXPECT_EQ(files_in(images),
              (std::map<std::string, std::string>{{"a.png", "GIF89a A"}, {"a%20b.png", "GIF89a escaped"}}));
    EXPECT_EQ(read_file(c.cwd / c.output), "![a](" + c.reference +
                                               "/a.png) ![m](img/missing.png) ![d](data:image/gif;base64,R0lG) ![e](" +
                                               c.reference + "/a%2520b.png)\n");
    // Several cases share an images directory: both absolute ones use pics, both standard input
    // ones site/page.img. Files left from one case would hide that the next stored nothing.
    fs::remove_all(images);
  }
}

// A page saved by a browser names its folder percent-encoded, lazy pictures
// their real source beside a placeholder, responsive ones a srcset only, and
// some pictures by file: URL: each is found and copied.
TEST_F(DownloadImages, APageSavedByABrowserFindsItsPictures) {
  fs::create_directories(dir_ / "site/My Page_files");
  write_file(dir_ / "site/My Page_files/green.png", "GIF89a green");
  write_file(dir_ / "site/lazy.png", "GIF89a lazy");
  write_file(dir_ / "site/big.png", "GIF89a big");
  write_file(dir_ / "site/source.png", "GIF89a source");
  write_file(dir_ / "far.png", "GIF89a far");
  std::string far = "file://";
  if (!fs::canonical(dir_ / "far.png").generic_string().starts_with('/')) far += '/';
  far += fs::canonical(dir_ / "far.png").generic_string();
  write_file(dir_ / "site/My Page.html",
             "<img src=\"My%20Page_files/green.png\" alt=g> <img src=\"data:image/gif;base64,R0lG\" data-src=lazy.png "
             "alt=l> <img srcset=\"small.png 1x, big.png 2x\" alt=b> <picture><source srcset=source.png><img "
             "alt=p></picture> <img src=\"" + far + "\" alt=f>");
  RunResult r = run({"-i", "site/My Page.html", "-o", "page.md", "--download-images"}, dir_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // No error output also proves that the right candidate was chosen: small.png is not on disk, so
  // taking the 1x entry would fail, and so would taking the data: placeholder instead of data-src.
  EXPECT_EQ(after_banner(r.err), "");
  EXPECT_EQ(files_in(dir_ / "page.img"),
            (std::map<std::string, std::string>{{"green.png", "GIF89a green"},
                                                {"lazy.png", "GIF89a lazy"},
                                                {"big.png", "GIF89a big"},
                                                {"source.png", "GIF89a source"},
                                                {"far.png", "GIF89a far"}}));
  EXPECT_EQ(read_file(dir_ / "page.md"),
            "![g](page.img/green.png) ![l](page.img/lazy.png) ![b](page.img/big.png) ![p](page.img/source.png) "
            "![f](page.img/far.png)\n");
}

// Failures of the step as a whole end the run before anything is written.
TEST_F(DownloadImages, StepFailuresEndTheRun) {
  // A regular file at this path makes it impossible to create taken/pics below it.
  write_file(dir_ / "taken", "a file, not a directory");
  struct Case {
    const char* html;
    std::vector<std::string> args;
    std::string error;
  };
  // The second case has no picture at all and is still refused, so the missing --images-dir is
  // judged by the options alone, not by what the page contains.
  const Case cases[] = {
      {"<img src=a.png>", {}, kStdoutRefusal},
      {"<p>no pictures</p>", {}, kStdoutRefusal},
      {"<img src=a.png>",
       {"-o", "page.md", "--images-dir", "taken/pics"},
       "Error: Failed to create directory: taken/pics\n"},
  };
  for (const Case& c : cases) {
    write_file(dir_ / "page.html", c.html);
    std::vector<std::string> args{"-i", "page.html", "--download-images"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args, dir_.path());
    EXPECT_EQ(r.status, 1) << c.html;
    EXPECT_EQ(r.out, "") << c.html;
    EXPECT_EQ(after_banner(r.err), c.error) << c.html;
    // The two entries are page.html and taken. A page.md written before the failure would make
    // three.
    EXPECT_EQ(files_in(dir_.path()).size(), 2u) << c.html;
  }
}

// The img here has no source, so there is nothing to extract. The step must leave the Markdown
// byte for byte the same and not even create an empty images directory.
TEST_F(DownloadImages, APageWithoutImagesConvertsAsWithout) {
  write_file(dir_ / "page.html", "<h1>T</h1><p>text <img alt=no-src></p>");
  RunResult plain = run({"-i", "page.html", "-o", "plain.md"}, dir_.path());
  RunResult with = run({"-i", "page.html", "-o", "page.md", "--download-images"}, dir_.path());
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(after_banner(with.err), "");
  EXPECT_EQ(read_file(dir_ / "page.md"), read_file(dir_ / "plain.md"));
  EXPECT_FALSE(fs::exists(dir_ / "page.img"));
}

TEST_F(DownloadImages, AFetchedPageResolvesSourcesAgainstItsAddress) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  const std::string host = "127.0.0.1:" + std::to_string(server_.port());
  // One source of each kind: relative to the page's folder, relative to the server's root, without
  // a scheme, and complete with a user and password. The last one answers 404 so that its error
  // line can be checked as well.
  const std::string html = "<img src=pics/a.png><img src=/pictures/root.png><img src=//" + host +
                           "/pictures/net.png><img src=\"http://user:secret@" + host + "/fixed?status=404\">";
  // The query tells the server which type and body to answer with, so the page needs no file. The
  // HTML is percent-encoded because its spaces and quotes cannot stand in a request target. The
  // path lies in /pictures/site/, so pics/a.png must resolve to /pictures/site/pics/a.png.
  const std::string page_path = "/pictures/site/page.html?type=text/html&body=" + percent_encode(html);
  RunResult r = run({"-i", server_.url(page_path), "-o", "page.md", "--download-images", "--verbose"}, dir_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string masked = "http://user:***@" + host + "/fixed?status=404";
  const std::string expected_block =
      "Images will be saved to: page.img\n"
      "Extracting image URLs...\n"
      "Found 4 image(s)\n"
      "Downloading/copying images...\n"
      "Processing image: pics/a.png\n"
      "    Saved to: page.img/a.png\n"
      "Processing image: /pictures/root.png\n"
      "    Saved to: page.img/root.png\n"
      "Processing image: //" +
      host +
      "/pictures/net.png\n"
      "    Saved to: page.img/net.png\n"
      "Processing image: " +
      masked +
      "\n"
      "Error downloading image '" +
      masked +
      "': HTTP request failed with status: 404 Not Found\n"
      "Warning: 1 image(s) failed to download\n";
  // Looked for as one piece, so the lines must come in this order with nothing between them, and
  // the password must appear as "***" both in the progress line and in the error.
  EXPECT_NE(r.err.find(expected_block), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Converting to Markdown...\nUpdating image references in markdown...\n"), std::string::npos)
      << r.err;
  // (The page's own address holds the HTML, and so the word, encoded.)
  EXPECT_EQ(r.err.find("secret", r.err.find("Images will be saved")), std::string::npos) << r.err;
  EXPECT_EQ(files_in(dir_ / "page.img"),
            (std::map<std::string, std::string>{
                {"a.png", "GIF89a/pictures/site/pics/a.png"},
                {"root.png", "GIF89a/pictures/root.png"},
                {"net.png", "GIF89a/pictures/net.png"}}));
  // Masking applies to the printed lines only; the failed picture's reference in the Markdown is
  // the page's source unchanged.
  EXPECT_EQ(read_file(dir_ / "page.md"),
            "![](page.img/a.png)![](page.img/root.png)![](page.img/net.png)![](http://user:secret@" + host +
                "/fixed?status=404)\n");

  auto requests = server_.requests();
  // One request for the page and one for each picture. The checks below go by index, so they also
  // require the pictures to be fetched one after another in page order.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].target, page_path);
  EXPECT_EQ(requests[0].header("Accept"), kPageAccept);
  const char* image_targets[] = {"/pictures/site/pics/a.png", "/pictures/root.png", "/pictures/net.png",
                                 "/fixed?status=404"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(requests[i + 1].target, image_targets[i]);
    EXPECT_EQ(requests[i + 1].header("Accept"), kImageAccept) << image_targets[i];
  }
  // The user and password of the fourth source travel in this header; its request target, checked
  // above, does not carry them.
  EXPECT_EQ(requests[4].header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
#endif
}

// A page names local files at will: only regular files that are pictures
// are copied, anything else fails as one image.
TEST_F(DownloadImages, CopiesOnlyPictures) {
  VELLUMRY_SKIP_ON_WINDOWS("/proc/self/environ and /etc/passwd are POSIX's");
#ifndef _WIN32
  fs::create_directories(dir_ / "site/img");
  fs::create_directories(dir_ / "other");
  // The signature followed by plain text is enough to pass as a picture, so the leading bytes are
  // looked at and the image is not decoded. The SVG has no such signature and must be recognised
  // by its markup.
  const std::string png = "\x89PNG\r\n\x1A\n-picture";
  const std::string svg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  write_file(dir_ / "site/img/a.png", png);
  write_file(dir_ / "site/img/b.svg", svg);
  write_file(dir_ / "other/secret.txt", "TOKEN=abc");
  write_file(dir_ / "site/img/fake.png", "not a picture at all");
  write_file(dir_ / "site/index.html",
             "<img src=img/a.png><img src=/proc/self/environ><img src=/etc/passwd><img src=../other/secret.txt>"
             "<img src=img/fake.png><img src=img/b.svg>");
  RunResult r = run({"-i", "site/index.html", "-o", "page.md", "--download-images"}, dir_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // The content decides, not the name or the place: fake.png is refused despite its extension,
  // while far.png in APageSavedByABrowserFindsItsPictures lies outside the page's folder and is
  // copied.
  EXPECT_EQ(after_banner(r.err),
            "Error downloading image '/proc/self/environ': not an image file\n"
            "Error downloading image '/etc/passwd': not an image file\n"
            "Error downloading image '../other/secret.txt': not an image file\n"
            "Error downloading image 'img/fake.png': not an image file\n"
            "Warning: 4 image(s) failed to download\n");
  EXPECT_EQ(files_in(dir_ / "page.img"), (std::map<std::string, std::string>{{"a.png", png}, {"b.svg", svg}}));
  EXPECT_EQ(read_file(dir_ / "page.md"),
            "![](page.img/a.png)![](/proc/self/environ)![](/etc/passwd)![](../other/secret.txt)![](img/fake.png)"
            "![](page.img/b.svg)\n");
#endif
}

// A picture never takes the place of the run's own input or output: it gets
// the next free name instead.
TEST_F(DownloadImages, PicturesNeverReplaceTheInputOrTheOutput) {
  fs::create_directories(dir_ / "pics");
  // These files count as pictures by their first bytes in spite of their extensions, and their
  // names are exactly those of the input and the output.
  write_file(dir_ / "pics/doc.html", "GIF89a as doc.html");
  write_file(dir_ / "pics/doc.md", "GIF89a as doc.md");
  const std::string html = "<p>text</p><p><img src=pics/doc.html><img src=pics/doc.md></p>";
  write_file(dir_ / "doc.html", html);
  write_file(dir_ / "doc.md", "old notes");
  // With "." as the images directory, pictures land beside doc.html and doc.md, so both names
  // collide. Other files already there get no such protection: StoresRemoteImagesUnderDerivedNames
  // expects a stale picture to be overwritten.
  RunResult r = run({"-i", "doc.html", "-o", "doc.md", "--download-images", "--images-dir", "."}, dir_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / "doc.html"), html);
  // The number goes before the extension, and the links follow the new names. The old notes are
  // gone because the output itself is still replaced.
  EXPECT_EQ(read_file(dir_ / "doc.md"), "text\n\n![](doc-2.html)![](doc-2.md)\n");
  EXPECT_EQ(read_file(dir_ / "doc-2.html"), "GIF89a as doc.html");
  EXPECT_EQ(read_file(dir_ / "doc-2.md"), "GIF89a as doc.md");
}

// References to stored copies are links a renderer follows: relative to the
// Markdown file's own directory, with what a link cannot hold encoded.
TEST_F(DownloadImages, ReferencesLinkFromTheMarkdownFile) {
  fs::create_directories(dir_ / "in");
  // In a URL "#" begins a fragment, yet here it belongs to the file name: the source must find the
  // file, and the link must write it as "%23" or a renderer would ask for "logo".
  write_file(dir_ / "in/logo#1.gif", "GIF89a logo");
  write_file(dir_ / "page.html", "<img src=\"in/logo#1.gif\" alt=Logo>");
  struct Case {
    std::vector<std::string> args;
    std::string markdown_file;
    std::string stored;  // relative to the working directory
    std::string link;
  };
  // The stored path has the real characters, the link the encoded ones. In the second case the
  // Markdown lies two folders down in out/deep, so its link climbs with "../../" before it enters
  // "shared%20pics".
  const Case cases[] = {
      {{"-o", "My Notes.md"}, "My Notes.md", "My Notes.img/logo#1.gif", "My%20Notes.img/logo%231.gif"},
      {{"-o", "out/deep/page.md", "--images-dir", "shared pics"},
       "out/deep/page.md",
       "shared pics/logo#1.gif",
       "../../shared%20pics/logo%231.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markdown_file);
    fs::create_directories((dir_ / c.markdown_file).parent_path());
    std::vector<std::string> args{"-i", "page.html", "--download-images"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args, dir_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir_ / c.stored), "GIF89a logo");
    const std::string markdown = read_file(dir_ / c.markdown_file);
    EXPECT_EQ(markdown, "![Logo](" + c.link + ")\n");
    // What a reader's renderer makes of it: an image at that address.
    EXPECT_EQ(testing::render_gfm(markdown), "<p><img src=\"" + c.link + "\" alt=\"Logo\" /></p>\n");
    fs::remove_all(dir_ / c.stored);
  }
}

// Sources and file names are the page's: a line feed or an escape sequence
// in them is printed escaped, so no line of the image step can be forged.
TEST_F(DownloadImages, LinesShowControlCharactersEscaped) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  const std::string u = server_.origin();
  write_file(dir_ / "pic\nSaved to: forged.png", "GIF89a picture");
  // "&#10;" and "&#27;" become a real line feed and a real escape character once the page is
  // parsed, so the sources do contain them when the step prints its lines.
  write_file(dir_ / "page.html", with_origin("<img src=\"pic&#10;Saved to: forged.png\">"
                                             "<img src=\"gone&#10;Error: forged&#27;[2J.png\">"
                                             "<img src=\"{U}/fixed?status=404&amp;x=&#27;[31m\">",
                                             u));
  RunResult r = run({"-i", "page.html", "-o", "page.md", "--download-images", "--verbose"}, dir_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string err = after_banner(r.err);
  EXPECT_EQ(err.find('\x1B'), std::string::npos) << err;
  // In printed sources a line feed shows as a backslash and "n", an escape character as "\x1B".
  // The stored name has "_" in place of the line feed, so its "Saved to" line has nothing left to
  // escape.
  const std::string expected_lines[] = {
      "Processing image: pic\\nSaved to: forged.png\n",
      "    Saved to: page.img/pic_Saved to: forged.png\n",
      "Processing image: gone\\nError: forged\\x1B[2J.png\n",
      "Error downloading image 'gone\\nError: forged\\x1B[2J.png': Failed to resolve local path: "
      "gone\\nError: forged\\x1B[2J.png\n",
      with_origin("Processing image: {U}/fixed?status=404&x=\\x1B[31m\n", u),
      with_origin("Error downloading image '{U}/fixed?status=404&x=\\x1B[31m': HTTP request failed with status: 404 "
                  "Not Found\n",
                  u),
  };
  // The line feed put before err lets its first line match like the others. Each expected text
  // must then begin right after a line feed and end with one, so it has to be a whole line and not
  // a part of another.
  for (const std::string& line : expected_lines) EXPECT_NE(("\n" + err).find("\n" + line), std::string::npos) << line;
  // Every line is one the step prints, none begins with what a page wrote.
  for (std::string_view forged : {"\nSaved to: forged", "\nError: forged"})
    EXPECT_EQ(("\n" + err).find(forged), std::string::npos) << err;
  // Stored under a name without the control character.
  EXPECT_EQ(read_file(dir_ / "page.img/pic_Saved to: forged.png"), "GIF89a picture");
#endif
}

}  // namespace
}  // namespace vellumry
