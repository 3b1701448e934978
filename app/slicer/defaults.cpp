/*
 * Builds a render job's options from the printer configuration, the resin profile and the plate
 * record. The resolution is resolved first, with the plate winning over the profile and the
 * profile over the printer. Most fields are then copied one to one. A few are converted: the dim
 * percentage becomes a byte, inverted flags become booleans, colours become RGBA, and the plate's
 * rotation drops its extra step. Pixel offsets come last, because they need the pixel sizes, the
 * frame size and the rotation already set.
 */
#include "slicer/defaults.h"

#include <cmath>

#include "glv/resin.h"
#include "mlog/log.h"
#include "slicer/renderer/mask/load.h"

namespace zorv::slicer {
namespace {

// Kept in R, G, B, A order as the profile returns it.
format::RGBA ToRGBA(const std::array<uint8_t, 4>& c) { return {c[0], c[1], c[2], c[3]}; }

// Low 8 bits of the whole part of 255 - 2.55 * percent, in single
// precision. A value outside the 32-bit integers has no whole part there;
// it gives 0.
uint8_t DimAmountFrom(float percent) {
  // Examples: 0 percent gives 255 and 100 percent gives 0. 200 percent gives -255, whose low byte
  // is 1.
  const float v = 255.0f - 2.55f * percent;
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
  return static_cast<uint8_t>(static_cast<int32_t>(v));
}

}  // namespace

// A ColorFunc for printers whose screens take the fill colour unchanged.
format::RGBA SameColor(const machine::Configuration&, format::RGBA c) { return c; }

Resolution ResolveRes(const machine::Configuration& conf, const profile::Struct& prof,
                      const plate::PlateStruct& plate) {
  Resolution r;
  // Example: an XYResPerc of 25 divides by 1.25, so 50 micrometres becomes 40.
  const double xyShrink = prof.XYResPerc / 100 + 1;
  if (plate.XRes > 0) {
    r.X = plate.XRes;
  } else {
    r.X = (prof.XYRes > 0 ? prof.XYRes : conf.XYRes) / xyShrink;
  }
  if (plate.YRes > 0) {
    r.Y = plate.YRes;
  } else {
    // The profile's Y wins, then the printer's Y, and last the printer's X/Y value.
    const double base = prof.YRes > 0 ? prof.YRes : conf.YRes > 0 ? conf.YRes : conf.XYRes;
    r.Y = base / xyShrink;  // Y shrinks by the X/Y percentage as well
  }
  if (plate.ZRes > 0) {
    r.Z = plate.ZRes;
  } else {
    // Example: a Depth of 50 with a ZResPerc of 0 gives a Z of 50.
    r.Z = static_cast<double>(prof.Depth) / (static_cast<double>(prof.ZResPerc) / 100 + 1);
  }
  // Z is 0 only when neither the plate nor the profile gave a thickness, or the percentage shrank
  // it to nothing.
  if (r.Z == 0) {
    r.Z = 100;
    r.DefaultZ = true;
  }
  // With no X there is no Y to copy either, so both take the default.
  if (r.X == 0) {
    r.X = r.Y = 100;
    r.DefaultXY = true;
  } else if (r.Y == 0) {
    // A pixel with no height would put every row of the model on one line.
    r.Y = r.X;
    r.YFromX = true;
  }
  return r;
}

Resolution calcRes(const machine::Configuration& conf, const profile::Struct& prof,
                   const plate::PlateStruct& plate) {
  // ResolveRes does the work; this wrapper only reports which fallbacks were taken, plus the final
  // values.
  const Resolution r = ResolveRes(conf, prof, plate);
  if (r.DefaultZ) mlog::Add("Slicer", mlog::kDebug, "No Z resolution set, will use 100");
  if (r.DefaultXY) mlog::Add("Slicer", mlog::kDebug, "No X/Y resolution set, will use 100");
  if (r.YFromX) mlog::Add("Slicer", mlog::kNotice, "No Y resolution set, will use X", r.X);
  mlog::Add("Slicer", mlog::kWarning, "Slicer using following resolutions X:", r.X, "Y:", r.Y,
            "Z:", r.Z);
  return r;
}

format::LightMask maskData(const std::string& folder, uint8_t ignore, float effect) {
  // The comparison is exact: an effect of 99.9 still loads a mask.
  if (ignore != 0 || effect == 100) return {};
  return mask::Load(folder, effect);
}

std::unique_ptr<format::Options> Options(const machine::Configuration& conf,
                                         const std::string& folder, int64_t startLayer,
                                         const ColorFunc& color, const profile::Struct& prof,
                                         const plate::PlateStruct& plate) {
  auto o = std::make_unique<format::Options>();
  const Resolution res = calcRes(conf, prof, plate);

  o->OutputPath = folder;
  o->XRes = res.X;
  o->YRes = res.Y;
  o->Thickness = res.Z;
  // Micrometres to millimetres: 50 micrometres gives a pixel of 0.05 mm.
  o->XPixelSize = o->XRes * 0.001;
  o->YPixelSize = 0.001 * o->YRes;
  o->PWidth = conf.ProjectorWidth;
  o->PHeight = conf.ProjectorHeight;
  o->ImageMirror = conf.ImageMirror;
  o->BarrelFactor = conf.BarrelFactor;
  o->BarrelX = conf.BarrelX;
  o->BarrelY = conf.BarrelY;
  // A stored 0 turns preview generation on, the same inverted form as the profile's AntiAlias.
  o->PreviewGenerate = conf.PreviewGenerate == 0;
  o->PreviewWidth = conf.PreviewWidth;
  o->PreviewHeight = conf.PreviewHeight;

  o->AntiAlias = prof.AntiAlias == 0;
  o->AntiAlias3D = prof.AntiAlias3D;
  o->AntiAliasThreshold = prof.AntiAliasThreshold;
  o->Dimming = prof.PixelDiming;
  o->Wall = prof.DimWall;
  o->DimSkip = prof.DimSkip;
  o->DimAmount = DimAmountFrom(prof.DimAmount);
  o->ElephantMidExposure = prof.ElephantMidExposure;
  o->ElephantType = prof.ElephantType;
  o->ElephantAmount = prof.ElephantAmount;
  o->ElephantWall = prof.ElephantWall;
  o->ElephantLayers = prof.ElephantLayers;
  o->IgnoreMask = prof.IgnoreMask != 0;
  o->SupportDepth = prof.Depth;
  o->SupportLayerNumber = prof.SupportLayerNumber;
  o->SupportOffset = prof.SupportOffset;
  o->Offset = prof.Offset;
  o->Hatching = prof.HatchingType;
  o->HatchingGap = prof.HatchingGap;
  o->HatchingWall = prof.HatchingWall;
  o->HatchingOuterWall = prof.HatchingOuterWall;
  o->HatchingTopCap = prof.HatchingTopCap;
  o->HatchingBottomCap = prof.HatchingBottomCap;
  o->AdaptSlicing = prof.AdaptSlicing;
  o->AdaptSlicingMin = prof.AdaptSlicingMin;
  o->AdaptSlicingMax = prof.AdaptSlicingMax;

  o->AutoCenter = plate.AutoCenter;
  // A plate's rotation is stored one higher so that 0 can mean "the
  // profile decides".
  o->ImageRotate = plate.ImageRotate != 0 ? static_cast<uint8_t>(plate.ImageRotate - 1)
                                          : prof.ImageRotate;
  o->ZOffset = plate.Offset;
  o->Boundary = plate.Boundary;
  o->PlateID = plate.PlateID;
  o->LayerCount = plate.LayersCount;
  o->DynamicThickness = plate.DynamicThickness;
  o->MultiThickness = plate.MultiThickness;

  o->Mask = maskData(folder, prof.IgnoreMask, plate.MaskEffect);
  o->StartLayer = startLayer;
  // The printer's colour adjustment is applied only when one is given; the blank colour is never
  // adjusted.
  o->FillColor = color ? color(conf, ToRGBA(prof.FillRGB())) : ToRGBA(prof.FillRGB());
  o->BlankColor = ToRGBA(prof.BlankRGB());
  o->PreviewColor = glv::ResinColor(prof.ResinID);
  // One multi-cure pass per cure time on the plate.
  o->MC.Count = static_cast<int64_t>(plate.CureTimes.size());
  o->MC.Gap = prof.MultiCureGap;

  // Offsets are computed only when the plate has a bounds record; otherwise they keep the values
  // Options starts with. The mesh variant is used, so model Y counts upwards.
  if (o->Boundary) {
    const auto [x, y] = o->Boundary->OffsetCalc3D(plate.AutoCenter, o->XPixelSize, o->YPixelSize,
                                                  o->PHeight, o->PWidth, o->ImageRotate);
    o->XOffset = x;
    o->YOffset = y;
  }
  return o;
}

}  // namespace zorv::slicer
