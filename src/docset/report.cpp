/*
 * Counts what a page's conversion leaves behind and turns finished PageReport values into JSON or
 * a one-line summary. The counting half walks a parsed tree, either in dropped_elements or through
 * note_dropped from a walk the caller does itself, or searches the Markdown text. The writing half
 * appends the JSON by hand to one string, adding up the totals on the way. write_report saves that
 * string and words the failure. Nothing is kept between calls.
 */
#include "docset/report.hpp"

#include "markdown/link_safety.hpp"
#include "platform/io.hpp"
#include "platform/paths.hpp"
#include "url/url.hpp"
#include "util/text.hpp"

namespace vellumry::docset {

namespace {

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text::to_valid_utf8(s)) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass the control test below
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

void append_strings(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ", ";
    append_json_string(out, list[i]);
  }
  out += ']';
}

}  // namespace

// Adds at most one to the map for an element. Related elements share a kind: frame counts as
// iframe, embed as object, audio and video as media. An ordinary link adds nothing.
void note_dropped(const html::DocumentTree& tree, html::NodeId element, DroppedElements& dropped) {
  const std::string_view name = tree.local_name(element);
  if (name == "iframe" || name == "frame" || name == "canvas" || name == "form") {
    ++dropped[std::string(name == "frame" ? "iframe" : name)];
  } else if (name == "object" || name == "embed") {
    ++dropped["object"];
  } else if (name == "audio" || name == "video") {
    ++dropped["media"];
  } else if (name == "a") {
    // URL parsing ignores control characters and spaces around an address, so they are cut before
    // the scheme is judged.
    if (auto href = tree.attribute(element, "href"); href && markdown::runs_script(url::trim_c0_and_spaces(*href)))
      ++dropped["script_link"];
  }
}

DroppedElements dropped_elements(const html::DocumentTree& tree) {
  DroppedElements dropped;
  // An explicit stack instead of recursion, so deeply nested markup cannot exhaust the call stack.
  std::vector<html::NodeId> stack{html::DocumentTree::document()};
  while (!stack.empty()) {
    const html::NodeId node = stack.back();
    stack.pop_back();
    if (tree.is_element(node)) note_dropped(tree, node, dropped);
    for (auto c = tree.last_child(node); c != html::kNoNode; c = tree.previous_sibling(c)) stack.push_back(c);
  }
  return dropped;
}

// A match counts only at the start of the text or after a newline or space, so "`<table" in a code
// span is passed over. The match is case-sensitive, and the search goes on 6 characters later, the
// length of "<table".
std::size_t html_tables(std::string_view markdown) {
  std::size_t count = 0;
  for (size_t pos = markdown.find("<table"); pos != std::string_view::npos; pos = markdown.find("<table", pos + 6))
    if (pos == 0 || markdown[pos - 1] == '\n' || markdown[pos - 1] == ' ') ++count;
  return count;
}

std::string links_summary(const std::vector<PageReport>& pages) {
  std::size_t between = 0, files = 0, nowhere = 0;
  for (const PageReport& page : pages) {
    between += page.links.between_pages;
    files += page.links.to_files;
    nowhere += page.links.leading_nowhere;
  }
  return "Links: " + std::to_string(between) + " between pages, " + std::to_string(files) + " to other files, " +
         std::to_string(nowhere) + " lead nowhere\n";
}

// Pages keep the order of the vector, and kinds come out sorted because they sit in a std::map, so
// equal input gives equal text.
std::string report_json(const std::vector<PageReport>& pages) {
  std::string out = "{\n  \"pages\": [";
  std::size_t between = 0, files = 0, nowhere = 0, pictures = 0, dropped_total = 0, converted = 0;
  DroppedElements dropped_all;
  for (size_t i = 0; i < pages.size(); ++i) {
    const PageReport& page = pages[i];
    out += i == 0 ? "\n    {" : ",\n    {";
    out += "\"source\": ";
    append_json_string(out, page.source);
    out += ", \"output\": ";
    // null keeps standard output apart from a file name.
    if (page.output.empty()) {
      out += "null";
    } else {
      append_json_string(out, page.output);
    }
    out += ", \"converted\": ";
    out += page.converted ? "true" : "false";
    out += ",\n     \"links_nowhere\": [";
    for (size_t k = 0; k < page.links.nowhere.size(); ++k) {
      out += k == 0 ? "{\"target\": " : ", {\"target\": ";
      append_json_string(out, page.links.nowhere[k].first);
      out += ", \"why\": ";
      append_json_string(out, page.links.nowhere[k].second);
      out += '}';
    }
    out += "],\n     \"links_to_files\": ";
    append_strings(out, page.links.files);
    out += ",\n     \"pictures_missing\": ";
    append_strings(out, page.pictures_missing);
    out += ",\n     \"elements_not_carried_over\": {";
    bool first = true;
    std::size_t page_dropped = 0;
    for (const auto& [kind, count] : page.dropped) {
      if (!first) out += ", ";
      first = false;
      append_json_string(out, kind);
      out += ": " + std::to_string(count);
      page_dropped += count;
      dropped_all[kind] += count;
    }
    // The last count sums the kinds: 2 iframes and 1 media element give 3.
    out += "},\n     \"counts\": {\"links_between_pages\": " + std::to_string(page.links.between_pages) +
           ", \"links_to_files\": " + std::to_string(page.links.to_files) +
           ", \"links_nowhere\": " + std::to_string(page.links.leading_nowhere) +
           ", \"pictures_missing\": " + std::to_string(page.pictures_missing.size()) +
           ", \"elements_not_carried_over\": " + std::to_string(page_dropped) + "}}";
    between += page.links.between_pages;
    files += page.links.to_files;
    nowhere += page.links.leading_nowhere;
    pictures += page.pictures_missing.size();
    dropped_total += page_dropped;
    if (page.converted) ++converted;
  }
  // Without pages the array closes on the line that opened it, as "[]".
  out += pages.empty() ? "],\n" : "\n  ],\n";
  out += "  \"totals\": {\"pages\": " + std::to_string(pages.size()) + ", \"converted\": " + std::to_string(converted) +
         ", \"links_between_pages\": " + std::to_string(between) + ", \"links_to_files\": " + std::to_string(files) +
         ", \"links_nowhere\": " + std::to_string(nowhere) + ", \"pictures_missing\": " + std::to_string(pictures) +
         ", \"elements_not_carried_over\": {";
  bool first = true;
  for (const auto& [kind, count] : dropped_all) {
    if (!first) out += ", ";
    first = false;
    append_json_string(out, kind);
    out += ": " + std::to_string(count);
  }
  out += "}, \"elements_not_carried_over_total\": " + std::to_string(dropped_total) + "}\n}\n";
  return out;
}

// The path is escaped for the message only; the file is opened under its real name.
Result<void> write_report(const std::filesystem::path& file, const std::vector<PageReport>& pages) {
  if (auto done = platform::write_file(file, report_json(pages)); !done)
    return fail("Failed to write report '" + text::escape_controls(platform::path_string(file)) + "': " +
                done.error().message());
  return {};
}

}  // namespace vellumry::docset
