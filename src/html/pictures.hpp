#pragma once
// Which address a picture of a page shows: what a browser loads for it, or a
// lazy-loading page's script would.
#include <string_view>

#include "html/document_tree.hpp"

namespace vellumry::html {

// The source of an img element, as written (not trimmed): its src; where
// that is missing, empty or a data: placeholder, the first of data-src,
// data-original and data-lazy-src that has one; where none has, the largest
// candidate of its srcset (by width, then density) or, inside a picture, of
// the first source element's; else the src as it is (empty when missing).
std::string_view picture_source(const DocumentTree& tree, NodeId img);

// The largest candidate of a srcset attribute (by "w", then "x"; a candidate
// without a descriptor is 1x), or empty.
std::string_view largest_candidate(std::string_view srcset);

}  // namespace vellumry::html
