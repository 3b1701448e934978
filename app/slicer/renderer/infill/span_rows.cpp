#include "slicer/renderer/infill/span_rows.h"

#include <cstring>

namespace zorv::infill {
namespace {

void AppendU64(std::vector<uint8_t>& out, uint64_t v) {
  const size_t at = out.size();
  out.resize(at + 8);
  std::memcpy(out.data() + at, &v, 8);
}

bool ReadU64(std::span<const uint8_t>& in, uint64_t& v) {
  if (in.size() < 8) return false;
  std::memcpy(&v, in.data(), 8);
  in = in.subspan(8);
  return true;
}

template <typename T>
void AppendVector(std::vector<uint8_t>& out, const std::vector<T>& v) {
  AppendU64(out, v.size());
  const size_t at = out.size();
  out.resize(at + v.size() * sizeof(T));
  if (!v.empty()) std::memcpy(out.data() + at, v.data(), v.size() * sizeof(T));
}

template <typename T>
bool ReadVector(std::span<const uint8_t>& in, std::vector<T>& v) {
  uint64_t n = 0;
  if (!ReadU64(in, n) || n > in.size() / sizeof(T)) return false;
  v.resize(static_cast<size_t>(n));
  if (n > 0) std::memcpy(v.data(), in.data(), v.size() * sizeof(T));
  in = in.subspan(v.size() * sizeof(T));
  return true;
}

}  // namespace

int64_t SpanRows::Pixels() const {
  int64_t n = 0;
  for (const Span& s : spans_) n += s.x1 - s.x0;
  return n;
}

void SpanRows::AppendTo(std::vector<uint8_t>& out) const {
  AppendVector(out, spans_);
  AppendVector(out, rowStart_);
}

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
