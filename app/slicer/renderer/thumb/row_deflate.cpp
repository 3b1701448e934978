#include "slicer/renderer/thumb/row_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "slicer/renderer/img/png/huffman.h"

namespace zorv::thumb {
namespace {

constexpr size_t kMinMatch = 3, kMaxMatch = 258, kMaxDistance = 32768;
constexpr int kLitLenSymbols = 286, kDistSymbols = 30, kLengthSymbols = 19;
constexpr int kEndOfBlock = 256;

// Deflate's length and distance codes: the first value of each and its
// count of extra bits.
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                                  15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistBase = {1,    2,    3,    4,    5,    7,     9,     13,
                                                17,   25,   33,   49,   65,   97,    129,   193,
                                                257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                                4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order the code-length code's lengths are written in.
constexpr std::array<uint8_t, kLengthSymbols> kLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                              11, 4,  12, 3, 13, 2, 14, 1, 15};

// The code (index into the tables above) of each length, and of each
// distance: distances up to 256 by themselves, further ones by their
// 128-wide step (every code past 256 covers whole such steps).
struct CodeTables {
  std::array<uint8_t, kMaxMatch + 1> length{};
  std::array<uint8_t, 512> distance{};
  CodeTables() {
    const auto codeOf = [](const auto& base, uint32_t v) {
      return static_cast<uint8_t>(std::upper_bound(base.begin(), base.end(), v) - base.begin() - 1);
    };
    for (uint32_t l = kMinMatch; l <= kMaxMatch; ++l) length[l] = codeOf(kLengthBase, l);
    for (uint32_t d = 1; d <= 256; ++d) distance[d - 1] = codeOf(kDistBase, d);
    for (uint32_t k = 2; k < 256; ++k) distance[256 + k] = codeOf(kDistBase, k * 128 + 1);
  }
  size_t Distance(uint32_t d) const { return d <= 256 ? distance[d - 1] : distance[256 + ((d - 1) >> 7)]; }
};
const CodeTables kCodes;

// How many of the n bytes from p equal the byte `back` before each, eight at
// a time; p has at least `back` bytes before it.
size_t SameAsBack(const uint8_t* p, size_t n, size_t back) {
  const uint8_t* q = p - back;
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t a, b;
    std::memcpy(&a, p + k, 8);
    std::memcpy(&b, q + k, 8);
    if (const uint64_t d = a ^ b; d != 0) return k + static_cast<size_t>(__builtin_ctzll(d) / 8);
  }
  while (k < n && p[k] == q[k]) ++k;
  return k;
}

// A symbol of the block: a literal byte, or a match (bit 31, the length less
// kMinMatch from bit 16, the distance less one below).
constexpr uint32_t kMatch = 1u << 31;

// Bits, least significant first, into bytes reserved beforehand.
class Writer {
 public:
  explicit Writer(uint8_t* at) : at_(at) {}
  void Put(uint32_t value, int count) {
    bits_ |= uint64_t(value) << count_;
    count_ += count;
    if (count_ >= 32) {
      for (int k = 0; k < 4; ++k) *at_++ = static_cast<uint8_t>(bits_ >> (8 * k));
      bits_ >>= 32;
      count_ -= 32;
    }
  }
  // Pads the last byte with zeros; where the bytes end.
  uint8_t* Finish() {
    for (; count_ > 0; count_ -= 8, bits_ >>= 8) *at_++ = static_cast<uint8_t>(bits_);
    count_ = 0;
    return at_;
  }

 private:
  uint8_t* at_;
  uint64_t bits_ = 0;
  int count_ = 0;
};

struct Code {
  std::vector<uint8_t> len;
  std::vector<uint16_t> code;
  explicit Code(std::span<const uint32_t> freq, int maxBits) : len(freq.size()), code(freq.size()) {
    png::BuildCodeLengths(freq, maxBits, len);
    png::BuildCanonicalCodes(len, code);
  }
  void Write(Writer& w, size_t symbol) const { w.Put(code[symbol], len[symbol]); }
};

// The symbols of the rows: at each byte the longer of the run of the byte
// before and the copy of the row above, when either reaches kMinMatch.
void Parse(const uint8_t* p, size_t n, size_t stride, std::vector<uint32_t>& symbols) {
  symbols.clear();
  const size_t up = stride <= kMaxDistance ? stride : 0;
  const auto match = [&](size_t length, size_t distance) {
    while (length > 0) {
      // Chunks of the longest length, leaving no tail shorter than a match.
      size_t l = std::min(length, kMaxMatch);
      if (length > kMaxMatch && length - kMaxMatch < kMinMatch) l = length - kMinMatch;
      symbols.push_back(kMatch | uint32_t(l - kMinMatch) << 16 | uint32_t(distance - 1));
      length -= l;
    }
  };
  for (size_t i = 0; i < n;) {
    // At the shaded edges neither goes on: one byte tells.
    const size_t run = i > 0 && p[i] == p[i - 1] ? SameAsBack(p + i, n - i, 1) : 0;
    const size_t above = up != 0 && i >= up && p[i] == p[i - up] ? SameAsBack(p + i, n - i, up) : 0;
    if (std::max(run, above) < kMinMatch) {
      symbols.push_back(p[i++]);
    } else if (run >= above) {
      match(run, 1);
      i += run;
    } else {
      match(above, up);
      i += above;
    }
  }
}

// A dynamic block's header: the literal/length and distance code lengths,
// run-length coded with the code-length code.
void WriteHeader(Writer& w, const Code& lit, const Code& dist) {
  int hlit = kLitLenSymbols, hdist = kDistSymbols;
  while (hlit > 257 && lit.len[static_cast<size_t>(hlit - 1)] == 0) --hlit;
  while (hdist > 1 && dist.len[static_cast<size_t>(hdist - 1)] == 0) --hdist;
  std::vector<uint8_t> lengths(lit.len.begin(), lit.len.begin() + hlit);
  lengths.insert(lengths.end(), dist.len.begin(), dist.len.begin() + hdist);

  // (symbol, extra bits) of the lengths: zeros in runs (17: 3-10, 18:
  // 11-138), a length repeated (16: 3-6 more), else the length itself.
  std::vector<std::pair<uint8_t, uint8_t>> rle;
  std::array<uint32_t, kLengthSymbols> freq{};
  for (size_t i = 0; i < lengths.size();) {
    const uint8_t v = lengths[i];
    size_t same = 1;
    while (i + same < lengths.size() && lengths[i + same] == v) ++same;
    if (v == 0 && same >= 3) {
      const size_t k = std::min<size_t>(same, 138);
      rle.emplace_back(k <= 10 ? 17 : 18, static_cast<uint8_t>(k <= 10 ? k - 3 : k - 11));
      i += k;
    } else if (v != 0 && same >= 4) {
      rle.emplace_back(v, 0);
      const size_t k = std::min<size_t>(same - 1, 6);
      rle.emplace_back(16, static_cast<uint8_t>(k - 3));
      i += k + 1;
    } else {
      rle.emplace_back(v, 0);
      ++i;
    }
  }
  for (const auto& [sym, extra] : rle) ++freq[sym];
  const Code cl(freq, 7);
  int hclen = kLengthSymbols;
  while (hclen > 4 && cl.len[kLengthOrder[static_cast<size_t>(hclen - 1)]] == 0) --hclen;

  w.Put(1, 1);  // the last block
  w.Put(2, 2);  // dynamic Huffman codes
  w.Put(static_cast<uint32_t>(hlit - 257), 5);
  w.Put(static_cast<uint32_t>(hdist - 1), 5);
  w.Put(static_cast<uint32_t>(hclen - 4), 4);
  for (int i = 0; i < hclen; ++i) w.Put(cl.len[kLengthOrder[static_cast<size_t>(i)]], 3);
  for (const auto& [sym, extra] : rle) {
    cl.Write(w, sym);
    if (sym == 16) w.Put(extra, 2);
    if (sym == 17) w.Put(extra, 3);
    if (sym == 18) w.Put(extra, 7);
  }
}

}  // namespace

void RowDeflater::Deflate(const uint8_t* bytes, size_t n, size_t stride, std::string& out) {
  Parse(bytes, n, std::max<size_t>(stride, 1), symbols_);
  std::array<uint32_t, kLitLenSymbols> litFreq{};
  std::array<uint32_t, kDistSymbols> distFreq{};
  for (const uint32_t s : symbols_) {
    if (s & kMatch) {
      ++litFreq[257 + kCodes.length[((s >> 16) & 0xff) + kMinMatch]];
      ++distFreq[kCodes.Distance((s & 0xffff) + 1)];
    } else {
      ++litFreq[s];
    }
  }
  litFreq[kEndOfBlock] = 1;
  const Code lit(litFreq, 15), dist(distFreq, 15);

  // At most 48 bits a symbol (a length and a distance, each with its
  // extra bits), the header's few hundred bytes, and the stream's own six.
  const size_t start = out.size();
  out.resize(start + 2 + symbols_.size() * 6 + 1024 + 4);
  auto* const begin = reinterpret_cast<uint8_t*>(out.data()) + start;
  begin[0] = 0x78;  // deflate, 32 KiB window
  begin[1] = 0x01;  // no dictionary; 0x7801 is a multiple of 31
  Writer w(begin + 2);
  WriteHeader(w, lit, dist);
  for (const uint32_t s : symbols_) {
    if (!(s & kMatch)) {
      lit.Write(w, s);
      continue;
    }
    const uint32_t length = ((s >> 16) & 0xff) + kMinMatch, distance = (s & 0xffff) + 1;
    const size_t lc = kCodes.length[length];
    lit.Write(w, 257 + lc);
    w.Put(length - kLengthBase[lc], kLengthExtra[lc]);
    const size_t dc = kCodes.Distance(distance);
    dist.Write(w, dc);
    w.Put(distance - kDistBase[dc], kDistExtra[dc]);
  }
  lit.Write(w, kEndOfBlock);
  uint8_t* end = w.Finish();
  const uint32_t adler = libdeflate_adler32(1, bytes, n);
  for (int shift = 24; shift >= 0; shift -= 8) *end++ = static_cast<uint8_t>(adler >> shift);
  out.resize(static_cast<size_t>(end - reinterpret_cast<uint8_t*>(out.data())));
}

}  // namespace zorv::thumb
