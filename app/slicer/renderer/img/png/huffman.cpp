#include "slicer/renderer/img/png/huffman.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <vector>

namespace zorv::png {
namespace {

constexpr int kMaxSymbols = 288;

constexpr std::array<uint8_t, 256> kReversedByte = [] {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    int r = 0;
    for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1) << (7 - i);
    t[size_t(b)] = uint8_t(r);
  }
  return t;
}();

struct Leaf {
  uint32_t Freq;
  uint16_t Symbol;
};

// Optimal (unlimited) depths of sorted leaves with the two-queue method.
void huffmanDepths(const Leaf* leaves, int n, uint8_t* depth) {
  // Every entry read is written first: no clearing (7 KB a call, three
  // calls a block).
  std::array<uint64_t, 2 * kMaxSymbols> weight;
  std::array<int, 2 * kMaxSymbols> parent;
  for (int i = 0; i < n; ++i) weight[size_t(i)] = leaves[i].Freq;
  int leaf = 0, inner = n;
  auto takeSmallest = [&](int built) {
    // Ties go to leaves, which keeps the tree shallow.
    if (leaf < n && (inner >= built || weight[size_t(leaf)] <= weight[size_t(inner)])) {
      return leaf++;
    }
    return inner++;
  };
  for (int k = n; k < 2 * n - 1; ++k) {
    const int a = takeSmallest(k);
    const int b = takeSmallest(k);
    weight[size_t(k)] = weight[size_t(a)] + weight[size_t(b)];
    parent[size_t(a)] = parent[size_t(b)] = k;
  }
  std::array<uint8_t, 2 * kMaxSymbols> d;
  d[size_t(2 * n - 2)] = 0;
  for (int k = 2 * n - 3; k >= 0; --k) d[size_t(k)] = uint8_t(d[size_t(parent[size_t(k)])] + 1);
  for (int i = 0; i < n; ++i) depth[i] = d[size_t(i)];
}

// Sorts leaves by rising frequency, then symbol. The leaves come in rising
// symbol order, so a stable sort by frequency alone gives that order: a
// radix sort a byte of the frequency at a time, as many bytes as the largest
// needs (a frame's block, one or two), in place of a comparison sort of the
// pairs (a frame's blocks sort hundreds of times, and the comparisons'
// branches are what costs). A few leaves take an insertion sort.
void sortLeaves(Leaf* leaves, int n) {
  if (n <= 24) {
    for (int i = 1; i < n; ++i) {
      const Leaf v = leaves[i];
      int j = i;
      for (; j > 0 && leaves[j - 1].Freq > v.Freq; --j) leaves[j] = leaves[j - 1];
      leaves[j] = v;
    }
    return;
  }
  uint32_t most = 0;
  for (int i = 0; i < n; ++i) most = std::max(most, leaves[i].Freq);
  std::array<Leaf, kMaxSymbols> other;
  Leaf* from = leaves;
  Leaf* to = other.data();
  for (int shift = 0; shift < 32 && (most >> shift) != 0; shift += 8) {
    std::array<uint16_t, 257> start{};
    for (int i = 0; i < n; ++i) ++start[size_t((from[i].Freq >> shift) & 0xFF) + 1];
    for (size_t b = 1; b < start.size(); ++b) start[b] = uint16_t(start[b] + start[b - 1]);
    for (int i = 0; i < n; ++i) to[start[(from[i].Freq >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != leaves) std::copy(from, from + n, leaves);
}

}  // namespace

void BuildCodeLengths(std::span<const uint32_t> freqs, int maxBits, std::span<uint8_t> lengths) {
  assert(freqs.size() <= kMaxSymbols && lengths.size() >= freqs.size());
  std::fill(lengths.begin(), lengths.end(), 0);

  std::array<Leaf, kMaxSymbols> leaves;
  int n = 0;
  for (size_t s = 0; s < freqs.size(); ++s) {
    if (freqs[s] > 0) leaves[size_t(n++)] = Leaf{freqs[s], uint16_t(s)};
  }
  if (n < 2) {
    // A lone symbol still needs a one-bit code, and a partner makes the code
    // complete.
    const uint16_t first = n == 1 ? leaves[0].Symbol : 0;
    const uint16_t partner = first == 0 ? 1 : 0;
    lengths[first] = 1;
    if (freqs.size() > 1) lengths[partner] = 1;
    return;
  }
  sortLeaves(leaves.data(), n);

  std::array<uint8_t, kMaxSymbols> depth{};
  huffmanDepths(leaves.data(), n, depth.data());

  // Leaves are sorted by rising frequency, so depths fall along the array.
  if (depth[0] > maxBits) {
    const uint32_t limit = 1u << maxBits;
    uint32_t kraft = 0;
    for (int i = 0; i < n; ++i) {
      depth[size_t(i)] = uint8_t(std::min<int>(depth[size_t(i)], maxBits));
      kraft += 1u << (maxBits - depth[size_t(i)]);
    }
    // Too many short codes now: lengthen the least frequent of the deepest
    // codes below the limit until the code fits again.
    while (kraft > limit) {
      int best = -1;
      for (int i = 0; i < n; ++i) {
        if (depth[size_t(i)] < maxBits && (best < 0 || depth[size_t(i)] > depth[size_t(best)])) {
          best = i;
        }
      }
      assert(best >= 0);
      kraft -= 1u << (maxBits - depth[size_t(best)] - 1);
      ++depth[size_t(best)];
    }
    // Room may be left over: shorten the most frequent codes that fit.
    for (int i = n - 1; i >= 0; --i) {
      while (depth[size_t(i)] > 1 && kraft + (1u << (maxBits - depth[size_t(i)])) <= limit) {
        kraft += 1u << (maxBits - depth[size_t(i)]);
        --depth[size_t(i)];
      }
    }
  }
  for (int i = 0; i < n; ++i) lengths[leaves[size_t(i)].Symbol] = depth[size_t(i)];
}

void BuildCanonicalCodes(std::span<const uint8_t> lengths, std::span<uint16_t> codes) {
  std::array<uint16_t, 16> count{};
  for (uint8_t len : lengths) ++count[len];
  count[0] = 0;
  std::array<uint16_t, 16> next{};
  uint16_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = uint16_t((code + count[size_t(bits - 1)]) << 1);
    next[size_t(bits)] = code;
  }
  for (size_t s = 0; s < lengths.size(); ++s) {
    const int len = lengths[s];
    if (len == 0) {
      codes[s] = 0;
      continue;
    }
    // Deflate sends codes from their first bit on: reversed, by bytes.
    const uint16_t c = next[size_t(len)]++;
    const uint16_t whole = uint16_t(kReversedByte[c & 0xFF] << 8 | kReversedByte[c >> 8]);
    codes[s] = uint16_t(whole >> (16 - len));
  }
}

}  // namespace zorv::png
