// The run's store of pictures: each one written once, the limits checked
// before anything is copied, local files copied piece by piece.
#include "images/picture_store.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "images/internal.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "platform/stream.hpp"

namespace vellumry::images {

namespace fs = std::filesystem;

namespace {

// The buffer size of every piecewise read here. put_local also reads the signature bytes into such
// a buffer, so it may not be smaller than kSignatureBytes.
constexpr std::size_t kCopyPiece = 256 * 1024;

// A path as the file system calls get it: on Windows in the form in which a
// picture named con.gif or conin$.gif is a file, not the device.
fs::path exact(const fs::path& path) { return platform::exact_path(path); }

// One seed for the whole process: digests of one run must agree.
std::uint64_t digest_seed() {
  // Drawn at the first digest and kept until the process ends. Digests therefore compare only
  // within one process and are of no use written to disk.
  static const std::uint64_t seed = platform::random_number();
  return seed;
}

// Odd, so multiplying by it modulo 2^64 is reversible and two different states cannot fall
// together in that step.
constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

// Spreads every input bit over the whole word. Each shift-and-xor and each odd multiplication can
// be undone, so different inputs give different results.
std::uint64_t finish(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// Reads until `buffer` is full or the file ends.
Result<std::size_t> read_full(platform::FileReader& reader, char* buffer, std::size_t room) {
  // One read may return less than asked for, so the loop goes on until the room is used up. A
  // result below `room` thus means the end of the file, and 0 means nothing was left. The
  // comparisons below rely on this: without it two equal files could yield pieces of different
  // lengths.
  std::size_t got = 0;
  while (got < room) {
    auto n = reader.read(buffer + got, room - got);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

// Whether two files hold the same bytes, read piece by piece.
bool same_files(const fs::path& a, const fs::path& b) {
  auto left = platform::FileReader::open(a);
  auto right = platform::FileReader::open(b);
  // Files that cannot be opened count as different, which costs the caller a second copy at most.
  // Differing sizes settle it without reading.
  if (!left || !right || left->size() != right->size()) return false;
  std::string one(kCopyPiece, '\0'), other(kCopyPiece, '\0');
  for (;;) {
    auto n = read_full(*left, one.data(), one.size());
    auto m = read_full(*right, other.data(), other.size());
    if (!n || !m || *n != *m) return false;
    // The lengths were found equal just above, so both files end here together.
    if (*n == 0) return true;
    if (std::memcmp(one.data(), other.data(), *n) != 0) return false;
  }
}

// Whether a file holds exactly `bytes`.
bool file_holds(const fs::path& file, std::string_view bytes) {
  auto reader = platform::FileReader::open(file);
  if (!reader || reader->size() != bytes.size()) return false;
  std::string piece(kCopyPiece, '\0');
  for (;;) {
    auto n = read_full(*reader, piece.data(), piece.size());
    if (!n) return false;
    // The file has ended: it matches only if all of `bytes` has been used up too. A file that
    // shrank after the size check fails here.
    if (*n == 0) return bytes.empty();
    // The length test comes first because a file that grew after the size check could otherwise
    // make memcmp read past the end of `bytes`.
    if (*n > bytes.size() || std::memcmp(piece.data(), bytes.data(), *n) != 0) return false;
    bytes.remove_prefix(*n);
  }
}

// Whether `destination` is a plain file (no link) of `size` bytes, one an
// earlier run may have stored with the same picture.
bool may_hold_already(const fs::path& destination, std::uint64_t size) {
  std::error_code error;
  // symlink_status looks at the link itself, so a link at the destination is not taken for a
  // regular file even when it points at one.
  const fs::file_status status = fs::symlink_status(exact(destination), error);
  return !error && fs::is_regular_file(status) && fs::file_size(exact(destination), error) == size && !error;
}

// The destination when it holds the bytes of `source` already (an earlier
// run stored them), with their digest: kept as it is, it costs no write,
// and replacing a file is the dearest part of storing a small one.
std::optional<StoredPicture> held_already(const fs::path& source, const fs::path& destination, std::uint64_t size) {
  if (!may_hold_already(destination, size)) return std::nullopt;
  auto left = platform::FileReader::open(source);
  auto right = platform::FileReader::open(destination);
  if (!left || !right || left->size() != size || right->size() != size) return std::nullopt;
  // The digest is built from the same pieces that are compared, so a match needs no second pass
  // over the source.
  ContentDigest digest;
  std::string one(kCopyPiece, '\0'), other(kCopyPiece, '\0');
  for (;;) {
    auto n = read_full(*left, one.data(), one.size());
    auto m = read_full(*right, other.data(), other.size());
    if (!n || !m || *n != *m || std::memcmp(one.data(), other.data(), *n) != 0) return std::nullopt;
    if (*n == 0) break;
    digest.add(std::string_view(one.data(), *n));
  }
  // Both files may have changed alike after they were opened; a total other than the size the
  // caller measured is not accepted.
  if (digest.size() != size) return std::nullopt;
  // The identity comes from the open reader, so it belongs to the file that was compared. The
  // empty modification time is filled in by add.
  return StoredPicture{destination, right->identity(), {}, size, digest.value()};
}

std::string too_large(std::uint64_t size) {
  return "the picture has " + describe_bytes(size) + ", more than the " + describe_bytes(kMaxPictureBytes) +
         " one picture may have";
}

}  // namespace

// Starting from the seed rather than zero makes the digests of the same bytes differ from process
// to process.
ContentDigest::ContentDigest() : state_(digest_seed()) {}

void ContentDigest::mix(std::uint64_t word) {
  state_ = (state_ ^ word) * kMultiplier;
  state_ ^= state_ >> 29;
}

// The result does not depend on how the bytes are cut into pieces, which lets put_local digest a
// file in pieces and put_remote a whole body and still find each other's pictures. With 8-byte
// words, pieces of 5 and 7 bytes work so: 5 are carried, 3 of the next complete a word that is
// mixed, and the last 4 are carried on.
void ContentDigest::add(std::string_view piece) {
  size_ += piece.size();
  if (carried_ > 0) {
    // The word a piece before left unfinished.
    const std::size_t take = std::min(sizeof carry_ - carried_, piece.size());
    std::memcpy(carry_ + carried_, piece.data(), take);
    carried_ += take;
    piece.remove_prefix(take);
    // The piece was too short to complete the word; it waits for the next piece or for value().
    if (carried_ < sizeof carry_) return;
    std::uint64_t word = 0;
    std::memcpy(&word, carry_, sizeof word);
    mix(word);
    carried_ = 0;
  }
  for (; piece.size() >= 8; piece.remove_prefix(8)) {
    std::uint64_t word = 0;
    std::memcpy(&word, piece.data(), 8);
    mix(word);
  }
  // Fewer than 8 bytes are left and nothing is carried any more, so the rest goes to the start of
  // the carry.
  std::memcpy(carry_, piece.data(), piece.size());
  carried_ = piece.size();
}

// Works on a copy of the state, so more pieces may be added afterwards. The unfinished word goes
// in byte by byte, and the total size last.
std::uint64_t ContentDigest::value() const {
  std::uint64_t h = state_;
  for (std::size_t i = 0; i < carried_; ++i) h = (h ^ carry_[i]) * kMultiplier;
  return finish(h ^ size_);
}

// The prefixes keep the three kinds of key apart. A local file is known by device and inode, so
// two paths to one file share a key; the path itself serves only when the identity cannot be had.
std::string source_key(const ImageSource& source) {
  if (source.kind == ImageSource::Kind::RemoteUrl) return "u:" + source.location;
  if (auto identity = platform::file_identity(exact(platform::to_path(source.location))))
    return "f:" + std::to_string(identity->device) + ":" + std::to_string(identity->inode);
  return "p:" + source.location;
}

std::string describe_bytes(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  int unit = 0;
  std::uint64_t scale = 1024;
  while (unit < 3 && bytes >= scale * 1024) {
    scale *= 1024;
    ++unit;
  }
  // Exact multiples are shown without a decimal, others rounded to tenths: 1536 bytes give (15360
  // + 512) / 1024 = 15, shown as "1.5 KiB". One byte over 512 MiB shows as "512.0 MiB", beside
  // "512 MiB" for the exact size.
  if (bytes % scale == 0) return std::to_string(bytes / scale) + " " + kUnits[unit];
  const std::uint64_t tenths = (bytes * 10 + scale / 2) / scale;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[unit];
}

// Something else may replace, edit or delete a stored file during the run. Only one with the
// recorded identity, size and modification time is offered again; a failed query counts as not
// intact.
bool PictureStore::intact(const StoredPicture& picture) const {
  std::error_code error;
  const fs::path file = exact(picture.file);
  return platform::file_identity(file) == picture.identity && fs::file_size(file, error) == picture.size && !error &&
         fs::last_write_time(file, error) == picture.modified && !error;
}

// The pointer leads into pictures_ and holds only until the next add, which may move the elements.
// A picture that is no longer intact is treated as unknown, so put stores it anew.
const StoredPicture* PictureStore::by_source(std::string_view key) const {
  auto found = by_source_.find(std::string(key));
  if (found == by_source_.end() || !intact(pictures_[found->second])) return nullptr;
  return &pictures_[found->second];
}

// Size and digest only pick the candidates; the comparison of the bytes decides. Two pictures with
// the same digest therefore cost an extra read and are not mixed up.
const StoredPicture* PictureStore::by_content(std::string_view bytes) const {
  ContentDigest digest;
  digest.add(bytes);
  auto [first, last] = by_digest_.equal_range({bytes.size(), digest.value()});
  for (auto it = first; it != last; ++it) {
    const StoredPicture& picture = pictures_[it->second];
    if (intact(picture) && file_holds(picture.file, bytes)) return &picture;
  }
  return nullptr;
}

const StoredPicture* PictureStore::by_content(const ContentDigest& digest, const fs::path& same_as) const {
  auto [first, last] = by_digest_.equal_range({digest.size(), digest.value()});
  for (auto it = first; it != last; ++it) {
    const StoredPicture& picture = pictures_[it->second];
    if (intact(picture) && same_files(picture.file, same_as)) return &picture;
  }
  return nullptr;
}

// Call it once the file is in place, since the modification time that intact compares later is
// read here. A key stored before now leads to the new entry. The old entry stays in pictures_, so
// the indexes held by both maps remain valid.
void PictureStore::add(std::string key, const StoredPicture& picture) {
  pictures_.push_back(picture);
  std::error_code error;
  pictures_.back().modified = fs::last_write_time(exact(picture.file), error);
  const std::size_t index = pictures_.size() - 1;
  by_source_[std::move(key)] = index;
  by_digest_.emplace(std::pair{picture.size, picture.digest}, index);
}

// Written as a subtraction because total_ + bytes could wrap around. With a limit of 100 and 90 in
// use, 10 more are accepted and 11 refused. The refusal changes nothing, so total_ stays within
// max_total_.
bool PictureStore::reserve(std::uint64_t bytes) {
  if (bytes > max_total_ - total_) return false;
  total_ += bytes;
  return true;
}

// Capped at the current total, so the unsigned count cannot wrap below zero.
void PictureStore::release(std::uint64_t bytes) { total_ -= std::min(bytes, total_); }

// Only records that the limit was met and builds the message. Callers must hold no reservation for
// the refused bytes when they return it.
std::unexpected<Error> PictureStore::over_limit(std::uint64_t bytes) {
  limit_reached_ = true;
  return fail("not stored: its " + describe_bytes(bytes) + " would take the run's new pictures past " +
              describe_bytes(max_total_) + " (--images-max-total)");
}

Result<Placed> PictureStore::put(const ImageSource& source, const fs::path& destination, Reuse mode,
                                 const std::function<FetchedImage()>& fetch_remote) {
  std::string key = source_key(source);
  // Asked before anything is fetched, so a source whose stored picture is intact costs no request
  // and no read of the source.
  if (const StoredPicture* stored = by_source(key)) return reuse(*stored, destination, mode);
  if (source.kind == ImageSource::Kind::LocalFile) return put_local(source, std::move(key), destination, mode);
  const FetchedImage fetched = fetch_remote();
  switch (fetched.outcome) {
    case FetchedImage::Outcome::Ok: break;
    case FetchedImage::Outcome::Missing: return fail("Source file does not exist: " + source.location);
    case FetchedImage::Outcome::Failed:
    case FetchedImage::Outcome::Refused:
    // These outcomes must come with an error set, as it is dereferenced without a check.
    case FetchedImage::Outcome::Unreadable: return std::unexpected(*fetched.error);
  }
  return put_remote(source, std::move(key), destination, mode, fetched);
}

// Tries the cheapest way first: the earlier file as it stands, then a link, then a copy. The flag
// in Placed is true when the picture can be had at `destination` and false when the caller is
// given the earlier file instead. A copy made here is not recorded, so later lookups still lead to
// the first file.
Result<Placed> PictureStore::reuse(const StoredPicture& stored, const fs::path& destination, Reuse mode) {
  if (mode == Reuse::Refer) return Placed{stored.file, false};
  std::error_code error;
  // When the destination does not exist yet, equivalent yields false and the next step is tried.
  if (fs::equivalent(exact(stored.file), exact(destination), error)) return Placed{destination, true};
  // In the folder that holds it already a second name is of no use.
  if (fs::equivalent(exact(stored.file).parent_path(), exact(destination).parent_path(), error))
    return Placed{stored.file, false};
  if (platform::replace_with_link(stored.file, destination)) return Placed{destination, true};
  // No second name here (another file system, or one without them): a copy,
  // which is new bytes.
  auto copy_failed = [&](const Error& why) {
    return std::unexpected(
        Error("Failed to copy " + path_text(stored.file) + " to " + path_text(destination) + ": " + why.message()));
  };
  auto reader = platform::FileReader::open(stored.file);
  if (!reader) return copy_failed(reader.error());
  // A link adds no bytes to the run's total, but a copy does, so the limit is applied only from
  // here on. Each failure below must give the reservation back.
  if (!reserve(reader->size())) return over_limit(reader->size());
  auto replacement = platform::FileReplacement::begin(destination);
  if (!replacement) {
    release(reader->size());
    return copy_failed(replacement.error());
  }
  auto give_up = [&](const Error& why) {
    release(reader->size());
    return copy_failed(why);
  };
  std::string piece(kCopyPiece, '\0');
  std::uint64_t copied = 0;
  for (;;) {
    auto n = reader->read(piece.data(), piece.size());
    if (!n) return give_up(n.error());
    if (*n == 0) break;
    copied += *n;
    // Only the size at opening was reserved, so anything beyond it would escape the limit.
    if (copied > reader->size()) return give_up(Error("the file grew while it was copied"));
    if (auto written = replacement->write(std::string_view(piece.data(), *n)); !written) return give_up(written.error());
  }
  if (auto committed = replacement->commit(); !committed) return give_up(committed.error());
  return Placed{destination, true};
}

Result<Placed> PictureStore::put_local(const ImageSource& source, std::string key, const fs::path& destination,
                                       Reuse mode) {
  const fs::path path = platform::to_path(source.location);
  auto copy_failed = [&](const std::string& why) {
    return std::unexpected(Error("Failed to copy " + source.location + " to " + path_text(destination) + ": " + why));
  };
  auto reader = platform::FileReader::open(path);
  if (!reader) {
    std::error_code error;
    // Tells a file that is gone from one that exists but cannot be opened, which is reported with
    // the reader's own message.
    if (!fs::exists(exact(path), error) && !error) return fail("Source file does not exist: " + source.location);
    return copy_failed(reader.error().message());
  }
  // The size first: a file of any size costs nothing when it is refused.
  const std::uint64_t size = reader->size();
  if (size > kMaxPictureBytes) return copy_failed(too_large(size));
  // A page names local files at will; only pictures are copied, told by
  // their first bytes.
  std::string piece(kCopyPiece, '\0');
  static_assert(kCopyPiece >= kSignatureBytes);
  auto head = read_full(*reader, piece.data(), kSignatureBytes);
  if (!head) return copy_failed(head.error().message());
  if (!is_image_file_content(std::string_view(piece.data(), *head))) return fail("not an image file");
  // Comes before the reservation because a picture already in place adds no new bytes.
  // held_already opens its own readers, so this one still stands just after the head.
  if (auto kept = held_already(path, destination, size)) {
    add(std::move(key), *kept);
    return Placed{destination, true};
  }
  if (!reserve(size)) return over_limit(size);
  // Captured by reference, so give_up releases what is held at that moment, also after the amount
  // is corrected below.
  std::uint64_t reserved = size;
  auto give_up = [&](const std::string& why) {
    release(reserved);
    return copy_failed(why);
  };
  auto replacement = platform::FileReplacement::begin(destination);
  if (!replacement) return give_up(replacement.error().message());
  ContentDigest digest;
  // The head is already in the buffer and is written as the first piece. A 300 KiB file goes
  // through as 64 KiB, then 236 KiB, then the empty read that ends the loop.
  std::size_t length = *head;
  for (;;) {
    const std::string_view bytes(piece.data(), length);
    digest.add(bytes);
    // The file may have grown since its size was checked, so the bound is applied again to the
    // bytes really read, before the piece is written.
    if (digest.size() > kMaxPictureBytes) return give_up(too_large(digest.size()));
    if (auto written = replacement->write(bytes); !written) return give_up(written.error().message());
    auto n = read_full(*reader, piece.data(), piece.size());
    if (!n) return give_up(n.error().message());
    if (*n == 0) break;
    length = *n;
  }
  // A file that changed size meanwhile counts as copied.
  if (digest.size() != reserved) {
    release(reserved);
    reserved = 0;
    if (!reserve(digest.size())) return over_limit(digest.size());
    reserved = digest.size();
  }
  // The digest is complete only after the last piece, so a duplicate is found after copying but
  // before the commit.
  if (const StoredPicture* same = by_content(digest, path)) {
    // The same bytes from another source: the copy made is not needed.
    release(reserved);
    const StoredPicture earlier = *same;
    // The key leads to the earlier entry by its index, so the next use of this source is answered
    // by by_source.
    by_source_[std::move(key)] = static_cast<std::size_t>(same - pictures_.data());
    *replacement = platform::FileReplacement();
    // The reservation and this replacement have been given up by now; reuse may make both anew if
    // it has to copy.
    return reuse(earlier, destination, mode);
  }
  // Committed before add, which reads the modification time of the file at the destination.
  auto identity = replacement->commit();
  if (!identity) return give_up(identity.error().message());
  add(std::move(key), StoredPicture{destination, *identity, {}, digest.size(), digest.value()});
  return Placed{destination, true};
}

Result<Placed> PictureStore::put_remote(const ImageSource&, std::string key, const fs::path& destination, Reuse mode,
                                        const FetchedImage& fetched) {
  const std::string_view bytes = fetched.bytes;
  if (bytes.size() > kMaxPictureBytes) return fail(too_large(bytes.size()));
  // A server answers what it likes: an error page or a script is no picture.
  if (!is_image_file_content(bytes.substr(0, kSignatureBytes))) {
    std::string what = "not an image file";
    // The server's own text is cut to 100 bytes so that a long header cannot swamp the message.
    if (fetched.content_type && !fetched.content_type->empty())
      what += " (the server sent " + fetched.content_type->substr(0, 100) + ")";
    return fail(std::move(what));
  }
  // A body known from another address or a local file needs no new bytes unless reuse has to copy
  // it.
  if (const StoredPicture* same = by_content(bytes)) {
    const StoredPicture earlier = *same;
    by_source_[std::move(key)] = static_cast<std::size_t>(same - pictures_.data());
    return reuse(earlier, destination, mode);
  }
  ContentDigest digest;
  digest.add(bytes);
  // The cheap look at type and size spares most files the full comparison. If the identity cannot
  // be read afterwards, the picture is simply written as a new one.
  if (may_hold_already(destination, bytes.size()) && file_holds(destination, bytes)) {
    if (auto identity = platform::file_identity(exact(destination))) {
      add(std::move(key), StoredPicture{destination, *identity, {}, digest.size(), digest.value()});
      return Placed{destination, true};
    }
  }
  if (!reserve(bytes.size())) return over_limit(bytes.size());
  // Gathers the failures of beginning, writing and committing into one result, so the reservation
  // is released in a single place.
  auto written = [&]() -> Result<platform::FileIdentity> {
    auto replacement = platform::FileReplacement::begin(destination);
    if (!replacement) return std::unexpected(replacement.error());
    if (auto done = replacement->write(bytes); !done) return std::unexpected(done.error());
    return replacement->commit();
  }();
  if (!written) {
    release(bytes.size());
    return std::unexpected(written.error());
  }
  add(std::move(key), StoredPicture{destination, *written, {}, digest.size(), digest.value()});
  return Placed{destination, true};
}

}  // namespace vellumry::images
