#include "slicer/defaults.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "glv/resin.h"
#include "mlog/log.h"

namespace zorv::slicer {
namespace {

using test::LogCapture;

TEST(CalcRes, PlateThenProfileThenPrinter) {
  struct Case {
    const char* name;
    double confXY, confY;
    double profXY, profY, xyPerc;
    float depth, zPerc;
    double plateX, plateY, plateZ;
    double wantX, wantY, wantZ;
  } cases[] = {
      // No Y anywhere: Y takes X rather than staying 0.
      {"profile XY shrunk by 25%", 0, 0, 50, 0, 25, 100, 0, 0, 0, 0, 40, 40, 100},
      {"negative Z percentage", 0, 0, 50, 50, 0, 100, -50, 0, 0, 0, 50, 50, 200},
      {"plate X wins", 20, 0, 50, 0, 0, 100, 0, 30, 0, 0, 30, 20, 100},
      {"plate values win", 20, 20, 50, 50, 25, 100, 0, 30, 31, 32, 30, 31, 32},
      {"printer XY, Y from XY", 40, 0, 0, 0, 0, 50, 0, 0, 0, 0, 40, 40, 50},
      {"printer Y", 40, 45, 0, 0, 0, 50, 0, 0, 0, 0, 40, 45, 50},
      {"profile Y over printer Y", 40, 45, 0, 60, 0, 50, 0, 0, 0, 0, 40, 60, 50},
      {"Y uses the XY percentage", 0, 0, 50, 60, 25, 50, 0, 0, 0, 0, 40, 48, 50},
  };
  for (const auto& c : cases) {
    machine::Configuration conf;
    conf.XYRes = c.confXY;
    conf.YRes = c.confY;
    profile::Struct prof;
    prof.XYRes = c.profXY;
    prof.YRes = c.profY;
    prof.XYResPerc = c.xyPerc;
    prof.Depth = c.depth;
    prof.ZResPerc = c.zPerc;
    plate::PlateStruct plate;
    plate.XRes = c.plateX;
    plate.YRes = c.plateY;
    plate.ZRes = c.plateZ;
    const Resolution r = calcRes(conf, prof, plate);
    EXPECT_DOUBLE_EQ(r.X, c.wantX) << c.name;
    EXPECT_DOUBLE_EQ(r.Y, c.wantY) << c.name;
    EXPECT_DOUBLE_EQ(r.Z, c.wantZ) << c.name;
  }
}

TEST(CalcRes, MissingValuesFallBackTo100WithLogLines) {
  LogCapture log;
  const Resolution r = calcRes({}, {}, {});
  EXPECT_EQ(r.X, 100);
  EXPECT_EQ(r.Y, 100);
  EXPECT_EQ(r.Z, 100);
  // Falling back is expected (repair mode builds every job from empty
  // records), so it is recorded at Debug level and not printed as an error.
  EXPECT_FALSE(log.Has("No Z resolution set"));
  EXPECT_FALSE(log.Has("No X/Y resolution set"));
  auto stored = [](const std::string& text) {
    for (const auto& e : mlog::Log().Entries()) {
      if (e.find("\"level\":\"Debug\",\"msg\":\"" + text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(stored("No Z resolution set, will use 100"));
  EXPECT_TRUE(stored("No X/Y resolution set, will use 100"));
  EXPECT_TRUE(log.Has("Slicer using following resolutions X: 100 Y: 100 Z: 100"));
}

TEST(CalcRes, ZeroYBesideASetXTakesX) {
  LogCapture log;
  plate::PlateStruct plate;
  plate.XRes = 30;
  plate.ZRes = 50;
  const Resolution r = calcRes({}, {}, plate);
  EXPECT_EQ(r.X, 30);
  EXPECT_EQ(r.Y, 30);
  EXPECT_TRUE(log.Has("Slicer", "Notice", "No Y resolution set, will use X 30"));
  EXPECT_FALSE(log.Has("No X/Y resolution set"));
  EXPECT_FALSE(log.Has("No Z resolution set"));
}

TEST(MaskData, IgnoredOrFullEffectLoadsNothing) {
  LogCapture log;
  EXPECT_TRUE(maskData("nowhere", 1, 0).empty());
  EXPECT_TRUE(maskData("nowhere", 0, 100).empty());
  EXPECT_FALSE(log.Has("Applying mask file"));
}

TEST(Options, EmptyRecordsGiveTheFallbacks) {
  LogCapture log;
  auto o = Options({}, "model.stl", 0, SameColor, {}, {});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->OutputPath, "model.stl");
  EXPECT_EQ(o->XRes, 100);
  EXPECT_EQ(o->YRes, 100);
  EXPECT_EQ(o->Thickness, 100);
  EXPECT_DOUBLE_EQ(o->XPixelSize, 0.1);
  EXPECT_DOUBLE_EQ(o->YPixelSize, 0.1);
  EXPECT_EQ(o->FillColor, (format::RGBA{255, 255, 255, 255}));
  EXPECT_EQ(o->BlankColor, (format::RGBA{255, 255, 255, 255}));
  EXPECT_TRUE(o->PreviewGenerate);  // the printer's 0 means "generate"
  EXPECT_TRUE(o->AntiAlias);        // the profile's 0 means "on"
  EXPECT_EQ(o->DimAmount, 255);
  EXPECT_FALSE(o->IgnoreMask);
  EXPECT_TRUE(o->Mask.empty());
  EXPECT_EQ(o->PreviewColor, "");
  EXPECT_EQ(o->MC.Count, 0);
  EXPECT_EQ(o->ImageRotate, 0);
  ASSERT_TRUE(o->Boundary);
  EXPECT_EQ(o->PWidth, 0);
  EXPECT_EQ(o->LayerCount, 0);
  EXPECT_TRUE(o->File.empty());
}

TEST(Options, MapsEveryRecordField) {
  glv::SetResins({{7, "#000000"}});
  machine::Configuration conf;
  conf.ProjectorWidth = 1920;
  conf.ProjectorHeight = 1080;
  conf.ImageMirror = 3;
  conf.BarrelFactor = 0.5;
  conf.BarrelX = 11;
  conf.BarrelY = 12;
  conf.XYRes = 50;
  conf.PreviewGenerate = 1;
  conf.PreviewWidth = 300;
  conf.PreviewHeight = 200;

  profile::Struct prof;
  prof.ResinID = 7;
  prof.Depth = 50;
  prof.SupportLayerNumber = 4;
  prof.AdaptSlicing = 1;
  prof.AdaptSlicingMin = 20;
  prof.AdaptSlicingMax = 80;
  prof.SupportOffset = 1.5f;
  prof.Offset = 2.5f;
  prof.FillColor = "#ff8000";
  prof.BlankColor = "#102030";
  prof.PixelDiming = 2;
  prof.DimAmount = 50;
  prof.DimWall = 5;
  prof.DimSkip = 6;
  prof.ElephantMidExposure = 1;
  prof.ElephantType = 2;
  prof.ElephantAmount = 3.5f;
  prof.ElephantWall = 7;
  prof.ElephantLayers = 8;
  prof.HatchingType = 1;
  prof.HatchingWall = 9;
  prof.HatchingGap = 10;
  prof.HatchingOuterWall = 11;
  prof.HatchingTopCap = 12;
  prof.HatchingBottomCap = 13;
  prof.AntiAlias = 1;
  prof.AntiAlias3D = 2;
  prof.AntiAliasThreshold = 0.25f;
  prof.MultiCureGap = 4;
  prof.ImageRotate = 1;
  prof.IgnoreMask = 1;

  plate::PlateStruct plate;
  plate.PlateID = 42;
  plate.AutoCenter = 2;
  plate.ImageRotate = 0;
  plate.Offset = 0.75f;
  plate.MultiThickness = "0-10:50";
  plate.CureTimes = {1, 2, 3};
  plate.DynamicThickness = {0.05f, 0.1f};
  plate.LayersCount = 99;

  // The printer makes every fill colour a little darker.
  auto darker = [](const machine::Configuration& c, format::RGBA rgba) {
    EXPECT_EQ(c.ProjectorWidth, 1920);
    rgba.R = static_cast<uint8_t>(rgba.R - 5);
    return rgba;
  };
  auto o = Options(conf, "out", 17, darker, prof, plate);
  glv::SetResins({});

  EXPECT_EQ(o->OutputPath, "out");
  EXPECT_EQ(o->XRes, 50);
  EXPECT_EQ(o->YRes, 50);
  EXPECT_EQ(o->Thickness, 50);
  EXPECT_DOUBLE_EQ(o->XPixelSize, 0.05);
  EXPECT_EQ(o->PWidth, 1920);
  EXPECT_EQ(o->PHeight, 1080);
  EXPECT_EQ(o->ImageMirror, 3);
  EXPECT_EQ(o->BarrelFactor, 0.5);
  EXPECT_EQ(o->BarrelX, 11);
  EXPECT_EQ(o->BarrelY, 12);
  EXPECT_FALSE(o->PreviewGenerate);
  EXPECT_EQ(o->PreviewWidth, 300);
  EXPECT_EQ(o->PreviewHeight, 200);
  EXPECT_FALSE(o->AntiAlias);
  EXPECT_EQ(o->AntiAlias3D, 2);
  EXPECT_EQ(o->AntiAliasThreshold, 0.25f);
  EXPECT_EQ(o->Dimming, 2);
  EXPECT_EQ(o->Wall, 5);
  EXPECT_EQ(o->DimSkip, 6u);
  EXPECT_EQ(o->DimAmount, 127);  // 255 - 2.55 * 50 = 127.5
  EXPECT_EQ(o->ElephantMidExposure, 1);
  EXPECT_EQ(o->ElephantType, 2);
  EXPECT_EQ(o->ElephantAmount, 3.5f);
  EXPECT_EQ(o->ElephantWall, 7);
  EXPECT_EQ(o->ElephantLayers, 8);
  EXPECT_TRUE(o->IgnoreMask);
  EXPECT_TRUE(o->Mask.empty());
  EXPECT_EQ(o->SupportDepth, 50);
  EXPECT_EQ(o->SupportLayerNumber, 4);
  EXPECT_EQ(o->SupportOffset, 1.5f);
  EXPECT_EQ(o->Offset, 2.5f);
  EXPECT_EQ(o->Hatching, 1);
  EXPECT_EQ(o->HatchingWall, 9);
  EXPECT_EQ(o->HatchingGap, 10);
  EXPECT_EQ(o->HatchingOuterWall, 11);
  EXPECT_EQ(o->HatchingTopCap, 12);
  EXPECT_EQ(o->HatchingBottomCap, 13);
  EXPECT_EQ(o->AdaptSlicing, 1);
  EXPECT_EQ(o->AdaptSlicingMin, 20);
  EXPECT_EQ(o->AdaptSlicingMax, 80);
  EXPECT_EQ(o->AutoCenter, 2);
  EXPECT_EQ(o->ImageRotate, 1);  // the plate's 0 leaves it to the profile
  EXPECT_EQ(o->ZOffset, 0.75f);
  EXPECT_EQ(o->Boundary, plate.Boundary);  // shared, not copied
  EXPECT_EQ(o->PlateID, 42);
  EXPECT_EQ(o->LayerCount, 99);
  EXPECT_EQ(o->DynamicThickness, plate.DynamicThickness);
  EXPECT_EQ(o->MultiThickness, "0-10:50");
  EXPECT_EQ(o->StartLayer, 17);
  EXPECT_EQ(o->FillColor, (format::RGBA{250, 128, 0, 255}));
  EXPECT_EQ(o->BlankColor, (format::RGBA{16, 32, 48, 255}));
  EXPECT_EQ(o->PreviewColor, "#333333");
  EXPECT_EQ(o->MC.Count, 3);
  EXPECT_EQ(o->MC.Gap, 4);
  // AutoCenter 2 pins the model's origin to the bottom-left corner.
  EXPECT_EQ(o->XOffset, 0);
  EXPECT_EQ(o->YOffset, 1080);
}

TEST(Options, PlateRotationIsStoredOneHigher) {
  struct Case {
    uint8_t plate, profile, want;
  } cases[] = {{2, 0, 1}, {1, 1, 0}, {0, 1, 1}, {0, 0, 0}, {4, 0, 3}};
  for (const auto& c : cases) {
    profile::Struct prof;
    prof.ImageRotate = c.profile;
    plate::PlateStruct plate;
    plate.ImageRotate = c.plate;
    EXPECT_EQ(Options({}, "", 0, SameColor, prof, plate)->ImageRotate, c.want)
        << int(c.plate) << " " << int(c.profile);
  }
}

TEST(Options, DimAmountFromThePercentage) {
  struct Case {
    float percent;
    uint8_t want;
  } cases[] = {{0, 255}, {50, 127}, {100, 0}, {110, 231} /* -25.5 -> -25 -> low byte 231 */};
  for (const auto& c : cases) {
    profile::Struct prof;
    prof.DimAmount = c.percent;
    EXPECT_EQ(Options({}, "", 0, SameColor, prof, {})->DimAmount, c.want) << c.percent;
  }
}

TEST(Options, CentresThePlateBoundsOnTheFrame) {
  machine::Configuration conf;
  conf.ProjectorWidth = 100;
  conf.ProjectorHeight = 50;
  conf.XYRes = 1000;  // 1 mm pixels
  plate::PlateStruct plate;
  plate.Boundary->Update(0, 0, 0);
  plate.Boundary->Update(10, 20, 5);
  auto o = Options(conf, "", 0, SameColor, {}, plate);
  const auto [x, y] = plate.Boundary->OffsetCalc3D(0, 1, 1, 50, 100, 0);
  EXPECT_EQ(o->XOffset, x);
  EXPECT_EQ(o->YOffset, y);
  EXPECT_EQ(o->XOffset, 45);  // (100 - 10) / 2
}

}  // namespace
}  // namespace zorv::slicer
