#include "zorvslicer/zero_padding.h"

#include <cstdio>

#include <filesystem>

namespace zorv::zorvslicer {

void ZeroPadFrames(const std::string& folder, int64_t layerCount) {
  if (layerCount < 10) return;  // one digit: every name is already padded
  const int digits = static_cast<int>(std::to_string(layerCount).size());
  char padded[32];
  for (int64_t i = 1; i <= layerCount; ++i) {
    const std::string plain = std::to_string(i);
    if (static_cast<int>(plain.size()) == digits) break;  // the rest are full width
    std::snprintf(padded, sizeof padded, "%0*lld", digits, static_cast<long long>(i));
    std::error_code ec;  // a missing frame is skipped
    std::filesystem::rename(folder + "/" + plain + ".png", folder + "/" + padded + ".png", ec);
  }
}

std::string PaddedFrameName(const std::string& name, int64_t layerCount) {
  const size_t digits = name.size() >= 5 && name.ends_with(".png") ? name.size() - 4 : 0;
  // Beyond 18 digits the number cannot be a layer.
  if (digits == 0 || digits > 18 || name[0] == '0') return name;
  int64_t i = 0;
  for (size_t k = 0; k < digits; ++k) {
    if (name[k] < '0' || name[k] > '9') return name;
    i = i * 10 + (name[k] - '0');
  }
  if (i > layerCount) return name;
  const size_t width = std::to_string(layerCount).size();
  if (digits >= width) return name;
  return std::string(width - digits, '0') + name;
}

}  // namespace zorv::zorvslicer
