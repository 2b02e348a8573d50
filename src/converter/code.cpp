// Fenced code blocks and inline code spans: text taken verbatim.
#include <algorithm>

#include "converter/converter.hpp"
#include "converter/language.hpp"
#include "converter/math.hpp"
#include "util/text.hpp"

namespace vellumry::converter {

namespace {

constexpr size_t kLongestCodeSpanDelimiter = 80;

size_t longest_backtick_run(std::string_view code) {
  size_t longest = 0;
  size_t run = 0;
  for (char c : code) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// The longest run of c standing at the start of a line after its
// indentation. Inside a list item a line's indentation counts from the
// item's content, so a run indented by a tab or by more than three spaces
// can still close a fence there.
size_t longest_fence_run(std::string_view code, char c) {
  size_t longest = 0;
  size_t line_start = 0;
  // Code rarely holds a carriage return: without one, each line's end is
  // found by one search instead of a test of every byte.
  const bool returns = code.find('\r') != std::string_view::npos;
  while (line_start < code.size()) {
    size_t pos = line_start;
    while (pos < code.size() && (code[pos] == ' ' || code[pos] == '\t')) ++pos;
    size_t run = 0;
    while (pos + run < code.size() && code[pos + run] == c) ++run;
    longest = std::max(longest, run);
    size_t end = pos + run;
    if (returns) {
      while (end < code.size() && code[end] != '\n' && code[end] != '\r') ++end;
    } else {
      end = std::min(code.find('\n', end), code.size());
    }
    if (end == code.size()) break;
    line_start = end + 1;
  }
  return longest;
}

}  // namespace

void MarkdownConverter::code_block(NodeId element) {
  // Where the output is one line (a heading, a link's text, a table cell) a
  // fence would end up mid-line, and the closing one would open a code block
  // swallowing the rest of the page: the code is a code span there.
  if (lines_.one_line() || lines_.cell().depth > 0) {
    inline_code(element);
    return;
  }
  lines_.ensure_blank_line();
  auto pre_class = tree_.attribute(element, "class");
  std::string lang = pre_class ? detect_language(*pre_class) : std::string();

  // The language may come from the first code child; the text comes from it
  // only when it is all the pre holds, so that no text of the pre is lost.
  NodeId source = element;
  NodeId first_code = html::kNoNode;
  bool only_code = true;
  for (NodeId child : tree_.children(element)) {
    if (tree_.is_element(child) && tree_.local_name(child) == "code" && first_code == html::kNoNode) {
      first_code = child;
    } else if (tree_.is_element(child) || (tree_.is_text(child) && !text::trim_white_space(tree_.text(child)).empty())) {
      only_code = false;
    }
  }
  if (first_code != html::kNoNode) {
    auto code_class = tree_.attribute(first_code, "class");
    if (lang.empty() && code_class) lang = detect_language(*code_class);
    if (only_code) source = first_code;
  }

  std::string code = tree_.text_content(source);
  // Inside containers its lines and fences each carry their prefixes.
  if (lines_.prefixes().any()) {
    const auto lines = static_cast<std::uint64_t>(std::ranges::count(code, '\n') + std::ranges::count(code, '\r')) + 3;
    if (!lines_.prefixes().lines_fit(lines)) {
      inline_code(element);
      return;
    }
  }
  // A grave accent in the info string would end a backtick fence's meaning.
  std::string fence = code.find("```") != std::string::npos || lang.find('`') != std::string::npos ? "~~~" : "```";
  // A line of the code that is itself a fence of the same kind would close the
  // block early and let the rest be read as Markdown and HTML; a longer fence
  // cannot be closed by it.
  const size_t inner = longest_fence_run(code, fence[0]);
  if (inner >= fence.size()) fence.assign(inner + 1, fence[0]);

  // Line ends become line feeds, in place.
  std::string& body = code;
  if (const size_t first_cr = body.find('\r'); first_cr != std::string::npos) {
    size_t written = first_cr;
    for (size_t i = first_cr; i < body.size(); ++i) {
      if (body[i] == '\r') {
        body[written++] = '\n';
        if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
      } else {
        body[written++] = body[i];
      }
    }
    body.resize(written);
  }

  // Ids inside the code have their places before it: code holds no anchor.
  descendant_anchors(element, AnchorForm::Block);
  lines_.push_structure(fence);
  lines_.push_structure(lang);
  lines_.push_newline();
  const size_t body_start = lines_.out().size();
  lines_.push_structure(body);
  // An empty pre is the closing fence right under the opening one: a line
  // between them would be a line of code.
  if (!body.empty() && body.back() != '\n') lines_.push_newline();
  lines_.note_code_body(body_start, lines_.out().size());
  lines_.push_structure(fence);
  lines_.push_newline();
}

void MarkdownConverter::inline_code(NodeId element) {
  descendant_anchors(element, AnchorForm::Inline);
  std::string code = tree_.text_content(element);
  // An empty span would be a bare "``": shown as text, and to a renderer an
  // opener that upsets the code spans after it.
  if (code.empty()) return;
  // Two spans with nothing between would join their delimiters into one run
  // ("`a``b`"), which closes neither and can leave HTML in the code live: a
  // span right after another is written as one span with both texts.
  const bool joins = last_code_span_ && markers_.waiting.empty() && !lines_.cell().space_pending &&
                     lines_.out().size() == last_code_span_->start + last_code_span_->written.size() &&
                     lines_.out().compare(last_code_span_->start, std::string::npos, last_code_span_->written) == 0;
  const size_t longest = longest_backtick_run(joins ? last_code_span_->code + code : code);
  // A renderer takes no run of more than 80 backticks for a span's
  // delimiter: such a span would stay text with its code live as Markdown and
  // HTML, so code holding a run of 80 is written as escaped text instead
  // (after the span before it, which stays as it is).
  if (longest >= kLongestCodeSpanDelimiter) {
    last_code_span_.reset();
    text_rule(code);
    return;
  }
  if (joins) {
    code.insert(0, last_code_span_->code);
    lines_.take_back_to(last_code_span_->start);
  }
  last_code_span_.reset();
  // A code span shows a line ending as a space; written as spaces, a blank
  // line in the code cannot end the span and let the rest become live HTML.
  for (char& c : code)
    if (c == '\n' || c == '\r') c = ' ';
  std::string delimiter(longest + 1, '`');
  const bool padded = !code.empty() && (code.front() == '`' || code.back() == '`' || code.front() == ' ' ||
                                        code.back() == ' ');
  lines_.push_text(delimiter);
  // Where the span starts: markers waiting for content go out before it.
  const size_t start = lines_.out().size() - delimiter.size();
  if (padded) lines_.push_space();
  lines_.push_text(code);
  if (padded) lines_.push_space();
  lines_.push_text(delimiter);
  last_code_span_ = CodeSpan{start, lines_.out().substr(start), std::move(code)};
}

void MarkdownConverter::write_math(const MathSource& math) {
  std::string tex = math.tex;
  // Line ends become line feeds.
  for (size_t at = tex.find('\r'); at != std::string::npos; at = tex.find('\r', at)) {
    if (at + 1 < tex.size() && tex[at + 1] == '\n') {
      tex.erase(at, 1);
    } else {
      tex[at] = '\n';
    }
  }
  const auto lines = static_cast<std::uint64_t>(std::ranges::count(tex, '\n')) + 3;
  // Where the output is one line, or the containers' prefixes are spent,
  // display mathematics is written inline.
  if (math.display && !lines_.one_line() && lines_.cell().depth == 0 &&
      (!lines_.prefixes().any() || lines_.prefixes().lines_fit(lines))) {
    lines_.ensure_blank_line();
    std::string fence = "```";
    const size_t inner = longest_fence_run(tex, '`');
    if (inner >= fence.size()) fence.assign(inner + 1, '`');
    lines_.push_structure(fence);
    lines_.push_structure("math");
    lines_.push_newline();
    const size_t body_start = lines_.out().size();
    lines_.push_structure(tex);
    if (tex.back() != '\n') lines_.push_newline();
    lines_.note_code_body(body_start, lines_.out().size());
    lines_.push_structure(fence);
    lines_.push_newline();
    lines_.want_gap();
    last_code_span_.reset();
    last_math_ = WrittenMath{lines_.out().size(), math.tex};
    return;
  }
  for (char& c : tex)
    if (c == '\n') c = ' ';
  const size_t longest = longest_backtick_run(tex);
  if (longest >= kLongestCodeSpanDelimiter) {
    // No code span holds it: the TeX is text.
    last_code_span_.reset();
    text_rule(tex);
    return;
  }
  const std::string delimiter(longest + 1, '`');
  const bool padded = tex.front() == '`' || tex.back() == '`';
  lines_.push_text("$");
  lines_.push_text(delimiter);
  if (padded) lines_.push_space();
  lines_.push_text(tex);
  if (padded) lines_.push_space();
  lines_.push_text(delimiter);
  lines_.push_text("$");
  last_code_span_.reset();
  last_math_ = WrittenMath{lines_.out().size(), math.tex};
}

}  // namespace vellumry::converter
