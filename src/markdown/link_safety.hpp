#pragma once
// Which link targets are safe to write as live links: what a browser does
// with them, not what the URL parser makes of them.
#include <string_view>

namespace vellumry::markdown {

// Whether following the URL would run script in the page that holds it: its
// scheme is javascript or vbscript, read as a browser reads it (ends trimmed,
// tabs and line breaks anywhere dropped, any case), or it is a data URL of any
// type but an image other than SVG (HTML, XHTML and SVG documents carry
// script; a picture of any other type cannot).
bool runs_script(std::string_view input);
// The same for a picture's source, where a data URL only ever shows a picture.
bool runs_script_as_image(std::string_view input);

}  // namespace vellumry::markdown
