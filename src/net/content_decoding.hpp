#pragma once
// Undoing the Content-Encoding of a response body as it arrives. We ask for
// no compression, but some servers compress anyway; the body is decoded
// here rather than by libcurl, whose decoders take a stream that stops
// before its end for a whole one.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumry::net {

class BodyDecoder {
 public:
  // Receives decoded bytes; false stops the decoding (the body is refused).
  using Sink = std::function<bool(std::string_view)>;

  // The codings of a Content-Encoding value, in the order they were applied
  // ("gzip, br"); "identity" and empty items count for nothing. Unknown
  // codings are an error naming them, and so are more than kMaxCodings.
  static constexpr std::size_t kMaxCodings = 5;
  static std::expected<BodyDecoder, std::string> create(std::string_view content_encoding);

  BodyDecoder(BodyDecoder&&) noexcept;
  BodyDecoder& operator=(BodyDecoder&&) noexcept;
  ~BodyDecoder();

  // Decodes one piece of the body into the sink. An error text for data
  // that is not what its coding says; an empty text when the sink stopped.
  std::optional<std::string> write(std::string_view piece, const Sink& sink);
  // After the last piece: an error text when a compressed stream had begun
  // and did not reach its end (a truncated body).
  std::optional<std::string> finish();

  class Stage;

 private:
  BodyDecoder() = default;
  std::optional<std::string> push(std::size_t stage, std::string_view data, const Sink& sink);

  std::vector<std::unique_ptr<Stage>> stages_;  // in decoding order: the last coding applied first
};

}  // namespace vellumry::net
