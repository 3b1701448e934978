/*
 * Tests that PrintSettingsFrom turns job records into settings or refuses them with a message
 * naming the file and key, and that EstimatePrint turns those settings, a layer count and a resin
 * volume into print seconds and resin cost.
 */
#include "zorvslicer/print_estimate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zorv::zorvslicer {
namespace {

using ::testing::HasSubstr;

// These names are the ones the refusal messages start with, as in "profile.json: ...".
CliOptions Files() {
  CliOptions cli;
  cli.Printer = "printer.json";
  cli.Profile = "profile.json";
  return cli;
}

// A few layers worked out by hand.
TEST(EstimatePrint, ExposureLiftRetractAndWaitOfEachLayer) {
  records::Records r;
  r.Printer.LiftHeight = 5;      // mm
  r.Printer.LiftSpeed = 60;      // mm/min: 5 s up
  r.Printer.RetractSpeed = 150;  // mm/min: 2 s down
  r.Printer.LightOffDelay = 1.5;
  r.Profile.ExposureTime = 2.5;
  r.Profile.BottomExposureTime = 30;
  r.Profile.BottomLayers = 2;
  r.Profile.ResinPricePerLiter = 40;
  // Values count only when their key is listed; the empty record in the next test shows that unset
  // keys leave both estimates unknown.
  r.PrinterKeys = {"LiftHeight", "LiftSpeed", "RetractSpeed", "LightOffDelay"};
  r.ProfileKeys = {"ExposureTime", "BottomExposureTime", "BottomLayers", "ResinPricePerLiter"};
  PrintSettings s;
  // PrintSettingsFrom returns an Error that is false when the records are accepted.
  ASSERT_FALSE(PrintSettingsFrom(r, Files(), s));

  // 5 layers: 2 x 30 + 3 x 2.5 exposure, 5 x (5 + 2 + 1.5) between them.
  PrintEstimate e = EstimatePrint(s, 5, 12.5);
  // Each layer waits 5 s lifting, 2 s retracting and 1.5 s in the dark, so 8.5 s; 60 + 7.5 + 5 ×
  // 8.5 gives 110 s.
  EXPECT_DOUBLE_EQ(e.Seconds, 60 + 7.5 + 42.5);
  EXPECT_DOUBLE_EQ(e.ResinCost, 0.5);  // 12.5 ml at 40 a litre
  // Fewer layers than the bottom: every layer is a bottom layer.
  e = EstimatePrint(s, 1, 0);
  // A single layer falls within the 2 bottom layers: 30 s of light plus 8.5 s of motion.
  EXPECT_DOUBLE_EQ(e.Seconds, 30 + 8.5);
  EXPECT_DOUBLE_EQ(e.ResinCost, 0);
}

TEST(EstimatePrint, OnlyWhatTheRecordsTell) {
  records::Records r;
  PrintSettings s;
  ASSERT_FALSE(PrintSettingsFrom(r, Files(), s));
  PrintEstimate e = EstimatePrint(s, 100, 10);
  // With nothing known, both results are negative, which marks them as unknown.
  EXPECT_LT(e.Seconds, 0);
  EXPECT_LT(e.ResinCost, 0);

  // An exposure alone: no bottom layers, no lift, no wait.
  r.Profile.ExposureTime = 3;
  r.ProfileKeys = {"ExposureTime"};
  ASSERT_FALSE(PrintSettingsFrom(r, Files(), s));
  e = EstimatePrint(s, 100, 10);
  // 100 layers × 3 s, with no motion time; the cost stays unknown because no price is set.
  EXPECT_DOUBLE_EQ(e.Seconds, 300);
  EXPECT_LT(e.ResinCost, 0);
  // Bottom layers without their own time are lit like the others.
  r.Profile.BottomLayers = 4;
  r.ProfileKeys.insert("BottomLayers");
  ASSERT_FALSE(PrintSettingsFrom(r, Files(), s));
  // Without BottomExposureTime, the 4 bottom layers take ExposureTime, so the total stays 100 × 3.
  EXPECT_DOUBLE_EQ(EstimatePrint(s, 100, 10).Seconds, 300);
}

TEST(PrintSettingsFrom, UnusableValuesAreRefusedNamingFileAndKey) {
  struct Case {
    const char* name;
    std::function<void(records::Records&)> set;
    const char* says;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"negative exposure",
       [](records::Records& r) { r.Profile.ExposureTime = -1, r.ProfileKeys = {"ExposureTime"}; },
       "profile.json: \"ExposureTime\" must be a number of 0 or more"},
      {"infinite price",
       [inf](records::Records& r) {
         // Infinity is refused just as negatives and NaN are.
         r.Profile.ResinPricePerLiter = inf, r.ProfileKeys = {"ResinPricePerLiter"};
       },
       "profile.json: \"ResinPricePerLiter\""},
      {"negative delay",
       [](records::Records& r) { r.Printer.LightOffDelay = -0.5, r.PrinterKeys = {"LightOffDelay"}; },
       "printer.json: \"LightOffDelay\""},
      {"not a number",
       [](records::Records& r) { r.Printer.LiftHeight = std::nan(""), r.PrinterKeys = {"LiftHeight"}; },
       "printer.json: \"LiftHeight\""},
      {"lift without speeds",
       [](records::Records& r) { r.Printer.LiftHeight = 5, r.PrinterKeys = {"LiftHeight"}; },
       "\"LiftHeight\" needs \"LiftSpeed\""},
      {"lift at speed 0",
       [](records::Records& r) {
         r.Printer.LiftHeight = 5, r.Printer.LiftSpeed = 60, r.Printer.RetractSpeed = 0;
         r.PrinterKeys = {"LiftHeight", "LiftSpeed", "RetractSpeed"};
       },
       "\"RetractSpeed\" must be above 0"},
      {"bottom without exposure",
       [](records::Records& r) { r.Profile.BottomExposureTime = 20, r.ProfileKeys = {"BottomExposureTime"}; },
       "\"BottomExposureTime\" needs \"ExposureTime\""},
  };
  for (const Case& c : cases) {
    records::Records r;
    c.set(r);
    PrintSettings s;
    // Each case sets a single fault, so the message must name that key.
    const Error err = PrintSettingsFrom(r, Files(), s);
    ASSERT_TRUE(err) << c.name;
    EXPECT_THAT(err.message(), HasSubstr(c.says)) << c.name;
  }
}

}  // namespace
}  // namespace zorv::zorvslicer
