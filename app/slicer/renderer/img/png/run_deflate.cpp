#include "slicer/renderer/img/png/run_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "slicer/renderer/img/png/huffman.h"
#include "slicer/renderer/img/png/rgb_rows.h"

namespace zorv::png {
namespace {

// Length symbols 257..285 and distance symbols 0..29: first value and extra bits.
constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Order in which the code-length code's lengths are stored.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

struct Tables {
  uint8_t LenSym[RunDeflater::kMaxMatch + 1];  // length -> index into kLenBase
  uint8_t DistSym[RunDeflater::kWindow + 1];   // distance -> distance symbol
  std::array<uint8_t, 288> FixedLitLen{};
  std::array<uint16_t, 288> FixedLitCode{};
  std::array<uint8_t, 32> FixedDistLen{};
  std::array<uint16_t, 32> FixedDistCode{};

  Tables() {
    int s = 0;
    for (uint32_t len = 0; len <= RunDeflater::kMaxMatch; ++len) {
      if (s + 1 < 29 && kLenBase[s + 1] <= len) ++s;
      LenSym[len] = uint8_t(s);
    }
    s = 0;
    for (uint32_t d = 0; d <= RunDeflater::kWindow; ++d) {
      if (s + 1 < 30 && kDistBase[s + 1] <= d) ++s;
      DistSym[d] = uint8_t(s);
    }
    for (int s = 0; s < 288; ++s) {
      FixedLitLen[size_t(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    }
    FixedDistLen.fill(5);
    BuildCanonicalCodes(FixedLitLen, FixedLitCode);
    BuildCanonicalCodes(FixedDistLen, FixedDistCode);
  }
};

// Made before main like any constant: a function's static would be checked
// for being made on every match pushed. No encoder runs before main.
const Tables kTables;

const Tables& tables() { return kTables; }

// The window buffer is moved down once it is full, keeping the last 32 KiB:
// a larger buffer moves less often.
constexpr size_t kPreferredWindowBuffer = size_t(1) << 20;

inline uint32_t hash4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - RunDeflater::kHashBits);
}

// Number of equal bytes at a and b, at most max. b lies before a; the ranges
// may overlap, as deflate's copies do.
inline size_t matchLength(const uint8_t* a, const uint8_t* b, size_t max) {
  size_t n = 0;
#if defined(__SSE2__)
  // Four vectors per step: runs are long, and one test per 64 bytes keeps
  // the loop short.
  while (n + 64 <= max) {
    auto eq = [&](size_t off) {
      return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n + off)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + n + off)));
    };
    const __m128i all = _mm_and_si128(_mm_and_si128(eq(0), eq(16)), _mm_and_si128(eq(32), eq(48)));
    if (_mm_movemask_epi8(all) != 0xFFFF) break;
    n += 64;
  }
  while (n + 16 <= max) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + n));
    const unsigned equal = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
    if (equal != 0xFFFF) return n + size_t(std::countr_one(equal));
    n += 16;
  }
  if (n < max && max >= 16) {
    // The last bytes: one compare of the 16 bytes ending at max, of which
    // those before n are already known to be equal.
    const size_t at = max - 16;
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
    const unsigned equal = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) |
                           ((1u << (n - at)) - 1);
    return at + size_t(std::countr_one(equal));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    while (n + 8 <= max) {
      uint64_t x, y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (const uint64_t diff = x ^ y) return n + size_t(std::countr_zero(diff) >> 3);
      n += 8;
    }
  }
  while (n < max && a[n] == b[n]) ++n;
  return n;
}

inline void putLE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

}  // namespace

void RunDeflater::reset(const img::RGBAView& image) {
  pix_ = image.Pix.data();
  bpp_ = image.BytesPerPixel == 1 ? 1 : 4;
  width_ = size_t(image.Width);
  height_ = size_t(image.Height);
  rowBytes_ = 3 * width_ + 1;
  total_ = uint64_t(rowBytes_) * height_;

  // A grey picture on a grey blank is coded from its grey bytes, with no
  // window of RGB bytes.
  greyStream_ =
      bpp_ == 1 && image.Blank[0] == image.Blank[1] && image.Blank[1] == image.Blank[2];
  blankGrey_ = image.Blank[0];
  accountedRow_ = 0;
  if (greyStream_) {
    blankGreyRow_.assign(width_, blankGrey_);
  } else {
    // The last 32 KiB, the lookahead of one match, and room for the next row.
    const size_t needed = kWindow + kMaxMatch + 2 * rowBytes_ + 64;
    windowCapacity_ =
        std::max<size_t>(needed, size_t(std::min<uint64_t>(total_, kPreferredWindowBuffer)));
    // Slack past the capacity: word compares may look a few bytes ahead.
    if (window_.size() < windowCapacity_ + 32) window_.resize(windowCapacity_ + 32);
  }
  base_ = converted_ = pos_ = 0;
  nextRow_ = 0;
  adler_ = 1;

  head_.assign(size_t(1) << kHashBits, 0);
  // Chain links left from an earlier picture need no clearing: a chain
  // reached through the new heads only ever leads to checked candidates.
  prev_.resize(kWindow);
  tokens_.clear();
  tokens_.reserve(kBlockSymbols);
  symbols_ = 0;
  litFreq_.fill(0);
  distFreq_.fill(0);
  blockStart_ = 0;
  bits_ = 0;
  bitCount_ = 0;
  outPos_ = 0;
  rowScratch_.resize(rowBytes_);

  const auto clampTo = [](int64_t v, size_t hi) {
    return size_t(std::clamp<int64_t>(v, 0, int64_t(std::min<size_t>(hi, INT64_MAX))));
  };
  drawnX0_ = clampTo(image.Drawn.X0, width_);
  drawnX1_ = clampTo(image.Drawn.X1, width_);
  drawnY0_ = clampTo(image.Drawn.Y0, height_);
  drawnY1_ = clampTo(image.Drawn.Y1, height_);
  if (drawnX1_ <= drawnX0_ || drawnY1_ <= drawnY0_) drawnX0_ = drawnX1_ = drawnY0_ = drawnY1_ = 0;
  rowReader_ = image.Reader;
  if (rowReader_ != nullptr) {
    rowReader_->Begin(image.Width, image.Height,
                      {int64_t(drawnX0_), int64_t(drawnY0_), int64_t(drawnX1_), int64_t(drawnY1_)},
                      int(bpp_));
  }
  blankRow_.resize(rowBytes_);
  blankRow_[0] = 0;  // filter type None
  for (size_t x = 0; x < width_; ++x) std::memcpy(&blankRow_[1 + 3 * x], image.Blank.data(), 3);
  constexpr uint32_t kBase = 65521;
  const uint32_t rowAdler = libdeflate_adler32(1, blankRow_.data(), rowBytes_);
  blankSum_ = ((rowAdler & 0xFFFF) + kBase - 1) % kBase;
  blankWeighted_ = uint32_t(((rowAdler >> 16) + kBase - rowBytes_ % kBase) % kBase);
}

void RunDeflater::Compress(const img::RGBAView& image, ByteSink& out) {
  reset(image);
  sink_ = &out;
  reserveOut(16);
  putBits(0x78 | (0x9C << 8), 16);  // zlib: deflate, 32 KiB window, default level
  // Blank rows above the drawn part, the drawn rows, blank rows below.
  if (drawnY1_ > drawnY0_) {
    blankRows(0, drawnY0_);
    if (greyStream_) {
      parseGrey(uint64_t(rowBytes_) * drawnY1_);
    } else {
      parse(uint64_t(rowBytes_) * drawnY1_);
    }
    blankRows(drawnY1_, height_ - drawnY1_);
  } else {
    blankRows(0, height_);
  }
  flushBlock(true);
  reserveOut(16);
  alignToByte();
  for (int shift = 24; shift >= 0; shift -= 8) out_[outPos_++] = uint8_t(adler_ >> shift);
  emitOut(out);
  sink_ = nullptr;
  rowReader_ = nullptr;
}

void RunDeflater::refill(uint64_t target) {
  while (converted_ < target && nextRow_ < height_) convertRow();
}

void RunDeflater::buildRow(size_t r, uint8_t* dst) const {
  if (r < drawnY0_ || r >= drawnY1_) {
    std::memcpy(dst, blankRow_.data(), rowBytes_);
    return;
  }
  dst[0] = 0;  // filter type None
  std::memcpy(dst + 1, blankRow_.data() + 1, 3 * drawnX0_);
  PixelsToRGB(pix_ + bpp_ * (width_ * r + drawnX0_), int(bpp_), drawnX1_ - drawnX0_,
              dst + 1 + 3 * drawnX0_);
  std::memcpy(dst + 1 + 3 * drawnX1_, blankRow_.data() + 1 + 3 * drawnX1_,
              3 * (width_ - drawnX1_));
}

void RunDeflater::convertRow() {
  // Keep the 32 KiB that matches may still reach, and what lies ahead.
  if (converted_ - base_ + rowBytes_ > windowCapacity_) slide(pos_ >= kWindow ? pos_ - kWindow : 0);
  uint8_t* dst = window_.data() + (converted_ - base_);
  buildRow(nextRow_, dst);
  // The row was just read, so it is still in the cache for its reader.
  if (rowReader_ != nullptr && nextRow_ >= drawnY0_ && nextRow_ < drawnY1_) {
    rowReader_->Row(int64_t(nextRow_), pix_ + bpp_ * width_ * nextRow_);
  }
  adler_ = libdeflate_adler32(adler_, dst, rowBytes_);
  converted_ += rowBytes_;
  ++nextRow_;
}

void RunDeflater::slide(uint64_t keepFrom) {
  keepFrom = std::clamp<uint64_t>(keepFrom, base_, converted_);
  const size_t keep = size_t(converted_ - keepFrom);
  std::memmove(window_.data(), window_.data() + (keepFrom - base_), keep);
  base_ = keepFrom;
}

void RunDeflater::pushMatch(uint32_t length, uint32_t distance) {
  const Tables& t = tables();
  tokens_.push_back(0x80000000u | (length - kMinMatch) << 16 | (distance - 1));
  ++litFreq_[257 + t.LenSym[length]];
  ++distFreq_[t.DistSym[distance]];
  pos_ += length;
  if (++symbols_ >= kBlockSymbols) flushBlock(false);
}

// A repeat entry's count and distance - 1 take 15 bits each.
static_assert(RunDeflater::kBlockSymbols < (1u << 15) && RunDeflater::kWindow <= (1u << 15));

void RunDeflater::pushCopy(uint64_t bytes, uint32_t distance) {
  // Whole matches of the longest length go in as many at a time as the
  // block has room for, as one entry.
  if (bytes >= 2 * kMaxMatch) {
    const Tables& t = tables();
    const uint32_t token = 0x80000000u | (kMaxMatch - kMinMatch) << 16 | (distance - 1);
    const size_t lenSym = 257 + t.LenSym[kMaxMatch];
    const size_t distSym = t.DistSym[distance];
    // Leave the last match or two to the loop below, which keeps the tail
    // from being one or two bytes.
    uint64_t whole = bytes / kMaxMatch - 1;
    while (whole > 0) {
      const size_t n = size_t(std::min<uint64_t>(whole, kBlockSymbols - symbols_));
      tokens_.push_back(n == 1 ? token : kRepeat | uint32_t(n) << 15 | (distance - 1));
      symbols_ += n;
      litFreq_[lenSym] += uint32_t(n);
      distFreq_[distSym] += uint32_t(n);
      pos_ += uint64_t(n) * kMaxMatch;
      bytes -= uint64_t(n) * kMaxMatch;
      whole -= n;
      if (symbols_ >= kBlockSymbols) flushBlock(false);
    }
  }
  while (bytes > 0) {
    uint64_t n = std::min<uint64_t>(bytes, kMaxMatch);
    // Never leave one or two bytes, which no match can take.
    if (bytes - n > 0 && bytes - n < kMinMatch) n = bytes - kMinMatch;
    pushMatch(uint32_t(n), distance);
    bytes -= n;
  }
}

void RunDeflater::blankRows(size_t first, size_t count) {
  if (count == 0) return;
  // Read before the window changes: the byte before the first row.
  const bool afterZero =
      pos_ > 0 && (greyStream_ ? streamByte(pos_ - 1) : window_[size_t(pos_ - 1 - base_)]) == 0;
  // The rows' bytes are known: the window gets only the last of them, as
  // far back as a later match can reach, copied from the blank row (a grey
  // stream has no window: its bytes come from the picture and the blank).
  const uint64_t end = uint64_t(rowBytes_) * (first + count);
  const size_t keepRows = greyStream_ ? 0 : std::min<size_t>(count, kWindow / rowBytes_ + 2);
  if (keepRows < count) base_ = converted_ = end - uint64_t(rowBytes_) * keepRows;
  for (size_t i = 0; i < keepRows; ++i) {
    if (converted_ - base_ + rowBytes_ > windowCapacity_) {
      slide(converted_ >= kWindow ? converted_ - kWindow : 0);
    }
    std::memcpy(window_.data() + (converted_ - base_), blankRow_.data(), rowBytes_);
    converted_ += rowBytes_;
  }
  nextRow_ = first + count;

  // Each row moves the checksum by the same sums.
  constexpr uint32_t kBase = 65521;
  uint32_t sum = adler_ & 0xFFFF, weighted = adler_ >> 16;
  const uint32_t length = uint32_t(rowBytes_ % kBase);
  for (size_t i = 0; i < count; ++i) {
    weighted = uint32_t((weighted + uint64_t(length) * sum + blankWeighted_) % kBase);
    sum = (sum + blankSum_) % kBase;
  }
  adler_ = weighted << 16 | sum;

  // A run of `bytes` bytes that each equal the one `distance` before.
  auto run = [this](uint64_t bytes, uint32_t distance) {
    if (bytes >= kMinMatch) {
      pushCopy(bytes, distance);
      bytes = 0;
    }
    while (bytes-- > 0) {
      const size_t at = size_t(pos_ % rowBytes_);
      pushLiteral(blankRow_[at]);
    }
  };
  // Runs at distance 1 or 3, whose codes carry no extra bits: a match with
  // the row above would cost a dozen bits more for every 258 bytes.
  const uint8_t* b = blankRow_.data() + 1;
  if (b[0] == 0 && b[1] == 0 && b[2] == 0) {
    // Black: the filter bytes are zero too, so the rows are one run.
    if (!afterZero) pushLiteral(0);
    run(end - pos_, 1);
    return;
  }
  const bool grey = b[0] == b[1] && b[1] == b[2];
  const size_t lead = std::min<size_t>(grey ? 2 : 4, rowBytes_);
  for (size_t i = 0; i < count; ++i) {
    // The filter byte and the first pixel (or byte), then a run of it. A
    // colour's first pixel is the last of the row above, 4 bytes back.
    pushLiteral(0);
    if (!grey && i > 0 && rowBytes_ >= 4) {
      pushMatch(3, 4);
    } else {
      for (size_t k = 1; k < lead; ++k) pushLiteral(blankRow_[k]);
    }
    run(rowBytes_ - lead, grey ? 1 : 3);
  }
}

RunDeflater::Match RunDeflater::findMatch(const uint8_t* p, size_t avail, uint32_t up) {
  Match best;
  // The chain's head is wanted only where the runs and the row above fall
  // short, but it is far in memory: asked for now, it comes while they are
  // measured.
  if (avail >= 4) __builtin_prefetch(&head_[hash4(p)]);
  if (avail < kMinMatch) return best;
  // A run of one byte value (grey pixels, and black across row ends).
  if (pos_ >= 1) best = {matchLength(p, p - 1, avail), 1, false};
  // A run of one colour.
  if (best.Len < avail && pos_ >= 3) {
    const size_t len = matchLength(p, p - 3, avail);
    if (len > best.Len) best = {len, 3, false};
  }
  // The row above.
  if (best.Len < avail && up != 0 && pos_ >= up) {
    const size_t len = matchLength(p, p - up, avail);
    if (len > best.Len) best = {len, up, false};
  }
  // Edges: earlier places where the same four bytes began, newest first.
  if (best.Len < std::min(kGoodMatch, avail) && avail >= 4) {
    uint32_t cand = head_[hash4(p)];
    uint32_t lastDist = 0;
    for (int depth = 0; depth < kMaxChain; ++depth) {
      const uint32_t d = uint32_t(pos_) - cand;
      // Chains only go back in time; anything else is a stale entry.
      if (d <= lastDist || d > kWindow || d > pos_) break;
      lastDist = d;
      // Only a candidate that also matches one byte past the best so far
      // can beat it.
      if (best.Len < kMinMatch || p[best.Len] == (p - d)[best.Len]) {
        const size_t len = matchLength(p, p - d, avail);
        if (len > best.Len) {
          best = {len, d, false};
          if (len >= kGoodMatch) break;
        }
      }
      cand = prev_[cand & (kWindow - 1)];
    }
    insertHash(p, pos_);
    best.AtEdge = true;
  }
  return best;
}

void RunDeflater::pushGreyRun(uint8_t v, uint64_t limit) {
  // A long run of one value in a grey picture. Its end is found on the grey
  // rows, a third of the bytes, and it goes out in whole matches as the
  // search would give them one by one; the tail is left to it.
  const Tables& t = tables();
  const uint64_t end = greyRunEnd(pos_, v, limit);
  const uint32_t token = 0x80000000u | uint32_t(kMaxMatch - kMinMatch) << 16;
  const size_t lenSym = 257 + t.LenSym[kMaxMatch];
  while (end - pos_ >= kMaxMatch) {
    tokens_.push_back(token);
    ++litFreq_[lenSym];
    ++distFreq_[0];
    pos_ += kMaxMatch;
    if (++symbols_ >= kBlockSymbols) flushBlock(false);
  }
}

void RunDeflater::parse(uint64_t limit) {
  const Tables& t = tables();
  // A match with the row above needs the row within the window.
  const uint32_t up = rowBytes_ <= kWindow ? uint32_t(rowBytes_) : 0;
  size_t literalRun = 0;  // literals since the last match
  bool searchedAfterSkip = false;

  while (pos_ < limit) {
    if (converted_ < limit && converted_ < pos_ + kMaxMatch) {
      refill(std::min<uint64_t>(limit, pos_ + kMaxMatch));
    }
    const uint8_t* p = window_.data() + (pos_ - base_);
    const size_t avail = size_t(std::min<uint64_t>(kMaxMatch, limit - pos_));

    // A long stretch without any match is noise, not a frame: search only
    // now and then, so incompressible pictures cost little more than
    // storing them. Frames never get here; their edges are a few bytes.
    if (literalRun >= kSkipAfter && !searchedAfterSkip) {
      const size_t skip =
          std::min<size_t>({avail, kMaxSkip, 1 + (literalRun - kSkipAfter) / 64});
      for (size_t i = 0; i < skip; ++i) {
        tokens_.push_back(p[i]);
        ++litFreq_[p[i]];
      }
      symbols_ += skip;
      pos_ += skip;
      literalRun += skip;
      searchedAfterSkip = true;
      if (symbols_ >= kBlockSymbols) flushBlock(false);
      continue;
    }
    searchedAfterSkip = false;

    const Match m = findMatch(p, avail, up);
    if (bpp_ == 1 && m.Dist == 1 && m.Len == kMaxMatch) {
      pushGreyRun(*p, limit);
      literalRun = 0;
      continue;
    }
    if (m.Len >= kMinMatch && (m.Len > kMinMatch || m.Dist <= kFarForShortMatch)) {
      tokens_.push_back(0x80000000u | uint32_t(m.Len - kMinMatch) << 16 | (m.Dist - 1));
      ++litFreq_[257 + t.LenSym[m.Len]];
      ++distFreq_[t.DistSym[m.Dist]];
      // Inside a short match at an edge every position is a future
      // candidate; inside runs none is needed.
      if (m.AtEdge && m.Len <= kInsertWithin) {
        // (Only where four bytes are there to hash.)
        const size_t end = std::min<size_t>(m.Len, size_t(converted_ - pos_) - 3);
        for (size_t i = 1; i < end; ++i) insertHash(p + i, pos_ + i);
      }
      pos_ += m.Len;
      literalRun = 0;
      if (++symbols_ >= kBlockSymbols) flushBlock(false);
    } else {
      pushLiteral(*p);
      ++literalRun;
    }
  }
  // A run may have gone past rows not yet converted: they still count in the
  // checksum and go to the row reader.
  refill(limit);
}

inline void RunDeflater::insertHash(const uint8_t* p, uint64_t pos) {
  const uint32_t h = hash4(p);
  prev_[uint32_t(pos) & (kWindow - 1)] = head_[h];
  head_[h] = uint32_t(pos);
}

uint64_t RunDeflater::symbolBits(const uint8_t* litLen, const uint8_t* distLen) const {
  uint64_t bits = 0;
  for (int s = 0; s < 286; ++s) bits += uint64_t(litFreq_[size_t(s)]) * litLen[s];
  for (int s = 0; s < 29; ++s) bits += uint64_t(litFreq_[size_t(257 + s)]) * kLenExtra[s];
  for (int s = 0; s < 30; ++s) {
    bits += uint64_t(distFreq_[size_t(s)]) * (distLen[s] + kDistExtra[s]);
  }
  return bits;
}

void RunDeflater::buildDynamicHeader(DynamicHeader& hd) const {
  // Both length lists as one sequence, run-length coded.
  hd.Hlit = 286, hd.Hdist = 30;
  while (hd.Hlit > 257 && litLen_[size_t(hd.Hlit - 1)] == 0) --hd.Hlit;
  while (hd.Hdist > 1 && distLen_[size_t(hd.Hdist - 1)] == 0) --hd.Hdist;
  std::array<uint8_t, 316> lens{};
  std::copy_n(litLen_.begin(), hd.Hlit, lens.begin());
  std::copy_n(distLen_.begin(), hd.Hdist, lens.begin() + hd.Hlit);
  const int nlens = hd.Hlit + hd.Hdist;

  hd.Count = 0;
  auto add = [&hd](uint8_t sym, uint8_t extra) { hd.Rle[size_t(hd.Count++)] = {sym, extra}; };
  for (int i = 0; i < nlens;) {
    const uint8_t v = lens[size_t(i)];
    int run = 1;
    while (i + run < nlens && lens[size_t(i + run)] == v) ++run;
    i += run;
    if (v == 0) {
      while (run >= 11) {
        const int n = std::min(run, 138);
        add(18, uint8_t(n - 11));
        run -= n;
      }
      if (run >= 3) {
        add(17, uint8_t(run - 3));
        run = 0;
      }
    } else {
      add(v, 0);
      --run;
      while (run >= 3) {
        const int n = std::min(run, 6);
        add(16, uint8_t(n - 3));
        run -= n;
      }
    }
    while (run-- > 0) add(v, 0);
  }
  std::array<uint32_t, 19> clFreq{};
  for (int i = 0; i < hd.Count; ++i) ++clFreq[hd.Rle[size_t(i)].Sym];
  hd.ClLen.fill(0);
  BuildCodeLengths(clFreq, 7, hd.ClLen);
  BuildCanonicalCodes(hd.ClLen, hd.ClCode);
  hd.Hclen = 19;
  while (hd.Hclen > 4 && hd.ClLen[kCodeLengthOrder[hd.Hclen - 1]] == 0) --hd.Hclen;

  hd.Bits = 3 + 5 + 5 + 4 + 3 * uint64_t(hd.Hclen);
  for (int i = 0; i < hd.Count; ++i) {
    const uint8_t sym = hd.Rle[size_t(i)].Sym;
    hd.Bits += hd.ClLen[sym] + (sym == 16 ? 2 : sym == 17 ? 3 : sym == 18 ? 7 : 0);
  }
}

void RunDeflater::writeDynamicHeader(const DynamicHeader& hd) {
  putBits(uint64_t(hd.Hlit - 257), 5);
  putBits(uint64_t(hd.Hdist - 1), 5);
  putBits(uint64_t(hd.Hclen - 4), 4);
  for (int i = 0; i < hd.Hclen; ++i) putBits(hd.ClLen[kCodeLengthOrder[i]], 3);
  for (int i = 0; i < hd.Count; ++i) {
    const DynamicHeader::Entry r = hd.Rle[size_t(i)];
    putBits(hd.ClCode[r.Sym], hd.ClLen[r.Sym]);
    if (r.Sym == 16) putBits(r.Extra, 2);
    else if (r.Sym == 17) putBits(r.Extra, 3);
    else if (r.Sym == 18) putBits(r.Extra, 7);
  }
}

void RunDeflater::flushBlock(bool final) {
  const Tables& t = tables();
  ++litFreq_[256];  // end of block

  BuildCodeLengths(litFreq_, 15, std::span(litLen_).first(286));
  litLen_[286] = litLen_[287] = 0;
  BuildCodeLengths(distFreq_, 15, std::span(distLen_).first(30));
  distLen_[30] = distLen_[31] = 0;
  DynamicHeader hd;
  buildDynamicHeader(hd);

  // The block in each of its three forms, in bits; the smallest is written.
  const uint64_t dynamicBits = hd.Bits + symbolBits(litLen_.data(), distLen_.data());
  const uint64_t fixedBits = 3 + symbolBits(t.FixedLitLen.data(), t.FixedDistLen.data());
  const uint64_t raw = pos_ - blockStart_;
  const uint64_t pieces = std::max<uint64_t>(1, (raw + 65534) / 65535);
  const uint64_t storedBits = pieces * (3 + 7 + 32) + 8 * raw;

  if (storedBits < dynamicBits && storedBits < fixedBits) {
    writeStoredBlocks(final);
  } else if (fixedBits <= dynamicBits) {
    litLen_ = t.FixedLitLen;
    litCode_ = t.FixedLitCode;
    distLen_ = t.FixedDistLen;
    distCode_ = t.FixedDistCode;
    reserveOut(symbols_ * 6 + 64);
    putBits(final ? 1 : 0, 1);
    putBits(1, 2);
    writeSymbols();
  } else {
    BuildCanonicalCodes(litLen_, litCode_);
    BuildCanonicalCodes(distLen_, distCode_);
    reserveOut(symbols_ * 6 + 1024);
    putBits(final ? 1 : 0, 1);
    putBits(2, 2);
    writeDynamicHeader(hd);
    writeSymbols();
  }
  emitOut(*sink_);

  tokens_.clear();
  symbols_ = 0;
  litFreq_.fill(0);
  distFreq_.fill(0);
  blockStart_ = pos_;
}

RunDeflater::RepeatedCode RunDeflater::repeatedRunCode() const {
  const size_t runSym = 257 + size_t(tables().LenSym[kMaxMatch]);
  RepeatedCode r;
  r.Bits = litLen_[runSym] + distLen_[0];
  const uint64_t one = litCode_[runSym] | uint64_t(distCode_[0]) << litLen_[runSym];
  // A block without such runs may have no code for them; nothing is written
  // with it then.
  r.PerWord = r.Bits > 0 ? size_t(32 / r.Bits) : 1;
  for (size_t i = 0; i < r.PerWord; ++i) r.Word |= one << (i * size_t(r.Bits));
  r.WordBits = int(r.PerWord) * r.Bits;
  return r;
}

template <typename Put>
void RunDeflater::writeRepeat(uint32_t entry, Put& put) const {
  const Tables& t = tables();
  const size_t n = (entry >> 15) & 0x7FFF;
  const uint32_t dist = (entry & 0x7FFF) + 1;
  const int ds = t.DistSym[dist];
  // The length's code (no extra bits) and the distance's code with its
  // extra bits; written as two when they do not fit one put.
  const int lenBits = litLen_[257 + size_t(t.LenSym[kMaxMatch])];
  const uint64_t lenCode = litCode_[257 + size_t(t.LenSym[kMaxMatch])];
  const uint64_t distCode =
      distCode_[size_t(ds)] | uint64_t(dist - kDistBase[ds]) << distLen_[size_t(ds)];
  const int distBits = distLen_[size_t(ds)] + kDistExtra[ds];
  if (lenBits + distBits <= 32) {
    for (size_t i = 0; i < n; ++i) put(lenCode | distCode << lenBits, lenBits + distBits);
  } else {
    for (size_t i = 0; i < n; ++i) put(lenCode, lenBits), put(distCode, distBits);
  }
}

void RunDeflater::writeSymbols() {
  const Tables& t = tables();
  // The bit buffer in locals, so that it stays in registers across the
  // block (the output bytes could alias the members).
  uint64_t bits = bits_;
  int count = bitCount_;
  uint8_t* out = out_.data() + outPos_;
  auto put = [&](uint64_t value, int n) {
    bits |= value << count;
    count += n;
    if (count >= 32) {
      const uint32_t word = uint32_t(bits);
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &word, 4);
      } else {
        for (int i = 0; i < 4; ++i) out[i] = uint8_t(word >> (8 * i));
      }
      out += 4;
      bits >>= 32;
      count -= 32;
    }
  };
  // Most symbols of a frame are the longest match one byte back (runs of one
  // value), and they come in long rows (a 12K frame's blank stretch is
  // dozens, mostly held as one repeat entry): its two codes, with no extra
  // bits, go out as one, and a row of them as many at a time as 32 bits
  // hold. Repeats of other distances go out one match at a time.
  const uint32_t runToken = 0x80000000u | (kMaxMatch - kMinMatch) << 16;
  const RepeatedCode runs = repeatedRunCode();
  const uint32_t* token = tokens_.data();
  const uint32_t* const end = token + tokens_.size();
  while (token != end) {
    const uint32_t v = *token++;
    if (v < 0x80000000u) {
      put(litCode_[v], litLen_[v]);
      continue;
    }
    if (v == runToken || (v & kRepeat) == kRepeat) {
      if ((v & kRepeat) == kRepeat && (v & 0x7FFF) != 0) {
        writeRepeat(v, put);
        continue;
      }
      size_t n = (v & kRepeat) == kRepeat ? (v >> 15) & 0x7FFF : 1;
      for (; token != end && (*token == runToken || (*token & 0xC0007FFFu) == kRepeat); ++token) {
        n += *token == runToken ? 1 : (*token >> 15) & 0x7FFF;
      }
      for (; n >= runs.PerWord; n -= runs.PerWord) put(runs.Word, runs.WordBits);
      if (n > 0) put(runs.Word & ((uint64_t(1) << (n * runs.Bits)) - 1), int(n) * runs.Bits);
      continue;
    }
    const uint32_t len = ((v >> 16) & 0xFF) + kMinMatch;
    const uint32_t dist = (v & 0xFFFF) + 1;
    const int ls = t.LenSym[len];
    const int lsym = 257 + ls;
    put(litCode_[size_t(lsym)] | uint64_t(len - kLenBase[ls]) << litLen_[size_t(lsym)],
        litLen_[size_t(lsym)] + kLenExtra[ls]);
    const int ds = t.DistSym[dist];
    put(distCode_[size_t(ds)] | uint64_t(dist - kDistBase[ds]) << distLen_[size_t(ds)],
        distLen_[size_t(ds)] + kDistExtra[ds]);
  }
  put(litCode_[256], litLen_[256]);
  bits_ = bits;
  bitCount_ = count;
  outPos_ = size_t(out - out_.data());
}

void RunDeflater::writeStoredBlocks(bool final) {
  uint64_t start = blockStart_;
  uint64_t left = pos_ - blockStart_;
  do {
    const size_t n = size_t(std::min<uint64_t>(left, 65535));
    left -= n;
    reserveOut(n + 16);
    putBits(final && left == 0 ? 1 : 0, 1);
    putBits(0, 2);
    alignToByte();
    putLE16(&out_[outPos_], uint16_t(n));
    putLE16(&out_[outPos_ + 2], uint16_t(~n));
    outPos_ += 4;
    copyRaw(start, n, &out_[outPos_]);
    outPos_ += n;
    start += n;
  } while (left > 0);
}

void RunDeflater::copyRaw(uint64_t start, size_t length, uint8_t* dst) {
  // The window may have moved past these bytes; the picture still has them.
  while (length > 0) {
    const size_t row = size_t(start / rowBytes_);
    const size_t offset = size_t(start % rowBytes_);
    const size_t n = std::min(length, rowBytes_ - offset);
    if (offset == 0 && n == rowBytes_) {
      buildRow(row, dst);
    } else {
      buildRow(row, rowScratch_.data());
      std::memcpy(dst, rowScratch_.data() + offset, n);
    }
    dst += n;
    start += n;
    length -= n;
  }
}

inline void RunDeflater::putBits(uint64_t value, int count) {
  bits_ |= value << bitCount_;
  bitCount_ += count;
  if (bitCount_ >= 32) {
    const uint32_t word = uint32_t(bits_);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&out_[outPos_], &word, 4);
    } else {
      for (int i = 0; i < 4; ++i) out_[outPos_ + size_t(i)] = uint8_t(word >> (8 * i));
    }
    outPos_ += 4;
    bits_ >>= 32;
    bitCount_ -= 32;
  }
}

void RunDeflater::alignToByte() {
  bitCount_ = (bitCount_ + 7) & ~7;
  while (bitCount_ > 0) {
    out_[outPos_++] = uint8_t(bits_);
    bits_ >>= 8;
    bitCount_ -= 8;
  }
}

void RunDeflater::reserveOut(size_t bytes) {
  if (out_.size() < outPos_ + bytes) out_.resize(outPos_ + bytes);
}

void RunDeflater::emitOut(ByteSink& out) {
  if (outPos_ > 0) out.Append(std::span<const uint8_t>(out_.data(), outPos_));
  outPos_ = 0;
}

}  // namespace zorv::png
