/*
 * Recovers the TeX source of a formula from the HTML that shows it, and whether the formula is
 * displayed or inline. math_source picks a reader by element name and, for span and div, by class.
 * Each successful path ends in tex_of, so a formula that is blank after trimming comes back as
 * nullopt, just like an element that holds none. The functions only read the tree and keep no
 * state between calls.
 */
#include "converter/math.hpp"

#include "util/ascii.hpp"
#include "util/text.hpp"

namespace vellumry::converter {

namespace {

// The class attribute holds `token` as one of its space-separated names.
bool has_class(const html::DocumentTree& tree, html::NodeId element, std::string_view token) {
  const auto value = tree.attribute(element, "class");
  if (!value) return false;
  std::string_view rest = *value;
  while (!rest.empty()) {
    const size_t start = rest.find_first_not_of(" \t\n\f\r");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    // The last name has no whitespace after it, so npos is cut to the length of what remains.
    // Whole names are compared: "katex-display" does not count as "katex".
    const size_t end = std::min(rest.find_first_of(" \t\n\f\r"), rest.size());
    if (rest.substr(0, end) == token) return true;
    rest.remove_prefix(end);
  }
  return false;
}

// The trimmed text is copied into the result, because delimited_source passes a view of its own
// local string.
std::optional<MathSource> tex_of(std::string_view tex, bool display) {
  const std::string_view kept = text::trim_white_space(tex);
  if (kept.empty()) return std::nullopt;
  return MathSource{std::string(kept), display};
}

// MathML: the TeX annotation of its semantics, else its alttext.
std::optional<MathSource> mathml_source(const html::DocumentTree& tree, html::NodeId math) {
  const auto display_attribute = tree.attribute(math, "display");
  const bool display = display_attribute && text::ascii_iequals(*display_attribute, "block");
  html::NodeId n = tree.first_child(math);
  while (n != html::kNoNode) {
    if (tree.is_element(n) && tree.local_name(n) == "annotation") {
      const auto encoding = tree.attribute(n, "encoding");
      // A blank annotation does not end the search: a later one, or the alttext, can still supply
      // the source.
      if (encoding && text::ascii_iequals(text::trim_white_space(*encoding), "application/x-tex"))
        if (auto source = tex_of(tree.text_content(n), display)) return source;
    }
    if (tree.first_child(n) != html::kNoNode) {
      n = tree.first_child(n);
      continue;
    }
    while (n != math && tree.next_sibling(n) == html::kNoNode) n = tree.parent(n);
    // Climbing back to `math` means its subtree is exhausted; without this stop the walk would go
    // on into the siblings of `math`.
    if (n == math) break;
    n = tree.next_sibling(n);
  }
  if (const auto alt = tree.attribute(math, "alttext")) return tex_of(*alt, display);
  return std::nullopt;
}

// The first math element below `element` (KaTeX puts one beside its own HTML).
html::NodeId math_below(const html::DocumentTree& tree, html::NodeId element) {
  html::NodeId n = tree.first_child(element);
  while (n != html::kNoNode) {
    if (tree.is_element(n) && tree.local_name(n) == "math") return n;
    if (tree.first_child(n) != html::kNoNode) {
      n = tree.first_child(n);
      continue;
    }
    while (n != element && tree.next_sibling(n) == html::kNoNode) n = tree.parent(n);
    if (n == element) break;
    n = tree.next_sibling(n);
  }
  return html::kNoNode;
}

// \(...\) or \[...\] as the element's whole text, which is text only.
std::optional<MathSource> delimited_source(const html::DocumentTree& tree, html::NodeId element) {
  for (html::NodeId n = tree.first_child(element); n != html::kNoNode; n = tree.next_sibling(n))
    if (!tree.is_text(n)) return std::nullopt;
  const std::string all = tree.text_content(element);
  const std::string_view t = text::trim_white_space(all);
  // The length test keeps t[0] valid for empty text and size() - 4 from wrapping. "\(x\)" has five
  // characters, so substr(2, 1) yields "x"; "\(\)" passes here but leaves nothing, which tex_of
  // rejects.
  if (t.size() < 4 || t[0] != '\\') return std::nullopt;
  if (t.starts_with("\\(") && t.ends_with("\\)")) return tex_of(t.substr(2, t.size() - 4), false);
  if (t.starts_with("\\[") && t.ends_with("\\]")) return tex_of(t.substr(2, t.size() - 4), true);
  return std::nullopt;
}

}  // namespace

std::optional<MathSource> math_source(const html::DocumentTree& tree, html::NodeId element) {
  if (!tree.is_element(element)) return std::nullopt;
  const std::string_view name = tree.local_name(element);
  if (name == "math") return mathml_source(tree, element);
  if (name == "script") {
    const auto type = tree.attribute(element, "type");
    if (!type) return std::nullopt;
    const std::string_view t = text::trim_white_space(*type);
    if (!text::ascii_istarts_with(t, "math/tex")) return std::nullopt;
    const std::string_view parameters = t.substr(8);
    // "math/tex" must end there or be followed by a parameter: "math/tex; mode=display" goes on,
    // "math/texture" is refused.
    if (!parameters.empty() && parameters.front() != ';' && parameters.front() != ' ') return std::nullopt;
    std::string lower(parameters);
    for (char& c : lower) c = text::to_ascii_lower(c);
    return tex_of(tree.text_content(element), lower.find("mode=display") != std::string::npos);
  }
  if (name != "span" && name != "div") return std::nullopt;
  // Most classes name neither: one look at the attribute settles them.
  const auto classes = tree.attribute(element, "class");
  // Only a cheap substring filter: "mathematics" gets past it and is turned down by the has_class
  // tests below.
  if (!classes || (classes->find("math") == std::string_view::npos && classes->find("katex") == std::string_view::npos))
    return std::nullopt;
  const bool katex_display = has_class(tree, element, "katex-display");
  if (katex_display || has_class(tree, element, "katex")) {
    const html::NodeId math = math_below(tree, element);
    if (math == html::kNoNode) return std::nullopt;
    auto source = mathml_source(tree, math);
    // The class can only turn display on; a math element marked as block inside a plain "katex"
    // element stays displayed.
    if (source && katex_display) source->display = true;
    return source;
  }
  if (has_class(tree, element, "math")) return delimited_source(tree, element);
  return std::nullopt;
}

}  // namespace vellumry::converter
