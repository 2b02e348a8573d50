// Bodies a server compresses without being asked: decoded for pages and
// images alike, or failed clearly; the request never asks for compression.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "net/http_client.hpp"
#include "support/http_server.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"

namespace vellumry::net {
namespace {

using testing::TestHttpServer;

// zlib with a window of 15 bits: +16 writes a gzip member, -15 raw deflate,
// 15 the zlib format that HTTP calls "deflate".
std::string zlib_compress(const std::string& text, int window_bits) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string brotli_compress(const std::string& text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// A /fixed route answering with these bytes under that Content-Encoding.
std::string encoded_path(const std::string& body, const std::string& encoding, const std::string& type = "") {
  std::string path = "/fixed?body_hex=" + hex(body) + "&header=Content-Encoding:%20" + encoding;
  if (!type.empty()) path += "&type=" + type;
  return path;
}

const std::string kPage = "<h1>Caf\xC3\xA9</h1><p>" + std::string(300, 'x') + "</p>";

TEST(ContentEncoding, CompressedBodiesAreDecoded) {
  struct Case {
    const char* encoding;
    std::string body;
  };
  const Case cases[] = {
      {"gzip", zlib_compress(kPage, 15 + 16)},
      {"x-gzip", zlib_compress(kPage, 15 + 16)},
      {"deflate", zlib_compress(kPage, 15)},
      // Some servers send raw deflate under that name.
      {"deflate", zlib_compress(kPage, -15)},
      {"br", brotli_compress(kPage)},
      {"identity", kPage},
      // Members one after another make one gzip body.
      {"gzip", zlib_compress(kPage.substr(0, 100), 15 + 16) + zlib_compress(kPage.substr(100), 15 + 16)},
      // Applied in the order listed, so decoded in reverse.
      {"gzip,%20br", brotli_compress(zlib_compress(kPage, 15 + 16))},
      // Five layers are the most taken.
      {"gzip,gzip,gzip,gzip,gzip",
       zlib_compress(zlib_compress(zlib_compress(zlib_compress(zlib_compress(kPage, 31), 31), 31), 31), 31)},
  };
  TestHttpServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    for (std::string_view accept : {kPageAccept, std::string_view("image/*")}) {
      auto response = http_get(server.url(encoded_path(c.body, c.encoding)), accept);
      ASSERT_TRUE(response) << response.error().detail;
      EXPECT_EQ(response->body, kPage);
    }
    // Asked for nothing: no Accept-Encoding went out.
    EXPECT_FALSE(server.requests().back().header("Accept-Encoding"));
  }
}

TEST(ContentEncoding, UndecodableBodiesAreBodyErrors) {
  const std::pair<std::string, std::string> cases[] = {
      {zlib_compress(kPage, 15 + 16).substr(0, 40) + "garbage that is not deflate data", "gzip"},
      {"plain text, not brotli", "br"},
      {kPage, "compress"},
  };
  TestHttpServer server;
  for (const auto& [body, encoding] : cases) {
    SCOPED_TRACE(encoding);
    auto response = http_get(server.url(encoded_path(body, encoding)), kPageAccept);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpErrorKind::Body);
    EXPECT_FALSE(response.error().detail.empty());
  }
}

// A compressed body that stops before its end is not taken for the whole
// page: whether the length announced covers only the part sent (the
// decoder finds the stream unfinished) or the connection drops early.
TEST(ContentEncoding, TruncatedCompressedBodiesAreBodyErrors) {
  const std::string page = kPage + std::string(4000, 'y') + "<p>end</p>";
  const std::string gzip = zlib_compress(page, 15 + 16);
  const std::string deflate = zlib_compress(page, 15);
  const std::string br = brotli_compress(page);
  const std::string dropped = "Transferred a partial file";
  struct Case {
    std::string path;
    std::string detail;  // how it begins
  };
  const Case cases[] = {
      {encoded_path(gzip.substr(0, gzip.size() / 2), "gzip"), "the gzip-compressed body is truncated"},
      {encoded_path(gzip.substr(0, gzip.size() - 4), "gzip"), "the gzip-compressed body is truncated"},
      {encoded_path(deflate.substr(0, deflate.size() / 2), "deflate"), "the deflate-compressed body is truncated"},
      {encoded_path(deflate.substr(0, 1), "deflate"), "the deflate-compressed body is truncated"},
      {encoded_path(br.substr(0, br.size() / 2), "br"), "the br-compressed body is truncated"},
      {encoded_path(br.substr(0, br.size() - 1), "br"), "the br-compressed body is truncated"},
      // The inner coding is cut though the outer one is whole.
      {encoded_path(brotli_compress(gzip.substr(0, gzip.size() / 2)), "gzip,%20br"),
       "the gzip-compressed body is truncated"},
      {encoded_path(gzip, "gzip") + "&cut=" + std::to_string(gzip.size() / 2), dropped},
      {encoded_path(br, "br") + "&cut=" + std::to_string(br.size() / 2), dropped},
      // Whole, but followed by what is no part of it.
      {encoded_path(br + "tail", "br"), "data after the end of the br-compressed body"},
      {encoded_path(deflate + "tail", "deflate"), "data after the end of the deflate-compressed body"},
  };
  TestHttpServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = http_get(server.url(c.path), kPageAccept);
    ASSERT_FALSE(response) << response->body.size();
    EXPECT_EQ(response.error().kind, HttpErrorKind::Body);
    EXPECT_TRUE(response.error().detail.starts_with(c.detail)) << response.error().detail;
  }
}

// A body beyond the limit fails, counted after decoding: a small compressed
// answer cannot grow without bound.
TEST(ContentEncoding, OversizedBodiesAreBodyErrors) {
  TestHttpServer server;
  const std::string big(20000, 'z');
  HttpTimeouts limits;
  limits.max_body = 10000;
  for (const auto& [body, encoding] : {std::pair{big, std::string("identity")},
                                       std::pair{zlib_compress(big, 15 + 16), std::string("gzip")}}) {
    SCOPED_TRACE(encoding);
    auto response = http_get(server.url(encoded_path(body, encoding)), kPageAccept, limits);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpErrorKind::Body);
    EXPECT_EQ(response.error().detail, "response body too large");
  }
  limits.max_body = big.size();
  EXPECT_TRUE(http_get(server.url(encoded_path(zlib_compress(big, 15 + 16), "gzip")), kPageAccept, limits));
}

// Through the binary: the page converts as if sent plain, and a body that
// cannot be decoded ends the run with the body error.
TEST(ContentEncoding, FetchedPagesConvertOrFailClearly) {
  TestHttpServer server;
  testing::RunOptions options;
  options.unset_env = testing::kProxyVariables;
  auto plain = testing::run_vellumry({"-i", server.url(encoded_path(kPage, "identity", "text/html"))}, options);
  ASSERT_EQ(plain.status, 0) << plain.err;
  auto zipped = testing::run_vellumry(
      {"-i", server.url(encoded_path(zlib_compress(kPage, 15 + 16), "gzip", "text/html"))}, options);
  EXPECT_EQ(zipped.status, 0) << zipped.err;
  EXPECT_EQ(zipped.out, plain.out);
  EXPECT_EQ(testing::after_banner(zipped.err), "");

  const std::string gzip = zlib_compress(kPage, 15 + 16);
  const std::pair<std::string, std::string> failures[] = {
      {encoded_path("not brotli", "br", "text/html"), "invalid br data"},
      {encoded_path(gzip.substr(0, gzip.size() / 2), "gzip", "text/html"), "the gzip-compressed body is truncated\n"},
      {encoded_path(kPage, "compress", "text/html"), "unsupported Content-Encoding 'compress'\n"},
      // A chain of layers, each able to multiply the body, is refused before
      // any is undone (here thousands of empty ones around the page).
      {encoded_path(kPage, "identity," + [] {
         std::string chain = "gzip";
         for (int i = 0; i < 2000; ++i) chain += ",gzip";
         return chain;
       }(), "text/html"),
       "more than 5 Content-Encoding layers\n"},
  };
  for (const auto& [path, detail] : failures) {
    auto broken = testing::run_vellumry({"-i", server.url(path)}, options);
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "");
    EXPECT_TRUE(testing::after_banner(broken.err).starts_with("Error: Failed to read response body: " + detail))
        << broken.err;
  }
}

}  // namespace
}  // namespace vellumry::net
