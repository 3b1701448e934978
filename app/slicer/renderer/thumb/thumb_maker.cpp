#include "slicer/renderer/thumb/thumb_maker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <memory>


#include "slicer/renderer/img/cure_meter.h"
#include "slicer/renderer/thumb/picture.h"
#include "base/spares.h"

namespace zorv::thumb {
namespace {

// Hands put(cell, sum) the sum of each of count squares of S columns (of
// `step` when S is 0), starting at column from[0] and square first.
template <int S, typename Put>
void SumEach(const uint16_t* from, int64_t count, int64_t step, int64_t first, const Put& put) {
  const int64_t w = S != 0 ? S : step;
  for (int64_t k = 0; k < count; ++k, from += w) {
    uint32_t sum = 0;
    for (int64_t i = 0; i < w; ++i) sum += from[i];
    put(first + k, sum);
  }
}

// Whether n columns all hold v.
bool AllAre(const uint16_t* c, int64_t n, uint16_t v) {
  uint16_t diff = 0;
  for (int64_t i = 0; i < n; ++i) diff = static_cast<uint16_t>(diff | (c[i] ^ v));
  return diff == 0;
}

// SumEach over count squares whose bytes start at out, a block of squares
// at a time: most of a layer's squares are blank (their byte stays 0) or
// solid (every column holds `solid`, the byte is 255), which one quick look
// at the block's columns tells.
template <int S, typename Put>
void SumSquares(const uint16_t* from, int64_t count, int64_t step, int64_t first, uint16_t solid,
                uint8_t* out, const Put& put) {
  constexpr int64_t kBlock = 16;
  const int64_t w = S != 0 ? S : step;
  int64_t k = 0;
  for (; k + kBlock <= count; k += kBlock) {
    const uint16_t* c = from + k * w;
    if (AllAre(c, kBlock * w, 0)) continue;
    if (AllAre(c, kBlock * w, solid)) {
      std::fill_n(out + k, kBlock, uint8_t{255});
      continue;
    }
    SumEach<S>(c, kBlock, step, first + k, put);
  }
  SumEach<S>(from + k * w, count - k, step, first + k, put);
}

// Adds a row of one byte a pixel (each value at most `fill`) to the
// columns, or sets them from it when it is the band's first: one pass the
// compiler vectorises, built twice, for the processor the program starts on
// and for any.
template <bool kFirst>
inline void AddRowTo(uint16_t* __restrict col, const uint8_t* __restrict p, int64_t n, uint8_t fill) {
  for (int64_t i = 0; i < n; ++i) {
    col[i] = static_cast<uint16_t>((kFirst ? 0 : col[i]) + std::min(p[i], fill));
  }
}
void AddRowAny(uint16_t* col, const uint8_t* p, int64_t n, uint8_t fill, bool first) {
  first ? AddRowTo<true>(col, p, n, fill) : AddRowTo<false>(col, p, n, fill);
}
#if defined(__x86_64__)
__attribute__((target("avx2"))) void AddRowAvx2(uint16_t* col, const uint8_t* p, int64_t n,
                                                uint8_t fill, bool first) {
  first ? AddRowTo<true>(col, p, n, fill) : AddRowTo<false>(col, p, n, fill);
}
#endif
void AddRow(uint16_t* col, const uint8_t* p, int64_t n, uint8_t fill, bool first) {
  static const auto add = [] {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return AddRowAvx2;
#endif
    return AddRowAny;
  }();
  add(col, p, n, fill, first);
}

// A layer's thumbnail needs a few buffers while its frame is read; they go
// from one layer's maker to the next instead of being asked of the
// allocator (and the kernel, for fresh pages) every layer.
struct Buffers {
  std::vector<uint16_t> columns;
  std::vector<uint8_t> grey;
};
Spares<Buffers> spares;

// The rounded mean (sum * 255 + full / 2) / full of every possible sum of a
// square of `full`, worked out once for the job's square (a few thousand
// bytes) instead of a division for every byte of every thumbnail. Tables
// are kept for the program's life: a job has one or two squares.
const uint8_t* MeansOf(uint64_t full) {
  static std::mutex mu;
  static std::map<uint64_t, std::vector<uint8_t>> tables;
  std::lock_guard lock(mu);
  auto [at, added] = tables.try_emplace(full);
  if (added) {
    at->second.resize(static_cast<size_t>(full + 1));
    for (uint64_t sum = 0; sum <= full; ++sum) {
      at->second[static_cast<size_t>(sum)] = static_cast<uint8_t>((sum * 255 + full / 2) / full);
    }
  }
  return at->second.data();
}

}  // namespace

int64_t StepFor(double part_w_px, double part_h_px, int64_t side_px) {
  const double longer = std::max(part_w_px, part_h_px);
  if (side_px < 1 || !std::isfinite(longer) || longer <= side_px) return 1;
  return static_cast<int64_t>(std::ceil(longer / double(side_px)));
}

// Thumbnails are packed as runs: a control byte c below 128 is followed by
// c + 1 bytes as they are; from 128 up it is followed by one byte that
// repeats c - 125 times (3 to 130). Thumbnails are long runs of blank and of
// solid with a few shades at the edges, so this packs them about as small as
// deflate at a small part of its time.
constexpr size_t kMaxLiterals = 128, kMinRun = 3, kMaxRun = 130;

// How many of the n bytes from p (at least one) are p[0], eight at a time.
size_t RunAt(const uint8_t* p, size_t n) {
  const uint64_t all = 0x0101010101010101ull * p[0];
  size_t run = 1;
  while (run + 8 <= n) {
    uint64_t v;
    std::memcpy(&v, p + run, 8);
    if (const uint64_t d = v ^ all; d != 0) return run + static_cast<size_t>(__builtin_ctzll(d) / 8);
    run += 8;
  }
  while (run < n && p[run] == p[0]) ++run;
  return run;
}

void Pack(area::Thumb& t) {
  if (t.Grey.empty()) return;
  t.Packed = PackBytes(t.Grey.data(), t.Grey.size());
  // Swapped out, not assigned "{}": that would keep the vector's memory,
  // a frame's thumbnail for every layer of the job.
  std::vector<uint8_t>().swap(t.Grey);
}

std::vector<uint8_t> PackBytes(const uint8_t* p, size_t n) {
  std::vector<uint8_t> out;
  out.reserve(n / 8 + 16);
  size_t literals = 0;  // bytes before i not written yet
  const auto writeLiterals = [&](size_t end) {
    for (size_t from = end - literals; from < end;) {
      const size_t k = std::min(kMaxLiterals, end - from);
      out.push_back(static_cast<uint8_t>(k - 1));
      out.insert(out.end(), p + from, p + from + k);
      from += k;
    }
    literals = 0;
  };
  for (size_t i = 0; i < n;) {
    const size_t run = RunAt(p + i, std::min(n - i, kMaxRun));
    if (run < kMinRun) {
      literals += run;
      i += run;
      continue;
    }
    writeLiterals(i);
    out.push_back(static_cast<uint8_t>(run + 125));
    out.push_back(p[i]);
    i += run;
  }
  writeLiterals(n);
  out.shrink_to_fit();
  return out;
}

std::vector<uint8_t> GreyOf(const area::Thumb& t) {
  if (t.Grey.empty() && t.Packed.empty() && !t.Png.empty()) return GreyOfPicture(t.Png, t.Width, t.Height);
  if (!t.Grey.empty() || t.Packed.empty()) return t.Grey;
  const size_t n = static_cast<size_t>(std::max<int64_t>(t.Width, 0) * std::max<int64_t>(t.Height, 0));
  std::vector<uint8_t> grey;
  grey.reserve(n);
  const std::vector<uint8_t>& in = t.Packed;
  for (size_t i = 0; i < in.size();) {
    const uint8_t c = in[i++];
    if (c < 128) {
      const size_t k = size_t(c) + 1;
      if (in.size() - i < k || n - grey.size() < k) return {};
      grey.insert(grey.end(), in.begin() + static_cast<std::ptrdiff_t>(i),
                  in.begin() + static_cast<std::ptrdiff_t>(i + k));
      i += k;
    } else {
      const size_t k = size_t(c) - 125;
      if (i >= in.size() || n - grey.size() < k) return {};
      grey.insert(grey.end(), k, in[i++]);
    }
  }
  if (grey.size() != n) return {};
  return grey;
}

ThumbMaker::ThumbMaker(std::array<uint8_t, 3> fill, std::array<uint8_t, 3> blank, int64_t step,
                       img::RowReader* next)
    : next_(next),
      step_(std::max<int64_t>(step, 1)),
      rowStride_((step_ + kRowsPerBand - 1) / kRowsPerBand),
      rowsPerBand_((step_ + rowStride_ - 1) / rowStride_) {
  // The same channel the cure meter reads, so a picture's shade and the
  // layer's volume agree.
  channel_ = img::CureChannel(fill, blank);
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
  rowsInBand_ = 0;
  out_ = area::Thumb{};
  out_.Step = step_;
  if (part_.Empty()) return;
  out_.X0 = part_.X0 / step_;
  out_.Y0 = part_.Y0 / step_;
  out_.Width = (part_.X1 + step_ - 1) / step_ - out_.X0;
  out_.Height = (part_.Y1 + step_ - 1) / step_ - out_.Y0;
  if (out_.Grey.capacity() == 0 && columns_.capacity() == 0) {
    Buffers b = spares.Take();
    out_.Grey = std::move(b.grey);
    columns_ = std::move(b.columns);
  }
  // A whole band's table, looked up once a layer.
  const uint64_t span = static_cast<uint64_t>(std::abs(int(fill_) - int(blank_)));
  const uint64_t full = static_cast<uint64_t>(step_ * rowsPerBand_) * span;
  means_ = full > 0 && full <= kMeanTableMax ? MeansOf(full) : nullptr;
  out_.Grey.assign(static_cast<size_t>(out_.Width * out_.Height), 0);
  columns_.resize(static_cast<size_t>(part_.X1 - part_.X0));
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
  // A few rows of each band stand for it: a look at a layer needs no more,
  // and a thumbnail of a large frame then costs a fraction of a pass.
  if ((y % step_) % rowStride_ != 0) {
    if (nextRow_ == part_.Y1) flush();
    return;
  }
  // The band's first row read sets the columns, the others add to them.
  const bool first = rowsInBand_++ == 0;
  const int64_t n = part_.X1 - part_.X0;
  uint16_t* __restrict col = columns_.data();
  if (bytesPerPixel_ == 1 && blank_ == 0) {
    // White (or grey) on black, one byte a pixel: the values themselves.
    AddRow(col, row + part_.X0, n, fill_, first);
  } else {
    const int span = std::abs(int(fill_) - int(blank_));
    const int sign = fill_ >= blank_ ? 1 : -1;
    const int stride = bytesPerPixel_;
    const uint8_t* p = row + part_.X0 * stride + (stride == 1 ? 0 : channel_);
    for (int64_t i = 0; i < n; ++i) {
      const int v = std::clamp((int(p[i * stride]) - int(blank_)) * sign, 0, span);
      col[i] = static_cast<uint16_t>(first ? v : col[i] + v);
    }
  }
  if (nextRow_ == part_.Y1) flush();
}

void ThumbMaker::flush() {
  if (band_ < 0) return;
  if (rowsInBand_ == 0) {  // no row of the band was read: it stays blank
    band_ = -1;
    return;
  }
  const uint64_t span = static_cast<uint64_t>(std::abs(int(fill_) - int(blank_)));
  // Pixels outside the drawn part are blank: the mean is over the whole
  // square (of the rows read).
  const uint64_t full = static_cast<uint64_t>(step_ * std::max<int64_t>(rowsInBand_, 1)) * span;
  uint8_t* out = out_.Grey.data() + (band_ - out_.Y0) * out_.Width;
  const uint16_t* col = columns_.data();
  // Means from a table of the job's square; the last band of a part may
  // have fewer rows, and a table of it would be made for one band: it
  // divides.
  const bool table = means_ != nullptr && rowsInBand_ == rowsPerBand_;
  const uint8_t* mean = means_;
  // Each square's sum over its columns; the squares of the usual small
  // steps go through loops of a fixed length the compiler unrolls.
  const auto put = [&](int64_t cell, uint64_t sum) {
    sum = std::min(sum, full);
    out[cell - out_.X0] = table ? mean[sum] : static_cast<uint8_t>((sum * 255 + full / 2) / full);
  };
  int64_t x = part_.X0;
  int64_t cell = out_.X0;
  // The first square may begin left of the drawn part.
  if (x % step_ != 0) {
    const int64_t end = std::min(part_.X1, (cell + 1) * step_);
    uint64_t sum = 0;
    for (; x < end; ++x) sum += col[x - part_.X0];
    put(cell++, sum);
  }
  const int64_t whole = (part_.X1 - x) / step_;  // squares wholly inside
  const uint16_t* from = col + (x - part_.X0);
  // A solid square's columns each hold the most one column can.
  const auto solid = static_cast<uint16_t>(uint64_t(rowsInBand_) * span);
  uint8_t* at = out + (cell - out_.X0);
  switch (step_) {
    case 1: SumSquares<1>(from, whole, step_, cell, solid, at, put); break;
    case 2: SumSquares<2>(from, whole, step_, cell, solid, at, put); break;
    case 3: SumSquares<3>(from, whole, step_, cell, solid, at, put); break;
    case 4: SumSquares<4>(from, whole, step_, cell, solid, at, put); break;
    case 5: SumSquares<5>(from, whole, step_, cell, solid, at, put); break;
    case 6: SumSquares<6>(from, whole, step_, cell, solid, at, put); break;
    case 8: SumSquares<8>(from, whole, step_, cell, solid, at, put); break;
    default: SumSquares<0>(from, whole, step_, cell, solid, at, put);
  }
  x += whole * step_;
  cell += whole;
  if (x < part_.X1) {  // the last square, cut by the part's right edge
    uint64_t sum = 0;
    for (; x < part_.X1; ++x) sum += col[x - part_.X0];
    put(cell, sum);
  }
  band_ = -1;
  rowsInBand_ = 0;
}

area::Thumb ThumbMaker::Take() {
  area::Thumb t = std::move(out_);
  out_ = area::Thumb{};
  t.Made = Complete();
  begun_ = false;
  if (t.Made) {
    // The picture, when made, stands for the grey bytes too (the page reads
    // them back from it in the rare case it must make its pictures again);
    // else the bytes stay packed.
    if (pictures_ != nullptr) MakePicture(t, *pictures_);
    if (t.Png.empty()) t.Packed = PackBytes(t.Grey.data(), t.Grey.size());
  }
  // The buffers go on to the next layer's maker.
  spares.Give(Buffers{std::move(columns_), std::move(t.Grey)});
  t.Grey = {};
  columns_ = {};
  if (!t.Made) t = area::Thumb{};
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
