#include <algorithm>
#include <cmath>

#include "slicer/slice/tris.h"

namespace zorv::slice {
namespace {

// A matched triangle whose edge travels further than this per step counts
// as steep as a triangle without partner.
constexpr float kSteepest = 5;

// Horizontal travel per step of height h of the edge from p to q, or a
// negative value when the edge is flat. The horizontal distance is taken in
// double precision, the height difference in single precision.
double Travel(const tri::Vertex& p, const tri::Vertex& q, float h) {
  const float dz = q.Z - p.Z;
  if (dz == 0) return -1;
  const double dx = static_cast<double>(q.X) - p.X;
  const double dy = static_cast<double>(q.Y) - p.Y;
  return std::abs(std::sqrt(dx * dx + dy * dy) / (static_cast<double>(dz) / h));
}

}  // namespace

std::vector<uint32_t> Tris::SelectTris(float z, uint32_t from, uint32_t to) const {
  std::vector<uint32_t> out;
  const uint64_t len = Store.Len();
  if (len == 0 || from > to) return out;
  const uint64_t last = std::min<uint64_t>(to, len - 1);
  for (uint64_t i = from; i <= last; ++i) {
    if (Store.IsCuttable(i, z)) out.push_back(static_cast<uint32_t>(i));
  }
  return out;
}

float Tris::CompareTrisDetails(float n, float h, std::span<const uint32_t> previous,
                               std::span<const uint32_t> current) const {
  size_t p = 0, c = 0;
  int64_t matched = 0;
  float sum = 0;
  while (p < previous.size() && c < current.size()) {
    if (previous[p] == current[c]) {
      // Stored corners: A is the lowest; the edge to C carries the slope,
      // or the edge from B to C when A and C lie at one height.
      const auto [a, b, cc] = Store.Tri(previous[p]);
      double s = Travel(a, cc, h);
      if (s < 0) s = Travel(b, cc, h);
      if (s >= 0) {
        ++matched;
        sum += std::min(static_cast<float>(s), kSteepest);
      }
      ++p;
      ++c;
    } else if (current[c] < previous[p]) {
      ++c;
    } else {
      ++p;
    }
  }
  const int64_t k = static_cast<int64_t>(std::max(p, c));
  if (k == 0) return 0;
  const float kf = static_cast<float>(k);
  const float unmatched = static_cast<float>(std::max<int64_t>(k - matched, 0));
  const float perStep = static_cast<float>(Store.TriCount) / n;
  return (kSteepest * unmatched + sum) * 90 / kf + (kf / perStep) / 10;
}

}  // namespace zorv::slice
