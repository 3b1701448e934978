#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/error.h"
#include "slicer/format/contour/layer.h"

namespace zorv::svg {

// Hands out the document's bytes: fills up to dst.size() bytes and returns
// how many, 0 at the end of the data. A read error is the source's to
// report; to the parser it is the end of the data.
using Source = std::function<size_t(std::span<char> dst)>;

// Receives each layer once it is complete; false stops the parse.
using LayerSink = std::function<bool(const contour::Layer& layer)>;

struct ParseLimits {
  // The longest piece of markup (a start tag with its attributes, a comment)
  // that is held in memory while it is read. Text longer than this is not a
  // layer of any real model; it ends the parse with an error instead of
  // growing without bound.
  size_t MaxMarkup = 32u << 20;
  // Bytes asked of the source at a time.
  size_t Chunk = 64u << 10;
};

struct ParseResult {
  // Malformed XML, markup beyond the limit, an entity expanding too far:
  // the message names the line and column.
  Error Err;
  bool Stopped = false;  // the sink asked to stop
  int64_t Layers = 0;    // layers handed to the sink
  int64_t Contours = 0;  // polygons read, with or without usable points
  uint64_t BytesRead = 0;
};

// Reads a layered SVG document as a stream, without building a tree of it:
// every group element ("g", in any namespace) is one layer and every
// "polygon" element one closed contour, solid when its fill is white and a
// hole otherwise. Polygons before the first group belong to the first layer;
// a document with polygons but no group is one layer; a document without
// either gives no layer at all. Coordinates are model millimetres with Y
// pointing down. A polygon whose points cannot be read adds no contour and
// counts in the layer's Broken.
//
// External entities are never loaded, and entity expansion is bounded
// relative to the document's size (billion laughs).
ParseResult ParseLayers(const Source& source, const LayerSink& sink, const ParseLimits& limits = {});

// A source over bytes in memory.
Source MemorySource(std::span<const char> bytes);

}  // namespace zorv::svg
