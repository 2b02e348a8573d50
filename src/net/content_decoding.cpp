// gzip and deflate through zlib, br through the brotli decoder, both linked
// into the program.
#include "net/content_decoding.hpp"

#include <brotli/decode.h>
#include <zlib.h>

#include <array>

#include "util/text.hpp"

namespace vellumry::net {

namespace {

// Turns a compressed response body back into plain bytes, piece by piece, through a chain of
// stages built from the Content-Encoding value. Each piece enters the first stage, and what a
// stage decodes goes straight on to the next one until it reaches the caller's sink. Failures
// travel back as optional text. The end-of-body check has to follow the last piece, since only
// then can a stream that was cut off be told from one still arriving.
constexpr std::size_t kPieceSize = 64 * 1024;  // decoded bytes handed on at a time

std::string truncated(std::string_view coding) {
  return "the " + std::string(coding) + "-compressed body is truncated";
}

std::string after_end(std::string_view coding) {
  return "data after the end of the " + std::string(coding) + "-compressed body";
}

}  // namespace

class BodyDecoder::Stage {
 public:
  virtual ~Stage() = default;
  // Error text, an empty text when the sink stopped, nothing when all went on.
  virtual std::optional<std::string> write(std::string_view in, const Sink& out) = 0;
  // Takes no sink: write has already handed on all the output its input allowed, so only the
  // question whether the stream reached its end is left.
  virtual std::optional<std::string> finish() = 0;
};

namespace {

// gzip (members one after another, as the format allows) or deflate, which
// servers send both as zlib data, as the name means, and as raw deflate
// data: the first two bytes tell which.
class ZlibStage final : public BodyDecoder::Stage {
 public:
  explicit ZlibStage(bool gzip) : gzip_(gzip), name_(gzip ? "gzip" : "deflate") {}
  ~ZlibStage() override {
    // inflateEnd may only see a stream that inflateInit2 set up, and a stage that got no input, or
    // one lone deflate byte, never came that far.
    if (started_) inflateEnd(&stream_);
  }

  std::optional<std::string> write(std::string_view in, const BodyDecoder::Sink& out) override {
    if (in.empty()) return std::nullopt;
    seen_input_ = true;
    if (!started_) {
      // The deflate format test needs two bytes, and a piece may bring just one. That byte waits
      // in head_, so head_ never holds more than one.
      if (!gzip_ && head_.size() + in.size() < 2) {
        head_.append(in);
        return std::nullopt;
      }
      if (auto failed = start(in); failed) return failed;
      // The held byte belongs to the stream too and must be decoded before the new piece. start
      // has only looked at it.
      if (!head_.empty()) {
        std::string head = std::move(head_);
        head_.clear();
        if (auto failed = inflate(head, out); failed) return failed;
      }
    }
    return inflate(in, out);
  }

  std::optional<std::string> finish() override {
    // An empty body passes even when a coding was announced. A single held deflate byte counts as
    // input, so such a body is reported as truncated.
    if (seen_input_ && !ended_) return truncated(name_);
    return std::nullopt;
  }

 private:
  std::optional<std::string> start(std::string_view in) {
    // For zlib, 15 is the largest window and adding 16 makes it expect a gzip wrapper.
    int window = 15 + 16;
    if (!gzip_) {
      std::string first = head_;
      first.append(in.substr(0, 2 - std::min<std::size_t>(head_.size(), 2)));
      const auto cmf = static_cast<unsigned char>(first[0]);
      const auto flg = static_cast<unsigned char>(first[1]);
      // A zlib header has method 8, a window code of at most 7, and a 16-bit value divisible by
      // 31. For 0x78 0x9C the low nibble is 8, the high one 7, and 0x789C is 30876 = 31 * 996, so
      // the window is 15. Anything else gets -15, which means raw deflate without header or
      // checksum.
      const bool zlib_header = (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
      window = zlib_header ? 15 : -15;
    }
    if (inflateInit2(&stream_, window) != Z_OK)
      return "out of memory";
    started_ = true;
    return std::nullopt;
  }

  std::optional<std::string> inflate(std::string_view in, const BodyDecoder::Sink& out) {
    // Set once per piece: zlib moves next_in and avail_in forward itself, so each round of the
    // loop goes on where the last one stopped. The const_cast serves zlib's older pointer type.
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream_.avail_in = static_cast<uInt>(in.size());
    for (;;) {
      // Checked at the top so that it covers both bytes left over in this piece and a new piece
      // that arrives after the end.
      if (ended_) {
        if (stream_.avail_in == 0) return std::nullopt;
        // Only gzip may go on, with a further member.
        if (!gzip_) return after_end(name_);
        // The reset keeps the window setting and the unread input. With ended_ false again, a
        // further member that breaks off counts as truncated in finish.
        inflateReset(&stream_);
        ended_ = false;
      }
      stream_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
      stream_.avail_out = static_cast<uInt>(buffer_.size());
      const int code = ::inflate(&stream_, Z_NO_FLUSH);
      const std::size_t produced = buffer_.size() - stream_.avail_out;
      // Output is handed on before the code is looked at, because the call that ends or fails the
      // stream may also have produced bytes.
      if (produced > 0 && !out(std::string_view(buffer_.data(), produced))) return std::string();
      if (code == Z_STREAM_END) {
        ended_ = true;
        continue;
      }
      if (code == Z_BUF_ERROR) return std::nullopt;  // no progress without more input
      if (code != Z_OK) {
        std::string detail = "invalid " + name_ + " data";
        if (stream_.msg != nullptr) detail += std::string(" (") + stream_.msg + ")";
        return detail;
      }
      // A full buffer may mean that zlib still holds output, so the loop goes round again even
      // without input. If nothing was left, that round ends with Z_BUF_ERROR.
      if (stream_.avail_in == 0 && stream_.avail_out != 0) return std::nullopt;
    }
  }

  const bool gzip_;
  const std::string name_;
  // Zeroed because inflateInit2 reads the allocator fields, where null selects zlib's own. zlib
  // keeps a pointer back to this struct, so it must not move; the stage sits behind a unique_ptr,
  // and moving a BodyDecoder leaves it in place.
  z_stream stream_{};
  bool started_ = false;
  bool ended_ = false;
  bool seen_input_ = false;
  std::string head_;  // the first byte of a deflate body, until the second arrives
  std::array<char, kPieceSize> buffer_{};
};

class BrotliStage final : public BodyDecoder::Stage {
 public:
  ~BrotliStage() override {
    if (state_ != nullptr) BrotliDecoderDestroyInstance(state_);
  }

  std::optional<std::string> write(std::string_view in, const BodyDecoder::Sink& out) override {
    if (in.empty()) return std::nullopt;
    seen_input_ = true;
    if (state_ == nullptr) {
      state_ = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
      if (state_ == nullptr) return "out of memory";
    }
    // Unlike gzip, br has no further members: bytes after the end are an error, whether they come
    // in a later piece or in the same one as below.
    if (ended_) return after_end("br");
    std::size_t available_in = in.size();
    const auto* next_in = reinterpret_cast<const uint8_t*>(in.data());
    for (;;) {
      std::size_t available_out = buffer_.size();
      auto* next_out = reinterpret_cast<uint8_t*>(buffer_.data());
      const BrotliDecoderResult result =
          BrotliDecoderDecompressStream(state_, &available_in, &next_in, &available_out, &next_out, nullptr);
      const std::size_t produced = buffer_.size() - available_out;
      if (produced > 0 && !out(std::string_view(buffer_.data(), produced))) return std::string();
      switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
          ended_ = true;
          if (available_in > 0) return after_end("br");
          return std::nullopt;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
          return std::nullopt;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
          // Continues the for loop, not the switch: the buffer is offered afresh while next_in and
          // available_in keep their progress.
          continue;
        default:
          return std::string("invalid br data (") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_)) + ")";
      }
    }
  }

  std::optional<std::string> finish() override {
    if (seen_input_ && !ended_) return truncated("br");
    return std::nullopt;
  }

 private:
  BrotliDecoderState* state_ = nullptr;
  bool ended_ = false;
  bool seen_input_ = false;
  std::array<char, kPieceSize> buffer_{};
};

}  // namespace

std::expected<BodyDecoder, std::string> BodyDecoder::create(std::string_view content_encoding) {
  BodyDecoder decoder;
  std::vector<std::unique_ptr<Stage>> applied;
  while (!content_encoding.empty()) {
    const std::size_t comma = content_encoding.find(',');
    const std::string_view item = text::trim_ascii_whitespace(content_encoding.substr(0, comma));
    content_encoding = comma == std::string_view::npos ? std::string_view() : content_encoding.substr(comma + 1);
    // Skipped before the limit is tested, so "identity" and empty items do not use up a layer.
    if (item.empty() || text::ascii_iequals(item, "identity")) continue;
    // Each layer can multiply the body, and honest servers apply one: a
    // long chain is an attack on memory and time, refused before any byte.
    if (applied.size() == kMaxCodings)
      return std::unexpected("more than " + std::to_string(kMaxCodings) + " Content-Encoding layers");
    if (text::ascii_iequals(item, "gzip") || text::ascii_iequals(item, "x-gzip")) {
      applied.push_back(std::make_unique<ZlibStage>(true));
    } else if (text::ascii_iequals(item, "deflate")) {
      applied.push_back(std::make_unique<ZlibStage>(false));
    } else if (text::ascii_iequals(item, "br")) {
      applied.push_back(std::make_unique<BrotliStage>());
    } else {
      return std::unexpected("unsupported Content-Encoding '" + text::escape_controls(item) + "'");
    }
  }
  // Decoding undoes the codings from the last to the first: "gzip, br" gives a BrotliStage
  // followed by a ZlibStage. Without any coding the chain is empty and push hands the data
  // straight to the sink.
  decoder.stages_.assign(std::make_move_iterator(applied.rbegin()), std::make_move_iterator(applied.rend()));
  return decoder;
}

// The move operations and the destructor are defaulted here because the header only declares
// Stage, and destroying a unique_ptr to it needs the complete type.
BodyDecoder::BodyDecoder(BodyDecoder&&) noexcept = default;
BodyDecoder& BodyDecoder::operator=(BodyDecoder&&) noexcept = default;
BodyDecoder::~BodyDecoder() = default;

std::optional<std::string> BodyDecoder::push(std::size_t stage, std::string_view data, const Sink& sink) {
  if (stage == stages_.size()) return sink(data) ? std::nullopt : std::optional<std::string>(std::string());
  // Each piece goes through to the end of the chain before the next is made,
  // so no stage holds more than one piece of its output.
  std::optional<std::string> inner;
  std::optional<std::string> failed = stages_[stage]->write(data, [&](std::string_view out) {
    inner = push(stage + 1, out, sink);
    return !inner;
  });
  // When a later stage fails, the lambda returns false and this stage reports only an empty text,
  // as for a stopped sink. inner holds the real cause, such as invalid gzip data inside a br
  // layer, and so goes first.
  return inner ? inner : failed;
}

std::optional<std::string> BodyDecoder::write(std::string_view piece, const Sink& sink) { return push(0, piece, sink); }

std::optional<std::string> BodyDecoder::finish() {
  // In decoding order, so when a cut-off body leaves several stages unfinished, the outermost
  // coding is the one named.
  for (const auto& stage : stages_)
    if (auto failed = stage->finish(); failed) return failed;
  return std::nullopt;
}

}  // namespace vellumry::net
