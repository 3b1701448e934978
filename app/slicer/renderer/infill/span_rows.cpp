/*
 * Counts the pixels of a SpanRows set and turns the set into bytes and back through record_bytes.
 * The bytes are the span vector and then the row-start vector, each written as a count followed by
 * its raw elements.
 */
#include "slicer/renderer/infill/span_rows.h"

#include <cstring>

#include "slicer/renderer/infill/record_bytes.h"

namespace zorv::infill {

using record_bytes::AppendU64;
using record_bytes::AppendVector;
using record_bytes::ReadU64;
using record_bytes::ReadVector;

int64_t SpanRows::Pixels() const {
  int64_t n = 0;
  for (const Span& s : spans_) n += s.x1 - s.x0;
  return n;
}

void SpanRows::AppendTo(std::vector<uint8_t>& out) const {
  AppendVector(out, spans_);
  AppendVector(out, rowStart_);
}

// The set is read into a local copy, so *this changes only once the row starts pass the checks. By
// then `in` may already be partly consumed.
bool SpanRows::ReadFrom(std::span<const uint8_t>& in) {
  SpanRows r;
  if (!ReadVector(in, r.spans_) || !ReadVector(in, r.rowStart_)) return false;
  // Row starts must rise from 0 to the span count.
  if (r.rowStart_.empty() || r.rowStart_.front() != 0 || r.rowStart_.back() != r.spans_.size()) {
    return false;
  }
  for (size_t i = 1; i < r.rowStart_.size(); ++i) {
    if (r.rowStart_[i] < r.rowStart_[i - 1]) return false;
  }
  *this = std::move(r);
  return true;
}

}  // namespace zorv::infill
