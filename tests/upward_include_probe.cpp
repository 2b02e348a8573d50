// Built only by the test upward_include_refused, which expects this include
// to fail: the HTML parser's users see its own headers and util's, never
// those of the converter above it.
#include "converter/converter.hpp"
