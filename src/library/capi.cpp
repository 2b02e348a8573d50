// The C interface (include/vellumry.h) over library::Converter. No exception
// crosses it: each becomes an error code and a message on the converter.
#include "vellumry.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "css/selector.hpp"
#include "encoding/encoding.hpp"
#include "library/library.hpp"
#include "util/text.hpp"

using vellumry::library::Anchors;
using vellumry::library::Converter;
using vellumry::library::Failure;
using vellumry::library::Options;
using vellumry::library::Page;

// Either `converter` holds a value, or `refusal` and `refusal_message` say why it does not;
// vellumry_convert_page tests this before it converts. The refusal stays for the life of the
// handle, while `error` holds the message of the latest call and is overwritten by the next one.
struct vellumry_converter {
  std::optional<Converter> converter;  // none: the options were refused
  int refusal = VELLUMRY_OK;
  std::string refusal_message;
  std::string error;
};

// Owns the page. The accessors below return pointers into its strings, so those pointers end with
// vellumry_result_free.
struct vellumry_result {
  Page page;
};

namespace {

// The options up to the last field the caller's header had.
bool has_field(const vellumry_options& options, std::size_t offset, std::size_t size) {
  // A field counts only if it lies wholly inside the caller's struct: one of 8 bytes at offset 16
  // needs a size of at least 24.
  return options.size >= offset + size;
}
// A macro because offsetof needs the member's name. The sizeof does not evaluate its operand, so
// the field is not read before the check has passed.
#define VELLUMRY_HAS(options, field) has_field(options, offsetof(vellumry_options, field), sizeof(options.field))

// Reads the caller's options into the library's; the refusal's message, or "".
std::string read_options(const vellumry_options* given, Options& options, int& code) {
  // Set ahead for the refusals below; only the unknown charset replaces it. The code means
  // something only beside a non-empty message: null options return "" with it still set, and stand
  // for the defaults.
  code = VELLUMRY_ERROR_INVALID_ARGUMENT;
  if (!given) return "";
  // The size is checked first because it tells how much of the struct may be read. `anchors` is
  // the last field every caller must have; a size larger than this library's struct is accepted.
  if (given->size < offsetof(vellumry_options, anchors) + sizeof(given->anchors))
    return "vellumry_options.size is " + std::to_string(given->size) + ": fill the options with vellumry_options_init";
  const vellumry_options& o = *given;
  switch (o.anchors) {
    case VELLUMRY_ANCHORS_HEADING_LINKS: options.anchors = Anchors::HeadingLinks; break;
    case VELLUMRY_ANCHORS_HTML: options.anchors = Anchors::Html; break;
    case VELLUMRY_ANCHORS_HTML_HIDDEN: options.anchors = Anchors::HtmlHidden; break;
    default: return "vellumry_options.anchors is " + std::to_string(o.anchors) + ": not a mode";
  }
  // From here on each field is optional: one beyond the caller's size leaves the default in
  // `options`.
  if (VELLUMRY_HAS(o, wrap)) options.wrap = o.wrap;
  if (VELLUMRY_HAS(o, base_url) && o.base_url) options.base_url = o.base_url;
  if (VELLUMRY_HAS(o, charset) && o.charset) {
    // Looked up here, so that an unknown label refuses the options as a whole instead of surfacing
    // with the first page.
    if (!vellumry::encoding::encoding_for_label(o.charset)) {
      code = VELLUMRY_ERROR_UNKNOWN_CHARSET;
      return vellumry::library::unknown_charset_message(o.charset);
    }
    options.charset = o.charset;
  }
  if (VELLUMRY_HAS(o, metadata)) {
    const unsigned known = VELLUMRY_WANT_TITLE | VELLUMRY_WANT_LINKS | VELLUMRY_WANT_IMAGES | VELLUMRY_WANT_WARNINGS;
    // Unknown bits are refused rather than dropped, so a caller asking for something this library
    // lacks is told.
    if (o.metadata & ~known) return "vellumry_options.metadata has flags this library does not know";
    options.wanted.title = o.metadata & VELLUMRY_WANT_TITLE;
    options.wanted.links = o.metadata & VELLUMRY_WANT_LINKS;
    options.wanted.images = o.metadata & VELLUMRY_WANT_IMAGES;
    options.wanted.warnings = o.metadata & VELLUMRY_WANT_WARNINGS;
  }
  if (VELLUMRY_HAS(o, content)) {
    switch (o.content) {
      case VELLUMRY_CONTENT_ALL: options.content.mode = vellumry::content::Mode::All; break;
      case VELLUMRY_CONTENT_MAIN: options.content.mode = vellumry::content::Mode::Main; break;
      default: return "vellumry_options.content is " + std::to_string(o.content) + ": not a mode";
    }
  }
  // Follows the convention of read_options: "" means accepted. A null text adds nothing to the
  // list, and is no error.
  const auto selector = [&](const char* field, const char* text, std::vector<vellumry::css::SelectorList>& into) {
    if (!text) return std::string();
    auto parsed = vellumry::css::parse_selector(text);
    if (!parsed)
      return "vellumry_options." + std::string(field) + " '" + vellumry::text::escape_controls(text) +
             "' is no selector: " + parsed.error().message();
    into.push_back(std::move(*parsed));
    return std::string();
  };
  if (VELLUMRY_HAS(o, include))
    if (std::string refused = selector("include", o.include, options.content.include); !refused.empty()) return refused;
  if (VELLUMRY_HAS(o, exclude))
    if (std::string refused = selector("exclude", o.exclude, options.content.exclude); !refused.empty()) return refused;
  if (VELLUMRY_HAS(o, front_matter)) options.front_matter = o.front_matter != 0;
  return "";
}

// After a fault mid-page the workspace may hold anything: the converter
// starts afresh with the same options.
void start_afresh(vellumry_converter* converter) {
  try {
    // Copied before the emplace, which destroys the old converter, and its options with it, before
    // building the new one.
    Options options = converter->converter->options();
    converter->converter.emplace(std::move(options));
  } catch (...) {
    // Without a converter, each later conversion returns this refusal; nothing fills the converter
    // again.
    converter->converter.reset();
    converter->refusal = VELLUMRY_ERROR_OUT_OF_MEMORY;
    converter->refusal_message = "out of memory";
  }
}

// Keeps the message and hands the code back, so that a caller can return both in one statement. If
// the message cannot be kept, the code is still returned, with an empty message.
int fail(vellumry_converter* converter, int code, std::string message) {
  try {
    converter->error = std::move(message);
  } catch (...) {
    converter->error.clear();
  }
  return code;
}

// An index past the end gives null, so a C caller may also walk a list until null.
const char* item(const std::vector<std::string>& list, std::size_t index) {
  return index < list.size() ? list[index].c_str() : nullptr;
}

}  // namespace

extern "C" {

const char* vellumry_version(void) { return VELLUMRY_VERSION; }

void vellumry_options_init(vellumry_options* options) {
  if (!options) return;
  std::memset(options, 0, sizeof *options);
  options->size = sizeof *options;
  options->anchors = VELLUMRY_ANCHORS_HEADING_LINKS;
}

// Refused options still give a handle, without a Converter: the first conversion returns the
// refusal's code and makes its message readable through vellumry_converter_error. Null means that
// an exception was caught here.
vellumry_converter* vellumry_converter_new(const vellumry_options* options) {
  try {
    auto* handle = new vellumry_converter;
    Options read;
    int code = VELLUMRY_OK;
    std::string refused = read_options(options, read, code);
    if (!refused.empty()) {
      handle->refusal = code;
      handle->refusal_message = std::move(refused);
    } else {
      handle->converter.emplace(std::move(read));
    }
    return handle;
  } catch (...) {
    return nullptr;
  }
}

void vellumry_converter_free(vellumry_converter* converter) { delete converter; }

int vellumry_convert(vellumry_converter* converter, const char* bytes, size_t length, vellumry_result** result) {
  return vellumry_convert_page(converter, bytes, length, nullptr, nullptr, result);
}

int vellumry_convert_page(vellumry_converter* converter, const char* bytes, size_t length, const char* base_url,
                          const char* charset, vellumry_result** result) {
  // Cleared before any check, so that after a failure the caller holds null, which
  // vellumry_result_free accepts.
  if (result) *result = nullptr;
  // With no converter there is nowhere to keep a message, so only the code tells.
  if (!converter) return VELLUMRY_ERROR_INVALID_ARGUMENT;
  if (!result) return fail(converter, VELLUMRY_ERROR_INVALID_ARGUMENT, "vellumry_convert: result is NULL");
  // Null bytes with length 0 are an empty page, not an error.
  if (!bytes && length > 0) return fail(converter, VELLUMRY_ERROR_INVALID_ARGUMENT, "vellumry_convert: bytes is NULL");
  // The message is copied, not moved, as every later call needs it again.
  if (!converter->converter) return fail(converter, converter->refusal, converter->refusal_message);
  try {
    converter->error.clear();
    auto page = converter->converter->convert(
        std::string_view(bytes ? bytes : "", length),
        base_url ? std::optional<std::string_view>(base_url) : std::nullopt,
        charset ? std::optional<std::string_view>(charset) : std::nullopt);
    if (!page) {
      // Any failure other than an unknown charset is reported as not text. The converter is kept
      // in these cases; only an exception replaces it.
      const int code = page.error().failure == Failure::UnknownCharset ? VELLUMRY_ERROR_UNKNOWN_CHARSET
                                                                       : VELLUMRY_ERROR_NOT_TEXT;
      return fail(converter, code, std::move(page.error().message));
    }
    *result = new vellumry_result{std::move(*page)};
    // The result now belongs to the caller, who ends it with vellumry_result_free.
    return VELLUMRY_OK;
  } catch (const std::bad_alloc&) {
    // This handler must stand before the one for std::exception, the base of std::bad_alloc, which
    // would otherwise take it and report an internal error.
    start_afresh(converter);
    return fail(converter, VELLUMRY_ERROR_OUT_OF_MEMORY, "out of memory");
  } catch (const std::exception& e) {
    start_afresh(converter);
    return fail(converter, VELLUMRY_ERROR_INTERNAL, std::string("internal error: ") + e.what());
  } catch (...) {
    start_afresh(converter);
    return fail(converter, VELLUMRY_ERROR_INTERNAL, "internal error");
  }
}

// The pointer is into the converter's own string: copy the text before the next conversion or
// before freeing the converter.
const char* vellumry_converter_error(const vellumry_converter* converter) {
  return converter ? converter->error.c_str() : "vellumry_converter_error: converter is NULL";
}

const char* vellumry_error_name(int code) {
  switch (code) {
    case VELLUMRY_OK: return "ok";
    case VELLUMRY_ERROR_INVALID_ARGUMENT: return "invalid argument";
    case VELLUMRY_ERROR_UNKNOWN_CHARSET: return "unknown character set";
    case VELLUMRY_ERROR_NOT_TEXT: return "not text";
    case VELLUMRY_ERROR_OUT_OF_MEMORY: return "out of memory";
    case VELLUMRY_ERROR_INTERNAL: return "internal error";
    default: return "unknown error code";
  }
}

// `length` may be null. It counts any NUL bytes inside the Markdown, at which strlen would stop.
const char* vellumry_result_markdown(const vellumry_result* result, size_t* length) {
  if (!result) {
    if (length) *length = 0;
    return nullptr;
  }
  if (length) *length = result->page.markdown.size();
  return result->page.markdown.c_str();
}

// Null stands both for a null result and for a page without a title.
const char* vellumry_result_title(const vellumry_result* result) {
  return result && result->page.title ? result->page.title->c_str() : nullptr;
}

// A null result counts 0 links, so a loop over them simply does not run; the image and warning
// counts do the same.
size_t vellumry_result_link_count(const vellumry_result* result) { return result ? result->page.links.size() : 0; }
const char* vellumry_result_link(const vellumry_result* result, size_t index) {
  return result ? item(result->page.links, index) : nullptr;
}
size_t vellumry_result_image_count(const vellumry_result* result) { return result ? result->page.images.size() : 0; }
const char* vellumry_result_image(const vellumry_result* result, size_t index) {
  return result ? item(result->page.images, index) : nullptr;
}
size_t vellumry_result_warning_count(const vellumry_result* result) {
  return result ? result->page.warnings.size() : 0;
}
const char* vellumry_result_warning(const vellumry_result* result, size_t index) {
  return result ? item(result->page.warnings, index) : nullptr;
}

void vellumry_result_free(vellumry_result* result) { delete result; }

}  // extern "C"
