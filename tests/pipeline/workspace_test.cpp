// One workspace serving many documents: what it keeps from one page (the
// parser's buffers, the tree, the Markdown buffer) must never show in the
// next, and a page parsed ahead for the image step converts as if parsed by
// the conversion itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/parse.hpp"
#include "images/images.hpp"
#include "pipeline/pipeline.hpp"

namespace vellumry {
namespace {

std::string fresh(const std::string& html, const pipeline::ConvertOptions& options) {
  Diagnostics quiet;
  return pipeline::convert_html(html, options, quiet);
}

TEST(Workspace, KeptBuffersNeverLeakIntoTheNextDocument) {
  std::string long_text = "<p title='";
  for (int i = 0; i < 20000; ++i) long_text += "a &amp; b ";
  long_text += "'>" + std::string(300000, 'x') + " &lt;tail&gt;</p>";
  std::string deep;
  for (int i = 0; i < 700; ++i) deep += "<div><b><i>";
  deep += "deep <img src=deep.png>";
  const std::vector<std::string> pages = {
      long_text,
      "<!DOCTYPE html><table><tr><td>a<td>b<img src='x.png'></table><p>after",
      deep,
      "<p>short\r\nwith CR LF\rand CR</p><img src=' spaced.png '>",
      "<h1 id=a>Title</h1><p><a href=#a>back</a> <a href='http://h/x y'>away</a>",
      "",
      "<p>x</p>",
  };
  pipeline::ConvertOptions options;
  options.converter.heading_links = true;
  pipeline::Workspace workspace;
  Diagnostics quiet;
  // Every page twice, the second time parsed ahead as the image step does.
  for (int ahead = 0; ahead < 2; ++ahead) {
    for (const std::string& page : pages) {
      workspace.input = page;
      std::vector<std::string> read;
      pipeline::ConvertReaders readers;
      readers.read_tree = [&](const html::DocumentTree& tree) { read = images::find_image_sources(tree); };
      if (ahead) {
        EXPECT_EQ(images::find_image_sources(pipeline::parse_html(workspace.input, workspace)),
                  images::find_image_sources(html::parse_document(page)));
      }
      std::string markdown = ahead ? pipeline::convert_tree(options, quiet, workspace, readers)
                                   : pipeline::convert_html(workspace.input, options, quiet, workspace, readers);
      EXPECT_EQ(markdown, fresh(page, options)) << page.substr(0, 80);
      EXPECT_EQ(read, images::find_image_sources(html::parse_document(page))) << page.substr(0, 80);
      workspace.recycle(std::move(markdown));
      workspace.finish_document();
    }
  }
}

TEST(Workspace, AParseAheadSaysWhatAConversionSays) {
  pipeline::ConvertOptions options;
  options.wrap = 40;
  const std::string page = "<p>Some words to wrap, and then some more words to wrap again.</p>";
  std::string plain_lines, ahead_lines;
  {
    Diagnostics lines(true, &plain_lines);
    pipeline::Workspace workspace;
    pipeline::convert_html(page, options, lines, workspace);
  }
  {
    Diagnostics lines(true, &ahead_lines);
    pipeline::Workspace workspace;
    workspace.input = page;
    pipeline::parse_html(workspace.input, workspace);
    pipeline::convert_tree(options, lines, workspace);
  }
  EXPECT_EQ(ahead_lines, plain_lines);
  EXPECT_NE(plain_lines.find("Parsing HTML..."), std::string::npos);
}

}  // namespace
}  // namespace vellumry
