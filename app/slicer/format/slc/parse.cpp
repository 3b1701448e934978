/*
 * Reads SLC contour data through a Parser that counts every byte it consumes. SkipHeader must run
 * first, to step past the header text, the reserved block and the sampling table. After that, each
 * Next call fills one layer, a boundary at a time, and readVertices grows the point list in
 * bounded pieces. Scan drives one Parser to the end of the stream and folds each complete layer
 * into a Summary of counts, extent and spacing between consecutive heights. It also records where
 * reading stopped and why.
 */
#include "slicer/format/slc/parse.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>

namespace zorv::slc {
namespace {

// The header is searched this far for its end bytes.
constexpr int kHeaderScan = 2048;
constexpr size_t kReserved = 256;
// Both the sampling table and the gap entries are skipped by size and never read.
constexpr size_t kSamplingEntry = 16;
constexpr size_t kGapEntry = 8;
// Vertices are read in pieces of at most this many, so a count never sizes
// memory beyond the data actually there.
constexpr uint32_t kVertexPiece = 1 << 15;

uint32_t FromLittle(uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) {
    // Reverses the four bytes, so 0x11223344 becomes 0x44332211.
    v = ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
  }
  return v;
}

}  // namespace

bool Parser::read(void* dst, size_t n) {
  const size_t got = r_.Read(std::span<uint8_t>(static_cast<uint8_t*>(dst), n));
  // offset_ grows by what was actually read, even on a short read, so Offset reports where the
  // data ran out.
  offset_ += got;
  return got == n;
}

bool Parser::readU32(uint32_t& v) {
  uint32_t raw;
  if (!read(&raw, sizeof raw)) return false;
  v = FromLittle(raw);
  return true;
}

bool Parser::readF32(float& v) {
  uint32_t bits;
  if (!readU32(bits)) return false;
  v = std::bit_cast<float>(bits);
  return true;
}

bool Parser::skip(uint64_t n) {
  // A short discard counts as the end of the data, as in read.
  const size_t got = r_.Discard(static_cast<size_t>(n));
  offset_ += got;
  return got == n;
}

bool Parser::SkipHeader() {
  // The end bytes are 0D 0A 1A. A 0D followed by anything else costs two
  // bytes of the budget, a 0D 0A followed by anything else three; the bytes
  // after the 0D are not looked at again.
  int count = 0;
  // Once the budget is spent without finding the end bytes, the loop stops and the reserved block
  // is taken to start at the current position.
  while (count <= kHeaderScan) {
    uint8_t b;
    if (!read(&b, 1)) return false;
    if (b != 0x0D) {
      ++count;
      continue;
    }
    if (!read(&b, 1)) return false;
    if (b != 0x0A) {
      count += 2;
      continue;
    }
    if (!read(&b, 1)) return false;
    if (b == 0x1A) break;
    count += 3;
  }
  uint8_t entries;
  // For example, a count byte of 2 skips 32 more bytes, and a count of 0 skips none.
  return skip(kReserved) && read(&entries, 1) && skip(uint64_t{entries} * kSamplingEntry);
}

bool Parser::readVertices(contour::Layer& l, uint32_t count) {
  static_assert(sizeof(contour::PointMM) == 8, "vertices are read straight into the list");
  while (count > 0) {
    const uint32_t k = std::min(count, kVertexPiece);
    const size_t at = l.Points.size();
    // The list grows by at most kVertexPiece points (256 KB) per round. A boundary claiming a
    // million vertices but holding ten allocates one piece before read fails.
    l.Points.resize(at + k);
    contour::PointMM* dst = l.Points.data() + at;
    // On failure, the points of this piece stay partly unfilled, which is why a non-kLayer result
    // leaves no complete layer.
    if (!read(dst, size_t{k} * sizeof *dst)) return false;
    if constexpr (std::endian::native == std::endian::big) {
      for (uint32_t i = 0; i < k; ++i) {
        dst[i].X_mm = std::bit_cast<float>(FromLittle(std::bit_cast<uint32_t>(dst[i].X_mm)));
        dst[i].Y_mm = std::bit_cast<float>(FromLittle(std::bit_cast<uint32_t>(dst[i].Y_mm)));
      }
    }
    count -= k;
  }
  return true;
}

Status Parser::Next(contour::Layer& l) {
  l.Clear();
  // The number is taken even when the record turns out to be the end marker or is cut short, so
  // l.Number names the record where reading stopped.
  l.Number = ++number_;
  l.Offset = recordOffset_ = offset_;
  boundaries_ = 0;
  float z;
  uint32_t count;
  if (!readF32(z) || !readU32(count)) return Status::kEndOfData;
  // The end marker sits where a boundary count would be, so the float read before it is not a
  // height and is not stored.
  if (count == kEndMarker) return Status::kEnd;
  l.Z_mm = z;
  boundaries_ = count;
  for (uint32_t b = 0; b < count; ++b) {
    // Moved to each boundary, so after a failure it points at that boundary rather than at the
    // layer's start.
    recordOffset_ = offset_;
    uint32_t vertices, gaps;
    if (!readU32(vertices) || !readU32(gaps)) return Status::kEndOfData;
    // Checked before readVertices allocates anything for this boundary.
    if (vertices > kMaxVertices) {
      refused_ = vertices;
      return Status::kTooManyPoints;
    }
    const size_t first = l.Points.size();
    if (!readVertices(l, vertices)) return Status::kEndOfData;
    if (!skip(uint64_t{gaps} * kGapEntry)) return Status::kEndOfData;
    l.EndContour(first, false);
  }
  return Status::kLayer;
}

Summary Scan(format::BufferedReader& r) {
  Summary s;
  Parser p(r);
  s.Header = p.SkipHeader();
  if (!s.Header) {
    s.End = Status::kEndOfData;
    // No record has started yet, so the end is reported at the bytes consumed so far.
    s.EndOffset = p.Offset();
    return s;
  }
  contour::Layer l;
  // NAN makes the first layer contribute no spacing.
  float lastZ = NAN;
  for (;;) {
    const Status st = p.Next(l);
    if (st != Status::kLayer) {
      s.End = st;
      s.EndOffset = p.RecordOffset();
      s.RefusedVertices = p.RefusedVertices();
      return s;
    }
    ++s.Layers;
    s.Vertices += static_cast<int64_t>(l.Points.size());
    contour::Widen(s.Box, l);
    // A non-finite height still becomes lastZ, so it blocks both pairs it belongs to. With heights
    // 0.1, NaN, 0.3, no spacing is recorded.
    if (std::isfinite(lastZ) && std::isfinite(l.Z_mm)) {
      // Signed, so heights that fall give negative spacings.
      const float d = l.Z_mm - lastZ;
      if (!s.HasSpacing) {
        s.HasSpacing = true;
        s.MinSpacing_mm = s.MaxSpacing_mm = d;
      } else {
        s.MinSpacing_mm = std::min(s.MinSpacing_mm, d);
        s.MaxSpacing_mm = std::max(s.MaxSpacing_mm, d);
      }
    }
    lastZ = l.Z_mm;
  }
}

}  // namespace zorv::slc
