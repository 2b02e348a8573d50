#include "markdown/link_safety.hpp"

#include <cstring>
#include <string>

#include "url/url.hpp"
#include "util/text.hpp"

namespace vellumry::markdown {

namespace {

// The scheme of a URL as a browser reads it (ends trimmed, tabs and line
// breaks dropped anywhere; `scratch` holds the text when it had some), and
// what follows its ':' in `rest`; empty when it has none.
std::string_view scheme_of(std::string_view input, std::string& scratch, std::string_view& rest) {
  input = url::trim_c0_and_spaces(input);
  // Three whole-buffer scans: find_first_of makes one library call per
  // character, which over a page's links came to a twentieth of its run.
  const auto holds = [&](char c) { return std::memchr(input.data(), c, input.size()) != nullptr; };
  if (holds('\t') || holds('\n') || holds('\r')) {
    // A scheme that matters here and a data URL's type lie in the first bytes.
    scratch.clear();
    for (size_t i = 0; i < input.size() && scratch.size() < 128; ++i)
      if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') scratch.push_back(input[i]);
    input = scratch;
  }
  size_t end = 0;
  for (; end < input.size(); ++end) {
    const char c = input[end];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!alpha && !(other && end > 0)) break;
  }
  if (end == 0 || end == input.size() || input[end] != ':') return {};
  rest = input.substr(end + 1);
  return input.substr(0, end);
}

bool is_script_scheme(std::string_view scheme) {
  return text::ascii_iequals(scheme, "javascript") || text::ascii_iequals(scheme, "vbscript");
}

}  // namespace

bool runs_script(std::string_view input) {
  std::string scratch;
  std::string_view rest;
  const std::string_view scheme = scheme_of(input, scratch, rest);
  if (is_script_scheme(scheme)) return true;
  if (!text::ascii_iequals(scheme, "data")) return false;
  // The type ends at the first ';' or ','.
  std::string type(url::trim_c0_and_spaces(rest.substr(0, rest.find_first_of(";,"))));
  for (char& c : type) c = text::to_ascii_lower(c);
  return !type.starts_with("image/") || type.find("svg") != std::string::npos;
}

bool runs_script_as_image(std::string_view input) {
  std::string scratch;
  std::string_view rest;
  return is_script_scheme(scheme_of(input, scratch, rest));
}

}  // namespace vellumry::markdown
