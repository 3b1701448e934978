/*
 * Tests reading printer, profile and plate JSON files into one Records value. Each key given fills
 * its field and is remembered as given, and each refusal names the file and the broken rule. The
 * fixture gives every test its own folder and writes the JSON text there; the last test reads a
 * record from a pipe.
 */
#include "slicer/records/records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zorv::records {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

class RecordFiles : public ::testing::Test {
 protected:
  // The folder name joins the process id and the test name, so concurrent processes and separate
  // tests never share a folder; TearDown removes it.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zorv-records-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is handed to a reader.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  fs::path dir_;
};

TEST_F(RecordFiles, KeysFillTheirFieldsAndAreRemembered) {
  Records r;
  ASSERT_FALSE(ReadPrinter(Write("printer.json",
                                 R"({"ProjectorWidth": 1920, "ProjectorHeight": 1080,
                                     "XYRes": 50, "BarrelFactor": 0.25, "ImageMirror": 3})"),
                           r));
  EXPECT_EQ(r.Printer.ProjectorWidth, 1920);
  EXPECT_EQ(r.Printer.ProjectorHeight, 1080);
  EXPECT_EQ(r.Printer.XYRes, 50);
  EXPECT_EQ(r.Printer.BarrelFactor, 0.25);
  EXPECT_EQ(r.Printer.ImageMirror, 3);
  EXPECT_TRUE(r.HasPrinter("XYRes"));
  // Only keys the file actually gave are remembered; YRes was not among them.
  EXPECT_FALSE(r.HasPrinter("YRes"));
  // PrinterFolder records the folder that held the printer file.
  EXPECT_EQ(r.PrinterFolder, dir_.string());

  ASSERT_FALSE(ReadProfile(Write("profile.json",
                                 R"({"ElephantType": 2, "ElephantWall": 10, "ElephantAmount": 127.5,
                                     "FillColor": "#ff8000", "AntiAlias3D": 1})"),
                           r));
  EXPECT_EQ(r.Profile.ElephantType, 2);
  // 127.5 is exactly representable as a float, so an exact comparison holds.
  EXPECT_EQ(r.Profile.ElephantAmount, 127.5f);
  EXPECT_EQ(r.Profile.FillColor, "#ff8000");
  EXPECT_TRUE(r.HasProfile("AntiAlias3D"));

  ASSERT_FALSE(ReadPlate(Write("plate.json", R"({"MultiThickness": "10:50,20:100",
                                                  "CureTimes": [1, 2.5], "DynamicThickness": []})"),
                         r));
  EXPECT_EQ(r.Plate.MultiThickness, "10:50,20:100");
  EXPECT_EQ(r.Plate.CureTimes.size(), 2u);
  // An empty list still counts as a given key.
  EXPECT_TRUE(r.HasPlate("DynamicThickness"));
}

// The printer's moves and the resin's exposure and price, for the print's
// time and cost.
TEST_F(RecordFiles, PrintTimeAndCostKeys) {
  Records r;
  ASSERT_FALSE(ReadPrinter(Write("printer.json", R"({"LiftHeight": 6, "LiftSpeed": 90.5,
                                                      "RetractSpeed": 180, "LightOffDelay": 0.5})"),
                           r));
  EXPECT_EQ(r.Printer.LiftHeight, 6);
  EXPECT_EQ(r.Printer.LiftSpeed, 90.5);
  EXPECT_EQ(r.Printer.RetractSpeed, 180);
  EXPECT_EQ(r.Printer.LightOffDelay, 0.5);
  EXPECT_TRUE(r.HasPrinter("LiftSpeed"));
  ASSERT_FALSE(ReadProfile(Write("profile.json", R"({"ExposureTime": 2.5, "BottomExposureTime": 30,
                                                      "BottomLayers": 5, "ResinPricePerLiter": 42.9})"),
                           r));
  EXPECT_EQ(r.Profile.ExposureTime, 2.5);
  EXPECT_EQ(r.Profile.BottomExposureTime, 30);
  EXPECT_EQ(r.Profile.BottomLayers, 5);
  EXPECT_EQ(r.Profile.ResinPricePerLiter, 42.9);
  EXPECT_TRUE(r.HasProfile("BottomLayers"));
  Records bad;
  // BottomLayers accepts whole numbers only, so 2.5 is refused.
  const Error err = ReadProfile(Write("p2.json", R"({"BottomLayers": 2.5})"), bad);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.message(), HasSubstr("\"BottomLayers\" must be a whole number"));
}

TEST_F(RecordFiles, AnEmptyObjectGivesNoKeys) {
  Records r;
  ASSERT_FALSE(ReadProfile(Write("p.json", "{}"), r));
  EXPECT_TRUE(r.ProfileKeys.empty());
}

// Every refusal names the file and what is wrong with it.
TEST_F(RecordFiles, RefusalsNameTheFileAndTheKey) {
  struct Case {
    const char* name;
    const char* text;
    const char* says;
  };
  // Each case breaks one rule: known key names, value types, whole-number and byte ranges, JSON
  // syntax, a single top-level object, the range of a double, or unique keys. The says field holds
  // part of the expected message.
  const Case cases[] = {
      {"unknown", R"({"Depht": 50})", "unknown key \"Depht\""},
      {"text for a number", R"({"Depth": "50"})", "\"Depth\" must be a number"},
      {"fraction for a whole number", R"({"DimWall": 2.5})", "\"DimWall\" must be a whole number"},
      {"byte out of range", R"({"AntiAlias3D": 300})", "\"AntiAlias3D\" must be from 0 to 255"},
      {"negative for unsigned", R"({"DimSkip": -1})", "\"DimSkip\" must be from 0 to"},
      {"number for a text", R"({"FillColor": 255})", "\"FillColor\" must be a text"},
      {"not JSON", "{\"Depth\": 50,\n  oops}", "not JSON: parse error at line 2"},
      {"not an object", "[1, 2]", "one JSON object"},
      {"empty file", "", "not JSON"},
      {"number beyond double", R"({"Depth": 50, "DimAmount": 1e400})", "\"DimAmount\" is out of range"},
      {"negative number beyond double", R"({"XYRes": -1e999})", "\"XYRes\" is out of range"},
      {"key given twice", R"({"Depth": 50, "XYRes": 20, "Depth": 25})", "\"Depth\" is given twice"},
  };
  for (const Case& c : cases) {
    Records r;
    const std::string path = Write("profile.json", c.text);
    const Error err = ReadProfile(path, r);
    ASSERT_TRUE(err) << c.name;
    EXPECT_THAT(err.message(), HasSubstr(path)) << c.name;
    EXPECT_THAT(err.message(), HasSubstr(c.says)) << c.name;
  }
  Records r;
  // A missing file yields the system's error text after the file name.
  const Error missing = ReadPlate((dir_ / "none.json").string(), r);
  ASSERT_TRUE(missing);
  EXPECT_THAT(missing.message(), HasSubstr("none.json: No such file or directory"));
  const Error list = ReadPlate(Write("plate.json", R"({"CureTimes": [1, "x"]})"), r);
  ASSERT_TRUE(list);
  EXPECT_THAT(list.message(), HasSubstr("\"CureTimes\" must be a list of numbers"));
}

// A record given through a pipe (--profile <(echo '{...}')) is read whole:
// a pipe has no size to go by.
TEST_F(RecordFiles, RecordsFromAPipeAreReadWhole) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string text = R"({"Depth": 25, "XYRes": 35})";
  // The whole text is written and the write end closed before reading, so the reader meets end of
  // file right after the text instead of waiting for more.
  ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fds[1]);
  Records r;
  // /dev/fd/N names the pipe's read end as a path, as a shell does for <( ).
  const Error err = ReadProfile("/dev/fd/" + std::to_string(fds[0]), r);
  ::close(fds[0]);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(r.Profile.Depth, 25);
  EXPECT_EQ(r.Profile.XYRes, 35);
  EXPECT_TRUE(r.HasProfile("XYRes"));
}

}  // namespace
}  // namespace zorv::records
