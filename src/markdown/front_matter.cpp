/*
 * Writes a YAML block at the head of a Markdown document and measures such a block again.
 * front_matter passes its text values through yaml_quoted, which keeps each on one line, and
 * front_matter_length relies on that to find the closing fence.
 */
#include "markdown/front_matter.hpp"

#include "util/ascii.hpp"
#include "util/text.hpp"

namespace vellumry::markdown {

namespace {

constexpr std::string_view kFence = "---\n";
constexpr std::string_view kEnd = "\n---\n\n";

void append_hex(std::string& out, char32_t cp, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Writes the highest digit first, padded with zeros: 0x1B with two digits gives "1B", 0x7 gives
  // "07".
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

}  // namespace

std::string yaml_quoted(std::string_view text) {
  const std::string valid = text::to_valid_utf8(text);
  std::string out = "\"";
  for (std::size_t pos = 0; pos < valid.size();) {
    const char32_t cp = text::next_code_point(valid, pos);
    // These cases come before the range test below, or a tab would be written as "\x09" and 0x85
    // as "\x85".
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0x85: out += "\\N"; continue;
      case 0x2028: out += "\\L"; continue;
      case 0x2029: out += "\\P"; continue;
      default: break;
    }
    // What YAML does not allow printed: controls, the BOM, non-characters.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      out += "\\x";
      append_hex(out, cp, 2);
    } else if (cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF) {
      out += "\\u";
      append_hex(out, cp, 4);
    } else {
      text::append_utf8(out, cp);
    }
  }
  out += '"';
  return out;
}

std::string front_matter(const FrontMatter& fields) {
  std::string out(kFence);
  const auto line = [&](std::string_view key, const std::string& value) {
    // An empty value leaves out its key altogether.
    if (value.empty()) return;
    out.append(key).append(": ").append(yaml_quoted(value)).append("\n");
  };
  line("title", fields.title);
  line("source", fields.source);
  line("description", fields.description);
  line("lang", fields.lang);
  if (!fields.toc.empty()) {
    out += "toc:\n";
    for (const std::string& title : fields.toc) out.append("  - ").append(yaml_quoted(title)).append("\n");
  }
  if (fields.order) out.append("order: ").append(std::to_string(*fields.order)).append("\n");
  // kEnd brings its own line feed, so the last one is dropped; with no fields set the result is
  // still two fences.
  out.pop_back();
  out += kEnd;
  return out;
}

std::size_t front_matter_length(std::string_view markdown) {
  if (!markdown.starts_with(kFence)) return 0;
  // Every value is quoted on its line: the first line that is the fence alone ends it.
  const std::size_t end = markdown.find(kEnd.substr(0, 5), kFence.size() - 1);
  if (end == std::string_view::npos) return 0;
  std::size_t length = end + 5;
  // Counts the blank line after the block if there is one.
  if (length < markdown.size() && markdown[length] == '\n') ++length;
  return length;
}

}  // namespace vellumry::markdown
