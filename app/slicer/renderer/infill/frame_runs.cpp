/*
 * Encodes a frame's drawn rectangle, row by row, into one byte stream of literal pieces and
 * repeated-pixel pieces, and turns that stream back into a buffer, a cleared buffer, solid spans
 * or a serialised record. Of is the only encoder. Every reader (Expand, Unexpand, Solid and
 * ReadFrom's check) walks a row through forEachPiece, which uses rowStart_ to find the row's bytes
 * in bytes_ and reports each piece to a run or a copy callback. Pixels outside drawn_ are never
 * stored, so Expand and Unexpand treat them as blank_ and only touch the buffer where a frame drew
 * or left something. Grey frames take one byte a pixel; every other frame is handled as four.
 */
#include "slicer/renderer/infill/frame_runs.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "slicer/renderer/infill/record_bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorv::infill {
namespace {

// The first column from x on (before end) whose byte differs from v. Blank
// stretches of a frame of small parts are long: they are crossed 64 bytes a
// step.
int64_t GreyRunEnd(const uint8_t* row, int64_t x, int64_t end, uint8_t v) {
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(static_cast<char>(v));
  auto equal16 = [&](int64_t at) {
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at)), want)));
  };
  if (x + 16 <= end) {
    // Most runs are short (edges): the first 16 bytes tell.
    if (const unsigned eq = equal16(x); eq != 0xFFFF) return x + std::countr_one(eq);
    x += 16;
    // Four 16-byte compares are ANDed so that one movemask checks 64 bytes. The first block with a
    // mismatch breaks out, and the 16-byte loop below finds the exact column.
    for (; x + 64 <= end; x += 64) {
      const __m128i* p = reinterpret_cast<const __m128i*>(row + x);
      const __m128i all = _mm_and_si128(
          _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(p), want), _mm_cmpeq_epi8(_mm_loadu_si128(p + 1), want)),
          _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(p + 2), want), _mm_cmpeq_epi8(_mm_loadu_si128(p + 3), want)));
      if (_mm_movemask_epi8(all) != 0xFFFF) break;
    }
    for (; x + 16 <= end; x += 16) {
      if (const unsigned eq = equal16(x); eq != 0xFFFF) return x + std::countr_one(eq);
    }
  }
#endif
  // Every byte of all is v, so the first nonzero byte of diff marks the mismatch. On a
  // little-endian load, v = 05 and bytes 05 05 07 give 0x02 in bits 16 to 23, countr_zero 17, and
  // 17 / 8 = 2.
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

// Compares whole 4-byte pixels from x up to end (exclusive) and returns the first column that
// differs from v, or end.
int64_t RGBARunEnd(const uint8_t* row, int64_t x, int64_t end, uint32_t v) {
  for (; x < end; ++x) {
    uint32_t w;
    std::memcpy(&w, row + x * 4, 4);
    if (w != v) break;
  }
  return x;
}

using record_bytes::AppendU64;
using record_bytes::AppendVector;
using record_bytes::ReadU64;
using record_bytes::ReadVector;

// Sets n pixels from p to one pixel value.
void Fill(uint8_t* p, size_t n, int bpp, const uint8_t* pixel) {
  // A grey pixel is one byte, so the fill is a memset; any other pixel is copied as one 32-bit
  // word.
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

FrameRuns FrameRuns::Of(const img::RGBAView& view, img::RowReader* rows) {
  FrameRuns r;
  // Negative sizes become 0. Any BytesPerPixel other than 1 is treated as 4.
  r.width_ = std::max<int64_t>(view.Width, 0);
  r.height_ = std::max<int64_t>(view.Height, 0);
  r.bpp_ = view.BytesPerPixel == 1 ? 1 : 4;
  r.blank_ = {view.Blank[0], view.Blank[1], view.Blank[2], 255};
  // A grey blank repeats its byte, so blank_[0] is the blank grey byte and blank_ still reads as
  // an RGBA colour.
  if (r.bpp_ == 1) r.blank_ = {view.Blank[0], view.Blank[0], view.Blank[0], 255};
  const size_t need = static_cast<size_t>(r.width_) * static_cast<size_t>(r.height_) *
                      static_cast<size_t>(r.bpp_);
  // A view whose pixels are fewer than width * height * bpp bytes gives runs with size and blank
  // but no drawn part or pixel bytes.
  if (view.Pix.size() < need) return r;
  r.drawn_ = view.Drawn.Within(r.width_, r.height_);
  const img::PixelRect d = r.drawn_;
  const size_t bpp = static_cast<size_t>(r.bpp_);
  const size_t stride = static_cast<size_t>(r.width_) * bpp;
  // One end offset per drawn row, after the leading 0.
  r.rowStart_.reserve(static_cast<size_t>(d.Y1 - d.Y0) + 1);
  std::vector<uint8_t>& out = r.bytes_;
  // Begin comes before any row. Each row is handed to Row only after it has been encoded.
  if (rows != nullptr) rows->Begin(r.width_, r.height_, d, r.bpp_);
  for (int64_t y = d.Y0; y < d.Y1; ++y) {
    const uint8_t* row = view.Pix.data() + static_cast<size_t>(y) * stride;
    int64_t lit = -1;  // first pixel of the piece of single pixels being gathered
    // Writes the gathered single pixels as literal pieces of at most 128, tagged n - 1 (0 to 127).
    // For example, 300 singles give tags 127, 127 and 43, each followed by that many pixels.
    auto flush = [&](int64_t end) {
      for (; lit >= 0 && lit < end;) {
        const int64_t n = std::min<int64_t>(end - lit, 128);
        out.push_back(static_cast<uint8_t>(n - 1));
        out.insert(out.end(), row + static_cast<size_t>(lit) * bpp,
                   row + static_cast<size_t>(lit + n) * bpp);
        lit += n;
      }
      lit = -1;
    };
    for (int64_t x = d.X0; x < d.X1;) {
      int64_t e;
      if (bpp == 1) {
        e = GreyRunEnd(row, x + 1, d.X1, row[x]);
      } else {
        uint32_t v;
        std::memcpy(&v, row + x * 4, 4);
        e = RGBARunEnd(row, x + 1, d.X1, v);
      }
      // A run of one pixel does not get its own piece; it joins the literal being gathered.
      if (e - x < 2) {
        if (lit < 0) lit = x;
        x = e;
        continue;
      }
      flush(x);
      // A run of 2 to 128 pixels is tagged 0x7E + length (0x80 to 0xFE). Longer runs get 0xFF and
      // a 32-bit count, so a run of 300 is 0xFF, 300, then the pixel. Each chunk is followed by
      // one copy of the pixel.
      for (int64_t left = e - x; left > 0;) {
        // Up to 128 in the piece's byte, longer ones with their count.
        if (left <= 128) {
          // A leftover of one pixel can only follow a counted chunk. It is written as a one-pixel
          // literal (tag 0), which has the same layout.
          if (left == 1) {
            out.push_back(0);
          } else {
            out.push_back(static_cast<uint8_t>(0x7E + left));
          }
          left = 0;
        } else {
          const auto n = static_cast<uint32_t>(std::min<int64_t>(left, UINT32_MAX));
          out.push_back(0xFF);
          const size_t at = out.size();
          out.resize(at + 4);
          // The count is stored in the machine's byte order; forEachPiece reads it back with
          // memcpy the same way.
          std::memcpy(out.data() + at, &n, 4);
          left -= n;
        }
        out.insert(out.end(), row + static_cast<size_t>(x) * bpp, row + static_cast<size_t>(x + 1) * bpp);
      }
      x = e;
    }
    flush(d.X1);
    r.rowStart_.push_back(out.size());
    if (rows != nullptr) rows->Row(y, row);
  }
  // Shrinking makes Bytes(), which counts capacity, close to what is actually held.
  out.shrink_to_fit();
  return r;
}

template <typename Run, typename Copy>
bool FrameRuns::forEachPiece(int64_t y, Run&& run, Copy&& copy) const {
  // Precondition: y lies inside drawn_, so r indexes a drawn row and r + 1 its end offset.
  const size_t r = static_cast<size_t>(y - drawn_.Y0);
  const size_t bpp = static_cast<size_t>(bpp_);
  const uint8_t* p = bytes_.data() + rowStart_[r];
  const uint8_t* end = bytes_.data() + rowStart_[r + 1];
  int64_t x = drawn_.X0;
  while (p < end) {
    const uint8_t t = *p++;
    int64_t n;
    if (t < 0x80) {
      n = t + 1;
      // A literal needs n * bpp bytes left in the row and must not run past drawn_.X1; otherwise
      // the row is malformed.
      if (static_cast<size_t>(end - p) < static_cast<size_t>(n) * bpp || n > drawn_.X1 - x) {
        return false;
      }
      copy(x, x + n, p);
      p += static_cast<size_t>(n) * bpp;
      x += n;
      continue;
    }
    if (t < 0xFF) {
      n = t - 0x7E;
    } else {
      if (end - p < 4) return false;
      uint32_t count;
      std::memcpy(&count, p, 4);
      p += 4;
      n = count;
    }
    // A run needs its one pixel in the row's bytes, must fit before drawn_.X1, and must have a
    // nonzero count (an 0xFF piece could hold 0).
    if (static_cast<size_t>(end - p) < bpp || n > drawn_.X1 - x || n < 1) return false;
    run(x, x + n, p);
    p += bpp;
    x += n;
  }
  // A row is valid only if its pieces cover exactly drawn_.X0 to drawn_.X1.
  return x == drawn_.X1;
}

void FrameRuns::Expand(std::span<uint8_t> frame, img::PixelRect dirty) const {
  const size_t bpp = static_cast<size_t>(bpp_);
  const size_t stride = static_cast<size_t>(width_) * bpp;
  // A buffer smaller than the whole frame is left untouched.
  if (frame.size() < stride * static_cast<size_t>(height_)) return;
  // What the buffer's last frame drew outside this one's drawn part goes
  // back to blank; the drawn part is written whole below.
  const img::PixelRect old = dirty.Within(width_, height_);
  for (int64_t y = old.Y0; y < old.Y1; ++y) {
    uint8_t* row = frame.data() + static_cast<size_t>(y) * stride;
    // Rows above or below the drawn part, or every row when it is empty, have their whole dirty
    // width blanked. Otherwise only the dirty columns left and right of the drawn part are
    // blanked.
    if (y < drawn_.Y0 || y >= drawn_.Y1 || drawn_.Empty()) {
      Fill(row + static_cast<size_t>(old.X0) * bpp, static_cast<size_t>(old.X1 - old.X0), bpp_, blank_.data());
      continue;
    }
    if (old.X0 < drawn_.X0) {
      Fill(row + static_cast<size_t>(old.X0) * bpp, static_cast<size_t>(std::min(old.X1, drawn_.X0) - old.X0),
           bpp_, blank_.data());
    }
    if (old.X1 > drawn_.X1) {
      const int64_t from = std::max(old.X0, drawn_.X1);
      Fill(row + static_cast<size_t>(from) * bpp, static_cast<size_t>(old.X1 - from), bpp_, blank_.data());
    }
  }
  // Second pass: every piece of the drawn part is written, except blank runs that fall outside the
  // old dirty rectangle.
  const auto isBlank = blankTest();
  for (int64_t y = drawn_.Y0; y < drawn_.Y1; ++y) {
    uint8_t* row = frame.data() + static_cast<size_t>(y) * stride;
    const bool rowDirty = y >= old.Y0 && y < old.Y1;
    forEachPiece(
        y,
        [&](int64_t x0, int64_t x1, const uint8_t* pixel) {
          if (isBlank(pixel)) {
            // The buffer is blank already outside its dirty part.
            if (!rowDirty) return;
            // A blank run in a dirty row is clipped to the dirty columns. Copied pieces are always
            // written whole.
            x0 = std::max(x0, old.X0);
            x1 = std::min(x1, old.X1);
            if (x0 >= x1) return;
          }
          uint8_t* q = row + static_cast<size_t>(x0) * bpp;
          const auto n = static_cast<size_t>(x1 - x0);
          if (bpp == 1 && n < 16) {
            for (size_t i = 0; i < n; ++i) q[i] = pixel[0];
          } else {
            Fill(q, n, bpp_, pixel);
          }
        },
        [&](int64_t x0, int64_t x1, const uint8_t* pixels) {
          std::memcpy(row + static_cast<size_t>(x0) * bpp, pixels, static_cast<size_t>(x1 - x0) * bpp);
        });
  }
}

void FrameRuns::Unexpand(std::span<uint8_t> frame) const {
  const size_t bpp = static_cast<size_t>(bpp_);
  const size_t stride = static_cast<size_t>(width_) * bpp;
  if (frame.size() < stride * static_cast<size_t>(height_)) return;
  const auto isBlank = blankTest();
  for (int64_t y = drawn_.Y0; y < drawn_.Y1; ++y) {
    uint8_t* row = frame.data() + static_cast<size_t>(y) * stride;
    // Neighbouring pieces that are not blank are cleared as one.
    int64_t from = 0, to = 0;
    auto flush = [&] {
      const auto n = static_cast<size_t>(to - from);
      uint8_t* q = row + static_cast<size_t>(from) * bpp;
      if (bpp == 1 && n < 16) {
        for (size_t i = 0; i < n; ++i) q[i] = blank_[0];
      } else if (n > 0) {
        Fill(q, n, bpp_, blank_.data());
      }
    };
    auto clear = [&](int64_t x0, int64_t x1) {
      if (x0 != to) {
        flush();
        from = x0;
      }
      to = x1;
    };
    forEachPiece(
        y,
        [&](int64_t x0, int64_t x1, const uint8_t* pixel) {
          // Blank runs are skipped, because the buffer already holds blank there under Unexpand's
          // precondition. Copied pieces are blanked whole, whatever their pixels.
          if (!isBlank(pixel)) clear(x0, x1);
        },
        [&](int64_t x0, int64_t x1, const uint8_t*) { clear(x0, x1); });
    flush();
  }
}

SpanRows FrameRuns::Solid(dimming::Solid solid) const {
  SpanRows out;
  // Without a solid rule the result is height_ empty rows.
  if (!solid.any) {
    out.EndRowsTo(height_);
    return out;
  }
  auto isSolid = [&](const uint8_t* pixel) {
    if (bpp_ == 4) return solid(pixel);
    // A grey pixel is tested as RGBA with R = G = B = its byte and alpha 255.
    const uint8_t rgba[4] = {pixel[0], pixel[0], pixel[0], 255};
    return solid(rgba);
  };
  const size_t bpp = static_cast<size_t>(bpp_);
  // Rows above the drawn part, one row per drawn row and rows below it together give exactly
  // height_ rows.
  out.EndRowsTo(drawn_.Y0);
  for (int64_t y = drawn_.Y0; y < drawn_.Y1; ++y) {
    forEachPiece(
        y,
        [&](int64_t x0, int64_t x1, const uint8_t* pixel) {
          if (isSolid(pixel)) out.Add(static_cast<uint32_t>(x0), static_cast<uint32_t>(x1));
        },
        [&](int64_t x0, int64_t x1, const uint8_t* pixels) {
          for (int64_t x = x0; x < x1; ++x, pixels += bpp) {
            // Each literal pixel is tested on its own and added as a one-pixel span.
            if (isSolid(pixels)) out.Add(static_cast<uint32_t>(x), static_cast<uint32_t>(x + 1));
          }
        });
    out.EndRow();
  }
  out.EndRowsTo(height_);
  return out;
}

// Written as eight 64-bit fields (width, height, bpp, X0, Y0, X1, Y1, blank word), then bytes_ and
// rowStart_; ReadFrom reads them in the same order.
void FrameRuns::AppendTo(std::vector<uint8_t>& out) const {
  AppendU64(out, static_cast<uint64_t>(width_));
  AppendU64(out, static_cast<uint64_t>(height_));
  AppendU64(out, static_cast<uint64_t>(bpp_));
  for (int64_t v : {drawn_.X0, drawn_.Y0, drawn_.X1, drawn_.Y1}) AppendU64(out, static_cast<uint64_t>(v));
  uint32_t blank;
  std::memcpy(&blank, blank_.data(), 4);
  AppendU64(out, blank);
  AppendVector(out, bytes_);
  AppendVector(out, rowStart_);
}

bool FrameRuns::ReadFrom(std::span<const uint8_t>& in) {
  // Decodes into a temporary, so *this stays unchanged when any check fails.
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
  if (!ReadVector(in, r.bytes_) || !ReadVector(in, r.rowStart_)) return false;
  // What the writer wrote: a drawn part inside the frame, rows of it that
  // follow one another in the bytes, each making exactly its pixels.
  if ((r.bpp_ != 1 && r.bpp_ != 4) || r.width_ < 0 || r.height_ < 0 ||
      !SameRect(r.drawn_.Within(r.width_, r.height_), r.drawn_) ||
      r.rowStart_.size() != static_cast<size_t>(r.drawn_.Y1 - r.drawn_.Y0) + 1 ||
      r.rowStart_.front() != 0 || r.rowStart_.back() != r.bytes_.size()) {
    return false;
  }
  // Row offsets must not go down, and each row must decode through forEachPiece to exactly the
  // drawn width.
  for (size_t row = 0; row + 1 < r.rowStart_.size(); ++row) {
    if (r.rowStart_[row + 1] < r.rowStart_[row]) return false;
    const auto nothing = [](int64_t, int64_t, const uint8_t*) {};
    if (!r.forEachPiece(r.drawn_.Y0 + static_cast<int64_t>(row), nothing, nothing)) return false;
  }
  *this = std::move(r);
  return true;
}

}  // namespace zorv::infill
