/*
 * Runs a directory tree through the batch as one set of pages, in two passes. The steps installed
 * by attach first turn the batch's list into a page set with one slot per page in parallel
 * vectors, then convert each page into its own slot. Links that need another page's anchors cannot
 * be settled while pages are still being converted, so finish does that once the batch is over,
 * either by patching the written outputs or by building the joined document. Hence attach must
 * come before the batch and finish after it.
 */
#include "app/set_run.hpp"

#include <algorithm>

#include "docset/anchors.hpp"
#include "docset/links.hpp"
#include "docset/output.hpp"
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
  // Each match moves pos to the first character of the id, which is also where the next search
  // starts. For `<a id="top">` at 0, pos becomes 7, close 10 and the id is "top".
  for (size_t pos = markdown.find(kOpen); pos != std::string_view::npos; pos = markdown.find(kOpen, pos)) {
    pos += kOpen.size();
    const size_t close = markdown.find('"', pos);
    if (close == std::string_view::npos) break;
    std::string id(markdown.substr(pos, close - pos));
    // The attribute's own escapes undone: links name the id itself.
    for (const auto& [escaped, plain] : {std::pair<std::string_view, std::string_view>{"&quot;", "\""},
                                         {"&lt;", "<"}, {"&gt;", ">"}, {"&#10;", "\n"}, {"&#13;", "\r"},
                                         {"&#9;", "\t"}, {"&amp;", "&"}}) {
      // The search resumes after the replacement, so its result is not unescaped again. With
      // "&amp;" last in the list, "&amp;lt;" ends as "&lt;" and not as "<".
      for (size_t at = id.find(escaped); at != std::string::npos; at = id.find(escaped, at + plain.size()))
        id.replace(at, escaped.size(), plain);
    }
    anchors.emplace_back(id, id);
  }
  // unique drops only neighbouring duplicates, so the sort has to come first.
  std::sort(anchors.begin(), anchors.end());
  anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());
  return anchors;
}

}  // namespace

TreeSetRun::TreeSetRun(TreeSetOptions options) : options_(std::move(options)) {}

// The steps capture this, so the run must stay alive and in place for as long as the batch may
// call them.
void TreeSetRun::attach(BatchSteps& steps) {
  steps.listed = [this](const BatchList& list) {
    std::vector<std::string> pages;
    // Unreadable entries keep SIZE_MAX and get no page, so page numbers can lag behind entry
    // numbers: with the second of three entries unreadable, page_of_ is {0, SIZE_MAX, 1}.
    page_of_.assign(list.entries.size(), SIZE_MAX);
    for (size_t k = 0; k < list.entries.size(); ++k) {
      if (list.entries[k].unreadable) continue;
      page_of_[k] = pages.size();
      if (options_.report) page_by_source_.emplace(list.path(list.entries[k]), pages.size());
      pages.push_back(list.relative_path(list.entries[k]));
      // What a report names of the page; without one only the counts are kept.
      docset::PageReport& report = reports_.emplace_back();
      // Stays false for a page whose conversion never starts, and finish then leaves that page's
      // output alone.
      report.converted = false;
      report.links.lists = options_.report;
      if (options_.report) {
        report.source = shown(list.path(list.entries[k]));
        report.output = shown(list.output_path(list.entries[k]));
      }
    }
    set_ = std::make_unique<docset::TreeSet>(options_.root, std::move(pages), options_.output_root,
                                             platform::file_names_ignore_case());
    // Sized here, before any conversion, so that workers only assign to their own element and no
    // vector grows under them.
    anchors_.resize(set_->size());
    fragments_left_.assign(set_->size(), 0);
    if (options_.joined) {
      markdown_.resize(set_->size());
      titles_.resize(set_->size());
      page_anchors_.resize(set_->size());
      // A page that never reaches the keep step stays 0 and is left out of the joined document.
      kept_.assign(set_->size(), 0);
    }
  };
  if (options_.joined) {
    steps.keep = [this](std::size_t entry, std::string&& markdown) {
      markdown_[page_of_[entry]] = std::move(markdown);
      kept_[page_of_[entry]] = 1;
    };
  }
  steps.convert_entry = [this](std::size_t entry, std::string_view html, std::string_view page,
                               const Diagnostics& diagnostics, pipeline::Workspace& workspace,
                               const pipeline::TreeFn& read_tree) {
    return convert(entry, html, page, diagnostics, workspace, read_tree);
  };
}

std::string TreeSetRun::convert(std::size_t entry, std::string_view html, std::string_view path,
                                const Diagnostics& diagnostics, pipeline::Workspace& workspace,
                                const pipeline::TreeFn& read_tree) {
  // The entry must be a readable one: SIZE_MAX would index outside the vectors.
  const size_t page = page_of_[entry];
  docset::PageReport& report = reports_[page];
  report.converted = true;
  pipeline::ConvertOptions options = options_.convert;
  // Only the copy is changed; the requested width is still read from options_.convert below.
  options.wrap = 0;  // after the links are rewritten
  converter::HeadingAnchors anchors;
  pipeline::TreeFn read = read_tree;
  if (options_.report || options_.joined) {
    // The caller's own reader may be empty, and still runs first when there is one. The lambda
    // refers to locals, so it is valid only during this call.
    read = [&](const html::DocumentTree& tree) {
      if (read_tree) read_tree(tree);
      if (options_.report) report.dropped = docset::dropped_elements(tree);
      if (options_.joined) titles_[page] = docset::document_title(tree);
    };
  }
  std::string markdown = pipeline::convert_html(
      html, options, diagnostics, workspace,
      {.read_tree = read, .anchors = options.converter.heading_links ? &anchors : nullptr, .page = path});
  if (options_.report)
    if (const size_t tables = docset::html_tables(markdown); tables > 0) report.dropped["html_table"] = tables;
  if (options_.joined) {
    // Its links wait for every page's anchors; the document is wrapped whole.
    docset::PageAnchors& kept = page_anchors_[page];
    kept.sections = std::move(anchors.sections);
    kept.heading_slugs = std::move(anchors.slugs);
    kept.heading_bases = std::move(anchors.bases);
    return markdown;
  }
  if (options_.rewrite || options_.report) {
    docset::AnchorList own;
    if (options.converter.heading_links) {
      own.assign(anchors.sections.begin(), anchors.sections.end());
      std::sort(own.begin(), own.end());
    } else {
      // Without heading links no anchors were collected, so the only targets are those written in
      // the Markdown itself.
      own = written_anchors(markdown);
    }
    bool fragments_left = false;
    // With a report but no rewriting, this runs just to fill report.links, and the rewritten text
    // is dropped.
    std::string rewritten = set_->rewrite(page, markdown, own, options_.pictures, report.links, fragments_left);
    // Kept links are still counted and reported.
    if (options_.rewrite) {
      // The old buffer goes back to the workspace before the assignment replaces it.
      workspace.recycle(std::move(markdown));
      markdown = std::move(rewritten);
      fragments_left_[page] = fragments_left;
      // Kept for finish, where other pages' fragments are looked up in these lists.
      anchors_[page] = std::move(own);
    }
  }
  if (options_.convert.wrap > 0) {
    diagnostics.progress("Wrapping lines at " + std::to_string(options_.convert.wrap) + " characters...\n");
    markdown = markdown::wrap_markdown(markdown, options_.convert.wrap);
  }
  return markdown;
}

// Null when the source is not in the map, which is filled only for a report. The pointer leads
// into reports_, so it holds only once the list step has filled that vector.
std::vector<std::string>* TreeSetRun::pictures_missing(const fs::path& source) {
  auto it = page_by_source_.find(platform::path_string(source));
  return it == page_by_source_.end() ? nullptr : &reports_[it->second].pictures_missing;
}

// Moves the kept Markdown and anchors out of their slots, so it can run only once.
Result<void> TreeSetRun::write_joined(const Diagnostics& diagnostics) {
  // Path order, except that the tree's own index page comes first.
  std::vector<size_t> order;
  for (size_t page = 0; page < set_->size(); ++page)
    if (kept_[page]) order.push_back(page);
  // The whole relative path is compared, so "sub/index.html" does not count. If the index is
  // second of three, the rotation turns {0, 1, 2} into {1, 0, 2} and the others keep their order.
  auto index = std::find_if(order.begin(), order.end(), [&](size_t page) {
    return set_->page(page) == "index.html" || set_->page(page) == "index.htm";
  });
  if (index != order.end()) std::rotate(order.begin(), index, index + 1);

  std::vector<docset::Page> pages;
  std::vector<docset::TocEntry> toc;
  std::vector<docset::PageAnchors> anchors;
  pages.reserve(order.size());
  for (size_t page : order) {
    const std::string& path = set_->page(page);
    std::string title = titles_[page].empty() ? path : titles_[page];
    // Depth in the tree is the number of slashes: "guide/setup/a.html" gives 2.
    const auto level = static_cast<std::uint32_t>(std::count(path.begin(), path.end(), '/'));
    // Copies the title, so it must precede the next line, which moves it away.
    toc.push_back({title, path, {}, level});
    pages.push_back({std::move(title), path, std::move(markdown_[page]), {}, level, true});
    docset::PageAnchors& page_anchors = page_anchors_[page];
    for (const auto& [id, section] : page_anchors.sections) page_anchors.ids.push_back(id);
    anchors.push_back(std::move(page_anchors));
    // The title heading above the page stands for a first heading that says the same.
    docset::drop_repeated_title(pages.back(), anchors.back(), options_.joined->heading_links);
  }
  const docset::WriteOptions& write = *options_.joined;
  // Needs all pages at once, since a link may lead to a later page, and comes after repeated
  // titles are dropped. targets[j] belongs to pages[j].
  std::vector<docset::PageTargets> targets = docset::page_targets(pages, anchors, {}, toc, write);
  docset::AnchorMaps maps;  // the table of contents' links
  // Reads targets before they are moved below. If two paths normalize alike, the first page keeps
  // the entry.
  for (size_t j = 0; j < pages.size(); ++j) maps.page_anchors.try_emplace(docset::normalize_path(pages[j].local), targets[j].page);
  if (options_.rewrite) {
    // Rewriting looks pages up by their number in the set, not by their place in the document:
    // with order {1, 0, 2}, targets[0] goes to by_page[1]. Pages left out keep empty targets.
    std::vector<docset::PageTargets> by_page(set_->size());
    for (size_t j = 0; j < order.size(); ++j) by_page[order[j]] = std::move(targets[j]);
    std::error_code error;
    // Relative links start from the folder of the joined file, or from the current directory when
    // it goes to standard output.
    const fs::path folder = write.output ? fs::absolute(platform::to_path(*write.output), error).parent_path()
                                         : fs::current_path(error);
    for (size_t j = 0; j < order.size(); ++j)
      pages[j].markdown = set_->rewrite_joined(order[j], pages[j].markdown, by_page, options_.pictures, folder,
                                               reports_[order[j]].links);
  }
  // Front matter of the whole document, as a joined help file has: its first page's title.
  std::string opening;
  if (options_.convert.front_matter && !pages.empty()) {
    content::PageFacts facts;
    facts.title = pages.front().title;
    opening = pipeline::front_matter(facts, options_.source);
  }
  return docset::write_joined(pages, toc, write, maps, diagnostics, opening);
}

Result<void> TreeSetRun::finish(const Diagnostics& diagnostics, const std::optional<fs::path>& report_file) {
  // No set exists if the batch never delivered its list, and there is nothing to finish.
  if (!set_) return {};
  if (options_.joined) {
    if (auto written = write_joined(diagnostics); !written) return written;
  } else if (options_.rewrite) {
    std::string text;
    for (size_t page = 0; page < set_->size(); ++page) {
      // Only pages whose rewriting left fragments open are read back from disk.
      if (!fragments_left_[page] || !reports_[page].converted) continue;
      const fs::path output = options_.output_root / platform::to_path(set_->output_of(page));
      if (!platform::read_file_into(output, text)) continue;
      // Front matter holds no links of the page's.
      const std::size_t head = options_.convert.front_matter ? pipeline::front_matter_length(text) : 0;
      // The front matter is cut off first and put back unchanged.
      std::string fixed = text.substr(0, head) + set_->fix_fragments(page, std::string_view(text).substr(head), anchors_);
      if (fixed != text) {
        // A failed write is printed and the loop goes on, so the remaining pages still get their
        // links.
        if (auto written = platform::write_file(output, fixed); !written)
          diagnostics.print("    Error: Failed to write '" + shown(platform::path_string(output)) + "': " +
                            written.error().message() + "\n");
      }
    }
  }
  diagnostics.info(docset::links_summary(reports_));
  if (report_file) return docset::write_report(*report_file, reports_);
  return {};
}

}  // namespace vellumry::app
