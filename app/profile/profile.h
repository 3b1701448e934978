#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zorv::profile {

// A resin profile as the host application keeps it. Only the fields a job
// is built from are kept.
struct Struct {
  int64_t ResinID = 0;
  float Depth = 0;  // layer thickness, micrometres
  int64_t SupportLayerNumber = 0;
  uint8_t AdaptSlicing = 0;
  float AdaptSlicingMin = 0, AdaptSlicingMax = 0;
  double XYRes = 0, YRes = 0;
  double XYResPerc = 0;  // shrinks both pixel sizes: res / (perc / 100 + 1)
  float ZResPerc = 0;    // the same for the layer thickness
  float SupportOffset = 0, Offset = 0;
  std::string FillColor, BlankColor;  // "#rrggbb" or "#rgb"
  uint8_t PixelDiming = 0;
  float DimAmount = 0;  // percent
  int64_t DimWall = 0;
  uint32_t DimSkip = 0;
  uint8_t ElephantMidExposure = 0, ElephantType = 0;
  float ElephantAmount = 0;
  int64_t ElephantWall = 0, ElephantLayers = 0;
  uint8_t HatchingType = 0;
  int64_t HatchingWall = 0, HatchingGap = 0, HatchingOuterWall = 0, HatchingTopCap = 0,
          HatchingBottomCap = 0;
  uint8_t AntiAlias = 0;  // 0 means "on"
  uint8_t AntiAlias3D = 0;
  float AntiAliasThreshold = 0;
  float MultiCureGap = 0;
  uint8_t ImageRotate = 0;
  uint8_t IgnoreMask = 0;
  // Exposure of each layer in seconds (the first BottomLayers layers get
  // BottomExposureTime), and the resin's price per litre in the user's
  // currency: the print-time and resin-cost estimate.
  double ExposureTime = 0, BottomExposureTime = 0;
  int64_t BottomLayers = 0;
  double ResinPricePerLiter = 0;

  // The fill and blank colours as R, G, B, A with A = 255.
  std::array<uint8_t, 4> FillRGB() const;
  std::array<uint8_t, 4> BlankRGB() const;
};

}  // namespace zorv::profile
