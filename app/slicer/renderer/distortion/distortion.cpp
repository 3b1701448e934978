#include "slicer/renderer/distortion/distortion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace zorv::distortion {
namespace {

constexpr int64_t kMaxCentre = int64_t{1} << 31;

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
  const auto [dx0, dx1] = AbsRange(width_px, cx);
  const auto [dy0, dy1] = AbsRange(height_px, cy);
  t->dx0_ = dx0;
  t->dy0_ = dy0;
  t->kw_ = dx1 - dx0 + 1;
  t->k_.resize(static_cast<size_t>(t->kw_ * (dy1 - dy0 + 1)));
  for (int64_t dy = dy0; dy <= dy1; ++dy) {
    double* row = t->k_.data() + (dy - dy0) * t->kw_;
    for (int64_t dx = dx0; dx <= dx1; ++dx) row[dx - dx0] = K(dx, dy, r);
  }
  return {std::move(t), Error{}};
}

std::pair<double, double> Table::Source(int64_t x, int64_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {-1, -1};
  const int64_t dx = x - cx_, dy = y - cy_;
  const double k = k_[static_cast<size_t>((std::abs(dy) - dy0_) * kw_ + (std::abs(dx) - dx0_))];
  const double sx = static_cast<double>(cx_) + static_cast<double>(dx) * k;
  const double sy = static_cast<double>(cy_) + static_cast<double>(dy) * k;
  const bool inside = sx >= 0 && sx < static_cast<double>(width_) && sy >= 0 &&
                      sy < static_cast<double>(height_);
  return inside ? std::pair{sx, sy} : std::pair{-1.0, -1.0};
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
  const uint8_t* src = in.data();
  uint8_t* dst = out.data();
  const bool pull = factor_ > 0;
  if (!pull) {
    for (size_t i = 0; i < bytes; i += 4) std::memcpy(dst + i, kOpaqueBlack, 4);
  }
  const double w = static_cast<double>(width_), h = static_cast<double>(height_);
  for (int64_t y = 0; y < height_; ++y) {
    const int64_t dy = y - cy_;
    const double* krow = k_.data() + (std::abs(dy) - dy0_) * kw_;
    for (int64_t x = 0; x < width_; ++x) {
      const int64_t dx = x - cx_;
      const double k = krow[std::abs(dx) - dx0_];
      const double sx = static_cast<double>(cx_) + static_cast<double>(dx) * k;
      const double sy = static_cast<double>(cy_) + static_cast<double>(dy) * k;
      uint8_t* o = dst + (y * width_ + x) * 4;
      if (!(sx >= 0 && sx < w && sy >= 0 && sy < h)) {
        std::memcpy(o, kOpaqueBlack, 4);
        continue;
      }
      if (!pull) {
        // The input pixel, copied whole (weight 1), to where its light goes.
        uint8_t* to = dst + (static_cast<int64_t>(sy) * width_ + static_cast<int64_t>(sx)) * 4;
        std::memcpy(to, src + (y * width_ + x) * 4, 3);
        to[3] = 255;
        continue;
      }
      const int64_t fx = static_cast<int64_t>(sx), fy = static_cast<int64_t>(sy);
      const uint32_t ax = Fraction256(sx, fx), ay = Fraction256(sy, fy);
      const uint8_t* p = src + (fy * width_) * 4 + fx * 4;
      // Past the right or bottom edge the edge pixel is read again.
      const int64_t right = fx + 1 < width_ ? 4 : 0;
      const int64_t down = fy + 1 < height_ ? width_ * 4 : 0;
      const uint32_t any = p[0] | p[1] | p[2] | p[right] | p[right + 1] | p[right + 2] | p[down] |
                           p[down + 1] | p[down + 2] | p[right + down] | p[right + down + 1] |
                           p[right + down + 2];
      if (any == 0) {
        // Every tap is black: so is the result, whatever the weights.
        std::memcpy(o, kOpaqueBlack, 4);
        continue;
      }
      uint8_t acc[3];
      for (int c = 0; c < 3; ++c) {
        acc[c] = Blend(p[c], p[right + c], p[down + c], p[right + down + c], ax, ay);
      }
      o[0] = acc[0];
      o[1] = acc[1];
      o[2] = acc[2];
      o[3] = 255;
    }
  }
  return {};
}

Error Table::ApplyFix(std::vector<uint8_t>& frame, int64_t width_px, int64_t height_px) const {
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
  Error err = ApplyFix(frame, out, width_px, height_px);
  if (!err) std::swap(frame, out);
  std::lock_guard lock(buffersMu_);
  --busy_;
  // As many as have been in use at once, which the job's bound on frames in
  // flight limits; more would only hold memory.
  if (buffers_.size() < mostBusy_) buffers_.push_back(std::move(out));
  return err;
}

}  // namespace zorv::distortion
