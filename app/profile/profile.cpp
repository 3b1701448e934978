#include "profile/profile.h"

#include "profile/color.h"

namespace zorv::profile {
namespace {

std::array<uint8_t, 4> Opaque(const std::string& text) {
  const auto rgb = StrToRGB(text);
  return {rgb[0], rgb[1], rgb[2], 255};
}

}  // namespace

std::array<uint8_t, 4> Struct::FillRGB() const { return Opaque(FillColor); }
std::array<uint8_t, 4> Struct::BlankRGB() const { return Opaque(BlankColor); }

}  // namespace zorv::profile
