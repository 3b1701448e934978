// 3MF packages and the placement options, sliced end to end by the built
// program as a user runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <string>
#include <vector>

#include "cmd/zorvslicer/scratch.h"
#include "slicer/format/threemf/package_writer.h"
#include "slicer/renderer/img/load.h"
#include "slicer/slice/shapes.h"

namespace zorv::zorvslicer::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zorv::testing::Box;
using zorv::testing::ComponentsObject;
using zorv::testing::MeshObject;
using zorv::testing::ModelPart;
using zorv::testing::Package;
using zorv::testing::Ref;
using zorv::testing::Shape;
using zorv::testing::TransformText;
using zorv::testing::Transformed;
using zorv::testing::ZipMember;

// The frames 1.png .. n.png of an archive, in order.
std::vector<std::string> Frames(const std::string& path) {
  // An archive that cannot be opened gives an empty map, so the result is no frames.
  const std::map<std::string, std::string> members = ArchiveMembers(path);
  std::vector<std::string> frames;
  // Counting stops at the first missing number, so frames after a gap and names such as "1-1.png"
  // or "3d.png" are left out.
  for (int i = 1; members.count(std::to_string(i) + ".png"); ++i) {
    frames.push_back(members.at(std::to_string(i) + ".png"));
  }
  return frames;
}

// Lit pixels of a frame held in memory.
int64_t LitPixels(const ScratchDir& dir, const std::string& png) {
  // The PNG is written to a file because LoadPix takes a path. Each call overwrites frame.png in
  // dir.
  WriteFile(dir / "frame.png", png);
  auto [image, err] = img::LoadPix(dir / "frame.png");
  EXPECT_FALSE(err) << err.message();
  int64_t lit = 0;
  for (int64_t i = 0; i < image.Width * image.Height; ++i) {
    // Pix holds four bytes per pixel, and a pixel counts as lit when its first byte is non-zero.
    lit += image.Pix[static_cast<size_t>(i * 4)] != 0;
  }
  return lit;
}

std::vector<std::string> Args(const std::string& file, std::vector<std::string> more = {}) {
  // These settings give 0.25 mm layers and 0.1 mm pixels, as the Placement tests confirm: a 2 mm
  // tall box gives 8 frames, and a 6 x 4 mm layer lights 60 x 40 pixels. "-o out" names the
  // archive out.zip.
  std::vector<std::string> a{"-f", file, "-w", "400", "-e", "400", "-r", "100", "-t", "0.25", "-o", "out"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// package is the 3MF's ZIP members. same is the geometry the slicer must end up with after units,
// transforms and components are applied.
struct Scene {
  const char* name;
  std::vector<ZipMember> package;
  Shape same;  // the same model as one STL
};

std::vector<Scene> Scenes() {
  std::vector<Scene> scenes;
  const Shape cube = Box(-5, -5, 0, 5, 5, 10);
  scenes.push_back({"cube in millimetres", Package(ModelPart(MeshObject(1, cube), {Ref(1)})), cube});

  // Half an inch wide and a quarter inch tall, written in inches.
  const Shape inches = Box(0, 0, 0, 0.5f, 0.5f, 0.25f);
  // The last three of the twelve numbers are the move, as the sums below show: onBase's 3,3,2 plus
  // lifted's 0,0,1 gives 3,3,3. So this matrix only scales by 25.4, turning 0.5 in into 12.7 mm.
  const double toMM[12] = {25.4, 0, 0, 0, 25.4, 0, 0, 0, 25.4, 0, 0, 0};
  scenes.push_back({"cube in inches", Package(ModelPart(MeshObject(1, inches), {Ref(1)}, "inch")),
                    Transformed(inches, toMM)});

  // One object placed twice: moved left, and turned a quarter about Z and
  // lifted.
  const Shape block = Box(0, 0, 0, 6, 3, 4);
  const double left[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -8, 0, 0};
  // The first nine numbers turn the block a quarter about Z; the last three move it by 6, -2, 2.
  const double turned[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 6, -2, 2};
  Shape two = Transformed(block, left);
  two.Add(Transformed(block, turned));
  scenes.push_back({"two build items with transforms",
                    Package(ModelPart(MeshObject(1, block),
                                      {Ref(1, TransformText(left)), Ref(1, TransformText(turned))})),
                    two});

  // A tower of parts: object 3 holds a base and a post on it; object 4
  // holds object 3 and a second post beside it.
  const Shape base = Box(0, 0, 0, 8, 8, 2);
  const Shape post = Box(0, 0, 0, 2, 2, 6);
  const double onBase[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 3, 2};
  const double beside[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0};
  const double lifted[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
  // Where each part ends up: the transforms added along the tree.
  const double postOnLiftedBase[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 3, 3};
  const double liftedBeside[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 1};
  // The base reaches the plate only through lifted, because object 3 refers to object 1 with no
  // transform.
  Shape tower = Transformed(base, lifted);
  tower.Add(Transformed(post, postOnLiftedBase));
  tower.Add(Transformed(post, liftedBeside));
  scenes.push_back(
      {"component tree",
       Package(ModelPart(MeshObject(1, base) + MeshObject(2, post) +
                             ComponentsObject(3, {Ref(1), Ref(2, TransformText(onBase))}) +
                             ComponentsObject(4, {Ref(3), Ref(2, TransformText(beside))}),
                         {Ref(4, TransformText(lifted))})),
       tower});

  // As slicers write them: the root part only places objects kept in parts
  // of their own.
  const double apart[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 12, 0, 0};
  // object_1 is placed without a transform, so the block stays where its mesh puts it.
  Shape parts = block;
  parts.Add(Transformed(post, apart));
  scenes.push_back(
      {"production extension references",
       Package(ModelPart(ComponentsObject(5, {Ref(1, "", "/3D/Objects/object_1.model"),
                                              Ref(2, TransformText(apart), "/3D/Objects/object_2.model")}),
                         {Ref(5)}),
               {{"3D/Objects/object_1.model", ModelPart(MeshObject(1, block), {})},
                {"3D/Objects/object_2.model", ModelPart(MeshObject(2, post), {})}}),
       parts});
  return scenes;
}

TEST(ThreeMFSlicing, PackagesGiveTheFramesOfTheSameModelAsSTL) {
  // Each scene is sliced twice in separate folders, as 3MF and as binary STL, and the PNG bytes
  // are compared frame by frame, so any pixel difference fails.
  for (const Scene& s : Scenes()) {
    SCOPED_TRACE(s.name);
    ScratchDir a, b;
    ASSERT_TRUE(zorv::testing::WriteZip(a / "model.3mf", s.package));
    zorv::testing::WriteBinarySTL(s.same, b / "model.stl");
    const RunResult ra = RunBinary(a.Path(), Args("model.3mf"));
    const RunResult rb = RunBinary(b.Path(), Args("model.stl"));
    ASSERT_EQ(ra.status, 0) << ra.err;
    ASSERT_EQ(rb.status, 0) << rb.err;
    const auto fa = Frames(a / "out.zip");
    const auto fb = Frames(b / "out.zip");
    // Checking for at least one frame stops two empty archives from passing as equal.
    ASSERT_GT(fa.size(), 0u);
    ASSERT_EQ(fa.size(), fb.size());
    for (size_t i = 0; i < fa.size(); ++i) EXPECT_TRUE(fa[i] == fb[i]) << "frame " << i + 1;
  }
}

TEST(ThreeMFSlicing, ASlicersPackageGivesTheFramesOfItsSTL) {
  // Saved by PrusaSlicer from tube.stl, triangles in the same order.
  const std::string data = std::string(ZORV_TEST_DATA) + "/threemf/";
  ScratchDir a, b;
  WriteFile(a / "tube.3mf", ReadFile(data + "tube_prusaslicer.3mf"));
  WriteFile(b / "tube.stl", ReadFile(data + "tube.stl"));
  const std::vector<std::string> opts{"-w", "200", "-e", "200", "-r", "250", "-t", "0.5", "-o", "out"};
  std::vector<std::string> args3mf{"-f", "tube.3mf"}, argsStl{"-f", "tube.stl"};
  args3mf.insert(args3mf.end(), opts.begin(), opts.end());
  argsStl.insert(argsStl.end(), opts.begin(), opts.end());
  const RunResult ra = RunBinary(a.Path(), args3mf);
  const RunResult rb = RunBinary(b.Path(), argsStl);
  ASSERT_EQ(ra.status, 0) << ra.err;
  ASSERT_EQ(rb.status, 0) << rb.err;
  // The summary names the layer count and the number of faulty layers; 100 layers matches the 100
  // frames checked below.
  EXPECT_THAT(ra.err, HasSubstr("zorvslicer: 100 layers, 0 faulty, "));
  const auto fa = Frames(a / "out.zip");
  const auto fb = Frames(b / "out.zip");
  ASSERT_EQ(fa.size(), 100u);
  ASSERT_EQ(fb.size(), 100u);
  for (size_t i = 0; i < fa.size(); ++i) EXPECT_TRUE(fa[i] == fb[i]) << "frame " << i + 1;
}

TEST(ThreeMFSlicing, BrokenPackagesFailTheRunNamingTheFileAndTheFault) {
  const Shape cube = Box(0, 0, 0, 4, 4, 4);
  const std::string mesh = MeshObject(1, cube);
  std::string missingVertex = ModelPart(mesh, {Ref(1)});
  // The six characters are exactly v3="2". Replacing them with v3="80" makes one triangle name a
  // vertex past the end of the cube's list.
  missingVertex.replace(missingVertex.find("v3=\"2\""), 6, "v3=\"80\"");
  const struct {
    const char* name;
    // An empty package means a plain-text file is written instead of a ZIP.
    std::vector<ZipMember> package;  // empty: the file is plain text
    const char* why;
  } cases[] = {
      {"not a ZIP", {}, "is not a 3MF file"},
      {"no model part", {{"_rels/.rels", zorv::testing::RelsPart()}}, "holds no 3D model part"},
      {"triangle naming a missing vertex", Package(missingVertex), "names vertex 80"},
      {"transform of 9 numbers", Package(ModelPart(mesh, {Ref(1, "1 0 0 0 1 0 0 0 1")})),
       "not twelve finite numbers"},
      {"component cycle",
       Package(ModelPart(mesh + ComponentsObject(2, {Ref(3)}) + ComponentsObject(3, {Ref(1), Ref(2)}),
                         {Ref(2)})),
       "component cycle"},
      {"unknown unit", Package(ModelPart(mesh, {Ref(1)}, "parsec")), "unknown unit \"parsec\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.package.empty()) {
      // ASCII STL text saved under a .3mf name must be refused as not a 3MF, not read as STL.
      WriteFile(dir / "part.3mf", "solid part\nendsolid part\n");
    } else {
      ASSERT_TRUE(zorv::testing::WriteZip(dir / "part.3mf", c.package));
    }
    const RunResult r = RunBinary(dir.Path(), Args("part.3mf"));
    // Status 1 marks a failed slice, while refused option values exit with 2 in the Placement
    // tests.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("slicing part.3mf failed: part.3mf"));
    EXPECT_THAT(r.err, HasSubstr(c.why));
    // A failed run must leave no archive or partial output next to the input.
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"part.3mf"}) << "no output is left";
  }
}

TEST(Placement, ScaleTwoQuadruplesALayersLitArea) {
  ScratchDir one, two;
  const Shape box = Box(0, 0, 0, 6, 4, 2);
  zorv::testing::WriteBinarySTL(box, one / "m.stl");
  zorv::testing::WriteBinarySTL(box, two / "m.stl");
  const RunResult a = RunBinary(one.Path(), Args("m.stl"));
  const RunResult b = RunBinary(two.Path(), Args("m.stl", {"--scale", "2"}));
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_THAT(a.err, HasSubstr("6.0 \u00d7 4.0 \u00d7 2.0 mm"));
  EXPECT_THAT(b.err, HasSubstr("12.0 \u00d7 8.0 \u00d7 4.0 mm"));
  const auto fa = Frames(one / "out.zip");
  const auto fb = Frames(two / "out.zip");
  // 2 mm at 0.25 mm per layer gives 8 layers; scaled to 4 mm it gives 16.
  ASSERT_EQ(fa.size(), 8u);
  ASSERT_EQ(fb.size(), 16u) << "twice as tall";
  // fa[3] and fb[7] are at the same relative height in each stack. 6 x 4 mm at 0.1 mm pixels is
  // 2400 lit pixels; 12 x 8 mm is 9600, four times as many.
  const int64_t small = LitPixels(one, fa[3]);
  EXPECT_EQ(small, 60 * 40);
  EXPECT_EQ(LitPixels(two, fb[7]), 4 * small);
}

TEST(Placement, QuarterTurnAboutXStandsABoxOnItsSide) {
  // 10 x 20 x 5 mm lying flat; turned about X it is 20 mm tall.
  ScratchDir dir;
  zorv::testing::WriteBinarySTL(Box(0, 0, 0, 10, 20, 5), dir / "box.stl");
  // Without -o the archive is named frames.zip, as read below. 20 mm at 0.1 mm per layer gives 200
  // layers.
  const RunResult r = RunBinary(
      dir.Path(), {"-f", "box.stl", "-w", "400", "-e", "400", "-r", "100", "-t", "0.1", "--rotate-x", "90"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("zorvslicer: 200 layers, 0 faulty, "));
  EXPECT_THAT(r.err, HasSubstr("10.0 \u00d7 5.0 \u00d7 20.0 mm"));
  const auto frames = Frames(dir / "frames.zip");
  ASSERT_EQ(frames.size(), 200u);
  // Every layer is the box's 10 x 5 mm side.
  EXPECT_EQ(LitPixels(dir, frames[100]), 100 * 50);
}

TEST(Placement, TurnsApplyInTheOrderXYZToEveryMeshInput) {
  // Turned about X a quarter, the 10 x 20 x 5 box is 10 x 5 x 20; then about
  // Z a quarter it is 5 x 10 x 20. The other order would give 20 x 10 x 5.
  ScratchDir dir;
  const Shape box = Box(0, 0, 0, 10, 20, 5);
  zorv::testing::WriteOBJ(box, dir / "box.obj");
  ASSERT_TRUE(zorv::testing::WriteZip(dir / "box.3mf", Package(ModelPart(MeshObject(1, box), {Ref(1)}))));
  for (const char* file : {"box.obj", "box.3mf"}) {
    SCOPED_TRACE(file);
    // Z is given before X on the command line, yet the result is the X-then-Z size, so the order
    // of the flags does not change the order of the turns.
    const RunResult r = RunBinary(dir.Path(), Args(file, {"--rotate-z", "90", "--rotate-x", "90"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("5.0 \u00d7 10.0 \u00d7 20.0 mm"));
  }
}

TEST(Placement, ValuesThatCannotPlaceAModelAreRefused) {
  // The refused values cover zero, a negative number, two scale numbers, NaN, an infinite part, a
  // word, an empty part, and infinite angles; 1e999 is too large for a double and becomes
  // infinite.
  const std::vector<std::vector<std::string>> refused{
      {"--scale", "0"},     {"--scale", "-2"},        {"--scale", "1,2"},  {"--scale", "nan"},
      {"--scale", "1,1,inf"}, {"--scale", "two"},     {"--scale", "1,,1"}, {"--rotate-x", "inf"},
      {"--rotate-y", "nan"}, {"--rotate-z", "1e999"},
  };
  ScratchDir dir;
  zorv::testing::WriteBinarySTL(Box(0, 0, 0, 2, 2, 2), dir / "m.stl");
  for (const auto& option : refused) {
    SCOPED_TRACE(option[0] + " " + option[1]);
    const RunResult r = RunBinary(dir.Path(), Args("m.stl", option));
    // Status 2 marks an option value refused before any slicing starts.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr("invalid value for " + option[0]));
  }
  // Checked after every refused run: none of them wrote output.
  EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"m.stl"});
}

TEST(Placement, PlateRecordsCarryScaleAndTurnsAndTheCommandLineWins) {
  ScratchDir dir;
  zorv::testing::WriteBinarySTL(Box(0, 0, 0, 10, 20, 5), dir / "box.stl");
  // Scale [1,1,2] doubles the height from 5 to 10 mm, and RotateZ 90 turns the 10 x 20 footprint
  // into 20 x 10.
  WriteFile(dir / "plate.json", R"({"Scale": [1, 1, 2], "RotateZ": 90})");
  const RunResult r = RunBinary(dir.Path(), Args("box.stl", {"--plate", "plate.json"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("20.0 \u00d7 10.0 \u00d7 10.0 mm"));

  // --scale 1 replaces the plate's scale, so the height goes back to 5 mm, while the plate's
  // RotateZ still applies.
  const RunResult c = RunBinary(dir.Path(), Args("box.stl", {"--plate", "plate.json", "--scale", "1"}));
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_THAT(c.err, HasSubstr("20.0 \u00d7 10.0 \u00d7 5.0 mm"));

  // Each bad record, whether a scalar scale of 0, a two-number scale, or a text angle, must fail
  // with status 2 and the message must name the file.
  for (const char* bad : {R"({"Scale": 0})", R"({"Scale": [1, 2]})", R"({"RotateX": "a"})"}) {
    SCOPED_TRACE(bad);
    WriteFile(dir / "bad.json", bad);
    const RunResult b = RunBinary(dir.Path(), Args("box.stl", {"--plate", "bad.json"}));
    EXPECT_EQ(b.status, 2) << b.err;
    EXPECT_THAT(b.err, HasSubstr("bad.json"));
  }
}

TEST(Placement, AModelLeftAsReadIsNotMoved) {
  // Without placement options a model is sliced from its own lowest point
  // as before: the same frames with and without "--scale 1".
  ScratchDir a, b;
  // The box starts at z = 3, not on the plate, so a change in how the model is lowered would show
  // in the frames.
  const Shape box = Box(1, 2, 3, 5, 6, 5);
  zorv::testing::WriteBinarySTL(box, a / "m.stl");
  zorv::testing::WriteBinarySTL(box, b / "m.stl");
  const RunResult ra = RunBinary(a.Path(), Args("m.stl"));
  // Identity options must leave the frames exactly as they are with no placement options at all.
  const RunResult rb = RunBinary(b.Path(), Args("m.stl", {"--scale", "1,1,1", "--rotate-x", "0"}));
  ASSERT_EQ(ra.status, 0) << ra.err;
  ASSERT_EQ(rb.status, 0) << rb.err;
  EXPECT_EQ(Frames(a / "out.zip"), Frames(b / "out.zip"));
  EXPECT_THAT(ra.err, Not(HasSubstr("invalid")));
}

}  // namespace
}  // namespace zorv::zorvslicer::testing
