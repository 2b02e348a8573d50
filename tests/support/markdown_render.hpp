#pragma once
// Renders Markdown as a reader's renderer would (GitHub Flavored Markdown through
// cmark-gfm, raw HTML passed through), so tests can check what a page's text and
// attributes turn into once the Markdown is shown.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vellumry::testing {

// HTML of the Markdown with the GFM extensions (tables, strike-through, autolinks,
// task lists); raw HTML in the Markdown stays live, as with `cmark-gfm --unsafe`.
std::string render_gfm(std::string_view markdown);

// The start tags of an HTML rendering in order, lower-cased names only ("p", "a"...).
std::vector<std::string> rendered_elements(std::string_view html);

// The text a reader sees: tags removed, the renderer's character references decoded,
// whitespace runs folded to one space and trimmed.
std::string rendered_text(std::string_view html);

// The ids a reader's renderer gives rendered HTML, as GitHub gives them: each
// heading's text lower-cased, letters, numbers, marks, '_' and '-' kept, each
// space a '-', repeats numbered "-1", "-2"; and the ids of its <a id> anchors.
std::set<std::string> rendered_ids(std::string_view html);
// Every href and then every src of rendered HTML, as written there.
std::vector<std::string> rendered_targets(std::string_view html);

// What a reader should see of a page: the elements of the rendering in order
// and its text (compared without spaces: tags are not word breaks).
struct Rendering {
  const char* html;
  std::vector<std::string> elements;
  const char* text;
};

// Checks that `markdown`, converted from `expected.html`, renders as expected.
void expect_rendering(const Rendering& expected, std::string_view markdown);

}  // namespace vellumry::testing
