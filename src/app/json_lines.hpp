#pragma once
// The records of the stream mode: one JSON object a line in, one out.
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace vellumry::app {

// What a record asks for. Members other than these are ignored.
struct StreamRecord {
  // The record's "id" as its JSON text, written back as it came ("null" when absent).
  std::string id = "null";
  std::optional<std::string> url;
  std::optional<std::string> html;         // the page as text
  std::optional<std::string> html_base64;  // the page's bytes, still encoded
  std::optional<std::string> charset;
};

// Reads one line. On failure `record` keeps what was read before the fault
// (the id of a record cut short, most often), and the message says what and
// where. Strings holding bytes that are not UTF-8 have them replaced, as a
// page's text would.
Result<void> parse_record(std::string_view line, StreamRecord& record);

// Standard base64, padding optional; nothing when the text is not base64.
std::optional<std::string> decode_base64(std::string_view text);

// Appends `text` (UTF-8) as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view text);

}  // namespace vellumry::app
