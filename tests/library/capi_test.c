/* The C interface as a C program sees it, linked with the shared library:
 *   capi_test interface   options, metadata, errors, bad input
 *   capi_test threads     many converters on many threads at once, each
 *                         giving what one converter alone gives
 * Prints each failed check and exits with 1 when there is one. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vellumry.h"

static int failures = 0;

#define CHECK(condition)                                                 \
  do {                                                                   \
    if (!(condition)) {                                                  \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                        \
    }                                                                    \
  } while (0)

static void check_text(const char *what, const char *got, const char *want) {
  if (got == NULL && want == NULL) return;
  if (got == NULL || want == NULL || strcmp(got, want) != 0) {
    fprintf(stderr, "%s:\n  got:  %s\n  want: %s\n", what, got ? got : "(null)", want ? want : "(null)");
    ++failures;
  }
}

/* The Markdown of one page with these options, or NULL (the message printed)
 * when it did not convert. The caller frees it. */
static char *convert_with(const vellumry_options *options, const char *html, size_t length) {
  vellumry_converter *converter = vellumry_converter_new(options);
  vellumry_result *result = NULL;
  char *markdown = NULL;
  if (vellumry_convert(converter, html, length, &result) == VELLUMRY_OK) {
    size_t size = 0;
    const char *text = vellumry_result_markdown(result, &size);
    markdown = malloc(size + 1);
    memcpy(markdown, text, size + 1);
    CHECK(strlen(markdown) == size);
  } else {
    fprintf(stderr, "conversion failed: %s\n", vellumry_converter_error(converter));
  }
  vellumry_result_free(result);
  vellumry_converter_free(converter);
  return markdown;
}

struct option_case {
  const char *name;
  vellumry_anchors anchors;
  size_t wrap;
  const char *base_url;
  const char *charset;
  const char *html;
  const char *markdown;
};

static const struct option_case option_cases[] = {
    {"defaults", VELLUMRY_ANCHORS_HEADING_LINKS, 0, NULL, NULL, "<h1>Title</h1><p>Some <b>bold</b> text.</p>",
     "# Title\n\nSome **bold** text.\n"},
    {"heading links", VELLUMRY_ANCHORS_HEADING_LINKS, 0, NULL, NULL,
     "<h2>Intro</h2><p id=p>x</p><p><a href=#p>to x</a></p>", "## Intro\n\nx\n\n[to x](#intro)\n"},
    {"html anchors", VELLUMRY_ANCHORS_HTML, 0, NULL, NULL, "<h2>Intro</h2><p id=p>x</p><p><a href=#p>to x</a></p>",
     "## Intro\n\n<a id=\"p\"></a>x\n\n[to x](#p)\n"},
    {"wrapped", VELLUMRY_ANCHORS_HEADING_LINKS, 20, NULL, NULL,
     "<p>one two three four five six seven eight</p>", "one two three four\nfive six seven eight\n"},
    {"base URL", VELLUMRY_ANCHORS_HEADING_LINKS, 0, "https://example.com/docs/page.html", NULL,
     "<p><a href=other.html>o</a> <img src=/p.png alt=p></p>",
     "[o](https://example.com/docs/other.html) ![p](https://example.com/p.png)\n"},
    {"charset given", VELLUMRY_ANCHORS_HEADING_LINKS, 0, NULL, "iso-8859-1", "<p>caf\xe9</p>", "caf\xc3\xa9\n"},
    {"charset sniffed from meta", VELLUMRY_ANCHORS_HEADING_LINKS, 0, NULL, NULL,
     "<meta charset=windows-1251><p>\xcf\xf0\xe8</p>", "\xd0\x9f\xd1\x80\xd0\xb8\n"},
    {"malformed HTML", VELLUMRY_ANCHORS_HEADING_LINKS, 0, NULL, NULL, "<table><td>a<td>b</tr><p><<b>x", NULL},
    {"empty", VELLUMRY_ANCHORS_HEADING_LINKS, 0, NULL, NULL, "", ""},
};

static void test_options(void) {
  size_t i;
  for (i = 0; i < sizeof option_cases / sizeof option_cases[0]; ++i) {
    const struct option_case *c = &option_cases[i];
    vellumry_options options;
    char *markdown;
    vellumry_options_init(&options);
    options.anchors = c->anchors;
    options.wrap = c->wrap;
    options.base_url = c->base_url;
    options.charset = c->charset;
    markdown = convert_with(&options, c->html, strlen(c->html));
    if (c->markdown) {
      check_text(c->name, markdown, c->markdown);
    } else {
      /* Anything converts: some Markdown comes out. */
      CHECK(markdown != NULL && markdown[0] != '\0');
    }
    free(markdown);
  }
  {
    /* No options at all are the defaults. */
    char *markdown = convert_with(NULL, "<h1>Title</h1>", 14);
    check_text("null options", markdown, "# Title\n");
    free(markdown);
  }
  {
    /* A page's own address and character set stand for the converter's. */
    vellumry_options options;
    vellumry_converter *converter;
    vellumry_result *result = NULL;
    vellumry_options_init(&options);
    options.base_url = "https://a.example/";
    converter = vellumry_converter_new(&options);
    CHECK(vellumry_convert_page(converter, "<a href=x>\xe9</a>", 14, "https://b.example/d/", "windows-1252",
                                &result) == VELLUMRY_OK);
    check_text("page's own address", vellumry_result_markdown(result, NULL), "[\xc3\xa9](https://b.example/d/x)\n");
    vellumry_result_free(result);
    CHECK(vellumry_convert(converter, "<a href=x>y</a>", 15, &result) == VELLUMRY_OK);
    check_text("converter's address again", vellumry_result_markdown(result, NULL), "[y](https://a.example/x)\n");
    vellumry_result_free(result);
    vellumry_converter_free(converter);
  }
}

static void test_metadata(void) {
  static const char page[] =
      "<html><head><title>  The\n  page </title></head><body>"
      "<p><a href=a.html>a</a> <a href='javascript:alert(1)'>s</a> <a href=#top>t</a>"
      " <a href=https://other.example/x>o</a></p>"
      "<img src=pic.png><img src=''><img src=data:image/png;base64,AAAA></body></html>";
  vellumry_options options;
  vellumry_converter *converter;
  vellumry_result *result = NULL;
  vellumry_options_init(&options);
  options.base_url = "https://site.example/dir/index.html";
  options.metadata = VELLUMRY_WANT_TITLE | VELLUMRY_WANT_LINKS | VELLUMRY_WANT_IMAGES | VELLUMRY_WANT_WARNINGS;
  converter = vellumry_converter_new(&options);
  CHECK(vellumry_convert(converter, page, sizeof page - 1, &result) == VELLUMRY_OK);
  check_text("title", vellumry_result_title(result), "The page");
  CHECK(vellumry_result_link_count(result) == 3);
  check_text("link 0", vellumry_result_link(result, 0), "https://site.example/dir/a.html");
  check_text("link 1", vellumry_result_link(result, 1), "#top");
  check_text("link 2", vellumry_result_link(result, 2), "https://other.example/x");
  CHECK(vellumry_result_link(result, 3) == NULL);
  CHECK(vellumry_result_image_count(result) == 2);
  check_text("image 0", vellumry_result_image(result, 0), "https://site.example/dir/pic.png");
  check_text("image 1", vellumry_result_image(result, 1), "data:image/png;base64,AAAA");
  CHECK(vellumry_result_warning_count(result) == 0);
  vellumry_result_free(result);

  /* Bytes that declare nothing and are not UTF-8 are read as windows-1252, with a warning. */
  CHECK(vellumry_convert(converter, "<p>caf\xe9</p>", 11, &result) == VELLUMRY_OK);
  check_text("guessed", vellumry_result_markdown(result, NULL), "caf\xc3\xa9\n");
  CHECK(vellumry_result_warning_count(result) == 1);
  check_text("warning", vellumry_result_warning(result, 0),
             "Warning: 'the page' declares no character set and is not UTF-8: read as windows-1252");
  CHECK(vellumry_result_title(result) == NULL);
  vellumry_result_free(result);
  vellumry_converter_free(converter);

  /* Nothing asked, nothing given. */
  converter = vellumry_converter_new(NULL);
  CHECK(vellumry_convert(converter, page, sizeof page - 1, &result) == VELLUMRY_OK);
  CHECK(vellumry_result_title(result) == NULL);
  CHECK(vellumry_result_link_count(result) == 0 && vellumry_result_image_count(result) == 0);
  vellumry_result_free(result);
  vellumry_converter_free(converter);
}

/* A site's page: navigation, the article, a footer. */
static const char site_page[] =
    "<html lang=en><head><title>Guide</title><meta name=description content='How to'></head><body>"
    "<nav><a href=/>Home</a> <a href=/docs>Docs</a></nav><main><h1 id=s>Start<a href='#s'>\xc2\xb6</a></h1>"
    "<p>First steps.</p><p class=ad>Buy now.</p></main><footer>Footer text</footer></body></html>";

struct content_case {
  const char *name;
  int content;
  const char *include;
  const char *exclude;
  int front_matter;
  const char *base_url;
  const char *markdown;
};

static const struct content_case content_cases[] = {
    {"the whole page", VELLUMRY_CONTENT_ALL, NULL, NULL, 0, NULL,
     "[Home](/) [Docs](/docs)\n\n# Start[\xc2\xb6](#start)\n\nFirst steps.\n\nBuy now.\n\nFooter text\n"},
    {"main content", VELLUMRY_CONTENT_MAIN, NULL, NULL, 0, NULL, "# Start\n\nFirst steps.\n\nBuy now.\n"},
    {"main content, one left out", VELLUMRY_CONTENT_MAIN, NULL, ".ad", 0, NULL, "# Start\n\nFirst steps.\n"},
    {"a comma list kept", VELLUMRY_CONTENT_ALL, "h1, .ad", NULL, 0, NULL, "# Start[\xc2\xb6](#start)\n\nBuy now.\n"},
    {"front matter, its source without credentials", VELLUMRY_CONTENT_MAIN, "p", ".ad", 1,
     "https://user:secret@docs.example/guide.html",
     "---\ntitle: \"Guide\"\nsource: \"https://docs.example/guide.html\"\ndescription: \"How to\"\nlang: \"en\"\n"
     "---\n\nFirst steps.\n"},
};

static void test_content(void) {
  size_t i;
  vellumry_options options;
  vellumry_converter *converter;
  vellumry_result *result = NULL;
  for (i = 0; i < sizeof content_cases / sizeof content_cases[0]; ++i) {
    const struct content_case *c = &content_cases[i];
    char *markdown;
    vellumry_options_init(&options);
    options.content = c->content;
    options.include = c->include;
    options.exclude = c->exclude;
    options.front_matter = c->front_matter;
    options.base_url = c->base_url;
    markdown = convert_with(&options, site_page, sizeof site_page - 1);
    check_text(c->name, markdown, c->markdown);
    free(markdown);
  }
  /* What the program warns of, the result tells. */
  vellumry_options_init(&options);
  options.content = VELLUMRY_CONTENT_MAIN;
  options.include = "table";
  options.metadata = VELLUMRY_WANT_WARNINGS;
  converter = vellumry_converter_new(&options);
  CHECK(vellumry_convert(converter, site_page, sizeof site_page - 1, &result) == VELLUMRY_OK);
  check_text("nothing included", vellumry_result_markdown(result, NULL), "");
  CHECK(vellumry_result_warning_count(result) == 1);
  check_text("include warning", vellumry_result_warning(result, 0), "Warning: no element matches --include");
  vellumry_result_free(result);
  vellumry_converter_free(converter);
  /* A caller whose options end before `content` converts the whole page. */
  vellumry_options_init(&options);
  options.size = offsetof(vellumry_options, content);
  options.content = VELLUMRY_CONTENT_MAIN; /* past the caller's size: never read */
  {
    char *markdown = convert_with(&options, site_page, sizeof site_page - 1);
    check_text("older options", markdown, content_cases[0].markdown);
    free(markdown);
  }
}

struct refusal_case {
  const char *name;
  size_t size; /* 0: the full size */
  int anchors;
  const char *charset;
  unsigned metadata;
  int code;
  const char *message;
  int content;
  const char *include;
  const char *exclude;
};

static const struct refusal_case refusal_cases[] = {
    {"options never filled", 1, 0, NULL, 0, VELLUMRY_ERROR_INVALID_ARGUMENT,
     "vellumry_options.size is 1: fill the options with vellumry_options_init", 0, NULL, NULL},
    {"anchors out of range", 0, 7, NULL, 0, VELLUMRY_ERROR_INVALID_ARGUMENT,
     "vellumry_options.anchors is 7: not a mode", 0, NULL, NULL},
    {"unknown charset", 0, 0, "klingon", 0, VELLUMRY_ERROR_UNKNOWN_CHARSET, "Unknown character set 'klingon'", 0, NULL, NULL},
    {"unknown metadata", 0, 0, NULL, 64, VELLUMRY_ERROR_INVALID_ARGUMENT,
     "vellumry_options.metadata has flags this library does not know", 0, NULL, NULL},
    {"content out of range", 0, 0, NULL, 0, VELLUMRY_ERROR_INVALID_ARGUMENT,
     "vellumry_options.content is 2: not a mode", 2, NULL, NULL},
    {"include unreadable", 0, 0, NULL, 0, VELLUMRY_ERROR_INVALID_ARGUMENT,
     "vellumry_options.include 'a[' is no selector: expected an attribute name at position 3", 0, "a[", NULL},
    {"exclude unreadable", 0, 0, NULL, 0, VELLUMRY_ERROR_INVALID_ARGUMENT,
     "vellumry_options.exclude 'div >' is no selector: expected a selector at position 6", 0, "p", "div >"},
};

static void test_errors(void) {
  size_t i;
  vellumry_converter *converter;
  vellumry_result *result = (vellumry_result *)&result;
  for (i = 0; i < sizeof refusal_cases / sizeof refusal_cases[0]; ++i) {
    const struct refusal_case *c = &refusal_cases[i];
    vellumry_options options;
    vellumry_options_init(&options);
    if (c->size) options.size = c->size;
    options.anchors = c->anchors;
    options.charset = c->charset;
    options.metadata = c->metadata;
    options.content = c->content;
    options.include = c->include;
    options.exclude = c->exclude;
    converter = vellumry_converter_new(&options);
    CHECK(converter != NULL);
    if (vellumry_convert(converter, "<p>x</p>", 8, &result) != c->code) {
      fprintf(stderr, "%s: code %s\n", c->name, vellumry_error_name(vellumry_convert(converter, "", 0, &result)));
      ++failures;
    }
    CHECK(result == NULL);
    check_text(c->name, vellumry_converter_error(converter), c->message);
    vellumry_converter_free(converter);
  }

  /* A caller built against an older header, whose options end before
   * `metadata`, gets the defaults for what it lacks. */
  {
    vellumry_options options;
    vellumry_options_init(&options);
    options.size = offsetof(vellumry_options, metadata);
    options.metadata = 99; /* past the caller's size: never read */
    converter = vellumry_converter_new(&options);
    CHECK(vellumry_convert(converter, "<title>t</title>", 16, &result) == VELLUMRY_OK);
    CHECK(vellumry_result_title(result) == NULL);
    vellumry_result_free(result);
    vellumry_converter_free(converter);
  }

  converter = vellumry_converter_new(NULL);
  CHECK(vellumry_convert(converter, "<p>x</p>", 8, NULL) == VELLUMRY_ERROR_INVALID_ARGUMENT);
  check_text("no result", vellumry_converter_error(converter), "vellumry_convert: result is NULL");
  CHECK(vellumry_convert(converter, NULL, 3, &result) == VELLUMRY_ERROR_INVALID_ARGUMENT);
  CHECK(vellumry_convert(NULL, "x", 1, &result) == VELLUMRY_ERROR_INVALID_ARGUMENT);
  CHECK(vellumry_convert(converter, NULL, 0, &result) == VELLUMRY_OK);
  check_text("no bytes", vellumry_result_markdown(result, NULL), "");
  vellumry_result_free(result);
  CHECK(vellumry_convert_page(converter, "x", 1, NULL, "no-such-set", &result) == VELLUMRY_ERROR_UNKNOWN_CHARSET);
  check_text("page's unknown charset", vellumry_converter_error(converter), "Unknown character set 'no-such-set'");
  /* Binary bytes are refused as the program refuses them; the converter goes on. */
  CHECK(vellumry_convert(converter, "GIF89a\0\0\0\0", 10, &result) == VELLUMRY_ERROR_NOT_TEXT);
  check_text("binary", vellumry_converter_error(converter), "stream did not contain valid UTF-8");
  CHECK(vellumry_convert(converter, "<i>x</i>", 8, &result) == VELLUMRY_OK);
  check_text("after a failure", vellumry_result_markdown(result, NULL), "*x*\n");
  check_text("error after a success", vellumry_converter_error(converter), "");
  vellumry_result_free(result);
  vellumry_converter_free(converter);

  /* Freeing nothing is nothing; the accessors take NULL. */
  vellumry_result_free(NULL);
  vellumry_converter_free(NULL);
  CHECK(vellumry_result_markdown(NULL, NULL) == NULL);
  CHECK(vellumry_result_link_count(NULL) == 0);
  check_text("error name", vellumry_error_name(VELLUMRY_ERROR_NOT_TEXT), "not text");
  check_text("version", vellumry_version(), VELLUMRY_TEST_VERSION);
}

/* Pages of every kind, converted alone first and then by many threads. */
#define PAGES 6
#define THREADS 8
#define ROUNDS 40
static char *pages[PAGES];
static char *alone[PAGES];

static char *make_page(int kind) {
  size_t capacity = 1 << 16, used = 0;
  char *page = malloc(capacity);
  int i;
  for (i = 0; i < 200; ++i) {
    const char *piece;
    switch (kind) {
      case 0: piece = "<h2 id=s>Section</h2><p>Text <a href=#s>back</a> and <code>code</code>.</p>"; break;
      case 1: piece = "<table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td><b>2</b></td></tr></table>"; break;
      case 2: piece = "<ul><li>one<ul><li>two</li></ul></li></ul><blockquote><p>q</p></blockquote>"; break;
      case 3: piece = "<pre class=language-c><code>int x = 1;\n</code></pre><hr>"; break;
      case 4: piece = "<div><span><em><strong>deep</strong></em></span></div><img src=a.png alt=a>"; break;
      default: piece = "<p>caf\xe9 &amp; <br>more</p>"; break;
    }
    memcpy(page + used, piece, strlen(piece));
    used += strlen(piece);
  }
  page[used] = '\0';
  return page;
}

struct worker {
  pthread_t thread;
  int index;
  int mismatches;
};

static void *convert_pages(void *argument) {
  struct worker *worker = argument;
  vellumry_options options;
  vellumry_converter *converter;
  int round;
  vellumry_options_init(&options);
  options.base_url = "https://example.com/";
  options.metadata = VELLUMRY_WANT_TITLE | VELLUMRY_WANT_LINKS | VELLUMRY_WANT_WARNINGS;
  converter = vellumry_converter_new(&options);
  for (round = 0; round < ROUNDS; ++round) {
    const int page = (worker->index + round) % PAGES;
    vellumry_result *result = NULL;
    if (vellumry_convert(converter, pages[page], strlen(pages[page]), &result) != VELLUMRY_OK ||
        strcmp(vellumry_result_markdown(result, NULL), alone[page]) != 0)
      ++worker->mismatches;
    vellumry_result_free(result);
  }
  vellumry_converter_free(converter);
  return NULL;
}

static void test_threads(void) {
  vellumry_options options;
  struct worker workers[THREADS];
  int i;
  vellumry_options_init(&options);
  options.base_url = "https://example.com/";
  for (i = 0; i < PAGES; ++i) {
    pages[i] = make_page(i);
    alone[i] = convert_with(&options, pages[i], strlen(pages[i]));
    CHECK(alone[i] != NULL);
  }
  for (i = 0; i < THREADS; ++i) {
    workers[i].index = i;
    workers[i].mismatches = 0;
    CHECK(pthread_create(&workers[i].thread, NULL, convert_pages, &workers[i]) == 0);
  }
  for (i = 0; i < THREADS; ++i) {
    pthread_join(workers[i].thread, NULL);
    if (workers[i].mismatches) {
      fprintf(stderr, "thread %d: %d pages differ from a converter alone\n", i, workers[i].mismatches);
      ++failures;
    }
  }
  for (i = 0; i < PAGES; ++i) {
    free(pages[i]);
    free(alone[i]);
  }
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "interface") == 0) {
    test_options();
    test_metadata();
    test_content();
    test_errors();
  } else if (argc == 2 && strcmp(argv[1], "threads") == 0) {
    test_threads();
  } else {
    fprintf(stderr, "usage: %s interface|threads\n", argv[0]);
    return 2;
  }
  if (failures) fprintf(stderr, "%d failed checks\n", failures);
  return failures ? 1 : 0;
}
