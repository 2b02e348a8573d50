#pragma once
// CSS selectors as --include and --exclude take them: type and universal
// selectors, classes, ids, attribute tests ([a], =, ~=, ^=, $=, *=),
// descendant and child combinators, and lists of them. Parsing needs no
// document, so the command line can refuse a selector before anything runs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace vellumry::css {

enum class AttributeOp : std::uint8_t { Exists, Equals, Includes, Prefix, Suffix, Substring };

struct AttributeTest {
  std::string name;  // lower case: HTML attribute names are
  AttributeOp op = AttributeOp::Exists;
  std::string value;
  bool operator==(const AttributeTest&) const = default;
};

// One compound selector: every test must hold of the same element.
struct Compound {
  std::string type;  // lower case; empty for '*' or none given
  std::vector<std::string> classes;
  std::vector<std::string> ids;
  std::vector<AttributeTest> attributes;
  bool operator==(const Compound&) const = default;
};

enum class Combinator : std::uint8_t { Descendant, Child };

// Compounds left to right; combinators[k] stands between compounds k and k + 1.
struct Complex {
  std::vector<Compound> compounds;
  std::vector<Combinator> combinators;
  bool operator==(const Complex&) const = default;
};

struct SelectorList {
  std::vector<Complex> selectors;
  bool operator==(const SelectorList&) const = default;
};

// The selector, or an error whose message names what was wrong and its
// position (counted in characters from 1): "expected a name after '.' at
// position 4".
Result<SelectorList> parse_selector(std::string_view text);

}  // namespace vellumry::css
