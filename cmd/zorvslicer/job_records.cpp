/*
 * Reads the printer, profile and plate records named on the command line and merges them into a
 * job already filled from the command line. ApplyRecords first refuses values no job can take. It
 * then works out pixel size, layer thickness and frame size on copies of the records, with
 * command-line values filling the gaps, and checks the layer heights. It builds a full option set
 * from those copies through slicer::Options. The Take steps then copy into the job only fields
 * whose keys a record gave, and skip a field when the matching command-line option was given.
 * LoadMask runs separately and reads a mask only from the printer record's folder.
 */
#include "zorvslicer/job_records.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <tuple>

#include "slicer/defaults.h"
#include "threed/preview/settings.h"
#include "slicer/renderer/layer_heights.h"
#include "slicer/renderer/mask/load.h"

namespace zorv::zorvslicer {
namespace {

// "#rrggbb": six hexadecimal digits after the hash.
bool IsHexColour(const std::string& text) {
  // Seven characters covers the hash plus exactly six digits, so "#fff", "rrggbb" without the
  // hash, or anything longer fails.
  if (text.size() != 7 || text[0] != '#') return false;
  // Casting to unsigned char keeps isxdigit defined for bytes above 127 held in a signed char.
  return std::all_of(text.begin() + 1, text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// "profile.json: \"DimAmount\" must be ...".
Error Refuse(const std::string& file, const char* key, const std::string& why) {
  // The file named is the path as given on the command line for that record.
  return Error(file + ": \"" + key + "\" " + why);
}


// Values of the records that no job can take, refused naming file and key.
Error CheckRecordValues(const records::Records& r, const CliOptions& cli) {
  // Every check below first asks whether the record gave the key, so default values of absent keys
  // never cause a refusal.
  const auto& conf = r.Printer;
  const auto& prof = r.Profile;
  const auto& plate = r.Plate;
  // Percentages that would divide by zero or turn the resolution negative.
  if (r.HasProfile("XYResPerc") && !(prof.XYResPerc > -100)) {
    // The test is negated so that a NaN, which fails every comparison, is refused too; exactly
    // -100 is refused as well.
    return Refuse(cli.Profile, "XYResPerc", "must be above -100");
  }
  if (r.HasProfile("ZResPerc") && !(prof.ZResPerc > -100)) {
    return Refuse(cli.Profile, "ZResPerc", "must be above -100");
  }
  // Both bounds are inclusive, so 0 and 100 pass, and a NaN fails both comparisons and is refused.
  if (r.HasProfile("DimAmount") && !(prof.DimAmount >= 0 && prof.DimAmount <= 100)) {
    return Refuse(cli.Profile, "DimAmount", "must be a percentage from 0 to 100");
  }
  // Each pair carries its key name, so the refusal names whichever cap count fell outside 0 to
  // 255.
  for (const auto& [key, v] : {std::pair{"HatchingTopCap", prof.HatchingTopCap},
                               std::pair{"HatchingBottomCap", prof.HatchingBottomCap}}) {
    if (r.HasProfile(key) && (v < 0 || v > 255)) return Refuse(cli.Profile, key, "must be 0 to 255");
  }
  // Widths, layer counts and the support count may be zero, but not negative.
  for (const auto& [key, v] : {std::pair{"HatchingGap", prof.HatchingGap},
                               std::pair{"HatchingWall", prof.HatchingWall},
                               std::pair{"HatchingOuterWall", prof.HatchingOuterWall},
                               std::pair{"DimWall", prof.DimWall},
                               std::pair{"ElephantWall", prof.ElephantWall},
                               std::pair{"ElephantLayers", prof.ElephantLayers},
                               std::pair{"SupportLayerNumber", prof.SupportLayerNumber}}) {
    if (r.HasProfile(key) && v < 0) return Refuse(cli.Profile, key, "must be 0 or more");
  }
  // These two mode keys are only bounded from above here.
  if (r.HasProfile("HatchingType") && prof.HatchingType > 2) {
    return Refuse(cli.Profile, "HatchingType", "must be 0, 1 or 2");
  }
  if (r.HasProfile("PixelDiming") && prof.PixelDiming > 2) {
    return Refuse(cli.Profile, "PixelDiming", "must be 0, 1 or 2");
  }
  for (const char* key : {"FillColor", "BlankColor"}) {
    // The key's first letter picks the profile string to test: 'F' gives FillColor, anything else
    // BlankColor.
    const std::string& text = key[0] == 'F' ? prof.FillColor : prof.BlankColor;
    if (r.HasProfile(key) && !IsHexColour(text)) {
      // The rejected text is quoted back, so an entry such as "red" or "#fff" shows up in the
      // message.
      return Refuse(cli.Profile, key, "must be a colour written \"#rrggbb\", not \"" + text + "\"");
    }
  }
  // A size of 0 stands for "none given", as the job's defaults read it; no
  // resolution or thickness of a record may be 0 or less, as none given on
  // the command line may.
  if (r.HasProfile("Depth") && !(prof.Depth > 0)) {
    // A Depth of 0 or -0.05 is refused here, and the negated test refuses NaN too.
    return Refuse(cli.Profile, "Depth", "must be a layer thickness above 0");
  }
  // XYRes must be positive in both the profile and the printer record, and each refusal names its
  // own file.
  if (r.HasProfile("XYRes") && !(prof.XYRes > 0)) return Refuse(cli.Profile, "XYRes", "must be above 0");
  if (r.HasPrinter("XYRes") && !(conf.XYRes > 0)) return Refuse(cli.Printer, "XYRes", "must be above 0");
  // A YRes of 0 passes in the profile and in the printer record; only negative values are refused.
  for (const auto& [key, v] : {std::pair{"YRes", prof.YRes}}) {
    if (r.HasProfile(key) && v < 0) return Refuse(cli.Profile, key, "must be 0 or more");
  }
  if (r.HasPrinter("YRes") && conf.YRes < 0) return Refuse(cli.Printer, "YRes", "must be 0 or more");
  for (const auto& [key, v] : {std::pair{"XRes", plate.XRes}, std::pair{"YRes", plate.YRes},
                               std::pair{"ZRes", plate.ZRes}}) {
    // The negated test refuses NaN as well as negatives, while 0 passes.
    if (r.HasPlate(key) && !(v >= 0)) return Refuse(cli.Plate, key, "must be 0 or more");
  }
  // The preview is drawn at one size; a record asking for another is told
  // so rather than ignored.
  for (const auto& [key, v, size] : {std::tuple{"PreviewWidth", conf.PreviewWidth, preview::Width},
                                     std::tuple{"PreviewHeight", conf.PreviewHeight, preview::Height}}) {
    // A size of 0 passes as "use the fixed size", and so does one equal to preview::Width or
    // preview::Height; any other value is refused.
    if (r.HasPrinter(key) && v != 0 && v != size) {
      return Refuse(cli.Printer, key,
                    "is not supported: the preview picture is always " +
                        std::to_string(preview::Width) + " x " + std::to_string(preview::Height) +
                        " pixels (give 0 or leave it out)");
    }
  }
  return {};
}

// The frame and layer geometry the records give, with the command line
// standing in for what no record gave; refused when it cannot be sliced.
struct Geometry {
  // These gap-filled copies, not the caller's records, are what ApplyRecords hands to
  // slicer::Options.
  machine::Configuration printer;  // copies in which the command line fills the gaps
  profile::Struct profile;
  // Set when any record gave a resolution or percentage (or a thickness or percentage); the Take
  // steps use them to decide whether built values replace the command line's.
  bool resolutionFromRecords = false, thicknessFromRecords = false;
  // In micrometres; once ResolveGeometry succeeds each is finite and at least format::kMinStep_um.
  double x_um = 0, y_um = 0, z_um = 0;
  // Frame size in pixels; after a successful ResolveGeometry each is at least 1, and width times
  // height times 4 bytes is at most 1 GiB.
  int64_t width_px = 0, height_px = 0;
};

Error ResolveGeometry(const records::Records& r, const CliOptions& cli, const format::Options& o,
                      Geometry& out) {
  const auto& conf = r.Printer;
  const auto& prof = r.Profile;
  const auto& plate = r.Plate;
  auto given = [&](const char* name) { return cli.WasGiven(name); };
  // The builder's own mapping, on copies of the records in which the
  // command line stands in for resolutions no record gave, so the
  // percentages of a profile shrink the command line's values. The mask is
  // loaded separately (LoadMask), from the printer record's folder only.
  machine::Configuration& c = out.printer;
  profile::Struct& p = out.profile;
  // Whole copies are taken first, so every field the records gave stays as it is and only the gaps
  // below are filled.
  c = conf;
  p = prof;
  const bool anyXY = r.HasPrinter("XYRes") || r.HasPrinter("YRes") || r.HasProfile("XYRes") ||
                     r.HasProfile("YRes") || r.HasPlate("XRes") || r.HasPlate("YRes");
  // Only when none of the six XY keys is in any record does the command-line resolution go into
  // the printer copy, where a profile's XYResPerc then scales it.
  if (!anyXY) c.XYRes = cli.Resolution;
  const bool anyZ = r.HasProfile("Depth") || r.HasPlate("ZRes");
  // The command-line thickness is in millimetres and is stored as micrometres, so 0.05 becomes 50.
  if (!anyZ) p.Depth = static_cast<float>(cli.Thickness * 1000);
  // Forced on in the copy only; the job's own IgnoreMask comes from TakeProfileKeys, which reads
  // the profile itself.
  p.IgnoreMask = 1;

  // What the command line refuses in its own options is refused here too,
  // before the job is built.
  const slicer::Resolution res = slicer::ResolveRes(c, p, plate);
  // A percentage alone counts as coming from the records, since it turns the command line's value
  // into a different one.
  const bool resolutionFromRecords = out.resolutionFromRecords = anyXY || r.HasProfile("XYResPerc");
  const bool thicknessFromRecords = out.thicknessFromRecords = anyZ || r.HasProfile("ZResPerc");
  // An explicitly given resolution or thickness flag overrides the records; otherwise the resolved
  // value is used, for example res.X instead of o.XRes when the profile gave XYResPerc.
  const double x = resolutionFromRecords && !given("resolution") ? res.X : o.XRes;
  const double y = resolutionFromRecords && !given("resolution") ? res.Y : o.YRes;
  const double z = thicknessFromRecords && !given("thickness") ? res.Z : o.Thickness;
  // Picks the key and file to name: XRes in the plate if the plate has it, otherwise XYRes in the
  // profile if it gave any XY key or percentage, otherwise XYRes in the printer.
  const char* resKey = r.HasPlate("XRes") ? "XRes" : "XYRes";
  const std::string& resFile =
      r.HasPlate("XRes") || r.HasPlate("YRes") ? cli.Plate
      : r.HasProfile("XYRes") || r.HasProfile("YRes") || r.HasProfile("XYResPerc") ? cli.Profile
                                                                                  : cli.Printer;
  // The negated test refuses NaN and infinity along with zero and negatives.
  if (!(std::isfinite(x) && x > 0 && std::isfinite(y) && y > 0)) {
    return Refuse(resFile, resKey, "gives a pixel size that is not a number above 0");
  }
  // A tiny positive size below the minimum step gets its own message.
  if (x < format::kMinStep_um || y < format::kMinStep_um) {
    return Refuse(resFile, resKey, "gives a pixel size below 0.001 micrometres");
  }
  const std::string& zFile = r.HasPlate("ZRes") ? cli.Plate : cli.Profile;
  const char* zKey = r.HasPlate("ZRes") ? "ZRes" : "Depth";
  if (!(std::isfinite(z) && z > 0)) {
    return Refuse(zFile, zKey, "gives a layer thickness that is not above 0");
  }
  if (z < format::kMinStep_um) return Refuse(zFile, zKey, "gives a layer thickness below 0.001 micrometres");
  // The printer record's projector size replaces the command line's unless --width or --height was
  // given.
  const int64_t width = r.HasPrinter("ProjectorWidth") && !given("width") ? conf.ProjectorWidth : o.PWidth;
  const int64_t height =
      r.HasPrinter("ProjectorHeight") && !given("height") ? conf.ProjectorHeight : o.PHeight;
  // The first dimension below 1 is named, and when both are below 1 it is the width.
  if (width < 1 || height < 1) {
    return Refuse(cli.Printer, width < 1 ? "ProjectorWidth" : "ProjectorHeight",
                  "must be at least 1");
  }
  // A quarter of 1 GiB in pixels, because each RGBA pixel takes 4 bytes: 2^28 pixels.
  constexpr int64_t kMaxPixels = (int64_t{1} << 30) / 4;
  // Dividing instead of multiplying keeps the test from overflowing, and width is at least 1 here;
  // for example, a width of 16384 allows heights up to 16384.
  if (height > kMaxPixels / width) {
    return Refuse(cli.Printer, "ProjectorWidth",
                  "and \"ProjectorHeight\" make a frame larger than 1 GiB of RGBA pixels");
  }

  // The sizes are written only after every check passes; a refused call still leaves the copies
  // and the two flags set.
  out.x_um = x;
  out.y_um = y;
  out.z_um = z;
  out.width_px = width;
  out.height_px = height;
  return {};
}

// The layer-height fields as the job will have them, checked before the
// model is read.
Error CheckLayerHeights(const records::Records& r, const CliOptions& cli, const format::Options& o,
                        double z_um) {
  const auto& prof = r.Profile;
  const auto& plate = r.Plate;
  // A fresh Options gets only the layer-height fields, each from the record when present and from
  // the job otherwise, so the check sees the values the job will end with.
  format::Options heights;
  heights.AdaptSlicing = r.HasProfile("AdaptSlicing") ? prof.AdaptSlicing : o.AdaptSlicing;
  heights.AdaptSlicingMin = r.HasProfile("AdaptSlicingMin") ? prof.AdaptSlicingMin : o.AdaptSlicingMin;
  heights.AdaptSlicingMax = r.HasProfile("AdaptSlicingMax") ? prof.AdaptSlicingMax : o.AdaptSlicingMax;
  heights.SupportLayerNumber =
      r.HasProfile("SupportLayerNumber") ? prof.SupportLayerNumber : o.SupportLayerNumber;
  heights.MultiThickness = r.HasPlate("MultiThickness") ? plate.MultiThickness : o.MultiThickness;
  // The thickness is the one ResolveGeometry chose, not the job's current value.
  heights.Thickness = z_um;
  // Any failure is reported against the profile's path, followed by the validator's message.
  if (auto err = renderer::ValidateLayerHeights(heights)) return Error(cli.Profile + ": " + err.message());
  return {};
}

// The printer record's keys the job takes, and the geometry worked out
// from all three records.
void TakePrinterKeys(const records::Records& r, const CliOptions& cli, const Geometry& g,
                     const format::Options& b, format::Options& o) {
  auto given = [&](const char* name) { return cli.WasGiven(name); };
  const bool resolutionFromRecords = g.resolutionFromRecords;
  const bool thicknessFromRecords = g.thicknessFromRecords;
  const int64_t width = g.width_px, height = g.height_px;
  // Built pixel sizes replace the command line's only when the records set the resolution and no
  // resolution flag was given, the same choice ResolveGeometry made.
  if (resolutionFromRecords && !given("resolution")) {
    o.XRes = b.XRes;
    o.YRes = b.YRes;
    o.XPixelSize = b.XPixelSize;
    o.YPixelSize = b.YPixelSize;
  }
  if (thicknessFromRecords && !given("thickness")) o.Thickness = b.Thickness;
  // The checked frame size is always taken, whether it came from the printer record or from the
  // command line.
  o.PWidth = width;
  o.PHeight = height;
  // The remaining printer fields are taken only when the printer record named them, so builder
  // defaults never overwrite the job's values.
  if (r.HasPrinter("ImageMirror")) o.ImageMirror = b.ImageMirror;
  if (r.HasPrinter("BarrelFactor")) o.BarrelFactor = b.BarrelFactor;
  if (r.HasPrinter("BarrelX")) o.BarrelX = b.BarrelX;
  if (r.HasPrinter("BarrelY")) o.BarrelY = b.BarrelY;
  if (r.HasPrinter("PreviewGenerate")) o.PreviewGenerate = b.PreviewGenerate;
  if (r.HasPrinter("PreviewWidth")) o.PreviewWidth = b.PreviewWidth;
  if (r.HasPrinter("PreviewHeight")) o.PreviewHeight = b.PreviewHeight;

}

// The profile's keys the job takes; the command line wins where it gave the
// same setting.
void TakeProfileKeys(const records::Records& r, const CliOptions& cli, const format::Options& b,
                     format::Options& o) {
  const auto& prof = r.Profile;
  auto given = [&](const char* name) { return cli.WasGiven(name); };
  // Where a command-line flag covers the same setting, a given flag wins; settings with no flag
  // take the built value whenever the profile has the key.
  if (r.HasProfile("AntiAlias") && !given("antialias")) o.AntiAlias = b.AntiAlias;
  if (r.HasProfile("AntiAlias3D")) o.AntiAlias3D = b.AntiAlias3D;
  if (r.HasProfile("AntiAliasThreshold")) o.AntiAliasThreshold = b.AntiAliasThreshold;
  if (r.HasProfile("PixelDiming") && !given("dimming")) o.Dimming = b.Dimming;
  if (r.HasProfile("DimWall") && !given("wall")) o.Wall = b.Wall;
  if (r.HasProfile("DimSkip") && !given("dimskip")) o.DimSkip = b.DimSkip;
  if (r.HasProfile("DimAmount") && !given("amount")) o.DimAmount = b.DimAmount;
  if (r.HasProfile("ElephantMidExposure")) o.ElephantMidExposure = b.ElephantMidExposure;
  if (r.HasProfile("ElephantType")) o.ElephantType = b.ElephantType;
  if (r.HasProfile("ElephantAmount")) o.ElephantAmount = b.ElephantAmount;
  if (r.HasProfile("ElephantWall")) o.ElephantWall = b.ElephantWall;
  if (r.HasProfile("ElephantLayers")) o.ElephantLayers = b.ElephantLayers;
  // Read from the profile itself, not from b, whose profile copy had IgnoreMask forced to 1.
  if (r.HasProfile("IgnoreMask")) o.IgnoreMask = prof.IgnoreMask != 0;
  // A profile Depth sets the support depth from the built options; the layer thickness itself is
  // settled in TakePrinterKeys.
  if (r.HasProfile("Depth")) o.SupportDepth = b.SupportDepth;
  if (r.HasProfile("SupportLayerNumber")) o.SupportLayerNumber = b.SupportLayerNumber;
  if (r.HasProfile("SupportOffset")) o.SupportOffset = b.SupportOffset;
  if (r.HasProfile("Offset")) o.Offset = b.Offset;
  if (r.HasProfile("HatchingType") && !given("hatching")) o.Hatching = b.Hatching;
  if (r.HasProfile("HatchingGap") && !given("hatching-gap")) o.HatchingGap = b.HatchingGap;
  if (r.HasProfile("HatchingWall") && !given("hatching-wall")) o.HatchingWall = b.HatchingWall;
  if (r.HasProfile("HatchingOuterWall") && !given("hatching-outer-wall")) {
    o.HatchingOuterWall = b.HatchingOuterWall;
  }
  if (r.HasProfile("HatchingTopCap") && !given("hatching-top-cap")) {
    o.HatchingTopCap = b.HatchingTopCap;
  }
  if (r.HasProfile("HatchingBottomCap") && !given("hatching-bottom-cap")) {
    o.HatchingBottomCap = b.HatchingBottomCap;
  }
  if (r.HasProfile("AdaptSlicing")) o.AdaptSlicing = b.AdaptSlicing;
  if (r.HasProfile("AdaptSlicingMin")) o.AdaptSlicingMin = b.AdaptSlicingMin;
  if (r.HasProfile("AdaptSlicingMax")) o.AdaptSlicingMax = b.AdaptSlicingMax;
  // Giving any one of the three colour flags keeps the whole command-line fill colour.
  const bool colourGiven = given("red") || given("green") || given("blue");
  if (r.HasProfile("FillColor") && !colourGiven) o.FillColor = b.FillColor;
  if (r.HasProfile("BlankColor")) o.BlankColor = b.BlankColor;
  // A ResinID in the profile sets the preview colour from the built options.
  if (r.HasProfile("ResinID")) o.PreviewColor = b.PreviewColor;
  if (r.HasProfile("MultiCureGap")) o.MC.Gap = b.MC.Gap;

}

// The plate record's keys the job takes, placement included.
Error TakePlateKeys(const records::Records& r, const CliOptions& cli, const format::Options& b,
                    format::Options& o) {
  const auto& plate = r.Plate;
  auto given = [&](const char* name) { return cli.WasGiven(name); };
  if (r.HasPlate("AutoCenter") && !given("skipcenter")) o.AutoCenter = b.AutoCenter;
  // Taken when either the plate or the profile gave ImageRotate.
  if (r.HasPlate("ImageRotate") || r.HasProfile("ImageRotate")) o.ImageRotate = b.ImageRotate;
  // The plate's Offset key fills ZOffset, while the profile's Offset key fills Offset in
  // TakeProfileKeys.
  if (r.HasPlate("Offset")) o.ZOffset = b.ZOffset;
  if (r.HasPlate("PlateID")) o.PlateID = b.PlateID;
  if (r.HasPlate("LayersCount")) o.LayerCount = b.LayerCount;
  if (r.HasPlate("DynamicThickness")) o.DynamicThickness = b.DynamicThickness;
  if (r.HasPlate("MultiThickness")) o.MultiThickness = b.MultiThickness;
  if (r.HasPlate("CureTimes")) o.MC.Count = b.MC.Count;
  if (r.HasPlate("Scale") && !given("scale")) {
    const std::vector<double>& s = plate.Scale;
    // Every factor must be finite and positive; NaN fails the negated test.
    for (double f : s) {
      if (!(std::isfinite(f) && f > 0)) return Refuse(cli.Plate, "Scale", "must be greater than 0");
    }
    // One factor scales all three axes and three give X, Y and Z: [2] gives 2, 2, 2, while [1, 2,
    // 3] gives 1, 2, 3.
    o.Place.ScaleX = s[0];
    o.Place.ScaleY = s.size() == 3 ? s[1] : s[0];
    o.Place.ScaleZ = s.size() == 3 ? s[2] : s[0];
  }
  // Rotations are read from the plate record directly, unless the matching rotate flag was given.
  if (r.HasPlate("RotateX") && !given("rotate-x")) o.Place.RotateX = plate.RotateX;
  if (r.HasPlate("RotateY") && !given("rotate-y")) o.Place.RotateY = plate.RotateY;
  if (r.HasPlate("RotateZ") && !given("rotate-z")) o.Place.RotateZ = plate.RotateZ;
  return {};
}
}  // namespace

// Reads printer, then profile, then plate, each only when its path is non-empty, all into the same
// Records, and stops at the first error.
Error ReadRecords(const CliOptions& cli, records::Records& out) {
  if (!cli.Printer.empty()) {
    if (auto err = records::ReadPrinter(cli.Printer, out)) return err;
  }
  if (!cli.Profile.empty()) {
    if (auto err = records::ReadProfile(cli.Profile, out)) return err;
  }
  if (!cli.Plate.empty()) {
    if (auto err = records::ReadPlate(cli.Plate, out)) return err;
  }
  return {};
}

// Every check and the geometry must pass before any field of o changes; only the plate scale check
// can refuse after the printer and profile keys are already in o.
Error ApplyRecords(const records::Records& r, const CliOptions& cli, format::Options& o) {
  // With no keys in any record the job stays as the command line made it, and no check runs.
  if (r.PrinterKeys.empty() && r.ProfileKeys.empty() && r.PlateKeys.empty()) return {};
  if (auto err = CheckRecordValues(r, cli)) return err;
  // The builder's own mapping runs on copies of the records in which the
  // command line stands in for what no record gave.
  Geometry g;
  if (auto err = ResolveGeometry(r, cli, o, g)) return err;
  if (auto err = CheckLayerHeights(r, cli, o, g.z_um)) return err;
  // The builder runs on the gap-filled copies and the plate record, and its result b is only read
  // as a source of values.
  const std::unique_ptr<format::Options> b =
      slicer::Options(g.printer, o.OutputPath, 0, slicer::SameColor, g.profile, r.Plate);
  TakePrinterKeys(r, cli, g, *b, o);
  TakeProfileKeys(r, cli, *b, o);
  return TakePlateKeys(r, cli, *b, o);
}

Error LoadMask(const records::Records& r, const CliOptions& cli, format::Options& o) {
  // Returns without error, leaving o.Mask as it was, when no printer record was named, the job
  // ignores the mask, MaskEffect is exactly 100 or the folder has no mask.png.
  if (cli.Printer.empty() || o.IgnoreMask) return {};
  const float effect = r.Plate.MaskEffect;
  if (effect == 100) return {};
  // Only the printer's own folder: a mask picked up from elsewhere would
  // change every frame without the user asking for it.
  std::error_code ec;
  // exists returns false when it fails with ec set, so an unreadable folder counts as having no
  // mask.
  if (!std::filesystem::exists(r.PrinterFolder + "/mask.png", ec)) return {};
  // The mask is sized to o.PWidth and o.PHeight, so this must run after ApplyRecords has set the
  // final frame size.
  auto [mask, err] = mask::LoadFor(r.PrinterFolder, effect, o.PWidth, o.PHeight);
  if (err) return err;
  o.Mask = std::move(mask);
  return {};
}

}  // namespace zorv::zorvslicer
