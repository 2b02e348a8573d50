// The Python module over the C interface: a Converter owns one converter
// handle (and one more for pages whose metadata is asked), converts with the
// GIL released, and turns the library's failures into exceptions.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vellumry.h"

namespace py = pybind11;

namespace {

PyObject* vellumry_error = nullptr;
PyObject* unknown_charset_error = nullptr;
PyObject* not_text_error = nullptr;

[[noreturn]] void raise(int code, const char* message) {
  PyObject* type = code == VELLUMRY_ERROR_UNKNOWN_CHARSET ? unknown_charset_error
                   : code == VELLUMRY_ERROR_NOT_TEXT      ? not_text_error
                   : code == VELLUMRY_ERROR_OUT_OF_MEMORY ? PyExc_MemoryError
                                                          : vellumry_error;
  py::object error = py::reinterpret_borrow<py::object>(type)(py::str(message));
  if (type != PyExc_MemoryError) error.attr("code") = code;
  PyErr_SetObject(type, error.ptr());
  throw py::error_already_set();
}

vellumry_anchors anchors_named(const std::string& name) {
  if (name == "heading-links") return VELLUMRY_ANCHORS_HEADING_LINKS;
  if (name == "html") return VELLUMRY_ANCHORS_HTML;
  if (name == "html-hidden") return VELLUMRY_ANCHORS_HTML_HIDDEN;
  throw py::value_error("anchors must be 'heading-links', 'html' or 'html-hidden', not '" + name + "'");
}

vellumry_content content_named(const std::string& name) {
  if (name == "all") return VELLUMRY_CONTENT_ALL;
  if (name == "main") return VELLUMRY_CONTENT_MAIN;
  throw py::value_error("content must be 'all' or 'main', not '" + name + "'");
}

// Whether some thread of ours holds the GIL between two conversions: a hint
// only, never needed for correctness.
std::atomic<bool> gil_held_by_us{false};

// The GIL given up for a conversion. Threads coming back from short
// conversions all want it again, and one that sleeps in CPython's queue for
// it is woken only some tens of microseconds after it is free: for pages of a
// few KB that is longer than converting one, and eight threads converted
// little faster than one. So a thread coming back waits awake while another of ours holds the GIL (it
// gives it up at its next conversion, a microsecond or two later), then takes
// it while it is free. The wait is bounded: the holder may have gone on to
// other work.
class WithoutGil {
 public:
  WithoutGil() : state_(PyEval_SaveThread()) { gil_held_by_us.store(false, std::memory_order_release); }
  WithoutGil(const WithoutGil&) = delete;
  WithoutGil& operator=(const WithoutGil&) = delete;
  ~WithoutGil() {
    using clock = std::chrono::steady_clock;
    std::optional<clock::time_point> start;
    for (unsigned spin = 0;; ++spin) {
      bool expected = false;
      if (!gil_held_by_us.load(std::memory_order_relaxed) &&
          gil_held_by_us.compare_exchange_weak(expected, true, std::memory_order_acquire))
        break;
#if defined(__SSE2__)
      _mm_pause();
#endif
      if (!start) start = clock::now();
      if (spin % 64 == 63) {
        if (clock::now() - *start > std::chrono::microseconds(20)) break;
        // On a busy machine the holder may be waiting for this core.
        std::this_thread::yield();
      }
    }
    PyEval_RestoreThread(state_);
    gil_held_by_us.store(true, std::memory_order_relaxed);
  }

 private:
  PyThreadState* state_;
};

struct Page {
  std::string markdown;
  std::optional<std::string> title;
  std::vector<std::string> links;
  std::vector<std::string> images;
  std::vector<std::string> warnings;
};

struct Handle {
  vellumry_converter* converter = nullptr;
  ~Handle() { vellumry_converter_free(converter); }
};

struct ResultHolder {
  vellumry_result* result = nullptr;
  ResultHolder() = default;
  ResultHolder(ResultHolder&& other) noexcept : result(std::exchange(other.result, nullptr)) {}
  ResultHolder& operator=(ResultHolder&&) = delete;
  ~ResultHolder() { vellumry_result_free(result); }
};

// Sixteen characters at a time where they are ASCII, which most of a page's
// text is: the str's characters to UTF-8 and back cost a few percent of a
// conversion otherwise.
bool ascii16(const unsigned char* at) {
#if defined(__SSE2__)
  return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))) == 0;
#else
  std::uint64_t a, b;
  std::memcpy(&a, at, 8);
  std::memcpy(&b, at + 8, 8);
  return !((a | b) & 0x8080808080808080ull);
#endif
}

// Writes sixteen units as sixteen bytes when all are ASCII.
template <typename Unit>
bool narrow16(const Unit* from, char* to) {
#if defined(__SSE2__)
  const auto load = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from) + k); };
  if constexpr (sizeof(Unit) == 1) {
    const __m128i v = load(0);
    if (_mm_movemask_epi8(v) != 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
  } else if constexpr (sizeof(Unit) == 2) {
    const __m128i a = load(0), b = load(1);
    const __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(a, b));
  } else {
    const __m128i a = load(0), b = load(1), c = load(2), d = load(3);
    const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    const __m128i high = _mm_and_si128(any, _mm_set1_epi32(static_cast<int>(0xFFFFFF80u)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) != 0xFFFF) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
  }
  return true;
#else
  Unit any = 0;
  for (int k = 0; k < 16; ++k) any |= from[k];
  if (any >= 0x80) return false;
  for (int k = 0; k < 16; ++k) to[k] = static_cast<char>(from[k]);
  return true;
#endif
}

// Writes sixteen ASCII bytes as sixteen units.
template <typename Unit>
void widen16(const unsigned char* from, Unit* to) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  auto* out = reinterpret_cast<__m128i*>(to);
  const __m128i zero = _mm_setzero_si128();
  if constexpr (sizeof(Unit) == 1) {
    _mm_storeu_si128(out, v);
  } else if constexpr (sizeof(Unit) == 2) {
    _mm_storeu_si128(out, _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(v, zero));
  } else {
    const __m128i low = _mm_unpacklo_epi8(v, zero), high = _mm_unpackhi_epi8(v, zero);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(low, zero));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(low, zero));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(high, zero));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(high, zero));
  }
#else
  for (int k = 0; k < 16; ++k) to[k] = from[k];
#endif
}

// What is converted: the bytes of a bytes object or of an ASCII str as they
// are, or a str's characters, which are made UTF-8 once the GIL is released
// (a str never changes, and this one is held); any other bytes-like object
// is copied first.
struct Input {
  py::object keep;
  std::string copy;
  const char* data = nullptr;
  size_t size = 0;
  bool text = false;
  // A str that is not ASCII: its characters, `kind` bytes each.
  const void* characters = nullptr;
  int kind = 0;
  size_t length = 0;

  // Without the GIL: the UTF-8 of a str that is not ASCII.
  void encode() {
    if (!characters) return;
    switch (kind) {
      case PyUnicode_1BYTE_KIND: encode_units(static_cast<const Py_UCS1*>(characters)); break;
      case PyUnicode_2BYTE_KIND: encode_units(static_cast<const Py_UCS2*>(characters)); break;
      default: encode_units(static_cast<const Py_UCS4*>(characters)); break;
    }
  }

 private:
  std::unique_ptr<char[]> utf8_;

  template <typename Unit>
  void encode_units(const Unit* units) {
    utf8_.reset(new char[length * (sizeof(Unit) == 1 ? 2 : sizeof(Unit) == 2 ? 3 : 4) + 1]);
    char* to = utf8_.get();
    for (size_t i = 0; i < length; ++i) {
      while (i + 16 <= length && narrow16(units + i, to)) {
        to += 16;
        i += 16;
      }
      if (i == length) break;
      const Py_UCS4 c = units[i];
      if (c < 0x80) {
        *to++ = static_cast<char>(c);
      } else if (c < 0x800) {
        *to++ = static_cast<char>(0xC0 | (c >> 6));
        *to++ = static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        // A lone surrogate (only "surrogateescape" makes them) is no text: U+FFFD.
        const Py_UCS4 d = c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c;
        *to++ = static_cast<char>(0xE0 | (d >> 12));
        *to++ = static_cast<char>(0x80 | ((d >> 6) & 0x3F));
        *to++ = static_cast<char>(0x80 | (d & 0x3F));
      } else {
        *to++ = static_cast<char>(0xF0 | (c >> 18));
        *to++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *to++ = static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    data = utf8_.get();
    size = static_cast<size_t>(to - utf8_.get());
  }
};

Input input_of(const py::handle& html) {
  Input in;
  in.keep = py::reinterpret_borrow<py::object>(html);
  if (PyUnicode_Check(html.ptr())) {
    if (PyUnicode_READY(html.ptr()) != 0) throw py::error_already_set();
    in.text = true;
    if (PyUnicode_IS_COMPACT_ASCII(html.ptr())) {
      in.data = static_cast<const char*>(PyUnicode_DATA(html.ptr()));
      in.size = static_cast<size_t>(PyUnicode_GET_LENGTH(html.ptr()));
    } else {
      in.characters = PyUnicode_DATA(html.ptr());
      in.kind = PyUnicode_KIND(html.ptr());
      in.length = static_cast<size_t>(PyUnicode_GET_LENGTH(html.ptr()));
    }
  } else if (PyBytes_Check(html.ptr())) {
    in.data = PyBytes_AS_STRING(html.ptr());
    in.size = static_cast<size_t>(PyBytes_GET_SIZE(html.ptr()));
  } else if (PyObject_CheckBuffer(html.ptr())) {
    py::buffer_info info = py::reinterpret_borrow<py::buffer>(html).request();
    in.copy.assign(static_cast<const char*>(info.ptr), static_cast<size_t>(info.size * info.itemsize));
    in.data = in.copy.data();
    in.size = in.copy.size();
  } else {
    throw py::type_error(std::string("html must be str or bytes, not ") + Py_TYPE(html.ptr())->tp_name);
  }
  return in;
}

// A str's characters made from UTF-8 without the GIL, in the form CPython
// keeps them: one, two or four bytes each, by the largest (which the lead
// bytes tell: C2 and C3 lead characters below U+0100, C4 to EF those from
// U+0100 to U+FFFF, F0 and above those past it).
struct Characters {
  size_t length = 0;
  Py_UCS4 max = 0x7F;

  // False for bytes that are not UTF-8 (which the library never gives):
  // the caller decodes them itself.
  bool count(std::string_view utf8) {
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    length = 0;
    unsigned char top = 0;
    int continuations = 0;
    for (size_t i = 0; i < n; ++i) {
      if (continuations == 0) {
        while (i + 16 <= n && ascii16(b + i)) {
          i += 16;
          length += 16;
        }
        if (i == n) break;
      }
      const unsigned char c = b[i];
      if ((c & 0xC0) == 0x80) {
        if (continuations-- == 0) return false;
        continue;
      }
      if (continuations != 0 || c > 0xF4 || c == 0xC0 || c == 0xC1) return false;
      continuations = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
      ++length;
      if (c > top) top = c;
    }
    if (continuations != 0) return false;
    max = top < 0x80 ? 0x7F : top < 0xC4 ? 0xFF : top < 0xF0 ? 0xFFFF : 0x10FFFF;
    return true;
  }

  size_t bytes() const { return length * unit_size(); }

  // The characters counted, written at `to` (bytes() of room).
  void write(std::string_view utf8, void* to) const {
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    switch (unit_size()) {
      case 1:
        // ASCII or Latin-1: the UTF-8 itself, or one byte a character.
        if (max == 0x7F) {
          std::memcpy(to, b, utf8.size());
        } else {
          fill(b, utf8.size(), static_cast<Py_UCS1*>(to));
        }
        break;
      case 2: fill(b, utf8.size(), static_cast<Py_UCS2*>(to)); break;
      default: fill(b, utf8.size(), static_cast<Py_UCS4*>(to)); break;
    }
  }

 private:
  size_t unit_size() const { return max <= 0xFF ? 1 : max <= 0xFFFF ? 2 : 4; }

  template <typename Unit>
  static void fill(const unsigned char* b, size_t n, Unit* to) {
    for (size_t i = 0; i < n;) {
      while (i + 16 <= n && ascii16(b + i)) {
        widen16(b + i, to);
        to += 16;
        i += 16;
      }
      if (i == n) break;
      const unsigned char lead = b[i];
      Py_UCS4 c;
      if (lead < 0x80) {
        c = lead;
        i += 1;
      } else if (lead < 0xE0) {
        c = ((lead & 0x1Fu) << 6) | (b[i + 1] & 0x3Fu);
        i += 2;
      } else if (lead < 0xF0) {
        c = ((lead & 0x0Fu) << 12) | ((b[i + 1] & 0x3Fu) << 6) | (b[i + 2] & 0x3Fu);
        i += 3;
      } else {
        c = ((lead & 0x07u) << 18) | ((b[i + 1] & 0x3Fu) << 12) | ((b[i + 2] & 0x3Fu) << 6) | (b[i + 3] & 0x3Fu);
        i += 4;
      }
      *to++ = static_cast<Unit>(c);
    }
  }
};

// One page's outcome, made without the GIL; to_str makes it a str (or
// raises its error) with the GIL held.
struct Converted {
  // Markdown whose characters take more room than this is written straight
  // into its str, the GIL given up once more for that, instead of into a
  // buffer of its own and copied: the copy cost large pages a few percent.
  static constexpr size_t kWrittenInPlace = 64 * 1024;

  int code = VELLUMRY_OK;
  std::string error;
  ResultHolder result;
  std::string_view markdown;  // in `result`
  bool utf8 = false;
  Characters characters;
  std::unique_ptr<char[]> units;  // the characters of smaller Markdown

  // Without the GIL, after the conversion.
  void prepare() {
    utf8 = characters.count(markdown);
    if (utf8 && characters.bytes() <= kWrittenInPlace) {
      units.reset(new char[characters.bytes()]);
      characters.write(markdown, units.get());
    }
  }

  py::object to_str() {
    if (code != VELLUMRY_OK) raise(code, error.c_str());
    if (!utf8) {
      PyObject* made = PyUnicode_DecodeUTF8(markdown.data(), static_cast<Py_ssize_t>(markdown.size()), "replace");
      if (!made) throw py::error_already_set();
      return py::reinterpret_steal<py::object>(made);
    }
    PyObject* made = PyUnicode_New(static_cast<Py_ssize_t>(characters.length), characters.max);
    if (!made) throw py::error_already_set();
    if (units) {
      std::memcpy(PyUnicode_DATA(made), units.get(), characters.bytes());
    } else {
      // Nothing else sees the new str until it is returned.
      WithoutGil released;
      characters.write(markdown, PyUnicode_DATA(made));
    }
    return py::reinterpret_steal<py::object>(made);
  }
};

class Converter {
 public:
  Converter(const std::string& anchors, size_t wrap, std::optional<std::string> base_url,
            std::optional<std::string> charset, const std::string& content, std::optional<std::string> include,
            std::optional<std::string> exclude, bool front_matter)
      : anchors_(anchors_named(anchors)), wrap_(wrap), base_url_(std::move(base_url)), charset_(std::move(charset)),
        content_(content_named(content)), include_(std::move(include)), exclude_(std::move(exclude)),
        front_matter_(front_matter) {
    plain_ = open(0);
  }

  py::object convert(const py::handle& html, const std::optional<std::string>& base_url,
                     const std::optional<std::string>& charset) {
    Input in = input_of(html);
    Converted out;
    {
      WithoutGil released;
      std::lock_guard<std::mutex> lock(busy_);
      convert_one(in, base_url, charset, out);
    }
    return out.to_str();
  }

  // Many pages for one release of the GIL: with small pages, taking the GIL
  // back after each would cost threads more than converting it.
  py::list convert_many(const py::iterable& pages, const std::optional<std::string>& base_url,
                        const std::optional<std::string>& charset) {
    std::vector<Input> inputs;
    for (const py::handle page : pages) inputs.push_back(input_of(page));
    std::vector<Converted> outs(inputs.size());
    {
      WithoutGil released;
      std::lock_guard<std::mutex> lock(busy_);
      for (size_t i = 0; i < inputs.size(); ++i) {
        convert_one(inputs[i], base_url, charset, outs[i]);
        if (outs[i].code != VELLUMRY_OK) break;
      }
    }
    py::list markdown(inputs.size());
    for (size_t i = 0; i < outs.size(); ++i) PyList_SET_ITEM(markdown.ptr(), i, outs[i].to_str().release().ptr());
    return markdown;
  }

  Page convert_page(const py::handle& html, const std::optional<std::string>& base_url,
                    const std::optional<std::string>& charset) {
    Input in = input_of(html);
    if (!with_metadata_)
      with_metadata_ = open(VELLUMRY_WANT_TITLE | VELLUMRY_WANT_LINKS | VELLUMRY_WANT_IMAGES | VELLUMRY_WANT_WARNINGS);
    ResultHolder result = run(*with_metadata_, in, base_url, charset);
    Page page;
    size_t length = 0;
    const char* text = vellumry_result_markdown(result.result, &length);
    page.markdown.assign(text, length);
    if (const char* title = vellumry_result_title(result.result)) page.title = title;
    for (size_t i = 0; i < vellumry_result_link_count(result.result); ++i)
      page.links.emplace_back(vellumry_result_link(result.result, i));
    for (size_t i = 0; i < vellumry_result_image_count(result.result); ++i)
      page.images.emplace_back(vellumry_result_image(result.result, i));
    for (size_t i = 0; i < vellumry_result_warning_count(result.result); ++i)
      page.warnings.emplace_back(vellumry_result_warning(result.result, i));
    return page;
  }

 private:
  std::unique_ptr<Handle> open(unsigned metadata) {
    vellumry_options options;
    vellumry_options_init(&options);
    options.anchors = anchors_;
    options.wrap = wrap_;
    options.base_url = base_url_ ? base_url_->c_str() : nullptr;
    options.charset = charset_ ? charset_->c_str() : nullptr;
    options.metadata = metadata;
    options.content = content_;
    options.include = include_ ? include_->c_str() : nullptr;
    options.exclude = exclude_ ? exclude_->c_str() : nullptr;
    options.front_matter = front_matter_;
    auto handle = std::make_unique<Handle>();
    handle->converter = vellumry_converter_new(&options);
    if (!handle->converter) throw std::bad_alloc();
    // Options the library refuses are refused here, not at the first page.
    vellumry_result* probe = nullptr;
    if (int code = vellumry_convert(handle->converter, "", 0, &probe); code != VELLUMRY_OK) {
      if (code == VELLUMRY_ERROR_UNKNOWN_CHARSET) raise(code, vellumry_converter_error(handle->converter));
      throw py::value_error(vellumry_converter_error(handle->converter));
    }
    vellumry_result_free(probe);
    return handle;
  }

  // Without the GIL, holding busy_: one page into `out`.
  void convert_one(Input& in, const std::optional<std::string>& base_url, const std::optional<std::string>& charset,
                   Converted& out) {
    in.encode();
    out.code = vellumry_convert_page(plain_->converter, in.data, in.size, base_url ? base_url->c_str() : nullptr,
                                     charset_for(in, charset), &out.result.result);
    if (out.code != VELLUMRY_OK) {
      out.error = vellumry_converter_error(plain_->converter);
      return;
    }
    size_t length = 0;
    const char* text = vellumry_result_markdown(out.result.result, &length);
    out.markdown = std::string_view(text, length);
    out.prepare();
  }

  // Text is UTF-8 already, whatever it declares; bytes are sniffed unless
  // a charset is named.
  static const char* charset_for(const Input& in, const std::optional<std::string>& charset) {
    return in.text ? "utf-8" : charset ? charset->c_str() : nullptr;
  }

  ResultHolder run(Handle& handle, Input& in, const std::optional<std::string>& base_url,
                   const std::optional<std::string>& charset) {
    const char* charset_given = charset_for(in, charset);
    ResultHolder result;
    int code;
    std::string error;
    {
      WithoutGil released;
      // One thread at a time per converter; others wait without the GIL.
      std::lock_guard<std::mutex> lock(busy_);
      in.encode();
      code = vellumry_convert_page(handle.converter, in.data, in.size, base_url ? base_url->c_str() : nullptr,
                                   charset_given, &result.result);
      if (code != VELLUMRY_OK) error = vellumry_converter_error(handle.converter);
    }
    if (code != VELLUMRY_OK) raise(code, error.c_str());
    return result;
  }

  vellumry_anchors anchors_;
  size_t wrap_;
  std::optional<std::string> base_url_;
  std::optional<std::string> charset_;
  vellumry_content content_;
  std::optional<std::string> include_;
  std::optional<std::string> exclude_;
  bool front_matter_;
  std::unique_ptr<Handle> plain_;
  std::unique_ptr<Handle> with_metadata_;
  std::mutex busy_;
};

}  // namespace

PYBIND11_MODULE(_vellumry, m) {
  m.doc() = "The converter itself; use the package vellumry.";
  m.attr("library_version") = vellumry_version();

  py::object base = py::reinterpret_borrow<py::object>(PyExc_Exception);
  vellumry_error = PyErr_NewExceptionWithDoc("vellumry.VellumryError",
                                             "A page the library could not convert; `code` is the library's code.",
                                             base.ptr(), nullptr);
  py::tuple charset_bases = py::make_tuple(py::handle(vellumry_error), py::handle(PyExc_LookupError));
  unknown_charset_error = PyErr_NewExceptionWithDoc("vellumry.UnknownCharsetError",
                                                    "A character set that no encoding answers to.",
                                                    charset_bases.ptr(), nullptr);
  py::tuple text_bases = py::make_tuple(py::handle(vellumry_error), py::handle(PyExc_ValueError));
  not_text_error = PyErr_NewExceptionWithDoc("vellumry.NotTextError",
                                             "Bytes that are plainly no text (NUL bytes early on).",
                                             text_bases.ptr(), nullptr);
  m.attr("VellumryError") = py::handle(vellumry_error);
  m.attr("UnknownCharsetError") = py::handle(unknown_charset_error);
  m.attr("NotTextError") = py::handle(not_text_error);

  py::class_<Page>(m, "Page", "A converted page with what is known about it.")
      .def_readonly("markdown", &Page::markdown, "The Markdown.")
      .def_readonly("title", &Page::title, "The page's <title>, its white space collapsed, or None.")
      .def_readonly("links", &Page::links, "Every link's target in page order, resolved against the base URL.")
      .def_readonly("images", &Page::images, "Every picture's source in page order, resolved against the base URL.")
      .def_readonly("warnings", &Page::warnings, "What the program would print as warnings for the page.")
      .def("__repr__", [](const Page& page) {
        return "<vellumry.Page title=" + std::string(page.title ? "'" + *page.title + "'" : "None") + ", " +
               std::to_string(page.markdown.size()) + " bytes of Markdown>";
      });

  py::class_<Converter>(m, "Converter")
      .def(py::init<const std::string&, size_t, std::optional<std::string>, std::optional<std::string>,
                    const std::string&, std::optional<std::string>, std::optional<std::string>, bool>(),
           py::kw_only(), py::arg("anchors") = "heading-links", py::arg("wrap") = 0, py::arg("base_url") = py::none(),
           py::arg("charset") = py::none(), py::arg("content") = "all", py::arg("include") = py::none(),
           py::arg("exclude") = py::none(), py::arg("front_matter") = false)
      .def("convert", &Converter::convert, py::arg("html"), py::kw_only(), py::arg("base_url") = py::none(),
           py::arg("charset") = py::none())
      .def("convert_many", &Converter::convert_many, py::arg("pages"), py::kw_only(),
           py::arg("base_url") = py::none(), py::arg("charset") = py::none())
      .def("convert_page", &Converter::convert_page, py::arg("html"), py::kw_only(),
           py::arg("base_url") = py::none(), py::arg("charset") = py::none());
}
