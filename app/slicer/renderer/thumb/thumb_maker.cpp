#include "slicer/renderer/thumb/thumb_maker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zorv::thumb {

int64_t StepFor(double part_w_px, double part_h_px, int64_t side_px) {
  const double longer = std::max(part_w_px, part_h_px);
  if (side_px < 1 || !std::isfinite(longer) || longer <= side_px) return 1;
  return static_cast<int64_t>(std::ceil(longer / double(side_px)));
}

ThumbMaker::ThumbMaker(std::array<uint8_t, 3> fill, std::array<uint8_t, 3> blank, int64_t step,
                       img::RowReader* next)
    : next_(next), step_(std::max<int64_t>(step, 1)) {
  int best = -1;
  for (int c = 0; c < 3; ++c) {
    const int d = std::abs(int(fill[c]) - int(blank[c]));
    if (d > best) best = d, channel_ = c;
  }
  fill_ = fill[static_cast<size_t>(channel_)];
  blank_ = blank[static_cast<size_t>(channel_)];
}

void ThumbMaker::Begin(int64_t width, int64_t height, img::PixelRect part, int bytesPerPixel) {
  if (next_ != nullptr) next_->Begin(width, height, part, bytesPerPixel);
  begun_ = true;
  inOrder_ = true;
  bytesPerPixel_ = bytesPerPixel == 1 ? 1 : 4;
  part_ = part.Within(width, height);
  nextRow_ = part_.Y0;
  band_ = -1;
  out_ = area::Thumb{};
  out_.Step = step_;
  if (part_.Empty()) return;
  out_.X0 = part_.X0 / step_;
  out_.Y0 = part_.Y0 / step_;
  out_.Width = (part_.X1 + step_ - 1) / step_ - out_.X0;
  out_.Height = (part_.Y1 + step_ - 1) / step_ - out_.Y0;
  out_.Grey.assign(static_cast<size_t>(out_.Width * out_.Height), 0);
  sums_.assign(static_cast<size_t>(out_.Width), 0);
}

void ThumbMaker::Row(int64_t y, const uint8_t* row) {
  if (next_ != nullptr) next_->Row(y, row);
  if (!begun_ || y != nextRow_ || y >= part_.Y1) {
    inOrder_ = false;
    return;
  }
  ++nextRow_;
  if (fill_ == blank_) return;
  const int64_t band = y / step_;
  if (band != band_) {
    flush();
    band_ = band;
  }
  const int span = std::abs(int(fill_) - int(blank_));
  const int sign = fill_ >= blank_ ? 1 : -1;
  const int stride = bytesPerPixel_;
  const uint8_t* p = row + part_.X0 * stride + (stride == 1 ? 0 : channel_);
  // Square by square, so the inner loop has no division.
  for (int64_t x = part_.X0; x < part_.X1;) {
    const int64_t cell = x / step_;
    const int64_t end = std::min(part_.X1, (cell + 1) * step_);
    uint64_t sum = 0;
    if (blank_ == 0 && stride == 1) {
      for (; x < end; ++x, ++p) sum += std::min(*p, fill_);
    } else {
      for (; x < end; ++x, p += stride) {
        sum += static_cast<uint64_t>(std::clamp((int(*p) - int(blank_)) * sign, 0, span));
      }
    }
    sums_[static_cast<size_t>(cell - out_.X0)] += sum;
  }
  if (nextRow_ == part_.Y1) flush();
}

void ThumbMaker::flush() {
  if (band_ < 0) return;
  const int span = std::abs(int(fill_) - int(blank_));
  // Pixels outside the drawn part are blank: the mean is over the whole square.
  const double full = double(step_) * double(step_) * span;
  uint8_t* out = out_.Grey.data() + (band_ - out_.Y0) * out_.Width;
  for (size_t i = 0; i < sums_.size(); ++i) {
    out[i] = static_cast<uint8_t>(std::lround(std::min(1.0, sums_[i] / full) * 255));
    sums_[i] = 0;
  }
  band_ = -1;
}

area::Thumb ThumbMaker::Take() {
  area::Thumb t = std::move(out_);
  out_ = area::Thumb{};
  t.Made = Complete();
  if (!t.Made) t = area::Thumb{};
  begun_ = false;
  return t;
}

area::Thumb ThumbMaker::Make(const img::RGBAView& frame) {
  img::RowReader* next = next_;
  next_ = nullptr;
  const int bpp = frame.BytesPerPixel == 1 ? 1 : 4;
  const img::PixelRect part = frame.Drawn.Within(frame.Width, frame.Height);
  Begin(frame.Width, frame.Height, part, bpp);
  const size_t stride = static_cast<size_t>(frame.Width) * static_cast<size_t>(bpp);
  for (int64_t y = part.Y0; y < part.Y1; ++y) Row(y, frame.Pix.data() + static_cast<size_t>(y) * stride);
  next_ = next;
  return Take();
}

}  // namespace zorv::thumb
