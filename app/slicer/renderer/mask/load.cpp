#include "slicer/renderer/mask/load.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "mlog/log.h"
#include "base/file.h"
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

// No mask, with the reason when there is one.
std::pair<format::LightMask, Error> NoMask(Error err = {}) {
  return {format::LightMask(), std::move(err)};
}

// Reads the picture at path a row at a time, lifting every byte (alpha
// included) by Lift(percent) and keeping it within 0..255, straight into the
// mask's own holding: the picture is never held whole.
std::pair<format::LightMask, Error> Read(const std::string& path, float percent,
                                         const png::Limits& limits) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rbe"));
  if (!file) return NoMask(FileError("open", path, errno));
  const int a = Lift(percent);
  std::array<uint8_t, 256> lifted{};
  for (int v = 0; v < 256; ++v) lifted[v] = static_cast<uint8_t>(std::clamp(v + a, 0, 255));
  std::optional<format::LightMask::Builder> builder;
  std::vector<uint8_t> row;
  // The header comes before the first row.
  int64_t width = 0;
  auto [config, err] = png::DecodeFileRows(
      file.get(), limits,
      [&](const png::Config& c) {
        width = c.Width;
        builder.emplace(c.Width, c.Height);
        row.resize(static_cast<size_t>(c.Width) * 4);
      },
      [&](const uint8_t* rgba) {
        if (a == 0) {
          builder->AddRow(rgba);
          return;
        }
        for (size_t i = 0; i < row.size(); ++i) row[i] = lifted[rgba[i]];
        builder->AddRow(row.data());
      });
  if (err) return NoMask(Error(path + ": " + err.message()));
  if (!builder || width <= 0) return NoMask(Error(path + ": the picture has no pixels"));
  format::LightMask mask = builder->Finish();
  if (mask.empty()) return NoMask(Error(path + ": the picture has no pixels"));
  return {std::move(mask), Error{}};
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

format::LightMask Load(const std::string& folder, float percent) {
  const std::string path = MaskPath(folder);
  if (path.empty()) return {};
  mlog::Add("Mask", mlog::kNotice, "Applying mask file", path);
  auto [mask, err] = Read(path, percent, png::Limits{});
  if (err) return {};
  return std::move(mask);
}

Error CheckSize(const std::string& path, int64_t mask_w, int64_t mask_h, int64_t width_px,
                int64_t height_px) {
  if (mask_w == width_px && mask_h == height_px) return {};
  return Error("mask " + path + " is " + Size(mask_w, mask_h) + " pixels, the frames are " +
               Size(width_px, height_px));
}

std::pair<format::LightMask, Error> LoadFor(const std::string& folder, float percent,
                                               int64_t width_px, int64_t height_px) {
  const std::string path = MaskPath(folder);
  if (path.empty()) return NoMask();
  auto [config, headErr] = ReadHeader(path);
  if (headErr) return NoMask(Error("mask cannot be read: " + headErr.message()));
  if (auto err = CheckSize(path, config.Width, config.Height, width_px, height_px)) {
    return NoMask(std::move(err));
  }
  mlog::Add("Mask", mlog::kNotice, "Applying mask file", path);
  auto [mask, err] = Read(path, percent, png::Limits{width_px, height_px});
  if (err) return NoMask(Error("mask cannot be read: " + err.message()));
  if (auto sizeErr = CheckSize(path, mask.width_px(), mask.height_px(), width_px, height_px)) {
    return NoMask(std::move(sizeErr));
  }
  return {std::move(mask), Error{}};
}

}  // namespace zorv::mask
