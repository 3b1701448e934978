/*
 * Works out the layer heights of adaptive slicing. calculateRates samples the triangles every 3e
 * in height and gives each sample three equal-rate records, one for each step e. RateList marks
 * some records as used in several passes. The first adaptive pass takes the steepest rates within
 * a budget, and its last rate x feeds the cumulative pass. The basic pass fills long empty
 * stretches, and a second adaptive pass spends whatever is left of the target. layerHeights then
 * turns the used indices into heights above the support layers. adaptiveLimits and adaptiveGrid
 * check the inputs and return an Error instead of throwing.
 */
#include "slicer/renderer/adaptive.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "mlog/format_value.h"
#include "slicer/format/float_conv.h"

namespace zorv::renderer {
namespace {

using format::TruncInt;

std::string Num(double v, bool single) {
  std::string s;
  mlog::AppendFloat(s, v, single);
  return s;
}

}  // namespace

// Example with span 10 mm, min 20 µm and max 100 µm: e is 0.01, target is trunc(10/0.048) = 208,
// thickest is 100, budget is trunc(0.3*108) = 32, perLevel is 4, spread is 8 and window is 10.
AdaptiveTargets adaptiveTargets(float span_mm, float min_um, float max_um) {
  const float e = min_um / 2000;
  AdaptiveTargets t;
  t.target = TruncInt(span_mm / ((min_um + max_um) / 2500));
  const int64_t thickest = TruncInt(span_mm / (max_um / 1000));
  t.budget = TruncInt(0.3f * static_cast<float>(t.target - thickest));
  // Equal limits leave no room to spread anything (and no step to divide by).
  const float perLevel = (max_um - min_um) / 2000 / e;
  t.spread = perLevel > 0 ? TruncInt(static_cast<float>(t.budget) / perLevel) : 0;
  t.window = TruncInt(max_um / 1000 / e);
  return t;
}

std::vector<adpLayer> calculateRates(const slice::Tris& t, float base, float s, float e,
                                     float zmax) {
  std::vector<adpLayer> out;
  const float n = (zmax - base) / e;
  const float start = base + s;
  const float step = 3 * e;
  uint32_t first = 0, last = 0;
  std::vector<uint32_t> previous;
  // Each height is formed from the sample's number, so rounding does not
  // pile up over thousands of samples and the heights always grow.
  for (int64_t k = 0;; ++k) {
    const float z = start + static_cast<float>(k) * step;
    if (!(z <= zmax)) break;
    std::tie(first, last) = t.SameHeight(z, first, last);
    std::vector<uint32_t> current = t.SelectTris(z, first, last);
    float rate = t.CompareTrisDetails(n, e, previous, current);
    if (std::isnan(rate)) rate = 0;  // keeps the ordering by rate a strict one
    const int64_t id = static_cast<int64_t>(out.size());
    // The three records get consecutive ids and the same rate, and none of them starts as used.
    for (int64_t k3 = 0; k3 < 3; ++k3) out.push_back({id + k3, rate, false});
    previous = std::move(current);
  }
  return out;
}

// Ids are renumbered by position, whatever they held before. The first and last records are always
// marked, so every free index has a used neighbour on both sides.
RateList::RateList(std::vector<adpLayer> records) : recs_(std::move(records)) {
  for (size_t i = 0; i < recs_.size(); ++i) {
    recs_[i].id = static_cast<int64_t>(i);
    if (recs_[i].use) used_.insert(static_cast<int64_t>(i));
  }
  if (!recs_.empty()) {
    mark(0);
    mark(static_cast<int64_t>(recs_.size()) - 1);
  }
}

void RateList::mark(int64_t i) {
  recs_[static_cast<size_t>(i)].use = true;
  used_.insert(i);
}

// Returns the nearest used index strictly below i, or -1 if there is none.
int64_t RateList::usedBelow(int64_t i) const {
  auto it = used_.lower_bound(i);
  return it == used_.begin() ? -1 : *std::prev(it);
}

// Returns the nearest used index strictly above i, or size() if there is none.
int64_t RateList::usedAbove(int64_t i) const {
  auto it = used_.upper_bound(i);
  return it == used_.end() ? static_cast<int64_t>(recs_.size()) : *it;
}

bool RateList::tagForPrint(int64_t index, int64_t gap, int64_t window) {
  const int64_t size = static_cast<int64_t>(recs_.size());
  // Free steps are counted up to window - 1 away on each side, stopping at
  // the nearest boundary.
  const int64_t reach = std::max<int64_t>(window - 1, 0);
  // When index has room on one side only, the search moves away from the
  // tight side; the room on the other side only shrinks by the steps it
  // moves, so it never turns back and ends within the window.
  for (;;) {
    // Fails on an index outside the list or one already used. Marking a used index again would not
    // add a layer.
    if (index < 0 || index >= size || used(index)) return false;
    const int64_t below = std::min(index - usedBelow(index) - 1, reach);
    const int64_t above = std::min(usedAbove(index) - index - 1, reach);
    if (below >= gap && above >= gap) {
      mark(index);
      return true;
    }
    if (below + above < 2 * gap) return false;
    // Example with gap 1, used 4 and 8, start at 5: below is 0 and above is 2, so the search moves
    // to 6, where below and above are both 1 and 6 is marked. With used 4 and 6, index 5 has a
    // total of 0 and fails.
    index += below < gap ? 1 : -1;
  }
}

std::pair<int64_t, float> RateList::chooseAdaptiveLayers(int64_t limit, int64_t spread,
                                                         int64_t gap, int64_t window) {
  // Steepest first; equal rates in grid order.
  std::vector<int64_t> order(recs_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [this](int64_t a, int64_t b) {
    return recs_[static_cast<size_t>(a)].rate > recs_[static_cast<size_t>(b)].rate;
  });

  int64_t budget = spread, level = 0, placed = 0;
  float x = 0;
  for (int64_t k : order) {
    x = recs_[static_cast<size_t>(k)].rate;
    // When the budget runs out, each deeper level gets a smaller budget: spread/2, then spread/3,
    // and so on. Used records still count towards this check.
    if (budget <= 0) {
      budget = spread / (level + 2);
      ++level;
    }
    if (used(k)) continue;
    if (tagForPrint(k, gap, window)) {
      ++placed;
      --budget;
    }
    // A second boundary further below, when nothing lies between: the
    // deeper the level, the wider the gap it keeps.
    const int64_t f = k - level - gap - 1;
    const int64_t lowest = std::max<int64_t>(f + 1, 1);
    // Only tried when no used index lies in [f+1, k-1], that is, the space just below k is still
    // empty.
    if (usedBelow(k) < lowest && tagForPrint(f, gap + level, window)) {
      ++placed;
      --budget;
    }
    // The check comes after both tries, so placed can end up to two above limit. x is then the
    // rate of the last record visited, or 0 if the list was empty.
    if (placed > limit) break;
  }
  return {placed, x};
}

int64_t RateList::chooseCumulativeLayers(int64_t gap, int64_t window, float x) {
  int64_t placed = 0, count = 0;
  float sum = 0;
  for (int64_t i = 0; i < static_cast<int64_t>(recs_.size()); ++i) {
    if (used(i)) {
      sum = 0;
      count = 0;
      continue;
    }
    sum += recs_[static_cast<size_t>(i)].rate;
    ++count;
    // Example with x = 1 and free rates 0.8, 0.9, 0.5: the sum reaches 2.2 at the third, count is
    // 3, and the middle record i-1 is tried.
    if (sum > 2 * x) {
      if (tagForPrint(i - count / 2, gap, window)) ++placed;
      sum = 0;
      count = 0;
    }
  }
  return placed;
}

int64_t RateList::chooseBasicLayers(int64_t gap, int64_t window) {
  int64_t placed = 0, count = 0;
  for (int64_t i = 0; i < static_cast<int64_t>(recs_.size()); ++i) {
    ++count;
    if (used(i)) {
      // count includes the used index itself. A free run longer than window tries its middle.
      if (window < count && tagForPrint(i - count / 2, gap, window)) ++placed;
      count = 0;
    }
    if (count == 2 * window) {
      // Tries the middle of a run of 2*window and keeps counting from window. With window 10 and
      // used 0 and 30, it tries 10 at i = 20 and then 20 at i = 30.
      if (tagForPrint(i - count / 2, gap, window)) ++placed;
      count = window;
    }
  }
  return placed;
}

std::vector<float> RateList::layerHeights(float e, int64_t supportLayers,
                                          float supportDepth_um) const {
  std::vector<float> out;
  const int64_t support = std::max<int64_t>(supportLayers, 0);
  out.reserve(static_cast<size_t>(support) + used_.size());
  for (int64_t i = 1; i <= support; ++i) {
    out.push_back(static_cast<float>(i) * supportDepth_um / 1000);
  }
  const float s = static_cast<float>(supportLayers) * supportDepth_um / 1000;
  // used_ is ordered, so these heights come out ascending and above the support heights.
  for (int64_t i : used_) out.push_back(static_cast<float>(i + 1) * e + s);
  return out;
}

AdaptiveSchedule AdaptiveHeights(const slice::Tris& t, float base, float zmax, float min_um,
                                 float max_um, int64_t supportLayers, float supportDepth_um) {
  AdaptiveSchedule out;
  const float e = min_um / 2000;
  const float s = static_cast<float>(supportLayers) * supportDepth_um / 1000;
  RateList list(calculateRates(t, base, s, e, zmax));
  // With no samples there are no heights, and all counts stay at their defaults.
  if (list.Size() == 0) return out;

  const AdaptiveTargets g = adaptiveTargets(zmax - base, min_um, max_um);
  constexpr int64_t kGap = 1;
  const auto [adaptive, x] = list.chooseAdaptiveLayers(g.budget, g.spread, kGap, g.window);
  out.Cumulative = list.chooseCumulativeLayers(kGap, g.window, x);
  out.Basic = list.chooseBasicLayers(kGap, g.window);
  const int64_t rest = g.target - adaptive - out.Cumulative - out.Basic;
  // rest may be zero or negative. The loop then stops after the first record it places.
  out.Adaptive = adaptive + list.chooseAdaptiveLayers(rest, g.spread, kGap, g.window).first;
  out.Target = g.target;
  out.Heights = list.layerHeights(e, supportLayers, supportDepth_um);
  return out;
}

std::pair<AdaptiveLimits, Error> adaptiveLimits(float min_um, float max_um) {
  AdaptiveLimits l{min_um, max_um, {}};
  // On a bad value l is returned as given, so the caller must check the Error first.
  if (!std::isfinite(min_um) || min_um < 0) {
    return {l, Error("AdaptSlicingMin must be 0 or more micrometres, not " +
                     Num(min_um, true))};
  }
  if (!std::isfinite(max_um) || max_um < 0) {
    return {l, Error("AdaptSlicingMax must be 0 or more micrometres, not " +
                     Num(max_um, true))};
  }
  if (l.Min_um == 0) {
    l.Min_um = 20;
    l.Notes.push_back("AdaptSlicingMin is 0: the thinnest layer is 20 µm");
  }
  if (l.Min_um > l.Max_um) {
    // Example: min 50 with max 30 gives a max of 100. The note quotes the max as it was given.
    l.Max_um = 2 * l.Min_um;
    l.Notes.push_back("AdaptSlicingMin is above AdaptSlicingMax (" + Num(max_um, true) +
                      " µm): the thickest layer is " + Num(l.Max_um, true) + " µm");
  }
  return {l, Error()};
}

Error adaptiveGrid(float min_um, float base, float zmax, int64_t maxLayers) {
  const double span = static_cast<double>(zmax) - base;
  // Example: min 10 µm over 200 mm is 20000 layers, an error when maxLayers is 10000.
  if (span > 0 && span / (min_um / 1000.0) > static_cast<double>(maxLayers)) {
    return Error("AdaptSlicingMin of " + Num(min_um, true) + " µm gives more than " +
                 std::to_string(maxLayers) + " layers over the model's " + Num(span, false) +
                 " mm");
  }
  const float e = min_um / 2000;
  const float far = std::max(std::abs(base), std::abs(zmax));
  // In float, adding e at the model's farthest height leaves the value unchanged when e is below
  // the resolution there. Heights one step apart would then be equal.
  if (far + e == far) {
    return Error("AdaptSlicingMin of " + Num(min_um, true) +
                 " µm is too thin to tell layer heights apart around " + Num(far, true) + " mm");
  }
  return Error();
}

}  // namespace zorv::renderer
