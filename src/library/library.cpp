/*
 * Turns one page held in memory into Markdown plus the facts asked for. Both public entry points
 * put the page in the workspace's input buffer and meet in convert_decoded, which reads it from
 * there, so the buffer must be filled first. Titles, links and images are gathered by a callback
 * that is handed the parsed tree during the pipeline run, and warnings are picked out of the text
 * the pipeline prints. Workspace and conversion options outlive each page, so whatever is specific
 * to one page has to be set again for the next.
 */
#include "library/library.hpp"

#include <algorithm>

#include "encoding/encoding.hpp"
#include "html/document_tree.hpp"
#include "markdown/link_safety.hpp"
#include "pipeline/decode.hpp"
#include "url/url.hpp"
#include "util/text.hpp"

namespace vellumry::library {

namespace {

// A target as the converter resolves it: against the page's address when
// relative, as written when absolute or a place in the page.
class Resolver {
 public:
  explicit Resolver(const std::optional<std::string>& base) {
    if (base) base_ = url::Url::parse(*base);
  }
  std::string operator()(std::string_view target) const {
    // The '#' test comes before any joining, which would turn "#top" into the page's full address.
    // With a base path of "/a/b", "c" becomes "/a/c", while an absolute target keeps its own
    // spelling instead of the parser's.
    if (!base_ || target.starts_with("#") || url::Url::parse(target)) return std::string(target);
    if (auto joined = url::Url::parse(target, *base_)) return std::string(joined->href());
    return std::string(target);
  }

 private:
  std::optional<url::Url> base_;
};

void read_facts(const html::DocumentTree& tree, const Wanted& wanted, const std::optional<std::string>& base,
                Page& page) {
  const Resolver resolve(base);
  // The title alone is found without walking the rest of the page.
  const bool title_only = !wanted.links && !wanted.images;
  std::vector<html::NodeId> stack{html::DocumentTree::document()};
  while (!stack.empty() && !(title_only && page.title)) {
    const html::NodeId node = stack.back();
    stack.pop_back();
    // The namespace check keeps the title element of an inline SVG from being taken for the page's
    // title.
    if (tree.is_element(node) && tree.element_namespace(node) == html::Namespace::Html) {
      const std::string_view name = tree.local_name(node);
      if (name == "title" && wanted.title && !page.title) {
        page.title = text::collapse_white_space(tree.text_content(node));
      } else if (name == "a" && wanted.links) {
        if (auto href = tree.attribute(node, "href")) {
          const std::string_view target = url::trim_c0_and_spaces(*href);
          if (!markdown::runs_script(target)) page.links.push_back(resolve(target));
        }
      } else if (name == "img" && wanted.images) {
        // A missing src counts as an empty one and is dropped; an empty href gets no such test.
        const std::string_view src = url::trim_c0_and_spaces(tree.attribute(node, "src").value_or(""));
        if (!src.empty() && !markdown::runs_script_as_image(src)) page.images.push_back(resolve(src));
      }
    }
    // Children are pushed last to first, so the first is popped next: the walk follows document
    // order, which makes the first title win and keeps the lists in page order.
    for (auto c = tree.last_child(node); c != html::kNoNode; c = tree.previous_sibling(c)) stack.push_back(c);
  }
}

// The page's address as front matter gives it: without credentials.
std::string source_of(const std::optional<std::string>& base) {
  if (!base) return "";
  auto address = url::Url::parse(*base);
  // An address that does not parse, or holds no credentials, is returned exactly as given, not
  // reserialized.
  if (!address || !address->includes_credentials()) return *base;
  address->remove_credentials();
  return std::string(address->href());
}

}  // namespace

std::string unknown_charset_message(std::string_view label) {
  return "Unknown character set '" + text::escape_controls(label) + "'";
}

Converter::Converter(Options options) : options_(std::move(options)) {
  // Anchors::Html sets neither flag.
  convert_options_.converter.heading_links = options_.anchors == Anchors::HeadingLinks;
  convert_options_.converter.html_anchors_hidden = options_.anchors == Anchors::HtmlHidden;
  convert_options_.wrap = options_.wrap;
  convert_options_.content = options_.content;
}

std::expected<Page, PageError> Converter::convert(std::string_view bytes,
                                                  const std::optional<std::string_view>& base_url,
                                                  const std::optional<std::string_view>& charset) {
  std::optional<std::string_view> label = charset;
  if (!label && options_.charset) label = *options_.charset;
  // Checked before the workspace is touched, so this return has nothing to finish.
  if (label && !encoding::encoding_for_label(*label))
    return std::unexpected(PageError{Failure::UnknownCharset, unknown_charset_message(*label)});
  workspace_.input.assign(bytes);
  auto decoded = pipeline::decode_input(workspace_.input, label);
  if (!decoded) {
    // convert_decoded, which otherwise finishes the document, is not reached on this path.
    workspace_.finish_document();
    return std::unexpected(PageError{Failure::NotText, decoded.error().message()});
  }
  std::vector<std::string> warnings;
  if (*decoded == pipeline::Decoding::Guessed && options_.wanted.warnings) {
    std::string line = pipeline::guessed_warning("the page");
    // Entries cut from the printed text carry no line feed either.
    if (line.ends_with('\n')) line.pop_back();
    warnings.push_back(std::move(line));
  }
  return convert_decoded(base_url, std::move(warnings));
}

Page Converter::convert_text(std::string_view text, const std::optional<std::string_view>& base_url) {
  workspace_.input.assign(text);
  return convert_decoded(base_url, {});
}

Page Converter::convert_decoded(const std::optional<std::string_view>& base_url, std::vector<std::string> warnings) {
  Page page;
  page.warnings = std::move(warnings);
  // Both branches assign, or one page's address would stay in force for the next.
  if (base_url) {
    convert_options_.converter.base_url = std::string(*base_url);
  } else {
    convert_options_.converter.base_url = options_.base_url;
  }
  const Wanted& wanted = options_.wanted;
  pipeline::ConvertReaders readers;
  if (wanted.title || wanted.links || wanted.images) {
    // The callback holds references to locals, so it must not be called after this method returns.
    readers.read_tree = [&](const html::DocumentTree& tree) {
      read_facts(tree, wanted, convert_options_.converter.base_url, page);
    };
  }
  content::PageFacts facts;
  if (options_.front_matter) readers.facts = &facts;
  // The library prints nothing: a page's progress lines go nowhere, its
  // warnings to the result when asked for.
  std::string printed;
  const Diagnostics quiet(false, &printed, true);
  std::string markdown = pipeline::convert_html(workspace_.input, convert_options_, quiet, workspace_, readers);
  if (wanted.warnings) {
    std::string_view rest = printed;
    while (!rest.empty()) {
      // A last line without a line feed ends at the text's size: for "Warning: x", end is 10, and
      // the step of 11 below is held to 10, as remove_prefix must not pass the end.
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      if (rest.starts_with("Warning: ")) page.warnings.emplace_back(rest.substr(0, end));
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }
  // The result keeps a copy of its own size; the roomy buffer serves the
  // next page.
  if (options_.front_matter) {
    // The facts are filled in during convert_html, so the front matter can only be built after it.
    const std::string head = pipeline::front_matter(facts, source_of(convert_options_.converter.base_url));
    page.markdown.reserve(head.size() + markdown.size());
    page.markdown = head;
    page.markdown += markdown;
  } else {
    page.markdown = markdown;
  }
  // Gives the buffer away, so the copy into the page must already be made.
  workspace_.recycle(std::move(markdown));
  workspace_.finish_document();
  return page;
}

}  // namespace vellumry::library
