#include "app/run.hpp"

#include <memory>
#include <utility>

#include "app/batch.hpp"
#include "app/input.hpp"
#include "app/stream.hpp"
#include "app/set_run.hpp"
#include "docset/report.hpp"
#include "platform/io.hpp"
#include "chm/convert.hpp"
#include "cli/parse.hpp"
#include "css/selector.hpp"
#include "images/images.hpp"
#include "net/http_client.hpp"
#include "pipeline/pipeline.hpp"
#include "platform/directory.hpp"
#include "platform/memory.hpp"
#include "platform/terminal.hpp"
#include "platform/paths.hpp"
#include "url/url.hpp"
#include "util/text.hpp"

namespace vellumry::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBannerTitle =
    "Vellumry " VELLUMRY_VERSION ": HTML to Markdown Converter - Copyright (c) 2026 The Vellumry developers\n";
// What converting a page allocates at its peak, per byte of the page.
constexpr std::size_t kHeapPerInputByte = 4;

constexpr std::string_view kBannerRule = "=====================================================================\n";

// The bounds of the run's web requests (the page's and its pictures'):
// --timeout seconds without data, for the head and for the body alike.
net::HttpTimeouts request_limits(const cli::Args& args) {
  const std::chrono::milliseconds silence = std::chrono::seconds(args.timeout);
  return {.response = silence, .body = silence};
}

// What of each page is converted. The parser has read every selector.
content::Options content_options(const cli::Args& args) {
  content::Options options;
  options.mode = args.content == cli::Args::Content::Main ? content::Mode::Main : content::Mode::All;
  for (const auto& [given, into] : {std::pair{&args.include, &options.include}, {&args.exclude, &options.exclude}})
    for (const std::string& selector : *given)
      if (auto parsed = css::parse_selector(selector)) into->push_back(std::move(*parsed));
  return options;
}

// What the conversion of one HTML text reads from the command line.
pipeline::ConvertOptions convert_options(const cli::Args& args, std::optional<std::string> base_url, bool heading_links) {
  pipeline::ConvertOptions options;
  options.content = content_options(args);
  options.front_matter = args.front_matter;
  options.converter.base_url = std::move(base_url);
  options.converter.heading_links = heading_links;
  options.converter.html_anchors_hidden = args.html_anchors_hidden;
  options.converter.gfm = args.gfm;
  // The image step finds the sources as the page wrote them.
  options.converter.resolve_image_sources = !args.download_images;
  options.wrap = args.wrap;
  return options;
}

// `public_page`: the page came from a public address, so its pictures may
// come from public ones only (unless the user allows others). `reserved`:
// room for the conversion was made before the page was read.
Result<int> single_document(Result<std::string> html, const cli::Args& args, bool heading_links,
                            const Diagnostics& diagnostics, bool public_page = false, bool reserved = false) {
  if (!html) return std::unexpected(html.error());
  // The conversion's tree, buffers and output come to some times the page.
  if (!reserved) platform::reserve_heap(kHeapPerInputByte * html->size());
  std::optional<std::string> base_url;
  if (args.input && url::is_http_url(*args.input)) {
    base_url = *args.input;
    // Links resolved against the page must not carry the user's password
    // into the document.
    if (auto page = url::Url::parse(*args.input); page && page->includes_credentials()) {
      page->remove_credentials();
      base_url = page->href();
    }
  }
  const pipeline::ConvertOptions options = convert_options(args, base_url, heading_links);
  // What the report says of the page: its input and output, what it drops.
  docset::PageReport report{args.input.value_or("-"), args.output.value_or(""), {}, {}, {}, true};
  content::PageFacts facts;
  pipeline::ConvertReaders readers{.facts = options.front_matter ? &facts : nullptr};
  if (args.report)
    readers.read_tree = [&](const html::DocumentTree& tree) { report.dropped = docset::dropped_elements(tree); };
  Result<std::string> markdown = [&]() -> Result<std::string> {
    // The page is not needed afterwards: its line ends may be rewritten in place.
    pipeline::Workspace workspace;
    workspace.input = std::move(*html);
    if (args.download_images) {
      images::ImageContext context = images::image_context(args.input, args.output, args.images_dir,
                                                           args.image_randomfilenames, args.images_max_total);
      context.requests = request_limits(args);
      context.requests.public_only = public_page && !args.allow_private_images;
      if (args.report) context.failed_sources = &report.pictures_missing;
      // Parsed once: the step reads the sources from the tree the conversion
      // converts after the pictures are stored.
      const auto sources =
          images::find_image_sources(pipeline::parse_html(workspace.input, workspace, options, diagnostics, readers));
      return images::convert_with_images(sources, context, diagnostics, [&] {
        return pipeline::convert_tree(options, diagnostics, workspace);
      });
    }
    return pipeline::convert_html(workspace.input, options, diagnostics, workspace, readers);
  }();
  if (!markdown) return std::unexpected(markdown.error());
  // After the image step, which must not read it as the page's Markdown.
  if (options.front_matter) {
    const std::string source = base_url ? *base_url : args.input && *args.input != "-" ? *args.input : "";
    markdown->insert(0, pipeline::front_matter(facts, source));
  }
  if (auto written = pipeline::write_output(*markdown, args.output, diagnostics); !written)
    return std::unexpected(written.error());
  if (args.report) {
    if (const size_t tables = docset::html_tables(*markdown); tables > 0) report.dropped["html_table"] = tables;
    if (auto done = docset::write_report(*args.report, {std::move(report)}); !done) return std::unexpected(done.error());
  }
  return 0;
}

chm::ChmOptions chm_options(const cli::Args& args, bool heading_links) {
  chm::ChmOptions options;
  options.output = args.output;
  options.heading_links = heading_links;
  options.html_anchors_hidden = args.html_anchors_hidden;
  options.gfm = args.gfm;
  options.wrap = args.wrap;
  options.download_images = args.download_images;
  options.images_dir = args.images_dir;
  options.random_image_names = args.image_randomfilenames;
  options.split = args.chm_split;
  options.toc = args.chm_toc;
  options.heading_offset = args.chm_heading_offset;
  options.max_unpacked = args.chm_max_unpacked;
  options.report = args.report;
  options.content = content_options(args);
  options.front_matter = args.front_matter;
  return options;
}

// Each page of a tree opens with its front matter. Its place comes from the
// list: the folders below the top, then its title (its file name when it
// has none), and its order among the pages.
void with_front_matter(BatchSteps& steps) {
  struct Places {
    const BatchList* list = nullptr;
    std::vector<std::size_t> order;  // by entry, from 1
  };
  auto places = std::make_shared<Places>();
  steps.listed = [listed = steps.listed, places](const BatchList& list) {
    places->list = &list;
    std::size_t pages = 0;
    for (const BatchList::Entry& entry : list.entries) places->order.push_back(entry.unreadable ? 0 : ++pages);
    if (listed) listed(list);
  };
  steps.convert_entry = [convert_entry = steps.convert_entry, convert = steps.convert, places](
                            std::size_t entry, std::string_view html, std::string_view page,
                            const Diagnostics& lines, pipeline::Workspace& workspace,
                            const pipeline::TreeFn& read_tree) {
    content::PageFacts facts;
    const pipeline::TreeFn read = [&](const html::DocumentTree& tree) {
      facts = content::page_facts(tree);
      if (read_tree) read_tree(tree);
    };
    std::string markdown =
        convert_entry ? convert_entry(entry, html, page, lines, workspace, read)
                      : convert(html, page, lines, workspace, read);
    const BatchList& list = *places->list;
    pipeline::SetPlace place;
    place.order = places->order[entry];
    const std::string relative = list.relative_path(list.entries[entry]);
    std::string_view below = relative;
    for (std::size_t slash; (slash = below.find('/')) != std::string_view::npos; below.remove_prefix(slash + 1))
      if (slash > 0) place.toc.emplace_back(below.substr(0, slash));
    std::string title = pipeline::page_title(facts);
    if (title.empty()) title = std::string(below.substr(0, below.rfind('.')));
    place.toc.push_back(std::move(title));
    markdown.insert(0, pipeline::front_matter(facts, list.path(list.entries[entry]), &place));
    return markdown;
  };
}

}  // namespace

Result<int> directory_run(const std::filesystem::path& directory, const cli::Args& args, bool heading_links,
                          const Diagnostics& diagnostics, std::size_t workers) {
  const pipeline::ConvertOptions options = convert_options(args, std::nullopt, heading_links);
  // A tree written elsewhere keeps one folder of pictures for all its pages.
  std::optional<fs::path> images_dir = args.images_dir;
  if (!images_dir && args.output)
    images_dir = args.join ? platform::to_path(*args.output).parent_path() / "images" : platform::to_path(*args.output) / "images";
  BatchSteps steps;
  std::optional<TreeSetRun> set;  // when the tree is a set of pages (below)
  steps.convert = [&](std::string_view html, std::string_view page, const Diagnostics& lines,
                      pipeline::Workspace& workspace, const pipeline::TreeFn& read_tree) {
    return pipeline::convert_html(html, options, lines, workspace, {.read_tree = read_tree, .page = page});
  };
  // The pictures of all pages are one run's: names given once stay given,
  // and no picture replaces any page or its Markdown.
  auto run_images = std::make_shared<images::RunImages>(args.images_max_total);
  // Pictures are fetched on the workers ahead of the steps that store them.
  auto prefetch = std::make_shared<images::ImagePrefetch>();
  // The image step of a page, with what was done ahead for it, if anything.
  const auto localise_with = [&](std::shared_ptr<const images::ImagePrefetch::Page> prepared) -> LocaliseFn {
    return [&, prepared = std::move(prepared)](const std::vector<std::string>& sources, const std::filesystem::path& source,
                                               const std::filesystem::path& target, const Diagnostics& lines,
                                               const ConvertedFn& converted) {
      images::ImageContext context =
          images::image_context(platform::path_string(source), platform::path_string(target), images_dir,
                                args.image_randomfilenames);
      context.requests = request_limits(args);
      context.run = run_images;
      context.page = platform::path_string(source);
      if (set) context.failed_sources = set->pictures_missing(source);
      if (prepared) {
        context.prepared = prepared;
        context.prefetch = prefetch;
      }
      if (!options.front_matter) return images::convert_with_images(sources, context, lines, converted);
      // The front matter is no Markdown of the page's for the step to rewrite.
      std::string head;
      auto localised = images::convert_with_images(sources, context, lines, [&] {
        std::string markdown = converted();
        head = markdown.substr(0, pipeline::front_matter_length(markdown));
        return markdown.erase(0, head.size());
      });
      if (localised) localised->insert(0, head);
      return localised;
    };
  };
  if (args.download_images) {
    steps.begin = [&](const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& files) {
      for (const auto& [source, target] : files) {
        run_images->protect(source);
        run_images->protect(target);
      }
    };
    steps.prepare = [&](const std::vector<std::string>& sources, const std::filesystem::path& source,
                        const std::filesystem::path& target) {
      images::ImageContext context =
          images::image_context(platform::path_string(source), platform::path_string(target), images_dir,
                                args.image_randomfilenames);
      context.requests = request_limits(args);
      return localise_with(images::ImagePrefetch::prepare(prefetch, sources, context));
    };
    steps.localise = localise_with(nullptr);
  }
  // The tree as a set of pages: written elsewhere, joined, its links
  // rewritten, or reported on.
  const bool mirror = args.output.has_value() && !args.join;
  const bool rewrite = args.links ? *args.links == cli::Args::Links::Rewrite : mirror || args.join;
  if (mirror || args.join || rewrite || args.report) {
    std::error_code error;
    TreeSetOptions set_options;
    set_options.root = fs::absolute(directory, error).lexically_normal();
    set_options.output_root = set_options.root;
    set_options.convert = options;
    set_options.rewrite = rewrite;
    set_options.report = args.report.has_value();
    set_options.pictures = !args.download_images;
    set_options.source = platform::path_string(directory);
    if (mirror) {
      const fs::path out = platform::to_path(*args.output);
      const fs::file_status status = fs::status(out, error);
      if (fs::exists(status) && !fs::is_directory(status))
        return fail("Output path '" + *args.output + "' exists but is not a directory");
      set_options.output_root = fs::absolute(out, error).lexically_normal();
      steps.output_root = *args.output;
      steps.leave_out = platform::file_identity(out);
    }
    if (args.join) {
      docset::WriteOptions joined;
      joined.output = args.output;
      joined.heading_links = heading_links;
      joined.html_anchors_hidden = args.html_anchors_hidden;
      joined.wrap = args.wrap;
      set_options.joined = joined;
      steps.joined_output = args.output.value_or("-");
    }
    set.emplace(std::move(set_options));
    set->attach(steps);
  }
  // After the set's own steps: the front matter is no Markdown of the page's for it to rewrite.
  // A joined document has one block, first, not one inside each page.
  if (options.front_matter && !args.join) with_front_matter(steps);
  auto status = convert_directory(directory, diagnostics, steps, workers);
  if (status && set)
    if (auto finished = set->finish(diagnostics, args.report); !finished) return std::unexpected(finished.error());
  return status;
}

namespace {

// Options that the run at hand has no use for are named, so that a typing
// slip does not pass for a choice made.
void warn_unused_options(const cli::Args& args, const Diagnostics& diagnostics) {
  if (args.images_dir && !args.download_images)
    diagnostics.print("Warning: --images-dir has no effect without --download-images\n");
  if (args.image_randomfilenames && !args.download_images)
    diagnostics.print("Warning: --image-randomfilenames has no effect without --download-images\n");
  if (args.allow_private_images && !args.download_images)
    diagnostics.print("Warning: --allow-private-images has no effect without --download-images\n");
  const bool chm = !args.directory && args.input && text::to_lower(*args.input).ends_with(".chm");
  if (args.chm_split && !chm) diagnostics.print("Warning: --chm-split has no effect: the input is not a CHM file\n");
  const cli::Args defaults;
  if (!args.jsonl && (args.max_record_size != defaults.max_record_size ||
                      args.record_timeout_ms != defaults.record_timeout_ms))
    diagnostics.print("Warning: --max-record-size and --record-timeout have no effect without --jsonl\n");
  if (args.jsonl && args.download_images) diagnostics.print("Warning: --download-images has no effect with --jsonl\n");
  if (args.links && !args.directory) diagnostics.print("Warning: --links has no effect without --directory\n");
  if (args.join && !args.directory) diagnostics.print("Warning: --join has no effect without --directory\n");
  if (args.chm_heading_offset < 1 || args.chm_heading_offset > 6)
    diagnostics.print("Warning: --chm-heading-offset " + std::to_string(args.chm_heading_offset) +
                      " is outside 1-6\n");
}

Result<int> dispatch(cli::Args& args, const Diagnostics& diagnostics) {
  const bool heading_links = args.heading_links_mode();
  if (args.jsonl) {
    StreamOptions options;
    options.anchors = heading_links            ? library::Anchors::HeadingLinks
                      : args.html_anchors_hidden ? library::Anchors::HtmlHidden
                                                 : library::Anchors::Html;
    options.wrap = args.wrap;
    options.content = content_options(args);
    options.front_matter = args.front_matter;
    options.max_record_bytes = args.max_record_size;
    options.record_timeout = std::chrono::milliseconds(args.record_timeout_ms);
    return stream_run(options, diagnostics, batch_workers(args));
  }
  if (args.directory)
    return directory_run(*args.directory, args, heading_links, diagnostics, batch_workers(args));
  // A file the system's own programs could not open or delete afterwards is
  // not made: refused before anything is read or written.
  if (args.output)
    if (auto why = platform::unusable_file_name(platform::to_path(*args.output)))
      return fail("Failed to write output file '" + *args.output + "': " + *why);
  if (!args.input) return single_document(read_standard_input(diagnostics), args, heading_links, diagnostics);
  // An address is taken as a browser takes it: spaces and controls around it
  // dropped, the scheme in any case.
  if (url::is_http_url(*args.input)) args.input = std::string(url::trim_c0_and_spaces(*args.input));
  const std::string& input = *args.input;
  // Writing the output would replace the document being converted (the same
  // file by another name or through a link too): refused before anything is
  // read or written.
  if (args.output && input != "-" && !url::is_http_url(input)) {
    const auto source = platform::file_identity(platform::to_path(input));
    if (source && source == platform::file_identity(platform::to_path(*args.output)))
      return fail("Failed to write output file '" + *args.output + "': the output is the input");
  }
  if (text::to_lower(input).ends_with(".chm")) return chm::convert_chm(input, chm_options(args, heading_links), diagnostics);
  if (input == "-") return single_document(read_standard_input(diagnostics), args, heading_links, diagnostics);
  if (url::is_http_url(input)) {
    bool public_page = false;
    auto page = fetch_page(input, request_limits(args), diagnostics, &public_page);
    return single_document(std::move(page), args, heading_links, diagnostics, public_page);
  }
  // The page is read into the room reserved for its conversion, not into
  // memory of its own, faulted in a page at a time.
  std::error_code unknown;
  const auto size = fs::file_size(platform::to_path(input), unknown);
  if (!unknown) platform::reserve_heap(kHeapPerInputByte * static_cast<std::size_t>(size));
  return single_document(read_input_file(input, diagnostics), args, heading_links, diagnostics, false, !unknown);
}

}  // namespace

Result<int> run_dropped(const std::vector<std::string>& paths) {
  Diagnostics diagnostics;
  diagnostics.info(kBannerTitle);
  diagnostics.info(kBannerRule);
  std::size_t succeeded = 0;
  for (const std::string& path : paths) {
    cli::Args args;
    std::error_code error;
    std::filesystem::path given = platform::to_path(path);
    diagnostics.info("\n");
    if (std::filesystem::is_directory(given, error)) {
      args.directory = given;
      diagnostics.info("Folder: " + text::escape_controls(path) + "\n");
    } else {
      args.input = path;
      args.output = platform::path_string(given.replace_extension(".md"));
      diagnostics.info(text::escape_controls(path) + " -> " + text::escape_controls(*args.output) + "\n");
    }
    auto result = dispatch(args, diagnostics);
    diagnostics.clear_status();
    if (!result) {
      diagnostics.print("Error: " + result.error().message() + "\n");
    } else if (*result == 0) {
      ++succeeded;
    }
  }
  const std::size_t failed = paths.size() - succeeded;
  diagnostics.info("\nSummary:\n  Total:   " + std::to_string(paths.size()) + "\n  Success: " + std::to_string(succeeded) +
                   "\n  Failed:  " + std::to_string(failed) + "\n");
  if (failed == 0) return 0;
  return succeeded == 0 ? 1 : 2;
}

Result<int> run_conversion(cli::Args args) {
  if (!args.input && !args.directory && !args.jsonl && platform::stdin_is_terminal()) {
    if (auto printed = cli::print_long_help(cli::styles_for(args.color, cli::current_terminals())); !printed)
      return std::unexpected(printed.error());
    return 0;
  }
  Diagnostics diagnostics(args.verbose, args.quiet);
  diagnostics.info(kBannerTitle);
  diagnostics.info(kBannerRule);
  diagnostics.info("\n");
  warn_unused_options(args, diagnostics);
  // "-" as the output is standard output, as for the input.
  if (args.output == "-") args.output.reset();
  auto result = dispatch(args, diagnostics);
  // A progress line still shown is gone before the outcome is printed.
  diagnostics.clear_status();
  return result;
}

}  // namespace vellumry::app
