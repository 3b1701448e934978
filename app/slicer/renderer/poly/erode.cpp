#include "slicer/renderer/poly/erode.h"

#include <polyclipping/clipper.hpp>

#include <cmath>
#include <exception>

#include "mlog/log.h"

namespace zorv::poly {
namespace {

// Pixel coordinates go to the offsetter as integers in units of 1/100000 px.
constexpr float kScale = 100000.0f;

// Beyond this a scaled coordinate no longer fits the offsetter's integer range
// (and its conversion from float would overflow); such a contour is garbage
// from a broken input and is left alone.
constexpr float kMaxScaled = 1e15f;

std::vector<Point> Original(std::span<const Point> points) {
  return std::vector<Point>(points.begin(), points.end());
}

}  // namespace

std::vector<std::vector<Point>> ErodeOffset(std::span<const Point> points, bool grow,
                                            double delta) {
  ClipperLib::Path path;
  path.reserve(points.size());
  for (const Point& p : points) {
    const float x = p.X * kScale;
    const float y = p.Y * kScale;
    if (!(std::fabs(x) < kMaxScaled) || !(std::fabs(y) < kMaxScaled)) {
      mlog::Add("Render", mlog::kError, "Cannot offset polygon with vertex", p.X, p.Y);
      return {Original(points)};
    }
    path.emplace_back(static_cast<ClipperLib::cInt>(x), static_cast<ClipperLib::cInt>(y));
  }

  ClipperLib::Paths solution;
  try {
    ClipperLib::ClipperOffset offsetter(2.0, 0.25);
    offsetter.AddPath(path, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    // The offsetter orients a single closed path itself, so a positive amount
    // always enlarges the enclosed region.
    offsetter.Execute(solution, (grow ? delta : -delta) * static_cast<double>(kScale));
  } catch (const std::exception& e) {
    mlog::Add("Render", mlog::kError, "Cannot offset polygon", e);
    return {Original(points)};
  }

  if (solution.size() >= 3) {
    mlog::Add("Render", mlog::kError,
              "Erode algorithm split polygon into many parts which could cause bad output, revert "
              "back to original polygon but end print could lose details");
    return {Original(points)};
  }

  std::vector<std::vector<Point>> result;
  result.reserve(solution.size());
  for (const ClipperLib::Path& out : solution) {
    std::vector<Point>& contour = result.emplace_back();
    contour.reserve(out.size());
    for (const ClipperLib::IntPoint& q : out) {
      contour.push_back(
          Point{static_cast<float>(q.X) / kScale, static_cast<float>(q.Y) / kScale});
    }
  }
  return result;
}

}  // namespace zorv::poly
