#pragma once
// The destinations of the inline links and pictures of converted Markdown,
// found in one pass and replaced where the caller says.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vellumry::docset {

enum class DestinationKind { Link, Image };

// Calls `replace` for the destination of every "[text](destination)" and
// "![alt](destination)" (a title may follow the destination) outside code
// blocks and code spans, in order; where it returns a text, that text
// stands in place of the destination. Everything else is copied as it is.
std::string rewrite_destinations(
    std::string_view markdown,
    const std::function<std::optional<std::string>(DestinationKind kind, std::string_view destination)>& replace);

}  // namespace vellumry::docset
