// The image step's parts in-process: discovery, resolution, naming, the
// reference rewrite, and what storing may and may not touch on disk.
#include "images/images.hpp"
#include "images/internal.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "html/parse.hpp"
#include "support/paths.hpp"

namespace vellumry::images {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Eight characters of the 62-letter alphabet, then "." and the extension.
bool is_random_name(const std::string& name, const std::string& extension) {
  // The length test comes first because name[8] and substr(9) rely on it: a passing size is at
  // least 9. For "png" the size must be 12, and for an empty extension it is 9, a name that ends
  // in its dot.
  if (name.size() != 9 + extension.size() || name[8] != '.' || name.substr(9) != extension) return false;
  // isalnum is undefined for negative values other than EOF, so a char is widened through unsigned
  // char first.
  for (char c : name.substr(0, 8))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// An absolute destination is referred to relative to the working directory
// when it lies below it.
std::string reference(const fs::path& destination) {
  // This is pure path arithmetic without disk access. The result is empty when no relative form
  // exists, for instance between two Windows drives.
  fs::path relative = destination.lexically_relative(fs::current_path());
  // Emptiness is tested before begin() is dereferenced, since an empty path has no first
  // component. With /w as the working directory, /w/t/a.png becomes t/a.png, while /tmp/a.png
  // would start with ".." and so stays absolute.
  return !relative.empty() && *relative.begin() != ".." ? relative.string() : destination.string();
}

// The sources of a page as the conversion's tree gives them.
std::vector<std::string> sources_of(std::string_view html) { return find_image_sources(html::parse_document(html)); }

// Whole vectors are compared, so order and repeats count: a source used twice, like b.png, must be
// listed twice.
TEST(FindImageSources, TakesNonEmptySourcesInDocumentOrder) {
  struct Case {
    const char* html;
    std::vector<std::string> sources;
  };
  // In the width example the largest candidate, 1200w, stands between 300w and 800w, so taking
  // simply the first or the last would fail. A srcset holding only a comma gives no candidate, and
  // the image then yields no source at all.
  const Case cases[] = {
      {"<p>no pictures</p>", {}},
      {"<img><img src><img src=''><img alt=x>", {}},
      {"<div><p><img src=b.png></p></div><img src=a.png><img src=b.png>", {"b.png", "a.png", "b.png"}},
      // Decoded like any attribute, its ends trimmed of spaces and controls
      // as URL parsing trims them, otherwise exactly as written.
      {"<img src='a&amp;b.png?x=1&lt;2'><img src=' spaced.png '><img src='a%20b.png'>",
       {"a&b.png?x=1<2", "spaced.png", "a%20b.png"}},
      {"<img src='&#1;\t http://h/x.png \n&#31;'><img src='  '><img src=' a b.png'>", {"http://h/x.png", "a b.png"}},
      // A script source is no picture; a data URL shows one.
      {"<img src='javascript:alert(1)'><img src=' VBScript:x'><img src='java&#9;script:x'>"
       "<img src='data:image/png;base64,AA'>",
       {"data:image/png;base64,AA"}},
      // The parser's own renaming and fix-ups count; template content is no
      // part of the document.
      {"<image src=renamed.png><table><img src=fostered.png><tr><td>x</table><template><img src=t.png></template>",
       {"renamed.png", "fostered.png"}},
      {"<svg><foreignObject><img src=inside.png></foreignObject></svg>", {"inside.png"}},
      // Lazy pictures name their real source beside a placeholder; a srcset
      // gives its largest candidate, by width, then density; a picture's
      // first source stands in for an img without any.
      {"<img src='data:image/gif;base64,R0' data-src='real.png'><img data-original='o.png'>"
       "<img src='' data-lazy-src=' l.png'><img src='kept.png' data-src='not.png'>",
       {"real.png", "o.png", "l.png", "kept.png"}},
      {"<img srcset='a-1x.png 1x, a-2x.png 2x'><img srcset='s.png 300w, l.png 1200w,m.png 800w'>"
       "<img srcset='one.png'><img srcset=' , '>",
       {"a-2x.png", "l.png", "one.png"}},
      {"<picture><source srcset='w.webp 2x, v.webp'><img alt=p></picture>"
       "<picture><source srcset='w.webp'><img src='j.jpg'></picture>",
       {"w.webp", "j.jpg"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sources_of(c.html), c.sources) << c.html;
}

// A walk that recursed once per level could exhaust the stack here, and that would end the whole
// test program instead of failing one expectation.
TEST(FindImageSources, SurvivesDeepNesting) {
  std::string html;
  // The divs are left open, so by HTML's rules each one becomes a child of the one before and the
  // image lands at the very bottom.
  for (int i = 0; i < 20000; ++i) html += "<div>";
  html += "<img src=deep.png>";
  EXPECT_EQ(sources_of(html), std::vector<std::string>{"deep.png"});
}

TEST(ResolveImageSource, AgainstAPageAddress) {
  // The address carries a file name and a query so that both must be dropped before joining:
  // pics/a.png lands beside page.html, not beneath it.
  const std::optional<std::string> page = "https://example.com/docs/page.html?x=1";
  struct Case {
    const char* source;
    const char* expected;  // remote URL, or the error message
    bool ok;
  };
  // One literal is split after \x01 because a hex escape takes in every hex digit that follows,
  // and "data" starts with two of them. In "../a b.png" the dots climb out of /docs/ and the space
  // is escaped, giving /a%20b.png.
  const Case cases[] = {
      {"pics/a.png", "https://example.com/docs/pics/a.png", true},
      {"/pics/a.png", "https://example.com/pics/a.png", true},
      {"//cdn.example.net/a.png", "https://cdn.example.net/a.png", true},
      {"../a b.png", "https://example.com/a%20b.png", true},
      {"mailto:x@example.com", "mailto:x@example.com", true},
      // http(s) sources are taken exactly as written, even when malformed.
      {"http://[broken", "http://[broken", true},
      {"HTTP://Example.com/a.png", "HTTP://Example.com/a.png", true},
      {"data:image/png;base64,AAAA", "Data URIs are not supported for downloading", false},
      // Spaces and controls around a source are no part of it.
      {" \x01" "data:image/png;base64,AAAA ", "Data URIs are not supported for downloading", false},
      {"\t  http://[broken  \x1f", "http://[broken", true},
      {"//bad host/a.png", "Failed to resolve URL: //bad host/a.png", false},
      {"//user:secret@bad host/", "Failed to resolve URL: //user:***@bad host/", false},
  };
  for (const Case& c : cases) {
    auto resolved = resolve_image_source(c.source, page, std::nullopt);
    // An assertion, not an expectation: the branches below read the value or the error, and each
    // exists only in its own state.
    ASSERT_EQ(resolved.has_value(), c.ok) << c.source;
    if (c.ok) {
      EXPECT_EQ(*resolved, ImageSource::remote_url(c.expected)) << c.source;
    } else {
      EXPECT_EQ(resolved.error().message(), c.expected) << c.source;
    }
  }
  // The source itself is fine and only the base cannot be parsed, so the message names the base.
  // The password in it must come out as ***, with the user name kept.
  auto bad_base = resolve_image_source("a.png", "http://user:secret@[::1", std::nullopt);
  ASSERT_FALSE(bad_base);
  EXPECT_EQ(bad_base.error().message(), "Invalid base URL: http://user:***@[::1");
}

TEST(ResolveImageSource, LocalPaths) {
  TempDir dir;
  fs::create_directories(dir / "site/img");
  testing::write_file(dir / "site/img/a.png", "A");
  // The name on disk really contains "%20", and no "a b.png" exists beside it. The source
  // a%20b.png must therefore be found as written and not only in its decoded form.
  testing::write_file(dir / "site/a%20b.png", "escaped");
  testing::write_file(dir / "elsewhere.png", "E");
  // A folder as a browser's "Save page as" names it.
  fs::create_directories(dir / "site/My Page_files");
  testing::write_file(dir / "site/My Page_files/green.png", "G");
  const fs::path site = dir / "site";
  // Expected paths go through canonical() because the temporary directory may itself be reached by
  // a link. The call needs an existing file, so the writes come first.
  const std::string green = fs::canonical(dir / "site/My Page_files/green.png").string();
  // The file: URL of a file, its path percent-encoded as browsers write it.
  std::string elsewhere_url = "file://";
  for (char c : fs::canonical(dir / "elsewhere.png").generic_string()) {
    if (c == ' ') {
      elsewhere_url += "%20";
    } else {
      if (elsewhere_url.size() == 7 && c != '/') elsewhere_url += '/';
      elsewhere_url += c;
    }
  }
  const std::string canonical_a = fs::canonical(dir / "site/img/a.png").string();
  const std::string elsewhere = fs::canonical(dir / "elsewhere.png").string();
  struct Case {
    std::string source;
    std::optional<fs::path> base;
    std::string expected;  // canonical path, or the error message
    bool ok;
  };
  // The source with an embedded NUL is built with an explicit length of 11: nine characters of
  // img/a.png, the NUL and the x. Since img/a.png exists, code that stopped at the NUL would
  // wrongly find it. The error message must keep all 11 characters too.
  const Case cases[] = {
      {"img/a.png", site, canonical_a, true},
      {" \x02img/a.png\n ", site, canonical_a, true},
      {"./img/../img/a.png", site, canonical_a, true},
      {"a%20b.png", site, fs::canonical(dir / "site/a%20b.png").string(), true},
      {"../elsewhere.png", site, elsewhere, true},
      {elsewhere, site, elsewhere, true},  // an absolute source replaces the base
      {"img/missing.png", site, "Failed to resolve local path: img/missing.png", false},
      // Sources are read as a browser reads them: percent-decoded, without a
      // query, file: URLs naming files; else as paths.
      {"My%20Page_files/green.png", site, green, true},
      {"My%20Page_files/green.png?v=2#x", site, green, true},
      {"img/a.png?v=2", site, canonical_a, true},
      {elsewhere_url, site, elsewhere, true},
      {elsewhere_url, std::nullopt, elsewhere, true},
      {"file:///surely/not/here.png", site, "Failed to resolve local path: file:///surely/not/here.png", false},
      {std::string("img/a.png\0x", 11), site, "Failed to resolve local path: " + std::string("img/a.png\0x", 11),
       false},
      {elsewhere, std::nullopt, elsewhere, true},
      {"surely-not-here.png", std::nullopt, "Cannot resolve relative path without base: surely-not-here.png", false},
  };
  for (const Case& c : cases) {
    // No page address is given, so relative sources can only be resolved against the base
    // directory. Without that as well, an absolute path or a file: URL still works and a relative
    // one is an error.
    auto resolved = resolve_image_source(c.source, std::nullopt, c.base);
    ASSERT_EQ(resolved.has_value(), c.ok) << c.source;
    if (c.ok) {
      EXPECT_EQ(*resolved, ImageSource::local_file(c.expected)) << c.source;
    } else {
      EXPECT_EQ(resolved.error().message(), c.expected) << c.source;
    }
  }
}

TEST(ChooseFileName, DerivesTheNameFromTheLocation) {
  struct Case {
    const char* location;
    const char* name;
  };
  // An http location without a usable last segment gives an empty name, whereas other schemes and
  // local paths fall back to "image". Leading dots are dropped, so "..%2Fb" leaves "%2Fb"; percent
  // escapes are not decoded in the result. A question mark ends the name in a local path too,
  // which costs "what?.png" its extension.
  const Case cases[] = {
      {"http://example.com/a/logo.png", "logo.png"},
      {"http://example.com/a/logo.png?v=2#top", "logo.png"},
      {"http://example.com/my%20pic.png", "my%20pic.png"},
      {"http://example.com/a/%2e%2e", ""},  // a dot segment is no name
      {"http://example.com/a/..%2Fb", "%2Fb"},  // no hidden file either
      {"http://example.com/dir/", ""},
      {"http://example.com", ""},
      {"mailto:someone@example.com", "image"},
      {"foo://host", "image"},
      {"/srv/site/img/photo.jpg", "photo.jpg"},
      {"/srv/site/what?.png", "what"},
      {"/srv/site/..", "image"},
      {"/", "image"},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_file_name(c.location, {}, false), c.name) << c.location;
}

TEST(ChooseFileName, TakenNamesAreNumberedAndRandomNamesDrawnAgain) {
  // Numbering starts at 2 and goes on until a name is free: logo.png and logo-2.png are both
  // taken, so the next is logo-3.png. The number goes before the last dot, hence a.tar-2.gz. A
  // leading dot is removed before the lookup, which is why .hidden collides with "hidden".
  const std::set<std::string> used{"logo.png", "logo-2.png", "photo", "doc.html", "hidden", "a.tar.gz"};
  const std::pair<const char*, const char*> cases[] = {
      {"http://example.com/b/other.png", "other.png"},
      {"http://example.com/b/logo.png", "logo-3.png"},
      {"/srv/photo", "photo-2"},
      {"/srv/doc.html", "doc-2.html"},
      {"/srv/.hidden", "hidden-2"},
      {"/srv/a.tar.gz", "a.tar-2.gz"},
  };
  for (const auto& [location, name] : cases) EXPECT_EQ(choose_file_name(location, used, false), name) << location;
  // With random names the location's own last part gives the extension, query and all.
  EXPECT_TRUE(is_random_name(choose_file_name("http://example.com/pic.png?v=2", {}, true), "png?v=2"));
  // No name is in use here, so the random name comes from the flag alone and not from a collision.
  EXPECT_TRUE(is_random_name(choose_file_name("/srv/unused.gif", {}, true), "gif"));
}

TEST(RandomFileName, KeepsTheExtensionOfTheFinalComponent) {
  struct Case {
    const char* text;
    const char* extension;
  };
  // The extension is what follows the last dot of the last component, with a trailing slash or
  // "/." ignored. "png" steps in when there is no dot, when only leading dots are present, or when
  // the extension is not valid UTF-8. A final dot counts as an empty extension and gets no
  // fallback, so "name." leads to a nine-character name.
  const Case cases[] = {
      {"logo.png", "png"},
      {"http://h/pic.png?v=2", "png?v=2"},
      {"http://h/photo", "png"},
      {"a.tar.gz", "gz"},
      {".hidden", "png"},
      {"..png", "png"},
      {"name.", ""},
      {"dir.d/", "d"},
      {"dir.d/.", "d"},
      {"x/..", "png"},
      {"", "png"},
      {"http://h/a.b/c", "png"},
      {"bad.\xff\xfe", "png"},
  };
  for (const Case& c : cases) EXPECT_TRUE(is_random_name(random_file_name(c.text), c.extension)) << c.text;
#ifdef _WIN32
  // A Windows path ends its components with either slash.
  EXPECT_TRUE(is_random_name(random_file_name("C:\\dir.x\\pic.gif"), "gif"));
  // If the backslash did not separate components, the last dot would be the one in dir.x and the
  // extension would come out as "x\pic".
  EXPECT_TRUE(is_random_name(random_file_name("C:\\dir.x\\pic"), "png"));
  EXPECT_TRUE(is_random_name(random_file_name("D:/dir.x\\pic"), "png"));
#endif
  std::set<std::string> names;
  // The set swallows repeats, so a single one brings the size below 50. Eight characters out of 62
  // allow about 2.2e14 names, so a chance repeat among 50 even draws is negligible.
  for (int i = 0; i < 50; ++i) names.insert(random_file_name("x.png"));
  EXPECT_EQ(names.size(), 50u) << "names repeat: the generator is not random";
}

TEST(RewriteImageReferences, MatchesStoredSourcesLiterally) {
  struct Case {
    const char* name;
    std::string markdown;
    // Pairs of a source as found in the page and the reference that takes its place.
    StoredImages stored;
    std::string expected;
  };
  // A destination has to match as a whole, so logo.png must not match the end of a/logo.png.
  // Replacements are not scanned again: with x.png stored as d/x.png and d/x.png stored as
  // d/Q.png, replacing one source after the other would turn both images into d/Q.png. The
  // converter's spelling <my%20pic(1).png> and the plain my pic(1).png both count as the same
  // source.
  const Case cases[] = {
      {"alt text kept, every occurrence, code spans included",
       "![Logo &#91;1&#93;](images/logo.png) and `![](images/logo.png)`\n",
       {{"images/logo.png", "page.img/logo.png"}},
       "![Logo &#91;1&#93;](page.img/logo.png) and `![](page.img/logo.png)`\n"},
      {"a title stays, a link is not an image reference",
       "![a](x.png \"T\") [b](x.png) ![c](x.png)\n",
       {{"x.png", "d/x.png"}},
       "![a](d/x.png \"T\") [b](x.png) ![c](d/x.png)\n"},
      {"a source as the converter writes it",
       "![a](<my%20pic(1).png>) ![b](my pic(1).png)\n",
       {{"my pic(1).png", "d/my%20pic%281%29.png"}},
       "![a](d/my%20pic%281%29.png) ![b](d/my%20pic%281%29.png)\n"},
      {"regular-expression characters stand for themselves",
       "![1](a.b?c=1&d=2) ![2](aXc=1&d=2) ![3](a+b*(c)) ![4](x\\y|z) ![5](^[a]{2}$#-~)\n",
       {{"a.b?c=1&d=2", "one"}, {"a+b*(c)", "three"}, {"x\\y|z", "four"}, {"^[a]{2}$#-~", "five"}},
       "![1](one) ![2](aXc=1&d=2) ![3](three) ![4](four) ![5](five)\n"},
      {"a dollar in the reference is no group reference",
       "![A](a.png) ![B](b.png)\n",
       {{"a.png", "d/$1 $0 ${1} \\1.png"}, {"b.png", "d/$$.png"}},
       "![A](d/$1 $0 ${1} \\1.png) ![B](d/$$.png)\n"},
      {"a source that ends another one",
       "![s](logo.png) ![l](a/logo.png)\n",
       {{"logo.png", "d/X.png"}, {"a/logo.png", "d/logo.png"}},
       "![s](d/X.png) ![l](d/logo.png)\n"},
      {"a reference that equals a longer source is not rewritten again",
       "![a](x.png) ![b](d/x.png)\n",
       {{"x.png", "d/x.png"}, {"d/x.png", "d/Q.png"}},
       "![a](d/x.png) ![b](d/Q.png)\n"},
      {"nothing stored", "![a](x.png)\n", {}, "![a](x.png)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite_image_references(c.markdown, c.stored), c.expected) << c.name;
}

TEST(RewriteImageReferences, AnOverlongSourceDoesNotStopTheOthers) {
  // Long enough to exceed what a pattern-based matcher may accept. It is also first in the stored
  // list, so giving up on it would leave s.png unreplaced.
  const std::string huge = "http://example.com/" + std::string(200000, 'a') + ".png";
  const std::string markdown = "![h](" + huge + ") ![s](s.png)\n";
  std::string out = rewrite_image_references(markdown, {{huge, "d/h.png"}, {"s.png", "d/s.png"}});
  // Only the tail is checked, which leaves open whether the long source itself is rewritten. The
  // message prints the last 40 characters instead of some 200,000.
  EXPECT_TRUE(out.ends_with(" ![s](d/s.png)\n")) << out.substr(out.size() - 40);
}

TEST(ImageFileContent, RecognisesPicturesBySignature) {
  // Strings with NUL bytes carry explicit lengths, as they would otherwise end at the first NUL.
  // "\x1C" is kept apart from "ftyp" because f is a hex digit and would join the escape. The
  // DOCTYPE example has a quoted '>' inside its entity, so skipping to the first '>' would stop
  // too early. RIFF and ftyp alone prove nothing: WAVE and isom share them and are refused.
  const std::pair<std::string, bool> cases[] = {
      {"\x89PNG\r\n\x1A\n....", true},
      {"\xFF\xD8\xFF\xE0", true},
      {"GIF87a", true},
      {"GIF89a..", true},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), true},
      {std::string("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18), true},
      {std::string("\0\0\1\0\1\0", 6), true},
      {std::string("II*\0", 4), true},
      {std::string("MM\0*", 4), true},
      {std::string("\0\0\0\x1C" "ftypavifmiafMA1B", 20) + std::string(8, '\0'), true},
      {std::string("\0\0\0\x1C" "ftypmif1\0\0\0\0avismif1", 24), true},
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", true},
      {"\xEF\xBB\xBF<?xml version='1.0'?>\n<!-- made by hand -->\n<!DOCTYPE svg [<!ENTITY a '>'>]>\n<svg>", true},
      {"  \n<svg\n width=1>", true},
      // Anything else, including texts that merely start like a picture.
      {"", false},
      {std::string("PATH=/usr/bin\0HOME=/root", 24), false},
      {"root:x:0:0:root:/root:/bin/bash\n", false},
      {"BM is how this text starts", false},
      {"GIF8", false},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), false},
      {std::string("\0\0\0\x1C" "ftypisom\0\0\0\0isomiso2", 24), false},
      {"<html><svg></svg></html>", false},
      {"<svgx>", false},
      {"<?xml version='1.0'?><secrets/>", false},
      {"<!-- unterminated <svg>", false},
  };
  for (const auto& [bytes, image] : cases) EXPECT_EQ(is_image_file_content(bytes), image) << bytes;
}

TEST(RewriteImageReferences, TwentyThousandReferencesInOnePass) {
  std::string markdown;
  StoredImages stored;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    // Many sources share beginnings, such as pics/1 and pics/10, but no two are equal. For i = 7
    // the line ![7](pics/7.png) must become ![7](page.img/7.png).
    const std::string source = "pics/" + std::to_string(i) + ".png";
    markdown += "![" + std::to_string(i) + "](" + source + ")\n";
    stored.emplace_back(source, "page.img/" + std::to_string(i) + ".png");
    expected += "![" + std::to_string(i) + "](page.img/" + std::to_string(i) + ".png)\n";
  }
  // No time is measured. Trying every stored source at every reference would take 400 million
  // comparisons, which shows up only as a slow run.
  EXPECT_EQ(rewrite_image_references(markdown, stored), expected);
}

TEST(ImagesDirectory, FollowsTheOutputUnlessNamed) {
  struct Case {
    std::optional<std::string> output;
    std::optional<fs::path> images_dir;
    std::optional<fs::path> expected;
  };
  // The last extension gives way to .img, so a.tar.gz becomes a.tar.img. A name that is only a
  // leading dot and a word has no extension and gets .img appended. An output that ends in a slash
  // has no file name, and "output" is used. A named directory wins in either case, and with
  // neither given there is no directory at all.
  const Case cases[] = {
      {"docs/page.md", std::nullopt, fs::path("docs/page.img")},
      {"page.md", std::nullopt, fs::path("page.img")},
      {"notes", std::nullopt, fs::path("notes.img")},
      {"/tmp/a.tar.gz", std::nullopt, fs::path("/tmp/a.tar.img")},
      {".profile", std::nullopt, fs::path(".profile.img")},
      {"out/", std::nullopt, fs::path("out/output.img")},
      {"page.md", fs::path("../pics"), fs::path("../pics")},
      {std::nullopt, fs::path("pics"), fs::path("pics")},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(images_directory(c.images_dir, c.output), c.expected) << c.output.value_or("(stdout)");
  }
}

// Storing replaces what is in the images directory by name and touches
// nothing else: not the target of a link found there, not the source of a
// copy that is its own destination.
TEST(ConvertWithImages, StoringNeverReachesOutsideTheImagesDirectory) {
  VELLUMRY_REQUIRE_SYMLINKS();
  TempDir dir;
  fs::create_directories(dir / "site/img");
  // The contents start with GIF89a, which is_image_file_content accepts as a picture, and end in
  // different words so that the reads below show whose bytes ended up where.
  testing::write_file(dir / "site/img/self.png", "GIF89a SELF");
  testing::write_file(dir / "site/linked.png", "GIF89a NEW");
  testing::write_file(dir / "outside.png", "GIF89a KEEP");
  // The name that linked.png will be stored under is already taken by this link. Opening it for
  // writing would follow the link and overwrite outside.png.
  fs::create_symlink(dir / "outside.png", dir / "site/img/linked.png");
  testing::write_file(dir / "site/index.html", "");

  // The images directory is the very folder img/self.png lives in, so that copy has the same
  // source and destination. Emptying the destination before reading the source would destroy the
  // picture.
  const ImageContext context = image_context((dir / "site/index.html").string(), std::nullopt, dir / "site/img", false);
  std::string err;
  Diagnostics diagnostics(false, &err);
  // The callback stands in for the conversion and returns fixed Markdown whose destinations equal
  // the sources passed in, so the rewrite has something to match.
  auto markdown = convert_with_images(
      sources_of("<img src=img/self.png><img src=linked.png>"), context, diagnostics,
      [] { return std::string("![](img/self.png) ![](linked.png)\n"); });
  ASSERT_TRUE(markdown) << markdown.error().message();
  EXPECT_EQ(err, "");
  EXPECT_EQ(testing::read_file(dir / "site/img/self.png"), "GIF89a SELF");
  EXPECT_EQ(testing::read_file(dir / "outside.png"), "GIF89a KEEP");
  // The link itself must have been replaced by a regular file. Reading the new contents alone
  // would not show this, since a read follows links.
  EXPECT_FALSE(fs::is_symlink(dir / "site/img/linked.png"));
  EXPECT_EQ(testing::read_file(dir / "site/img/linked.png"), "GIF89a NEW");
  EXPECT_EQ(*markdown,
            "![](" + reference(dir / "site/img/self.png") + ") ![](" + reference(dir / "site/img/linked.png") + ")\n");
  // Nothing but the two images is left behind.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "site/img")) ++entries;
  EXPECT_EQ(entries, 2u);
}

TEST(ConvertWithImages, DevicesAndDirectoriesAreNotCopied) {
  VELLUMRY_SKIP_ON_WINDOWS("/dev/zero is POSIX's");
#ifndef _WIN32
  TempDir dir;
  fs::create_directories(dir / "site/sub");
  // Neither index.html nor the out directory exists on disk; the page's path only supplies the
  // folder against which "sub" is resolved.
  const ImageContext context = image_context((dir / "site/index.html").string(), std::nullopt, dir / "out", false);
  std::string err;
  Diagnostics diagnostics(false, &err);
  // /dev/zero never reaches an end, so a copy that started reading it would not finish. It has to
  // be refused by its file type.
  auto markdown = convert_with_images(sources_of("<img src=/dev/zero><img src=sub>"), context, diagnostics,
                                      [] { return std::string("md\n"); });
  // Images that fail do not fail the conversion: the Markdown is still returned and the trouble is
  // only reported.
  ASSERT_TRUE(markdown);
  const std::string out = (dir / "out").string();
  // One line per failed source, in document order, then the total. Each names the source as
  // written and the path it resolved to, which is why the folder appears in canonical form while
  // the destination keeps the directory as given.
  EXPECT_EQ(err, "Error downloading image '/dev/zero': Failed to copy /dev/zero to " + out + "/zero: not a regular file\n" +
                     "Error downloading image 'sub': Failed to copy " + fs::canonical(dir / "site/sub").string() +
                     " to " + out + "/sub: Is a directory (os error 21)\n" + "Warning: 2 image(s) failed to download\n");
#endif
}

}  // namespace
}  // namespace vellumry::images
