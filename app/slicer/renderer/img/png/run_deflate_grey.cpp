#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "slicer/renderer/img/png/rgb_rows.h"
#include "slicer/renderer/img/png/run_deflate.h"

// The grey half of the run encoder: a grey pixel v stands for the three
// stream bytes v, v, v, so every question the parse asks of the stream
// (does this byte run on, does this stretch repeat the row above, where did
// these pixels occur before) is asked of the grey bytes, a third as many,
// and the RGB rows are never built.

namespace zorv::png {
namespace {

// The index of the first of n bytes that is not v, or n.
size_t FirstNot(const uint8_t* p, size_t n, uint8_t v) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(char(v));
  for (; i + 64 <= n; i += 64) {
    auto eq = [&](size_t off) {
      return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + off)), want);
    };
    const __m128i all = _mm_and_si128(_mm_and_si128(eq(0), eq(16)), _mm_and_si128(eq(32), eq(48)));
    if (_mm_movemask_epi8(all) != 0xFFFF) break;
  }
  for (; i + 16 <= n; i += 16) {
    const unsigned equal = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), want)));
    if (equal != 0xFFFF) return i + size_t(std::countr_one(equal));
  }
#endif
  while (i < n && p[i] == v) ++i;
  return i;
}

// The index of the first of n places where a and b differ, or n.
size_t FirstDiff(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const unsigned equal = unsigned(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)))));
    if (equal != 0xFFFF) return i + size_t(std::countr_one(equal));
  }
#endif
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

inline uint32_t pairHash(uint8_t a, uint8_t b) {
  return ((uint32_t(a) | uint32_t(b) << 8) * 2654435761u) >> (32 - RunDeflater::kHashBits);
}

}  // namespace

size_t RunDeflater::greyPixelNot(size_t r, size_t x, uint8_t v) const {
  const uint8_t blank = blankRow_[1];
  if (r < drawnY0_ || r >= drawnY1_) return blank != v ? x : width_;
  if (x < drawnX0_) {
    if (blank != v) return x;
    x = drawnX0_;
  }
  if (x < drawnX1_) {
    const size_t k = FirstNot(pix_ + width_ * r + x, drawnX1_ - x, v);
    if (x + k < drawnX1_) return x + k;
    x = drawnX1_;
  }
  return x < width_ && blank != v ? x : width_;
}

uint64_t RunDeflater::greyRunEnd(uint64_t pos, uint8_t v, uint64_t limit) const {
  uint64_t r = pos < limit ? rowOf(pos) : 0;
  size_t offset = size_t(pos - r * rowBytes_);
  while (pos < limit) {
    if (offset == 0) {  // the row's filter byte, 0
      if (v != 0) return pos;
      ++pos, offset = 1;
      continue;
    }
    // A grey pixel's three bytes are alike: the run goes on to the first
    // pixel that is not v.
    const size_t x = greyPixelNot(size_t(r), (offset - 1) / 3, v);
    if (x < width_) return std::min(limit, std::max(pos, r * rowBytes_ + 1 + 3 * x));
    pos = ++r * rowBytes_, offset = 0;
  }
  return limit;
}

uint8_t RunDeflater::streamByte(uint64_t pos) const {
  const uint64_t r = rowOf(pos);
  const size_t offset = size_t(pos - r * rowBytes_);
  return offset == 0 ? 0 : greyAt(size_t(r), (offset - 1) / 3);
}

size_t RunDeflater::greyRowDiff(size_t r, size_t x) const {
  const bool here = r >= drawnY0_ && r < drawnY1_;
  const bool above = r - 1 >= drawnY0_ && r - 1 < drawnY1_;
  // Beside the drawn columns both rows are blank.
  if (!here && !above) return width_;
  x = std::max(x, drawnX0_);
  if (x >= drawnX1_) return width_;
  const size_t n = drawnX1_ - x;
  const uint8_t* a = pix_ + width_ * r + x;
  const uint8_t* b = pix_ + width_ * (r - 1) + x;
  const size_t k = here && above ? FirstDiff(a, b, n)
                   : here        ? FirstNot(a, n, blankGrey_)
                                 : FirstNot(b, n, blankGrey_);
  return k < n ? x + k : width_;
}

uint64_t RunDeflater::upRunEnd(uint64_t pos, uint64_t limit) const {
  uint64_t r = pos < limit ? rowOf(pos) : 0;
  size_t offset = size_t(pos - r * rowBytes_);
  while (pos < limit) {
    if (offset == 0) {  // filter bytes, both 0
      ++pos, offset = 1;
      continue;
    }
    const size_t x = greyRowDiff(size_t(r), (offset - 1) / 3);
    if (x < width_) return std::min(limit, std::max(pos, r * rowBytes_ + 1 + 3 * x));
    pos = ++r * rowBytes_, offset = 0;
  }
  return limit;
}

size_t RunDeflater::samePixels(size_t r, size_t x, size_t rc, size_t xc, size_t n) const {
  const auto drawn = [this, n](size_t row, size_t col) {
    return row >= drawnY0_ && row < drawnY1_ && col >= drawnX0_ && col + n <= drawnX1_;
  };
  if (drawn(r, x) && drawn(rc, xc)) {
    return FirstDiff(pix_ + width_ * r + x, pix_ + width_ * rc + xc, n);
  }
  size_t k = 0;
  while (k < n && greyAt(rc, xc + k) == greyAt(r, x + k)) ++k;
  return k;
}

void RunDeflater::insertGreyHash(size_t r, size_t x, uint32_t hash) {
  const uint32_t here = uint32_t(uint64_t(r) * width_ + x);
  prev_[here & (kWindow - 1)] = head_[hash];
  head_[hash] = here;
}


size_t RunDeflater::greyEdgeMatch(const GreyParse& g, size_t x, uint32_t hash, size_t atLeast,
                                  uint32_t& distance) {
  // Earlier places where the same two pixels began, newest first. Pixels
  // are found by their index in the picture, kept modulo 2^32; every
  // candidate is compared pixel by pixel, so a stale one costs time only.
  const size_t r = g.Row;
  const uint64_t here = uint64_t(r) * width_ + x;
  uint32_t cand = head_[hash];
  const size_t most = std::min<size_t>(width_ - x, kMaxMatch / 3);
  size_t best = atLeast / 3;  // in pixels
  size_t found = 0;
  uint64_t lastBack = 0;
  for (int depth = 0; depth < kMaxChain; ++depth) {
    const uint64_t back = uint32_t(uint32_t(here) - cand);
    if (back <= lastBack || back > here) break;
    lastBack = back;
    // The candidate's row and column: most lie in this row or the one above
    // (a 4K row is a third of the window), the others take a division.
    size_t rc = r, xc = 0;
    if (back <= x) {
      xc = x - size_t(back);
    } else if (back - x <= width_) {
      rc = r - 1;
      xc = width_ - size_t(back - x);
    } else {
      const uint64_t from = here - back;
      rc = here <= UINT32_MAX ? uint32_t(from) / uint32_t(width_) : size_t(from / width_);
      xc = size_t(from - uint64_t(rc) * width_);
    }
    // Both are pixel starts, so the copy keeps each byte's place in its
    // pixel; it stops at the end of either row, where the filter byte comes.
    const uint64_t d = 3 * back + (r - rc);
    if (d > kWindow) break;
    const size_t n = std::min(most, width_ - xc);
    const uint8_t* whole = rc == r ? g.Cur : rc + 1 == r ? g.Above : nullptr;
    if (n > best && (whole != nullptr ? whole[xc + best] : greyAt(rc, xc + best)) == g.Cur[x + best]) {
      const size_t k = whole != nullptr ? FirstDiff(g.Cur + x, whole + xc, n)
                                        : samePixels(r, x, rc, xc, n);
      if (k > best) {
        best = found = k;
        distance = uint32_t(d);
        if (3 * k >= kGoodMatch) break;
      }
    }
    cand = prev_[cand & (kWindow - 1)];
  }
  insertGreyHash(r, x, hash);
  return 3 * found;
}

void RunDeflater::accountGreyRows(size_t end) {
  static constexpr uint8_t kFilter = 0;
  accountedRow_ = std::max(accountedRow_, drawnY0_);
  end = std::min(end, drawnY1_);
  // The blank beside the drawn columns is one value: its part of the
  // checksum is worked out in closed form, not read from a blank row.
  for (; accountedRow_ < end; ++accountedRow_) {
    const uint8_t* row = pix_ + width_ * accountedRow_;
    adler_ = libdeflate_adler32(adler_, &kFilter, 1);
    adler_ = ConstantAdler32(adler_, blankGrey_, 3 * uint64_t(drawnX0_));
    adler_ = GreyAsRGBAdler32(adler_, row + drawnX0_, drawnX1_ - drawnX0_);
    adler_ = ConstantAdler32(adler_, blankGrey_, 3 * uint64_t(width_ - drawnX1_));
    if (rowReader_ != nullptr) rowReader_->Row(int64_t(accountedRow_), row);
  }
}

uint64_t RunDeflater::runEndFrom(GreyParse& g, uint8_t v) {
  if (v == g.RunValue && pos_ >= g.RunFrom && pos_ < g.RunEnd) return g.RunEnd;
  // Most runs at an edge are short: a pixel of another value here or next
  // ends them without a search.
  const size_t offset = size_t(pos_ - g.RowStart);
  if (offset != 0 && offset < rowBytes_) {
    const size_t x = (offset - 1) / 3;
    if (g.Cur[x] != v) return pos_;
    if (x + 1 < width_ && g.Cur[x + 1] != v) return g.RowStart + 1 + 3 * (x + 1);
  }
  g.RunValue = v;
  g.RunFrom = pos_;
  g.RunEnd = greyRunEnd(pos_, v, g.Limit);
  return g.RunEnd;
}

uint64_t RunDeflater::upEndFrom(GreyParse& g) {
  if (pos_ >= g.UpFrom && pos_ < g.UpEnd) return g.UpEnd;
  // A pixel unlike the one above ends the stretch where it starts.
  const size_t offset = size_t(pos_ - g.RowStart);
  if (offset != 0 && offset < rowBytes_ && g.Row > 0) {
    const size_t x = (offset - 1) / 3;
    if (g.Cur[x] != g.Above[x]) return pos_;
  }
  g.UpFrom = pos_;
  g.UpEnd = upRunEnd(pos_, g.Limit);
  return g.UpEnd;
}

const uint8_t* RunDeflater::wholeGreyRow(size_t r) {
  if (r < drawnY0_ || r >= drawnY1_) return blankGreyRow_.data();
  if (drawnX0_ == 0 && drawnX1_ == width_) return pix_ + width_ * r;
  // The blank beside the drawn columns is the same in every row: written
  // once per picture (parseGrey), only the drawn columns are copied.
  std::vector<uint8_t>& row = wholeRows_[r % 2];
  std::memcpy(row.data() + drawnX0_, pix_ + width_ * r + drawnX0_, drawnX1_ - drawnX0_);
  return row.data();
}

void RunDeflater::followRow(GreyParse& g) {
  if (pos_ - g.RowStart < rowBytes_) return;
  if (pos_ - g.RowStart < 2 * uint64_t(rowBytes_)) {
    ++g.Row;
    g.RowStart += rowBytes_;
    g.Above = g.Cur;
  } else {  // a copy crossed whole rows
    g.Row = size_t(rowOf(pos_));
    g.RowStart = uint64_t(g.Row) * rowBytes_;
    g.Above = wholeGreyRow(g.Row - 1);
  }
  g.Cur = wholeGreyRow(g.Row);
  accountGreyRows(g.Row + 1);
}

RunDeflater::Match RunDeflater::greyCopyAt(GreyParse& g, size_t offset, uint8_t v, int before) {
  const bool pixelStart = offset != 0 && (offset - 1) % 3 == 0;
  const size_t x = (offset - 1) / 3;
  // The edges' chain head is wanted only where the run and the row above
  // fall short, but it is far in memory: asked for now, it comes while they
  // are measured.
  const bool searchable = pixelStart && g.Up != 0 && x + 1 < width_;
  const uint32_t hash = searchable ? pairHash(g.Cur[x], g.Cur[x + 1]) : 0;
  if (searchable) __builtin_prefetch(&head_[hash]);
  // A run of the byte before: taken whole when it fills a match, as the
  // runs of blank and of solid parts do, however many rows it crosses.
  Match best;
  if (before == v) {
    best = {size_t(runEndFrom(g, v) - pos_), 1, false};
    if (best.Len >= kMaxMatch) return best;
  }
  // The row above, as far as one match goes.
  if (g.Up != 0 && pos_ >= g.Up) {
    const size_t len = size_t(std::min<uint64_t>(upEndFrom(g), pos_ + kMaxMatch) - pos_);
    if (len > best.Len) best = {len, g.Up, false};
  }
  // Edges: earlier places of the same pixels, searched more thinly in a
  // long stretch without copies (noise, not a frame). Where the row above
  // is out of reach (rows over 32 KiB, 12K frames) the edges of the row
  // itself are far and few: their copies cost about what they save (a 12K
  // plate: 210.6 MB with them, 207.8 MB without) and the search a sixth of
  // the encoding, so there is none.
  if (searchable && best.Len < kGoodMatch) {
    const size_t step = g.LiteralPixels < kSkipAfter
                            ? 1
                            : std::min(kMaxSkip, 1 + (g.LiteralPixels - kSkipAfter) / 64);
    if (g.LiteralPixels % step == 0) {
      uint32_t d = 0;
      const size_t len = greyEdgeMatch(g, x, hash, best.Len, d);
      if (len > best.Len) best = {len, d, true};
    }
  }
  return best;
}

void RunDeflater::greyLiteral(GreyParse& g, size_t offset, uint8_t v) {
  pushLiteral(v);
  if (offset == 0) return;
  ++g.LiteralPixels;
  const size_t inPixel = 2 - (offset - 1) % 3;  // its bytes after this one
  const uint64_t rest = runEndFrom(g, v) - pos_;
  if (rest >= kMinMatch) {
    pushCopy(rest, 1);
  } else {
    for (size_t i = 0; i < inPixel; ++i) pushLiteral(v);
  }
}

void RunDeflater::parseGrey(uint64_t limit) {
  GreyParse g;
  g.Limit = limit;
  // A copy of the row above needs the row within the window.
  g.Up = rowBytes_ <= kWindow ? uint32_t(rowBytes_) : 0;
  for (std::vector<uint8_t>& row : wholeRows_) row.assign(width_, blankGrey_);
  g.Row = size_t(rowOf(pos_));
  g.RowStart = uint64_t(g.Row) * rowBytes_;
  g.Above = g.Row > 0 ? wholeGreyRow(g.Row - 1) : blankGreyRow_.data();
  g.Cur = wholeGreyRow(g.Row);
  accountGreyRows(g.Row + 1);
  while (pos_ < limit) {
    followRow(g);
    const size_t r = g.Row;
    const size_t offset = size_t(pos_ - g.RowStart);
    // This byte and the one before it.
    const uint8_t v = offset == 0 ? 0 : g.Cur[(offset - 1) / 3];
    const int before = offset >= 2   ? g.Cur[(offset - 2) / 3]
                       : offset == 1 ? 0
                       : r > 0       ? g.Above[width_ - 1]
                                     : -1;
    const Match m = greyCopyAt(g, offset, v, before);
    if (m.Len >= kMinMatch && (m.Len > kMinMatch || m.Dist <= kFarForShortMatch)) {
      // Inside a short copy at an edge every pixel is a future candidate.
      if (m.AtEdge && m.Len <= kInsertWithin) {
        const size_t x = (offset - 1) / 3;
        for (size_t i = 1; i < m.Len / 3 && x + i + 1 < width_; ++i) {
          insertGreyHash(r, x + i, pairHash(g.Cur[x + i], g.Cur[x + i + 1]));
        }
      }
      pushCopy(m.Len, m.Dist);
      g.LiteralPixels = 0;
      continue;
    }
    greyLiteral(g, offset, v);
  }
  accountGreyRows(drawnY1_);
}

}  // namespace zorv::png
