#include "slicer/renderer/infill/frame_runs.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zorv::infill {
namespace {

// The first column from x on (before end) whose byte differs from v.
int64_t GreyRunEnd(const uint8_t* row, int64_t x, int64_t end, uint8_t v) {
  const uint64_t all = uint64_t{0x0101010101010101} * v;
  while (x + 8 <= end) {
    uint64_t w;
    std::memcpy(&w, row + x, 8);
    const uint64_t diff = w ^ all;
    if (diff != 0) return x + std::countr_zero(diff) / 8;
    x += 8;
  }
  while (x < end && row[x] == v) ++x;
  return x;
}

int64_t RGBARunEnd(const uint8_t* row, int64_t x, int64_t end, uint32_t v) {
  for (; x < end; ++x) {
    uint32_t w;
    std::memcpy(&w, row + x * 4, 4);
    if (w != v) break;
  }
  return x;
}

void AppendU64(std::vector<uint8_t>& out, uint64_t v) {
  const size_t at = out.size();
  out.resize(at + 8);
  std::memcpy(out.data() + at, &v, 8);
}

bool ReadU64(std::span<const uint8_t>& in, uint64_t& v) {
  if (in.size() < 8) return false;
  std::memcpy(&v, in.data(), 8);
  in = in.subspan(8);
  return true;
}

template <typename T>
void AppendVector(std::vector<uint8_t>& out, const std::vector<T>& v) {
  AppendU64(out, v.size());
  const size_t at = out.size();
  out.resize(at + v.size() * sizeof(T));
  if (!v.empty()) std::memcpy(out.data() + at, v.data(), v.size() * sizeof(T));
}

template <typename T>
bool ReadVector(std::span<const uint8_t>& in, std::vector<T>& v) {
  uint64_t n = 0;
  if (!ReadU64(in, n) || n > in.size() / sizeof(T)) return false;
  v.resize(static_cast<size_t>(n));
  if (n > 0) std::memcpy(v.data(), in.data(), v.size() * sizeof(T));
  in = in.subspan(v.size() * sizeof(T));
  return true;
}

// Sets n pixels from p to one pixel value.
void Fill(uint8_t* p, size_t n, int bpp, const uint8_t* pixel) {
  if (bpp == 1) {
    std::memset(p, pixel[0], n);
    return;
  }
  uint32_t w;
  std::memcpy(&w, pixel, 4);
  uint32_t* q = reinterpret_cast<uint32_t*>(p);
  std::fill_n(q, n, w);
}

bool SameRect(const img::PixelRect& a, const img::PixelRect& b) {
  return a.X0 == b.X0 && a.Y0 == b.Y0 && a.X1 == b.X1 && a.Y1 == b.Y1;
}

}  // namespace

FrameRuns FrameRuns::Of(const img::RGBAView& view) {
  FrameRuns r;
  r.width_ = std::max<int64_t>(view.Width, 0);
  r.height_ = std::max<int64_t>(view.Height, 0);
  r.bpp_ = view.BytesPerPixel == 1 ? 1 : 4;
  r.blank_ = {view.Blank[0], view.Blank[1], view.Blank[2], 255};
  if (r.bpp_ == 1) r.blank_ = {view.Blank[0], view.Blank[0], view.Blank[0], 255};
  const size_t need = static_cast<size_t>(r.width_) * static_cast<size_t>(r.height_) *
                      static_cast<size_t>(r.bpp_);
  if (view.Pix.size() < need) return r;
  r.drawn_ = view.Drawn.Within(r.width_, r.height_);
  const img::PixelRect d = r.drawn_;
  const size_t stride = static_cast<size_t>(r.width_) * static_cast<size_t>(r.bpp_);
  r.rowStart_.reserve(static_cast<size_t>(d.Y1 - d.Y0) + 1);
  for (int64_t y = d.Y0; y < d.Y1; ++y) {
    const uint8_t* row = view.Pix.data() + static_cast<size_t>(y) * stride;
    for (int64_t x = d.X0; x < d.X1;) {
      int64_t e;
      if (r.bpp_ == 1) {
        e = GreyRunEnd(row, x + 1, d.X1, row[x]);
        r.pixels_.push_back(row[x]);
      } else {
        uint32_t v;
        std::memcpy(&v, row + x * 4, 4);
        e = RGBARunEnd(row, x + 1, d.X1, v);
        r.pixels_.insert(r.pixels_.end(), row + x * 4, row + x * 4 + 4);
      }
      r.ends_.push_back(static_cast<uint32_t>(e - d.X0));
      x = e;
    }
    r.rowStart_.push_back(static_cast<uint32_t>(r.ends_.size()));
  }
  r.ends_.shrink_to_fit();
  r.pixels_.shrink_to_fit();
  return r;
}

template <typename F>
void FrameRuns::forEachRun(int64_t y, F&& f) const {
  const size_t r = static_cast<size_t>(y - drawn_.Y0);
  int64_t x = drawn_.X0;
  for (uint32_t k = rowStart_[r]; k < rowStart_[r + 1]; ++k) {
    const int64_t e = drawn_.X0 + ends_[k];
    f(x, e, pixels_.data() + static_cast<size_t>(k) * static_cast<size_t>(bpp_));
    x = e;
  }
}

void FrameRuns::Expand(std::span<uint8_t> frame, img::PixelRect dirty) const {
  const size_t bpp = static_cast<size_t>(bpp_);
  const size_t stride = static_cast<size_t>(width_) * bpp;
  if (frame.size() < stride * static_cast<size_t>(height_)) return;
  const img::PixelRect old = dirty.Within(width_, height_);
  for (int64_t y = old.Y0; y < old.Y1; ++y) {
    Fill(frame.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(old.X0) * bpp,
         static_cast<size_t>(old.X1 - old.X0), bpp_, blank_.data());
  }
  for (int64_t y = drawn_.Y0; y < drawn_.Y1; ++y) {
    uint8_t* row = frame.data() + static_cast<size_t>(y) * stride;
    forEachRun(y, [&](int64_t x0, int64_t x1, const uint8_t* pixel) {
      Fill(row + static_cast<size_t>(x0) * bpp, static_cast<size_t>(x1 - x0), bpp_, pixel);
    });
  }
}

SpanRows FrameRuns::Solid(dimming::Solid solid) const {
  SpanRows out;
  if (!solid.any) {
    out.EndRowsTo(height_);
    return out;
  }
  out.EndRowsTo(drawn_.Y0);
  for (int64_t y = drawn_.Y0; y < drawn_.Y1; ++y) {
    forEachRun(y, [&](int64_t x0, int64_t x1, const uint8_t* pixel) {
      const uint8_t rgba[4] = {pixel[0], bpp_ == 1 ? pixel[0] : pixel[1],
                               bpp_ == 1 ? pixel[0] : pixel[2], bpp_ == 1 ? uint8_t{255} : pixel[3]};
      if (solid(rgba)) out.Add(static_cast<uint32_t>(x0), static_cast<uint32_t>(x1));
    });
    out.EndRow();
  }
  out.EndRowsTo(height_);
  return out;
}

void FrameRuns::AppendTo(std::vector<uint8_t>& out) const {
  AppendU64(out, static_cast<uint64_t>(width_));
  AppendU64(out, static_cast<uint64_t>(height_));
  AppendU64(out, static_cast<uint64_t>(bpp_));
  for (int64_t v : {drawn_.X0, drawn_.Y0, drawn_.X1, drawn_.Y1}) AppendU64(out, static_cast<uint64_t>(v));
  uint32_t blank;
  std::memcpy(&blank, blank_.data(), 4);
  AppendU64(out, blank);
  AppendVector(out, ends_);
  AppendVector(out, pixels_);
  AppendVector(out, rowStart_);
}

bool FrameRuns::ReadFrom(std::span<const uint8_t>& in) {
  FrameRuns r;
  uint64_t v[8];
  for (uint64_t& x : v) {
    if (!ReadU64(in, x)) return false;
  }
  r.width_ = static_cast<int64_t>(v[0]);
  r.height_ = static_cast<int64_t>(v[1]);
  r.bpp_ = static_cast<int>(v[2]);
  r.drawn_ = {static_cast<int64_t>(v[3]), static_cast<int64_t>(v[4]), static_cast<int64_t>(v[5]),
              static_cast<int64_t>(v[6])};
  const auto blank = static_cast<uint32_t>(v[7]);
  std::memcpy(r.blank_.data(), &blank, 4);
  if (!ReadVector(in, r.ends_) || !ReadVector(in, r.pixels_) || !ReadVector(in, r.rowStart_)) {
    return false;
  }
  // What the writer wrote: a drawn part inside the frame, a run start per
  // row of it, a pixel per run.
  if ((r.bpp_ != 1 && r.bpp_ != 4) || r.width_ < 0 || r.height_ < 0 ||
      !SameRect(r.drawn_.Within(r.width_, r.height_), r.drawn_) ||
      r.rowStart_.size() != static_cast<size_t>(r.drawn_.Y1 - r.drawn_.Y0) + 1 ||
      r.rowStart_.back() != r.ends_.size() ||
      r.pixels_.size() != r.ends_.size() * static_cast<size_t>(r.bpp_)) {
    return false;
  }
  // Every row's runs rise and end at the drawn part's right edge.
  const auto across = static_cast<uint32_t>(r.drawn_.X1 - r.drawn_.X0);
  for (size_t row = 0; row + 1 < r.rowStart_.size(); ++row) {
    uint32_t last = 0;
    if (r.rowStart_[row + 1] < r.rowStart_[row]) return false;
    for (uint32_t k = r.rowStart_[row]; k < r.rowStart_[row + 1]; ++k) {
      if (r.ends_[k] <= last) return false;
      last = r.ends_[k];
    }
    if (last != across) return false;
  }
  *this = std::move(r);
  return true;
}

}  // namespace zorv::infill
