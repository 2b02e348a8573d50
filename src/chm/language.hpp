#pragma once
// The language a help file was made for, and the code page its pages are in
// when they declare none: the help viewer reads them so.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chm/types.hpp"
#include "encoding/encoding.hpp"

namespace vellumry::chm {

// The LCID of the language record (code 4) of a #SYSTEM file.
std::optional<std::uint32_t> system_language(std::string_view system_file);
// The LCID of a help file's header (ITSF, bytes 20 to 23).
std::optional<std::uint32_t> header_language(std::string_view header);
// The ANSI code page of a Windows language, or nothing for one that has none.
std::optional<encoding::Encoding> code_page_of(std::uint32_t lcid);
// The help file's code page: from its #SYSTEM, else from its header.
std::optional<encoding::Encoding> language_encoding(const ExtractedChm& extracted, const std::string& chm_path);

}  // namespace vellumry::chm
