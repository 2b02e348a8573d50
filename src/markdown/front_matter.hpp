#pragma once
// A YAML block that opens a Markdown document: what the page is, where it
// came from, and its place in a set of pages. Every string is written
// double-quoted with YAML's escapes, so that no title (quotes, colons, line
// breaks, "---") can end the block or change its structure.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumry::markdown {

struct FrontMatter {
  std::string title;
  std::string source;
  std::string description;
  std::string lang;
  std::vector<std::string> toc;  // titles from the set's top down to the page
  std::optional<std::size_t> order;  // the page's place in the set, from 1
};

// "---\n", a line for each field that has a value, "---\n" and an empty
// line, ready to stand before the Markdown.
std::string front_matter(const FrontMatter& fields);

// `text` as a YAML double-quoted scalar.
std::string yaml_quoted(std::string_view text);

// The length of the front matter block `markdown` starts with (as
// front_matter writes it), or 0.
std::size_t front_matter_length(std::string_view markdown);

}  // namespace vellumry::markdown
