// Front matter: each string quoted so that nothing in it can end the block.
#include <gtest/gtest.h>

#include "markdown/front_matter.hpp"

namespace vellumry::markdown {
namespace {

TEST(FrontMatter, StringsAreQuotedWithYamlEscapes) {
  struct Case {
    const char* text;
    const char* quoted;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a: b # c", "\"a: b # c\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"two\nlines\r\tend", "\"two\\nlines\\r\\tend\""},
      {"---", "\"---\""},
      {"\x1b[31m\x7f", "\"\\x1B[31m\\x7F\""},
      {"\xc2\x85 \xe2\x80\xa8 \xe2\x80\xa9", "\"\\N \\L \\P\""},
      {"\xef\xbb\xbf" "bom", "\"\\uFEFFbom\""},
      {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},
      {"ünïcode — ok", "\"ünïcode — ok\""},
  };
  for (const Case& c : cases) EXPECT_EQ(yaml_quoted(c.text), c.quoted) << c.text;
}

TEST(FrontMatter, FieldsWithValuesInOrder) {
  FrontMatter fields;
  EXPECT_EQ(front_matter(fields), "---\n---\n\n");
  fields.title = "T";
  fields.source = "docs/a.html";
  fields.lang = "en";
  fields.toc = {"Guide", "Setup"};
  fields.order = 3;
  const std::string block = front_matter(fields);
  EXPECT_EQ(block,
            "---\ntitle: \"T\"\nsource: \"docs/a.html\"\nlang: \"en\"\ntoc:\n  - \"Guide\"\n  - \"Setup\"\norder: 3\n"
            "---\n\n");
  EXPECT_EQ(front_matter_length(block + "# Page\n"), block.size());
  fields.title = "---\n---";
  const std::string hostile = front_matter(fields);
  EXPECT_EQ(front_matter_length(hostile + "text"), hostile.size());
  EXPECT_EQ(front_matter_length("# no front matter\n"), 0u);
  EXPECT_EQ(front_matter_length("---\nnot closed\n"), 0u);
}

}  // namespace
}  // namespace vellumry::markdown
