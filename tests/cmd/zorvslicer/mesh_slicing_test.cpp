// Meshes sliced end to end by the built program, as a user runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "cmd/zorvslicer/scratch.h"
#include "slicer/renderer/img/load.h"
#include "slicer/slice/shapes.h"

namespace zorv::zorvslicer::testing {
namespace {

using ::testing::HasSubstr;
using zorv::testing::Shape;

// Returns the members of a zip archive by name, each with its contents as a string.
std::map<std::string, std::string> Members(const std::string& path) { return ArchiveMembers(path); }

// The frames of an archive, which must be exactly 1.png .. n.png beside the
// marker (and the preview picture, when the build draws one).
std::vector<std::string> FramesOf(const std::map<std::string, std::string>& members) {
  // Counting stops at the first missing number. A gap after frame n therefore hides the later
  // frames, and the size check below then fails.
  std::vector<std::string> frames;
  for (int i = 1; members.count(std::to_string(i) + ".png"); ++i) {
    frames.push_back(members.at(std::to_string(i) + ".png"));
  }
  // Any member other than the frames, the zorvane marker and the 3d.png preview makes the totals
  // disagree.
  size_t others = members.count("zorvane") + members.count("3d.png");
  EXPECT_EQ(members.size(), frames.size() + others) << "only frames 1..n, the marker and the preview";
  EXPECT_EQ(members.count("zorvane"), 1u);
  if (members.count("zorvane")) {
    EXPECT_EQ(members.at("zorvane"), "4.2.0");
  }
  return frames;
}

// Decodes a frame held in memory.
img::RGBAImage Decode(const ScratchDir& dir, const std::string& png) {
  // LoadPix takes a path, so the bytes go through dir/frame.png, which each call overwrites.
  WriteFile(dir / "frame.png", png);
  auto [image, err] = img::LoadPix(dir / "frame.png");
  EXPECT_FALSE(err) << err.message();
  return image;
}

// Bounds of the lit pixels: x0, y0, x1, y1 (inclusive).
std::array<int64_t, 4> LitBounds(const img::RGBAImage& f) {
  // Starts inverted, so a frame with nothing lit returns {Width, Height, -1, -1}; each lit pixel
  // then widens it.
  std::array<int64_t, 4> b{f.Width, f.Height, -1, -1};
  for (int64_t y = 0; y < f.Height; ++y) {
    for (int64_t x = 0; x < f.Width; ++x) {
      // Only the first byte of each 4-byte pixel is read, so a pixel counts as lit when that
      // channel is not 0.
      if (f.Pix[static_cast<size_t>((y * f.Width + x) * 4)] == 0) continue;
      b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
    }
  }
  return b;
}

TEST(MeshSlicing, StlAndObjOfOneModelGiveTheSameFrames) {
  // A pierced block 2 mm tall, centred on its origin.
  const Shape s = zorv::testing::PiercedPrism(zorv::testing::Square(-4, -3, 4, 3),
                                              zorv::testing::Square(-1, -1, 1, 1), -1, 1);
  ScratchDir stl, obj;
  zorv::testing::WriteBinarySTL(s, stl / "block.stl");
  zorv::testing::WriteOBJ(s, obj / "block.obj");
  const std::vector<std::string> args{"-w", "480", "-e", "320", "-r", "50", "-o", "out"};

  auto withFile = [&](const std::string& f) {
    std::vector<std::string> a{"-f", f};
    a.insert(a.end(), args.begin(), args.end());
    return a;
  };
  const RunResult a = RunBinary(stl.Path(), withFile("block.stl"));
  const RunResult b = RunBinary(obj.Path(), withFile("block.obj"));
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  // The block spans z -1 to 1, so its 2 mm give 20 layers at the default thickness.
  EXPECT_THAT(a.err, HasSubstr("zorvslicer: 20 layers, 0 faulty, "));

  const auto fa = FramesOf(Members(stl / "out.zip"));
  const auto fb = FramesOf(Members(obj / "out.zip"));
  ASSERT_EQ(fa.size(), 20u);
  ASSERT_EQ(fb.size(), 20u);
  // Frames are compared as PNG bytes, so the STL and OBJ runs must encode identically, not merely
  // look alike.
  for (size_t i = 0; i < fa.size(); ++i) EXPECT_TRUE(fa[i] == fb[i]) << "frame " << i + 1;

  // White block with a black hole, in the middle of the frame: 8 x 6 mm at
  // 0.05 mm per pixel is 160 x 120 pixels.
  const img::RGBAImage f = Decode(stl, fa[9]);
  ASSERT_EQ(f.Width, 480);
  const auto lit = LitBounds(f);
  // Centred in 480 × 320, x runs from (480 − 160) / 2 = 160 to 319 and y from (320 − 120) / 2 =
  // 100 to 219. The checks allow a pixel of leeway at each edge.
  EXPECT_NEAR(lit[0], 160, 1);
  EXPECT_NEAR(lit[1], 100, 1);
  EXPECT_NEAR(lit[2], 319, 1);
  EXPECT_NEAR(lit[3], 219, 1);
  // Row 160, column 240 is the frame centre, inside the 2 × 2 mm hole. Row 110 is 10 pixels inside
  // the block's top edge.
  EXPECT_EQ(f.Pix[static_cast<size_t>((160 * 480 + 240) * 4)], 0) << "the hole";
  EXPECT_EQ(f.Pix[static_cast<size_t>((110 * 480 + 240) * 4)], 255) << "the block";
}

TEST(MeshSlicing, SkipCenterPutsTheModelOriginAtTheBottomLeft) {
  ScratchDir dir;
  // The part is 1 mm tall at z 5 to 6, yet gives 10 frames, not 60, so layers start at the part's
  // bottom.
  zorv::testing::WriteBinarySTL(zorv::testing::Box(0, 0, 5, 2, 1, 6), dir / "b.stl");
  const RunResult r =
      RunBinary(dir.Path(), {"-f", "b.stl", "-s", "-w", "200", "-e", "100", "-r", "50", "-o", "o"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto frames = FramesOf(Members(dir / "o.zip"));
  ASSERT_EQ(frames.size(), 10u);
  // 2 x 1 mm: columns 0..39, the bottom 20 rows.
  const auto lit = LitBounds(Decode(dir, frames[4]));
  // Not centred, the 2 × 1 mm part takes 40 × 20 pixels in the bottom-left corner, which is rows
  // 80 to 99 of the 100-row frame.
  EXPECT_EQ(lit, (std::array<int64_t, 4>{0, 80, 39, 99}));
}

TEST(MeshSlicing, OneMillimetreAtTenthsIsTenFrames) {
  ScratchDir dir;
  // The part spans z 3 to 4: 1 mm at -t 0.1. With no -o, the archive is named frames.zip.
  zorv::testing::WriteBinarySTL(zorv::testing::Box(10, 10, 3, 12, 11, 4), dir / "m.stl");
  const RunResult r =
      RunBinary(dir.Path(), {"-f", "m.stl", "-t", "0.1", "-w", "100", "-e", "100", "-r", "50"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FramesOf(Members(dir / "frames.zip")).size(), 10u);
  EXPECT_THAT(r.err, HasSubstr("zorvslicer: 10 layers, 0 faulty, "));
}

TEST(MeshSlicing, BrokenLayersAreCountedInTheSummary) {
  // A box missing one side wall: every layer's outline stays open.
  Shape s = zorv::testing::Box(0, 0, 0, 3, 3, 1);
  // Drops the box's first two triangles, one wall, so every layer's outline is left open.
  s.T.erase(s.T.begin(), s.T.begin() + 2);
  ScratchDir dir;
  zorv::testing::WriteBinarySTL(s, dir / "open.stl");
  const RunResult r = RunBinary(dir.Path(), {"-f", "open.stl", "-w", "100", "-e", "100", "-r", "50"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Faulty layers still give frames and exit status 0, and each is reported in the log.
  EXPECT_THAT(r.err, HasSubstr("zorvslicer: 10 layers, 10 faulty, "));
  EXPECT_THAT(r.err, HasSubstr("Issue on layer"));
  EXPECT_EQ(FramesOf(Members(dir / "frames.zip")).size(), 10u);
}

TEST(MeshSlicing, MissingModelFailsWithoutOutput) {
  ScratchDir dir;
  const RunResult r = RunBinary(dir.Path(), {"-f", "nothing.stl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("nothing.stl"));
  // A missing input exits with 1 and leaves the folder empty.
  EXPECT_TRUE(ListFolder(dir.Path()).empty());
}


TEST(MeshSlicing, ObjOfQuadsGivesTheFramesOfTheSameBoxInStl) {
  ScratchDir dir;
  zorv::testing::WriteBinarySTL(zorv::testing::Box(0, 0, 0, 3, 2, 1), dir / "box.stl");
  // The same box as six quads, and once more with relative indices.
  const std::string v = "v 0 0 0\nv 3 0 0\nv 3 2 0\nv 0 2 0\nv 0 0 1\nv 3 0 1\nv 3 2 1\nv 0 2 1\n";
  WriteFile(dir / "quads.obj",
            v + "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");
  WriteFile(dir / "relative.obj",
            v + "f -8 -5 -6 -7\nf -4 -3 -2 -1\nf -8 -7 -3 -4\nf -7 -6 -2 -3\n"
                "f -6 -5 -1 -2\nf -5 -8 -4 -1\n");
  std::vector<std::string> frames[3];
  const char* names[] = {"box.stl", "quads.obj", "relative.obj"};
  for (int i = 0; i < 3; ++i) {
    const std::string out = std::string("o") + std::to_string(i);
    const RunResult r = RunBinary(
        dir.Path(), {"-f", names[i], "-w", "100", "-e", "80", "-r", "50", "-o", out});
    ASSERT_EQ(r.status, 0) << names[i] << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr("zorvslicer: 10 layers, 0 faulty, ")) << names[i];
    frames[i] = FramesOf(Members(dir / (out + ".zip")));
  }
  ASSERT_EQ(frames[0].size(), 10u);
  // The quad faces and the relative indices must both render byte for byte as the STL triangles
  // do.
  EXPECT_TRUE(frames[1] == frames[0]);
  EXPECT_TRUE(frames[2] == frames[0]);
}

TEST(MeshSlicing, ALineThatDoesNotParseFailsTheRunBeforeAnyFrame) {
  struct Case {
    const char* file;
    std::string text;
    const char* says;
  } cases[] = {
      {"letters.stl",
       "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 blah\nvertex 0 1 1\n"
       "endloop\nendfacet\nendsolid s\n",
       "letters.stl line 5: a vertex needs three numbers: \"vertex 1 0 blah\""},
      {"missing.obj", "v 0 0 0\nv 1 0 0\nv 0 1 1\nf 1 2 3\nf 1 2 4\n",
       "missing.obj line 5: face corner \"4\" names no vertex (3 read so far)"},
      {"letters.obj", "v 0 0 0\nv 1 0 x\nv 0 1 1\nf 1 2 3\n",
       "letters.obj line 2: a vertex needs three numbers: \"v 1 0 x\""},
  };
  // Each case runs in a fresh folder. A parse error exits with 1, quotes the file, line and text,
  // and leaves only the input behind.
  for (const auto& c : cases) {
    ScratchDir dir;
    WriteFile(dir / c.file, c.text);
    const RunResult r = RunBinary(dir.Path(), {"-f", c.file, "-w", "100", "-e", "100"});
    EXPECT_EQ(r.status, 1) << c.file << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says));
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{c.file}) << "nothing was made";
  }
}

TEST(MeshSlicing, APartWiderThanTheScreenIsRefusedBeforeAnyFrame) {
  ScratchDir dir;
  // 100 x 80 pixels of 50 um are 5 x 4 mm; the part is one pixel wider.
  zorv::testing::WriteBinarySTL(zorv::testing::Box(7, 7, 0, 12.05f, 10, 1), dir / "wide.stl");
  const RunResult r =
      RunBinary(dir.Path(), {"-f", "wide.stl", "-w", "100", "-e", "80", "-r", "50"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("wide.stl does not fit on the screen: the part is 5.05 × 3.00 mm, "
                               "the screen 5.00 × 4.00 mm (100 × 80 pixels); it reaches "
                               "past the left and right edges"));
  EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"wide.stl"});

  // The same part exactly as wide as the screen is sliced.
  zorv::testing::WriteBinarySTL(zorv::testing::Box(7, 7, 0, 12, 10, 1), dir / "fits.stl");
  const RunResult ok =
      RunBinary(dir.Path(), {"-f", "fits.stl", "-w", "100", "-e", "80", "-r", "50"});
  EXPECT_EQ(ok.status, 0) << ok.err;
}

TEST(MeshSlicing, ATurnedPartStaysCentredAndItsCopiesAreDrawn) {
  ScratchDir dir;
  // 2.8 x 1 mm far from the origin: 56 x 20 pixels, 20 x 56 once turned.
  zorv::testing::WriteBinarySTL(zorv::testing::Box(30, 10, 0, 32.8f, 11, 0.5f), dir / "p.stl");
  WriteFile(dir / "turn.json", R"({"ImageRotate": 1, "MultiCureGap": 0.5})");
  WriteFile(dir / "copies.json", R"({"CureTimes": [1, 2, 3]})");
  const std::vector<std::string> frame{"-w", "200", "-e", "100", "-r", "50"};
  auto args = [&](std::vector<std::string> a) {
    a.insert(a.end(), frame.begin(), frame.end());
    return a;
  };
  const RunResult r = RunBinary(dir.Path(), args({"-f", "p.stl", "--profile", "turn.json", "-o", "t"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto frames = FramesOf(Members(dir / "t.zip"));
  ASSERT_EQ(frames.size(), 5u);
  // Turned, the part is 20 × 56 pixels centred in 200 × 100: x runs (200 − 20) / 2 = 90 to 109 and
  // y runs (100 − 56) / 2 = 22 to 77.
  EXPECT_EQ(LitBounds(Decode(dir, frames[2])), (std::array<int64_t, 4>{90, 22, 109, 77}));

  const RunResult c = RunBinary(
      dir.Path(), args({"-f", "p.stl", "--profile", "turn.json", "--plate", "copies.json", "-o", "c"}));
  ASSERT_EQ(c.status, 0) << c.err;
  // Read without FramesOf, whose count check leaves no room for the extra 3-2.png member.
  const auto members = Members(dir / "c.zip");
  ASSERT_TRUE(members.count("3.png"));
  // Three turned copies 10 pixels apart, the block centred: x 60..139, every
  // row of the part in each.
  EXPECT_EQ(LitBounds(Decode(dir, members.at("3.png"))), (std::array<int64_t, 4>{60, 22, 139, 77}));
  // The 60 to 139 span is 3 × 20 + 2 × 10 = 80 pixels, centred. 3-2.png lights only the rightmost
  // copy, 120 to 139.
  ASSERT_TRUE(members.count("3-2.png"));
  EXPECT_EQ(LitBounds(Decode(dir, members.at("3-2.png"))), (std::array<int64_t, 4>{120, 22, 139, 77}));
}

}  // namespace
}  // namespace zorv::zorvslicer::testing
