/*
 * Tests the SLC parser and its counting scan on byte streams built in memory with the slc_bytes.h
 * helpers. Each stream is wrapped in an Over so a BufferedReader reads it. A Parser must have
 * SkipHeader called before Next; each Next fills a contour::Layer and returns kLayer per record,
 * then kEnd at the end marker or kEndOfData when the bytes run out. Scan walks the same records
 * and returns a Summary of counts, bounding box, spacing and end status. Cases cover header-end
 * detection, truncation at every byte, counts that promise more than the data holds, the vertex
 * limit and non-finite coordinates.
 */
#include "slicer/format/slc/parse.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "slicer/format/slc/slc_bytes.h"

namespace zorv::slc {
namespace {

using testing::PutBoundary;
using testing::PutEnd;
using testing::PutF;
using testing::PutLayer;
using testing::Put32;
using testing::SlcFile;
using testing::SlcHeader;
using testing::SlcLayer;
using testing::SlcSquare;

// Holds the bytes beside the reader so the string outlives every read. bytes is declared first, so
// it is built before r is pointed at it.
struct Over {
  std::string bytes;
  format::BufferedReader r;
  explicit Over(std::string b) : bytes(std::move(b)) { r.ResetMemory(bytes); }
};

// A layer with a 10 mm square and a hole in it, the hole with two gaps
// whose entries must be skipped.
std::vector<SlcLayer> TwoLayers() {
  // The hole is clockwise. Its Gaps of 2 make PutBoundary append 16 filler bytes after its points,
  // and layer 2 reads correctly only if the parser steps over them.
  SlcLayer a{0.05f, {SlcSquare(0, 0, 10, 10), SlcSquare(4, 4, 6, 6, false)}};
  a.Boundaries[1].Gaps = 2;
  SlcLayer b{0.15f, {SlcSquare(1, 2, 9, 8)}};
  return {a, b};
}

TEST(SlcParser, ReadsLayersOfBoundariesAndSkipsGapEntries) {
  Over in(SlcFile(TwoLayers()));
  Parser p(in.r);
  ASSERT_TRUE(p.SkipHeader());
  contour::Layer l;
  ASSERT_EQ(p.Next(l), Status::kLayer);
  EXPECT_EQ(l.Number, 1);
  EXPECT_FLOAT_EQ(l.Z_mm, 0.05f);
  EXPECT_EQ(p.Boundaries(), 2u);
  ASSERT_EQ(l.Contours.size(), 2u);
  // SlcSquare closes each square by repeating its first point, so a contour holds 5 points, not 4.
  EXPECT_EQ(l.Contours[0].Count, 5u);
  // A clockwise square runs (4,4), (4,6), …, so index 1 is {4, 6}.
  EXPECT_EQ(l.PointsOf(l.Contours[1])[1], (contour::PointMM{4, 6}));
  ASSERT_EQ(p.Next(l), Status::kLayer);
  EXPECT_EQ(l.Number, 2);
  EXPECT_FLOAT_EQ(l.Z_mm, 0.15f);
  ASSERT_EQ(l.Contours.size(), 1u);
  EXPECT_EQ(l.PointsOf(l.Contours[0])[0], (contour::PointMM{1, 2}));
  EXPECT_EQ(p.Next(l), Status::kEnd);
  // After the end marker the offset equals the input length, so no byte is left unread.
  EXPECT_EQ(p.Offset(), in.bytes.size());
}

TEST(SlcScan, CountsMeasuresAndTakesTheSpacing) {
  Over in(SlcFile(TwoLayers()));
  const Summary s = Scan(in.r);
  EXPECT_TRUE(s.Header);
  EXPECT_EQ(s.End, Status::kEnd);
  EXPECT_EQ(s.Layers, 2);
  // Two 5-point squares in layer 1 plus one in layer 2 give 15.
  EXPECT_EQ(s.Vertices, 15);
  EXPECT_EQ(s.Box.Xmin, 0);
  EXPECT_EQ(s.Box.Xmax, 10);
  EXPECT_EQ(s.Box.Ymax, 10);
  EXPECT_FLOAT_EQ(s.Box.Zmin, 0.05f);
  EXPECT_FLOAT_EQ(s.Box.Zmax, 0.15f);
  ASSERT_TRUE(s.HasSpacing);
  // The only consecutive pair is 0.15 - 0.05 = 0.1, so the minimum and maximum spacing agree.
  EXPECT_FLOAT_EQ(s.MinSpacing_mm, 0.1f);
  EXPECT_FLOAT_EQ(s.MaxSpacing_mm, 0.1f);
}

TEST(SlcParser, HeaderEndsAtTheFirstCrLfSubAndTheTableIsSkipped) {
  struct Case {
    std::string header;
    uint8_t entries;
  };
  const Case cases[] = {
      {"-SLCVER 2.0\r\n\x1a", 0},
      {"-SLCVER 2.0\r\n\x1a", 3},
      // A CR that is not followed by LF, and CR LF not followed by SUB, are
      // text.
      {"a\rb\r\nc\r\n\x1a", 1},
      {"", 1},
  };
  for (const Case& c : cases) {
    std::string s = c.header;
    if (c.header.empty()) s = "\r\n\x1a";
    // The reserved block is all CR. A header end is detected only before it, so these bytes must
    // not shift where the table starts.
    s.append(256, '\r');  // reserved bytes are never taken for a header end
    s.push_back(static_cast<char>(c.entries));
    // Each sampling entry is 16 bytes. Filling them with SUB checks that SUB inside the table is
    // not taken for a header end.
    s.append(size_t{c.entries} * 16, '\x1a');
    PutLayer(s, {0.5f, {SlcSquare(0, 0, 1, 1)}});
    PutEnd(s);
    Over in(s);
    const Summary sum = Scan(in.r);
    EXPECT_EQ(sum.Layers, 1) << c.header;
    EXPECT_EQ(sum.End, Status::kEnd) << c.header;
    // Xmax of 1 shows the layer's coordinates were read from the right offset.
    EXPECT_EQ(sum.Box.Xmax, 1) << c.header;
  }
}

TEST(SlcParser, HeaderWithoutEndBytesIsGivenUpAfterAbout2048Bytes) {
  // 2049 bytes of text use up the budget; the reserved block follows.
  std::string s(2049, 'x');
  s.append(256, '\0');
  s.push_back(0);  // no sampling entries
  PutLayer(s, {0.5f, {SlcSquare(0, 0, 3, 3)}});
  PutEnd(s);
  Over in(s);
  Parser p(in.r);
  ASSERT_TRUE(p.SkipHeader());
  // 2049 text bytes, then the 256-byte reserved block, then the one entry-count byte of zero: the
  // header search stopped on its budget, and the reserved block was still skipped.
  EXPECT_EQ(p.Offset(), 2049u + 256 + 1);
  contour::Layer l;
  ASSERT_EQ(p.Next(l), Status::kLayer);
  // Index 2 of the counter-clockwise square (0,0)-(3,3) is its far corner {3, 3}.
  EXPECT_EQ(l.PointsOf(l.Contours[0])[2], (contour::PointMM{3, 3}));
}

TEST(SlcScan, EveryTruncationKeepsTheCompleteLayers) {
  const std::vector<SlcLayer> layers = TwoLayers();
  const std::string header = SlcHeader();
  std::string full = header;
  std::vector<size_t> ends;  // where each layer record ends
  for (const auto& l : layers) {
    PutLayer(full, l);
    ends.push_back(full.size());
  }
  PutEnd(full);
  // Every prefix, from empty to the whole file, is scanned.
  for (size_t n = 0; n <= full.size(); ++n) {
    Over in(full.substr(0, n));
    const Summary s = Scan(in.r);
    int64_t complete = 0;
    // A layer counts only if its whole record lies inside the prefix.
    for (size_t e : ends) complete += e <= n ? 1 : 0;
    EXPECT_EQ(s.Header, n >= header.size()) << n;
    EXPECT_EQ(s.Layers, complete) << n;
    // Only the full input reaches the marker; any shorter prefix ends with kEndOfData.
    EXPECT_EQ(s.End, n == full.size() ? Status::kEnd : Status::kEndOfData) << n;
  }
}

TEST(SlcParser, CountsThatPromiseMoreThanTheDataEndAtTheEndOfTheData) {
  struct Case {
    const char* name;
    std::string tail;
  };
  std::vector<Case> cases;
  {
    std::string s;
    PutF(s, 0.1f);
    Put32(s, 1);
    // Only three vertices follow this promise of 999999.
    Put32(s, 999999);  // vertices promised
    Put32(s, 0);
    for (int k = 0; k < 3; ++k) {
      PutF(s, 1);
      PutF(s, 2);
    }
    cases.push_back({"vertices", s});
  }
  {
    std::string s;
    PutF(s, 0.1f);
    // A boundary count near 2^32, followed by just one boundary.
    Put32(s, 0xFFFFFFF0u);  // boundaries promised
    PutBoundary(s, SlcSquare(0, 0, 1, 1));
    cases.push_back({"boundaries", s});
  }
  {
    std::string s;
    PutF(s, 0.1f);
    Put32(s, 1);
    Put32(s, 4);
    // The gap count is the largest uint32, with no gap bytes after the points.
    Put32(s, 0xFFFFFFFFu);  // gaps promised
    for (int k = 0; k < 4; ++k) {
      PutF(s, 1);
      PutF(s, static_cast<float>(k));
    }
    cases.push_back({"gaps", s});
  }
  for (const Case& c : cases) {
    std::string bytes = SlcHeader();
    PutLayer(bytes, {0.05f, {SlcSquare(0, 0, 1, 1)}});
    bytes += c.tail;
    Over in(bytes);
    Parser p(in.r);
    ASSERT_TRUE(p.SkipHeader());
    contour::Layer l;
    EXPECT_EQ(p.Next(l), Status::kLayer) << c.name;
    EXPECT_EQ(p.Next(l), Status::kEndOfData) << c.name;
    // Memory follows the bytes that are there, not the count.
    EXPECT_LE(l.Points.capacity() * sizeof(contour::PointMM), bytes.size() + (size_t{1} << 18))
        << c.name;
    EXPECT_EQ(p.Offset(), bytes.size()) << c.name;
  }
}

TEST(SlcParser, AMillionVerticesAreReadAndOneMoreIsRefused) {
  for (const uint32_t n : {kMaxVertices, kMaxVertices + 1}) {
    std::string s = SlcHeader();
    PutF(s, 0.1f);
    Put32(s, 1);
    Put32(s, n);
    Put32(s, 0);
    // In the over-limit case no vertex bytes are written, so the refusal comes from the count
    // alone.
    if (n <= kMaxVertices) {
      for (uint32_t k = 0; k < n; ++k) {
        PutF(s, static_cast<float>(k % 1000));
        PutF(s, static_cast<float>(k / 1000));
      }
    }
    PutEnd(s);
    Over in(s);
    Parser p(in.r);
    ASSERT_TRUE(p.SkipHeader());
    contour::Layer l;
    if (n <= kMaxVertices) {
      ASSERT_EQ(p.Next(l), Status::kLayer);
      EXPECT_EQ(l.Points.size(), n);
      // The last vertex k = n - 1 gives {999, 999} at the limit of a million that the test name
      // states.
      EXPECT_EQ(l.Points.back(), (contour::PointMM{999, 999}));
      EXPECT_EQ(p.Next(l), Status::kEnd);
    } else {
      EXPECT_EQ(p.Next(l), Status::kTooManyPoints);
      EXPECT_EQ(p.RefusedVertices(), n);
      const Summary sum = [&] {
        Over again(s);
        return Scan(again.r);
      }();
      EXPECT_EQ(sum.End, Status::kTooManyPoints);
      EXPECT_EQ(sum.Layers, 0);
      // Only the layer's Z and boundary count (8 bytes) are consumed; the scan reports its end at
      // the refused boundary's vertex count.
      EXPECT_EQ(sum.EndOffset, SlcHeader().size() + 8);
    }
  }
}

TEST(SlcParser, BoundariesWithoutVerticesAddNoContour) {
  std::string s = SlcHeader();
  PutLayer(s, {0.05f, {{}, SlcSquare(0, 0, 1, 1), {}}});
  PutEnd(s);
  Over in(s);
  Parser p(in.r);
  ASSERT_TRUE(p.SkipHeader());
  contour::Layer l;
  ASSERT_EQ(p.Next(l), Status::kLayer);
  // All three boundary records are counted, but only the one with points becomes a contour.
  EXPECT_EQ(p.Boundaries(), 3u);
  EXPECT_EQ(l.Contours.size(), 1u);
}

TEST(SlcScan, NonFiniteCoordinatesAreCountedButNotMeasured) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  testing::SlcBoundary bad;
  // The NaN point keeps the whole boundary out of the box, even its finite (100, 100), yet its 3
  // points are still counted: 5 + 3 = 8.
  bad.Points = {{0, 0}, {nan, 100}, {100, 100}};
  Over in(SlcFile({{0.05f, {SlcSquare(0, 0, 2, 2), bad}}}));
  const Summary s = Scan(in.r);
  EXPECT_EQ(s.Vertices, 8);
  EXPECT_EQ(s.Box.Xmax, 2);
  EXPECT_EQ(s.Box.Ymax, 2);
}

}  // namespace
}  // namespace zorv::slc
