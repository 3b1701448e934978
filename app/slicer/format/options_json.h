#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

#include "slicer/format/options.h"
#include "slicer/renderer/area/area.h"

namespace zorv::format {

// JSON numbers as the record stores them. A single-precision value is written
// in its shortest single-precision form (0.1f as 0.1, not 0.10000000149011612)
// and whole values without a fraction (50, not 50.0). NaN and the infinities
// have no JSON form and become null.
nlohmann::ordered_json Float32JSON(float v);
nlohmann::ordered_json Float64JSON(double v);

// One layer's area statistics, keys in field order.
nlohmann::ordered_json LayerInfoJSON(const area::LayerInfo& info);

// The job record as options.json holds it: keys are the field names in
// declaration order; the in-memory input, the lock, the reader, the open file
// and the package storage are left out. Empty lists, mask and status map, and
// unset bounds and statistics, are null. Reads FaultyLayers without its lock,
// so call it once the layer workers have finished.
nlohmann::ordered_json OptionsJSON(const Options& o);

// Compact JSON text followed by a line feed, with <, > and & (and the line
// and paragraph separators U+2028, U+2029) escaped, so the text is safe to
// embed in a web page. Invalid UTF-8 in texts becomes U+FFFD instead of
// failing.
std::string EncodeJSON(const nlohmann::ordered_json& value);

// OptionsJSON with the mask's text left out: a non-empty mask's "Mask"
// holds a short stand-in that WriteJSON replaces with the text. A 12K
// mask's base64 is 315 MB; this way it is made a row at a time while it is
// written instead of being held in the value and again in its encoding.
nlohmann::ordered_json OptionsJSONWithoutMaskText(const Options& o);

// EncodeJSON(value) handed to put in pieces, with mask's base64 text in
// place of the stand-in OptionsJSONWithoutMaskText put in "Mask" (a value
// without it is written as it is). Ends at put's first error.
Error WriteJSON(const nlohmann::ordered_json& value, const LightMask& mask,
                const std::function<Error(std::string_view)>& put);

// EncodeJSON(OptionsJSON(o)): the content of options.json, the mask's text
// made straight into it.
std::string EncodeOptionsJSON(const Options& o);

// Standard base64 with padding.
std::string Base64(const uint8_t* data, size_t size);

}  // namespace zorv::format
