#include "slicer/renderer/aa/cross_layer.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

#include "slicer/renderer/dimming/rows.h"
#include "slicer/renderer/img/read_ahead.h"

namespace zorv::aa {
namespace {

// How often a waiting worker looks at the stop request.
constexpr auto kPoll = std::chrono::milliseconds(20);
// The farthest a ramp lights a pixel from the solid pixel it starts at: the
// values after 210 are 140, 92 and 60, and one starting beside the solid
// pixel rather than on it goes one further.
constexpr int64_t kRampReach = 4;

// Raises R, G and B of one pixel (of kBytes bytes: RGBA, or one grey byte) to
// v where they are lower.
template <int kBytes>
inline void Raise(uint8_t* p, uint8_t v) {
  for (int c = 0; c < std::min(kBytes, 3); ++c) p[c] = std::max(p[c], v);
}

// A ramp over `span` pixels, from `first` on in steps of `step` bytes.
template <int kBytes>
inline void Ramp(uint8_t* first, std::ptrdiff_t step, int64_t span, uint8_t start) {
  unsigned v = start;
  for (int64_t i = 0; i < span; ++i) {
    if (v == 0) return;
    Raise<kBytes>(first + i * step, static_cast<uint8_t>(v));
    const unsigned next = static_cast<uint8_t>(v / 3 * 2);
    if (next < 50) return;
    v = next;
  }
}

}  // namespace

SolidMap SolidMap::Of(std::span<const uint8_t> frame, int64_t width_px, int64_t height_px,
                      dimming::Solid solid, img::PixelRect drawn, int bytesPerPixel,
                      SolidMap reuse) {
  SolidMap m;
  m.width_px = width_px;
  m.height_px = height_px;
  m.words = dimming::WordsFor(width_px);
  m.bits = std::move(reuse.bits);
  const size_t size = m.words * static_cast<size_t>(std::max<int64_t>(height_px, 0));
  if (m.bits.size() == size && reuse.words == m.words) {
    // Clear what the earlier map may have set; the rest is clear already.
    for (int64_t y = reuse.row0; y < reuse.row1; ++y) {
      uint64_t* row = m.bits.data() + static_cast<size_t>(y) * m.words;
      std::fill(row + reuse.word0, row + reuse.word1, uint64_t{0});
    }
  } else {
    m.bits.assign(size, 0);
  }
  if (!solid.any) return m;
  // Only the drawn part is read; it starts on a whole word so its bits land
  // where the row's bits are.
  const int64_t x0 = std::clamp<int64_t>(drawn.X0, 0, width_px) / 64 * 64;
  const int64_t x1 = std::clamp<int64_t>(drawn.X1, 0, width_px);
  const int64_t y0 = std::clamp<int64_t>(drawn.Y0, 0, height_px);
  const int64_t y1 = std::clamp<int64_t>(drawn.Y1, 0, height_px);
  if (x1 <= x0 || y1 <= y0) return m;
  m.row0 = y0;
  m.row1 = y1;
  m.word0 = static_cast<size_t>(x0 / 64);
  m.word1 = static_cast<size_t>((x1 + 63) / 64);
  const bool grey = bytesPerPixel == 1;
  const size_t bpp = grey ? 1 : 4;
  // A grey pixel is solid when its byte is the fill's (grey) value.
  uint8_t fill[4];
  std::memcpy(fill, &solid.value, 4);
  const size_t rowBytes = static_cast<size_t>(width_px) * bpp;
  for (int64_t y = y0; y < y1; ++y) {
    const size_t at = static_cast<size_t>(y) * rowBytes;
    if (at + rowBytes > frame.size()) break;
    const uint8_t* row = frame.data() + at + static_cast<size_t>(x0) * bpp;
    if (y + 1 < y1 && at + 2 * rowBytes <= frame.size()) {
      img::ReadAhead(row + rowBytes, static_cast<size_t>(x1 - x0) * bpp);
    }
    uint64_t* out = m.bits.data() + static_cast<size_t>(y) * m.words + static_cast<size_t>(x0 / 64);
    if (grey) {
      dimming::EqualBits(row, x1 - x0, fill[0], out);
    } else {
      dimming::SolidBits(row, x1 - x0, solid, out);
    }
  }
  return m;
}

SolidMap SolidMap::Of(std::span<const uint8_t> frame, int64_t width_px, int64_t height_px,
                      dimming::Solid solid, img::PixelRect drawn, int bytesPerPixel) {
  return Of(frame, width_px, height_px, solid, drawn, bytesPerPixel, SolidMap{});
}

namespace {

template <int kBytes>
void CompareAs(std::span<uint8_t> frame, const SolidMap& here, const SolidMap& above,
               uint8_t start) {
  const int64_t w = here.width_px, h = here.height_px;
  if (w < 3 || h < 3 || above.width_px != w || above.height_px != h) return;
  if (frame.size() / kBytes / static_cast<size_t>(w) < static_cast<size_t>(h)) return;
  const size_t words = here.words;
  auto pixel = [&](int64_t x, int64_t y) {
    return frame.data() +
           (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * kBytes;
  };
  std::vector<uint64_t> fresh(words);  // solid above, not solid here, in one row

  // Down each column, a run's length so far, and which columns have one.
  std::vector<int32_t> run(static_cast<size_t>(w), 0);
  std::vector<uint64_t> open(words, 0);

  // Fresh pixels lie where the map above has bits. A column's run still
  // open below its last row is handled at the first row after them, where
  // nothing is fresh; from there on nothing is open either.
  const size_t k0 = std::min(above.word0, words), k1 = std::min(above.word1, words);
  const std::span<const uint64_t> freshPart = std::span<const uint64_t>(fresh).subspan(k0, k1 - k0);
  const int64_t bit0 = static_cast<int64_t>(k0 * 64);
  for (int64_t r = std::max<int64_t>(above.row0, 1); r <= std::min(above.row1, h - 2); ++r) {
    const uint64_t* a = above.bits.data() + static_cast<size_t>(r) * words;
    const uint64_t* s = here.bits.data() + static_cast<size_t>(r) * words;
    for (size_t k = k0; k < k1; ++k) fresh[k] = a[k] & ~s[k];

    // Along the row: runs of at least 3 that end inside columns 1..W-2.
    dimming::ForEachRun(freshPart, [&](int64_t partBegin, int64_t partEnd) {
      const int64_t begin = partBegin + bit0, end = partEnd + bit0;
      const int64_t b = std::max<int64_t>(begin, 1);
      if (end > w - 2 || b >= end) return;  // still open where the walk ends
      const int64_t j = end - b;
      if (j < 3) return;
      if (here.At(end, r)) Ramp<kBytes>(pixel(end, r), -kBytes, j + 1, start);
      if (here.At(b - 1, r)) Ramp<kBytes>(pixel(b, r), kBytes, j + 1, start);
    });

    // Down the columns: a column's run grows with each fresh pixel and is
    // handled at the first other pixel, when it is at least 2 long.
    for (size_t k = k0; k < k1; ++k) {
      uint64_t todo = fresh[k] | open[k];
      while (todo != 0) {
        const int bit = std::countr_zero(todo);
        todo &= todo - 1;
        const int64_t x = static_cast<int64_t>(k * 64) + bit;
        if (x < 1 || x > w - 2) continue;
        const uint64_t m = uint64_t{1} << bit;
        if (fresh[k] & m) {
          ++run[static_cast<size_t>(x)];
          open[k] |= m;
          continue;
        }
        const int64_t j = run[static_cast<size_t>(x)];
        run[static_cast<size_t>(x)] = 0;
        open[k] &= ~m;
        if (j < 2) continue;
        const std::ptrdiff_t down = static_cast<std::ptrdiff_t>(w) * kBytes;
        if (here.At(x, r)) Ramp<kBytes>(pixel(x, r), -down, j + 1, start);
        if (r - j - 1 >= 0 && here.At(x, r - j - 1)) {
          Ramp<kBytes>(pixel(x, r - j), down, j + 1, start);
        }
      }
    }
  }
}

}  // namespace

void Compare(std::span<uint8_t> frame, const SolidMap& here, const SolidMap& above, uint8_t start,
             int bytesPerPixel) {
  if (bytesPerPixel == 1) {
    CompareAs<1>(frame, here, above, start);
  } else {
    CompareAs<4>(frame, here, above, start);
  }
}

AntiAlias::AntiAlias(const format::JobState& job, int64_t layers)
    : width_(job.Record.PWidth),
      height_(job.Record.PHeight),
      layers_(std::max<int64_t>(layers, 0)),
      solid_(dimming::Solid::Of(job.Record.FillColor, job.Record.BlankColor)),
      start_(RampStart(job.Record.FillColor.B)),
      killKey_(*job.StopFlag()),
      slots_(static_cast<size_t>(layers_)) {
  const format::Options& o = job.Record;
  // Layers below the first one drawn never come; the lowest drawn layer's
  // map is never read from below.
  const int64_t first = std::clamp<int64_t>(o.StartLayer, 1, layers_ + 1);
  for (int64_t n = 1; n < first; ++n) {
    Slot& s = slots_[static_cast<size_t>(n - 1)];
    s.state = Slot::State::kReleased;
    s.selfDone = s.belowDone = true;
  }
  if (first <= layers_) slots_[static_cast<size_t>(first - 1)].belowDone = true;
}

void AntiAlias::freeIfDone(Slot& s) {
  if (!s.selfDone || !s.belowDone) return;
  // Kept for reuse: as many as the layers in flight hold at once, about.
  constexpr size_t kSpares = 4;
  if (!s.map.bits.empty() && spare_.size() < kSpares) spare_.push_back(std::move(s.map));
  s.map = SolidMap{};
}

void AntiAlias::Apply(int64_t layer, img::Frame& frame) {
  if (killKey_.load(std::memory_order_relaxed)) return;
  if (layer < 1 || layer > layers_) return;
  if (frame.width_px() != width_ || frame.height_px() != height_) {
    // Not comparable with its neighbours: left as it is, and nobody waits.
    Release(layer);
    return;
  }
  const size_t self = static_cast<size_t>(layer - 1);

  // Kept for the layer below as this frame is now, before its own ramps.
  SolidMap buffer;
  {
    std::lock_guard lock(mu_);
    if (!spare_.empty()) {
      buffer = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  SolidMap map = SolidMap::Of(frame.bytes(), width_, height_, solid_, frame.Drawn,
                              frame.bytes_per_pixel(), std::move(buffer));
  std::unique_lock lock(mu_);
  Slot& mine = slots_[self];
  mine.map = std::move(map);
  mine.state = Slot::State::kStored;
  if (layer == 1) mine.belowDone = true;
  cv_.notify_all();

  if (layer == layers_) {  // the top layer has nothing above it
    mine.selfDone = true;
    freeIfDone(mine);
    return;
  }
  Slot& up = slots_[self + 1];
  while (up.state == Slot::State::kWaiting && !up.boundary &&
         !killKey_.load(std::memory_order_relaxed)) {
    cv_.wait_for(lock, kPoll);
  }
  if (up.state == Slot::State::kStored) {
    // Both maps stay until this layer says it is done with them.
    const SolidMap& here = mine.map;
    const SolidMap& above = up.map;
    lock.unlock();
    Compare(frame.bytes(), here, above, start_, frame.bytes_per_pixel());
    // A ramp reaches up to 4 pixels past this frame's own solid pixels, which
    // can be past the drawn part's margin.
    const img::PixelRect d = frame.Drawn;
    if (!d.Empty()) {
      frame.Drawn = {std::max<int64_t>(d.X0 - kRampReach, 0), std::max<int64_t>(d.Y0 - kRampReach, 0),
                     std::min<int64_t>(d.X1 + kRampReach, width_),
                     std::min<int64_t>(d.Y1 + kRampReach, height_)};
    }
    lock.lock();
  }
  up.belowDone = true;
  freeIfDone(up);
  mine.selfDone = true;
  freeIfDone(mine);
}

void AntiAlias::Release(int64_t layer) {
  if (layer < 1 || layer > layers_) return;
  std::lock_guard lock(mu_);
  Slot& s = slots_[static_cast<size_t>(layer - 1)];
  if (s.state == Slot::State::kWaiting) s.state = Slot::State::kReleased;
  s.selfDone = true;
  freeIfDone(s);
  if (layer < layers_) {
    Slot& up = slots_[static_cast<size_t>(layer)];
    up.belowDone = true;
    freeIfDone(up);
  }
  cv_.notify_all();
}

void AntiAlias::Boundary(int64_t layer) {
  if (layer < 1 || layer > layers_) return;
  std::lock_guard lock(mu_);
  slots_[static_cast<size_t>(layer - 1)].boundary = true;
  cv_.notify_all();
}

size_t AntiAlias::Held() const {
  std::lock_guard lock(mu_);
  size_t n = 0;
  for (const Slot& s : slots_) n += !s.map.bits.empty();
  return n;
}

}  // namespace zorv::aa
