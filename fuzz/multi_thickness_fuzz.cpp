// Fuzzes the reading of a multi-thickness text and the schedule built from
// it over a model whose height range also comes from the bytes. Whatever the
// text, the schedule must end, and a schedule that is not refused must grow
// strictly, stay finite and reach the model's top within one of its layers.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "slicer/renderer/multi_thickness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorv::renderer;
  // The first 8 bytes, when there are that many, give the model's range.
  float base = 0, top = 10;
  if (size >= 8) {
    std::memcpy(&base, data, 4);
    std::memcpy(&top, data + 4, 4);
    data += 8;
    size -= 8;
    if (!std::isfinite(base) || !std::isfinite(top)) return 0;
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const MultiThicknessText read = ReadMultiThickness(text);
  for (const ThicknessPart& p : read.Parts) {
    if (!std::isfinite(p.UpTo_mm) || !std::isfinite(p.Thickness_um)) std::abort();
  }
  auto [tops, err] = MultiThicknessHeights(read, base, top, 20000);
  if (err) {
    if (!tops.empty() || err.message().find("MultiThickness") == std::string::npos) std::abort();
    return 0;
  }
  float below = 0;
  for (float t : tops) {
    if (!std::isfinite(t) || !(t > below)) std::abort();
    below = t;
  }
  if (!tops.empty()) {
    const float last = tops.size() > 1 ? tops.back() - tops[tops.size() - 2] : tops.back();
    const float end = base + tops.back();
    if (double(top) - end > double(last) * 1.001 + 1e-6) std::abort();
  }
  return 0;
}
