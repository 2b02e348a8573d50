// CHM runs of the built binary on help files compiled from tests/fixtures/chm,
// with the real 7-Zip, or fake ones on PATH for the failure paths. Every run
// checks that its temporary directory is gone.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "chm/fixtures.hpp"
#include "platform/paths.hpp"
#include "support/markdown_render.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"

namespace vellumry {
namespace {

namespace fs = std::filesystem;
using testing::after_banner;
using testing::compiled_chm;
using testing::entries_of;
using testing::RunResult;
using testing::TempDir;

// Follows the extraction error's own text directly, so it brings its own blank line. The tests
// append kOpenCauses and a final newline to it, in that order.
constexpr const char* kSevenZipHint =
    "\n\nPlease ensure 7-Zip is installed:\n- Windows: winget install 7zip.7zip\n- Linux: sudo apt install "
    "p7zip-full\n- macOS: brew install p7zip\n\nDownload from: https://www.7-zip.org/download.html";
constexpr const char* kOpenCauses =
    "\n\nPossible causes:\n  - File is corrupted or not a valid CHM file\n  - File is encrypted or "
    "password-protected\n  - Insufficient permissions to read the file";
// One line for each absent page, in the order of the table of contents. A run without -v prints
// them together, ahead of the note that counts them.
constexpr const char* kMissingPages =
    "Warning: TOC references 'gone/one.htm' which was not found in CHM, skipping\n"
    "Warning: TOC references 'gone/two.htm' which was not found in CHM, skipping\n"
    "Warning: TOC references 'gone/three.htm' which was not found in CHM, skipping\n";

// A work directory holding the manual as manual.chm, and an empty TMPDIR.
class ChmRun : public ::testing::Test {
 protected:
  // The run is given tmp_ as its TMPDIR, so the directory has to exist before the first run. The
  // manual is copied because compiled_chm hands the same file to every test, and one test renames
  // its copy.
  void SetUp() override {
    fs::create_directories(tmp_);
    fs::copy_file(compiled_chm("manual"), work_ / "manual.chm");
  }
  void TearDown() override { EXPECT_EQ(entries_of(tmp_), std::vector<std::string>{}) << "temporary files left"; }

  RunResult run(const std::vector<std::string>& args, const std::string& path = "") {
    return testing::run_chm(args, tmp_, work_.path(), path);
  }
  std::string read(const std::string& name) { return testing::read_file(work_ / name); }

  // Output goes to work_ and temporary files to tmp_, in separate trees, so whatever TearDown
  // finds in tmp_ was left by the program and is not a result.
  TempDir work_;
  TempDir tmp_holder_;
  // Initialised from tmp_holder_, which therefore has to be declared before it.
  fs::path tmp_ = tmp_holder_ / "tmp";
};

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

TEST_F(ChmRun, JoinedDocumentInHeadingLinksMode) {
  RunResult r = run({"-i", "manual.chm", "-o", "out.md"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(after_banner(r.err), std::string(kMissingPages) +
                                     "Note: 3 page(s) referenced in TOC were not found in CHM\n"
                                     "Conversion complete!\n  Output file: out.md\n  Pages: 5\n"
                                     "Links: 3 between pages, 0 to other files, 0 lead nowhere\n");
  const std::string doc = read("out.md");
  EXPECT_TRUE(doc.starts_with("## Table of Contents\n\n- [Intro](#intro)\n  - [Setup Guide](#setup-guide)\n"
                              "- [Reference](#reference)\n  - [Cyrillic](#cyrillic)\n"))
      << doc;
  // Five pages: the one named twice is written once, and its second entry
  // leads to it.
  EXPECT_EQ(count(doc, "\n\n---\n\n"), 4u);
  EXPECT_EQ(count(doc, "### Welcome\n"), 1u);
  EXPECT_NE(doc.find("\n\n# Intro\n\n### Welcome\n"), std::string::npos);
  EXPECT_NE(doc.find("- [Intro Again](#intro)\n"), std::string::npos);
  EXPECT_NE(doc.find("\n\n## Setup Guide\n\n#### Setup\n\n##### Step 2\n"), std::string::npos);
  // Links resolve against the linking page's folder first.
  EXPECT_NE(doc.find("Read [step two](#step-2), the [other page](#a-b-title) and [the site]"
                     "(https://example.org/x)."),
            std::string::npos);
  // Character sets: declared windows-1251, and UTF-16LE by its byte-order mark.
  EXPECT_NE(doc.find("## Cyrillic\n\nПривет, мир\n"), std::string::npos);
  EXPECT_NE(doc.find("## Wide\n\nWide € text\n"), std::string::npos);
  // Image sources normalised without --download-images; a picture the help
  // file lacks keeps its reference.
  EXPECT_NE(doc.find("![logo](../images/Logo.GIF) ![diagram](./images/diagram.png) ![gone](missing.png)\n"),
            std::string::npos);
  // A title with "<" stays text for a reader.
  EXPECT_NE(doc.find("- [A \\<b\\> title](#a-b-title)\n"), std::string::npos);
  EXPECT_NE(doc.find("\n\n# A \\<b\\> title\n"), std::string::npos);
  for (const std::string& element : testing::rendered_elements(testing::render_gfm(doc))) EXPECT_NE(element, "b");
}

TEST_F(ChmRun, StandardOutputCarriesTheDocumentAlone) {
  RunResult r = run({"-i", "manual.chm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("## Table of Contents\n")) << r.out;
  EXPECT_EQ(after_banner(r.err),
            std::string(kMissingPages) + "Note: 3 page(s) referenced in TOC were not found in CHM\n" "Links: 3 between pages, 0 to other files, 0 lead nowhere\n");
}

TEST_F(ChmRun, VerboseShowsEveryMissingPageWithoutTheNote) {
  RunResult r = run({"-v", "-i", "manual.chm", "-o", "out.md"});
  EXPECT_EQ(r.status, 0);
  const std::string err = after_banner(r.err);
  // The counts are of the pages written: the missing ones and the second
  // entry of a page are none.
  EXPECT_TRUE(err.starts_with("Opening CHM file: manual.chm\nCHM extraction complete\nFound 5 HTML files\n"
                              "Parsing table of contents...\nSuccessfully parsed TOC with 10 entries\n" +
                              std::string(kMissingPages) +
                              "Converting 5 pages to Markdown...\nConverting page 1/5: Intro\n"))
      << err;
  EXPECT_NE(err.find("Converting page 5/5: A <b> title\n"), std::string::npos);
  EXPECT_EQ(err.find("Note: 3 page(s)"), std::string::npos);
  EXPECT_TRUE(err.ends_with("Successfully converted 5 page(s)\nWriting to file: out.md\nSuccessfully wrote " +
                            std::to_string(read("out.md").size()) +
                            " bytes to out.md\nConversion complete!\n  Output file: out.md\n  Pages: 5\n" "Links: 3 between pages, 0 to other files, 0 lead nowhere\n"))
      << err;
}

TEST_F(ChmRun, HtmlAnchorModes) {
  RunResult plain = run({"-i", "manual.chm", "--html-anchors"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(plain.out.find("\n\n<a id=\"html-intro\"></a>\n\n# Intro\n\n"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find("HTML-INTRO"), std::string::npos);
  EXPECT_NE(plain.out.find("- [Setup Guide](#html-setup)\n"), std::string::npos);
  EXPECT_NE(plain.out.find("- [Intro Again](#html-intro)\n"), std::string::npos);
  EXPECT_NE(plain.out.find("[the start](#html-intro)"), std::string::npos);
  EXPECT_NE(plain.out.find("[step two](#step2)"), std::string::npos);
  RunResult hidden = run({"-i", "manual.chm", "--html-anchors-hidden"});
  EXPECT_NE(hidden.out.find("<a id=\"misc-Page\">&#8203;</a>\n\n# A \\<b\\> title\n"), std::string::npos);
}

// Offset 0 keeps the source levels. Any other offset tried here is added together with the page's
// depth: with 1, the h3 of a top-level page becomes 3 + 1 = 4, and the h2 one level down becomes 2
// + 1 + 1 = 4.
TEST_F(ChmRun, HeadingOffsets) {
  struct Case {
    const char* offset;
    const char* deep;  // h3 of a top-level page
    const char* step;  // h2 of a page one level down
  };
  const Case cases[] = {{"0", "\n### Deep heading\n", "\n## Step 2\n"},
                        {"1", "\n#### Deep heading\n", "\n#### Step 2\n"},
                        {"2", "\n##### Deep heading\n", "\n##### Step 2\n"}};
  for (const Case& c : cases) {
    RunResult r = run({"-i", "manual.chm", "--chm-heading-offset", c.offset});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(c.deep), std::string::npos) << c.offset;
    EXPECT_NE(r.out.find(c.step), std::string::npos) << c.offset;
  }
}

TEST_F(ChmRun, SplitOutputWritesOnlyInsideItsDirectory) {
  VELLUMRY_REQUIRE_SYMLINKS();
  fs::create_directories(work_ / "out");
  testing::write_file(work_ / "outside.md", "KEEP");
  fs::create_symlink(work_ / "outside.md", work_ / "out" / "intro.md");
  RunResult r = run({"-i", "manual.chm", "-o", "out", "--chm-split"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(after_banner(r.err).ends_with(
      "Conversion complete!\n  Generated 5 page file(s) in: out\n  See index.md for the table of contents\n" "Links: 3 between pages, 0 to other files, 0 lead nowhere\n"));
  EXPECT_EQ(entries_of(work_ / "out"),
            (std::vector<std::string>{"Page.HTM.md", "cp1251.md", "index.md", "intro.md", "setup.md", "utf16.md"}));
  EXPECT_EQ(read("outside.md"), "KEEP");
  EXPECT_FALSE(fs::is_symlink(work_ / "out" / "intro.md"));
  EXPECT_EQ(read("out/index.md"),
            "# Table of Contents\n\n- [Intro](./intro.md)\n  - [Setup Guide](./setup.md)\n- Reference\n"
            "  - [Cyrillic](./cp1251.md)\n  - [Wide](./utf16.md)\n  - Gone One\n"
            "- [A \\<b\\> title](./Page.HTM.md)\n- [Intro Again](./intro.md)\n- Gone Two\n- Gone Three\n");
  EXPECT_EQ(read("out/Page.HTM.md"), "# A \\<b\\> title\n\n##### Deep heading\n\nPlain page.\n");

  RunResult file = run({"-i", "manual.chm", "-o", "outside.md", "--chm-split"});
  EXPECT_EQ(file.status, 1);
  EXPECT_TRUE(after_banner(file.err).ends_with(
      "Error: Output path 'outside.md' exists but is not a directory.\nFor split mode (--chm-split), the output "
      "must be a directory.\n"));
  RunResult none = run({"-i", "manual.chm", "--chm-split"});
  EXPECT_TRUE(after_banner(none.err).ends_with(
      "Error: Output path required for split mode (--chm-split)\n\nUsage: vellumry --input file.chm --output "
      "./output_dir --chm-split\n"));
}

TEST_F(ChmRun, DownloadImagesCopiesTheHelpFilesPictures) {
  RunResult r = run({"-i", "manual.chm", "-o", "book.md", "--download-images"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(entries_of(work_ / "book.img"), (std::vector<std::string>{"diagram.png", "logo.gif"}));
  EXPECT_EQ(read("book.img/logo.gif"), testing::read_file(testing::fixture("chm/manual/images/logo.gif")));
  const std::string doc = read("book.md");
  // By stem (../images/Logo.GIF), by path (/images/diagram.png); the title
  // stays; a picture the help file lacks keeps its reference.
  EXPECT_EQ(count(doc, "![logo](./book.img/logo.gif \"The logo\") ![diagram](./book.img/diagram.png) "
                       "![gone](missing.png)\n"),
            1u)
      << doc;
  const std::string err = after_banner(r.err);
  EXPECT_NE(err.find("Note: 1 image(s) could not be extracted\n"
                     "Warning: Image 'missing.png' not found in CHM archive, reference kept\n"),
            std::string::npos)
      << err;

  RunResult split = run({"-i", "manual.chm", "-o", "pages", "--chm-split", "--download-images"});
  EXPECT_EQ(split.status, 0);
  EXPECT_EQ(entries_of(work_ / "pages/images"), (std::vector<std::string>{"diagram.png", "logo.gif"}));
  EXPECT_NE(read("pages/intro.md").find("![diagram](./images/diagram.png)"), std::string::npos);

  RunResult to_stdout = run({"-i", "manual.chm", "--download-images"});
  EXPECT_EQ(to_stdout.status, 1);
  EXPECT_EQ(to_stdout.out, "");
  EXPECT_TRUE(after_banner(to_stdout.err)
                  .ends_with("Error: When using --download-images with CHM files and stdout output, you must specify "
                             "--images-dir\n"));
}

// A Russian help file (its language in the header and #SYSTEM): pages and a
// table of contents that declare no character set are read in windows-1251,
// as its viewer reads them; a page whose <title /> XHTML-style would swallow
// it is read as a page with an empty title, and the run says which.
TEST_F(ChmRun, PagesOfTheHelpFilesLanguageAndEmptyTitles) {
  fs::copy_file(compiled_chm("language"), work_ / "language.chm");
  RunResult r = run({"-i", "language.chm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(after_banner(r.err),
            "Warning: Page '/namespace.htm' has an empty <title/> that would hide the page; read as an empty title\n"
            "Links: 1 between pages, 0 to other files, 0 lead nowhere\n");
  EXPECT_NE(r.out.find("- [Введение]("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n# Введение\n\n### Привет, "
                       "мир\n\nСтраница"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("#### Классы\n\nThe namespace holds **two** classes.\n"),
            std::string::npos)
      << r.out;
  // A page whose first heading repeats its title with a section number: the
  // title heading stands alone, and links to the page's heading lead to it.
  EXPECT_TRUE(r.out.ends_with("\n# Output formats\n\nText, see [here](#output-formats).\n")) << r.out;
  EXPECT_NE(r.out.find(" [Форматы](#output-formats)\n"), std::string::npos) << r.out;
}

// A link planted where the run makes its own picture directory (out/images
// of a split run, book.img beside a joined document) is refused, as for
// single pages and trees: nothing is written through it, nor any page. A
// directory the user names is followed.
TEST_F(ChmRun, APlantedImagesDirectoryLinkIsNotFollowed) {
  VELLUMRY_REQUIRE_SYMLINKS();
  fs::create_directories(work_ / "elsewhere");
  fs::create_directories(work_ / "out");
  fs::create_directory_symlink("../elsewhere", work_ / "out" / "images");
  fs::create_directory_symlink("elsewhere", work_ / "book.img");
  const std::string refused = "' is a link: pictures are not written through one\n";

  RunResult split = run({"-i", "manual.chm", "-o", "out", "--chm-split", "--download-images"});
  EXPECT_EQ(split.status, 1);
  EXPECT_TRUE(after_banner(split.err).ends_with("Error: Images directory 'out/images" + refused)) << split.err;
  EXPECT_EQ(entries_of(work_ / "out"), std::vector<std::string>{"images"});

  RunResult joined = run({"-i", "manual.chm", "-o", "book.md", "--download-images"});
  EXPECT_EQ(joined.status, 1);
  EXPECT_TRUE(after_banner(joined.err).ends_with("Error: Images directory 'book.img" + refused)) << joined.err;
  EXPECT_FALSE(fs::exists(work_ / "book.md"));
  EXPECT_EQ(entries_of(work_ / "elsewhere"), std::vector<std::string>{});

  RunResult named = run({"-i", "manual.chm", "-o", "named.md", "--download-images", "--images-dir", "book.img"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(entries_of(work_ / "elsewhere"), (std::vector<std::string>{"diagram.png", "logo.gif"}));
}

TEST_F(ChmRun, TableOfContentsFallbacks) {
  fs::copy_file(compiled_chm("alphabetical"), work_ / "alphabetical.chm");
  RunResult alpha = run({"-i", "alphabetical.chm"});
  EXPECT_EQ(alpha.status, 0);
  EXPECT_EQ(after_banner(alpha.err), "Processing 3 pages in alphabetical order\n" "Links: 0 between pages, 0 to other files, 0 lead nowhere\n");
  EXPECT_EQ(alpha.out,
            "## Table of Contents\n\n- [A File](#a-file)\n- [B](#b)\n- [Getting Started](#getting-started)\n\n\n"
            "# A File\n\nA file\n\n\n---\n\n# B\n\nBee\n\n\n---\n\n# Getting Started\n\nGetting started\n");

  fs::copy_file(compiled_chm("nolist"), work_ / "nolist.chm");
  RunResult nolist = run({"-i", "nolist.chm"});
  EXPECT_EQ(nolist.status, 0);
  EXPECT_EQ(after_banner(nolist.err),
            "Warning: Failed to parse table of contents: No UL element found in HHC file\n"
            "Note: Falling back to alphabetical file listing\n" "Links: 0 between pages, 0 to other files, 0 lead nowhere\n");
  EXPECT_TRUE(nolist.out.ends_with("# Only\n\nOnly page\n"));

  // A table of contents that names no page: the pages come after it.
  fs::copy_file(compiled_chm("nolocal"), work_ / "nolocal.chm");
  RunResult nolocal = run({"-i", "nolocal.chm"});
  EXPECT_EQ(nolocal.status, 0);
  EXPECT_EQ(after_banner(nolocal.err), "Links: 0 between pages, 0 to other files, 0 lead nowhere\n");
  EXPECT_EQ(nolocal.out, "## Table of Contents\n\n- [Group](#group)\n  - [Inner](#inner)\n\n\n# Page\n\nNever converted\n");
}

// Bytes a terminal acts on: C0 controls but tab and line feed, DEL, C1 controls.
bool has_control(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    // Plain char may be signed, and then a byte such as 0xD0 would be negative, pass the test for
    // less than 0x20 and make ordinary Cyrillic text look like a control.
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) return true;
    // UTF-8 encodes U+0080 to U+009F as C2 followed by 80 to 9F. So C2 9B, which is U+009B,
    // counts, while C2 A0, the no-break space, does not. A C2 at the very end has no second byte
    // to read.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) return true;
  }
  return false;
}

// Control characters of the archive's titles and pages reach neither the
// joined document nor the split files: they are U+FFFD there, also in the
// headings and lists made of the titles.
TEST_F(ChmRun, ControlCharactersOfTitlesAndPagesAreReplaced) {
  fs::copy_file(compiled_chm("controls"), work_ / "controls.chm");
  const std::string title = "Title\uFFFD&#93;8;;http://evil\uFFFDhere\uFFFD";
  RunResult joined = run({"-i", "controls.chm", "--verbose"});
  EXPECT_EQ(joined.status, 0) << joined.err;
  EXPECT_FALSE(has_control(joined.out)) << joined.out;
  EXPECT_FALSE(has_control(joined.err)) << joined.err;
  EXPECT_NE(joined.out.find("- [" + title + "](#"), std::string::npos) << joined.out;
  EXPECT_NE(joined.out.find("# " + title + "\n"), std::string::npos) << joined.out;
  EXPECT_NE(joined.out.find("Text\uFFFD&#91;2J and \uFFFDq"), std::string::npos) << joined.out;
  EXPECT_NE(joined.out.find("code\uFFFD]8;;http://evil\uFFFD\n"), std::string::npos) << joined.out;

  RunResult split = run({"-i", "controls.chm", "-o", "out", "--chm-split"});
  EXPECT_EQ(split.status, 0) << split.err;
  EXPECT_EQ(entries_of(work_ / "out"), (std::vector<std::string>{"index.md", "page.md"}));
  const std::string index = read("out/index.md"), page = read("out/page.md");
  EXPECT_FALSE(has_control(index)) << index;
  EXPECT_FALSE(has_control(page)) << page;
  EXPECT_NE(index.find("[" + title + "](./page.md)"), std::string::npos) << index;
  EXPECT_TRUE(page.starts_with("# " + title + "\n")) << page;
}

// What a reader sees of a document: no live HTML, no javascript: link, and
// each title as the table of contents spells it.
void expect_names_render_as_written(const std::string& markdown, const std::string& page_heading) {
  const std::string html = testing::render_gfm(markdown);
  for (const std::string& element : testing::rendered_elements(html)) {
    EXPECT_NE(element, "img") << html;
    EXPECT_NE(element, "script") << html;
  }
  EXPECT_EQ(html.find("href=\"javascript:"), std::string::npos) << html;
  EXPECT_EQ(html.find("onerror"), std::string::npos) << html;
  for (const char* title : {"[x](javascript:alert(1))", "\\- and \\_: Non-breaking hyphens", "\\#: comments",
                            "Line one # two - three"}) {
    EXPECT_NE(html.find(std::string(">") + title + "</a></li>"), std::string::npos) << title << "\n" << html;
    EXPECT_NE(html.find("<" + page_heading + ">" + title + "</" + page_heading + ">"), std::string::npos)
        << title << "\n" << html;
  }
  // A page the help file does not hold is named, not linked.
  EXPECT_NE(html.find("<li>Missing</li>"), std::string::npos) << html;
}

// Names from the table of contents are text wherever they are written; a
// Local is a path, never Markdown; a name's line feeds are spaces; escape
// sequences reach neither the terminal nor the files.
TEST_F(ChmRun, TableOfContentsNamesAreText) {
  fs::copy_file(compiled_chm("hostile"), work_ / "hostile.chm");
  RunResult joined = run({"-i", "hostile.chm", "-o", "out.md", "--html-anchors"});
  EXPECT_EQ(joined.status, 0) << joined.err;
  EXPECT_EQ(after_banner(joined.err),
            "Warning: TOC references 'q\"><img src=x onerror=alert(3)>.htm' which was not found in CHM, skipping\n"
            "Warning: TOC references '\\x1B[2J\\x1B]0;TITLE\\x07.htm' which was not found in CHM, skipping\n"
            "Note: 2 page(s) referenced in TOC were not found in CHM\n"
            "Conversion complete!\n  Output file: out.md\n  Pages: 4\n" "Links: 0 between pages, 0 to other files, 0 lead nowhere\n");
  const std::string doc = read("out.md");
  EXPECT_FALSE(has_control(doc)) << doc;
  expect_names_render_as_written(doc, "h1");
  EXPECT_NE(doc.find("\n- Missing\n"), std::string::npos) << doc;

  RunResult headings = run({"-i", "hostile.chm", "-o", "headings.md"});
  EXPECT_EQ(headings.status, 0) << headings.err;
  expect_names_render_as_written(read("headings.md"), "h1");

  RunResult split = run({"-i", "hostile.chm", "-o", "out", "--chm-split", "-v"});
  EXPECT_EQ(split.status, 0) << split.err;
  EXPECT_FALSE(has_control(split.err)) << split.err;
  EXPECT_EQ(entries_of(work_ / "out"),
            (std::vector<std::string>{"comments.md", "halibut.md", "index.md", "lines.md", "page.md"}));
  const std::string index = read("out/index.md");
  EXPECT_FALSE(has_control(index)) << index;
  std::string pages = index;
  for (const char* name : {"page.md", "halibut.md", "comments.md", "lines.md"}) pages += "\n" + read("out/" + std::string(name));
  expect_names_render_as_written(pages, "h1");
}

// A page whose file name holds an escape sequence: the run shows it escaped,
// and the page's Markdown file is named without it.
TEST_F(ChmRun, ControlCharactersOfPageNamesReachNoFileName) {
  VELLUMRY_SKIP_ON_WINDOWS("Windows file names cannot hold control characters; chmcmd is a Linux program");
  const std::string name = "e\x1b[2J\x1b]0;TITLE\x07.htm", picture = "p\x1b[1m.gif";
  TempDir project;
  testing::write_file(project / name, "<html><body><p>x</p><img src=\"" + picture + "\"></body></html>");
  testing::write_file(project / picture, "GIF89a");
  testing::write_file(project / "esc.hhp", "[OPTIONS]\nCompiled file=esc.chm\nDefault topic=" + name +
                                               "\nTitle=E\n\n[FILES]\n" + name + "\n" + picture + "\n");
  fs::copy_file(testing::compile_project(project.path(), "esc"), work_ / "esc.chm");
  RunResult split = run({"-i", "esc.chm", "-o", "out", "--chm-split", "-v", "--download-images"});
  EXPECT_EQ(split.status, 0) << split.err;
  EXPECT_FALSE(has_control(split.err)) << split.err;
  EXPECT_NE(split.err.find("Converting page 1/1: E\\x1B[2J\\x1B]0;TITLE\\x07\n"), std::string::npos) << split.err;
  const std::string file = "e\uFFFD[2J\uFFFD]0;TITLE\uFFFD.md";
  EXPECT_EQ(entries_of(work_ / "out"), (std::vector<std::string>{file, "images", "index.md"}));
  EXPECT_EQ(entries_of(work_ / "out" / "images"), std::vector<std::string>{"p\uFFFD[1m.gif"});
  EXPECT_NE(split.err.find("Generated " + file + "\n"), std::string::npos) << split.err;
}

// Pages and pictures named like devices (conout$.htm, CON.htm, conin$.gif,
// nul.png, COMn, LPTn, with any extension) are files of the help file on
// every system: converted and copied as any other, never the console or the
// null device, and the temporary directory goes with them.
TEST_F(ChmRun, DeviceNamesAreFilesOfTheHelpFile) {
  fs::copy_file(compiled_chm("devices"), work_ / "devices.chm");
  RunResult r = run({"-i", "devices.chm", "-o", "out", "--chm-split", "--download-images"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(after_banner(r.err), "Conversion complete!\n  Generated 8 page file(s) in: out\n  See index.md for the table of contents\n"
                                 "Links: 0 between pages, 0 to other files, 0 lead nowhere\n");
  EXPECT_EQ(entries_of(work_ / "out"), (std::vector<std::string>{"CON.md", "CONIN$.md", "Com1.md", "aux.md", "conout$.md",
                                                                 "images", "index.md", "lpt9.md", "nul.md", "prn.txt.md"}));
  EXPECT_EQ(entries_of(work_ / "out" / "images"),
            (std::vector<std::string>{"aux.gif", "com2.gif", "con.gif", "conin$.gif", "conout$.png", "lpt1.gif",
                                      "nul.png", "prn.gif"}));
  // Read as exactly named files, as the run wrote them.
  const auto exact = [&](const std::string& name) { return testing::read_file(platform::exact_path(work_ / name)); };
  EXPECT_EQ(exact("out/CON.md"), "# CON.htm\n\nPage CON.htm\n\n![con.gif](./images/con.gif)\n");
  EXPECT_EQ(exact("out/conout$.md"), "# conout$.htm\n\nPage conout$.htm\n\n![conin$.gif](./images/conin$.gif)\n");
  EXPECT_EQ(exact("out/images/nul.png"),
            testing::read_file(platform::exact_path(testing::fixture("chm/devices/nul.png"))));

  RunResult joined = run({"-i", "devices.chm", "-o", "book.md", "--download-images"});
  EXPECT_EQ(joined.status, 0) << joined.err;
  EXPECT_EQ(entries_of(work_ / "book.img").size(), 8u);
  EXPECT_NE(exact("book.md").find("# prn.txt.htm\n\nPage prn.txt.htm\n\n![prn.gif](./book.img/prn.gif)\n"),
            std::string::npos);
}

TEST_F(ChmRun, InputThatIsMissingOrNotAHelpFile) {
  RunResult missing = run({"-i", "nope.CHM"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(after_banner(missing.err), "Error: CHM file not found: 'nope.CHM'\nPlease check the file path and try again.\n");

  // Told by its first bytes, before 7-Zip sees it; one that begins as a
  // help file is then refused by 7-Zip, which is told to read a CHM only.
  struct Case {
    const char* content;
    const char* error;
  };
  for (const Case& c : {Case{"not a help file", "'bad.chm' is not a CHM help file: it does not begin with \"ITSF\""},
                        Case{"ITSF but no more", "Failed to extract CHM file 'bad.chm': 7z extraction failed: "}}) {
    testing::write_file(work_ / "bad.chm", c.content);
    RunResult bad = run({"-i", "bad.chm", "-o", "bad.md"});
    EXPECT_EQ(bad.status, 1);
    const std::string err = after_banner(bad.err);
    EXPECT_TRUE(err.starts_with(std::string("Error: Failed to open CHM file 'bad.chm': ") + c.error)) << err;
    EXPECT_TRUE(err.ends_with(kOpenCauses + std::string("\n"))) << err;
    EXPECT_FALSE(fs::exists(work_ / "bad.md"));
  }
  fs::create_directory(work_ / "folder.chm");
  RunResult folder = run({"-i", "folder.chm"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_TRUE(after_banner(folder.err).starts_with("Error: Failed to open CHM file 'folder.chm': Cannot read 'folder.chm': "))
      << folder.err;
}

// Another kind of archive named .chm is never unpacked, however small; a help
// file whose files would take more than a hundred times its own size is not
// unpacked either: the message says which limit it passed.
TEST_F(ChmRun, ArchivesOfOtherKindsAndHelpFileBombsAreNotUnpacked) {
  VELLUMRY_SKIP_ON_WINDOWS("the archives are made by the Linux 7-Zip and chmcmd");
  TempDir made;
  fs::create_directories(made / "page");
  {
    std::ofstream zeros(made / "page" / "huge.htm", std::ios::binary);
    zeros.seekp((std::streamoff{64} << 20) - 1);
    zeros.put('\0');
  }
  testing::RunOptions in_made;
  in_made.cwd = made.path();
  testing::run_program({"/usr/bin/7z", "a", "-bd", "huge.7z", "page"}, in_made);
  ASSERT_LT(fs::file_size(made / "huge.7z"), 1u << 20);
  fs::copy_file(made / "huge.7z", work_ / "huge.chm");
  RunResult other = run({"-i", "huge.chm", "-o", "huge.md"});
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(after_banner(other.err), "Error: Failed to open CHM file 'huge.chm': 'huge.chm' is not a CHM help file: it "
                                     "does not begin with \"ITSF\"" + std::string(kOpenCauses) + "\n");

  // Two megabytes of one letter compress to a few kilobytes.
  testing::write_file(made / "bomb.htm", "<p>" + std::string(2'000'000, 'a') + "</p>");
  testing::write_file(made / "bomb.hhp", "[OPTIONS]\nCompiled file=bomb.chm\nDefault topic=bomb.htm\nTitle=B\n\n[FILES]\nbomb.htm\n");
  fs::copy_file(testing::compile_project(made.path(), "bomb"), work_ / "bomb.chm");
  const std::string size = std::to_string(fs::file_size(work_ / "bomb.chm"));
  RunResult bomb = run({"-i", "bomb.chm", "-o", "bomb.md"});
  EXPECT_EQ(bomb.status, 1);
  const std::string err = after_banner(bomb.err);
  EXPECT_TRUE(err.starts_with("Error: Refused to unpack 'bomb.chm': its files would take ")) << err;
  EXPECT_NE(err.find(", more than 100 times the help file's own " + size + " bytes"), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with("; --chm-max-unpacked SIZE sets another limit\n")) << err;
  EXPECT_FALSE(fs::exists(work_ / "bomb.md"));
}

#ifdef _WIN32
// A copy of the program in a folder without 7z.exe, run with a PATH that
// holds none either: the message names every place looked in, the
// program's own folder first; a 7z.exe in the current folder is used.
TEST_F(ChmRun, SevenZipBesideTheProgramOrInTheCurrentFolder) {
  TempDir bin;
  TempDir empty_path;
  fs::copy_file(testing::binary_path(), bin / "vellumry.exe");
  testing::RunOptions options;
  options.cwd = work_.path();
  options.env = {{"TMP", platform::path_string(tmp_)}, {"TEMP", platform::path_string(tmp_)},
                 {"PATH", platform::path_string(empty_path.path())}};
  const std::vector<std::string> argv{platform::path_string(bin / "vellumry.exe"), "-i", "manual.chm", "-o", "out.md"};
  RunResult missing = testing::run_program(argv, options);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(after_banner(missing.err),
            "Error: Failed to open CHM file 'manual.chm': Failed to extract CHM file 'manual.chm': 7z.exe not found: "
            "looked in vellumry.exe's folder (" + platform::path_string(bin.path()) + "), in the current folder (" +
                platform::path_string(work_.path()) + "), on PATH, in C:\\Program Files\\7-Zip and in "
                "C:\\Program Files (x86)\\7-Zip" + kSevenZipHint + kOpenCauses + "\n");

  fs::copy_file(testing::binary_path().parent_path() / "7z.exe", work_ / "7z.exe");
  RunResult found = testing::run_program(argv, options);
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_NE(read("out.md").find("# Intro"), std::string::npos);
  fs::remove(work_ / "7z.exe");
}
#endif

// --chm-max-unpacked sets the one limit, lower or higher than the defaults.
TEST_F(ChmRun, TheUnpackedSizeLimitIsTheUsersToSet) {
  RunResult low = run({"-i", "manual.chm", "-o", "out.md", "--chm-max-unpacked", "1K"});
  EXPECT_EQ(low.status, 1);
  const std::string err = after_banner(low.err);
  EXPECT_TRUE(err.starts_with("Error: Refused to unpack 'manual.chm': its files would take ")) << err;
  EXPECT_TRUE(err.ends_with(", more than the 1024 bytes (1.0 KiB) that --chm-max-unpacked allows\n")) << err;
  EXPECT_FALSE(fs::exists(work_ / "out.md"));
  RunResult high = run({"-i", "manual.chm", "-o", "out.md", "--chm-max-unpacked", "1T"});
  EXPECT_EQ(high.status, 0) << high.err;
}

TEST_F(ChmRun, MissingSevenZip) {
  VELLUMRY_SKIP_ON_WINDOWS("the 7z.exe beside vellumry.exe is found whatever PATH holds");
#ifndef _WIN32
  TempDir empty_path;
  RunResult r = run({"-i", "manual.chm"}, empty_path.path().string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(after_banner(r.err), std::string("Error: Failed to open CHM file 'manual.chm': Failed to extract CHM file "
                                             "'manual.chm': 7z not found in PATH or common locations") +
                                     kSevenZipHint + kOpenCauses + "\n");
#endif
}

TEST_F(ChmRun, FakeSevenZipFailures) {
  VELLUMRY_SKIP_ON_WINDOWS("its stand-in 7-Zip is a shell script");
#ifndef _WIN32
  TempDir bin;
  // --help failing still counts as found; the failure's standard error is the message.
  testing::write_script(bin.path(), "7z", "[ \"$1\" = --help ] && exit 1\necho 'boom: damaged' >&2\nexit 2\n");
  RunResult r = run({"-i", "manual.chm"}, bin.path().string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(after_banner(r.err), std::string("Error: Failed to open CHM file 'manual.chm': Failed to extract CHM file "
                                             "'manual.chm': 7z extraction failed: boom: damaged\n") +
                                     kSevenZipHint + kOpenCauses + "\n");
#endif
}

TEST_F(ChmRun, SevenZipCommandLine) {
  VELLUMRY_SKIP_ON_WINDOWS("its stand-in 7-Zip programs are shell scripts");
#ifndef _WIN32
  TempDir bin;
  const fs::path log = work_ / "args.txt";
  // 7za cannot open help files: 7zz must be reached first.
  testing::write_script(bin.path(), "7za", "echo 7za >> '" + log.string() + "'\nexit 2\n");
  testing::write_script(bin.path(), "7zz",
                        "[ \"$1\" = --help ] && exit 0\nprintf '%s\\n' \"$@\" >> '" + log.string() +
                            "'\nexec /usr/bin/7z \"$@\"\n");
  fs::rename(work_ / "manual.chm", work_ / "-manual.chm");
  RunResult r = run({"--input=-manual.chm", "-o", "out.md"}, bin.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string args = read("args.txt");
  // The listing first, then the extraction, each told the archive's type.
  EXPECT_TRUE(args.starts_with("l\n-slt\n./-manual.chm\n-spd\n-tchm\nx\n./-manual.chm\n-o" + tmp_.string() + "/"))
      << args;
  EXPECT_TRUE(args.ends_with("\n-y\n-spd\n-tchm\n")) << args;
  EXPECT_NE(read("out.md").find("# A \\<b\\> title"), std::string::npos);
#endif
}

TEST_F(ChmRun, InterruptedRunsLeaveNoTemporaryDirectory) {
  VELLUMRY_SKIP_ON_WINDOWS("it sends POSIX signals (from a shell-script 7-Zip)");
#ifndef _WIN32
  TempDir bin;
  // Unpacks one page, then has the run interrupted while it waits.
  testing::write_script(bin.path(), "7z",
                        "[ \"$1\" = --help ] && exit 0\n[ \"$1\" = l ] && exec /usr/bin/7z \"$@\"\n"
                        "for a; do case \"$a\" in -o*) d=\"${a#-o}\";; esac; done\n"
                        "mkdir -p \"$d/sub\" && echo x > \"$d/sub/page.htm\"\nkill -\"$SIGNAL\" $PPID\n"
                        "exec /bin/sleep 30\n");
  for (auto [name, number] : {std::pair{"TERM", SIGTERM}, std::pair{"INT", SIGINT}}) {
    testing::RunOptions options;
    options.cwd = work_.path();
    options.env = {{"TMPDIR", tmp_.string()}, {"PATH", bin.path().string()}, {"SIGNAL", name}};
    RunResult r = testing::run_vellumry({"-i", "manual.chm", "-o", "out.md"}, options);
    EXPECT_EQ(r.status, 128 + number) << name << r.err;
    EXPECT_EQ(entries_of(tmp_), std::vector<std::string>{}) << name;
    EXPECT_FALSE(fs::exists(work_ / "out.md"));
  }
#endif
}

}  // namespace
}  // namespace vellumry
