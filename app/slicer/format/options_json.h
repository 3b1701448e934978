#pragma once

#include <nlohmann/json.hpp>

#include <string>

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

// EncodeJSON(OptionsJSON(o)): the content of options.json.
std::string EncodeOptionsJSON(const Options& o);

// Standard base64 with padding.
std::string Base64(const uint8_t* data, size_t size);

}  // namespace zorv::format
