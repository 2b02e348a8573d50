// The run's picture store in-process: one file per distinct picture, found
// again by source or by bytes, the limits checked before anything is
// written, and files given up leaving nothing behind.
#include "images/picture_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "support/paths.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vellumry::images {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "picture bytes";

std::function<FetchedImage()> serving(std::string bytes, std::optional<std::string> type = std::nullopt) {
  return [bytes = std::move(bytes), type = std::move(type)] {
    FetchedImage fetched;
    fetched.bytes = bytes;
    fetched.content_type = type;
    return fetched;
  };
}

std::function<FetchedImage()> never_fetched() {
  return [] {
    ADD_FAILURE() << "fetched although stored";
    return FetchedImage{};
  };
}

std::size_t entries_in(const fs::path& directory) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory)) ++count;
  return count;
}

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"a.img", "b.img", "c.img", "src"}) fs::create_directories(dir_ / folder);
  }
  TempDir dir_;
};

// A source met again, or the same bytes from another source: each folder
// gets a second name of the first file, or with Reuse::Refer the first file
// itself and nothing new.
TEST_F(Store, EachDistinctPictureIsWrittenOnce) {
  write_file(dir_ / "src/logo.png", kPng);
  write_file(dir_ / "src/same-bytes.png", kPng);
  const ImageSource local = ImageSource::local_file((dir_ / "src/logo.png").string());
  const ImageSource twin = ImageSource::local_file((dir_ / "src/same-bytes.png").string());
  const ImageSource remote = ImageSource::remote_url("http://example.com/logo.png");

  PictureStore store;
  auto first = store.put(local, dir_ / "a.img/logo.png", Reuse::Link, never_fetched());
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(store.total(), kPng.size());
  struct Case {
    const char* name;
    ImageSource source;
    std::function<FetchedImage()> fetch;
  };
  const Case cases[] = {
      {"the same file again", local, never_fetched()},
      {"another file with the same bytes", twin, never_fetched()},
      {"a download with the same bytes", remote, serving(kPng)},
      {"that download again", remote, never_fetched()},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path linked = dir_ / "b.img" / ("copy" + std::to_string(++n) + ".png");
    auto placed = store.put(c.source, linked, Reuse::Link, c.fetch);
    ASSERT_TRUE(placed) << placed.error().message();
    EXPECT_EQ(placed->file, linked);
    EXPECT_TRUE(fs::equivalent(linked, dir_ / "a.img/logo.png"));
    const fs::path referred = dir_ / "c.img" / ("copy" + std::to_string(n) + ".png");
    placed = store.put(c.source, referred, Reuse::Refer, never_fetched());
    ASSERT_TRUE(placed) << placed.error().message();
    EXPECT_EQ(placed->file, dir_ / "a.img/logo.png");
    EXPECT_FALSE(placed->destination_used);
    EXPECT_FALSE(fs::exists(referred));
  }
  // In the folder that holds the picture, the picture itself.
  auto same_folder = store.put(twin, dir_ / "a.img/twin.png", Reuse::Link, never_fetched());
  ASSERT_TRUE(same_folder) << same_folder.error().message();
  EXPECT_EQ(same_folder->file, dir_ / "a.img/logo.png");
  EXPECT_FALSE(same_folder->destination_used);
  EXPECT_EQ(entries_in(dir_ / "a.img"), 1u);
#ifndef _WIN32  // (wine reports one name for every file)
  EXPECT_EQ(fs::hard_link_count(dir_ / "a.img/logo.png"), 5u);
#endif
  EXPECT_EQ(store.total(), kPng.size());
  EXPECT_EQ(read_file(dir_ / "b.img/copy4.png"), kPng);
  // Only the pictures: no temporary file is left.
  EXPECT_EQ(entries_in(dir_ / "b.img"), 4u);
  EXPECT_EQ(entries_in(dir_ / "c.img"), 0u);
}

// A stored file replaced since is not the picture any more: the next page
// gets a copy of its own.
TEST_F(Store, AStoredFileReplacedSinceIsNotReused) {
  write_file(dir_ / "src/logo.png", kPng);
  const ImageSource local = ImageSource::local_file((dir_ / "src/logo.png").string());
  PictureStore store;
  ASSERT_TRUE(store.put(local, dir_ / "a.img/logo.png", Reuse::Link, never_fetched()));
  fs::remove(dir_ / "a.img/logo.png");
  write_file(dir_ / "a.img/logo.png", "GIF89a edited by the user");
  auto placed = store.put(local, dir_ / "b.img/logo.png", Reuse::Link, never_fetched());
  ASSERT_TRUE(placed) << placed.error().message();
  EXPECT_FALSE(fs::equivalent(dir_ / "a.img/logo.png", dir_ / "b.img/logo.png"));
  EXPECT_EQ(read_file(dir_ / "b.img/logo.png"), kPng);
  EXPECT_EQ(read_file(dir_ / "a.img/logo.png"), "GIF89a edited by the user");
}

// A run again over its own output finds the pictures stored: a file that
// holds the same bytes is kept as it is (no write, no new bytes); one that
// differs is replaced.
TEST_F(Store, AnEarlierRunsCopyIsKept) {
  write_file(dir_ / "src/logo.png", kPng);
  write_file(dir_ / "a.img/logo.png", kPng);
  write_file(dir_ / "a.img/other.png", kPng + "old");
  const auto before = fs::last_write_time(dir_ / "a.img/logo.png");
  const auto identity = fs::hard_link_count(dir_ / "a.img/logo.png");
  PictureStore store;
  for (const char* name : {"logo.png", "other.png"}) {
    auto placed = store.put(ImageSource::local_file((dir_ / "src/logo.png").string()), dir_ / "a.img" / name,
                            Reuse::Refer, never_fetched());
    ASSERT_TRUE(placed) << placed.error().message();
  }
  EXPECT_EQ(fs::last_write_time(dir_ / "a.img/logo.png"), before);
  EXPECT_EQ(fs::hard_link_count(dir_ / "a.img/logo.png"), identity);
  EXPECT_EQ(store.total(), 0u);
  // The other name was given the picture already there: nothing replaced it.
  EXPECT_EQ(read_file(dir_ / "a.img/other.png"), kPng + "old");
  auto remote = store.put(ImageSource::remote_url("http://example.com/other.png"), dir_ / "a.img/other.png",
                          Reuse::Link, serving(kPng + "new"));
  ASSERT_TRUE(remote) << remote.error().message();
  EXPECT_EQ(read_file(dir_ / "a.img/other.png"), kPng + "new");
  EXPECT_EQ(store.total(), kPng.size() + 3);
}

// Pictures named like devices are files, on Windows as elsewhere: each is
// copied as itself, none is taken for another (or for the console).
TEST_F(Store, PicturesNamedLikeDevicesAreFiles) {
  const char* names[] = {"conin$.gif", "con.png", "nul.png", "COM1.gif", "lpt2.png"};
  PictureStore store;
  for (const char* name : names) {
    testing::write_file(platform::exact_path(dir_ / "src" / name), "GIF89a " + std::string(name));
    for (const char* folder : {"a.img", "b.img"}) {
      auto placed = store.put(ImageSource::local_file((dir_ / "src" / name).string()), dir_ / folder / name,
                              Reuse::Link, never_fetched());
      ASSERT_TRUE(placed) << name << ": " << placed.error().message();
      EXPECT_EQ(read_file(platform::exact_path(dir_ / folder / name)), "GIF89a " + std::string(name));
    }
  }
  EXPECT_EQ(entries_in(dir_ / "b.img"), std::size(names));
}

// What is refused, and that a refused picture leaves nothing at its place
// and costs the budget nothing.
TEST_F(Store, RefusalsWriteNothing) {
  write_file(dir_ / "src/text.png", "just text, no picture");
  write_file(dir_ / "src/big.png", kPng + std::string(100, 'x'));
  {
    // Sparse: as large as the test likes at no cost on disk.
    std::ofstream huge(dir_ / "src/huge.png", std::ios::binary);
    huge << kPng;
  }
  fs::resize_file(dir_ / "src/huge.png", kMaxPictureBytes + (1 << 20));
  const fs::path out = dir_ / "a.img/out.png";
  struct Case {
    const char* name;
    ImageSource source;
    std::function<FetchedImage()> fetch;
    std::string error;
  };
  const std::string huge = (dir_ / "src/huge.png").string();
  const Case cases[] = {
      {"a local file that is no picture", ImageSource::local_file((dir_ / "src/text.png").string()), never_fetched(),
       "not an image file"},
      {"an answer that is no picture", ImageSource::remote_url("http://example.com/a.png"),
       serving("<html>Not found</html>", "text/html"), "not an image file (the server sent text/html)"},
      {"a picture past the one-picture limit, refused before reading it", ImageSource::local_file(huge),
       never_fetched(),
       "Failed to copy " + huge + " to " + out.string() + ": the picture has 513 MiB, more than the 512 MiB one "
       "picture may have"},
      {"a picture past the run's limit", ImageSource::local_file((dir_ / "src/big.png").string()), never_fetched(),
       "not stored: its 121 bytes would take the run's new pictures past 100 bytes (--images-max-total)"},
      {"a vanished file", ImageSource::local_file((dir_ / "src/gone.png").string()), never_fetched(),
       "Source file does not exist: " + (dir_ / "src/gone.png").string()},
  };
  PictureStore store(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto placed = store.put(c.source, out, Reuse::Link, c.fetch);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().message(), c.error);
    EXPECT_EQ(entries_in(dir_ / "a.img"), 0u);
    EXPECT_EQ(store.total(), 0u);
  }
  EXPECT_TRUE(store.limit_reached());
  // What fits is still stored.
  write_file(dir_ / "src/small.png", kPng);
  ASSERT_TRUE(store.put(ImageSource::local_file((dir_ / "src/small.png").string()), out, Reuse::Link, never_fetched()));
  EXPECT_EQ(read_file(out), kPng);
  EXPECT_EQ(store.total(), kPng.size());
}

// Copies are made piece by piece and keep a sparse file's holes; the
// digest does not depend on where the pieces are cut.
TEST_F(Store, LargeFilesAreCopiedWholeAndSparseStaysSparse) {
  const fs::path source = dir_ / "src/sparse.png";
  {
    std::ofstream file(source, std::ios::binary);
    file << kPng;
  }
  fs::resize_file(source, std::uint64_t{64} << 20);
  {
    std::ofstream tail(source, std::ios::binary | std::ios::in | std::ios::ate);
    tail << "end";
  }
  PictureStore store;
  auto placed = store.put(ImageSource::local_file(source.string()), dir_ / "a.img/sparse.png", Reuse::Link,
                          never_fetched());
  ASSERT_TRUE(placed) << placed.error().message();
  EXPECT_EQ(fs::file_size(dir_ / "a.img/sparse.png"), fs::file_size(source));
  EXPECT_EQ(read_file(dir_ / "a.img/sparse.png"), read_file(source));
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "a.img/sparse.png").c_str(), &st), 0);
  EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, std::uint64_t{4} << 20) << "the copy is not sparse";
#endif
}

TEST(ContentDigest, PiecesMayBeCutAnywhere) {
  const std::string bytes = "0123456789abcdefghijklmnopqrstuvwxyz!";
  ContentDigest whole;
  whole.add(bytes);
  for (std::size_t first = 0; first <= bytes.size(); ++first) {
    for (std::size_t second = first; second <= bytes.size(); second += 3) {
      ContentDigest cut;
      cut.add(std::string_view(bytes).substr(0, first));
      cut.add(std::string_view(bytes).substr(first, second - first));
      cut.add(std::string_view(bytes).substr(second));
      EXPECT_EQ(cut.value(), whole.value()) << first << " " << second;
    }
  }
  ContentDigest other;
  other.add(bytes.substr(0, bytes.size() - 1) + "?");
  EXPECT_NE(other.value(), whole.value());
  ContentDigest longer;
  longer.add(bytes + std::string(1, '\0'));
  EXPECT_NE(longer.value(), whole.value());
}

TEST(DescribeBytes, NamesTheLargestUnit) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},          {1, "1 byte"},
      {1000, "1000 bytes"},    {1024, "1 KiB"},
      {1536, "1.5 KiB"},       {std::uint64_t{512} << 20, "512 MiB"},
      {std::uint64_t{2} << 30, "2 GiB"}, {std::uint64_t{50'000'000'000}, "46.6 GiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(describe_bytes(bytes), text) << bytes;
}

}  // namespace
}  // namespace vellumry::images
