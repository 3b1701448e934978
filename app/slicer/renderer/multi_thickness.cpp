#include "slicer/renderer/multi_thickness.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "mlog/format_value.h"

namespace zorv::renderer {
namespace {

// Shortest decimal form of a single-precision value.
std::string Num(float v) {
  std::string s;
  mlog::AppendFloat(s, v, true);
  return s;
}

// A whole field as a finite number of type T (a leading "+" allowed), or
// nothing. Infinities and NaN read as nothing: they would schedule a layer
// of unbounded thickness or none at all.
template <typename T>
std::optional<T> ReadNumber(std::string_view field) {
  if (!field.empty() && field.front() == '+') {
    field.remove_prefix(1);
    if (!field.empty() && field.front() == '-') return std::nullopt;  // "+-1"
  }
  T v{};
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
  if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

// Splits text at every sep, keeping empty pieces.
std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(sep, from);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(from));
      return out;
    }
    out.push_back(text.substr(from, at - from));
    from = at + 1;
  }
}

std::string Quoted(std::string_view part) {
  std::string s;
  s.reserve(part.size() + 2);
  s.push_back('\'');
  s.append(part);
  s.push_back('\'');
  return s;
}

}  // namespace

MultiThicknessText ReadMultiThickness(std::string_view text) {
  MultiThicknessText out;
  if (text.empty()) return out;
  for (std::string_view part : Split(text, ',')) {
    const std::vector<std::string_view> fields = Split(part, ':');
    if (fields.size() < 2) {
      // A trailing comma leaves an empty part; nothing was meant there.
      if (!part.empty()) {
        out.Warnings.push_back("MultiThickness part " + Quoted(part) +
                               " skipped: it has no ':' between height and thickness");
      }
      continue;
    }
    ThicknessPart p;
    p.Text = std::string(part);
    // The height is read in single precision, the thickness in double
    // precision and then narrowed.
    if (auto h = ReadNumber<float>(fields[0])) {
      p.UpTo_mm = *h;
    } else {
      out.Warnings.push_back("MultiThickness part " + Quoted(part) + ": height " +
                             Quoted(fields[0]) + " is not a number and counts as 0");
    }
    // A thickness beyond single precision would narrow to infinity.
    const std::optional<double> t = ReadNumber<double>(fields[1]);
    if (t && std::isfinite(static_cast<float>(*t))) {
      p.Thickness_um = static_cast<float>(*t);
    } else {
      out.Warnings.push_back("MultiThickness part " + Quoted(part) + ": thickness " +
                             Quoted(fields[1]) + " is not a number and counts as 0");
    }
    if (fields.size() > 2) {
      out.Warnings.push_back("MultiThickness part " + Quoted(part) +
                             ": only its first two fields are read");
    }
    if (!(p.Thickness_um > 0)) {
      out.Warnings.push_back("MultiThickness part " + Quoted(part) +
                             " skipped: a thickness that is not above 0 adds no layer");
    }
    out.Parts.push_back(std::move(p));
  }
  return out;
}

std::pair<std::vector<float>, Error> MultiThicknessHeights(const MultiThicknessText& text,
                                                           float base, float zmax,
                                                           int64_t maxLayers) {
  std::vector<float> tops;
  float z = base;  // the running height, counted from the same base as the cuts
  float sum = 0;   // the running top above base
  float last = 0;  // thickness of the latest layer, in millimetres
  for (const ThicknessPart& p : text.Parts) {
    if (!(p.Thickness_um > 0)) continue;
    const float step = p.Thickness_um / 1000;
    while (z <= zmax && z <= p.UpTo_mm) {
      const float nextZ = z + step;
      const float nextSum = sum + step;
      // Below half a unit in the last place the sums stand still: the loop
      // would never end, or two layers would share one height.
      if (nextZ == z || nextSum == sum) {
        return {{}, Error("MultiThickness part " + Quoted(p.Text) + ": " +
                          Num(p.Thickness_um) + " µm is too thin to advance a height of " +
                          Num(z) + " mm")};
      }
      if (static_cast<int64_t>(tops.size()) >= maxLayers) {
        return {{}, Error("MultiThickness gives more than " + std::to_string(maxLayers) +
                          " layers (part " + Quoted(p.Text) + ")")};
      }
      last = nextSum - sum;
      sum = nextSum;
      z = nextZ;
      tops.push_back(sum);
    }
  }
  if (tops.empty()) return {{}, Error()};

  // A schedule that stops short leaves the rest of the model unprinted; up
  // to one layer's worth is the rounding of the last layer. The tolerance
  // keeps a schedule that ends exactly one layer short from failing on the
  // last bit of a sum.
  const float top = base + tops.back();
  const double gap = static_cast<double>(zmax) - top;
  if (gap > static_cast<double>(last) * 1.001 + 1e-6) {
    return {{}, Error("MultiThickness ends at " + Num(top) + " mm, " +
                      Num(static_cast<float>(gap)) + " mm below the model's top at " +
                      Num(zmax) + " mm; its last height must reach the top")};
  }
  return {std::move(tops), Error()};
}

}  // namespace zorv::renderer
