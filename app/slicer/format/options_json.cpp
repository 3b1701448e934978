#include "slicer/format/options_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zorv::format {
namespace {

using Json = nlohmann::ordered_json;

Json Number(double v) {
  if (!std::isfinite(v)) return nullptr;
  // Whole values are stored as integers so they print without ".0"; beyond
  // 2^53 not every integer is exact, so those stay floating point, and so
  // does -0.
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (v == std::trunc(v) && std::fabs(v) < kExact && !(v == 0 && std::signbit(v))) {
    return static_cast<int64_t>(v);
  }
  return v;
}

Json Color(const RGBA& c) {
  Json j = Json::object();
  j["R"] = c.R;
  j["G"] = c.G;
  j["B"] = c.B;
  j["A"] = c.A;
  return j;
}

template <typename T>
Json IntList(const std::vector<T>& list) {
  if (list.empty()) return nullptr;
  Json j = Json::array();
  for (const T& v : list) j.push_back(v);
  return j;
}

// Layer numbers as a reader expects them: increasing, each once, and an
// empty list for none.
Json SortedList(std::vector<int64_t> list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  Json j = Json::array();
  for (int64_t v : list) j.push_back(v);
  return j;
}

Json FloatList(const std::vector<float>& list) {
  if (list.empty()) return nullptr;
  Json j = Json::array();
  for (float v : list) j.push_back(Float32JSON(v));
  return j;
}

Json BoundaryJSON(const std::shared_ptr<boundary::Boundaries>& b) {
  if (!b) return nullptr;
  Json j = Json::object();
  j["Xmin"] = Float32JSON(b->Xmin);
  j["Xmax"] = Float32JSON(b->Xmax);
  j["Ymin"] = Float32JSON(b->Ymin);
  j["Ymax"] = Float32JSON(b->Ymax);
  j["Zmin"] = Float32JSON(b->Zmin);
  j["Zmax"] = Float32JSON(b->Zmax);
  return j;
}

Json AreaJSON(const std::shared_ptr<area::AreaStruct>& a) {
  if (!a) return nullptr;
  Json j = Json::object();
  j["PlateID"] = a->PlateID;
  if (a->Layers.empty()) {
    j["Layers"] = nullptr;
  } else {
    Json layers = Json::array();
    for (const auto& info : a->Layers) layers.push_back(LayerInfoJSON(info));
    j["Layers"] = std::move(layers);
  }
  j["Kill"] = a->Kill.load();
  return j;
}

Json MultiCureJSON(const MultiCure& mc) {
  Json j = Json::object();
  j["StartX"] = mc.StartX;
  j["StartY"] = mc.StartY;
  j["Width"] = mc.Width;
  j["Height"] = mc.Height;
  j["X"] = IntList(mc.X);
  j["Y"] = IntList(mc.Y);
  j["Gap"] = Float32JSON(mc.Gap);
  j["Count"] = mc.Count;
  return j;
}

Json StatusJSON(const std::map<int64_t, State>& status) {
  if (status.empty()) return nullptr;
  Json j = Json::object();
  for (const auto& [layer, state] : status) j[std::to_string(layer)] = state;
  return j;
}

// Where the job's input comes from and where its frames go.
void PutInput(Json& j, const Options& o) {
  j["File"] = o.File;
  j["Type"] = o.Type;
  j["URL"] = o.URL;
  j["OutputPath"] = o.OutputPath;
}

// The frame: its resolution and size in pixels, the anti-aliasing, the
// placement on it and its colours.
void PutFrame(Json& j, const Options& o) {
  j["XRes"] = Float64JSON(o.XRes);
  j["YRes"] = Float64JSON(o.YRes);
  j["PWidth"] = o.PWidth;
  j["PHeight"] = o.PHeight;
  j["ScaleFactor"] = Float32JSON(o.ScaleFactor);
  j["AntiAlias"] = o.AntiAlias;
  j["AntiAlias3D"] = o.AntiAlias3D;
  j["AntiAliasThreshold"] = Float32JSON(o.AntiAliasThreshold);
  j["AutoCenter"] = o.AutoCenter;
  j["ImageRotate"] = o.ImageRotate;
  j["ImageMirror"] = o.ImageMirror;
  j["FillColor"] = Color(o.FillColor);
  j["BlankColor"] = Color(o.BlankColor);
}

// The layers: which to start from, their thickness, the offsets and the
// pixel size.
void PutLayers(Json& j, const Options& o) {
  j["StartLayer"] = o.StartLayer;
  j["SplitProcessing"] = o.SplitProcessing;
  j["FileSize"] = o.FileSize;
  j["SupportDepth"] = Float32JSON(o.SupportDepth);
  j["SupportLayerNumber"] = o.SupportLayerNumber;
  j["Thickness"] = Float64JSON(o.Thickness);
  j["XOffset"] = Float32JSON(o.XOffset);
  j["YOffset"] = Float32JSON(o.YOffset);
  j["ZOffset"] = Float32JSON(o.ZOffset);
  j["XPixelSize"] = Float64JSON(o.XPixelSize);
  j["YPixelSize"] = Float64JSON(o.YPixelSize);
  j["Offset"] = Float32JSON(o.Offset);
  j["SupportOffset"] = Float32JSON(o.SupportOffset);
  j["SliceFromZero"] = o.SliceFromZero;
}

// What "Mask" holds in place of a mask's text until WriteJSON writes it. Its
// control characters keep it apart from any base64 text.
constexpr const char* kMaskStandIn = "\x01mask\x01";

// The printer's lens, plate, layer count and light mask (its text, or the
// stand-in for it).
void PutPrinter(Json& j, const Options& o, bool maskText) {
  j["BarrelFactor"] = Float64JSON(o.BarrelFactor);
  j["BarrelX"] = o.BarrelX;
  j["BarrelY"] = o.BarrelY;
  j["PlateID"] = o.PlateID;
  j["LayerCount"] = o.LayerCount;
  if (o.Mask.empty()) {
    j["Mask"] = nullptr;
  } else {
    j["Mask"] = maskText ? Json(o.Mask.Base64()) : Json(kMaskStandIn);
  }
  j["IgnoreMask"] = o.IgnoreMask;
}

// Layers of adaptive thickness.
void PutAdaptiveSlicing(Json& j, const Options& o) {
  j["AdaptSlicing"] = o.AdaptSlicing;
  j["AdaptSlicingMin"] = Float32JSON(o.AdaptSlicingMin);
  j["AdaptSlicingMax"] = Float32JSON(o.AdaptSlicingMax);
  j["AdaptExport"] = o.AdaptExport;
}

// The frame corrections: dimming, elephant foot and hatching.
void PutCorrections(Json& j, const Options& o) {
  j["Dimming"] = o.Dimming;
  j["Wall"] = o.Wall;
  j["DimAmount"] = o.DimAmount;
  j["DimSkip"] = o.DimSkip;
  j["ElephantMidExposure"] = o.ElephantMidExposure;
  j["ElephantType"] = o.ElephantType;
  j["ElephantAmount"] = Float32JSON(o.ElephantAmount);
  j["ElephantWall"] = o.ElephantWall;
  j["ElephantLayers"] = o.ElephantLayers;
  j["Hatching"] = o.Hatching;
  j["HatchingGap"] = o.HatchingGap;
  j["HatchingWall"] = o.HatchingWall;
  j["HatchingOuterWall"] = o.HatchingOuterWall;
  j["HatchingTopCap"] = o.HatchingTopCap;
  j["HatchingBottomCap"] = o.HatchingBottomCap;
}

// The preview picture.
void PutPreview(Json& j, const Options& o) {
  j["PreviewGenerate"] = o.PreviewGenerate;
  j["PreviewHeight"] = o.PreviewHeight;
  j["PreviewWidth"] = o.PreviewWidth;
  j["PreviewColor"] = o.PreviewColor;
}

// The running job's state as it was when the job ended.
void PutRunState(Json& j, const Options& o) {
  j["Running"] = o.Running;
  j["KillKey"] = o.KillKey;
  j["PauseKey"] = o.PauseKey;
  j["Debug"] = o.Debug;
  j["ExportType"] = o.ExportType;
}

// What the job found and made: faulty and overhanging layers, the layers'
// states, the bounds, the areas, the multi-cure layout and the thicknesses.
void PutResults(Json& j, const Options& o) {
  j["IsFaulty"] = o.IsFaulty;
  j["FaultyLayers"] = SortedList(o.FaultyLayers);
  j["OverhangLayers"] = SortedList(o.OverhangLayers);
  j["OverhangLayersIncomplete"] = o.OverhangLayersIncomplete;
  j["Corrupted"] = o.Corrupted;
  j["LayerStatus"] = StatusJSON(o.LayerStatus);
  j["Boundary"] = BoundaryJSON(o.Boundary);
  j["Area"] = AreaJSON(o.Area);
  j["MC"] = MultiCureJSON(o.MC);
  j["DynamicThickness"] = FloatList(o.DynamicThickness);
  j["MultiThickness"] = o.MultiThickness;
  j["ExportPath"] = o.ExportPath;
  j["NetworkSave"] = o.NetworkSave;
}

}  // namespace

Json Float32JSON(float v) {
  if (!std::isfinite(v)) return nullptr;
  // The shortest text that reads back as the same float, stored as the
  // double nearest that text, which the encoder then prints unchanged.
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  double d = 0;
  std::from_chars(buf, end, d);
  return Number(d);
}

Json Float64JSON(double v) { return Number(v); }

Json LayerInfoJSON(const area::LayerInfo& info) {
  Json j = Json::object();
  j["TotalSolidArea"] = Float32JSON(info.TotalSolidArea);
  j["LargestArea"] = Float32JSON(info.LargestArea);
  j["SmallestArea"] = Float32JSON(info.SmallestArea);
  j["MinX"] = info.MinX;
  j["MinY"] = info.MinY;
  j["MaxX"] = info.MaxX;
  j["MaxY"] = info.MaxY;
  j["AreaCount"] = info.AreaCount;
  return j;
}

namespace {

// Keys in the order of the record's fields, group by group.
Json RecordJSON(const Options& o, bool maskText) {
  Json j = Json::object();
  PutInput(j, o);
  PutFrame(j, o);
  PutLayers(j, o);
  PutPrinter(j, o, maskText);
  PutAdaptiveSlicing(j, o);
  PutCorrections(j, o);
  PutPreview(j, o);
  PutRunState(j, o);
  PutResults(j, o);
  return j;
}

}  // namespace

Json OptionsJSON(const Options& o) { return RecordJSON(o, true); }

Json OptionsJSONWithoutMaskText(const Options& o) { return RecordJSON(o, false); }

std::string EncodeJSON(const Json& value) {
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // These characters occur only inside strings in the dumped text, so they
  // can be escaped without parsing it again.
  std::string out;
  out.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      out.append("\\u003c");
    } else if (c == '>') {
      out.append("\\u003e");
    } else if (c == '&') {
      out.append("\\u0026");
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out.append(text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\n');
  return out;
}

Error WriteJSON(const Json& value, const LightMask& mask,
                const std::function<Error(std::string_view)>& put) {
  const std::string text = EncodeJSON(value);
  // Quotes outside a string are never escaped and quotes inside one always
  // are, so the key with the stand-in as its value is found by its text.
  const std::string standIn = EncodeJSON(Json::object({{"Mask", kMaskStandIn}}));
  const std::string_view key = std::string_view(standIn).substr(1, standIn.size() - 3);
  const size_t at = text.find(key);
  if (at == std::string::npos) return put(text);
  const size_t open = at + key.find(':') + 1;  // the stand-in's opening quote
  const size_t close = at + key.size() - 1;    // and its closing one
  if (auto err = put(std::string_view(text).substr(0, open + 1))) return err;
  if (auto err = mask.Base64Pieces(put)) return err;
  return put(std::string_view(text).substr(close));
}

std::string EncodeOptionsJSON(const Options& o) {
  std::string out;
  (void)WriteJSON(OptionsJSONWithoutMaskText(o), o.Mask, [&out](std::string_view piece) {
    out.append(piece);
    return Error();
  });
  return out;
}

std::string Base64(const uint8_t* data, size_t size) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t n = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  const size_t rest = size - i;
  if (rest > 0) {
    uint32_t n = uint32_t{data[i]} << 16;
    if (rest == 2) n |= uint32_t{data[i + 1]} << 8;
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace zorv::format
