#include "slicer/renderer/guard/guard.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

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

SquareMeter::SquareMeter(int64_t res, format::RGBA fill, format::RGBA blank)
    : res_(res), fill_(fill), blank_(blank) {}

void SquareMeter::Begin(int64_t width_px, int64_t height_px, img::PixelRect part,
                        int bytesPerPixel) {
  // The meter rides along the frame's encoder: nothing it fails at may fail
  // the frame. A meter that could not measure is not used (Measured is
  // false), and the guard reads the frame itself.
  try {
    begin(width_px, height_px, part, bytesPerPixel);
  } catch (...) {
    begun_ = false;
  }
}

void SquareMeter::Row(int64_t y, const uint8_t* row) {
  try {
    this->row(y, row);
  } catch (...) {
    inOrder_ = false;
  }
}

void SquareMeter::begin(int64_t width_px, int64_t height_px, img::PixelRect part,
                        int bytesPerPixel) {
  begun_ = true;
  bytesPerPixel_ = bytesPerPixel == 1 ? 1 : 4;
  inOrder_ = true;
  width_ = std::max<int64_t>(width_px, 0);
  height_ = std::max<int64_t>(height_px, 0);
  part_ = part.Within(width_, height_);
  nextRow_ = part_.Y0;
  band_ = -1;
  bandRows_ = 0;
  bandOpen_ = false;
  c0_ = c1_ = r0_ = r1_ = x0_ = span_ = 0;

  q_ = Squares{};
  if (res_ <= 0 || width_ == 0 || height_ == 0) return;
  q_.columns = width_ / res_;
  q_.rows = height_ / res_;
  const size_t n = static_cast<size_t>(q_.columns) * static_cast<size_t>(q_.rows);
  // Outside the drawn part every square is empty and none is full.
  q_.empty.assign(n, 1);
  q_.full.assign(n, 0);

  // The channel that tells solid from blank best; with fill and blank alike
  // nothing is solid.
  const int fc[3] = {fill_.R, fill_.G, fill_.B}, bc[3] = {blank_.R, blank_.G, blank_.B};
  int channel = 0;
  for (int c = 1; c < 3; ++c) {
    if (std::abs(fc[c] - bc[c]) > std::abs(fc[channel] - bc[channel])) channel = c;
  }
  solidKnown_ = fc[channel] != bc[channel];
  uint8_t m[4] = {0, 0, 0, 0}, v[4] = {0, 0, 0, 0};
  m[channel] = 0xFF;
  v[channel] = static_cast<uint8_t>(bc[channel]);
  // A grey pixel's one byte is its value in every channel.
  blankByte_ = v[channel];
  std::memcpy(&blankMask_, m, 4);
  std::memcpy(&blankValue_, v, 4);

  if (part_.Empty()) return;
  c0_ = std::clamp<int64_t>(part_.X0 / res_, 0, q_.columns);
  c1_ = std::clamp<int64_t>((part_.X1 + res_ - 1) / res_, 0, q_.columns);
  r0_ = std::clamp<int64_t>(part_.Y0 / res_, 0, q_.rows);
  r1_ = std::clamp<int64_t>((part_.Y1 + res_ - 1) / res_, 0, q_.rows);
  x0_ = c0_ * res_;
  span_ = (c1_ - c0_) * res_;
  bits_.resize(dimming::WordsFor(std::max<int64_t>(span_, 1)));
}

void SquareMeter::endBand() {
  if (band_ >= r0_ && band_ < r1_) {
    // Empty: blank in every row given (rows not given are blank). Full: no
    // blank pixel in any row, and every row of the band given.
    for (int64_t c = c0_; c < c1_; ++c) {
      const int64_t b = (c - c0_) * res_;
      const size_t i = index(c, band_);
      q_.empty[i] = AllSet(allBlank_.data(), b, b + res_) ? 1 : 0;
      q_.full[i] = bandRows_ == res_ && NoneSet(anyBlank_.data(), b, b + res_) ? 1 : 0;
    }
  }
  band_ = -1;
  bandRows_ = 0;
}

bool SquareMeter::anyOpen() const {
  for (int64_t c = c0_; c < c1_; ++c) {
    const int64_t b = (c - c0_) * res_;
    if (AllSet(allBlank_.data(), b, b + res_) || NoneSet(anyBlank_.data(), b, b + res_)) {
      return true;
    }
  }
  return false;
}

void SquareMeter::row(int64_t y, const uint8_t* row) {
  if (!begun_ || y != nextRow_ || y >= part_.Y1) {
    inOrder_ = false;
    return;
  }
  ++nextRow_;
  if (!solidKnown_ || c0_ >= c1_) return;
  const int64_t r = y / res_;
  if (r < r0_ || r >= r1_) return;
  const bool first = r != band_;
  if (first) {
    endBand();
    band_ = r;
    bandOpen_ = true;
  }
  ++bandRows_;
  if (!bandOpen_) return;  // every square of the band is mixed

  if (bytesPerPixel_ == 1) {
    dimming::EqualBits(row + x0_, span_, blankByte_, bits_.data());
  } else {
    dimming::Solid isBlank;
    isBlank.mask = blankMask_;
    isBlank.value = blankValue_;
    isBlank.any = true;
    dimming::SolidBits(row + static_cast<size_t>(x0_) * 4, span_, isBlank, bits_.data());
  }
  // The band's rows folded into two: blank in all of them, blank in any.
  if (first) {
    allBlank_ = bits_;
    anyBlank_ = bits_;
  } else {
    for (size_t k = 0; k < bits_.size(); ++k) {
      allBlank_[k] &= bits_[k];
      anyBlank_[k] |= bits_[k];
    }
  }
  // Once no square can still be empty or full, the band's other rows need
  // no reading; looked at now and then, as it costs about a row's folding.
  constexpr int64_t kLookEvery = 4;
  if (bandRows_ % kLookEvery == 0 && !anyOpen()) bandOpen_ = false;
}

bool SquareMeter::Complete() const { return begun_ && inOrder_ && nextRow_ == part_.Y1; }

bool SquareMeter::Measured(int64_t width_px, int64_t height_px, img::PixelRect drawn) const {
  if (!Complete() || width_px != width_ || height_px != height_) return false;
  const img::PixelRect d = drawn.Within(width_, height_);
  return d.X0 == part_.X0 && d.Y0 == part_.Y0 && d.X1 == part_.X1 && d.Y1 == part_.Y1;
}

Squares SquareMeter::Take() {
  endBand();
  begun_ = false;
  return std::move(q_);
}

Squares Squares::Of(std::span<const uint8_t> frame, int64_t width_px, int64_t height_px,
                    int64_t res, format::RGBA fill, format::RGBA blank, img::PixelRect drawn,
                    int bytesPerPixel) {
  if (res <= 0 || width_px <= 0 || height_px <= 0) return Squares{};
  SquareMeter meter(res, fill, blank);
  bytesPerPixel = bytesPerPixel == 1 ? 1 : 4;
  const size_t rowBytes = static_cast<size_t>(width_px) * static_cast<size_t>(bytesPerPixel);
  // A frame shorter than its size is measured as blank, never read past.
  const img::PixelRect part = frame.size() / rowBytes < static_cast<size_t>(height_px)
                                  ? img::PixelRect{}
                                  : drawn.Within(width_px, height_px);
  meter.Begin(width_px, height_px, part, bytesPerPixel);
  for (int64_t y = part.Y0; y < part.Y1; ++y) {
    meter.Row(y, frame.data() + static_cast<size_t>(y) * rowBytes);
  }
  // The rows came in order: a meter that is not complete failed inside.
  if (!meter.Complete()) throw std::runtime_error("the frame could not be measured");
  return meter.Take();
}

bool overhangCheck(const Squares& lower, const Squares& upper) {
  if (lower.columns != upper.columns || lower.rows != upper.rows) return false;
  for (size_t i = 0; i < upper.full.size(); ++i) {
    if (upper.full[i] && lower.empty[i]) return true;
  }
  return false;
}

Guard::Guard(const format::JobState& job, int64_t layers)
    : width_(job.Record.PWidth),
      height_(job.Record.PHeight),
      layers_(std::max<int64_t>(layers, 0)),
      res_(SquareSide(job.Record.XRes)),
      fill_(job.Record.FillColor),
      blank_(job.Record.BlankColor),
      killKey_(*job.StopFlag()),
      slots_(static_cast<size_t>(layers_)) {
  const format::Options& o = job.Record;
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

void Guard::Validate(int64_t layer, img::Frame frame, SquareMeter* meter) noexcept {
  try {
    validate(layer, std::move(frame), meter);
  } catch (const std::exception& e) {
    failed(layer, e.what());
  } catch (...) {
    failed(layer, "unknown failure");
  }
}

void Guard::failed(int64_t layer, const char* why) noexcept {
  complete_ = false;
  try {
    mlog::Add("Guard", mlog::kWarning, "Validation failed", layer, why);
  } catch (...) {
    // Not even the warning could be made; the report still says the
    // overhang list is incomplete.
  }
}

void Guard::validate(int64_t layer, img::Frame frame, SquareMeter* meter) {
  if (killKey_.load(std::memory_order_relaxed)) return;
  if (layer < 1 || layer > layers_) return;
  if (layer == 1 && (frame.width_px() != width_ || frame.height_px() != height_)) {
    std::lock_guard lock(mu_);
    if (!sizeReported_) {
      mlog::Add("Guard", mlog::kError, "Layer size does not match printer resolution");
      sizeReported_ = true;
    }
  }
  // The meter read the frame while it was encoded: no second pass over it.
  Squares squares =
      meter != nullptr && meter->Measured(frame.width_px(), frame.height_px(), frame.Drawn)
          ? meter->Take()
          : Squares::Of(frame.bytes(), frame.width_px(), frame.height_px(), res_, fill_, blank_,
                        frame.Drawn, frame.bytes_per_pixel());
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
