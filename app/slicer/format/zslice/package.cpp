#include "slicer/format/zslice/package.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace zorv::zslice {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;

constexpr const char* kPreviewName = "3d.png";
// No resin layer is cured thicker; a height list that says otherwise is
// not one this program wrote.
constexpr float kMaxLayerThickness_mm = 10;
constexpr const char* kOptionsName = "options.json";

// Why a member's name is refused, or nothing. Members are never written to
// disk, yet a name that would lead elsewhere marks a package that was not
// made by this program, and it is refused as such.
std::string NameProblem(const std::string& name) {
  if (name.empty()) return "has an empty name";
  if (name.front() == '/' || (name.size() >= 2 && name[1] == ':')) return "has an absolute name";
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
    return "has a folder part";
  }
  if (name == "." || name == "..") return "leads out of the package's folder";
  return "";
}

bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The layer number of a member named as the writer names layers (decimal,
// no leading zero, 1 to kMaxLayers), or 0.
int64_t LayerNumber(const std::string& name) {
  if (!AllDigits(name) || name.front() == '0' || name.size() > 7) return 0;
  const int64_t n = std::stoll(name);
  return n <= format::kMaxLayers ? n : 0;
}

}  // namespace

Limits LimitsFor(const format::Options& job) {
  // Held below 2^20 per side so the product cannot overflow; the command
  // line refuses frames beyond 1 GiB long before that.
  const auto side = [](int64_t v) { return static_cast<uint64_t>(std::clamp<int64_t>(v, 0, 1 << 20)); };
  const uint64_t frame = 4 * side(job.PWidth) * side(job.PHeight);
  Limits l;
  l.LayerBytes = std::max(frame, kMiB);
  l.PreviewBytes = l.LayerBytes;
  l.OptionsBaseBytes = 2 * frame + kMiB;
  l.OptionsBytesPerLayer = 1024;  // a layer's statistics and height take about 160
  return l;
}

std::pair<Package, Error> Package::Open(const std::string& path, const Limits& limits) {
  auto fail = [&](const std::string& message) { return std::pair<Package, Error>{Package(), Error(message)}; };
  auto [zip, err] = compress::ZipReader::Open(path);
  if (err) return fail("Problem openining source compressed file - " + err.message());

  Package p;
  p.zip_ = std::move(zip);
  p.limits_ = limits;
  std::vector<std::pair<int64_t, uint64_t>> layers;  // number, member index
  std::set<std::string> used;
  size_t frames = 0;  // members named like frames of an archive ("1.png")
  for (uint64_t i = 0; i < p.zip_.Count(); ++i) {
    auto [m, serr] = p.zip_.Stat(i);
    if (serr) return fail("Problem openining individual file on compressed file - " + serr.message());
    // Folders are never created, whatever their names.
    if (m.Directory) continue;
    const std::string member = path + ": member \"" + m.Name + "\" ";
    if (const std::string problem = NameProblem(m.Name); !problem.empty()) {
      return fail("Problem openning individual file on disk - " + member + problem);
    }
    if (m.Name.size() > 4 && m.Name.compare(m.Name.size() - 4, 4, ".png") == 0 && m.Name != kPreviewName) {
      ++frames;
    }
    const int64_t n = LayerNumber(m.Name);
    if (n == 0 && AllDigits(m.Name)) return fail(member + "is not a layer number");
    if (n == 0 && m.Name != kPreviewName && m.Name != kOptionsName) continue;
    if (!used.insert(m.Name).second) return fail(member + "appears twice");
    if (m.Name == kPreviewName) {
      p.preview_ = i;
    } else if (m.Name == kOptionsName) {
      p.options_ = i;
    } else {
      if (m.Size > limits.LayerBytes) {
        return fail(member + "holds " + std::to_string(m.Size) + " bytes, more than a layer of this job can (" +
                    std::to_string(limits.LayerBytes) + ")");
      }
      layers.emplace_back(n, i);
    }
  }

  // A ZIP archive of something else (a frames archive given back as input)
  // would render as nothing at all and "succeed".
  if (layers.empty()) {
    std::string what = "holds no layer member";
    if (!p.options_) what = "holds neither options.json nor a layer member";
    if (frames > 0) what += "; it looks like an archive of frames, not a sliced package";
    return fail(path + " is not a sliced package: it " + what);
  }

  std::sort(layers.begin(), layers.end());
  if (!layers.empty()) p.first_ = layers.front().first;
  for (size_t k = 0; k < layers.size(); ++k) {
    const int64_t want = p.first_ + static_cast<int64_t>(k);
    if (layers[k].first != want) {
      const int64_t last = layers.back().first;
      const std::string lost = want + 1 == last ? "layer " + std::to_string(last)
                                                : "layers " + std::to_string(want + 1) + " to " +
                                                      std::to_string(last);
      return fail(path + ": layer member \"" + std::to_string(want) + "\" is missing, so " + lost +
                  " cannot follow");
    }
    p.layers_.push_back(layers[k].second);
  }
  return {std::move(p), Error()};
}

std::pair<std::string, Error> Package::ReadLayer(int64_t n) const {
  if (n < FirstLayer() || n > LastLayer()) {
    return {"", Error(zip_.Path() + ": the package has no layer " + std::to_string(n))};
  }
  auto [bytes, err] = zip_.Read(layers_[static_cast<size_t>(n - first_)], limits_.LayerBytes);
  if (err) return {"", Error("Problem coping content of individual file - " + err.message())};
  return {std::move(bytes), Error()};
}

std::pair<std::optional<std::string>, Error> Package::ReadPreview() const {
  if (!preview_) return {std::nullopt, Error()};
  auto [bytes, err] = zip_.Read(*preview_, limits_.PreviewBytes);
  if (err) return {std::nullopt, Error("Problem coping content of individual file - " + err.message())};
  return {std::move(bytes), Error()};
}

std::pair<PackageOptions, Error> Package::ReadOptions() const {
  PackageOptions out;
  if (!options_) return {out, Error()};
  const uint64_t limit = limits_.OptionsBaseBytes + limits_.OptionsBytesPerLayer * layers_.size();
  auto [text, err] = zip_.Read(*options_, limit);
  if (err) return {out, Error("Problem coping content of individual file - " + err.message())};
  auto fail = [&](const std::string& why) {
    return std::pair<PackageOptions, Error>{PackageOptions(), Error(zip_.Path() + ": " + kOptionsName + " " + why)};
  };
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("is not a JSON object");
  out.Present = true;
  if (auto it = j.find("DynamicThickness"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return fail("has DynamicThickness that is not a list of heights");
    out.DynamicThickness.reserve(it->size());
    // The tops of the layers, in millimetres: each above the one before
    // (the first above 0), no layer thicker than any resin is cured.
    float below = 0;
    for (const auto& v : *it) {
      const double h = v.is_number() ? v.get<double>() : NAN;
      const size_t layer = out.DynamicThickness.size() + 1;
      if (!std::isfinite(h) || std::fabs(h) > std::numeric_limits<float>::max()) {
        return fail("has DynamicThickness with a value that is not a height (layer " +
                    std::to_string(layer) + ")");
      }
      const float top = static_cast<float>(h);
      if (!(top > below)) {
        return fail("has DynamicThickness heights that do not increase from 0 (layer " +
                    std::to_string(layer) + ")");
      }
      if (top - below > kMaxLayerThickness_mm) {
        return fail("has DynamicThickness with a layer thicker than " +
                    std::to_string(static_cast<int>(kMaxLayerThickness_mm)) + " mm (layer " +
                    std::to_string(layer) + ")");
      }
      out.DynamicThickness.push_back(top);
      below = top;
    }
  }
  for (auto [key, field] : {std::pair{"PWidth", &out.PWidth}, std::pair{"PHeight", &out.PHeight}}) {
    if (auto it = j.find(key); it != j.end() && it->is_number_integer()) *field = it->get<int64_t>();
  }
  return {std::move(out), Error()};
}

}  // namespace zorv::zslice
