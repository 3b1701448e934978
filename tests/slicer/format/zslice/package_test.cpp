/*
 * Tests Package, which opens a ZIP of numbered layer records with an optional options.json and
 * preview. It checks every member's name and size against Limits worked out from the job's frame,
 * then serves layers, options and the preview when asked. Open refuses the whole package, naming
 * the path, for a bad name, a duplicate, a gap in the numbering or a member over the limit; errors
 * in the data itself surface later from ReadLayer or ReadOptions.
 */
#include "slicer/format/zslice/package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compress/zip_builder.h"
#include "slicer/renderer/img/temp_dir.h"
#include "slicer/renderer/layer/contour_record.h"

namespace zorv::zslice {
namespace {

namespace fs = std::filesystem;
using img::testing::TempDir;
using zorv::testing::ClaimSize;
using zorv::testing::RenameMembers;
using zorv::testing::WriteZip;
using zorv::testing::ZipMember;

// A layer record with one square of side s pixels.
std::string Square(float s) {
  layer::Area a;
  // One square polygon whose area is given as s*s; the record's bytes are the first element of
  // EncodeRecord's result.
  a.Polygon.push_back({{{0, 0}, {s, 0}, {s, s}, {0, s}}, true, s * s});
  return layer::EncodeRecord(a).first;
}

// A 100 by 50 frame, small enough that its layer limit falls to the 1 MiB floor checked below.
Limits Small() {
  format::Options o;
  o.PWidth = 100;
  o.PHeight = 50;
  return LimitsFor(o);
}

TEST(Package, LimitsFollowTheJobsFrame) {
  format::Options o;
  o.PWidth = 3840;
  o.PHeight = 2160;
  const Limits big = LimitsFor(o);
  // Four bytes per pixel: 3840 * 2160 * 4 = 33177600.
  EXPECT_EQ(big.LayerBytes, 3840u * 2160u * 4u);
  EXPECT_EQ(big.PreviewBytes, big.LayerBytes);
  EXPECT_GT(big.OptionsBaseBytes, big.LayerBytes);
  // A tiny frame still takes ordinary records.
  EXPECT_EQ(Small().LayerBytes, 1u << 20);
  // A negative width gives the same 1 MiB floor.
  o.PWidth = -5;
  EXPECT_EQ(LimitsFor(o).LayerBytes, 1u << 20);
}

TEST(Package, LayersRunFromTheLowestMemberToTheHighest) {
  TempDir dir;
  struct Case {
    std::vector<std::string> names;
    int64_t first, last;
  };
  // first and last are the lowest and highest numeric names; 3d.png and options.json are not
  // layers.
  const Case cases[] = {
      {{"2", "3d.png", "1", "options.json", "3"}, 1, 3},
      {{"5", "4", "3"}, 3, 5},  // a package exported from a start layer
      {{"readme.txt", "1", "folder/"}, 1, 1},  // unknown names and folders are ignored
  };
  for (const Case& c : cases) {
    std::vector<ZipMember> members;
    for (const std::string& n : c.names) members.push_back({n, n == "options.json" ? "{}" : Square(2)});
    const std::string path = dir / "p.zip";
    ASSERT_TRUE(WriteZip(path, members));
    auto [p, err] = Package::Open(path, Small());
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(p.FirstLayer(), c.first);
    EXPECT_EQ(p.LastLayer(), c.last);
    for (int64_t n = c.first; n <= c.last; ++n) {
      auto [bytes, rerr] = p.ReadLayer(n);
      ASSERT_FALSE(rerr) << rerr.message();
      EXPECT_EQ(bytes, Square(2));
    }
    // One past the last layer has no member, so reading it reports an error.
    EXPECT_TRUE(p.ReadLayer(c.last + 1).second);
  }
}

TEST(Package, HostileMembersAreRefusedByNameAndNothingIsWritten) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string reason;
  };
  // Names with any folder separator, a drive or a leading slash, a bare "..", the number zero, a
  // leading zero or a number too large are each refused, and the message must quote the name, the
  // reason and the path.
  const Case cases[] = {
      {"../x", "has a folder part"},
      {"../../etc/passwd", "has a folder part"},
      {"/tmp/x", "has an absolute name"},
      {"C:x", "has an absolute name"},
      {"layers/1", "has a folder part"},
      {"..\\x", "has a folder part"},
      {"..", "leads out"},
      {"0", "is not a layer number"},
      {"007", "is not a layer number"},
      {"99999999", "is not a layer number"},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "hostile.zip";
    // The bad member sits between layers 1 and 2.
    ASSERT_TRUE(WriteZip(path, {{"1", Square(2)}, {c.name, Square(3)}, {"2", Square(2)}})) << c.name;
    const auto before = dir.Entries();
    auto [p, err] = Package::Open(path, Small());
    ASSERT_TRUE(err) << c.name;
    EXPECT_NE(err.message().find("\"" + c.name + "\""), std::string::npos) << err.message();
    EXPECT_NE(err.message().find(c.reason), std::string::npos) << err.message();
    EXPECT_NE(err.message().find(path), std::string::npos) << err.message();
    // Open extracts nothing: the directory's entries are unchanged and no x appears in the folder
    // above it.
    EXPECT_EQ(dir.Entries(), before);
    EXPECT_FALSE(fs::exists(dir.Path().parent_path() / "x"));
  }
}

TEST(Package, AMemberNamedTwiceIsRefused) {
  TempDir dir;
  const std::string path = dir / "twice.zip";
  ASSERT_TRUE(WriteZip(path, {{"1", Square(2)}, {"2", Square(3)}}));
  // After the ZIP is built, the second member's name is rewritten to 1, which makes two members
  // called 1.
  RenameMembers(path, "2", "1");
  auto [p, err] = Package::Open(path, Small());
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("twice.zip: duplicate member 1"), std::string::npos) << err.message();
}

TEST(Package, AGapFailsTheReadInsteadOfDroppingTheLayersAboveIt) {
  TempDir dir;
  const std::string path = dir / "gap.zip";
  // Layers 1, 3 and 4 with 2 missing: Open fails and names both the gap and the layers above it.
  ASSERT_TRUE(WriteZip(path, {{"1", Square(2)}, {"3", Square(2)}, {"4", Square(2)}}));
  auto [p, err] = Package::Open(path, Small());
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("layer member \"2\" is missing, so layers 3 to 4 cannot follow"),
            std::string::npos)
      << err.message();
}

TEST(Package, MembersLargerThanALayerAreRefused) {
  TempDir dir;
  const Limits limits = Small();
  // One byte over LayerBytes.
  const std::string big(limits.LayerBytes + 1, 'x');
  const std::string path = dir / "big.zip";
  ASSERT_TRUE(WriteZip(path, {{"1", Square(2)}, {"2", big}}));
  {
    auto [p, err] = Package::Open(path, limits);
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find("member \"2\" holds"), std::string::npos) << err.message();
  }
  // A member that claims to be small is stopped when its data runs past the
  // limit.
  ClaimSize(path, 100);
  // After ClaimSize the member claims 100 bytes, so Open accepts it; the overrun is caught when
  // layer 2 is read, which returns no bytes and an error that starts with the path and the member
  // name.
  auto [p, err] = Package::Open(path, limits);
  ASSERT_FALSE(err) << err.message();
  auto [bytes, rerr] = p.ReadLayer(2);
  ASSERT_TRUE(rerr);
  EXPECT_TRUE(bytes.empty());
  EXPECT_NE(rerr.message().find(path + ": 2: "), std::string::npos) << rerr.message();
}

TEST(Package, OptionsGiveTheHeightsAndTheFrameSize) {
  TempDir dir;
  struct Case {
    std::string json;
    bool ok;
    std::vector<float> heights;
  };
  // DynamicThickness must be absent, null or an array of numbers; strings, a repeat, a negative
  // value, 20 and 1e300 are refused, as are an array at the top level and text that is not JSON.
  const Case cases[] = {
      {R"({"PWidth":640,"PHeight":480,"DynamicThickness":[0.05,0.1,0.2]})", true, {0.05f, 0.1f, 0.2f}},
      {R"({"DynamicThickness":null})", true, {}},
      {R"({})", true, {}},
      {R"({"DynamicThickness":"thin"})", false, {}},
      {R"({"DynamicThickness":[0.05,"x"]})", false, {}},
      {R"({"DynamicThickness":[0.05,1e300]})", false, {}},
      {R"({"DynamicThickness":[0.05,0.05]})", false, {}},
      {R"({"DynamicThickness":[-0.05]})", false, {}},
      {R"({"DynamicThickness":[0.05,20]})", false, {}},
      {R"([1,2])", false, {}},
      {"not json", false, {}},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "p.zip";
    ASSERT_TRUE(WriteZip(path, {{"1", Square(2)}, {"options.json", c.json}}));
    auto [p, err] = Package::Open(path, Small());
    // Options are read on their own, so a bad options.json still lets Open succeed and fails only
    // ReadOptions, with a message naming options.json.
    ASSERT_FALSE(err);
    auto [o, oerr] = p.ReadOptions();
    EXPECT_EQ(!oerr, c.ok) << c.json << " " << oerr.message();
    if (!c.ok) {
      EXPECT_NE(oerr.message().find("options.json"), std::string::npos) << oerr.message();
      continue;
    }
    EXPECT_TRUE(o.Present);
    EXPECT_EQ(o.DynamicThickness, c.heights) << c.json;
    if (c.json.find("PWidth") != std::string::npos) {
      EXPECT_EQ(o.PWidth, 640);
      EXPECT_EQ(o.PHeight, 480);
    }
  }
  // With no options.json and no preview, both reads succeed and report nothing present.
  const std::string bare = dir / "bare.zip";
  ASSERT_TRUE(WriteZip(bare, {{"1", Square(2)}}));
  auto [p, err] = Package::Open(bare, Small());
  ASSERT_FALSE(err);
  auto [o, oerr] = p.ReadOptions();
  EXPECT_FALSE(oerr);
  EXPECT_FALSE(o.Present);
  auto [picture, perr] = p.ReadPreview();
  EXPECT_FALSE(perr);
  EXPECT_FALSE(picture.has_value());
}

}  // namespace
}  // namespace zorv::zslice
