#include "slicer/renderer/guard/guard.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mlog/log.h"
#include "slicer/renderer/dimming/rows.h"

namespace zorv::guard {
namespace {

// Whether bits [begin, end) of a row are all set, or all clear.
bool AllSet(const uint64_t* bits, int64_t begin, int64_t end) {
  while (begin < end) {
    const int64_t k = begin / 64, b = begin % 64;
    const int64_t n = std::min<int64_t>(64 - b, end - begin);
    const uint64_t m = (n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1)) << b;
    if ((bits[k] & m) != m) return false;
    begin += n;
  }
  return true;
}

bool NoneSet(const uint64_t* bits, int64_t begin, int64_t end) {
  while (begin < end) {
    const int64_t k = begin / 64, b = begin % 64;
    const int64_t n = std::min<int64_t>(64 - b, end - begin);
    const uint64_t m = (n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1)) << b;
    if ((bits[k] & m) != 0) return false;
    begin += n;
  }
  return true;
}

}  // namespace

int64_t SquareSide(double xres_um) {
  int64_t res = 0;
  if (xres_um > 0 && std::isfinite(xres_um)) {
    const double n = 0.8 / (xres_um / 1000);
    res = n < 1e9 ? static_cast<int64_t>(n) : int64_t{1'000'000'000};
  }
  return res == 0 ? 2 : res;
}

Squares Squares::Of(std::span<const uint8_t> frame, int64_t width_px, int64_t height_px,
                    int64_t res, format::RGBA fill, format::RGBA blank, img::PixelRect drawn) {
  Squares q;
  if (res <= 0 || width_px <= 0 || height_px <= 0) return q;
  q.columns = width_px / res;
  q.rows = height_px / res;
  const size_t n = static_cast<size_t>(q.columns) * static_cast<size_t>(q.rows);
  // Outside the drawn part every square is empty and none is full.
  q.empty.assign(n, 1);
  q.full.assign(n, 0);
  if (n == 0 || frame.size() < static_cast<size_t>(width_px) * static_cast<size_t>(height_px) * 4) {
    return q;
  }

  // The channel that tells solid from blank best; with fill and blank alike
  // nothing is solid.
  const int fc[3] = {fill.R, fill.G, fill.B}, bc[3] = {blank.R, blank.G, blank.B};
  int channel = 0;
  for (int c = 1; c < 3; ++c) {
    if (std::abs(fc[c] - bc[c]) > std::abs(fc[channel] - bc[channel])) channel = c;
  }
  if (fc[channel] == bc[channel]) return q;
  dimming::Solid isBlank;
  uint8_t m[4] = {0, 0, 0, 0}, v[4] = {0, 0, 0, 0};
  m[channel] = 0xFF;
  v[channel] = static_cast<uint8_t>(bc[channel]);
  std::memcpy(&isBlank.mask, m, 4);
  std::memcpy(&isBlank.value, v, 4);
  isBlank.any = true;

  // The squares the drawn part touches, whole.
  const int64_t c0 = std::clamp<int64_t>(drawn.X0 / res, 0, q.columns);
  const int64_t c1 = std::clamp<int64_t>((drawn.X1 + res - 1) / res, 0, q.columns);
  const int64_t r0 = std::clamp<int64_t>(drawn.Y0 / res, 0, q.rows);
  const int64_t r1 = std::clamp<int64_t>((drawn.Y1 + res - 1) / res, 0, q.rows);
  if (c0 >= c1 || r0 >= r1) return q;
  const int64_t x0 = c0 * res, span = (c1 - c0) * res;
  std::vector<uint64_t> bits(dimming::WordsFor(span));
  const size_t rowBytes = static_cast<size_t>(width_px) * 4;

  for (int64_t r = r0; r < r1; ++r) {
    // Squares of this band that are still neither mixed nor decided.
    for (int64_t y = r * res; y < (r + 1) * res; ++y) {
      dimming::SolidBits(frame.data() + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x0) * 4,
                         span, isBlank, bits.data());
      bool anyOpen = false;
      for (int64_t c = c0; c < c1; ++c) {
        const size_t i = static_cast<size_t>(c) * static_cast<size_t>(q.rows) + static_cast<size_t>(r);
        if (y == r * res) q.full[i] = 1;  // full until a blank pixel is seen
        if (!q.empty[i] && !q.full[i]) continue;
        const int64_t b = (c - c0) * res;
        if (q.empty[i] && !AllSet(bits.data(), b, b + res)) q.empty[i] = 0;
        if (q.full[i] && !NoneSet(bits.data(), b, b + res)) q.full[i] = 0;
        anyOpen = anyOpen || q.empty[i] || q.full[i];
      }
      if (!anyOpen) break;  // every square of the band is mixed
    }
  }
  return q;
}

bool overhangCheck(const Squares& lower, const Squares& upper) {
  if (lower.columns != upper.columns || lower.rows != upper.rows) return false;
  for (size_t i = 0; i < upper.full.size(); ++i) {
    if (upper.full[i] && lower.empty[i]) return true;
  }
  return false;
}

Guard::Guard(const format::Options& o, int64_t layers)
    : width_(o.PWidth),
      height_(o.PHeight),
      layers_(std::max<int64_t>(layers, 0)),
      res_(SquareSide(o.XRes)),
      fill_(o.FillColor),
      blank_(o.BlankColor),
      killKey_(o.KillKey),
      slots_(static_cast<size_t>(layers_)) {
  if (layers_ == 0) return;
  // The lowest layer drawn has no pair below it, the top none above it.
  const int64_t first = std::clamp<int64_t>(o.StartLayer, 1, layers_);
  slots_[static_cast<size_t>(first - 1)].lowerPairDone = true;
  slots_.back().upperPairDone = true;
}

void Guard::freeIfDone(Slot& s) {
  if (s.lowerPairDone && s.upperPairDone) s.squares = Squares{};
}

void Guard::check(size_t lower) {
  Slot& lo = slots_[lower];
  Slot& up = slots_[lower + 1];
  if (overhangCheck(lo.squares, up.squares)) faulty_.push_back(static_cast<int64_t>(lower) + 2);
  lo.upperPairDone = true;
  up.lowerPairDone = true;
  freeIfDone(lo);
  freeIfDone(up);
}

void Guard::Validate(int64_t layer, img::Frame frame) {
  if (killKey_.load(std::memory_order_relaxed)) return;
  if (layer < 1 || layer > layers_) return;
  if (layer == 1 && (frame.width_px() != width_ || frame.height_px() != height_)) {
    std::lock_guard lock(mu_);
    if (!sizeReported_) {
      mlog::Add("Guard", mlog::kError, "Layer size does not match printer resolution");
      sizeReported_ = true;
    }
  }
  Squares squares = Squares::Of(frame.bytes(), frame.width_px(), frame.height_px(), res_, fill_,
                                blank_, frame.Drawn);
  frame = img::Frame();  // back to its pool: only the squares are kept

  std::lock_guard lock(mu_);
  const size_t i = static_cast<size_t>(layer - 1);
  slots_[i].stored = true;
  slots_[i].squares = std::move(squares);
  if (i > 0 && slots_[i - 1].stored && !slots_[i].lowerPairDone) check(i - 1);
  if (i + 1 < slots_.size() && slots_[i + 1].stored && !slots_[i].upperPairDone) check(i);
}

std::vector<int64_t> Guard::Faulty() const {
  std::lock_guard lock(mu_);
  std::vector<int64_t> out = faulty_;
  std::sort(out.begin(), out.end());
  return out;
}

size_t Guard::Held() const {
  std::lock_guard lock(mu_);
  size_t n = 0;
  for (const Slot& s : slots_) n += !s.squares.empty.empty();
  return n;
}

}  // namespace zorv::guard
