/*
 * Tags each run of pixels with the layer where its unbroken solid streak began, and rebuilds all
 * runs, row by row, each time a layer is added. Add merges the new layer's solid spans with the
 * previous runs. SolidSince clips a query set to the runs whose streak began at or before a given
 * layer.
 */
#include "slicer/renderer/infill/streaks.h"

#include <algorithm>
#include <span>

namespace zorv::infill {

int64_t Streaks::Add(const SpanRows& solid, int64_t floor) {
  const int64_t layer = added_++;
  // The floor is capped at the new layer's own count, so no run is tagged as beginning after the
  // layer being added.
  floor = std::min(floor, layer);
  std::vector<Run> runs;
  std::vector<uint32_t> rowStart{0};
  runs.reserve(runs_.size() + 16);
  // Rows held by the old runs but not by the new layer are still walked. They come out empty,
  // since solid.Row returns nothing there, and this drops runs that the new layer does not
  // continue.
  const int64_t rows = std::max<int64_t>(solid.Rows(), static_cast<int64_t>(rowStart_.size()) - 1);
  rowStart.reserve(static_cast<size_t>(rows) + 1);
  for (int64_t y = 0; y < rows; ++y) {
    std::span<const Run> old;
    if (y + 1 < static_cast<int64_t>(rowStart_.size())) {
      old = {runs_.data() + rowStart_[static_cast<size_t>(y)],
             rowStart_[static_cast<size_t>(y) + 1] - rowStart_[static_cast<size_t>(y)]};
    }
    // Pieces that touch and began together stay one run.
    const size_t rowFirst = runs.size();
    auto push = [&](uint32_t x0, uint32_t x1, int64_t since) {
      since = std::max(since, floor);
      if (runs.size() > rowFirst && runs.back().x1 == x0 && runs.back().since == since) {
        runs.back().x1 = x1;
      } else {
        runs.push_back({x0, x1, since});
      }
    };
    size_t k = 0;
    // Each solid span of the new layer: where an old run covers it, the run
    // goes on from where it began; elsewhere a run begins with this layer.
    for (const Span& s : solid.Row(y)) {
      uint32_t x = s.x0;
      while (k < old.size() && old[k].x1 <= x) ++k;
      // Example: an old run [2,6) since 3 and a new span [0,8) at layer 5, with floor 0, give
      // [0,2) since 5, [2,6) since 3, and [6,8) since 5. With floor 4 the middle piece is tagged 4
      // instead.
      for (size_t j = k; x < s.x1; ++j) {
        if (j >= old.size() || old[j].x0 >= s.x1) {
          push(x, s.x1, layer);
          break;
        }
        if (old[j].x0 > x) {
          push(x, old[j].x0, layer);
          x = old[j].x0;
        }
        const uint32_t e = std::min(old[j].x1, s.x1);
        push(x, e, old[j].since);
        x = e;
      }
    }
    rowStart.push_back(static_cast<uint32_t>(runs.size()));
  }
  runs_ = std::move(runs);
  rowStart_ = std::move(rowStart);
  return layer;
}

SpanRows Streaks::SolidSince(const SpanRows& of, int64_t from) const {
  SpanRows out;
  const int64_t rows = static_cast<int64_t>(rowStart_.size()) - 1;
  if (from >= 0) {
    for (int64_t y = 0; y < of.Rows() && y < rows; ++y) {
      const std::span<const Run> runs(runs_.data() + rowStart_[static_cast<size_t>(y)],
                                      rowStart_[static_cast<size_t>(y) + 1] -
                                          rowStart_[static_cast<size_t>(y)]);
      size_t k = 0;
      for (const Span& s : of.Row(y)) {
        while (k < runs.size() && runs[k].x1 <= s.x0) ++k;
        for (size_t j = k; j < runs.size() && runs[j].x0 < s.x1; ++j) {
          // A run tagged at or before `from` has been solid in every layer from `from` up to the
          // latest.
          if (runs[j].since <= from) {
            out.Add(std::max(runs[j].x0, s.x0), std::min(runs[j].x1, s.x1));
          }
        }
      }
      out.EndRow();
    }
  }
  // Query rows beyond the stored rows end empty, as do all rows when `from` is negative, so the
  // result has as many rows as `of`.
  out.EndRowsTo(of.Rows());
  return out;
}

}  // namespace zorv::infill
