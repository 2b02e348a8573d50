#pragma once
// What a reader would see of the converter's Markdown: it is rendered as a GFM
// renderer does (cmark-gfm, raw HTML live), and the rendering is checked
// against what the converter means to write. Each check returns a description
// of the first fault, or nothing.
#include <optional>
#include <string>
#include <string_view>

#include "html/document_tree.hpp"

namespace vellumry::fuzz {

// Raw HTML in the rendering that the converter did not write itself: only its
// anchors (<a id=".."> or <a name="..">, </a>), bare sup, sub, strong, em
// and del tags, and the tags of tables (table, caption, thead, tbody, tr, and
// th and td with their spans as numbers) are its own: a phrase tag only when
// the page has such an element, a table tag no more often than the page has
// the elements it stands for. Text that becomes live markup fails here.
std::optional<std::string> foreign_html(std::string_view markdown, const html::DocumentTree& tree);

// A link or picture of the rendering whose target would run script: the
// converter writes such links and pictures as their text, so one in the
// rendering was spelled by text of the page.
std::optional<std::string> script_link(std::string_view markdown);

// Every code block of the rendering is a fenced block the converter wrote for
// a `pre` of the tree, in order, and holds that element's code text (line
// breaks unified, line ends trimmed and blank runs shrunk as the clean-up
// does). Prose that renders as an indented code block fails too. Blocks of
// info string "math" are the page's display mathematics, no more of them
// than it has.
std::optional<std::string> code_blocks_differ(std::string_view markdown, const html::DocumentTree& tree);

// The structure (every node of the rendering but soft line breaks) and the words
// (text with whitespace runs folded) of two Markdown texts differ.
std::optional<std::string> rendering_differs(std::string_view before, std::string_view after);

// A control character a terminal would act on (C0 but tab and line feed, DEL,
// C1) anywhere in the text, with where it is.
std::optional<std::string> control_character(std::string_view markdown);

// Stops the process with the stage, the fault and the texts involved.
[[noreturn]] void report(std::string_view target, std::string_view stage, std::string_view fault,
                         std::string_view markdown);

}  // namespace vellumry::fuzz
