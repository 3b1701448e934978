#include "slicer/renderer/infill/pattern.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorv::infill {
namespace {

// Drawn a band of rows at a time, the honeycomb is the whole picture's rows,
// byte for byte: lines that cross a band's edge, caps and overlaps included.
TEST(HoneycombRows, AreTheRowsOfTheWholePicture) {
  struct Case {
    int64_t w, h, line, gap, band;
    format::RGBA fill, blank;
  } cases[] = {
      {200, 150, 3, 40, 64, {255, 255, 255, 255}, {0, 0, 0, 255}},
      {173, 97, 1, 20, 7, {200, 200, 200, 255}, {20, 20, 20, 255}},
      {130, 121, 6, 25, 1, {255, 40, 0, 255}, {0, 40, 90, 255}},
      {64, 300, 4, 33, 50, {255, 255, 255, 255}, {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " line " << c.line << " gap " << c.gap);
    const std::vector<uint8_t> whole = hexagonGenerate(c.w, c.h, c.fill, c.line, c.gap, c.blank);
    const size_t row = static_cast<size_t>(c.w) * 4;
    for (int64_t y0 = 0; y0 < c.h; y0 += c.band) {
      const int64_t rows = std::min(c.band, c.h - y0);
      const std::vector<uint8_t> band = HoneycombRows(c.w, c.h, y0, rows, c.fill, c.line, c.gap, c.blank);
      ASSERT_EQ(band.size(), row * static_cast<size_t>(rows));
      const std::vector<uint8_t> want(whole.begin() + static_cast<std::ptrdiff_t>(row * static_cast<size_t>(y0)),
                                      whole.begin() + static_cast<std::ptrdiff_t>(row * static_cast<size_t>(y0 + rows)));
      ASSERT_EQ(band, want) << "rows from " << y0;
    }
  }
}

}  // namespace
}  // namespace zorv::infill
