#include "zorvslicer/job_options.h"

#include <cmath>

#include "zorvslicer/frame_folder.h"

namespace zorv::zorvslicer {
namespace {

// Low 8 bits of a whole number held in a double. fmod keeps the arithmetic
// defined for values far outside the integer range; what is not a number
// gives 0.
uint8_t LowByte(double whole) {
  if (!std::isfinite(whole)) return 0;
  return static_cast<uint8_t>(static_cast<int64_t>(std::fmod(whole, 256.0)));
}

}  // namespace

std::string TypeFromPath(const std::string& file) {
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos) return "";
  const size_t slash = file.rfind('/');
  if (slash != std::string::npos && slash > dot) return "";
  const std::string ext = file.substr(dot);
  if (ext == ".slc") return "slc";
  if (ext == ".svg") return "svg";
  if (ext == ".stl") return "stl";
  if (ext == ".obj") return "obj";
  if (ext == ".3mf") return "3mf";
  // A sliced package made by this program (export type 1).
  if (ext == ".zip") return "zslice";
  return "";
}

uint8_t ExportTypeFrom(double value) {
  if (!std::isfinite(value) || std::trunc(value) != value) return 0;
  return LowByte(value);
}

uint8_t DimAmountFrom(double percent) { return LowByte(std::trunc(255.0 - 2.55 * percent)); }

void FillOptions(const CliOptions& cli, format::Options& o) {
  // Fixed values of every job built here.
  o.OutputPath = kFrameFolder;
  o.BlankColor = {0, 0, 0, 255};
  o.PreviewGenerate = true;

  o.File = cli.File;
  o.Type = TypeFromPath(cli.File);
  o.XRes = o.YRes = cli.Resolution;
  o.XPixelSize = o.YPixelSize = cli.Resolution * 0.001;
  o.PWidth = cli.Width;
  o.MemoryMB = cli.MemoryMB;
  o.PHeight = cli.Height;
  o.AutoCenter = cli.SkipCenter ? 2 : 0;
  o.ExportPath = cli.Output;
  o.Dimming = static_cast<uint8_t>(cli.Dimming);
  o.DimAmount = DimAmountFrom(cli.Amount);
  o.Wall = cli.Wall;
  o.DimSkip = static_cast<uint32_t>(cli.DimSkip);
  o.Thickness = cli.Thickness * 1000;  // millimetres on the command line, micrometres in the job
  o.ExportType = ExportTypeFrom(cli.Export);
  o.AntiAlias = cli.AntiAlias == 1;
  o.FillColor = {static_cast<uint8_t>(cli.Red), static_cast<uint8_t>(cli.Green),
                 static_cast<uint8_t>(cli.Blue), 255};
  o.Hatching = static_cast<uint8_t>(cli.Hatching);
  o.HatchingGap = cli.HatchingGap;
  o.HatchingWall = cli.HatchingWall;
  o.HatchingOuterWall = cli.HatchingOuterWall;
  o.HatchingTopCap = cli.HatchingTopCap;
  o.HatchingBottomCap = cli.HatchingBottomCap;
  double scale[3] = {1, 1, 1};
  if (ParseScale(cli.Scale, scale)) {
    o.Place.ScaleX = scale[0];
    o.Place.ScaleY = scale[1];
    o.Place.ScaleZ = scale[2];
  }
  o.Place.RotateX = cli.RotateX;
  o.Place.RotateY = cli.RotateY;
  o.Place.RotateZ = cli.RotateZ;
}

}  // namespace zorv::zorvslicer
