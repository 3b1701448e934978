// Fuzzes the decoder of a sliced package's contour record (one layer
// member). Whatever the bytes, decoding must end with contours or an error,
// and contours it accepts must encode and decode back to themselves.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "slicer/renderer/layer/contour_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorv::layer;
  auto [area, err] = DecodeRecord(std::string_view(reinterpret_cast<const char*>(data), size));
  if (err) return 0;
  auto [bytes, eerr] = EncodeRecord(area);
  if (eerr) std::abort();  // accepted values must be writable
  auto [again, derr] = DecodeRecord(bytes);
  if (derr || again.Polygon.size() != area.Polygon.size()) std::abort();
  for (size_t i = 0; i < area.Polygon.size(); ++i) {
    const Polygon& a = area.Polygon[i];
    const Polygon& b = again.Polygon[i];
    if (a.Filled != b.Filled || std::memcmp(&a.Area, &b.Area, sizeof a.Area) != 0 ||
        a.Points.size() != b.Points.size() ||
        (!a.Points.empty() &&
         std::memcmp(a.Points.data(), b.Points.data(), a.Points.size() * sizeof a.Points[0]) != 0)) {
      std::abort();
    }
  }
  return 0;
}
