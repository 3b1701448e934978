#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

// How the hatching task's layer records are laid out as bytes when they wait
// in its temporary file: counts as 64-bit values, vectors as their count and
// then their elements as they lie in memory. The file is the task's own and
// is read back by the same process, so no byte order or versions.
namespace zorv::infill::record_bytes {

inline void AppendU64(std::vector<uint8_t>& out, uint64_t v) {
  const size_t at = out.size();
  out.resize(at + 8);
  std::memcpy(out.data() + at, &v, 8);
}

// Takes a value off the front of in; false when fewer than 8 bytes are left.
inline bool ReadU64(std::span<const uint8_t>& in, uint64_t& v) {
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

// Takes a vector off the front of in; false when its count is more than the
// bytes left can hold.
template <typename T>
bool ReadVector(std::span<const uint8_t>& in, std::vector<T>& v) {
  uint64_t n = 0;
  if (!ReadU64(in, n) || n > in.size() / sizeof(T)) return false;
  v.resize(static_cast<size_t>(n));
  if (n > 0) std::memcpy(v.data(), in.data(), v.size() * sizeof(T));
  in = in.subspan(v.size() * sizeof(T));
  return true;
}

}  // namespace zorv::infill::record_bytes
