#pragma once

#include <cstddef>
#include <cstdint>

#include "slicer/boundary/boundaries.h"
#include "slicer/format/buffered_reader.h"
#include "slicer/format/contour/layer.h"

namespace zorv::slc {

// A boundary with more vertices than this is taken for a broken file.
inline constexpr uint32_t kMaxVertices = 1000000;
// The boundary count that ends the contour data.
inline constexpr uint32_t kEndMarker = 0xFFFFFFFF;

// How reading a layer record went.
enum class Status {
  kLayer,          // a complete layer record was read
  kEnd,            // the end marker
  kEndOfData,      // the data ended before the end marker, maybe inside a record
  kTooManyPoints,  // a boundary promised more than kMaxVertices vertices
};

// Reads the contour data of an SLC file: a text header ended by the bytes
// 0D 0A 1A, a reserved block of 256 bytes, the sampling table (a count byte
// and 16 bytes per entry), then layer records up to the end marker. A layer
// record is its Z (float32) and boundary count (uint32); a boundary is its
// vertex count and gap count (uint32 each), the vertices as X, Y float32
// pairs, then 8 bytes per gap, which are skipped. Numbers are
// little-endian; coordinates are model millimetres.
//
// Counts in the file never size memory: vertices are read in pieces of
// bounded size, so a count that promises more than the data holds ends at
// the end of the data with nothing large allocated.
class Parser {
 public:
  explicit Parser(format::BufferedReader& r) : r_(r) {}

  // Skips the header text, the reserved block and the sampling table. A
  // header without the end bytes is given up after some 2048 bytes and the
  // data is taken to go on from there. False when the data ends first.
  bool SkipHeader();

  // Reads the next layer record into l, which is cleared first; layers are
  // numbered from 1 in file order. Boundaries without vertices add no
  // contour. On anything but kLayer, l holds no complete layer.
  Status Next(contour::Layer& l);

  uint64_t Offset() const { return offset_; }             // bytes read so far
  uint32_t Boundaries() const { return boundaries_; }     // boundary count of the last record
  uint32_t RefusedVertices() const { return refused_; }   // the count behind kTooManyPoints
  uint64_t RecordOffset() const { return recordOffset_; }  // where the last record (or boundary) began

 private:
  bool read(void* dst, size_t n);
  bool readU32(uint32_t& v);
  bool readF32(float& v);
  bool skip(uint64_t n);
  bool readVertices(contour::Layer& l, uint32_t count);

  format::BufferedReader& r_;
  uint64_t offset_ = 0;
  uint64_t recordOffset_ = 0;
  int64_t number_ = 0;
  uint32_t boundaries_ = 0;
  uint32_t refused_ = 0;
};

// What a whole pass over the contour data found.
struct Summary {
  bool Header = false;  // the header, reserved block and sampling table were complete
  int64_t Layers = 0;   // complete layer records
  int64_t Vertices = 0;
  Status End = Status::kEnd;  // how the data ended: kEnd, kEndOfData or kTooManyPoints
  uint64_t EndOffset = 0;     // the byte where that happened
  uint32_t RefusedVertices = 0;
  // The extent of the usable contours (X, Y) and their layers' heights (Z).
  boundary::Boundaries Box;
  // Smallest and largest distance between consecutive layer heights, when
  // two consecutive layers have finite heights.
  bool HasSpacing = false;
  float MinSpacing_mm = 0;
  float MaxSpacing_mm = 0;
};

// Reads the contour data from the reader's position to its end.
Summary Scan(format::BufferedReader& r);

}  // namespace zorv::slc
