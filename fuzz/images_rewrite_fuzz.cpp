// The image step's text handling: "page\0source\0reference\0source\0...".
// Sources are found in the page (read as HTML) and rewritten in it (read as
// Markdown); file names and resolved addresses are derived for each source.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "html/parse.hpp"
#include "images/images.hpp"

namespace {

using namespace vellumry;

[[noreturn]] void fail(const char* what, std::string_view detail) {
  // The precision passes the length because a view need not end in a zero byte; a zero byte inside
  // it still ends the printed text early.
  std::fprintf(stderr, "images_rewrite_fuzz: %s: [%.*s]\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  // Splitting n zero bytes gives n + 1 parts, so parts[0] exists even for empty input.
  for (std::size_t start = 0;;) {
    std::size_t nul = bytes.find('\0', start);
    parts.push_back(bytes.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  const std::string page(parts[0]);

  images::StoredImages stored;
  // A trailing source without a reference is dropped: page, a, b, c stores only the pair a, b.
  for (std::size_t i = 1; i + 1 < parts.size(); i += 2) stored.emplace_back(parts[i], parts[i + 1]);
  for (std::string& source : images::find_image_sources(html::parse_document(page))) {
    if (source.empty()) fail("find_image_sources returned an empty source", page);
    // The number is the count of pairs held before this one: after two pairs from the input, the
    // first source found gets images/2.png.
    stored.emplace_back(source, "images/" + std::to_string(stored.size()) + ".png");
  }

  (void)images::rewrite_image_references(page, stored);

  // Pointing every source at itself leaves the text as it was.
  images::StoredImages identity;
  for (const auto& [source, reference] : stored) identity.emplace_back(source, source);
  if (images::rewrite_image_references(page, identity) != page) fail("identity rewrite changed the text", page);

  std::set<std::string> used;
  // One zero byte anywhere in the input turns address resolution on; a bare page skips it.
  const std::optional<std::string> page_address =
      parts.size() > 1 ? std::optional<std::string>("https://example.org/dir/page.html") : std::nullopt;
  for (const auto& [source, reference] : stored) {
    std::string name = images::choose_file_name(source, used, false);
    if (name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
      fail("file name is not one path component", name);
    // Names are recorded before the next call, so a source that occurs twice in stored is named
    // the second time with its first name already taken.
    used.insert(name);
    if (page_address) (void)images::resolve_image_source(source, page_address, std::nullopt);
  }
  return 0;
}
