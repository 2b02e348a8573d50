// Page text, character sets, element ids and heading shifts.
#include "chm/language.hpp"
#include "chm/page.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/paths.hpp"

namespace vellumry::chm {
namespace {

using encoding::Encoding;

// Levels stop at six: "#### A" shifted by 2 gets six marks, and six marks stay six. Seven marks,
// or no space after them, make no heading. Blanks before the text shrink to one space, those after
// it stay. "# " has no text and is left alone, but in "#  " the second space passes for text.
// Lines come out ending in "\n", though empty input stays empty. Fences are not looked at, so "#
// comment" in a code block moves too.
TEST(AdjustHeadingLevels, Cases) {
  struct Case {
    const char* in;
    unsigned shift;
    const char* out;
  };
  const Case cases[] = {
      {"# A\n", 1, "## A\n"},
      {"#### A\n", 2, "###### A\n"},
      {"###### A\n", 1, "###### A\n"},
      {"##   \t A  \n", 1, "### A  \n"},
      {"####### A\n", 1, "####### A\n"},
      {"#A\n", 1, "#A\n"},
      {"# \n", 1, "# \n"},
      {"#  \n", 1, "##  \n"},
      {"text\r\n# A\r\nend", 2, "text\n### A\nend\n"},
      {"```\n# comment\n```\n", 1, "```\n## comment\n```\n"},
      {"", 3, ""},
      {"a\n\nb\n", 1, "a\n\nb\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(adjust_heading_levels(c.in, c.shift), c.out) << c.in;
}

// A declaration inside a comment or a quoted attribute is passed over, and the next real one
// counts. The search covers only the start of a page, so one standing after 2000 spaces is not
// found. An unknown name gives nullopt, just as no declaration does.
TEST(DetectCharset, Cases) {
  struct Case {
    std::string bytes;
    std::optional<Encoding> expected;
  };
  const Case cases[] = {
      {R"(<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">)", Encoding::windows_1251},
      {R"(<META HTTP-EQUIV=content-type CONTENT='text/html; CHARSET=KOI8-R'>)", Encoding::koi8_r},
      // A content attribute counts only beside http-equiv=content-type.
      {R"(<meta content='text/html; CHARSET=KOI8-R'>)", std::nullopt},
      {R"(<meta charset="windows-1251">)", Encoding::windows_1251},
      {"<meta charset=iso-8859-2>", Encoding::iso_8859_2},
      {R"(<meta charset="utf-8">)", Encoding::utf_8},
      // A page naming UTF-16 in ASCII bytes is not UTF-16.
      {R"(<meta http-equiv=content-type content="charset=utf-16">)", Encoding::utf_8},
      {R"(<meta charset="x-user-defined">)", Encoding::windows_1252},
      {R"(<!-- <meta charset="koi8-r"> --><meta charset="latin1">)", Encoding::windows_1252},
      {R"(<p title='<meta charset="koi8-r">'>x</p><meta charset="latin1">)", Encoding::windows_1252},
      {"<title>charset=koi8-r</title>", std::nullopt},
      {R"(<meta charset="no-such-set">)", std::nullopt},
      {"no declaration", std::nullopt},
      {std::string(2000, ' ') + "<meta charset=windows-1251>", std::nullopt},
      {"charset=latin1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(detect_charset(c.bytes), c.expected) << c.bytes.substr(0, 80);
}

// A byte-order mark or a declaration outranks the help file's language: \xE9 declared windows-1252
// is "é" even under windows-1251. With neither, the language's code page applies, but UTF-8 bytes
// stay UTF-8 under a Western one.
TEST(ReadPageText, CharacterSets) {
  testing::TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
    bool warned;
    std::optional<encoding::Encoding> language = std::nullopt;  // the help file's code page
  };
  // Bytes holding NUL need an explicit length, or the string would end at the first one: 2 for the
  // mark and 4 for the letters make 6. That literal is split after \xFE because the "a" would
  // otherwise be read as another hex digit.
  const Case cases[] = {
      {"UTF-8 as it is, mark dropped", "\xEF\xBB\xBFok", "ok", false},
      // Undeclared, in the code page of the help file's language.
      {"windows-1251 of a Russian help file", "\xCF\xF0\xE8", "При", false,
       encoding::Encoding::windows_1251},
      {"Shift_JIS of a Japanese one", "\x82\xA0", "あ", false, encoding::Encoding::shift_jis},
      {"a declaration first", "<meta charset=\"windows-1252\">\xE9", "<meta charset=\"windows-1252\">é", false,
       encoding::Encoding::windows_1251},
      {"a byte-order mark first", "\xEF\xBB\xBF\xD0\x9F", "П", false, encoding::Encoding::windows_1251},
      {"a Western language keeps UTF-8", "caf\xC3\xA9", "café", false, encoding::Encoding::windows_1252},
      {"declared windows-1251", "<meta charset=\"windows-1251\">\xCF\xF0\xE8", "<meta charset=\"windows-1251\">При",
       false},
      {"UTF-16LE by its mark", std::string("\xFF\xFE" "a\0b\0", 6), "ab", false},
      {"windows-1252 without a declaration", "caf\xE9", "café", false},
      {"malformed in the declared set", "<meta charset=shift_jis>\x82", "<meta charset=shift_jis>\xEF\xBF\xBD", true},
      // A help file's page is read whatever it holds, where a file given
      // alone with NUL bytes early on is refused as no text.
      {"a page holding NUL bytes", std::string("a\0b", 3), std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    testing::write_file(dir / "page.htm", c.bytes);
    std::string err;
    Diagnostics diagnostics(false, &err);
    auto text = read_page_text(dir / "page.htm", "/shown.htm", diagnostics, c.language);
    ASSERT_TRUE(text) << c.what;
    EXPECT_EQ(*text, c.text) << c.what;
    EXPECT_EQ(err, c.warned ? "Warning: File '/shown.htm' had encoding errors, some characters may be incorrect\n" : "")
        << c.what;
  }
  // The warning above names the page as shown to the user, but a failed read names the path on
  // disk, not the "x" passed here.
  std::string err;
  auto missing = read_page_text(dir / "absent.htm", "x", Diagnostics(false, &err));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Failed to read file '" + (dir / "absent.htm").string() + "'");
}

TEST(HelpFileLanguage, LcidAndCodePage) {
  // #SYSTEM: a version, then records of code, length and data; code 4 holds the LCID.
  const std::string system = std::string("\x03\0\0\0" "\x0a\0\x04\0" "abcd" "\x04\0\x08\0" "\x19\x04\0\0" "xxxx", 24);
  // The version (4 bytes), the first record (4 + 4) and the next record's header (4) put the LCID
  // at byte 16, low byte first: 19 04 is 0x419. Cutting at 18 leaves 2 of the 8 data bytes
  // promised, which gives nothing rather than half a value.
  EXPECT_EQ(system_language(system), 0x419u);
  EXPECT_EQ(system_language(system.substr(0, 18)), std::nullopt);  // the record cut short
  EXPECT_EQ(system_language(std::string("\x03\0\0\0", 4)), std::nullopt);
  EXPECT_EQ(header_language(std::string("ITSF\x03\0\0\0`\0\0\0\x01\0\0\0\x01\x13\x33\xa7\x11\x04\0\0", 24)), 0x411u);
  EXPECT_EQ(header_language("ITSF"), std::nullopt);
  // The language part of an LCID, its low ten bits, does not settle the code page: 0x0404 and
  // 0x0804 share it but take Big5 and GBK, as 0x041A and 0x0C1A take windows-1250 and
  // windows-1251.
  const std::pair<std::uint32_t, std::optional<Encoding>> cases[] = {
      {0x0409, Encoding::windows_1252}, {0x0407, Encoding::windows_1252}, {0x0419, Encoding::windows_1251},
      {0x0422, Encoding::windows_1251}, {0x0411, Encoding::shift_jis},    {0x0804, Encoding::gbk},
      {0x0404, Encoding::big5},         {0x0C04, Encoding::big5},         {0x0412, Encoding::euc_kr},
      {0x0405, Encoding::windows_1250}, {0x041A, Encoding::windows_1250}, {0x0C1A, Encoding::windows_1251},
      {0x0408, Encoding::windows_1253}, {0x041F, Encoding::windows_1254}, {0x040D, Encoding::windows_1255},
      {0x0401, Encoding::windows_1256}, {0x0426, Encoding::windows_1257}, {0x042A, Encoding::windows_1258},
      {0x041E, Encoding::windows_874},  {0x0000, std::nullopt},
  };
  for (const auto& [lcid, expected] : cases) EXPECT_EQ(code_page_of(lcid), expected) << std::hex << lcid;
}

// The text is edited in place: "</title>" goes right after the self-closed tag, and only when
// markup but no closing tag follows.
TEST(OpenEmptyTitle, OnlyATitleThatWouldSwallowThePage) {
  const std::pair<std::string, std::string> cases[] = {
      // XHTML's empty title: HTML reads the rest of the page as its text.
      {"<head><title /><link rel=x /></head><body><p>x</p>", "<head><title /></title><link rel=x /></head><body><p>x</p>"},
      {"<TITLE/>\n<h1>a</h1>", "<TITLE/></title>\n<h1>a</h1>"},
      // A closed title, text without markup, a title element of another name: as they are.
      {"<title/>x</title><p>y</p>", "<title/>x</title><p>y</p>"},
      {"<title/>only text", "<title/>only text"},
      {"<titles/><p>x</p>", "<titles/><p>x</p>"},
      {"<title>T</title><p>x</p>", "<title>T</title><p>x</p>"},
      {"<p>no title</p>", "<p>no title</p>"},
  };
  for (const auto& [html, expected] : cases) {
    std::string text = html;
    const bool changed = open_empty_title(text);
    EXPECT_EQ(changed, expected != html) << html;
    EXPECT_EQ(text, expected) << html;
  }
}

// Ids come first, in page order with repeats kept, then the anchor names that are not ids: "b" is
// dropped although its anchor stands before the id. Matching goes by the text, so data-id counts,
// capital ID does not, and a name inside another attribute of a tag starting with "<a" does. The
// last name in a tag wins.
TEST(CollectIds, IdsThenNewAnchorNames) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {R"(<h2 id="a">x</h2><p id='b'></p><p id="a"></p>)", {"a", "b", "a"}},
      {R"(<p ID="caps"><a NAME="caps2"></a></p>)", {}},
      {R"(<div data-id="d"></div>)", {"d"}},
      {R"(<a name="n1"></a><a href="x" name = 'n2'></a><a name="b"></a><p id="b">)", {"b", "n1", "n2"}},
      {R"(<a name="">)", {}},
      {R"(<abbr title="name='t'">)", {"t"}},
      {R"(<a x name="first" name="last">)", {"last"}},
  };
  for (const auto& [html, ids] : cases) EXPECT_EQ(collect_ids(html), ids) << html;
}

// With 2 as the last argument "# T" moves three levels down, and with 0 nothing moves, so the
// shift is not simply that argument. The picture listed twice must stay twice.
TEST(MakePage, ShiftsHeadings) {
  ConvertedFile file;
  file.markdown = "# T\n\n## U\n";
  file.images = {"a.png", "a.png"};
  const TocEntry entry{"Title", "Dir/P.htm", {}, 1};
  ChmPage page = make_page(entry, file, 2);
  EXPECT_EQ(page.markdown, "#### T\n\n##### U\n");
  EXPECT_EQ(page.local, "Dir/P.htm");
  EXPECT_EQ(page.images, (std::vector<std::string>{"a.png", "a.png"}));
  EXPECT_EQ(make_page(entry, file, 0).markdown, file.markdown);
}

}  // namespace
}  // namespace vellumry::chm
