#include "slicer/format/svg/parse.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

#include "slicer/format/svg/points.h"
#include "slicer/format/xml/safe_parser.h"

namespace zorv::svg {
namespace {

// The most bytes given to expat at once (its lengths are ints).
constexpr size_t kMaxBuffer = size_t{1} << 30;
// Elements open at once: far beyond the two or three levels of a layered
// SVG, far below what would take memory worth speaking of.
constexpr int64_t kMaxDepth = 256;

using xml::LocalName;

// What the element handler needs between calls.
struct State {
  XML_Parser parser = nullptr;
  const LayerSink* sink = nullptr;
  ParseResult* result = nullptr;
  contour::Layer layer;
  bool seenGroup = false;    // the first group has begun
  bool anything = false;     // a group or a polygon has been met
  std::exception_ptr failure;  // thrown inside a handler, rethrown outside expat
  int64_t depth = 0;           // elements open
  bool tooDeep = false;        // stopped at an element nested too deep

  // Hands the current layer to the sink and begins the next one.
  bool emit() {
    ++result->Layers;
    const bool go_on = (*sink)(layer);
    const int64_t next = layer.Number + 1;
    layer.Clear();
    layer.Number = next;
    return go_on;
  }

  void stop() { XML_StopParser(parser, XML_FALSE); }

  void start(const XML_Char* name, const XML_Char** atts) {
    const std::string_view local = LocalName(name);
    if (local == "g") {
      anything = true;
      // The first group only marks the start of the first layer, which has
      // been collecting since the start of the document; every later one
      // ends the layer before it, however the groups nest.
      if (seenGroup && !emit()) {
        result->Stopped = true;
        stop();
        return;
      }
      seenGroup = true;
      layer.Offset = static_cast<uint64_t>(XML_GetCurrentLineNumber(parser));
      return;
    }
    if (local != "polygon") return;
    if (!anything) layer.Offset = static_cast<uint64_t>(XML_GetCurrentLineNumber(parser));
    anything = true;
    ++result->Contours;
    PolygonStruct poly;
    for (const XML_Char** a = atts; a[0] != nullptr; a += 2) {
      const std::string_view key(a[0]);
      if (key == "points") {
        poly.Points = a[1];
      } else if (key == "style") {
        poly.Fill = a[1];
      } else if (key == "fill") {
        poly.FillAttr = a[1];
      }
    }
    const size_t first = layer.Points.size();
    if (!ParsePoints(poly.Points, layer.Points)) {
      ++layer.Broken;
      return;
    }
    layer.EndContour(first, IsSolid(poly));
  }
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
  State& s = *static_cast<State*>(data);
  // The parser keeps every open element; a file of millions of nested
  // groups would take gigabytes. A layered SVG needs two or three levels.
  if (++s.depth > kMaxDepth) {
    s.tooDeep = true;
    s.stop();
    return;
  }
  // Nothing may be thrown through expat's C frames.
  try {
    s.start(name, atts);
  } catch (...) {
    s.failure = std::current_exception();
    s.stop();
  }
}

void XMLCALL OnEnd(void* data, const XML_Char*) { --static_cast<State*>(data)->depth; }

Error Located(XML_Parser p, const std::string& what) {
  return Error(what + " at line " + std::to_string(XML_GetCurrentLineNumber(p)) + ", column " +
               std::to_string(XML_GetCurrentColumnNumber(p) + 1));
}

}  // namespace

ParseResult ParseLayers(const Source& source, const LayerSink& sink, const ParseLimits& limits) {
  ParseResult result;
  xml::Parser owner = xml::NewSafeParser();
  if (!owner) {
    result.Err = Error("no memory for the XML parser");
    return result;
  }
  XML_Parser p = owner.get();

  State s;
  s.parser = p;
  s.sink = &sink;
  s.result = &result;
  s.layer.Number = 1;
  XML_SetUserData(p, &s);
  XML_SetElementHandler(p, OnStart, OnEnd);

  const size_t chunk = std::max<size_t>(limits.Chunk, 1);
  uint64_t fed = 0;
  for (;;) {
    // Bytes given to expat that belong to no finished piece of markup yet:
    // it keeps them until the piece ends.
    const XML_Index done = XML_GetCurrentByteIndex(p);
    const uint64_t held = fed - static_cast<uint64_t>(std::max<XML_Index>(done, 0));
    if (held > limits.MaxMarkup) {
      result.Err = Located(p, "markup longer than " + std::to_string(limits.MaxMarkup) +
                                  " bytes starts");
      return result;
    }
    // expat 2.5 reads an unfinished piece again from its start with every
    // new buffer, so a long one is given bigger buffers: the work stays in
    // proportion to its length instead of its square.
    const size_t want = std::min(std::max(chunk, static_cast<size_t>(held / 2)), kMaxBuffer);
    void* buf = XML_GetBuffer(p, static_cast<int>(want));
    if (buf == nullptr) {
      result.Err = Located(p, "no memory for the XML buffer");
      return result;
    }
    const size_t n = source(std::span<char>(static_cast<char*>(buf), want));
    const bool last = n == 0;
    const XML_Status status = XML_ParseBuffer(p, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
    fed += n;
    result.BytesRead = fed;
    if (s.failure) std::rethrow_exception(s.failure);
    if (s.tooDeep) {
      result.Err = Located(p, "elements nested more than " + std::to_string(kMaxDepth) +
                                  " deep (a layered SVG needs two or three levels)");
      return result;
    }
    if (status != XML_STATUS_OK) {
      if (result.Stopped) return result;
      result.Err = Located(p, std::string("malformed XML (") + XML_ErrorString(XML_GetErrorCode(p)) + ")");
      return result;
    }
    if (last) break;
  }
  if (s.anything && !s.emit()) result.Stopped = true;
  return result;
}

Source MemorySource(std::span<const char> bytes) {
  return [bytes, at = size_t{0}](std::span<char> dst) mutable {
    const size_t n = std::min(dst.size(), bytes.size() - at);
    if (n > 0) std::memcpy(dst.data(), bytes.data() + at, n);
    at += n;
    return n;
  };
}

}  // namespace zorv::svg
