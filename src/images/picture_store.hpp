#pragma once
// What the pictures of one run have stored, shared by all its pages: each
// distinct picture is written once (found again by its source or by its
// bytes), later uses reuse that file, and the new bytes a run writes are
// bounded. Used by one thread at a time.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "images/images.hpp"
#include "platform/directory.hpp"
#include "util/error.hpp"

namespace vellumry::images {

// A digest of bytes fed piece by piece (the pieces may be cut anywhere).
// Seeded at random once per process, so that no page can make two
// different pictures agree in advance; a match is still confirmed by
// comparing the bytes before one picture stands for another.
class ContentDigest {
 public:
  ContentDigest();
  void add(std::string_view piece);
  std::uint64_t value() const;
  std::uint64_t size() const { return size_; }

 private:
  void mix(std::uint64_t word);
  std::uint64_t state_;
  std::uint64_t size_ = 0;
  unsigned char carry_[8] = {};
  std::size_t carried_ = 0;
};

// A file the store wrote.
struct StoredPicture {
  std::filesystem::path file;
  // As written: another file put at the path since, or the file changed, is
  // not the picture.
  platform::FileIdentity identity;
  std::filesystem::file_time_type modified{};
  std::uint64_t size = 0;
  std::uint64_t digest = 0;
};

// How a picture the run already holds is used again.
enum class Reuse {
  // Every folder keeps its own file: a second name of the stored one (a
  // hard link), or a copy where the file system keeps no such names. In the
  // stored file's own folder, the stored file.
  Link,
  // One folder serves the whole set: the reference points at the stored file.
  Refer,
};

// Where a picture put into the store is.
struct Placed {
  std::filesystem::path file;  // the destination, or with Reuse::Refer an earlier file holding the same picture
  bool destination_used = true;  // false: nothing was written at the destination (Reuse::Refer found it stored)
};

class PictureStore {
 public:
  explicit PictureStore(std::uint64_t max_total = kDefaultImagesMaxTotal) : max_total_(max_total) {}

  // Puts the picture of `source` at `destination`, unless the store already
  // holds it: from the same source, or with the same bytes. A local file is
  // checked (size, then signature) before anything is copied, and copied
  // piece by piece. `fetch_remote` gets a URL's picture; it is called only
  // when the picture is not stored yet.
  // Errors: the message printed for the picture ("Failed to copy … : why",
  // "not an image file", the limits…).
  Result<Placed> put(const ImageSource& source, const std::filesystem::path& destination, Reuse reuse,
                     const std::function<FetchedImage()>& fetch_remote);

  // The lookups and the budget put() uses, for callers that store pictures
  // their own way. A stored file that has been replaced or removed since is
  // not found.
  const StoredPicture* by_source(std::string_view key) const;
  const StoredPicture* by_content(std::string_view bytes) const;
  const StoredPicture* by_content(const ContentDigest& digest, const std::filesystem::path& same_as) const;
  // Records a picture written at `picture.file` for the source (and its bytes).
  void add(std::string key, const StoredPicture& picture);
  // Counts `bytes` new bytes if they stay within the limit.
  bool reserve(std::uint64_t bytes);
  void release(std::uint64_t bytes);

  std::uint64_t total() const { return total_; }
  std::uint64_t limit() const { return max_total_; }
  // Whether a picture was refused for the limit (the run warns once).
  bool limit_reached() const { return limit_reached_; }

 private:
  bool intact(const StoredPicture& picture) const;
  Result<Placed> reuse(const StoredPicture& stored, const std::filesystem::path& destination, Reuse reuse);
  Result<Placed> put_local(const ImageSource& source, std::string key, const std::filesystem::path& destination,
                           Reuse reuse);
  Result<Placed> put_remote(const ImageSource& source, std::string key, const std::filesystem::path& destination,
                            Reuse reuse, const FetchedImage& fetched);
  std::unexpected<Error> over_limit(std::uint64_t bytes);

  std::uint64_t max_total_;
  std::uint64_t total_ = 0;
  bool limit_reached_ = false;
  std::vector<StoredPicture> pictures_;
  std::unordered_map<std::string, std::size_t> by_source_;    // source key -> picture
  std::multimap<std::pair<std::uint64_t, std::uint64_t>, std::size_t> by_digest_;  // (size, digest) -> picture
};

// What tells sources apart: a URL as resolved, a local file by its identity
// on disk (two names of one file are one source).
std::string source_key(const ImageSource& source);

// "512 MiB", "2 GiB", "1000 bytes": a size as the limits are told.
std::string describe_bytes(std::uint64_t bytes);

}  // namespace vellumry::images
