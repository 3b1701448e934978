/*
 * Fills the printer, profile and plate records from JSON files. Each record has a table from key
 * to a setter that captures a reference to its field in the caller's Records, so a table must not
 * outlive that object. Read parses the file while watching its top-level keys, refuses duplicates
 * and non-objects, then runs each key's setter and collects the keys it applied.
 */
#include "slicer/records/records.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <type_traits>
#include <vector>

#include "base/file.h"

namespace zorv::records {
namespace {

using Json = nlohmann::json;
// Stores one key's value into its field; the text is why it does not fit.
using Setter = std::function<std::string(const Json&)>;
using Table = std::map<std::string, Setter, std::less<>>;

// Records are small; a larger file is not one.
constexpr int64_t kMaxRecordBytes = int64_t(16) << 20;

// Returns "" on success, else the reason; the field is written only after its value passed every
// check.
template <typename T>
std::string Into(const Json& v, T& field) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return "must be a text";
    field = v.get<std::string>();
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!v.is_number()) return "must be a number";
    const double d = v.get<double>();
    // A float field refuses values beyond its own range: 3.5e38 fails for float, whose maximum is
    // about 3.4e38, but passes for double.
    if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<T>::max())) {
      return "is out of range";
    }
    field = static_cast<T>(d);
  } else {
    static_assert(std::is_integral_v<T>);
    if (!v.is_number()) return "must be a whole number";
    // A number written with a fraction part, like 3.0, is accepted as 3; 3.5 is refused.
    if (v.is_number_float()) {
      const double d = v.get<double>();
      if (d != std::trunc(d)) return "must be a whole number";
      if (!(d >= double(std::numeric_limits<T>::min()) && d <= double(std::numeric_limits<T>::max()))) {
        // The unary plus promotes char-sized types, so to_string prints a number, not a character.
        return "must be from " + std::to_string(+std::numeric_limits<T>::min()) + " to " +
               std::to_string(+std::numeric_limits<T>::max());
      }
      field = static_cast<T>(d);
      return "";
    }
    // Numbers above the int64 range arrive as unsigned; an int32 field refuses 3000000000 here.
    if (v.is_number_unsigned()) {
      const uint64_t u = v.get<uint64_t>();
      if (u > uint64_t(std::numeric_limits<T>::max())) {
        return "must be from " + std::to_string(+std::numeric_limits<T>::min()) + " to " +
               std::to_string(+std::numeric_limits<T>::max());
      }
      field = static_cast<T>(u);
      return "";
    }
    const int64_t i = v.get<int64_t>();
    if (i < int64_t(std::numeric_limits<T>::min()) ||
        (i > 0 && uint64_t(i) > uint64_t(std::numeric_limits<T>::max()))) {
      return "must be from " + std::to_string(+std::numeric_limits<T>::min()) + " to " +
             std::to_string(+std::numeric_limits<T>::max());
    }
    field = static_cast<T>(i);
  }
  return "";
}

template <typename T>
std::string IntoList(const Json& v, std::vector<T>& field) {
  // Elements go into a temporary, so a list with one bad element leaves the field as it was; the
  // reason given does not say which element failed.
  if (!v.is_array()) return "must be a list of numbers";
  std::vector<T> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    T x{};
    if (!Into(e, x).empty()) return "must be a list of numbers";
    out.push_back(x);
  }
  field = std::move(out);
  return "";
}

template <typename T>
Setter Field(T& field) {
  // The setter keeps a reference to the field, which must outlive it.
  return [&field](const Json& v) { return Into(v, field); };
}

template <typename T>
Setter List(std::vector<T>& field) {
  return [&field](const Json& v) { return IntoList(v, field); };
}

Table PrinterTable(machine::Configuration& c) {
  return {
      {"ProjectorWidth", Field(c.ProjectorWidth)},
      {"ProjectorHeight", Field(c.ProjectorHeight)},
      {"ImageMirror", Field(c.ImageMirror)},
      {"BarrelFactor", Field(c.BarrelFactor)},
      {"BarrelX", Field(c.BarrelX)},
      {"BarrelY", Field(c.BarrelY)},
      {"XYRes", Field(c.XYRes)},
      {"YRes", Field(c.YRes)},
      {"PreviewGenerate", Field(c.PreviewGenerate)},
      {"PreviewWidth", Field(c.PreviewWidth)},
      {"PreviewHeight", Field(c.PreviewHeight)},
      {"LiftHeight", Field(c.LiftHeight)},
      {"LiftSpeed", Field(c.LiftSpeed)},
      {"RetractSpeed", Field(c.RetractSpeed)},
      {"LightOffDelay", Field(c.LightOffDelay)},
  };
}

Table ProfileTable(profile::Struct& p) {
  return {
      {"ResinID", Field(p.ResinID)},
      {"Depth", Field(p.Depth)},
      {"SupportLayerNumber", Field(p.SupportLayerNumber)},
      {"AdaptSlicing", Field(p.AdaptSlicing)},
      {"AdaptSlicingMin", Field(p.AdaptSlicingMin)},
      {"AdaptSlicingMax", Field(p.AdaptSlicingMax)},
      {"XYRes", Field(p.XYRes)},
      {"YRes", Field(p.YRes)},
      {"XYResPerc", Field(p.XYResPerc)},
      {"ZResPerc", Field(p.ZResPerc)},
      {"SupportOffset", Field(p.SupportOffset)},
      {"Offset", Field(p.Offset)},
      {"FillColor", Field(p.FillColor)},
      {"BlankColor", Field(p.BlankColor)},
      {"PixelDiming", Field(p.PixelDiming)},
      {"DimAmount", Field(p.DimAmount)},
      {"DimWall", Field(p.DimWall)},
      {"DimSkip", Field(p.DimSkip)},
      {"ElephantMidExposure", Field(p.ElephantMidExposure)},
      {"ElephantType", Field(p.ElephantType)},
      {"ElephantAmount", Field(p.ElephantAmount)},
      {"ElephantWall", Field(p.ElephantWall)},
      {"ElephantLayers", Field(p.ElephantLayers)},
      {"HatchingType", Field(p.HatchingType)},
      {"HatchingWall", Field(p.HatchingWall)},
      {"HatchingGap", Field(p.HatchingGap)},
      {"HatchingOuterWall", Field(p.HatchingOuterWall)},
      {"HatchingTopCap", Field(p.HatchingTopCap)},
      {"HatchingBottomCap", Field(p.HatchingBottomCap)},
      {"AntiAlias", Field(p.AntiAlias)},
      {"AntiAlias3D", Field(p.AntiAlias3D)},
      {"AntiAliasThreshold", Field(p.AntiAliasThreshold)},
      {"MultiCureGap", Field(p.MultiCureGap)},
      {"ImageRotate", Field(p.ImageRotate)},
      {"IgnoreMask", Field(p.IgnoreMask)},
      {"ExposureTime", Field(p.ExposureTime)},
      {"BottomExposureTime", Field(p.BottomExposureTime)},
      {"BottomLayers", Field(p.BottomLayers)},
      {"ResinPricePerLiter", Field(p.ResinPricePerLiter)},
  };
}

Table PlateTable(plate::PlateStruct& p) {
  return {
      {"PlateID", Field(p.PlateID)},
      {"AutoCenter", Field(p.AutoCenter)},
      {"ImageRotate", Field(p.ImageRotate)},
      {"MaskEffect", Field(p.MaskEffect)},
      {"XRes", Field(p.XRes)},
      {"YRes", Field(p.YRes)},
      {"ZRes", Field(p.ZRes)},
      {"MultiThickness", Field(p.MultiThickness)},
      {"CureTimes", List(p.CureTimes)},
      {"DynamicThickness", List(p.DynamicThickness)},
      {"Offset", Field(p.Offset)},
      {"LayersCount", Field(p.LayersCount)},
      {"Scale",
       [&p](const Json& v) -> std::string {
         // A bare number is wrapped as a one-element list: 2 becomes [2]. A list of any length
         // other than 1 or 3, such as [1,2], is refused.
         const std::string why = IntoList(v.is_number() ? Json::array({v}) : v, p.Scale);
         if (!why.empty() || (p.Scale.size() != 1 && p.Scale.size() != 3)) {
           return "must be a number or a list of three numbers";
         }
         return "";
       }},
      {"RotateX", Field(p.RotateX)},
      {"RotateY", Field(p.RotateY)},
      {"RotateZ", Field(p.RotateZ)},
  };
}

Error Read(const std::string& path, const char* what, Table table,
           std::set<std::string, std::less<>>& keys) {
  // Reading stops at kMaxRecordBytes (16 MB), so an oversized file is an error rather than a large
  // allocation.
  auto [text, err] = ReadFileLimited(path, kMaxRecordBytes);
  if (err) return Error("cannot read the " + std::string(what) + " record " + err.message());
  // The keys of the record object as they are read: the last one names the
  // value a number fault is in, and a key given twice is refused (the JSON
  // reader would keep the last value silently).
  std::string lastKey;
  std::string twice;
  std::set<std::string, std::less<>> seen;
  const Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // Only depth-1 keys are watched, those of the record object itself; nested keys neither count
    // as duplicates nor become lastKey. The first key seen twice is the one reported.
    if (depth == 1 && event == Json::parse_event_t::key && parsed.is_string()) {
      lastKey = parsed.get<std::string>();
      if (!seen.insert(lastKey).second && twice.empty()) twice = lastKey;
    }
    return true;
  };
  Json doc;
  try {
    doc = Json::parse(text, watch);
  } catch (const Json::parse_error& e) {
    // The library's message names the line and column of the fault.
    std::string msg = e.what();
    // The text is cut to start at "parse error", keeping the line and column; if that phrase is
    // missing, the whole message is kept.
    const size_t at = msg.find("parse error");
    return Error(path + ": not JSON: " + (at == std::string::npos ? msg : msg.substr(at)));
  } catch (const Json::exception& e) {
    // A number beyond the range of double (1e400) and the like.
    if (lastKey.empty()) return Error(path + ": a value is out of range");
    return Error(path + ": \"" + lastKey + "\" is out of range");
  }
  // Duplicates are refused before the shape check because the callback saw them during the parse.
  if (!twice.empty()) return Error(path + ": \"" + twice + "\" is given twice");
  if (!doc.is_object()) return Error(path + ": a " + std::string(what) + " record is one JSON object");
  // The default nlohmann object keeps keys in sorted order, so keys are checked alphabetically. On
  // an error, the keys before it in that order have already been stored into the record and added
  // to keys.
  for (const auto& [key, value] : doc.items()) {
    const auto setter = table.find(key);
    if (setter == table.end()) {
      return Error(path + ": unknown key \"" + key + "\" in a " + what + " record");
    }
    if (std::string why = setter->second(value); !why.empty()) {
      return Error(path + ": \"" + key + "\" " + why);
    }
    keys.insert(key);
  }
  return {};
}

}  // namespace

Error ReadPrinter(const std::string& path, Records& out) {
  if (auto err = Read(path, "printer", PrinterTable(out.Printer), out.PrinterKeys)) return err;
  // parent_path of a bare name like "printer.json" is empty, so the folder becomes ".";
  // "cfg/printer.json" gives "cfg".
  const std::string folder = std::filesystem::path(path).parent_path().string();
  out.PrinterFolder = folder.empty() ? "." : folder;
  return {};
}

Error ReadProfile(const std::string& path, Records& out) {
  return Read(path, "profile", ProfileTable(out.Profile), out.ProfileKeys);
}

Error ReadPlate(const std::string& path, Records& out) {
  return Read(path, "plate", PlateTable(out.Plate), out.PlateKeys);
}

}  // namespace zorv::records
