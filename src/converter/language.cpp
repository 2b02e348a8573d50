/*
 * Takes the class names from left to right, and the first with a known prefix or listed name
 * decides: "bash language-cpp" gives "bash".
 */
#include "converter/language.hpp"

#include "util/text.hpp"

namespace vellumry::converter {

std::string detect_language(std::string_view class_value) {
  static constexpr std::string_view kKnown[] = {
      "bash", "c",    "cpp",    "csharp", "css",  "go",   "html",  "java",  "javascript",
      "js",   "json", "kotlin", "markdown", "md", "php",  "python", "ruby", "rust",
      "scala", "shell", "sql",  "swift",  "ts",   "typescript", "xml", "yaml"};
  for (std::string_view token : text::split_white_space(class_value)) {
    // What follows the prefix (9 characters) is not checked against the list: "language-zig" gives
    // "zig".
    if (token.starts_with("language-")) return std::string(token.substr(9));
    if (token.starts_with("lang-")) return std::string(token.substr(5));
    for (std::string_view known : kKnown)
      if (token == known) return std::string(token);
  }
  return {};
}

}  // namespace vellumry::converter
