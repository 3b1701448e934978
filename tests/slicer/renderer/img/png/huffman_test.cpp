#include "slicer/renderer/img/png/huffman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace zorv::png {
namespace {

// Kraft sum scaled by 2^15: 32768 for a complete code.
uint64_t kraft(const std::vector<uint8_t>& lengths) {
  uint64_t sum = 0;
  for (uint8_t l : lengths) {
    if (l) sum += uint64_t(1) << (15 - l);
  }
  return sum;
}

uint64_t cost(const std::vector<uint32_t>& freqs, const std::vector<uint8_t>& lengths) {
  uint64_t bits = 0;
  for (size_t i = 0; i < freqs.size(); ++i) bits += uint64_t(freqs[i]) * lengths[i];
  return bits;
}

// Cost of an optimal unlimited code: the sum of all merged weights.
uint64_t optimalCost(const std::vector<uint32_t>& freqs) {
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> q;
  for (uint32_t f : freqs) {
    if (f) q.push(f);
  }
  if (q.size() < 2) return q.empty() ? 0 : q.top();
  uint64_t total = 0;
  while (q.size() > 1) {
    const uint64_t a = q.top();
    q.pop();
    const uint64_t b = q.top();
    q.pop();
    total += a + b;
    q.push(a + b);
  }
  return total;
}

std::vector<uint8_t> build(const std::vector<uint32_t>& freqs, int maxBits) {
  std::vector<uint8_t> lengths(freqs.size());
  BuildCodeLengths(freqs, maxBits, lengths);
  return lengths;
}

TEST(HuffmanTest, CodesAreOptimalAndCompleteWhenShallow) {
  std::mt19937 rng(5);
  for (int i = 0; i < 200; ++i) {
    std::vector<uint32_t> freqs(286);
    const int used = 2 + int(rng() % 280);
    for (int k = 0; k < used; ++k) freqs[rng() % 286] = 1 + rng() % 1000;
    const std::vector<uint8_t> lengths = build(freqs, 15);
    EXPECT_EQ(kraft(lengths), 32768u);
    EXPECT_EQ(cost(freqs, lengths), optimalCost(freqs));
    for (size_t s = 0; s < freqs.size(); ++s) EXPECT_EQ(freqs[s] == 0, lengths[s] == 0);
  }
}

TEST(HuffmanTest, DeepCodesAreLimitedAndStayValid) {
  // Fibonacci frequencies make the optimal code as deep as there are symbols.
  struct Case {
    int Symbols, MaxBits;
  } cases[] = {{30, 15}, {286, 15}, {19, 7}, {25, 7}, {16, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Symbols) + " symbols, " + std::to_string(c.MaxBits) + " bits");
    std::vector<uint32_t> freqs(size_t(c.Symbols));
    uint32_t a = 1, b = 1;
    for (auto& f : freqs) {
      f = a;
      const uint32_t next = a + b > 0x7FFFFFF ? 0x7FFFFFF : a + b;
      a = b, b = next;
    }
    const std::vector<uint8_t> lengths = build(freqs, c.MaxBits);
    const int maxLen = *std::max_element(lengths.begin(), lengths.end());
    EXPECT_LE(maxLen, c.MaxBits);
    uint64_t sum = 0;
    for (uint8_t l : lengths) {
      ASSERT_GE(l, 1);
      sum += uint64_t(1) << (c.MaxBits - l);
    }
    EXPECT_LE(sum, uint64_t(1) << c.MaxBits);
    // More frequent symbols never get longer codes.
    for (size_t s = 1; s < lengths.size(); ++s) EXPECT_LE(lengths[s], lengths[s - 1]);
  }
}

TEST(HuffmanTest, LengthsFollowFrequencyThenSymbol) {
  // Leaves are ordered by rising frequency, ties by rising symbol, before the
  // tree is built: a symbol never gets a shorter code than a more frequent
  // one, nor than an equally frequent one above it. Frequencies of one to
  // four bytes and tables of a few symbols to all 286, with many ties.
  struct Case {
    int Symbols;
    uint32_t MaxFreq;
  } cases[] = {{19, 40},      {24, 3},          {25, 3},       {30, 200},
               {286, 5},      {286, 255},       {286, 256},    {286, 4096},
               {286, 70000},  {286, 0x1000000}, {100, 0xFFFFFFFF / 400}};
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Symbols) + " symbols up to " + std::to_string(c.MaxFreq));
    for (int round = 0; round < 20; ++round) {
      std::vector<uint32_t> freqs(size_t(c.Symbols));
      for (auto& f : freqs) f = rng() % 4 == 0 ? 0 : 1 + rng() % c.MaxFreq;
      const std::vector<uint8_t> lengths = build(freqs, 15);
      // Unless the limit clipped the code, it is optimal too.
      if (*std::max_element(lengths.begin(), lengths.end()) < 15) {
        EXPECT_EQ(cost(freqs, lengths), optimalCost(freqs));
      }
      for (size_t a = 0; a < freqs.size(); ++a) {
        for (size_t b = a + 1; b < freqs.size(); ++b) {
          if (freqs[a] == 0 || freqs[b] == 0) continue;
          if (freqs[a] <= freqs[b]) {
            EXPECT_GE(lengths[a], lengths[b]) << a << " " << b;
          } else {
            EXPECT_LE(lengths[a], lengths[b]) << a << " " << b;
          }
        }
      }
    }
  }
}

TEST(HuffmanTest, LoneOrNoSymbolGetsACompleteTwoCodeTable) {
  struct Case {
    std::vector<uint32_t> Freqs;
    std::vector<uint8_t> Want;
  } cases[] = {
      {{0, 0, 0, 0}, {1, 1, 0, 0}},
      {{0, 0, 9, 0}, {1, 0, 1, 0}},
      {{7, 0, 0, 0}, {1, 1, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(build(c.Freqs, 15), c.Want);
}

TEST(HuffmanTest, CanonicalCodesAreBitReversed) {
  // RFC 1951's example: lengths (3, 3, 3, 3, 3, 2, 4, 4) give codes
  // 010, 011, 100, 101, 110, 00, 1110, 1111.
  const std::vector<uint8_t> lengths = {3, 3, 3, 3, 3, 2, 4, 4};
  std::vector<uint16_t> codes(8);
  BuildCanonicalCodes(lengths, codes);
  const std::vector<uint16_t> want = {0b010, 0b110, 0b001, 0b101, 0b011, 0b00, 0b0111, 0b1111};
  EXPECT_EQ(codes, want);
}

}  // namespace
}  // namespace zorv::png
