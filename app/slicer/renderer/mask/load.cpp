#include "slicer/renderer/mask/load.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "mlog/log.h"
#include "slicer/renderer/img/load.h"

namespace zorv::mask {
namespace {

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// The whole part of 255 * percent / 100 (single precision), held within
// -255..255: beyond that every byte ends at 0 or 255 anyway, and a NaN
// percentage lifts nothing.
int Lift(float percent) {
  const float a = 255.0f * percent / 100.0f;
  if (!(a > -255.0f)) return std::isnan(a) ? 0 : -255;
  if (a > 255.0f) return 255;
  return static_cast<int>(a);
}

}  // namespace

std::vector<uint8_t> Load(const std::string& folder, float percent) {
  std::string path = "public/plates/mask.png";
  if (!folder.empty() && Exists(folder + "/mask.png")) path = folder + "/mask.png";
  if (!Exists(path)) return {};
  mlog::Add("Mask", mlog::kNotice, "Applying mask file", path);

  auto [picture, err] = img::LoadPix(path);
  if (err) return {};
  const int a = Lift(percent);
  for (uint8_t& b : picture.Pix) {
    const int v = b + a;
    b = static_cast<uint8_t>(v > 255 ? 255 : v < 0 ? 0 : v);
  }
  return std::move(picture.Pix);
}

}  // namespace zorv::mask
