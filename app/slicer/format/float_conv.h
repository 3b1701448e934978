#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace zorv::format {

// Whole part of v toward zero. Values that have no int64 form (NaN, the
// infinities, magnitudes of 2^63 and more) give the smallest int64, as the
// processor's own conversion does, instead of undefined behaviour.
inline int64_t TruncInt(double v) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (!(v > -kLimit && v < kLimit)) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

}  // namespace zorv::format
