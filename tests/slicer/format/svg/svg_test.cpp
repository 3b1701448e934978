/*
 * Runs the SVG slicer end to end through ContourJob: each group in a document becomes one layer,
 * and its polygons are drawn with white ones solid and others as holes, centred in the frame
 * unless centring is off. The tests check the frame files, the per-layer areas and lit-pixel
 * bounds, the log records and the faulty-layer list, and that Running is cleared. They cover good
 * documents, start layers, unreadable files, malformed, empty or oversized documents, broken
 * points and a stop request.
 */
#include "slicer/format/svg/svg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "log_capture.h"
#include "threed/tri/tris.h"
#include "slicer/format/contour/contour_job.h"
#include "test_job.h"

namespace zorv::svg {
namespace {

using testing::ContourJob;

// Factory handed to ContourJob so that each job builds its own SVG reader on its engine.
std::unique_ptr<format::slicerInterface> MakeSVG(renderer::Engine& e) { return std::make_unique<SVG>(e); }

struct Job : ContourJob {
  // Every job here keeps the default size of 200, and the pixel bounds below are worked out for
  // it.
  explicit Job(const std::string& doc, int64_t size = 200) : ContourJob("svg", doc, MakeSVG, size) {}
};

std::string Doc(const std::vector<std::string>& layers) {
  // The document is 5 mm square, and layers[k] is wrapped in a group with id layer k, so it
  // becomes layer k+1.
  std::string s =
      "<?xml version=\"1.0\"?>\n<svg width=\"5mm\" height=\"5mm\" xmlns=\"http://www.w3.org/2000/svg\">\n";
  for (size_t k = 0; k < layers.size(); ++k) {
    s += "<g id=\"layer" + std::to_string(k) + "\">\n" + layers[k] + "</g>\n";
  }
  return s + "</svg>\n";
}

// The fill goes in the style attribute, and the default white makes the polygon solid.
std::string Polygon(const std::string& points, const std::string& fill = "white") {
  return "  <polygon points=\"" + points + "\" style=\"fill: " + fill + "\"/>\n";
}

// Layer 1: a 5 mm square with a 1 mm hole in the middle. Layer 2: a 1 mm
// square in the top-left corner (Y points down in SVG).
const std::string kTwoLayers =
    Doc({Polygon("0,0 5,0 5,5 0,5") + Polygon("2,2 3,2 3,3 2,3", "black"), Polygon("0,0 1,0 1,1 0,1 0,0")});

TEST(SVG, DrawsEveryGroupCentredWithHolesByFill) {
  test::LogCapture log;
  Job job(kTwoLayers);
  const auto [ok, layers] = job.Run();
  ASSERT_TRUE(ok) << log.All();
  EXPECT_EQ(layers, 2);
  EXPECT_EQ(job.Frames(), (std::vector<std::string>{"1.png", "2.png"}));
  // 24 is the 25 mm² of the outer square minus the 1 mm² hole.
  EXPECT_NEAR(job.StatArea(1), 24, 1e-3);
  EXPECT_NEAR(job.StatArea(2), 1, 1e-3);
  const auto one = job.LitPixels(1);
  // The 5 mm square spans pixels 50 to 149, which is 100 pixels or 20 per millimetre, centred in
  // 200; the 1 mm hole is 20 by 20, so 10000 - 400 pixels are lit.
  EXPECT_NEAR(one.MinX, 50, 1);
  EXPECT_NEAR(one.MaxX, 149, 1);
  EXPECT_NEAR(one.MinY, 50, 1);
  EXPECT_NEAR(one.MaxY, 149, 1);
  EXPECT_NEAR(one.Pixels, 100 * 100 - 20 * 20, 10);
  const auto two = job.LitPixels(2);
  // Centring uses the bounds of the whole model, so layer two's corner square starts at pixel 50
  // like the outer square and spans 20 pixels.
  EXPECT_NEAR(two.MinX, 50, 1);
  EXPECT_NEAR(two.MaxX, 69, 1);
  EXPECT_NEAR(two.MinY, 50, 1);
  EXPECT_NEAR(two.MaxY, 69, 1);
  EXPECT_TRUE(job.o.State.FaultyLayersSnapshot().empty());
  EXPECT_FALSE(job.o.State.Running);
  EXPECT_TRUE(log.HasRecord("SVG", "Notice", "SVG Converted"));
}

TEST(SVG, SkipCentringPutsTheModelOriginAtTheTopLeft) {
  Job job(Doc({Polygon("0,0 2,0 2,1 0,1")}));
  // AutoCenter 2 turns centring off, so the SVG origin lands on pixel 0 and the 2 by 1 mm
  // rectangle covers about 40 by 20 pixels.
  job.o.AutoCenter = 2;
  ASSERT_TRUE(job.Run().first);
  const auto lit = job.LitPixels(1);
  EXPECT_EQ(lit.MinX, 0);
  EXPECT_NEAR(lit.MaxX, 39, 1);
  EXPECT_EQ(lit.MinY, 0);
  EXPECT_NEAR(lit.MaxY, 19, 1);
}

TEST(SVG, GroupsBelowTheStartLayerMakeNoFrame) {
  test::LogCapture log;
  const std::string sq = Polygon("0,0 1,0 1,1");
  Job job(Doc({sq, sq, sq}));
  // With StartLayer 2 the count still includes all three groups, but layer 1 is only logged as
  // skipped and gets no frame.
  job.o.StartLayer = 2;
  const auto [ok, n] = job.Run();
  ASSERT_TRUE(ok);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(job.Frames(), (std::vector<std::string>{"2.png", "3.png"}));
  EXPECT_TRUE(log.HasRecord("SVG", "Notice", "Skipping Layer 1"));
  EXPECT_TRUE(log.HasRecord("SVG", "Notice", "Extracting Layer 2"));
  EXPECT_TRUE(log.HasRecord("SVG", "Notice", "Extracting Layer 3"));
  EXPECT_FALSE(log.Has("SVG", "Notice", "Extracting Layer 1"));
}

TEST(SVG, DocumentsThatGiveNothingToDrawOrAreNotXmlFailWithoutAFrame) {
  struct Case {
    const char* name;
    std::string doc;
    const char* says;
  };
  const std::string good = Polygon("0,0 1,0 1,1");
  // Every case must fail the run, write no frame, clear Running and log an error that names both
  // the file and the text in says.
  const Case cases[] = {
      {"empty", "", "malformed XML"},
      {"no layer", "<svg width='10mm' height='10mm'/>", "no layer"},
      {"groups without polygons", Doc({"", ""}), "no polygon with usable points"},
      {"only broken points", Doc({Polygon("nan,0 1,1 2,2"), Polygon("a,b")}), "no polygon with usable points"},
      // Two good layers first: still no frame at all.
      {"cut off", Doc({good, good}).substr(0, 200), "malformed XML"},
      {"mismatched", Doc({good, good}) + "<g>", "malformed XML"},
      {"bomb",
       "<!DOCTYPE svg [<!ENTITY a 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'>"
       "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
       "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>"
       "<!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>"
       "<!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'>]>"
       "<svg><g><polygon points='0,0 1,0 1,1' style='&e;'/></g></svg>",
       "amplification"},
  };
  for (const Case& c : cases) {
    test::LogCapture log;
    Job job(c.doc);
    const auto [ok, n] = job.Run();
    EXPECT_FALSE(ok) << c.name;
    EXPECT_TRUE(job.Frames().empty()) << c.name;
    EXPECT_TRUE(log.Has("SVG", "Error", job.o.File)) << c.name << log.All();
    EXPECT_TRUE(log.Has("SVG", "Error", c.says)) << c.name << log.All();
    EXPECT_FALSE(job.o.State.Running) << c.name;
  }
}

TEST(SVG, AFileThatCannotBeReadFails) {
  for (const bool directory : {false, true}) {
    test::LogCapture log;
    Job job(kTwoLayers);
    std::filesystem::remove(job.o.File);
    // The input is deleted, and in the second pass replaced by a directory of the same name, so
    // reading fails both ways with a Problem error naming the path.
    if (directory) std::filesystem::create_directory(job.o.File);
    EXPECT_FALSE(job.Run().first) << directory;
    EXPECT_TRUE(job.Frames().empty());
    EXPECT_TRUE(log.Has("SVG", "Error", "Problem")) << log.All();
    EXPECT_TRUE(log.Has(job.o.File));
  }
}

TEST(SVG, TheBoundsPassRunsAtLoadSoABadDocumentIsRefusedBeforeAnythingIsWritten) {
  for (const bool good : {true, false}) {
    Job job(good ? kTwoLayers : "<svg><g>");
    // Parse(0, 0) runs only the bounds pass: for a good document it returns an empty store and
    // sets LayerCount to 2, for a broken one it returns null, and in neither case is a frame
    // written.
    tri::Tris* store = job.reader->Parse(0, 0);
    EXPECT_EQ(store != nullptr, good);
    if (store != nullptr) {
      EXPECT_EQ(store->Len(), 0u);
    }
    EXPECT_EQ(job.o.LayerCount, good ? 2 : 0);
    EXPECT_TRUE(job.Frames().empty());
    // Read once, not again.
    std::filesystem::remove(job.o.File);
    EXPECT_EQ(job.reader->SliceRender("SVG").first, false);
  }
}

TEST(SVG, MoreLayersThanAJobMayHaveAreRefused) {
  std::string doc = "<svg><g><polygon points='0,0 1,0 1,1'/></g>";
  // One group with a polygon and a million empty groups make 1000001 layers; the run reports that
  // count but refuses the job.
  for (int k = 0; k < 1000000; ++k) doc += "<g/>";
  doc += "</svg>";
  test::LogCapture log;
  Job job(doc);
  const auto [ok, n] = job.Run();
  EXPECT_FALSE(ok);
  EXPECT_EQ(n, 1000001);
  EXPECT_TRUE(job.Frames().empty());
  EXPECT_TRUE(log.Has("SVG", "Error", "1000001 layers")) << log.All();
}

TEST(SVG, UnreadableOrNonFinitePointsDropTheirPolygonAndMarkTheLayerFaulty) {
  const std::string good = Polygon("0,0 2,0 2,2 0,2");
  // Each list holds a NaN, an infinity, a value beyond float range, the large finite 5e6, a
  // letter, or an odd count of numbers; only the polygon holding it is dropped.
  const char* bad[] = {"0,0 nan,0 1,1", "0,0 inf,0 1,1", "0,0 1e39,0 1,1", "0,0 5e6,0 1,1",
                       "0,0 1,x 1,1", "0,0 1,0 1"};
  for (const char* points : bad) {
    test::LogCapture log;
    Job job(Doc({good, good + Polygon(points)}));
    const auto [ok, n] = job.Run();
    EXPECT_TRUE(ok) << points;
    EXPECT_EQ(n, 2) << points;
    EXPECT_EQ(job.o.State.FaultyLayersSnapshot(), (std::vector<int64_t>{2})) << points;
    // Layer 2 keeps the good 2 mm square, area 4, and is listed as faulty.
    EXPECT_NEAR(job.StatArea(2), 4, 1e-3) << points;
    // Centred on the good polygons alone.
    EXPECT_NEAR(job.LitPixels(2).MinX, 80, 1) << points;
    EXPECT_TRUE(log.Has("SVG", "Error", "were dropped " + job.o.File + " layer 2 from line 6"))
        << log.All();
  }
}

TEST(SVG, PolygonsOfFewerThanThreePointsAreSkipped) {
  test::LogCapture log;
  // Only the first polygon gives area: the triangle 0,0 2,0 2,2 has area 2. The other three add
  // nothing, and they only warn without marking the layer faulty.
  Job job(Doc({Polygon("0,0 2,0 2,2") + Polygon("0,0 1,1") + Polygon("3,3") + Polygon("1,1 1,1 1,1 1,1")}));
  job.o.AntiAlias = false;  // hard edges would draw a two-point polygon as a line
  ASSERT_TRUE(job.Run().first);
  EXPECT_TRUE(job.o.State.FaultyLayersSnapshot().empty());
  EXPECT_NEAR(job.StatArea(1), 2, 1e-3);
  EXPECT_TRUE(log.Has("SVG", "Warning", "fewer than 3 points")) << log.All();
  EXPECT_TRUE(log.Has("polygons 3"));
}

TEST(SVG, AStopRequestBeforeStartingDrawsNothing) {
  Job job(kTwoLayers);
  // A kill before Run makes the run fail with no frame and Running cleared.
  job.o.State.Kill();
  EXPECT_FALSE(job.Run().first);
  EXPECT_TRUE(job.Frames().empty());
  EXPECT_FALSE(job.o.State.Running);
}

}  // namespace
}  // namespace zorv::svg
