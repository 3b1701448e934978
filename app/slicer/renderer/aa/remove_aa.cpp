#include "slicer/renderer/aa/remove_aa.h"

#include <array>
#include <cmath>

#include "slicer/renderer/aa/lanes.h"

namespace zorv::aa {
namespace {

// Per-lane constants of the snapping rule. A channel whose fill is darker than
// its blank is compared on inverted values (255 - v), which turns "nearer to
// the fill" into the same "above the dividing value" test as for a brighter
// fill.
struct Rule {
  std::array<uint8_t, 4> fill, blank, flip, divide, keep;
};

Rule MakeRule(format::RGBA f, format::RGBA b, bool grey) {
  const std::array<uint8_t, 3> fc{f.R, f.G, f.B};
  const std::array<uint8_t, 3> bc{b.R, b.G, b.B};
  Rule r{};
  for (size_t c = 0; c < 3; ++c) {
    r.fill[c] = fc[c];
    r.blank[c] = bc[c];
    const bool darkFill = fc[c] < bc[c];
    r.flip[c] = darkFill ? 0xFF : 0;
    const float fv = static_cast<float>(darkFill ? 255 - fc[c] : fc[c]);
    const float bv = static_cast<float>(darkFill ? 255 - bc[c] : bc[c]);
    r.divide[c] = static_cast<uint8_t>(std::floor((fv + bv) * 0.5f));
  }
  r.keep = {0, 0, 0, 0xFF};  // alpha
  if (grey) {
    // Every byte is a pixel, with red's rule.
    for (auto* lane : {&r.fill, &r.blank, &r.flip, &r.divide}) lane->fill((*lane)[0]);
    r.keep = {0, 0, 0, 0};
  }
  return r;
}

uint8_t SnapOne(uint8_t v, size_t c, const Rule& r) {
  if (r.keep[c] || v == r.fill[c] || v == r.blank[c]) return v;
  return static_cast<uint8_t>(v ^ r.flip[c]) > r.divide[c] ? r.fill[c] : r.blank[c];
}

}  // namespace

void RemoveAA(format::RGBA fill, format::RGBA blank, std::span<uint8_t> frame,
              int bytesPerPixel) {
  using namespace lanes;
  const Rule rule = MakeRule(fill, blank, bytesPerPixel == 1);
  const Bytes f = Repeat(rule.fill), b = Repeat(rule.blank), flip = Repeat(rule.flip),
              divide = Repeat(rule.divide), keepLane = Repeat(rule.keep);

  const size_t whole = bytesPerPixel == 1 ? frame.size() : frame.size() / 4 * 4;
  uint8_t* p = frame.data();
  size_t i = 0;
  for (; i + kBytes <= whole; i += kBytes) {
    const Bytes v = Load(p + i);
    const Bytes keep = keepLane | Bits(v == f) | Bits(v == b);
    const Bytes toFill = Bits((v ^ flip) > divide);
    Store(p + i, Select(keep, v, Select(toFill, f, b)));
  }
  for (; i < whole; ++i) p[i] = SnapOne(p[i], i % 4, rule);
}

}  // namespace zorv::aa
