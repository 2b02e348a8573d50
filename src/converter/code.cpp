// Fenced code blocks and inline code spans: text taken verbatim.
#include "converter/converter.hpp"
#include "converter/text_rules.hpp"

namespace vellumry::converter {

void MarkdownConverter::code_block(NodeId element) {
  ensure_blank_line();
  auto pre_class = tree_.attribute(element, "class");
  std::string lang = pre_class ? detect_language(*pre_class) : std::string();

  NodeId source = element;
  for (NodeId child : tree_.children(element)) {
    if (tree_.is_element(child) && tree_.local_name(child) == "code") {
      auto code_class = tree_.attribute(child, "class");
      if (lang.empty() && code_class) lang = detect_language(*code_class);
      source = child;
      break;
    }
  }

  std::string code = tree_.text_content(source);
  const std::string_view fence = code.find("```") != std::string::npos ? "~~~" : "```";

  std::string body;
  body.reserve(code.size());
  for (size_t i = 0; i < code.size(); ++i) {
    if (code[i] == '\r') {
      body.push_back('\n');
      if (i + 1 < code.size() && code[i + 1] == '\n') ++i;
    } else {
      body.push_back(code[i]);
    }
  }

  push_text(fence);
  push_text(lang);
  push_newline();
  push_text(body);
  if (body.empty() || body.back() != '\n') push_newline();
  push_text(fence);
  push_newline();
}

void MarkdownConverter::inline_code(NodeId element) {
  std::string code = tree_.text_content(element);
  size_t longest = 0;
  size_t run = 0;
  for (char c : code) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  std::string delimiter(longest + 1, '`');
  const bool padded = !code.empty() && (code.front() == '`' || code.back() == '`' || code.front() == ' ' ||
                                        code.back() == ' ');
  push_text(delimiter);
  if (padded) push_space();
  push_text(code);
  if (padded) push_space();
  push_text(delimiter);
}

}  // namespace vellumry::converter
