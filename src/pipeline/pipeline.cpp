#include "pipeline/pipeline.hpp"

#include <stdexcept>

#include "html/parse.hpp"
#include "markdown/front_matter.hpp"
#include "markdown/wrap.hpp"
#include "platform/io.hpp"
#include "platform/paths.hpp"
#include "util/text.hpp"

namespace vellumry::pipeline {

void Workspace::finish_document() {
  tree.release_if_larger(kKeepBytes);
  if (input.capacity() > kKeepBytes) std::string().swap(input);
  if (markdown.capacity() > kKeepBytes) std::string().swap(markdown);
  // The parser gives back its own working buffers as each parse ends.
  walk_frames.release(kKeptScratchBytes);
}

void Workspace::recycle(std::string&& spent) {
  if (spent.capacity() > markdown.capacity() && spent.capacity() <= kKeepBytes) markdown = std::move(spent);
}

std::string convert_html(const std::string& html, const ConvertOptions& options, const Diagnostics& diagnostics) {
  Workspace workspace;
  return convert_html(html, options, diagnostics, workspace);
}

std::string convert_html(std::string&& html, const ConvertOptions& options, const Diagnostics& diagnostics) {
  Workspace workspace;
  workspace.input = std::move(html);
  return convert_html(workspace.input, options, diagnostics, workspace);
}

const html::DocumentTree& parse_html(std::string_view html, Workspace& workspace) {
  if (html.data() == workspace.input.data() && html.size() == workspace.input.size()) {
    html::parse_document_in_place(workspace.input, workspace.tree, &workspace.parser);
  } else {
    html::parse_document(html, workspace.tree, &workspace.parser);
  }
  return workspace.tree;
}

namespace {

// Leaves out of the tree what the options leave out, and reads the facts.
void select_content(html::DocumentTree& tree, const ConvertOptions& options, const Diagnostics& diagnostics,
                    const ConvertReaders& readers) {
  // After the choice: a page without a title is named by the first heading of what is converted.
  if (!options.content.active()) {
    if (readers.facts) *readers.facts = content::page_facts(tree);
    return;
  }
  const content::Selection selection = content::select_content(tree, options.content);
  if (readers.facts) *readers.facts = content::page_facts(tree);
  const std::string page = readers.page.empty() ? "" : "'" + text::escape_controls(readers.page) + "': ";
  if (selection.found == content::Found::Unclear)
    diagnostics.print("Warning: " + page +
                      "no block of the page is clearly its main content; the whole page is converted\n");
  if (selection.included_nothing) diagnostics.print("Warning: " + page + "no element matches --include\n");
}

}  // namespace

const html::DocumentTree& parse_html(std::string_view html, Workspace& workspace, const ConvertOptions& options,
                                     const Diagnostics& diagnostics, const ConvertReaders& readers) {
  parse_html(html, workspace);
  select_content(workspace.tree, options, diagnostics, readers);
  return workspace.tree;
}

namespace {

// The conversion of the workspace's tree, once it is parsed.
std::string convert_parsed(const ConvertOptions& options, const Diagnostics& diagnostics, Workspace& workspace,
                           const ConvertReaders& readers) {
  if (readers.read_tree) readers.read_tree(workspace.tree);
  diagnostics.progress("Converting to Markdown...\n");
  std::string markdown = converter::MarkdownConverter::convert(workspace.tree, options.converter,
                                                               std::move(workspace.markdown), readers.anchors,
                                                               {workspace.walk_frames, workspace.url_buffers});
  workspace.markdown = std::string();
  workspace.tree.clear();  // no view of the page's text outlives the conversion
  if (options.wrap > 0) {
    diagnostics.progress("Wrapping lines at " + std::to_string(options.wrap) + " characters...\n");
    auto wrapped = markdown::wrap_markdown(markdown, options.wrap);
    workspace.recycle(std::move(markdown));
    return wrapped;
  }
  return markdown;
}

}  // namespace

std::string convert_html(std::string_view html, const ConvertOptions& options, const Diagnostics& diagnostics,
                         Workspace& workspace, const ConvertReaders& readers) {
  diagnostics.progress("Parsing HTML...\n");
  parse_html(html, workspace, options, diagnostics, readers);
  return convert_parsed(options, diagnostics, workspace, readers);
}

std::string convert_tree(const ConvertOptions& options, const Diagnostics& diagnostics, Workspace& workspace,
                         const ConvertReaders& readers) {
  // Said as a conversion that parses says it, so that the lines read the
  // same whether a step parsed the page ahead or not.
  diagnostics.progress("Parsing HTML...\n");
  return convert_parsed(options, diagnostics, workspace, readers);
}

std::string page_title(const content::PageFacts& facts) {
  return facts.title.empty() ? facts.first_heading : facts.title;
}

std::string front_matter(const content::PageFacts& facts, std::string_view source, const SetPlace* place) {
  markdown::FrontMatter fields;
  fields.title = page_title(facts);
  fields.source = std::string(source);
  fields.description = facts.description;
  fields.lang = facts.lang;
  if (place) {
    fields.toc = place->toc;
    fields.order = place->order;
  }
  return markdown::front_matter(fields);
}

std::size_t front_matter_length(std::string_view markdown) { return markdown::front_matter_length(markdown); }

Result<void> write_output(const std::string& markdown, const std::optional<std::string>& output,
                          const Diagnostics& diagnostics) {
  if (!output) {
    // A failure to write the Markdown itself (a full disk behind standard
    // output) ends the thread abnormally: there is no one left to tell. A
    // reader that has gone (`| head`) wanted no more, and the run ends
    // quietly, as if it had written everything.
    if (auto written = platform::write_stdout(markdown); !written)
      throw std::runtime_error("failed printing to stdout: " + written.error().message());
    return {};
  }
  const std::string& path = *output;
  diagnostics.progress("Writing to file: " + path + "\n");
  if (auto written = platform::write_file(platform::to_path(path), markdown); !written)
    return fail(platform::with_path_limits("Failed to write output file '" + path + "': " + written.error().message(),
                                           platform::to_path(path)));
  diagnostics.progress("Successfully wrote " + std::to_string(markdown.size()) + " bytes to " + path + "\n");
  return {};
}

}  // namespace vellumry::pipeline
