// Finding a source's picture in the archive.
#include "chm/images.hpp"

#include <gtest/gtest.h>

namespace vellumry::chm {
namespace {

TEST(TrimAndStem, Cases) {
  EXPECT_EQ(trim_image_path("//\\\\##a/b"), "a/b");
  EXPECT_EQ(trim_image_path("\\/x"), "/x");
  EXPECT_EQ(path_stem("a/b.tar.gz"), "b.tar");
  EXPECT_EQ(path_stem(".hidden"), ".hidden");
  EXPECT_EQ(path_stem("dir/"), "dir");
  EXPECT_EQ(path_stem(".."), "..");
  EXPECT_EQ(path_stem(""), "");
}

TEST(FindArchiveImage, PathBeforeStem) {
  const std::vector<ChmFile> images = {{"/a/logo.gif", "/x/a/logo.gif"},
                                       {"/b/logo.png", "/x/b/logo.png"},
                                       {"/images/Logo.GIF", "/x/images/Logo.GIF"},
                                       {"/#sys.png", "/x/#sys.png"}};
  struct Case {
    const char* source;
    const char* expected;  // relative path, or "" for none
  };
  const Case cases[] = {
      {"b/logo.png", "/b/logo.png"},          // by path, although an earlier file has the stem
      {"/B/LOGO.PNG", "/b/logo.png"},         // path ignoring case, after trimming
      {"../images/logo.gif", "/a/logo.gif"},  // only stems match: the first wins
      {"images/logo.gif", "/images/Logo.GIF"},
      {"sys.png", "/#sys.png"},               // leading "#" trimmed on both sides
      {"other.png", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const ChmFile* found = find_archive_image(c.source, images);
    EXPECT_EQ(found ? found->relative_path : "", c.expected) << c.source;
  }
}

TEST(ChmImagesDirectory, Choices) {
  ChmOptions options;
  EXPECT_EQ(chm_images_directory(options).error().message(),
            "When using --download-images with CHM files and stdout output, you must specify --images-dir");
  options.output = "out/book.md";
  EXPECT_EQ(*chm_images_directory(options), "out/book.img");
  options.split = true;
  EXPECT_EQ(*chm_images_directory(options), "out/book.md/images");
  options.images_dir = "pics";
  EXPECT_EQ(*chm_images_directory(options), "pics");
}

}  // namespace
}  // namespace vellumry::chm
