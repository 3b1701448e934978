/*
 * Turns a layer's contours into a CBOR record and back. The record has the form {Polygon:
 * [{Points: [x, y, ...], Filled: bool, Area: number}, ...]}. EncodeRecord checks that every number
 * is finite, builds an ordered JSON tree and writes it with nlohmann's CBOR writer. DecodeRecord
 * feeds the bytes through nlohmann's SAX parser into RecordReader, a state machine that accepts
 * only this shape and fills in an Area as events arrive. Any failure yields an empty Area and the
 * first error message.
 */
#include "slicer/renderer/layer/contour_record.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

namespace zorv::layer {
namespace {

using Json = nlohmann::ordered_json;

bool Finite(float v) { return std::isfinite(v); }

// Walks the CBOR events of one record and builds the contours. Every event
// is checked against the one form a record has, so the parse stops at the
// first value out of place and never nests deeper than the record does.
class RecordReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // size is the record's length in bytes, which bounds every count a list or map header declares.
  explicit RecordReader(size_t size) : size_(size) {}

  Area area;
  std::string error;

  // Nulls, integers, texts and byte strings never appear in a record, so each is refused with a
  // message saying where it turned up.
  bool null() { return refuse("a null value"); }
  // A bool is accepted only as the value of Filled; after it the reader goes back to the contour's
  // map to await the next key.
  bool boolean(bool v) {
    if (at_ != At::kFilled) return refuse("a bool");
    current().Filled = v;
    at_ = At::kPolygon;
    return true;
  }
  bool number_integer(number_integer_t) { return refuse("an integer"); }
  bool number_unsigned(number_unsigned_t) { return refuse("an integer"); }
  // A float is either a coordinate, inside the Points list, or the value of Area. Anything that is
  // not finite after narrowing to float is rejected. EncodeRecord writes every value as a double,
  // so it never produces the integers refused above.
  bool number_float(number_float_t v, const string_t&) {
    const auto f = static_cast<float>(v);
    if (at_ == At::kPoints) {
      if (!Finite(f)) return fail(where() + " has a coordinate that is not a finite number");
      coords_.push_back(f);
      return true;
    }
    if (at_ == At::kArea) {
      if (!Finite(f)) return fail(where() + " has an area that is not a finite number");
      current().Area = f;
      at_ = At::kPolygon;
      return true;
    }
    return refuse("a number");
  }
  bool string(string_t&) { return refuse("a text"); }
  bool binary(binary_t&) { return refuse("a byte string"); }

  // A map is either the record itself, accepted only at the start, or a new contour inside the
  // list. A new contour gets an empty Polygon appended and its mask of seen keys cleared.
  bool start_object(size_t n) {
    if (!fits(n, 1, "map")) return false;
    if (at_ == At::kStart) {
      at_ = At::kTop;
      return true;
    }
    if (at_ == At::kList) {
      area.Polygon.emplace_back();
      seen_ = 0;
      at_ = At::kPolygon;
      return true;
    }
    return refuse("a map");
  }
  bool end_object() {
    if (at_ == At::kPolygon) {
      // The message names the first missing key in the order Points, Filled, Area. For example,
      // seen = Points|Area reports "Filled".
      if (seen_ != (kPoints | kFilled | kArea)) {
        return fail(where() + " lacks " + (seen_ & kPoints ? (seen_ & kFilled ? "Area" : "Filled") : "Points"));
      }
      at_ = At::kList;
      return true;
    }
    if (at_ == At::kTop) {
      if (!hasList_) return fail("the record has no Polygon list");
      at_ = At::kEnd;
      return true;
    }
    return refuse("the end of a map");
  }
  bool key(string_t& k) {
    if (at_ == At::kTop) {
      // Only the key "Polygon" is allowed at the top, and only once.
      if (k != "Polygon" || hasList_) return fail("the record has a field \"" + k + "\" out of place");
      hasList_ = true;
      at_ = At::kListValue;
      return true;
    }
    if (at_ == At::kPolygon) {
      // Each contour key maps to one bit in seen. An unknown key or a repeated one fails, so each
      // contour holds each key at most once.
      const unsigned field = k == "Points" ? kPoints : k == "Filled" ? kFilled : k == "Area" ? kArea : 0;
      if (field == 0 || (seen_ & field) != 0) {
        return fail(where() + " has a field \"" + k + "\" out of place");
      }
      seen_ |= field;
      at_ = field == kPoints ? At::kPointsValue : field == kFilled ? At::kFilled : At::kArea;
      return true;
    }
    return refuse("a key");
  }
  // A declared length is used to reserve memory only after fits accepts it; an indefinite length
  // reserves nothing.
  bool start_array(size_t n) {
    if (at_ == At::kListValue) {
      if (!fits(n, kLeastContourBytes, "contour list")) return false;
      if (n != kUnknown) area.Polygon.reserve(n);
      at_ = At::kList;
      return true;
    }
    if (at_ == At::kPointsValue) {
      if (!fits(n, kLeastNumberBytes, "coordinate list")) return false;
      coords_.clear();
      if (n != kUnknown) coords_.reserve(n);
      at_ = At::kPoints;
      return true;
    }
    return refuse("a list");
  }
  bool end_array() {
    if (at_ == At::kPoints) {
      // Coordinates come in x, y pairs: six numbers become three points, while five fail.
      if (coords_.size() % 2 != 0) return fail(where() + " has an odd number of coordinates");
      std::vector<poly::Point>& points = current().Points;
      points.resize(coords_.size() / 2);
      for (size_t i = 0; i < points.size(); ++i) points[i] = {coords_[2 * i], coords_[2 * i + 1]};
      at_ = At::kPolygon;
      return true;
    }
    if (at_ == At::kList) {
      at_ = At::kTop;
      return true;
    }
    return refuse("the end of a list");
  }
  // An error the reader already recorded takes precedence over the parser's own message.
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (error.empty()) error = e.what();
    return false;
  }

 private:
  enum class At {
    kStart,       // before the record
    kTop,         // in the record's map, before a key
    kListValue,   // after "Polygon"
    kList,        // in the contour list
    kPolygon,     // in a contour's map, before a key
    kPointsValue, // after "Points"
    kPoints,      // in the coordinate list
    kFilled,      // after "Filled"
    kArea,        // after "Area"
    kEnd,         // after the record
  };
  static constexpr unsigned kPoints = 1, kFilled = 2, kArea = 4;
  static constexpr size_t kUnknown = static_cast<size_t>(-1);  // a list of indefinite length
  // The shortest float (half precision) takes 3 bytes; the shortest contour
  // a map header, the three keys (7 + 7 + 5 bytes), an empty list, a bool
  // and a float.
  static constexpr size_t kLeastNumberBytes = 3;
  // These sum to 25 bytes, so a 100-byte record may declare at most 4 contours.
  static constexpr size_t kLeastContourBytes = 1 + 7 + 1 + 7 + 1 + 5 + 3;

  Polygon& current() { return area.Polygon.back(); }
  // Numbered from 1, because it is called after the current contour has been appended.
  std::string where() const { return "contour " + std::to_string(area.Polygon.size()); }

  // A count whose entries cannot fit in the record's bytes is a lie;
  // refusing it keeps the count from sizing anything. minBytes is the least
  // one entry can take.
  bool fits(size_t n, size_t minBytes, const char* what) {
    // Example: in a 100-byte record a coordinate list may declare up to 100 / 3 = 33 entries; a
    // declared 40 is refused.
    if (n == kUnknown || n <= size_ / minBytes) return true;
    return fail("a " + std::string(what) + " promises " + std::to_string(n) +
                " entries in a record of " + std::to_string(size_) + " bytes");
  }
  bool fail(std::string reason) {
    if (error.empty()) error = std::move(reason);
    return false;
  }
  // Value states name the type that was expected there, while container states name the place.
  bool refuse(const char* what) {
    const char* place = "";
    switch (at_) {
      case At::kStart: place = "where the record should start"; break;
      case At::kTop: case At::kEnd: place = "in the record's map"; break;
      case At::kListValue: return fail(std::string("Polygon holds ") + what + " instead of a list");
      case At::kList: place = "in the Polygon list"; break;
      case At::kPolygon: return fail(where() + " holds " + what + " out of place");
      case At::kPointsValue: return fail(where() + " has " + what + " instead of a list of Points");
      case At::kPoints: return fail(where() + " has " + what + " among its coordinates");
      case At::kFilled: return fail(where() + " has " + what + " where Filled should be a bool");
      case At::kArea: return fail(where() + " has " + what + " where Area should be a number");
    }
    return fail(std::string("the record holds ") + what + " " + place);
  }

  size_t size_;
  At at_ = At::kStart;
  unsigned seen_ = 0;
  bool hasList_ = false;
  std::vector<float> coords_;  // the current contour's coordinates
};

}  // namespace

// The first non-finite area or coordinate stops the encoding, and the error names the contour by
// its 1-based index, matching the numbering of decode errors.
std::pair<std::string, Error> EncodeRecord(const Area& area) {
  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(area.Polygon.size());
  for (size_t i = 0; i < area.Polygon.size(); ++i) {
    const Polygon& p = area.Polygon[i];
    if (!Finite(p.Area)) {
      return {"", Error("contour " + std::to_string(i + 1) + " has an area that is not a finite number")};
    }
    Json coords = Json::array();
    auto& c = coords.get_ref<Json::array_t&>();
    c.reserve(p.Points.size() * 2);
    for (const poly::Point& v : p.Points) {
      if (!Finite(v.X) || !Finite(v.Y)) {
        return {"", Error("contour " + std::to_string(i + 1) +
                          " has a coordinate that is not a finite number")};
      }
      c.emplace_back(static_cast<double>(v.X));
      c.emplace_back(static_cast<double>(v.Y));
    }
    Json polygon = Json::object();
    polygon["Points"] = std::move(coords);
    polygon["Filled"] = p.Filled;
    polygon["Area"] = static_cast<double>(p.Area);
    list.push_back(std::move(polygon));
  }
  Json record = Json::object();
  record["Polygon"] = std::move(list);
  // The CBOR writer may throw; its message is passed on as an error.
  try {
    std::string out;
    Json::to_cbor(record, out);
    return {std::move(out), Error()};
  } catch (const std::exception& e) {
    return {"", Error(std::string("cannot encode the contours: ") + e.what())};
  }
}

std::pair<Area, Error> DecodeRecord(std::string_view bytes) {
  RecordReader reader(bytes.size());
  bool ok = false;
  try {
    // sax_parse returns false as soon as a handler does; an exception thrown during parsing is
    // caught and kept as the error unless one is already recorded.
    ok = Json::sax_parse(bytes.begin(), bytes.end(), &reader, nlohmann::json::input_format_t::cbor);
  } catch (const std::exception& e) {
    if (reader.error.empty()) reader.error = e.what();
  }
  // Either signal of failure discards whatever contours were built so far.
  if (!ok || !reader.error.empty()) {
    return {Area(), Error(reader.error.empty() ? "the record does not decode" : reader.error)};
  }
  return {std::move(reader.area), Error()};
}

}  // namespace zorv::layer
