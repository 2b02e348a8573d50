#pragma once
// Localising the pictures of a page: every img source is downloaded or
// copied into an images directory, the page is converted, and the Markdown
// image references are pointed at the local copies.
#include <filesystem>
#include <functional>
#include <map>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "html/document_tree.hpp"
#include "net/http_client.hpp"
#include "platform/diagnostics.hpp"
#include "platform/directory.hpp"
#include "platform/file_names.hpp"
#include "util/error.hpp"

namespace vellumry::images {

// How stored files are named, shared with help files.
using platform::final_component;
using platform::images_directory;
using platform::parent_of;
using platform::random_file_name;
using platform::safe_file_name;

// The Accept header of every image request.
inline constexpr std::string_view kImageAccept = "image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8";

// The new bytes a run stores at most (--images-max-total).
inline constexpr std::uint64_t kDefaultImagesMaxTotal = std::uint64_t{2} << 30;
// The most one picture may have: the bound of every file and body read.
inline constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{512} << 20;

class PictureStore;

// The conversion the image step runs itself once the images are stored.
using ConvertFn = std::function<std::string()>;

// A source made fetchable: an absolute URL to download or an absolute,
// canonical file path to copy.
struct ImageSource {
  enum class Kind { RemoteUrl, LocalFile };
  Kind kind = Kind::RemoteUrl;
  std::string location;

  static ImageSource remote_url(std::string url) { return {Kind::RemoteUrl, std::move(url)}; }
  static ImageSource local_file(std::string path) { return {Kind::LocalFile, std::move(path)}; }
  bool operator==(const ImageSource&) const = default;
};

// A picture's bytes as fetched, before they are written anywhere, or why
// they could not be had.
struct FetchedImage {
  enum class Outcome {
    Ok,          // bytes hold the picture
    Failed,      // error holds the message (a failed request, a file that is no picture)
    Missing,     // a local file that no longer exists
    Unreadable,  // a local file that could not be read: error holds why
    Refused,     // an address the page may not have fetched from: error holds why
  };
  Outcome outcome = Outcome::Ok;
  std::string bytes;
  std::optional<Error> error;
  std::optional<std::string> content_type;  // as the server named it
};

// Source text -> reference text the Markdown receives, in the order first stored.
using StoredImages = std::vector<std::pair<std::string, std::string>>;

// What the image steps of one run share: the names given in each images
// directory (so that two pages sharing one never store two pictures under
// one name), the files no picture may replace, and the store that holds
// each distinct picture once. Used by one thread at a time.
struct RunImages {
  struct Directory {
    std::set<std::string> taken;                      // names a new source may not have
    std::map<std::string, std::string> name_of;       // location -> the name it was stored under
  };
  explicit RunImages(std::uint64_t max_total = kDefaultImagesMaxTotal);

  // The names of the run's input documents and Markdown outputs, by their
  // normalised directory.
  std::map<std::filesystem::path, std::set<std::string>> protected_files;
  std::map<std::filesystem::path, Directory> directories;  // by normalised directory
  std::shared_ptr<PictureStore> store;
  bool limit_warned = false;  // the run has said that it reached its limit

  // Adds a file that no stored picture may replace.
  void protect(const std::filesystem::path& file);
};

struct ImageContext;

// Pictures of web addresses fetched ahead of the image steps that store
// them, on the batch's workers, while the steps themselves run one page at a
// time in list order. A step takes a picture from here instead of fetching
// it; what is not here it fetches itself. Every picture fetched ahead is one
// the run would fetch at that point of a sequential run, and each address
// once, so no server sees a request more. Local pictures are not read ahead:
// the steps copy them piece by piece. Thread-safe.
class ImagePrefetch {
 public:
  // At most about this many bytes wait here at once; beyond it pages are
  // left for their steps to fetch.
  explicit ImagePrefetch(std::size_t max_bytes = std::size_t{256} << 20) : max_bytes_(max_bytes) {}

  // What the work ahead did for one page: the pictures it fetched (given
  // up, when nobody took them, as it is dropped).
  class Page {
   public:
    explicit Page(std::shared_ptr<ImagePrefetch> owner) : owner_(std::move(owner)) {}
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

   private:
    friend class ImagePrefetch;
    std::shared_ptr<ImagePrefetch> owner_;
    std::vector<std::string> claimed;
  };

  // Fetches the picture of each of the page's web sources
  // (find_image_sources) that no page has fetched or is fetching (runs on a
  // worker).
  static std::shared_ptr<Page> prepare(const std::shared_ptr<ImagePrefetch>& prefetch,
                                       const std::vector<std::string>& sources, const ImageContext& context);

  // The picture fetched ahead for this source, waiting while it is being
  // fetched; each can be taken once. Nothing when none was fetched ahead.
  std::optional<FetchedImage> take(const ImageSource& source);

 private:
  struct Slot {
    const Page* owner = nullptr;
    bool ready = false;
    bool taken = false;
    std::optional<FetchedImage> fetched;  // empty once taken, or when fetching failed unexpectedly
  };
  void give_up(const Page& page);

  const std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
  // By address. A taken slot stays, empty: a later page's work ahead must
  // not fetch again what a step has had (the run's store holds it).
  std::map<std::string, Slot> slots_;
};

// What the image step needs to know about one page and its run.
struct ImageContext {
  // Where the pictures go; absent when the Markdown goes to standard output
  // and no directory was named (the step then refuses to run).
  std::optional<std::filesystem::path> directory;
  // The directory was named by the user; one made from the output's name
  // (page.img beside page.md) is the run's own and is never a link, so that
  // a link planted in a tree cannot send pictures out of it.
  bool directory_named = false;
  // The Markdown file, when there is one: references below its directory
  // are written relative to it.
  std::optional<std::string> output;
  // Relative sources resolve against the page's address, or else against
  // the directory its file lies in; neither for standard input.
  std::optional<std::string> page_address;
  std::optional<std::filesystem::path> base_directory;
  bool random_names = false;
  // The bounds of each picture's request: the run's time-out, and public
  // addresses only when the page came from one (and the user did not allow
  // private ones).
  net::HttpTimeouts requests{};
  // Shared by the pages of a run; image_context makes one per page, holding
  // the page's input and output.
  std::shared_ptr<RunImages> run;
  // Set when the page was prepared (by ImagePrefetch::prepare) and pictures
  // may wait there.
  std::shared_ptr<const ImagePrefetch::Page> prepared;
  std::shared_ptr<ImagePrefetch> prefetch;
  // When set, the sources that could not be stored are added here (for the
  // run's report), each with why.
  std::vector<std::string>* failed_sources = nullptr;
  // The page as warnings name it, among the many of a tree ("" for the one page of a run).
  std::string page;
};

// The context of a page read from `input` ("-" or absent: standard input; a
// web address; else a file) whose Markdown goes to `output`.
ImageContext image_context(const std::optional<std::string>& input, const std::optional<std::string>& output,
                           const std::optional<std::filesystem::path>& images_dir, bool random_names,
                           std::uint64_t max_total = kDefaultImagesMaxTotal);

// The whole image step for one page whose sources find_image_sources read
// from its tree: stores every picture it can (reporting each failure on its
// own line), then converts and rewrites the references.
Result<std::string> convert_with_images(const std::vector<std::string>& sources, const ImageContext& context,
                                        const Diagnostics& diagnostics, const ConvertFn& convert);

// The images directory of a run, created when missing and held open for its
// writes. One the run made from an output's name (`named` false) is the run's
// own: a link standing there, planted beside the output, is refused ("Images
// directory '{}' is a link: pictures are not written through one"), and one
// swapped in later cannot send the writes elsewhere. One the user named is
// followed.
Result<platform::OpenDirectory> open_images_directory(const std::filesystem::path& directory, bool named);

// The non-empty src values of the page's img elements, in document order,
// duplicates kept; read from the tree the conversion parses.
std::vector<std::string> find_image_sources(const html::DocumentTree& tree);

Result<ImageSource> resolve_image_source(std::string_view source, const std::optional<std::string>& page_address,
                                         const std::optional<std::filesystem::path>& base_directory);

// The file name an image is stored under inside the images directory.
// `location` is the resolved URL or canonical path; a name in `used_names`
// (given to another source, or a file the run must keep) is numbered:
// logo.png, logo-2.png, logo-3.png. A random name is drawn again instead.
// Names are safe ones (safe_file_name). Empty for a URL that names a
// folder ("http://host/dir/").
std::string choose_file_name(std::string_view location, const std::set<std::string>& used_names, bool random_names);

// Points every "![alt](source)" of a stored source at its reference, in one
// pass; where two sources match at one place the longer wins. The reference
// is inserted literally.
std::string rewrite_image_references(std::string markdown, const StoredImages& stored);

}  // namespace vellumry::images
