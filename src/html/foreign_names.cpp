/*
 * Restores the mixed case of SVG and MathML names by looking their lowercase forms up in constant
 * tables. Both public functions end in the same kind of answer: the spelling from a matching row,
 * or the name exactly as it was passed in. Element names go straight to one table, while attribute
 * names are first sorted by namespace, so "viewbox" changes on an SVG element but not on a MathML
 * one. No state is kept between calls, so their order does not matter.
 */
#include "html/foreign_names.hpp"

#include <cstddef>

namespace vellumry::html::detail {

namespace {

// Both views point at string literals, so a `to` that is handed out stays valid for the whole run
// of the program.
struct NamePair {
  std::string_view from, to;
};

constexpr NamePair kSvgTagNames[] = {
    {"altglyph", "altGlyph"}, {"altglyphdef", "altGlyphDef"}, {"altglyphitem", "altGlyphItem"},
    {"animatecolor", "animateColor"}, {"animatemotion", "animateMotion"},
    {"animatetransform", "animateTransform"}, {"clippath", "clipPath"}, {"feblend", "feBlend"},
    {"fecolormatrix", "feColorMatrix"}, {"fecomponenttransfer", "feComponentTransfer"},
    {"fecomposite", "feComposite"}, {"feconvolvematrix", "feConvolveMatrix"},
    {"fediffuselighting", "feDiffuseLighting"}, {"fedisplacementmap", "feDisplacementMap"},
    {"fedistantlight", "feDistantLight"}, {"fedropshadow", "feDropShadow"}, {"feflood", "feFlood"},
    {"fefunca", "feFuncA"}, {"fefuncb", "feFuncB"}, {"fefuncg", "feFuncG"}, {"fefuncr", "feFuncR"},
    {"fegaussianblur", "feGaussianBlur"}, {"feimage", "feImage"}, {"femerge", "feMerge"},
    {"femergenode", "feMergeNode"}, {"femorphology", "feMorphology"}, {"feoffset", "feOffset"},
    {"fepointlight", "fePointLight"}, {"fespecularlighting", "feSpecularLighting"},
    {"fespotlight", "feSpotLight"}, {"fetile", "feTile"}, {"feturbulence", "feTurbulence"},
    {"foreignobject", "foreignObject"}, {"glyphref", "glyphRef"}, {"lineargradient", "linearGradient"},
    {"radialgradient", "radialGradient"}, {"textpath", "textPath"},
};

// Kept apart from the element names because the two sets differ: "glyphref" is in both, but
// "viewbox" is an attribute only. A new row needs its `from` in lowercase, or lowered names will
// not find it; its place among the rows is free.
constexpr NamePair kSvgAttributeNames[] = {
    {"attributename", "attributeName"}, {"attributetype", "attributeType"},
    {"basefrequency", "baseFrequency"}, {"baseprofile", "baseProfile"}, {"calcmode", "calcMode"},
    {"clippathunits", "clipPathUnits"}, {"diffuseconstant", "diffuseConstant"}, {"edgemode", "edgeMode"},
    {"filterunits", "filterUnits"}, {"glyphref", "glyphRef"}, {"gradienttransform", "gradientTransform"},
    {"gradientunits", "gradientUnits"}, {"kernelmatrix", "kernelMatrix"},
    {"kernelunitlength", "kernelUnitLength"}, {"keypoints", "keyPoints"}, {"keysplines", "keySplines"},
    {"keytimes", "keyTimes"}, {"lengthadjust", "lengthAdjust"}, {"limitingconeangle", "limitingConeAngle"},
    {"markerheight", "markerHeight"}, {"markerunits", "markerUnits"}, {"markerwidth", "markerWidth"},
    {"maskcontentunits", "maskContentUnits"}, {"maskunits", "maskUnits"}, {"numoctaves", "numOctaves"},
    {"pathlength", "pathLength"}, {"patterncontentunits", "patternContentUnits"},
    {"patterntransform", "patternTransform"}, {"patternunits", "patternUnits"}, {"pointsatx", "pointsAtX"},
    {"pointsaty", "pointsAtY"}, {"pointsatz", "pointsAtZ"}, {"preservealpha", "preserveAlpha"},
    {"preserveaspectratio", "preserveAspectRatio"}, {"primitiveunits", "primitiveUnits"}, {"refx", "refX"},
    {"refy", "refY"}, {"repeatcount", "repeatCount"}, {"repeatdur", "repeatDur"},
    {"requiredextensions", "requiredExtensions"}, {"requiredfeatures", "requiredFeatures"},
    {"specularconstant", "specularConstant"}, {"specularexponent", "specularExponent"},
    {"spreadmethod", "spreadMethod"}, {"startoffset", "startOffset"}, {"stddeviation", "stdDeviation"},
    {"stitchtiles", "stitchTiles"}, {"surfacescale", "surfaceScale"}, {"systemlanguage", "systemLanguage"},
    {"tablevalues", "tableValues"}, {"targetx", "targetX"}, {"targety", "targetY"},
    {"textlength", "textLength"}, {"viewbox", "viewBox"}, {"viewtarget", "viewTarget"},
    {"xchannelselector", "xChannelSelector"}, {"ychannelselector", "yChannelSelector"},
    {"zoomandpan", "zoomAndPan"},
};

// The scan is linear and compares exactly, so a name already in mixed case matches no row and
// comes back unchanged. N is deduced from the array, which spares the callers a length. The result
// views either a literal or the caller's own characters, so it must not be kept longer than the
// text behind `name`.
template <std::size_t N>
std::string_view adjusted(const NamePair (&table)[N], std::string_view name) {
  for (const NamePair& p : table) {
    if (p.from == name) return p.to;
  }
  return name;
}

}  // namespace

std::string_view adjusted_svg_tag_name(std::string_view name) { return adjusted(kSvgTagNames, name); }

std::string_view adjusted_foreign_attribute_name(Namespace ns, std::string_view name) {
  if (ns == Namespace::Svg) return adjusted(kSvgAttributeNames, name);
  // MathML has a single attribute to adjust, so a comparison takes the place of a table.
  if (ns == Namespace::MathMl && name == "definitionurl") return "definitionURL";
  return name;
}

}  // namespace vellumry::html::detail
