#pragma once

// Adaptive layer heights: the model is sampled on a grid of half the
// thinnest layer, every sample rated by how fast the cross-section changes
// there, and layer boundaries are placed densely where it changes fast and
// sparsely where it does not, between a thinnest and a thickest layer.

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "slicer/slice/tris.h"

namespace zorv::renderer {

// One step of the sample grid.
struct adpLayer {
  int64_t id = 0;    // position in the rate list
  float rate = 0;    // change rate of the sample the step belongs to
  bool use = false;  // a layer boundary lies at the top of this step
};

// Sizes of the schedule for a model span_mm tall, with the thinnest and
// thickest layer in micrometres (min above 0, max at least min).
struct AdaptiveTargets {
  int64_t target = 0;  // layer count at 0.8 x the mean of min and max
  int64_t budget = 0;  // boundaries the first pass may place per level
  int64_t spread = 0;  // spread of that budget; 0 when min equals max
  int64_t window = 0;  // the thickest layer in grid steps
};
AdaptiveTargets adaptiveTargets(float span_mm, float min_um, float max_um);

// The rate list of a sorted store: samples every 3e from base + s while at
// most zmax, each one rated against the one below (Tris::CompareTrisDetails)
// and giving three grid steps of e with its rate.
std::vector<adpLayer> calculateRates(const slice::Tris& t, float base, float s, float e,
                                     float zmax);

// The rate list with its boundaries. Every placement keeps gaps of free
// steps on both sides, so the first and the last step must be boundaries
// before any placement (the constructor marks them).
class RateList {
 public:
  explicit RateList(std::vector<adpLayer> records);

  const std::vector<adpLayer>& rateL() const { return recs_; }
  size_t Size() const { return recs_.size(); }

  // Places a boundary at index when at least gap free steps lie below and
  // above it before the next boundary (looking at most window - 1 steps
  // away); when there is room for both gaps but not around index, tries the
  // nearest index that has it. Returns whether a boundary was placed.
  bool tagForPrint(int64_t index, int64_t gap, int64_t window);

  // Boundaries at the steepest steps first, a second one below each at a
  // gap that widens level by level. Stops once more than limit are placed.
  // Returns the number placed and the rate of the last step looked at.
  std::pair<int64_t, float> chooseAdaptiveLayers(int64_t limit, int64_t spread, int64_t gap,
                                                 int64_t window);
  // A boundary wherever the rate summed since the last boundary exceeds
  // twice x. Returns the number placed.
  int64_t chooseCumulativeLayers(int64_t gap, int64_t window, float x);
  // A boundary wherever boundaries lie more than a window apart. Returns the
  // number placed.
  int64_t chooseBasicLayers(int64_t gap, int64_t window);

  // Layer tops above the base: the support layers, then the top of every
  // step that holds a boundary.
  std::vector<float> layerHeights(float e, int64_t supportLayers, float supportDepth_um) const;

 private:
  void mark(int64_t i);
  bool used(int64_t i) const { return recs_[static_cast<size_t>(i)].use; }
  // The nearest boundary below i (-1 when none) and above i (Size() when none).
  int64_t usedBelow(int64_t i) const;
  int64_t usedAbove(int64_t i) const;

  std::vector<adpLayer> recs_;
  std::set<int64_t> used_;  // positions of the boundaries, for nearest-boundary look-ups
};

// The result of the whole analysis.
struct AdaptiveSchedule {
  std::vector<float> Heights;  // layer tops above the base; empty: no sample fits
  int64_t Adaptive = 0, Cumulative = 0, Basic = 0, Target = 0;
};

// The adaptive schedule of a sorted store whose model spans base..zmax,
// for limits already checked by adaptiveLimits and adaptiveGrid.
AdaptiveSchedule AdaptiveHeights(const slice::Tris& t, float base, float zmax, float min_um,
                                 float max_um, int64_t supportLayers, float supportDepth_um);

// The thinnest and thickest layer that adaptive slicing uses for the given
// settings: 0 as the thinnest means 20 µm, and a thinnest above the thickest
// doubles it into the thickest (each noted for the log). Negative or
// non-finite values are refused, naming the field.
struct AdaptiveLimits {
  float Min_um = 0, Max_um = 0;
  std::vector<std::string> Notes;
};
std::pair<AdaptiveLimits, Error> adaptiveLimits(float min_um, float max_um);

// Refuses a grid that a model spanning base..zmax cannot carry: more than
// maxLayers layers of the thinnest, or steps too small to tell heights of
// this size apart in single precision.
Error adaptiveGrid(float min_um, float base, float zmax, int64_t maxLayers);

}  // namespace zorv::renderer
