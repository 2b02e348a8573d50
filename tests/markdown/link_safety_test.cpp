// Which targets run script when followed, read as a browser reads them.
#include <gtest/gtest.h>

#include <string>

#include "markdown/link_safety.hpp"

namespace vellumry::markdown {
namespace {

TEST(LinkSafety, TargetsThatRunScript) {
  struct Case {
    std::string target;
    bool as_link;
    bool as_image;
  };
  const Case cases[] = {
      {"javascript:alert(1)", true, true},
      {"JaVaScRiPt:alert(1)", true, true},
      {"vbscript:msgbox(1)", true, true},
      {" \x01javascript:alert(1) ", true, true},     // ends trimmed of controls and spaces
      {"java\tscr\nipt:alert(1)", true, true},       // tabs and line breaks dropped anywhere
      {"data:text/html,<script>x</script>", true, false},
      {"data:,hello", true, false},                  // no type is text/plain, still a document
      {"data:image/svg+xml;base64,PHN2Zz4=", true, false},
      {"data: Image/PNG ;base64,AAAA", false, false},
      {"data:image/png;base64,AAAA", false, false},
      {"https://example.com/javascript:x", false, false},
      {"javascript", false, false},                  // no scheme without a colon
      {"./javascript:x", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(runs_script(c.target), c.as_link);
    EXPECT_EQ(runs_script_as_image(c.target), c.as_image);
  }
}

}  // namespace
}  // namespace vellumry::markdown
