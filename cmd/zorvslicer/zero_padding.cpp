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

}  // namespace zorv::zorvslicer
