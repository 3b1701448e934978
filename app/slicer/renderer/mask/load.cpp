#include "slicer/renderer/mask/load.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "mlog/log.h"
#include "slicer/renderer/img/load.h"
#include "slicer/renderer/img/png/decode.h"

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

// The file Load reads: the folder's mask.png, else the plates' one; empty
// when neither exists.
std::string MaskPath(const std::string& folder) {
  if (!folder.empty() && Exists(folder + "/mask.png")) return folder + "/mask.png";
  const std::string fallback = "public/plates/mask.png";
  return Exists(fallback) ? fallback : std::string();
}

void LiftBytes(std::vector<uint8_t>& bytes, float percent) {
  const int a = Lift(percent);
  for (uint8_t& b : bytes) {
    const int v = b + a;
    b = static_cast<uint8_t>(v > 255 ? 255 : v < 0 ? 0 : v);
  }
}

std::string Size(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// Width and height from the file's signature and header chunk.
std::pair<png::Config, Error> ReadHeader(const std::string& path) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rbe"));
  if (!file) return {{}, Error(path + ": cannot be opened")};
  std::array<uint8_t, 33> head{};  // signature, then the IHDR chunk
  const size_t n = std::fread(head.data(), 1, head.size(), file.get());
  auto [config, err] = png::DecodeConfig(std::span<const uint8_t>(head.data(), n));
  if (err) return {{}, Error(path + ": " + err.message())};
  return {config, Error{}};
}

}  // namespace

std::vector<uint8_t> Load(const std::string& folder, float percent) {
  const std::string path = MaskPath(folder);
  if (path.empty()) return {};
  mlog::Add("Mask", mlog::kNotice, "Applying mask file", path);

  auto [picture, err] = img::LoadPix(path);
  if (err) return {};
  LiftBytes(picture.Pix, percent);
  return std::move(picture.Pix);
}

Error CheckSize(const std::string& path, int64_t mask_w, int64_t mask_h, int64_t width_px,
                int64_t height_px) {
  if (mask_w == width_px && mask_h == height_px) return {};
  return Error("mask " + path + " is " + Size(mask_w, mask_h) + " pixels, the frames are " +
               Size(width_px, height_px));
}

std::pair<std::vector<uint8_t>, Error> LoadFor(const std::string& folder, float percent,
                                               int64_t width_px, int64_t height_px) {
  const std::string path = MaskPath(folder);
  if (path.empty()) return {};
  auto [config, headErr] = ReadHeader(path);
  if (headErr) return {{}, Error("mask cannot be read: " + headErr.message())};
  if (auto err = CheckSize(path, config.Width, config.Height, width_px, height_px)) {
    return {{}, std::move(err)};
  }
  mlog::Add("Mask", mlog::kNotice, "Applying mask file", path);
  auto [picture, err] = img::LoadPix(path, png::Limits{width_px, height_px});
  if (err) return {{}, Error("mask cannot be read: " + err.message())};
  if (auto sizeErr = CheckSize(path, picture.Width, picture.Height, width_px, height_px)) {
    return {{}, std::move(sizeErr)};
  }
  LiftBytes(picture.Pix, percent);
  return {std::move(picture.Pix), Error{}};
}

}  // namespace zorv::mask
