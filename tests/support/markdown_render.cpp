/*
 * Turns Markdown into HTML with cmark-gfm and picks that HTML apart by plain text search, without
 * an HTML parser. expect_rendering() ties it together: it renders once, then compares the element
 * names and the visible text with what the case expects. rendered_ids() builds on rendered_text()
 * to derive heading ids, and rendered_targets() collects link and image addresses, so the two can
 * be matched against each other. The searches rely on the form the renderer writes, such as
 * attribute values in double quotes.
 */
#include "support/markdown_render.hpp"

#include <gtest/gtest.h>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cmark-gfm-extension_api.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "util/text.hpp"

namespace vellumry::testing {

std::set<std::string> rendered_ids(std::string_view html) {
  std::set<std::string> ids;
  for (size_t at = html.find("<h"); at != std::string_view::npos; at = html.find("<h", at + 1)) {
    // "<h" also begins tags such as <hr />, so a digit from 1 to 6 must follow.
    if (at + 3 >= html.size() || html[at + 2] < '1' || html[at + 2] > '6') continue;
    const size_t start = html.find('>', at) + 1;
    const size_t end = html.find("</h", start);
    const std::string lower = text::to_lower(rendered_text(html.substr(start, end - start)));
    std::string slug;
    for (size_t pos = 0; pos < lower.size();) {
      const size_t from = pos;
      // next_code_point moves pos on, which is what advances the loop; the bytes from "from" to
      // pos are that one character, copied whole. "c++ tips" becomes "c-tips".
      const char32_t c = text::next_code_point(lower, pos);
      if (c == ' ') {
        slug += '-';
      } else if (c == '-' || text::is_word_character(c)) {
        slug.append(lower, from, pos - from);
      }
    }
    std::string given = slug;
    // Checks against every id given so far, not just equal headings: after "a" and "a-1", another
    // "a" becomes "a-2".
    for (int n = 1; ids.contains(given); ++n) given = slug + "-" + std::to_string(n);
    ids.insert(given);
  }
  // Anchors are added after all headings, so they do not influence the numbering above. Only tags
  // with id as their first attribute match.
  for (size_t at = html.find("<a id=\""); at != std::string_view::npos; at = html.find("<a id=\"", at + 1)) {
    const size_t start = at + 7;
    ids.insert(std::string(html.substr(start, html.find('"', start) - start)));
  }
  return ids;
}

std::vector<std::string> rendered_targets(std::string_view html) {
  std::vector<std::string> targets;
  for (const std::string_view open : {std::string_view("href=\""), std::string_view("src=\"")}) {
    for (size_t at = html.find(open); at != std::string_view::npos; at = html.find(open, at + 1)) {
      // The value stays escaped as in the HTML, so "&" still reads "&amp;". Repeated targets are
      // kept.
      const size_t start = at + open.size();
      targets.emplace_back(html.substr(start, html.find('"', start) - start));
    }
  }
  return targets;
}

std::string render_gfm(std::string_view markdown) {
  // Registration has to come before the lookup by name, and the extensions must be attached before
  // any text is fed, since they take part in parsing.
  cmark_gfm_core_extensions_ensure_registered();
  const int options = CMARK_OPT_UNSAFE;
  std::unique_ptr<cmark_parser, void (*)(cmark_parser*)> parser(cmark_parser_new(options),
                                                                 cmark_parser_free);
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
    cmark_syntax_extension* ext = cmark_find_syntax_extension(name);
    if (ext == nullptr) throw std::runtime_error(std::string("cmark-gfm extension missing: ") + name);
    cmark_parser_attach_syntax_extension(parser.get(), ext);
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, void (*)(cmark_node*)> doc(cmark_parser_finish(parser.get()),
                                                         cmark_node_free);
  // The renderer needs the unsafe option too, or it would leave raw HTML out. The string it
  // returns belongs to the caller, hence the copy and the free.
  char* html = cmark_render_html(doc.get(), options, cmark_parser_get_syntax_extensions(parser.get()));
  std::string out(html);
  std::free(html);
  return out;
}

std::vector<std::string> rendered_elements(std::string_view html) {
  std::vector<std::string> names;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] != '<' || i + 1 >= html.size()) continue;
    size_t j = i + 1;
    // Requiring a letter right after '<' passes over end tags and comments.
    if (!std::isalpha(static_cast<unsigned char>(html[j]))) continue;
    std::string name;
    while (j < html.size() && (std::isalnum(static_cast<unsigned char>(html[j])) || html[j] == '-')) {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[j])));
      ++j;
    }
    names.push_back(std::move(name));
  }
  return names;
}

// Tags are removed before references are decoded: the other way round, "&lt;b&gt;" would turn into
// "<b>" and vanish as a tag. A '<' that is never closed drops the rest.
std::string rendered_text(std::string_view html) {
  std::string raw;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      size_t end = html.find('>', i);
      if (end == std::string_view::npos) break;
      // The space keeps neighbouring blocks apart: "<p>a</p><p>b</p>" gives "a b", not "ab".
      raw += ' ';
      i = end;
      continue;
    }
    raw += html[i];
  }
  // The renderer escapes only these four, plus numeric references for the rest.
  std::string decoded;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '&') {
      static const std::pair<std::string_view, std::string_view> refs[] = {
          {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}};
      bool done = false;
      for (const auto& [ref, ch] : refs) {
        if (std::string_view(raw).substr(i, ref.size()) == ref) {
          decoded += ch;
          // Skips the whole reference, so its result is not decoded again: "&amp;lt;" gives
          // "&lt;".
          i += ref.size() - 1;
          done = true;
          break;
        }
      }
      if (done) continue;
    }
    decoded += raw[i];
  }
  std::string text;
  for (char c : decoded) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!text.empty() && text.back() != ' ') text += ' ';
    } else {
      text += c;
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

namespace {

// rendered_text() puts a space where each tag stood, so "<em>a</em>b" reads "a b"; dropping spaces
// on both sides lets it match "ab".
std::string without_spaces(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n') out.push_back(c);
  return out;
}

}  // namespace

// Both checks are EXPECTs, so a wrong element list does not hide a wrong text. expected.html is
// only shown in the message and is not converted here.
void expect_rendering(const Rendering& expected, std::string_view markdown) {
  const std::string html = render_gfm(markdown);
  EXPECT_EQ(rendered_elements(html), expected.elements)
      << expected.html << "\nMarkdown: " << markdown << "HTML: " << html;
  EXPECT_EQ(without_spaces(rendered_text(html)), without_spaces(expected.text))
      << expected.html << "\nMarkdown: " << markdown << "HTML: " << html;
}

}  // namespace vellumry::testing
