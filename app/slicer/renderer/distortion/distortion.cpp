#include "slicer/renderer/distortion/distortion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "base/spares.h"

namespace zorv::distortion {
namespace {

constexpr int64_t kMaxCentre = int64_t{1} << 31;

// The widest box of a stretch whose columns one 64-bit window of a row's
// bits covers for every pixel of the stretch (see Bits).
constexpr int64_t kMostCols = 66 - Table::kStretch;
static_assert(Table::kStretch < 64);

std::string Size(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// Range of |v - c| for v in [0, n).
std::pair<int64_t, int64_t> AbsRange(int64_t n, int64_t c) {
  const int64_t lo = -c, hi = n - 1 - c;
  if (lo <= 0 && hi >= 0) return {0, std::max(-lo, hi)};
  if (lo > 0) return {lo, hi};
  return {-hi, -lo};
}

double K(int64_t dx, int64_t dy, double r) {
  const double d = std::sqrt(static_cast<double>(dx) * static_cast<double>(dx) +
                             static_cast<double>(dy) * static_cast<double>(dy)) /
                   r;
  return d == 0 ? 1.0 : std::atan(d) / d;
}

constexpr uint8_t kOpaqueBlack[4] = {0, 0, 0, 255};

// A fraction of a pixel in 256ths, rounded: 0 on a whole column, 256 never
// (a position is below the next whole column).
inline uint32_t Fraction256(double v, int64_t whole) {
  const double f = (v - static_cast<double>(whole)) * 256.0 + 0.5;
  return f >= 256 ? 256 : static_cast<uint32_t>(f);
}

// Bilinear blend of one channel of four taps with weights that sum to
// 65536, rounded to nearest.
inline uint8_t Blend(uint32_t v00, uint32_t v10, uint32_t v01, uint32_t v11, uint32_t ax,
                     uint32_t ay) {
  const uint32_t top = v00 * (256 - ax) + v10 * ax;
  const uint32_t bottom = v01 * (256 - ax) + v11 * ax;
  return static_cast<uint8_t>((top * (256 - ay) + bottom * ay + 32768) >> 16);
}

// The colour of a pixel with alpha left out: the grey byte, or R, G and B.
template <int BPP>
inline uint32_t Key(const uint8_t* p) {
  if constexpr (BPP == 1) {
    return p[0];
  } else {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
  }
}

template <int BPP>
inline void PutKey(uint8_t* o, uint32_t key) {
  if constexpr (BPP == 1) {
    o[0] = static_cast<uint8_t>(key);
  } else {
    o[0] = static_cast<uint8_t>(key);
    o[1] = static_cast<uint8_t>(key >> 8);
    o[2] = static_cast<uint8_t>(key >> 16);
    o[3] = 255;
  }
}

// One output pixel pulled from the source position (sx, sy), which lies in
// the frame: the four pixels around it blended, or their colour when the
// four are alike (the blend of one colour is that colour).
template <int BPP>
inline void Pull(const uint8_t* src, int64_t width, int64_t height, double sx, double sy,
                 uint8_t* o) {
  const int64_t fx = static_cast<int64_t>(sx), fy = static_cast<int64_t>(sy);
  const uint32_t ax = Fraction256(sx, fx), ay = Fraction256(sy, fy);
  const uint8_t* p = src + (fy * width + fx) * BPP;
  // Past the right or bottom edge the edge pixel is read again.
  const int64_t right = fx + 1 < width ? BPP : 0;
  const int64_t down = fy + 1 < height ? width * BPP : 0;
  const uint32_t k00 = Key<BPP>(p);
  if (k00 == Key<BPP>(p + right) && k00 == Key<BPP>(p + down) &&
      k00 == Key<BPP>(p + right + down)) {
    PutKey<BPP>(o, k00);
    return;
  }
  for (int c = 0; c < (BPP == 1 ? 1 : 3); ++c) {
    o[c] = Blend(p[c], p[right + c], p[down + c], p[right + down + c], ax, ay);
  }
  if constexpr (BPP == 4) o[3] = 255;
}

// Whether pixels c0..c1 (inclusive) of a row all have the colour key.
template <int BPP>
bool Alike(const uint8_t* row, int64_t c0, int64_t c1, uint32_t key) {
  const uint8_t* p = row + c0 * BPP;
  const uint8_t* end = row + (c1 + 1) * BPP;
  if constexpr (BPP == 1) {
    const uint64_t pattern = uint64_t{key} * 0x0101010101010101ull;
    for (; p + 8 <= end; p += 8) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      if (v != pattern) return false;
    }
    for (; p < end; ++p) {
      if (*p != key) return false;
    }
  } else {
    const uint64_t pattern = (uint64_t{key} << 32) | key;
    constexpr uint64_t kRGB = 0x00FFFFFF00FFFFFFull;
    for (; p + 8 <= end; p += 8) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      if ((v & kRGB) != pattern) return false;
    }
    for (; p < end; p += 4) {
      if (Key<4>(p) != key) return false;
    }
  }
  return true;
}

// The whole frame corrected from src into dst, pixel by pixel: pulled from
// the interpolated source (F > 0), or each source pixel pushed whole to its
// place over opaque black (F < 0). A pixel whose source lies outside the
// frame is opaque black.
template <int BPP>
void Resample(const uint8_t* src, uint8_t* dst, int64_t width, int64_t height, int64_t cx,
              int64_t cy, bool pull, const double* k, int64_t dx0, int64_t dy0, int64_t kw,
              double r) {
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * BPP;
  if (!pull) {
    if constexpr (BPP == 1) {
      std::memset(dst, 0, bytes);
    } else {
      for (size_t i = 0; i < bytes; i += 4) std::memcpy(dst + i, kOpaqueBlack, 4);
    }
  }
  const double w = static_cast<double>(width), h = static_cast<double>(height);
  for (int64_t y = 0; y < height; ++y) {
    const int64_t dy = y - cy;
    const double* krow = k == nullptr ? nullptr : k + (std::abs(dy) - dy0) * kw;
    for (int64_t x = 0; x < width; ++x) {
      const int64_t dx = x - cx;
      // Without a table (a pulling lens that rewrites frames where they
      // lie keeps none), the very same k worked out again.
      const double kk =
          krow == nullptr ? K(std::abs(dx), std::abs(dy), r) : krow[std::abs(dx) - dx0];
      const double sx = static_cast<double>(cx) + static_cast<double>(dx) * kk;
      const double sy = static_cast<double>(cy) + static_cast<double>(dy) * kk;
      uint8_t* o = dst + (y * width + x) * BPP;
      if (!(sx >= 0 && sx < w && sy >= 0 && sy < h)) {
        PutKey<BPP>(o, 0);
        continue;
      }
      if (!pull) {
        // The input pixel, copied whole (weight 1), to where its light goes.
        uint8_t* to =
            dst + (static_cast<int64_t>(sy) * width + static_cast<int64_t>(sx)) * BPP;
        PutKey<BPP>(to, Key<BPP>(src + (y * width + x) * BPP));
        continue;
      }
      Pull<BPP>(src, width, height, sx, sy, o);
    }
  }
}

}  // namespace

std::pair<double, double> fromWhere(int64_t x, int64_t y, int64_t cx, int64_t cy, double r) {
  const int64_t dx = x - cx, dy = y - cy;
  const double k = K(dx, dy, r);
  return {static_cast<double>(cx) + static_cast<double>(dx) * k,
          static_cast<double>(cy) + static_cast<double>(dy) * k};
}

std::array<uint8_t, 4> getAAPix(std::span<const uint8_t> frame, int64_t width_px,
                                int64_t height_px, double x, double y) {
  std::array<uint8_t, 4> acc{0, 0, 0, 255};
  if (width_px <= 0 || height_px <= 0) return acc;
  if (frame.size() / 4 / static_cast<uint64_t>(width_px) < static_cast<uint64_t>(height_px)) {
    return acc;
  }
  const int64_t fx = static_cast<int64_t>(std::floor(x)), fy = static_cast<int64_t>(std::floor(y));
  const uint32_t ax = Fraction256(x, fx), ay = Fraction256(y, fy);
  auto at = [&](int64_t px, int64_t py) {
    px = std::clamp<int64_t>(px, 0, width_px - 1);
    py = std::clamp<int64_t>(py, 0, height_px - 1);
    return frame.data() + (py * width_px + px) * 4;
  };
  const uint8_t *p00 = at(fx, fy), *p10 = at(fx + 1, fy), *p01 = at(fx, fy + 1),
                *p11 = at(fx + 1, fy + 1);
  for (int c = 0; c < 3; ++c) acc[c] = Blend(p00[c], p10[c], p01[c], p11[c], ax, ay);
  return acc;
}

std::pair<std::shared_ptr<const Table>, Error> Table::Calc(int64_t width_px, int64_t height_px,
                                                           int64_t cx, int64_t cy, double factor) {
  if (factor == 0) return {nullptr, Error{}};
  if (!std::isfinite(factor)) {
    return {nullptr, Error("barrel factor " + std::to_string(factor) + " is not a number")};
  }
  if (width_px <= 0 || height_px <= 0) {
    return {nullptr, Error("barrel correction for a frame of " + Size(width_px, height_px))};
  }
  if (std::abs(cx) > kMaxCentre || std::abs(cy) > kMaxCentre) {
    return {nullptr, Error("barrel centre " + std::to_string(cx) + "," + std::to_string(cy) +
                           " lies too far from the frame")};
  }
  std::shared_ptr<Table> t(new Table);
  t->width_ = width_px;
  t->height_ = height_px;
  t->cx_ = cx;
  t->cy_ = cy;
  t->factor_ = factor;
  const double r = std::sqrt(static_cast<double>(width_px * width_px + height_px * height_px) /
                             std::fabs(factor));
  t->r_ = r;
  const auto [dx0, dx1] = AbsRange(width_px, cx);
  const auto [dy0, dy1] = AbsRange(height_px, cy);
  t->dx0_ = dx0;
  t->dy0_ = dy0;
  t->kw_ = dx1 - dx0 + 1;
  // A lens that rewrites frames where they lie reads no table: its pixels
  // take near positions, or k worked out again where those might round
  // otherwise. The others read k from the table.
  if (factor > 0) t->scanPull();
  if (!t->inPlace_) {
    t->k_.resize(static_cast<size_t>(t->kw_ * (dy1 - dy0 + 1)));
    for (int64_t dy = dy0; dy <= dy1; ++dy) {
      double* row = t->k_.data() + (dy - dy0) * t->kw_;
      for (int64_t dx = dx0; dx <= dx1; ++dx) row[dx - dx0] = K(dx, dy, r);
    }
  }
  return {std::move(t), Error{}};
}

std::pair<double, double> Table::Source(int64_t x, int64_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {-1, -1};
  const int64_t dx = x - cx_, dy = y - cy_;
  const double k =
      k_.empty() ? K(std::abs(dx), std::abs(dy), r_)
                 : k_[static_cast<size_t>((std::abs(dy) - dy0_) * kw_ + (std::abs(dx) - dx0_))];
  const double sx = static_cast<double>(cx_) + static_cast<double>(dx) * k;
  const double sy = static_cast<double>(cy_) + static_cast<double>(dy) * k;
  const bool inside = sx >= 0 && sx < static_cast<double>(width_) && sy >= 0 &&
                      sy < static_cast<double>(height_);
  return inside ? std::pair{sx, sy} : std::pair{-1.0, -1.0};
}

// The squared distance from the centre: below 2^64 for any centre a table
// takes and any frame that fits in memory.
inline uint64_t Squared(int64_t dx, int64_t dy) {
  const uint64_t ax = static_cast<uint64_t>(std::abs(dx)), ay = static_cast<uint64_t>(std::abs(dy));
  return ax * ax + ay * ay;
}

// The steps of a table of near k (see Table::nearK_) for distances up to
// (dx1, dy1) from the centre: 2^shift of the squared distance each, and
// how many, the last two past the farthest.
inline std::pair<int, size_t> NearSteps(int64_t dx1, int64_t dy1) {
  const uint64_t most = Squared(dx1, dy1);
  constexpr uint64_t kSteps = 2048;  // small enough to stay in the cache
  int shift = 0;
  while ((most >> shift) >= kSteps) ++shift;
  return {shift, static_cast<size_t>(most >> shift) + 2};
}

// k near the squared distance n from the centre, between the two nearest
// of a table of steps of 2^shift (see Table::nearK_): the step found and
// the way along it without a conversion to an integer.
inline double NearK(const Table::NearKs& near, uint64_t n) {
  const uint64_t i = n >> near.shift;
  const double along =
      static_cast<double>(n & ((uint64_t{1} << near.shift) - 1)) * near.perStep;
  return near.table[2 * i] + near.table[2 * i + 1] * along;
}

namespace {

// A bound not reached yet: the least of no values.
constexpr int64_t kUnset = std::numeric_limits<int64_t>::max();

// What the pixels of one stretch of a row read: the least and most column
// less the pixel's own, the least and most row, and whether a pixel reads
// outside the frame.
struct Reach {
  int64_t c0, c1, r0, r1;
  bool outside;
};

}  // namespace

// What scanning the rows of a pulling lens gathers besides the table's own
// spans: how far the near positions lie from the exact ones, the bounds of
// the output pixels whose source lies outside the frame, and the reach of
// each stretch of the row being scanned.
struct Table::PullScan {
  double spare = 0;
  int64_t outsideX0 = kUnset, outsideY0 = kUnset, outsideX1 = -1, outsideY1 = -1;
  std::vector<Reach> reach;
};

void Table::scanPull() {
  const auto [dx0, dx1] = AbsRange(width_, cx_);
  const auto [dy0, dy1] = AbsRange(height_, cy_);
  buildNearK(dx1, dy1);
  rowReads_.assign(static_cast<size_t>(height_), Span{kUnset, -1});
  colReads_.assign(static_cast<size_t>(width_), Span{kUnset, -1});
  rowInside_.assign(static_cast<size_t>(height_), Span{0, 0});
  outside_ = {};
  stretchesPerRow_ = (width_ + kStretch - 1) / kStretch;
  stretches_.assign(static_cast<size_t>(stretchesPerRow_ * height_), Stretch{});
  PullScan scan;
  scan.reach.resize(static_cast<size_t>(stretchesPerRow_));
  // Row by row of k, as the table would hold it: the rows at one distance
  // above and below the centre row share one, and no frame-sized table is
  // made.
  std::vector<double> kRow(static_cast<size_t>(dx1 - dx0 + 1));
  const NearKs nearKs = near();
  for (int64_t ady = dy0; ady <= dy1; ++ady) {
    // How far the near positions lie from the exact ones depends on the
    // distances alone: it is measured once for the (up to) four pixels at
    // each.
    double spare = scan.spare;
    for (int64_t dx = dx0; dx <= dx1; ++dx) {
      const double k = K(dx, ady, r_);
      kRow[static_cast<size_t>(dx - dx0)] = k;
      const double off = std::fabs(NearK(nearKs, Squared(dx, ady)) - k);
      spare = std::max(spare, static_cast<double>(std::max(dx, ady)) * off);
    }
    scan.spare = spare;
    const int64_t above = cy_ - ady, below = cy_ + ady;
    if (above >= 0 && above < height_) scanRow(above, kRow.data(), scan);
    if (ady != 0 && below >= 0 && below < height_) scanRow(below, kRow.data(), scan);
  }
  if (scan.outsideX1 >= 0) {
    outside_ = {scan.outsideX0, scan.outsideY0, scan.outsideX1 + 1, scan.outsideY1 + 1};
  }
  mostReads_ = 0;
  for (const Span& r : rowReads_) {
    if (r.lo <= r.hi) mostReads_ = std::max(mostReads_, r.hi - r.lo + 1);
  }
  // Twice the largest difference, and far more than the rounding of a
  // position.
  spare_ = 2 * scan.spare + 1e-6;
  findRewriteOrder();
}

void Table::buildNearK(int64_t dx1, int64_t dy1) {
  const auto [shift, steps] = NearSteps(dx1, dy1);
  nearShift_ = shift;
  const double step = std::ldexp(1.0, shift);
  perStep_ = 1.0 / step;
  std::vector<double> k(steps + 1);
  for (size_t i = 0; i < k.size(); ++i) {
    const double d = std::sqrt(static_cast<double>(i) * step) / r_;
    k[i] = d == 0 ? 1.0 : std::atan(d) / d;
  }
  nearK_.resize(2 * steps);
  for (size_t i = 0; i < steps; ++i) {
    nearK_[2 * i] = k[i];
    nearK_[2 * i + 1] = k[i + 1] - k[i];
  }
}

void Table::scanRow(int64_t y, const double* krow, PullScan& scan) {
  // The table's figures and the scan's running ones kept in locals over the
  // row: the row's writes (of int64_t) could otherwise stand for any of
  // them, which would be read again at every pixel.
  const int64_t width = width_, height = height_, cx = cx_, dx0 = dx0_, dy = y - cy_;
  const double cxd = static_cast<double>(cx), cyd = static_cast<double>(cy_);
  const double w = static_cast<double>(width), h = static_cast<double>(height);
  Span rows = rowReads_[static_cast<size_t>(y)];
  Span* cols = colReads_.data();
  int64_t first = -1, last = -1;
  bool gap = false;
  int64_t ox0 = scan.outsideX0, ox1 = scan.outsideX1;
  bool outside = false;
  for (int64_t xa = 0, s = 0; xa < width; xa += kStretch, ++s) {
    Reach at{kUnset, -kUnset, kUnset, -kUnset, false};
    for (int64_t x = xa, xe = std::min(xa + kStretch, width); x < xe; ++x) {
      const int64_t dx = x - cx;
      const double k = krow[std::abs(dx) - dx0];
      const double sx = cxd + static_cast<double>(dx) * k;
      const double sy = cyd + static_cast<double>(dy) * k;
      if (!(sx >= 0 && sx < w && sy >= 0 && sy < h)) {
        ox0 = std::min(ox0, x), ox1 = std::max(ox1, x);
        outside = at.outside = true;
        continue;
      }
      if (first < 0) first = x;
      if (last >= 0 && last != x - 1) gap = true;
      last = x;
      const int64_t fx = static_cast<int64_t>(sx), fy = static_cast<int64_t>(sy);
      const uint32_t ax = Fraction256(sx, fx), ay = Fraction256(sy, fy);
      // The taps that weigh something (past the edge, the edge again).
      const int64_t c0 = ax < 256 ? fx : std::min(fx + 1, width - 1);
      const int64_t c1 = ax > 0 ? std::min(fx + 1, width - 1) : fx;
      const int64_t r0 = ay < 256 ? fy : std::min(fy + 1, height - 1);
      const int64_t r1 = ay > 0 ? std::min(fy + 1, height - 1) : fy;
      rows.lo = std::min(rows.lo, r0), rows.hi = std::max(rows.hi, r1);
      Span& col = cols[x];
      col.lo = std::min(col.lo, c0), col.hi = std::max(col.hi, c1);
      at.c0 = std::min(at.c0, c0 - x), at.c1 = std::max(at.c1, c1 - x);
      at.r0 = std::min(at.r0, r0), at.r1 = std::max(at.r1, r1);
    }
    scan.reach[static_cast<size_t>(s)] = at;
  }
  rowReads_[static_cast<size_t>(y)] = rows;
  scan.outsideX0 = ox0, scan.outsideX1 = ox1;
  if (outside) scan.outsideY0 = std::min(scan.outsideY0, y), scan.outsideY1 = std::max(scan.outsideY1, y);
  if (first >= 0 && !gap) rowInside_[static_cast<size_t>(y)] = {first, last + 1};
  boxStretches(y, scan);
}

// Each stretch's box, where every pixel of it reads inside the frame and
// the box (taken at every pixel) stays in it; the other stretches are
// pulled pixel by pixel.
void Table::boxStretches(int64_t y, const PullScan& scan) {
  Stretch* out = stretches_.data() + y * stretchesPerRow_;
  for (int64_t i = 0; i < stretchesPerRow_; ++i) {
    const Reach& a = scan.reach[static_cast<size_t>(i)];
    if (a.outside || a.c0 == kUnset) continue;
    const int64_t xa = i * kStretch, xe = std::min(xa + kStretch, width_) - 1;
    // At least two columns: the boxes of neighbouring pixels then meet, so
    // a run of pixels whose boxes are each one colour is one colour.
    const int64_t cols = std::max<int64_t>(a.c1 - a.c0, 1), rows = a.r1 - a.r0;
    const auto fits = [](int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; };
    if (xa + a.c0 < 0 || xe + a.c0 + cols > width_ - 1 || cols >= kMostCols ||
        rows >= kPullEach || !fits(a.c0) || !fits(a.r0 - y)) {
      continue;
    }
    out[i] = Stretch{static_cast<int16_t>(a.c0), static_cast<int16_t>(a.r0 - y),
                     static_cast<uint8_t>(cols), static_cast<uint8_t>(rows)};
  }
}

// The rows are rewritten farthest from the centre row first, the one above
// it before the one below at the same distance (the rows of one distance
// share a row of k). That holds when no row reads a row rewritten before
// it: a row above the centre only rows from itself to its twin below, a row
// below only rows from under its twin above (or from the centre row) to
// itself.
void Table::findRewriteOrder() {
  split_ = std::clamp<int64_t>(cy_, 0, height_);
  inPlace_ = true;
  for (int64_t y = 0; y < height_ && inPlace_; ++y) {
    const Span r = rowReads_[static_cast<size_t>(y)];
    if (r.lo > r.hi) continue;
    const int64_t twin = 2 * cy_ - y;
    inPlace_ = y < split_ ? (r.lo >= y && r.hi <= twin)
                          : (r.lo >= std::min(twin + 1, split_) && r.hi <= y);
  }
}

namespace {

// Where the colour changes along each row of a frame, found once per frame
// so that whether a run of output pixels reads one colour is a look at a few
// rows' next change instead of at their pixels. Row r starts with colour
// first[r]; changes [start[r], start[r + 1]) are the columns whose colour
// differs from the pixel on their left, with that colour. A row with more
// changes than are kept is dense: no run reading it counts as one colour.
struct Changes {
  struct Change {
    int64_t col;
    uint32_t key = 0;
  };
  std::vector<Change> list;
  std::vector<size_t> start;
  std::vector<uint32_t> first;
  std::vector<uint8_t> dense;

  static constexpr size_t kMostInARow = 512;

  // What Find keeps for frames of height h with a change or so a row.
  static int64_t HeldFor(int64_t h) {
    return (h + 1) * static_cast<int64_t>(sizeof(size_t)) +
           h * static_cast<int64_t>(sizeof(uint32_t) + sizeof(uint8_t) + sizeof(Change));
  }

  template <int BPP>
  void Find(const uint8_t* frame, int64_t width, int64_t height, img::PixelRect drawn) {
    list.clear();
    start.assign(static_cast<size_t>(height) + 1, 0);
    first.assign(static_cast<size_t>(height), 0);
    dense.assign(static_cast<size_t>(height), 0);
    // Outside the drawn part every pixel is blank: changes lie in its columns
    // and on its right edge.
    const int64_t c0 = std::max<int64_t>(drawn.X0, 1);
    const int64_t c1 = std::min<int64_t>(drawn.X1 + 1, width);
    for (int64_t r = 0; r < height; ++r) {
      const uint8_t* row = frame + r * width * BPP;
      first[static_cast<size_t>(r)] = Key<BPP>(row);
      start[static_cast<size_t>(r)] = list.size();
      if (r < drawn.Y0 || r >= drawn.Y1) continue;
      const size_t mark = list.size();
      int64_t c = c0;
      const auto add = [&](int64_t col) {
        if (list.size() - mark >= kMostInARow) return false;
        list.push_back({col, Key<BPP>(row + col * BPP)});
        return true;
      };
      bool ok = true;
      if constexpr (BPP == 1) {
        for (; c + 8 <= c1 && ok; c += 8) {
          uint64_t now, left;
          std::memcpy(&now, row + c, 8);
          std::memcpy(&left, row + c - 1, 8);
          if (now == left) continue;
          for (int64_t i = c; i < c + 8 && ok; ++i) {
            if (row[i] != row[i - 1]) ok = add(i);
          }
        }
      } else {
        constexpr uint64_t kRGB = 0x00FFFFFF00FFFFFFull;
        for (; c + 2 <= c1 && ok; c += 2) {
          uint64_t now, left;
          std::memcpy(&now, row + c * 4, 8);
          std::memcpy(&left, row + (c - 1) * 4, 8);
          if (((now ^ left) & kRGB) == 0) continue;
          for (int64_t i = c; i < c + 2 && ok; ++i) {
            if (Key<4>(row + i * 4) != Key<4>(row + (i - 1) * 4)) ok = add(i);
          }
        }
      }
      for (; c < c1 && ok; ++c) {
        if (Key<BPP>(row + c * BPP) != Key<BPP>(row + (c - 1) * BPP)) ok = add(c);
      }
      if (!ok) dense[static_cast<size_t>(r)] = 1;
    }
    start[static_cast<size_t>(height)] = list.size();
  }
};


// Words [i0, i1) of a grey row's bits (see Bits), each word's 64 columns
// and the one right of them lying in the row p; below is the row under it.
using WholeWordsFn = void (*)(const uint8_t* p, const uint8_t* below, int64_t i0, int64_t i1,
                              uint64_t* across, uint64_t* down);

void WholeWordsPlain(const uint8_t* p, const uint8_t* below, int64_t i0, int64_t i1,
                     uint64_t* across, uint64_t* down) {
  for (int64_t i = i0; i < i1; ++i) {
    const int64_t c = i * 64;
    uint64_t a = 0, d = 0;
#if defined(__SSE2__)
    for (int j = 0; j < 4; ++j) {
      const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + c + 16 * j));
      const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + c + 16 * j + 1));
      const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + c + 16 * j));
      a |= uint64_t{static_cast<uint16_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(now, right)))}
           << (16 * j);
      d |= uint64_t{static_cast<uint16_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(now, under)))}
           << (16 * j);
    }
#else
    for (int64_t x = 0; x < 64; ++x) {
      a |= uint64_t{p[c + x] != p[c + x + 1]} << x;
      d |= uint64_t{p[c + x] != below[c + x]} << x;
    }
#endif
    across[i] = a, down[i] = d;
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The same, 32 columns a comparison.
__attribute__((target("avx2"))) inline uint64_t Differ32(const uint8_t* x, const uint8_t* y) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
  return uint64_t{~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)))};
}

__attribute__((target("avx2"))) void WholeWordsAvx2(const uint8_t* p, const uint8_t* below,
                                                    int64_t i0, int64_t i1, uint64_t* across,
                                                    uint64_t* down) {
  for (int64_t i = i0; i < i1; ++i) {
    const uint8_t* at = p + i * 64;
    const uint8_t* under = below + i * 64;
    across[i] = Differ32(at, at + 1) | Differ32(at + 32, at + 33) << 32;
    down[i] = Differ32(at, under) | Differ32(at + 32, under + 32) << 32;
  }
}

const WholeWordsFn WholeWords = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? WholeWordsAvx2 : WholeWordsPlain;
}();
#else
const WholeWordsFn WholeWords = WholeWordsPlain;
#endif

// Where a grey frame's pixels differ from their neighbours, a bit a pixel:
// bit c of across(r) is set when pixel c of row r differs from pixel c + 1
// (never for the last column), bit c of down(r) when pixel c of row r
// differs from pixel c of row r + 1 (never for the last row). A box of
// pixels is one colour when none of its rows has an across bit inside it
// and no row but its last a down bit in its first column. Rows and columns
// away from the drawn part are blank: their bits are zero.
//
// A row's bits are found when a row of output first asks for them (Ready),
// while its pixels are still in the cache for the output pixels that read
// them, and kept in one of two rings of rows, one for the rows above the
// lens's centre row and one for the others (the output rows are worked
// from both ends toward that row): each ring holds more rows than any row
// of output reads, so the rows one reads are all there at once. A row
// pushed out of its ring is found again when asked for.
struct Bits {
  int64_t words = 0;  // a row's words, one more than its columns need

  const uint64_t* across(int64_t r) const {
    return r >= r0 && r < r1 ? bits.data() + slot(r) * 2 * words : zero.data();
  }
  const uint64_t* down(int64_t r) const {
    return r >= r0 && r < r1 ? bits.data() + (slot(r) * 2 + 1) * words : zero.data();
  }

  // 64 bits of a row from column c on.
  static uint64_t Window(const uint64_t* row, int64_t c) {
    const int64_t i = c >> 6, s = c & 63;
    const uint64_t lo = row[i] >> s;
    return s == 0 ? lo : lo | row[i + 1] << (64 - s);
  }

  // The rows of bits kept for frames of height h whose rows of output read
  // up to reads rows each: two rings of twice as many rows as that (rounded
  // up to a power of two), or every row when that is not fewer.
  static std::pair<size_t, uint64_t> RowsFor(int64_t h, int64_t reads) {
    const uint64_t ring = std::bit_ceil(static_cast<uint64_t>(std::max<int64_t>(reads, 1)) * 2);
    if (static_cast<int64_t>(ring) * 2 >= h) return {static_cast<size_t>(h), 0};
    return {ring * 2, ring};
  }
  // What Start keeps for such frames w pixels wide.
  static int64_t HeldFor(int64_t w, int64_t h, int64_t reads) {
    const int64_t rowWords = (w + 63) / 64 + 1;
    const int64_t rows = static_cast<int64_t>(RowsFor(h, reads).first);
    return 8 * (rows * 2 * rowWords + rows + rowWords);
  }

  // A new frame. reads is the most rows a row of output reads, split the
  // first row of the lower ring.
  void Start(const uint8_t* f, int64_t w, int64_t h, img::PixelRect drawn, int64_t reads,
             int64_t split) {
    frame = f, width = w, height = h, lower = split;
    words = (width + 63) / 64 + 1;
    size_t rows = 0;
    std::tie(rows, ring) = RowsFor(height, reads);
    bits.resize(rows * 2 * static_cast<size_t>(words));
    held.assign(rows, -1);
    zero.assign(static_cast<size_t>(words), 0);
    // The rows that can hold a bit: the drawn rows and the row above them.
    r0 = r1 = 0;
    if (!drawn.Empty()) r0 = std::max<int64_t>(drawn.Y0 - 1, 0), r1 = drawn.Y1;
    // The words that can hold a bit: the drawn columns and the one left of
    // them.
    w0 = std::max<int64_t>(drawn.X0 - 1, 0) / 64;
    w1 = std::min<int64_t>((drawn.X1 + 63) / 64, words);
  }

  // Rows lo..hi found. A row's down bits read the row below it: they are
  // right as long as that row is as it was, which holds for every row a
  // row of output still reads.
  // The rows' bits are then at hand by row (see readyAcross, readyDown).
  void Ready(int64_t lo, int64_t hi) {
    for (int64_t r = std::max(lo, r0); r <= hi && r < r1; ++r) {
      const size_t i = slot(r);
      if (held[i] == r) continue;
      held[i] = r;
      findRow(r, bits.data() + i * 2 * static_cast<size_t>(words));
    }
    readyLo = lo;
    const size_t n = static_cast<size_t>(std::max<int64_t>(hi - lo + 1, 0));
    if (ready.size() < 2 * n) ready.resize(2 * n);
    for (size_t j = 0; j < n; ++j) {
      const int64_t r = lo + static_cast<int64_t>(j);
      ready[2 * j] = across(r);
      ready[2 * j + 1] = down(r);
    }
  }
  // The bits of row r, one of the rows last made ready.
  const uint64_t* readyAcross(int64_t r) const { return ready[2 * static_cast<size_t>(r - readyLo)]; }
  const uint64_t* readyDown(int64_t r) const {
    return ready[2 * static_cast<size_t>(r - readyLo) + 1];
  }

 private:
  std::vector<uint64_t> bits, zero;
  std::vector<int64_t> held;  // the row whose bits a slot holds
  std::vector<const uint64_t*> ready;  // across and down of the rows made ready
  int64_t readyLo = 0;
  const uint8_t* frame = nullptr;
  int64_t width = 0, height = 0, r0 = 0, r1 = 0, w0 = 0, w1 = 0, lower = 0;
  uint64_t ring = 0;  // rows of each ring; 0 when every row has its own

  size_t slot(int64_t r) const {
    if (ring == 0) return static_cast<size_t>(r);
    return (static_cast<uint64_t>(r) & (ring - 1)) + (r >= lower ? ring : 0);
  }

  void findRow(int64_t r, uint64_t* across) {
    const uint8_t* p = frame + r * width;
    // The last row has no row below: compared with itself, it differs
    // nowhere.
    const uint8_t* below = r + 1 < height ? p + width : p;
    uint64_t* down = across + words;
    std::memset(across, 0, static_cast<size_t>(w0) * 8);
    std::memset(down, 0, static_cast<size_t>(w0) * 8);
    // Words whose columns and the one right of them lie in the row.
    const int64_t whole = std::clamp<int64_t>((width - 1) / 64, w0, std::max(w0, w1));
    WholeWords(p, below, w0, whole, across, down);
    for (int64_t i = whole; i < w1; ++i) {
      const int64_t c = i * 64;
      uint64_t a = 0, d = 0;
      const int64_t end = std::min(c + 64, width);
      for (int64_t x = c; x < end; ++x) {
        if (x + 1 < width && p[x] != p[x + 1]) a |= uint64_t{1} << (x - c);
        if (p[x] != below[x]) d |= uint64_t{1} << (x - c);
      }
      across[i] = a, down[i] = d;
    }
    std::memset(across + w1, 0, static_cast<size_t>(words - w1) * 8);
    std::memset(down + w1, 0, static_cast<size_t>(words - w1) * 8);
  }
};

// What correcting a frame in place needs besides the frame: a row, the
// frame's changes or bits, the rows' cursors. Each layer runs on a thread of
// its own, so these go from one frame's correction to the next through a
// small pool, not per thread (which would make them again every layer).
struct Scratch {
  std::vector<uint8_t> row;
  Changes changes;
  Bits bits;
  std::vector<size_t> cursors;
};
Spares<Scratch> scratches;
// The scratch of the frame this thread is correcting.
thread_local Scratch* scratch = nullptr;

// Lends a scratch to this thread while it corrects one frame.
struct LentScratch {
  Scratch s = scratches.Take();
  LentScratch() { scratch = &s; }
  ~LentScratch() {
    scratch = nullptr;
    scratches.Give(std::move(s));
  }
  LentScratch(const LentScratch&) = delete;
  LentScratch& operator=(const LentScratch&) = delete;
};

// What tells a grey pixel's near position that rounds as the exact one (see
// Puller::grey): the rounded position less one below lastX and lastY, and
// the part past it, in 2^-16 of a 256th, at least edge from both rounding
// edges (edge to edge + span). The edge holds the spare, the truncation
// and the rounding of the fixed point (up to 4 units for a centre 2^31
// away) with room to spare; a spare of half a 256th or more leaves no span.
struct GreyEdges {
  uint64_t lastX, lastY;
  uint32_t edge, span;

  static GreyEdges Of(int64_t width, int64_t height, double spare) {
    GreyEdges e{static_cast<uint64_t>(width) * 256 - 1, static_cast<uint64_t>(height) * 256 - 1,
                0, 0};
    const double edge = std::ceil(spare * (1 << 24)) + 8;
    if (edge < (1 << 15)) {
      e.edge = static_cast<uint32_t>(edge);
      e.span = (uint32_t{1} << 16) - 2 * e.edge;
    }
    return e;
  }
};

// Output pixels of one row (dy from the centre row) pulled one by one from
// near positions, or exact ones where a near position might round otherwise.
template <int BPP>
struct Puller {
  const uint8_t* src;
  int64_t width, height, cx, cy;
  double r;
  int64_t dy;
  Table::NearKs nearKs;
  double spare;

  // The exact position, k worked out as the table has it.
  std::pair<double, double> at(int64_t x) const {
    const int64_t dx = x - cx;
    const double k = K(std::abs(dx), std::abs(dy), r);
    return {static_cast<double>(cx) + static_cast<double>(dx) * k,
            static_cast<double>(cy) + static_cast<double>(dy) * k};
  }
  // Near positions, for finding runs: no row of the exact table is read.
  std::pair<double, double> near(int64_t x) const {
    const int64_t dx = x - cx;
    const double k = NearK(nearKs, Squared(dx, dy));
    return {static_cast<double>(cx) + static_cast<double>(dx) * k,
            static_cast<double>(cy) + static_cast<double>(dy) * k};
  }
  // Whether a near position rounds as the exact one does: inside the frame
  // and its fraction in 256ths farther than the spare from a rounding edge.
  // (Near a whole column the two may fall either side of it: a weight of 256
  // on the left column's right neighbour is the weight of 256 on that column
  // itself, so the blend is the same.)
  bool rounds(double v, double n) const {
    if (!(v >= spare && v < n - spare)) return false;
    // Both are positive: truncation is the floor (and no library call).
    const double f = (v - static_cast<double>(static_cast<int64_t>(v))) * 256.0 + 0.5;
    const double d = f - static_cast<double>(static_cast<int64_t>(f));
    const double edge = 256 * spare;
    return d > edge && d < 1 - edge;
  }
  // One grey output pixel. The position, rounded to 256ths of a pixel, is
  // the column and its fraction at once: a fraction of 256 on one column is
  // a fraction of 0 on the next, which blends the same.
  //
  // The position is taken in fixed point, 2^-16 of a 256th (a frame and a
  // centre the table takes stay far below 2^63 in it): the whole part is
  // the position rounded to 256ths, the rest how far it lies from a
  // rounding edge, so the near position rounds as the exact one when that
  // is more than the spare (edge) from both edges. A rounded position of 1
  // to 256 x width - 1 lies in the frame, exactly so.
  uint8_t grey(int64_t x, const GreyEdges& edges) const {
    const int64_t dx = x - cx;
    const double k = NearK(nearKs, Squared(dx, dy));
    const double sx = static_cast<double>(cx) + static_cast<double>(dx) * k;
    const double sy = static_cast<double>(cy) + static_cast<double>(dy) * k;
    constexpr double kFixed = 1 << 24, kHalf = 1 << 15;
    const int64_t tx = static_cast<int64_t>(sx * kFixed + kHalf);
    const int64_t ty = static_cast<int64_t>(sy * kFixed + kHalf);
    const uint64_t ix = static_cast<uint64_t>(tx >> 16), iy = static_cast<uint64_t>(ty >> 16);
    const uint32_t ex = static_cast<uint32_t>(tx) & 0xFFFF, ey = static_cast<uint32_t>(ty) & 0xFFFF;
    if (ix - 1 < edges.lastX && iy - 1 < edges.lastY && ex - edges.edge < edges.span &&
        ey - edges.edge < edges.span) {
      const int64_t fx = static_cast<int64_t>(ix >> 8), fy = static_cast<int64_t>(iy >> 8);
      const uint32_t ax = static_cast<uint32_t>(ix & 255), ay = static_cast<uint32_t>(iy & 255);
      const uint8_t* p = src + fy * width + fx;
      const int64_t right = fx + 1 < width ? 1 : 0;
      const int64_t down = fy + 1 < height ? width : 0;
      return Blend(p[0], p[right], p[down], p[right + down], ax, ay);
    }
    uint8_t o = 0;
    pixels(x, x + 1, x, &o);
    return o;
  }

  // Pixels [a, b) of the row into out, whose first pixel is column x0.
  void pixels(int64_t a, int64_t b, int64_t x0, uint8_t* out) const {
    const double w = static_cast<double>(width), h = static_cast<double>(height);
    for (int64_t x = a; x < b; ++x) {
      auto [sx, sy] = near(x);
      if (!rounds(sx, w) || !rounds(sy, h)) std::tie(sx, sy) = at(x);
      uint8_t* o = out + (x - x0) * BPP;
      if (!(sx >= 0 && sx < w && sy >= 0 && sy < h)) {
        PutKey<BPP>(o, 0);
      } else {
        Pull<BPP>(src, width, height, sx, sy, o);
      }
    }
  }
};

// n bytes (at most a stretch) from from to o, in blocks of 16 where the
// frame, which ends at end, holds them: up to 15 bytes past o + n are
// written too.
inline void CopyStretch(uint8_t* o, const uint8_t* from, int64_t n, const uint8_t* end) {
#if defined(__SSE2__)
  if (end - from >= 64) {
    for (int64_t i = 0; i < n; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    }
    return;
  }
#endif
  std::memcpy(o, from, static_cast<size_t>(n));
}

// One output row of a grey frame, columns [x0, x1), written to out. In each
// stretch the pixels whose box (see Table::Stretch) is one colour in the
// frame's bits take that colour; the others are pulled. It starts on a
// 64-byte boundary, so its loops keep one placement whatever code is linked
// before it: 16 bytes off made a 4K lens job take about 8 % more time.
__attribute__((aligned(64))) void GreyRow(const Puller<1>& pull,
                                          const Table::Stretch* stretches, const Bits& bits,
                                          int64_t y, int64_t x0, int64_t x1, uint8_t* out) {
  constexpr int64_t L = Table::kStretch;
  const GreyEdges edges = GreyEdges::Of(pull.width, pull.height, pull.spare);
  const uint8_t* src = pull.src;
  const uint8_t* srcEnd = src + pull.width * pull.height;
  const int64_t width = pull.width;
  for (int64_t s = x0 / L, xa = s * L; xa < x1; ++s, xa += L) {
    const Table::Stretch st = stretches[s];
    const int64_t a = std::max(xa, x0), b = std::min(xa + L, x1);
    if (st.cols == Table::kPullEach) {
      pull.pixels(a, b, x0, out);
      continue;
    }
    const int64_t base = xa + st.col, r0 = y + st.row, r1 = r0 + st.rows;
    // Bit i stands for pixel xa + i: set where its box is not one colour.
    uint64_t mixed = 0;
    for (int64_t r = r0; r <= r1; ++r) {
      const uint64_t across = Bits::Window(bits.readyAcross(r), base);
      if (across != 0) {
        uint64_t any = across | across >> 1;
        for (int j = 2; j < st.cols; ++j) any |= across >> j;
        mixed |= any;
      }
      if (r < r1) mixed |= Bits::Window(bits.readyDown(r), base);
    }
    // Only the pixels of [a, b).
    const uint64_t mine = (b - xa == 64 ? ~uint64_t{0} : (uint64_t{1} << (b - xa)) - 1) &
                          ~((uint64_t{1} << (a - xa)) - 1);
    mixed &= mine;
    // A pixel whose box is one colour takes the colour of the box's first
    // pixel, which for pixel xa + i is pixel base + i of row r0: the
    // stretch is copied from there, then the other pixels are pulled over
    // the copy.
    CopyStretch(out + (a - x0), src + r0 * width + base + (a - xa), b - a, srcEnd);
    for (; mixed != 0; mixed &= mixed - 1) {
      const int64_t x = xa + std::countr_zero(mixed);
      out[x - x0] = pull.grey(x, edges);
    }
  }
}

// Pixels [a, b) of an output row whose first pixel is column x0 set to the
// colour key.
template <int BPP>
inline void FillKey(uint8_t* out, int64_t x0, int64_t a, int64_t b, uint32_t key) {
  if constexpr (BPP == 1) {
    uint8_t* o = out + (a - x0);
    if (b - a < 32) {
      for (int64_t i = 0; i < b - a; ++i) o[i] = static_cast<uint8_t>(key);
    } else {
      std::memset(o, static_cast<int>(key), static_cast<size_t>(b - a));
    }
  } else {
    for (int64_t x = a; x < b; ++x) PutKey<4>(out + (x - x0) * 4, key);
  }
}

// The source rows base..top the run checks of one output row may look at,
// each with a cursor on the first of its changes not left of the last run's
// columns.
struct Cursors {
  int64_t base, top;
  size_t* at;  // row r's cursor is at[r - base]

  size_t& of(int64_t r) const { return at[static_cast<size_t>(r - base)]; }
};

// The cursors of an output row that reads rows readLo..readHi: those rows
// with two to spare on each side, each on its first change, held in store.
// flat comes in saying whether every pixel of the row reads inside the frame
// and goes out saying, besides, whether every row it reads is one colour
// from end to end, the colour of row readLo.
inline Cursors StartCursors(const Changes& changes, std::vector<size_t>& store, int64_t readLo,
                            int64_t readHi, int64_t height, bool& flat) {
  const int64_t base = std::max<int64_t>(readLo - 2, 0);
  const int64_t top = std::min<int64_t>(readHi + 2, height - 1);
  store.resize(static_cast<size_t>(top - base + 1));
  for (int64_t r = base; r <= top; ++r) {
    const size_t i = static_cast<size_t>(r);
    store[static_cast<size_t>(r - base)] = changes.start[i];
    if (r >= readLo && r <= readHi) {
      flat = flat && !changes.dense[i] && changes.start[i] == changes.start[i + 1] &&
             changes.first[i] == changes.first[static_cast<size_t>(readLo)];
    }
  }
  return {base, top, store.data()};
}

// A stretch of an output row, up to column end, with the source rows r0..r1
// its pixels' taps lie in and the column right of every tap in it; rowsKept
// when the cursors cover those rows.
struct RunStretch {
  int64_t end, r0 = 0, r1 = -1, colEnd = 0;
  bool rowsKept = false;
};

// The number of output pixels one RunStretch spans at most.
constexpr int64_t kRunStretch = 128;

// The stretch from column x on, ending before limit. The source moves
// steadily right along a row, at most a pixel a pixel; the row's source is
// farthest from the centre row at the ends and nearest above the centre
// column, so the ends and the centre column bound its rows.
template <int BPP>
inline RunStretch StretchFrom(const Puller<BPP>& pull, int64_t x, int64_t x1, int64_t inside1,
                              const Cursors& cursors) {
  const double spare = pull.spare;
  RunStretch st{std::min({x + kRunStretch, x1, inside1}) - 1};
  const auto [sxa, sya] = pull.near(x);
  const auto [sxe, sye] = pull.near(st.end);
  double ylo = std::min(sya, sye), yhi = std::max(sya, sye);
  if (x <= pull.cx && pull.cx <= st.end) {
    const double syc = pull.near(pull.cx).second;
    ylo = std::min(ylo, syc), yhi = std::max(yhi, syc);
  }
  // Truncated then held at 0: the floor held at 0.
  st.r0 = std::max<int64_t>(static_cast<int64_t>(ylo - spare), 0);
  st.r1 = std::min<int64_t>(static_cast<int64_t>(yhi + spare) + 1, pull.height - 1);
  st.colEnd = static_cast<int64_t>(sxe + spare) + 2;
  st.rowsKept = st.r0 >= cursors.base && st.r1 <= cursors.top;
  return st;
}

// The nearest change right of source column c0 in the rows of a stretch
// (colEnd when none comes before it; 0 when a row's changes are too many to
// list, which pulls the pixel), with the rows' colours at c0: key, and
// whether they are all that one colour. The cursors move up to c0.
inline int64_t NextChange(const Changes& changes, const RunStretch& st, int64_t c0,
                          const Cursors& cursors, uint32_t& key, bool& one) {
  int64_t next = st.colEnd;
  for (int64_t r = st.r0; r <= st.r1; ++r) {
    const size_t i = static_cast<size_t>(r);
    if (changes.dense[i]) {
      next = 0;
      break;
    }
    size_t& c = cursors.of(r);
    const size_t end = changes.start[i + 1];
    while (c < end && changes.list[c].col <= c0) ++c;
    const uint32_t v = c == changes.start[i] ? changes.first[i] : changes.list[c - 1].key;
    if (r == st.r0) key = v;
    one = one && v == key;
    if (c < end) next = std::min(next, changes.list[c].col);
  }
  return next;
}

// Output columns [x0, x1) of a row written to out in runs. From x on, a run
// of output pixels that all read one colour: the rows their sources lie in
// over the next stretch of the row (see StretchFrom), their colours at the
// first source column, and the nearest change right of it. Every output
// pixel whose taps end left of that change reads the one colour. Those are
// filled, the pixel on the change is pulled, and so on. Pixels outside
// [inside0, inside1) are pulled one by one. The puller and the cursors are
// taken as const copies: the compiler then keeps them in registers across the
// writes to out instead of loading them again after each.
template <int BPP>
void PullRuns(const Puller<BPP> pull, const Changes& changes, const Cursors cursors,
              int64_t x0, int64_t x1, int64_t inside0, int64_t inside1, uint8_t* out) {
  const double spare = pull.spare;
  int64_t lastC0 = 0;
  int64_t x = x0;
  RunStretch st{x0 - 1};
  while (x < x1) {
    if (x < inside0 || x >= inside1) {
      pull.pixels(x, x + 1, x0, out);
      ++x;
      continue;
    }
    if (x > st.end) st = StretchFrom(pull, x, x1, inside1, cursors);
    const double sx = pull.near(x).first;
    const int64_t c0 = std::max<int64_t>(static_cast<int64_t>(sx - spare), 0);
    int64_t next = 0;  // the cursors cannot go back: pull this pixel
    uint32_t key = 0;
    bool one = true;
    if (st.rowsKept && c0 >= lastC0) {
      lastC0 = c0;
      next = NextChange(changes, st, c0, cursors, key, one);
    }
    // Pixels whose source column lies left of next - 1 have both taps left
    // of the change; a source moves at most a column a pixel, so those
    // include x .. x + (next - 1 - sx) (less a spare).
    const double room = static_cast<double>(next - 1) - sx - spare;
    if (room <= 0) {
      // On the change: pulled until the taps are past it.
      do {
        pull.pixels(x, x + 1, x0, out);
        ++x;
      } while (x <= st.end && pull.near(x).first - spare < static_cast<double>(next));
      continue;
    }
    const int64_t last = std::min(x + static_cast<int64_t>(std::ceil(room)) - 1, st.end);
    if (one) {
      FillKey<BPP>(out, x0, x, last + 1, key);
    } else {
      // The rows differ but none changes: each pixel blends them.
      pull.pixels(x, last + 1, x0, out);
    }
    x = last + 1;
  }
}

// One output row, columns [x0, x1), written to out; or, when every pixel of
// it reads one colour, true and that colour in flatKey (out is not
// written). Runs of pixels whose sources all lie in one colour are filled
// with it; the rest are pulled one by one.
template <int BPP>
bool Row(const uint8_t* src, int64_t width, int64_t height, int64_t cx, int64_t cy, double r,
         int64_t dy, int64_t x0, int64_t x1, int64_t inside0,
         int64_t inside1, int64_t readLo, int64_t readHi, const Changes& changes,
         Table::NearKs nearKs, double spare, uint8_t* out, uint32_t& flatKey) {
  const Puller<BPP> pull{src, width, height, cx, cy, r, dy, nearKs, spare};
  if (readLo > readHi) {
    pull.pixels(x0, x1, x0, out);  // no source in the frame
    return false;
  }
  bool flat = x0 >= inside0 && x1 <= inside1;
  const Cursors cursors = StartCursors(changes, scratch->cursors, readLo, readHi, height, flat);
  if (flat) {
    // Every row this one reads is one colour from end to end.
    flatKey = changes.first[static_cast<size_t>(readLo)];
    return true;
  }
  PullRuns(pull, changes, cursors, x0, x1, inside0, inside1, out);
  return false;
}

// The smallest rectangle holding both a and b; an empty one adds nothing.
img::PixelRect Join(img::PixelRect a, img::PixelRect b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return img::PixelRect{std::min(a.X0, b.X0), std::min(a.Y0, b.Y0), std::max(a.X1, b.X1),
                        std::max(a.Y1, b.Y1)};
}

// Whether the colour blank is black on a frame of bytesPerPixel bytes a
// pixel (grey frames keep only its first byte).
bool IsBlack(std::array<uint8_t, 3> blank, int bytesPerPixel) {
  return bytesPerPixel == 1 ? blank[0] == 0 : (blank[0] == 0 && blank[1] == 0 && blank[2] == 0);
}

// Rows y0 .. y1 - 1 passed to one in the order a frame is rewritten where it
// lies: the rows above split from the top down and the rest from the bottom
// up, taking next whichever of the two is farther from the centre row cy
// (see scanPull).
template <class F>
void InRewriteOrder(int64_t y0, int64_t y1, int64_t split, int64_t cy, const F& one) {
  int64_t above = y0, below = y1 - 1;
  const int64_t aboveEnd = std::min(split, y1), belowEnd = std::max(split, y0);
  while (above < aboveEnd || below >= belowEnd) {
    if (above < aboveEnd && (below < belowEnd || cy - above >= below - cy)) {
      one(above++);
    } else {
      one(below--);
    }
  }
}

}  // namespace

Table::Memory Table::MemoryFor(int64_t width_px, int64_t height_px, int64_t cx, int64_t cy,
                               double factor, int bytesPerPixel) {
  if (factor == 0 || !std::isfinite(factor) || width_px <= 0 || height_px <= 0 ||
      std::abs(cx) > kMaxCentre || std::abs(cy) > kMaxCentre) {
    return {};
  }
  const int64_t w = width_px, h = height_px;
  const auto [dx0, dx1] = AbsRange(w, cx);
  const auto [dy0, dy1] = AbsRange(h, cy);
  Memory m;
  if (factor < 0) {
    // k for every distance from the centre that occurs; each call writes
    // into a second frame, kept for the next.
    m.table = static_cast<int64_t>(sizeof(double)) * (dx1 - dx0 + 1) * (dy1 - dy0 + 1);
    m.perCall = w * h * bytesPerPixel;
    return m;
  }
  const int64_t spans = static_cast<int64_t>(sizeof(Span)) * (2 * h + w);
  const int64_t stretches =
      static_cast<int64_t>(sizeof(Stretch)) * ((w + kStretch - 1) / kStretch) * h;
  const int64_t near =
      static_cast<int64_t>(sizeof(double)) * 2 * static_cast<int64_t>(NearSteps(dx1, dy1).second);
  m.table = spans + stretches + near;
  // The most rows one output row reads: its sources' rows lie between those
  // of its pixels nearest to and farthest from the centre column.
  const double r = std::sqrt(static_cast<double>(w * w + h * h) / std::fabs(factor));
  int64_t reads = 0;
  for (int64_t ady = dy0; ady <= dy1; ++ady) {
    const double spread = static_cast<double>(ady) * (K(dx0, ady, r) - K(dx1, ady, r));
    reads = std::max(reads, static_cast<int64_t>(spread) + 4);
  }
  reads = std::min(reads, h);
  const int64_t row = w * bytesPerPixel + 64;
  const int64_t cursors = static_cast<int64_t>(sizeof(size_t)) * (reads + 4);
  if (bytesPerPixel == 1) {
    m.perCall = row + cursors + Bits::HeldFor(w, h, reads);
  } else {
    m.perCall = row + cursors + Changes::HeldFor(h);
  }
  return m;
}

int64_t Table::HeldBytes() const {
  const auto bytes = [](const auto& v) {
    return static_cast<int64_t>(v.size() * sizeof(v[0]));
  };
  return bytes(k_) + bytes(rowReads_) + bytes(colReads_) + bytes(rowInside_) + bytes(nearK_) +
         bytes(stretches_);
}

Error Table::throughBuffer(std::vector<uint8_t>& frame, int bytesPerPixel) const {
  std::vector<uint8_t> out;
  {
    std::lock_guard lock(buffersMu_);
    mostBusy_ = std::max(mostBusy_, ++busy_);
    if (!buffers_.empty()) {
      out = std::move(buffers_.back());
      buffers_.pop_back();
    }
  }
  out.resize(frame.size());
  const auto run = bytesPerPixel == 1 ? Resample<1> : Resample<4>;
  run(frame.data(), out.data(), width_, height_, cx_, cy_, factor_ > 0,
      k_.empty() ? nullptr : k_.data(), dx0_, dy0_, kw_, r_);
  std::swap(frame, out);
  std::lock_guard lock(buffersMu_);
  --busy_;
  // As many as have been in use at once, which the job's bound on frames in
  // flight limits; more would only hold memory.
  if (buffers_.size() < mostBusy_) buffers_.push_back(std::move(out));
  return {};
}

Error Table::ApplyFix(std::span<const uint8_t> in, std::span<uint8_t> out, int64_t width_px,
                      int64_t height_px) const {
  if (width_px != width_ || height_px != height_) {
    return Error("barrel correction built for frames of " + Size(width_, height_) +
                 " given a frame of " + Size(width_px, height_px));
  }
  const size_t bytes = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4;
  if (in.size() < bytes || out.size() < bytes) {
    return Error("barrel correction for " + Size(width_, height_) + " given " +
                 std::to_string(in.size()) + " and " + std::to_string(out.size()) + " bytes");
  }
  Resample<4>(in.data(), out.data(), width_, height_, cx_, cy_, factor_ > 0,
              k_.empty() ? nullptr : k_.data(), dx0_, dy0_, kw_, r_);
  return {};
}

Error Table::ApplyFix(std::vector<uint8_t>& frame, int64_t width_px, int64_t height_px) const {
  img::PixelRect drawn{0, 0, width_px, height_px};
  return ApplyFix(frame, width_px, height_px, 4, {0, 0, 0}, drawn);
}

Error Table::ApplyFix(std::vector<uint8_t>& frame, int64_t width_px, int64_t height_px,
                      int bytesPerPixel, std::array<uint8_t, 3> blank,
                      img::PixelRect& drawn) const {
  if (Error e = checkFrame(frame.size(), width_px, height_px, bytesPerPixel)) return e;
  if (factor_ < 0 || !inPlace_) {
    drawn = {0, 0, width_, height_};
    return throughBuffer(frame, bytesPerPixel);
  }
  const img::PixelRect in = drawn.Within(width_, height_);
  const img::PixelRect reach = reachOf(in);
  // Sources outside the frame come out opaque black: blank too when blank
  // is black.
  const img::PixelRect dark = IsBlack(blank, bytesPerPixel) ? img::PixelRect{} : outside_;
  const img::PixelRect work = Join(Join(reach, in), dark);
  drawn = Join(reach, dark);
  if (work.Empty()) return {};
  rewriteInPlace(frame.data(), bytesPerPixel, in, work);
  return {};
}

Error Table::checkFrame(size_t bytes, int64_t width_px, int64_t height_px,
                        int bytesPerPixel) const {
  if (width_px != width_ || height_px != height_) {
    return Error("barrel correction built for frames of " + Size(width_, height_) +
                 " given a frame of " + Size(width_px, height_px));
  }
  if (bytesPerPixel != 1 && bytesPerPixel != 4) {
    return Error("barrel correction for frames of " + std::to_string(bytesPerPixel) +
                 " bytes a pixel");
  }
  const size_t bpp = static_cast<size_t>(bytesPerPixel);
  if (bytes != static_cast<size_t>(width_) * static_cast<size_t>(height_) * bpp) {
    return Error("barrel correction for " + Size(width_, height_) + " given " +
                 std::to_string(bytes) + " bytes");
  }
  return {};
}

img::PixelRect Table::reachOf(img::PixelRect in) const {
  if (in.Empty()) return {};
  const auto meets = [](const std::vector<Span>& reads, int64_t lo, int64_t hi, int64_t& first,
                        int64_t& end) {
    first = -1, end = -1;
    for (size_t i = 0; i < reads.size(); ++i) {
      if (reads[i].lo <= hi && reads[i].hi >= lo) {
        if (first < 0) first = static_cast<int64_t>(i);
        end = static_cast<int64_t>(i) + 1;
      }
    }
  };
  int64_t x0, x1, y0, y1;
  meets(colReads_, in.X0, in.X1 - 1, x0, x1);
  meets(rowReads_, in.Y0, in.Y1 - 1, y0, y1);
  if (x0 >= 0 && y0 >= 0) return {x0, y0, x1, y1};
  return {};
}

// Writes one output row of a frame rewritten where it lies, columns
// work.X0 .. work.X1: worked out into the scratch row, then copied over the
// frame's row.
struct Table::RowWriter {
  const Table& t;
  uint8_t* data;
  int bytesPerPixel;
  img::PixelRect work;
  std::vector<uint8_t>& row;
  size_t rowBytes;
  Changes& changes;
  Bits& bits;

  void operator()(int64_t y) const {
    if (bytesPerPixel == 1) {
      grey(y);
    } else {
      rgba(y);
    }
  }

  void grey(int64_t y) const {
    const Puller<1> pull{data, t.width_, t.height_, t.cx_, t.cy_, t.r_, y - t.cy_,
                         t.near(), t.spare_};
    const Span reads = t.rowReads_[static_cast<size_t>(y)];
    bits.Ready(reads.lo, reads.hi);
    GreyRow(pull, t.stretches_.data() + y * t.stretchesPerRow_, bits, y, work.X0, work.X1,
            row.data());
    std::memcpy(data + static_cast<size_t>(y) * static_cast<size_t>(t.width_) +
                    static_cast<size_t>(work.X0),
                row.data(), rowBytes);
  }

  // A row that reads one colour is filled with it, or left as it is when it
  // holds that colour already.
  void rgba(int64_t y) const {
    const Span inside = t.rowInside_[static_cast<size_t>(y)];
    const Span reads = t.rowReads_[static_cast<size_t>(y)];
    uint32_t key = 0;
    const bool flat = Row<4>(data, t.width_, t.height_, t.cx_, t.cy_, t.r_, y - t.cy_, work.X0,
                             work.X1, inside.lo, inside.hi, reads.lo, reads.hi, changes,
                             t.near(), t.spare_, row.data(), key);
    uint8_t* to = data + (static_cast<size_t>(y) * static_cast<size_t>(t.width_) +
                          static_cast<size_t>(work.X0)) *
                             4;
    if (!flat) {
      std::memcpy(to, row.data(), rowBytes);
      return;
    }
    const size_t i = static_cast<size_t>(y);
    if (!changes.dense[i] && changes.start[i] == changes.start[i + 1] &&
        changes.first[i] == key) {
      return;
    }
    for (int64_t x = work.X0; x < work.X1; ++x) PutKey<4>(to + (x - work.X0) * 4, key);
  }
};

void Table::rewriteInPlace(uint8_t* data, int bytesPerPixel, img::PixelRect in,
                           img::PixelRect work) const {
  const LentScratch lent;
  std::vector<uint8_t>& row = scratch->row;
  const size_t rowBytes =
      static_cast<size_t>(work.X1 - work.X0) * static_cast<size_t>(bytesPerPixel);
  // Room past the row's end: a grey run is filled 16 bytes at a time.
  row.resize(rowBytes + 64);
  Changes& changes = scratch->changes;
  Bits& bits = scratch->bits;
  if (bytesPerPixel == 1) {
    bits.Start(data, width_, height_, in, mostReads_, split_);
  } else {
    changes.Find<4>(data, width_, height_, in);
  }
  const RowWriter write{*this, data, bytesPerPixel, work, row, rowBytes, changes, bits};
  InRewriteOrder(work.Y0, work.Y1, split_, cy_, write);
}

}  // namespace zorv::distortion
