#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "slicer/boundary/boundaries.h"
#include "slicer/format/light_mask.h"
#include "slicer/format/multi_cure.h"
#include "slicer/format/placement.h"
#include "slicer/renderer/area/area.h"

namespace zorv::format {

// A 4-byte colour; appears in options.json as {"R":..,"G":..,"B":..,"A":..}.
struct RGBA {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  bool operator==(const RGBA&) const = default;
};

// Per-layer state carried for a host application; nothing here reads it.
using State = uint8_t;

// The one record that describes a slicing job: data only (what options.json
// and the report carry); what the job holds while it runs is in JobState.
// Every stage holds a reference to the same record. Field order is the key order of options.json, so do not
// reorder. Units: XRes, YRes, Thickness, SupportDepth and the adaptive limits
// in micrometres; model coordinates in millimetres; frames and offsets in
// pixels.
struct Options {
  std::string File;
  std::string Data;  // input held in memory; read instead of File when set; never serialised
  std::string Type;  // "stl", "obj", "slc", "svg" or "zslice"
  std::string URL;
  std::string OutputPath;  // folder that receives the frames
  double XRes = 0, YRes = 0;
  int64_t PWidth = 0, PHeight = 0;
  float ScaleFactor = 0;
  bool AntiAlias = false;
  uint8_t AntiAlias3D = 0;
  float AntiAliasThreshold = 0;
  uint8_t AutoCenter = 0;  // 2 fixed offsets, 1 frame size alone, other: centre the bounds
  uint8_t ImageRotate = 0;
  uint8_t ImageMirror = 0;  // 1 horizontal, 2 vertical, 3 both
  RGBA FillColor;
  RGBA BlankColor;
  int64_t StartLayer = 0;
  int64_t SplitProcessing = 0;
  int64_t FileSize = 0;
  float SupportDepth = 0;
  int64_t SupportLayerNumber = 0;
  double Thickness = 0;
  float XOffset = 0, YOffset = 0;
  float ZOffset = 0;
  double XPixelSize = 0, YPixelSize = 0;  // millimetres per pixel
  float Offset = 0;
  float SupportOffset = 0;
  bool SliceFromZero = false;
  double BarrelFactor = 0;
  int64_t BarrelX = 0, BarrelY = 0;
  int64_t PlateID = 0;
  int64_t LayerCount = 0;
  LightMask Mask;  // options.json: base64 of its RGBA bytes, or null
  bool IgnoreMask = false;
  uint8_t AdaptSlicing = 0;
  float AdaptSlicingMin = 0, AdaptSlicingMax = 0;
  std::string AdaptExport;
  uint8_t Dimming = 0;
  int64_t Wall = 0;
  uint8_t DimAmount = 0;
  uint32_t DimSkip = 0;
  uint8_t ElephantMidExposure = 0;
  uint8_t ElephantType = 0;
  float ElephantAmount = 0;
  int64_t ElephantWall = 0;
  int64_t ElephantLayers = 0;
  uint8_t Hatching = 0;
  int64_t HatchingGap = 0, HatchingWall = 0, HatchingOuterWall = 0, HatchingTopCap = 0,
          HatchingBottomCap = 0;
  bool PreviewGenerate = false;
  int64_t PreviewHeight = 0, PreviewWidth = 0;
  std::string PreviewColor;
  // The running job's state as it was when the job ended (its own state is
  // in JobState); carried by options.json and the report.
  bool Running = false;
  bool KillKey = false;
  int8_t PauseKey = 0;  // 1 = paused
  bool Debug = false;
  uint8_t ExportType = 0;  // 0 PNG frames, 1 sliced package
  bool IsFaulty = false;
  std::vector<int64_t> FaultyLayers;
  std::vector<int64_t> OverhangLayers;
  // The layer guard could not check every pair of layers (a failure inside
  // it): OverhangLayers may lack some.
  bool OverhangLayersIncomplete = false;
  bool Corrupted = false;
  std::map<int64_t, State> LayerStatus;
  std::shared_ptr<boundary::Boundaries> Boundary;  // null until the job sets it
  std::shared_ptr<area::AreaStruct> Area;          // null until the engine sets it
  MultiCure MC;
  std::vector<float> DynamicThickness;
  std::string MultiThickness;
  std::string ExportPath;
  std::string NetworkSave;

  // Not serialised.
  // Memory for the frames in flight, in MiB; 0 lets the frame size decide.
  int64_t MemoryMB = 0;
  // Scale and rotation applied to a mesh once it is loaded.
  Placement Place;
  // Each layer's final frame is also kept as a grey thumbnail of about this
  // many pixels on the part's longer side (Area->Thumbs); 0 for none.
  int64_t ThumbSide_px = 0;

  Options() = default;
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;

  // "Pixel size is zero", "Screen size is zero" or "Resolution is zero".
  Error Verify() const;

  // Height of layer i's cutting plane (layers count from 1; below 1 counts
  // as 1).
  float LayerToZ(int64_t layer) const;
  int64_t CountLayers() const;
  float PlateHeight() const;
  int64_t UpdateLayerCount();

  // Millimetre point to pixel point; rows grow downwards.
  std::pair<float, float> ToPix(float x, float y) const;
  // Millimetre lengths to whole pixels.
  std::pair<int64_t, int64_t> MMToPix(float w, float h) const;

  void PackMultiCure();
};

// The most layers a job may have: more is a model far taller than any
// printer, or a thickness far finer than any resin, and would run for days.
inline constexpr int64_t kMaxLayers = 1'000'000;
// The thinnest layer and the smallest pixel a job may ask for, in
// micrometres. Below it no part of any use gets a sane layer count (a
// million layers of it make 1 mm) or pixel coordinates that fit the
// integers: such a value is refused like a thickness of 0.
inline constexpr double kMinStep_um = 0.001;
// The count CountLayers gives when the true count is beyond 1e15 (a layer
// thickness far too small for the part): more than any job may have.
inline constexpr int64_t kTooManyLayers = std::numeric_limits<int64_t>::max();

// Refuses a job whose layer count exceeds kMaxLayers, naming the model's
// height and the layer thickness.
Error CheckLayerCount(const Options& o);

// Whether every pixel of the job's light mask is grey: R = G = B, alpha not
// looked at. True for no mask.
bool GreyMask(const Options& o);

// Size in bytes of the file at path, 0 when it cannot be examined.
int64_t FileSize(const std::string& path);

// Copies a file through a small buffer; returns the first error met.
Error CopyFile(const std::string& from, const std::string& to);

}  // namespace zorv::format
