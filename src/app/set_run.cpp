#include "app/set_run.hpp"

#include <algorithm>

#include "markdown/wrap.hpp"
#include "platform/io.hpp"
#include "platform/paths.hpp"
#include "util/text.hpp"

namespace vellumry::app {

namespace fs = std::filesystem;

namespace {

// The ids of the HTML anchors a page's Markdown holds, each leading to itself.
docset::AnchorList written_anchors(std::string_view markdown) {
  docset::AnchorList anchors;
  constexpr std::string_view kOpen = "<a id=\"";
  for (size_t pos = markdown.find(kOpen); pos != std::string_view::npos; pos = markdown.find(kOpen, pos)) {
    pos += kOpen.size();
    const size_t close = markdown.find('"', pos);
    if (close == std::string_view::npos) break;
    std::string id(markdown.substr(pos, close - pos));
    // The attribute's own escapes undone: links name the id itself.
    for (const auto& [escaped, plain] : {std::pair<std::string_view, std::string_view>{"&quot;", "\""},
                                         {"&lt;", "<"}, {"&gt;", ">"}, {"&#10;", "\n"}, {"&#13;", "\r"},
                                         {"&#9;", "\t"}, {"&amp;", "&"}}) {
      for (size_t at = id.find(escaped); at != std::string::npos; at = id.find(escaped, at + plain.size()))
        id.replace(at, escaped.size(), plain);
    }
    anchors.emplace_back(id, id);
  }
  std::sort(anchors.begin(), anchors.end());
  anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());
  return anchors;
}

}  // namespace

TreeSetRun::TreeSetRun(fs::path root, fs::path output_root, pipeline::ConvertOptions options, bool rewrite,
                       bool report, bool pictures)
    : root_(std::move(root)), output_root_(std::move(output_root)), options_(std::move(options)), rewrite_(rewrite),
      report_(report), pictures_(pictures) {}

void TreeSetRun::attach(BatchSteps& steps) {
  steps.listed = [this](const BatchList& list) {
    std::vector<std::string> pages;
    page_of_.assign(list.entries.size(), SIZE_MAX);
    for (size_t k = 0; k < list.entries.size(); ++k) {
      if (list.entries[k].unreadable) continue;
      page_of_[k] = pages.size();
      pages.push_back(list.relative_path(list.entries[k]));
      reports_.push_back({shown(list.path(list.entries[k])), shown(list.output_path(list.entries[k])), {}, {}, {}, false});
    }
    set_ = std::make_unique<docset::TreeSet>(root_, std::move(pages), output_root_, platform::file_names_ignore_case());
    anchors_.resize(set_->size());
    fragments_left_.assign(set_->size(), 0);
  };
  steps.convert_entry = [this](std::size_t entry, std::string_view html, const Diagnostics& diagnostics,
                               pipeline::Workspace& workspace, const pipeline::TreeFn& read_tree) {
    return convert(entry, html, diagnostics, workspace, read_tree);
  };
}

std::string TreeSetRun::convert(std::size_t entry, std::string_view html, const Diagnostics& diagnostics,
                                pipeline::Workspace& workspace, const pipeline::TreeFn& read_tree) {
  const size_t page = page_of_[entry];
  docset::PageReport& report = reports_[page];
  report.converted = true;
  pipeline::ConvertOptions options = options_;
  options.wrap = 0;  // after the links are rewritten
  converter::HeadingAnchors anchors;
  pipeline::TreeFn read = read_tree;
  if (report_) {
    read = [&](const html::DocumentTree& tree) {
      if (read_tree) read_tree(tree);
      report.dropped = docset::dropped_elements(tree);
    };
  }
  std::string markdown = pipeline::convert_html(
      html, options, diagnostics, workspace,
      {.read_tree = read, .anchors = options.converter.heading_links ? &anchors : nullptr});
  if (report_)
    if (const size_t tables = docset::html_tables(markdown); tables > 0) report.dropped["html_table"] = tables;
  if (rewrite_ || report_) {
    docset::AnchorList own;
    if (options.converter.heading_links) {
      own.assign(anchors.sections.begin(), anchors.sections.end());
      std::sort(own.begin(), own.end());
    } else {
      own = written_anchors(markdown);
    }
    bool fragments_left = false;
    std::string rewritten = set_->rewrite(page, markdown, own, pictures_, report.links, fragments_left);
    // Kept links are still counted and reported.
    if (rewrite_) {
      workspace.recycle(std::move(markdown));
      markdown = std::move(rewritten);
      fragments_left_[page] = fragments_left;
      anchors_[page] = std::move(own);
    }
  }
  if (options_.wrap > 0) {
    diagnostics.progress("Wrapping lines at " + std::to_string(options_.wrap) + " characters...\n");
    markdown = markdown::wrap_markdown(markdown, options_.wrap);
  }
  return markdown;
}

Result<void> TreeSetRun::finish(const Diagnostics& diagnostics, const std::optional<fs::path>& report_file) {
  if (!set_) return {};
  if (rewrite_) {
    std::string text;
    for (size_t page = 0; page < set_->size(); ++page) {
      if (!fragments_left_[page] || !reports_[page].converted) continue;
      const fs::path output = output_root_ / platform::to_path(set_->output_of(page));
      if (!platform::read_file_into(output, text)) continue;
      // Front matter holds no links of the page's.
      const std::size_t head = options_.front_matter ? pipeline::front_matter_length(text) : 0;
      std::string fixed = text.substr(0, head) + set_->fix_fragments(page, std::string_view(text).substr(head), anchors_);
      if (fixed != text) {
        if (auto written = platform::write_file(output, fixed); !written)
          diagnostics.print("    Error: Failed to write '" + shown(platform::path_string(output)) + "': " +
                            written.error().message() + "\n");
      }
    }
  }
  diagnostics.info(docset::links_summary(reports_));
  if (report_file) {
    if (auto written = platform::write_file(*report_file, docset::report_json(reports_)); !written)
      return fail("Failed to write report '" + shown(platform::path_string(*report_file)) + "': " +
                  written.error().message());
  }
  return {};
}

}  // namespace vellumry::app
