/*
 * Computes the areas of recorded contours and picks matching log records for the slice tests:
 * AreaOf runs the shoelace sum over segment ends, and SolidArea adds filled contours and subtracts
 * holes.
 */
#include "slicer/slice/slice_helpers.h"

#include <cmath>

#include "mlog/log.h"

namespace zorv::slice::testing {

double Recorder::AreaOf(size_t k) const {
  std::vector<std::pair<double, double>> v;
  for (const auto& s : contours[k].points) {
    v.emplace_back(s.X1, s.Y1);
    v.emplace_back(s.X2, s.Y2);
  }
  // Twice the signed area, with the last point wrapping to the first. For a 10 by 10 square the
  // sum is 200, giving 100. A point repeated where one segment meets the next adds zero.
  double twice = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const auto& a = v[i];
    const auto& b = v[(i + 1) % v.size()];
    twice += a.first * b.second - b.first * a.second;
  }
  return std::fabs(twice) / 2;
}

double Recorder::SolidArea() const {
  double total = 0;
  for (size_t k = 0; k < contours.size(); ++k) {
    total += contours[k].filled ? AreaOf(k) : -AreaOf(k);
  }
  return total;
}

std::vector<std::string> LogRecordsWith(std::string_view text) {
  std::vector<std::string> out;
  for (auto& e : mlog::Log().Entries()) {
    if (e.find(text) != std::string::npos) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace zorv::slice::testing
