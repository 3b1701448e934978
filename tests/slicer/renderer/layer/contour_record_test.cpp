/*
 * Checks that EncodeRecord and DecodeRecord turn an Area of contours into CBOR bytes and back
 * without changing a single bit. It also checks that DecodeRecord refuses every malformed,
 * cut-short or over-promising input with a message that names the reason. Tests build Areas with
 * the helper P, or build CBOR by hand through nlohmann's ordered_json, then encode or decode.
 * ExpectSame compares the results byte by byte. Both calls return a value and an error as a pair,
 * and whenever the error is set the tests require the value half to be empty.
 */
#include "slicer/renderer/layer/contour_record.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace zorv::layer {
namespace {

using Json = nlohmann::ordered_json;

// Builds a Polygon in field order Points, Filled, Area so that each test case fits on one line;
// the point vector is moved in.
Polygon P(std::vector<poly::Point> points, bool filled, float area) {
  return Polygon{std::move(points), filled, area};
}

// Compares two Areas contour by contour. Sizes are asserted first so the index loops never read
// past either vector, and each failure message carries the contour index, or index:point.
void ExpectSame(const Area& got, const Area& want) {
  ASSERT_EQ(got.Polygon.size(), want.Polygon.size());
  for (size_t i = 0; i < want.Polygon.size(); ++i) {
    const Polygon& g = got.Polygon[i];
    const Polygon& w = want.Polygon[i];
    EXPECT_EQ(g.Filled, w.Filled) << i;
    // Bit for bit, so -0 stays -0 and the smallest floats survive.
    EXPECT_EQ(std::memcmp(&g.Area, &w.Area, sizeof(float)), 0) << i;
    ASSERT_EQ(g.Points.size(), w.Points.size()) << i;
    for (size_t k = 0; k < w.Points.size(); ++k) {
      // Points are compared as raw bytes as well, so a -0 coordinate must come back as -0 and a
      // denormal must not be flushed to zero; == would count 0 and -0 as equal.
      EXPECT_EQ(std::memcmp(&g.Points[k], &w.Points[k], sizeof(poly::Point)), 0) << i << ":" << k;
    }
  }
}

TEST(ContourRecord, RoundTripsExactly) {
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float huge = std::numeric_limits<float>::max();
  // The cases go from an empty Area, through a contour with no points, to a square holding a
  // triangular hole. The last case holds -0, the smallest denormal, the largest float in both
  // signs and values just off whole numbers, and any lossy encoding would alter these.
  const Area cases[] = {
      {},
      {{P({}, true, 0)}},
      {{P({{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true, 100),
        P({{12.5f, 12.5f}, {12.5f, 17.5f}, {17.5f, 17.5f}}, false, 12.5f)}},
      {{P({{0.1f, -0.0f}, {tiny, -tiny}, {huge, -huge}, {3840.999f, 2159.001f}}, false, 1e-7f)}},
  };
  for (const Area& a : cases) {
    // Each case must encode without error and decode back to exactly what went in.
    auto [bytes, err] = EncodeRecord(a);
    ASSERT_FALSE(err) << err.message();
    auto [back, derr] = DecodeRecord(bytes);
    ASSERT_FALSE(derr) << derr.message();
    ExpectSame(back, a);
  }
}

TEST(ContourRecord, IsCBORWithTheRecordsFieldNames) {
  const Area a{{P({{1, 2}, {3, 4}}, true, 0.5f)}};
  auto [bytes, err] = EncodeRecord(a);
  ASSERT_FALSE(err);
  // Any CBOR reader can take it apart.
  const Json j = Json::from_cbor(bytes);
  // Ordered json keeps keys in the order they were read, so the dump shows the fields as Polygon,
  // then Points, Filled, Area. It also shows the points as one flat list of x, y pairs, not nested
  // pairs.
  EXPECT_EQ(j.dump(), R"({"Polygon":[{"Points":[1.0,2.0,3.0,4.0],"Filled":true,"Area":0.5}]})");
  // Every number is a single-precision float of 5 bytes: the map and list
  // heads, the keys, four coordinates, the bool and the area make 57.
  EXPECT_EQ(bytes.size(), 57u);
}

TEST(ContourRecord, EncodingRefusesNumbersTheReaderWouldRefuse) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The first case hides its NaN in the second contour, so the encoder must check every contour
  // and not only the first one. The other cases put an infinity in a coordinate and a NaN in the
  // area.
  const Area cases[] = {
      {{P({{1, 1}}, true, 1), P({{nan, 1}}, true, 1)}},
      {{P({{1, inf}}, true, 1)}},
      {{P({{1, 1}}, true, nan)}},
  };
  for (const Area& a : cases) {
    auto [bytes, err] = EncodeRecord(a);
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find("not a finite number"), std::string::npos) << err.message();
    // A refused encoding must hand back no bytes at all, not part of a record.
    EXPECT_TRUE(bytes.empty());
  }
}

// Encodes any JSON value as CBOR, so records can be built in shapes and types the encoder itself
// never writes.
std::string Cbor(const Json& j) {
  std::string out;
  Json::to_cbor(j, out);
  return out;
}

// Builds one contour map. Every field is a Json, so a case can pass a wrong type such as a text
// for Area, and the defaults make a valid contour when only Points matters.
Json Contour(Json points, Json filled = true, Json area = 1.5) {
  Json c = Json::object();
  c["Points"] = std::move(points);
  c["Filled"] = std::move(filled);
  c["Area"] = std::move(area);
  return c;
}

// Wraps any value, of whatever type, as the Polygon field of a top-level map.
Json Record(Json list) {
  Json r = Json::object();
  r["Polygon"] = std::move(list);
  return r;
}

TEST(ContourRecord, MalformedRecordsAreRefusedWithTheReason) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Three variants of a valid record: a contour missing Filled, a contour with an extra field, and
  // a top level with a field besides Polygon.
  Json missingFilled = Contour({1.0, 2.0});
  missingFilled.erase("Filled");
  Json extra = Contour({1.0, 2.0});
  extra["Colour"] = "red";
  Json otherTop = Record(Json::array());
  otherTop["Layer"] = 3.0;

  struct Case {
    std::string what;
    std::string bytes;
    std::string reason;  // part of the message
  };
  // Contours are counted from 1, so the NaN in the second contour is reported as contour 2.
  // Integer coordinates and 1e300 are valid CBOR but are still refused, the latter because it has
  // no finite float value. An otherwise valid record followed by one stray byte must fail as well.
  const std::vector<Case> cases = {
      {"empty", "", "unexpected end of input"},
      {"JSON text", R"({"Polygon":[]})", "CBOR"},
      {"a list at the top", Cbor(Json::array()), "list"},
      {"no Polygon", Cbor(Json::object()), "no Polygon list"},
      {"an unknown top field", Cbor(otherTop), "\"Layer\""},
      {"Polygon not a list", Cbor(Record(3.5)), "Polygon holds a number"},
      {"a contour not a map", Cbor(Record(Json::array({Contour({1.0, 2.0}), 1.5}))), "in the Polygon list"},
      {"a missing field", Cbor(Record(Json::array({missingFilled}))), "contour 1 lacks Filled"},
      {"an unknown field", Cbor(Record(Json::array({extra}))), "contour 1 has a field \"Colour\""},
      {"integer coordinates", Cbor(Record(Json::array({Contour({1, 2})}))), "an integer among its coordinates"},
      {"odd coordinates", Cbor(Record(Json::array({Contour({1.0, 2.0, 3.0})}))), "odd number of coordinates"},
      {"nested points", Cbor(Record(Json::array({Contour(Json::array({Json::array({1.0, 2.0})}))}))), "contour 1 has a list among"},
      {"NaN coordinate", Cbor(Record(Json::array({Contour({1.0, 2.0}), Contour({nan, 2.0})}))), "contour 2 has a coordinate that is not a finite number"},
      {"infinite coordinate", Cbor(Record(Json::array({Contour({1.0, -inf})}))), "not a finite number"},
      {"coordinate beyond float", Cbor(Record(Json::array({Contour({1e300, 0.0})}))), "not a finite number"},
      {"NaN area", Cbor(Record(Json::array({Contour({1.0, 2.0}, true, nan)}))), "area that is not a finite number"},
      {"Filled not a bool", Cbor(Record(Json::array({Contour({1.0, 2.0}, 1.0)}))), "Filled should be a bool"},
      {"Area a text", Cbor(Record(Json::array({Contour({1.0, 2.0}, true, "big")}))), "Area should be a number"},
      {"trailing bytes", Cbor(Record(Json::array())) + "x", "end of input"},
  };
  for (const Case& c : cases) {
    auto [area, err] = DecodeRecord(c.bytes);
    ASSERT_TRUE(err) << c.what;
    EXPECT_NE(err.message().find(c.reason), std::string::npos) << c.what << ": " << err.message();
    // On every failure the Area comes back empty, even when earlier contours had already been
    // read, as in the NaN case.
    EXPECT_TRUE(area.Polygon.empty()) << c.what;
  }
}

TEST(ContourRecord, EveryCutShortRecordIsRefused) {
  Area a;
  a.Polygon.push_back(P({{1, 2}, {3, 4}, {5, 6}}, true, 2));
  a.Polygon.push_back(P({{7, 8}}, false, 0));
  auto [bytes, err] = EncodeRecord(a);
  ASSERT_FALSE(err);
  // Cuts a valid two-contour record at every length from zero up to one byte short, so the end of
  // input must be noticed inside every head, key, number and list.
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_TRUE(DecodeRecord(std::string_view(bytes).substr(0, n)).second) << n;
  }
}

TEST(ContourRecord, CountsThatPromiseMoreThanTheBytesHoldAreRefused) {
  // {"Polygon": [ ... } with a list length of 2^62, then {"Points": [...]}
  // with a coordinate count of 2^40, each followed by nothing.
  const std::string head = "\xA1\x67Polygon";
  const std::string manyContours = head + std::string("\x9B\x40\x00\x00\x00\x00\x00\x00\x00", 9);
  const std::string manyPoints =
      head + "\x81\xA3\x66Points" + std::string("\x9B\x00\x00\x01\x00\x00\x00\x00\x00", 9);
  // Both inputs end right after their count. The message must say that the count promises more
  // than the input holds, not merely report the end of the input.
  for (const std::string& bytes : {manyContours, manyPoints}) {
    auto [area, err] = DecodeRecord(bytes);
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find("promises"), std::string::npos) << err.message();
  }
}

TEST(ContourRecord, DeepNestingStopsAtTheFirstLevelOutOfPlace) {
  // A million nested lists would overflow the stack of a recursive reader
  // that followed them.
  const std::string bytes(1000000, '\x81');
  // The decoder has to fail at the first level, where a list stands in place of the top-level map,
  // so its message names a list.
  auto [area, err] = DecodeRecord(bytes);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("list"), std::string::npos) << err.message();
}

}  // namespace
}  // namespace zorv::layer
