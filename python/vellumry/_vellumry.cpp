// The Python module over the C interface: a Converter owns one converter
// handle (and one more for pages whose metadata is asked), converts with the
// GIL released, and turns the library's failures into exceptions.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
  ~ResultHolder() { vellumry_result_free(result); }
};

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
    copy.clear();
    copy.reserve(length + length / 2);
    for (size_t i = 0; i < length; ++i) {
      const Py_UCS4 c = PyUnicode_READ(kind, characters, i);
      if (c < 0x80) {
        copy += static_cast<char>(c);
      } else if (c < 0x800) {
        copy += static_cast<char>(0xC0 | (c >> 6));
        copy += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        // A lone surrogate (only "surrogateescape" makes them) is no text: U+FFFD.
        const Py_UCS4 d = c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c;
        copy += static_cast<char>(0xE0 | (d >> 12));
        copy += static_cast<char>(0x80 | ((d >> 6) & 0x3F));
        copy += static_cast<char>(0x80 | (d & 0x3F));
      } else {
        copy += static_cast<char>(0xF0 | (c >> 18));
        copy += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        copy += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        copy += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    data = copy.data();
    size = copy.size();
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
// bytes tell: C2 and C3 lead characters below U+0100, E0 and above those
// from U+0800, F0 and above those past U+FFFF).
struct Characters {
  std::string units;
  size_t length = 0;
  Py_UCS4 max = 0x7F;

  template <typename Unit>
  void fill(std::string_view utf8) {
    units.resize(length * sizeof(Unit));
    Unit* to = reinterpret_cast<Unit*>(units.data());
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    // The library's Markdown is valid UTF-8.
    for (size_t i = 0; i < n;) {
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

  // False for bytes that are not UTF-8 (which the library never gives):
  // the caller decodes them itself.
  bool decode(std::string_view utf8) {
    length = 0;
    unsigned char top = 0;
    int continuations = 0;
    for (const char ch : utf8) {
      const auto b = static_cast<unsigned char>(ch);
      if ((b & 0xC0) == 0x80) {
        if (continuations-- == 0) return false;
        continue;
      }
      if (continuations != 0 || b > 0xF4 || b == 0xC0 || b == 0xC1) return false;
      continuations = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
      ++length;
      if (b > top) top = b;
    }
    if (continuations != 0) return false;
    if (top < 0x80) {
      max = 0x7F;
      units.assign(utf8);
    } else if (top < 0xC4) {
      max = 0xFF;
      fill<Py_UCS1>(utf8);
    } else if (top < 0xF0) {
      // A lead from C4 to DF is a character from U+0100 to U+07FF.
      max = 0xFFFF;
      fill<Py_UCS2>(utf8);
    } else {
      max = 0x10FFFF;
      fill<Py_UCS4>(utf8);
    }
    return true;
  }
  bool decoded = false;
};

class Converter {
 public:
  Converter(const std::string& anchors, size_t wrap, std::optional<std::string> base_url,
            std::optional<std::string> charset)
      : anchors_(anchors_named(anchors)), wrap_(wrap), base_url_(std::move(base_url)), charset_(std::move(charset)) {
    plain_ = open(0);
  }

  py::object convert(const py::handle& html, const std::optional<std::string>& base_url,
                     const std::optional<std::string>& charset) {
    Input in = input_of(html);
    Characters out;
    ResultHolder result = run(*plain_, in, base_url, charset, &out);
    PyObject* made;
    if (out.decoded) {
      // Only the str's making holds the GIL: its characters are ready.
      made = PyUnicode_New(static_cast<Py_ssize_t>(out.length), out.max);
      if (made) std::memcpy(PyUnicode_DATA(made), out.units.data(), out.units.size());
    } else {
      size_t length = 0;
      const char* text = vellumry_result_markdown(result.result, &length);
      made = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(length), "replace");
    }
    if (!made) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(made);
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

  ResultHolder run(Handle& handle, Input& in, const std::optional<std::string>& base_url,
                   const std::optional<std::string>& charset, Characters* out = nullptr) {
    // Text is UTF-8 already, whatever it declares; bytes are sniffed unless
    // a charset is named.
    const char* charset_given = in.text ? "utf-8" : charset ? charset->c_str() : nullptr;
    ResultHolder result;
    int code;
    std::string error;
    {
      py::gil_scoped_release released;
      // One thread at a time per converter; others wait without the GIL.
      std::lock_guard<std::mutex> lock(busy_);
      in.encode();
      code = vellumry_convert_page(handle.converter, in.data, in.size, base_url ? base_url->c_str() : nullptr,
                                   charset_given, &result.result);
      if (code != VELLUMRY_OK) {
        error = vellumry_converter_error(handle.converter);
      } else if (out) {
        size_t length = 0;
        const char* text = vellumry_result_markdown(result.result, &length);
        out->decoded = out->decode(std::string_view(text, length));
      }
    }
    if (code != VELLUMRY_OK) raise(code, error.c_str());
    return result;
  }

  vellumry_anchors anchors_;
  size_t wrap_;
  std::optional<std::string> base_url_;
  std::optional<std::string> charset_;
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
      .def(py::init<const std::string&, size_t, std::optional<std::string>, std::optional<std::string>>(),
           py::kw_only(), py::arg("anchors") = "heading-links", py::arg("wrap") = 0, py::arg("base_url") = py::none(),
           py::arg("charset") = py::none())
      .def("convert", &Converter::convert, py::arg("html"), py::kw_only(), py::arg("base_url") = py::none(),
           py::arg("charset") = py::none())
      .def("convert_page", &Converter::convert_page, py::arg("html"), py::kw_only(),
           py::arg("base_url") = py::none(), py::arg("charset") = py::none());
}
