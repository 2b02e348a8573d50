#pragma once
// Line ends as the HTML input stream gives them: CR and CR LF become LF before
// anything is tokenized. The parser's entry point rewrites the text once; the
// tokenizer does the same for text given to it directly.
#include <cstddef>

namespace vellumry::html::detail {

// Copies `size` bytes of `in` to `out` with CR and CR LF turned into LF.
// `out` may be `in` itself: the text only ever shrinks. Returns the new size.
std::size_t normalize_line_ends(const char* in, std::size_t size, char* out);

}  // namespace vellumry::html::detail
