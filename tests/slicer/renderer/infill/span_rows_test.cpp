#include "slicer/renderer/infill/span_rows.h"

#include <gtest/gtest.h>

namespace zorv::infill {
namespace {

TEST(SpanRows, RowsOfSpansJoinedWhereTheyTouch) {
  SpanRows s;
  s.Add(2, 5);
  s.Add(5, 7);  // touches: one span
  s.Add(9, 9);  // empty: dropped
  s.Add(10, 12);
  s.EndRow();
  s.EndRow();  // an empty row
  s.Add(0, 1);
  s.EndRowsTo(5);
  ASSERT_EQ(s.Rows(), 5);
  EXPECT_EQ(std::vector<Span>(s.Row(0).begin(), s.Row(0).end()), (std::vector<Span>{{2, 7}, {10, 12}}));
  EXPECT_TRUE(s.Row(1).empty());
  EXPECT_EQ(s.Row(2).size(), 1u);
  EXPECT_TRUE(s.Row(4).empty());
  EXPECT_TRUE(s.Row(5).empty());  // beyond the rows
  EXPECT_EQ(s.Pixels(), 5 + 2 + 1);

  std::vector<uint8_t> bytes;
  s.AppendTo(bytes);
  std::span<const uint8_t> in(bytes);
  SpanRows back;
  ASSERT_TRUE(back.ReadFrom(in));
  EXPECT_EQ(back, s);
  std::span<const uint8_t> cut(bytes.data(), bytes.size() - 1);
  EXPECT_FALSE(back.ReadFrom(cut));
  EXPECT_EQ(back, s);  // unchanged by a failed read
}

}  // namespace
}  // namespace zorv::infill
