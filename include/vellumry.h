/* Vellumry as a library: HTML bytes in, Markdown out, the same conversion
 * as the vellumry program's for one page.
 *
 *   vellumry_converter *converter = vellumry_converter_new(NULL);
 *   vellumry_result *result;
 *   if (vellumry_convert(converter, html, html_length, &result) == VELLUMRY_OK) {
 *     size_t length;
 *     const char *markdown = vellumry_result_markdown(result, &length);
 *     ...
 *     vellumry_result_free(result);
 *   } else {
 *     fprintf(stderr, "%s\n", vellumry_converter_error(converter));
 *   }
 *   vellumry_converter_free(converter);
 *
 * A converter keeps its working memory from one page to the next. It holds
 * no state shared with any other: converters are independent, one converter
 * is used by one thread at a time, and any number of them may convert in
 * parallel. Nothing here exits, aborts or prints: every failure is a code
 * and a message. Text is UTF-8. */
#ifndef VELLUMRY_H
#define VELLUMRY_H

#include <stddef.h>

#if defined(_WIN32) && !defined(VELLUMRY_STATIC)
#ifdef VELLUMRY_BUILDING
#define VELLUMRY_API __declspec(dllexport)
#else
#define VELLUMRY_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define VELLUMRY_API __attribute__((visibility("default")))
#else
#define VELLUMRY_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the functions that can fail. */
enum {
  VELLUMRY_OK = 0,
  /* A null pointer where one is required, or an option out of its range. */
  VELLUMRY_ERROR_INVALID_ARGUMENT = 1,
  /* A character set the caller named that no encoding answers to. */
  VELLUMRY_ERROR_UNKNOWN_CHARSET = 2,
  /* The bytes are plainly no text (NUL bytes early on), as the program refuses them. */
  VELLUMRY_ERROR_NOT_TEXT = 3,
  VELLUMRY_ERROR_OUT_OF_MEMORY = 4,
  /* A fault of the library's own; the converter stays usable. */
  VELLUMRY_ERROR_INTERNAL = 5
};

/* How element ids and in-page links come across (the program's
 * --heading-links, --html-anchors and --html-anchors-hidden). */
typedef enum vellumry_anchors {
  VELLUMRY_ANCHORS_HEADING_LINKS = 0,
  VELLUMRY_ANCHORS_HTML = 1,
  VELLUMRY_ANCHORS_HTML_HIDDEN = 2
} vellumry_anchors;

/* What of a page is converted (the program's --content). */
typedef enum vellumry_content {
  VELLUMRY_CONTENT_ALL = 0,  /* the whole page */
  VELLUMRY_CONTENT_MAIN = 1  /* its main content, without the site's navigation, header, footer and sidebars */
} vellumry_content;

/* What a result holds besides the Markdown, when asked (or-ed together). */
enum {
  VELLUMRY_WANT_TITLE = 1,    /* the page's <title>, its white space collapsed */
  VELLUMRY_WANT_LINKS = 2,    /* every link's target, in page order */
  VELLUMRY_WANT_IMAGES = 4,   /* every picture's source, in page order */
  VELLUMRY_WANT_WARNINGS = 8  /* what the program would print as warnings for the page */
};

/* A converter's options. Fill one with vellumry_options_init, which sets
 * `size`, and then change what you need: fields added by later versions go
 * after the last one here, and a library reads only the `size` bytes its
 * caller was built with, so a program built against this header keeps
 * working with a newer library. */
typedef struct vellumry_options {
  size_t size;
  /* A vellumry_anchors. */
  int anchors;
  /* Re-flow lines at this many columns; 0: no wrapping. */
  size_t wrap;
  /* The page's own address: relative links and picture sources are
   * resolved against it. NULL: none. Copied by vellumry_converter_new. */
  const char *base_url;
  /* The character set of the bytes when the caller knows it (an HTTP
   * Content-Type's charset): a byte-order mark still overrides it. NULL:
   * sniffed as the program does (byte-order mark, <meta>, UTF-8, else
   * windows-1252). Copied by vellumry_converter_new. */
  const char *charset;
  /* VELLUMRY_WANT_* flags. */
  unsigned metadata;
  /* A vellumry_content. */
  int content;
  /* CSS selectors, a comma list each (the program's --include and
   * --exclude): after `content`, only what `include` matches is converted,
   * and what `exclude` matches is left out. NULL: none. Copied by
   * vellumry_converter_new; one it cannot read makes a converter whose
   * every conversion fails, saying where. */
  const char *include;
  const char *exclude;
  /* Nonzero: the Markdown opens with YAML front matter (title, the base URL
   * as source, description, lang), as the program's --front-matter. */
  int front_matter;
} vellumry_options;

typedef struct vellumry_converter vellumry_converter;
typedef struct vellumry_result vellumry_result;

/* The library's version, "MAJOR.MINOR.PATCH". */
VELLUMRY_API const char *vellumry_version(void);

/* The defaults: heading links, no wrapping, no base URL, the character set
 * sniffed, no metadata, the whole page, no selectors, no front matter. */
VELLUMRY_API void vellumry_options_init(vellumry_options *options);

/* A new converter with these options (NULL: the defaults). NULL only when
 * memory runs out. Options that cannot be used (a `size` the library does
 * not know, an anchors mode out of range, an unknown charset) make a
 * converter whose every conversion fails with that reason: see
 * vellumry_converter_error. */
VELLUMRY_API vellumry_converter *vellumry_converter_new(const vellumry_options *options);
VELLUMRY_API void vellumry_converter_free(vellumry_converter *converter);

/* Converts `length` bytes of HTML. On VELLUMRY_OK *result holds a result to
 * free with vellumry_result_free; otherwise *result is NULL and
 * vellumry_converter_error tells why. Any bytes of text convert, however
 * malformed the HTML. */
VELLUMRY_API int vellumry_convert(vellumry_converter *converter, const char *bytes, size_t length,
                                  vellumry_result **result);
/* The same for one page whose address and character set differ from the
 * converter's (each NULL: the converter's). */
VELLUMRY_API int vellumry_convert_page(vellumry_converter *converter, const char *bytes, size_t length,
                                       const char *base_url, const char *charset, vellumry_result **result);

/* The message of the converter's last failure ("" after a success). Valid
 * until the converter's next call. */
VELLUMRY_API const char *vellumry_converter_error(const vellumry_converter *converter);
/* A short text for an error code. */
VELLUMRY_API const char *vellumry_error_name(int code);

/* The Markdown, NUL-terminated; its length in bytes goes to *length unless
 * that is NULL. Owned by the result. */
VELLUMRY_API const char *vellumry_result_markdown(const vellumry_result *result, size_t *length);
/* The title, or NULL when the page has none or it was not asked for. */
VELLUMRY_API const char *vellumry_result_title(const vellumry_result *result);
/* The links, pictures' sources and warnings asked for: how many, and each
 * by index (NULL past the end). Owned by the result. A link's target or a
 * picture's source is resolved against the base URL when there is one
 * (an absolute one stays as the page wrote it, "#id" stays in the page);
 * links and pictures that would run script are left out, as the Markdown
 * leaves them out. */
VELLUMRY_API size_t vellumry_result_link_count(const vellumry_result *result);
VELLUMRY_API const char *vellumry_result_link(const vellumry_result *result, size_t index);
VELLUMRY_API size_t vellumry_result_image_count(const vellumry_result *result);
VELLUMRY_API const char *vellumry_result_image(const vellumry_result *result, size_t index);
VELLUMRY_API size_t vellumry_result_warning_count(const vellumry_result *result);
VELLUMRY_API const char *vellumry_result_warning(const vellumry_result *result, size_t index);
VELLUMRY_API void vellumry_result_free(vellumry_result *result);

#ifdef __cplusplus
}
#endif

#endif
