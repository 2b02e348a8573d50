// The scan the set and picture steps share: which brackets it offers, what
// stays as written, and where it goes on.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "markdown/references.hpp"

namespace vellumry::markdown {
namespace {

// "[text](target)", the target running to the first ")"; targets that begin
// with "keep" stay.
std::string upper_targets(std::string_view markdown, std::string_view prefix) {
  struct Found {
    size_t end;
    std::string_view head;  // from the prefix to the "("
    std::string_view target;
  };
  NextChar next_paren(markdown, ')');
  size_t start = 0;
  const auto match = [&](size_t bracket, size_t close) -> std::optional<Found> {
    if (close + 1 >= markdown.size() || markdown[close + 1] != '(') return std::nullopt;
    const size_t end = next_paren.from(close + 2);
    if (end == std::string_view::npos) return std::nullopt;
    start = bracket - prefix.size();
    return Found{end + 1, markdown.substr(start, close + 2 - start), markdown.substr(close + 2, end - close - 2)};
  };
  return rewrite_references(markdown, prefix, match, [&](size_t at, const Found& found) -> std::optional<std::string> {
    EXPECT_EQ(at, start);
    if (found.target.starts_with("keep")) return std::nullopt;
    std::string out(found.head);
    for (char c : found.target) out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return out + ")";
  });
}

TEST(RewriteReferences, OffersEachReferenceOnceLeftmostFirst) {
  const struct {
    const char* markdown;
    const char* prefix;
    const char* expected;
  } cases[] = {
      {"[a](x) ![b](y)", "", "[a](X) ![b](Y)"},
      {"[a](x) ![b](y)", "!", "[a](x) ![b](Y)"},
      // A reference kept as written is not read again from inside.
      {"[a](keep [b](y)", "", "[a](keep [b](y)"},
      {"[a](keep) [b](y)", "", "[a](keep) [b](Y)"},
      // A reference's text runs to the first "]" after its "[".
      {"[a [b](x) [c](y)", "", "[a [b](X) [c](Y)"},
      // A "[" whose "]" leads nowhere gives way to the next "[".
      {"[a] [b](x)", "", "[a] [b](X)"},
      {"![a] ![b", "!", "![a] ![b"},
      {"", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(upper_targets(c.markdown, c.prefix), c.expected) << c.markdown;
}

// Runs of "[" without a reference stay linear: each "]" is tried once.
TEST(RewriteReferences, ManyOpenBracketsStayLinear) {
  const std::string text = std::string(200000, '[') + "](" + std::string(200000, 'x');
  EXPECT_EQ(upper_targets(text, ""), text);
}

}  // namespace
}  // namespace vellumry::markdown
