#pragma once
// The three readers of a single document: standard input, a local file, a web page.
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "pipeline/decode.hpp"
#include "platform/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::app {

// Page bytes to text: the pipeline's step, shared with the library.
using pipeline::Decoding;
using pipeline::decode_input;
using pipeline::guessed_warning;
using pipeline::kNotText;

Result<std::string> read_standard_input(const Diagnostics& diagnostics);
Result<std::string> read_input_file(const std::string& path, const Diagnostics& diagnostics);
// Within `limits` (the run's time-out). `from_public_address`, when given,
// learns whether the page came from a public address (not loopback, private,
// link-local or unspecified): its pictures may then come from public
// addresses only.
Result<std::string> fetch_page(const std::string& url, const net::HttpTimeouts& limits, const Diagnostics& diagnostics,
                               bool* from_public_address = nullptr);

}  // namespace vellumry::app
