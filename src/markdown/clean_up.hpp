#pragma once
// The final tidy-up of a converted document.
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vellumry::markdown {

// Spaces and tabs before a line feed go, three or more line feeds become
// two, the ends are trimmed of Unicode White_Space.
std::string clean_up(std::string_view markdown);
// The same, done in the buffer itself. The line feeds inside the ranges of
// `verbatim` (begin and end offsets, in order: the bodies of code blocks) are
// left alone with the spaces before them, so code keeps its blank lines and
// trailing spaces.
void clean_up_in_place(std::string& markdown, std::span<const std::pair<size_t, size_t>> verbatim = {});

}  // namespace vellumry::markdown
