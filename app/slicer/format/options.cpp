#include "slicer/format/options.h"

#include <algorithm>
#include <charconv>

#include "mlog/log.h"
#include "slicer/format/float_conv.h"

namespace zorv::format {
namespace {

// Before the job sets its bounds the record behaves as if they were empty.
const boundary::Boundaries& BoundsOf(const Options& o) {
  static const boundary::Boundaries kEmpty;
  return o.Boundary ? *o.Boundary : kEmpty;
}

// Height from which layers count: 0 or the model's lowest point.
float Base(const Options& o) { return o.SliceFromZero ? 0.0f : BoundsOf(o).Zmin; }

// Half a layer and one layer in millimetres: divided in double precision,
// then narrowed, so 50 µm gives exactly the float nearest 0.025.
float HalfLayer(const Options& o) { return static_cast<float>(o.Thickness / 2000); }
float OneLayer(const Options& o) { return static_cast<float>(o.Thickness / 1000); }

// Entry layer-1 of the variable heights. Callers stay within the list; a
// layer past its end reads the last entry rather than foreign memory.
float DynamicEntry(const Options& o, int64_t layer) {
  const size_t i = std::min(static_cast<size_t>(layer - 1), o.DynamicThickness.size() - 1);
  return o.DynamicThickness[i];
}

}  // namespace

Error Options::Verify() const {
  if (XPixelSize == 0 || YPixelSize == 0) return Error("Pixel size is zero");
  if (PHeight == 0 || PWidth == 0) return Error("Screen size is zero");
  if (XRes == 0 || YRes == 0 || Thickness == 0) return Error("Resolution is zero");
  return Error();
}

float Options::LayerToZ(int64_t layer) const {
  if (layer < 1) layer = 1;
  const float base = Base(*this);
  if (!DynamicThickness.empty()) {
    // The list holds the top of each layer's slab; the layer is cut at the
    // middle of its slab, as uniform layers are, so a list of equal steps
    // cuts where the uniform schedule does.
    const float top = DynamicEntry(*this, layer);
    const float below = layer >= 2 ? DynamicEntry(*this, layer - 1) : 0.0f;
    return (below + (top - below) * 0.5f) + base;
  }
  // The middle of the layer; ZOffset lifts uniform layers only.
  return ((ZOffset + base) + HalfLayer(*this)) + OneLayer(*this) * static_cast<float>(layer - 1);
}

int64_t Options::CountLayers() const {
  if (!DynamicThickness.empty()) return static_cast<int64_t>(DynamicThickness.size());
  const float above = BoundsOf(*this).Zmax - (HalfLayer(*this) + (Base(*this) + ZOffset));
  const double layers = static_cast<double>(above) * 1000 / Thickness;
  // A thickness so small that the count leaves the integers (1e-15 µm for a
  // 10 mm part) must not wrap to a small or negative count: it stands for
  // "more than any job may have", which CheckLayerCount refuses.
  if (!(layers < 1e15)) return kTooManyLayers;
  return TruncInt(layers) + 1;
}

float Options::PlateHeight() const {
  const int64_t n = std::max<int64_t>(LayerCount, 1);
  const float base = Base(*this);
  if (!DynamicThickness.empty()) return DynamicEntry(*this, n) + base;
  return ((base + ZOffset) + HalfLayer(*this)) + OneLayer(*this) * static_cast<float>(n - 1);
}

int64_t Options::UpdateLayerCount() {
  const auto& b = BoundsOf(*this);
  // An empty box has a negative height: nothing has been measured yet.
  if (b.Zmax - b.Zmin < 0) return LayerCount;
  const int64_t n = CountLayers();
  if (Type == "zslice" && n != LayerCount) {
    // A package brings its own layers; its count wins over the computed one.
    mlog::Add(Type, mlog::kError,
              "Layer count does not match with height and resolution. Z resolution is not "
              "correct",
              LayerCount, n);
    return LayerCount;
  }
  LayerCount = n;
  return n;
}

std::pair<float, float> Options::ToPix(float x, float y) const {
  const float xs = static_cast<float>(XPixelSize);
  const float ys = static_cast<float>(YPixelSize);
  // Rows grow downwards while model y grows upwards.
  return {x / xs + XOffset, YOffset - y / ys};
}

std::pair<int64_t, int64_t> Options::MMToPix(float w, float h) const {
  return {TruncInt(w / static_cast<float>(XPixelSize)),
          TruncInt(h / static_cast<float>(YPixelSize))};
}

bool GreyMask(const Options& o) { return o.Mask.Grey(); }

Error CheckLayerCount(const Options& o) {
  if (o.LayerCount <= kMaxLayers) return {};
  // Plain decimals ("1000000", "0.1"), never exponents, for a person to read.
  auto FormatNumber = [](double v) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
  };
  std::string height = "?";
  if (o.Boundary && o.Boundary->Zmax >= o.Boundary->Zmin) {
    height = FormatNumber(static_cast<double>(o.Boundary->Zmax) -
                          (o.SliceFromZero ? 0.0 : static_cast<double>(o.Boundary->Zmin)));
  }
  const std::string count =
      o.LayerCount == kTooManyLayers ? "more than " + std::to_string(int64_t{1'000'000'000'000'000})
                                     : std::to_string(o.LayerCount);
  return Error(o.File + " needs " + count + " layers (" + height +
               " mm high at " + FormatNumber(o.Thickness / 1000) +
               " mm per layer); a job may have at most " + std::to_string(kMaxLayers));
}

}  // namespace zorv::format
