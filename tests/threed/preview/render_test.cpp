/*
 * Runs the whole preview render on test meshes and checks the saved PNG. It checks the size
 * against the Width and Height limits, the trimmed border, the colours and shading, and what is
 * reported when nothing is saved. RenderPicture is the usual path: RequestFor builds the Request,
 * Render writes into a fresh TempDir, 3d.png must be the only entry, and the file is read back.
 * The failure tests capture the mlog sink with LogLines, or standard error with gtest's capture.
 */
#include "threed/preview/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "mesh_helpers.h"
#include "mlog/log.h"
#include "picture_helpers.h"
#include "threed/preview/settings.h"

namespace zorv::preview {
namespace {

using testing::Box;
using testing::Model;
using testing::Picture;
using testing::ReadPicture;
using testing::TempDir;

// Collects the printed log lines while it lives.
class LogLines {
 public:
  LogLines() {
    // Each line is stored under mu_, the same lock that Has takes.
    mlog::Log().SetSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  // Clearing the sink keeps later log lines away from this object once it is gone.
  ~LogLines() { mlog::Log().SetSink(nullptr); }
  bool Has(const std::string& text) const {
    std::lock_guard lock(mu_);
    for (const auto& l : lines_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

Request RequestFor(const Model& m, const std::string& path, std::string color = "") {
  Request r;
  // Store only points into m, so m must outlive the Render call.
  r.Store = &m.Store;
  r.Bounds = m.Bounds;
  r.Path = path;
  r.Color = std::move(color);
  return r;
}

Picture RenderPicture(const Model& m, std::string color = "", Position pos = Position::kAbove) {
  TempDir dir;
  Request r = RequestFor(m, dir / "3d.png", std::move(color));
  r.Position = pos;
  Render(r);
  // Exactly one entry: the picture, with no other file left behind. A render that saved nothing
  // fails here, and the read below then returns an empty Picture.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"3d.png"});
  return ReadPicture(dir / "3d.png");
}

TEST(Render, CubeIsSavedAsAGreyPictureThatFitsTheBox) {
  const Model cube = Box({-10, -10, 0}, {10, 10, 20});
  const Picture p = RenderPicture(cube);
  ASSERT_GT(p.Width, 0);
  EXPECT_LE(p.Width, Width);
  EXPECT_LE(p.Height, Height);
  // At least one side reaches its limit, so the picture is scaled to fit the box.
  EXPECT_TRUE(p.Width == Width || p.Height == Height);
  // Cut to the drawn area: every border row and column holds part of it.
  auto drawnIn = [&](int x0, int y0, int dx, int dy, int n) {
    for (int i = 0; i < n; ++i) {
      if (p.At(x0 + i * dx, y0 + i * dy)[3] != 0) return true;
    }
    return false;
  };
  // drawnIn walks n pixels from (x0, y0) in steps of (dx, dy); the four calls cover the top row,
  // bottom row, left column and right column.
  EXPECT_TRUE(drawnIn(0, 0, 1, 0, p.Width));
  EXPECT_TRUE(drawnIn(0, p.Height - 1, 1, 0, p.Width));
  EXPECT_TRUE(drawnIn(0, 0, 0, 1, p.Height));
  EXPECT_TRUE(drawnIn(p.Width - 1, 0, 0, 1, p.Height));

  // Default grey: the two faces in view (top and front) are lit alike.
  int opaque = 0;
  for (int y = 0; y < p.Height; ++y) {
    for (int x = 0; x < p.Width; ++x) {
      const uint8_t* c = p.At(x, y);
      // Pixels with partial alpha are skipped; only fully opaque ones must be grey.
      if (c[3] != 255) continue;
      ++opaque;
      ASSERT_EQ(c[0], c[1]);
      ASSERT_EQ(c[1], c[2]);
      ASSERT_GT(c[0], 0);
    }
  }
  // More than half of the picture is opaque, so the cube fills most of its trimmed box.
  EXPECT_GT(opaque, p.Width * p.Height / 2);
}

TEST(Render, TallModelIsAsHighAsTheBoxAndFlatWideOneAsWide) {
  // 10 x 10 x 200 must reach the full Height; 200 x 10 x 2 below must reach the full Width.
  const Picture tall = RenderPicture(Box({-5, -5, 0}, {5, 5, 200}));
  EXPECT_EQ(tall.Height, Height);
  EXPECT_LT(tall.Width, Width);
  EXPECT_GT(tall.Width, 0);

  const Picture wide = RenderPicture(Box({-100, -5, 0}, {100, 5, 2}));
  EXPECT_EQ(wide.Width, Width);
  EXPECT_LT(wide.Height, Height);
  EXPECT_GT(wide.Height, 0);
}

TEST(Render, ColourTextSetsTheModelColour) {
  const Model cube = Box({-10, -10, 0}, {10, 10, 20});
  struct Case {
    const char* color;
    // Checks one opaque pixel.
    bool (*ok)(const uint8_t*);
  };
  // The cases cover the six-digit form, the three-digit short form and text without '#'.
  const Case cases[] = {
      {"#ff0000", [](const uint8_t* c) { return c[0] > 0 && c[1] == 0 && c[2] == 0; }},
      {"#000", [](const uint8_t* c) { return c[0] == 0 && c[1] == 0 && c[2] == 0; }},
      {"00ff00", [](const uint8_t* c) { return c[0] == 0 && c[1] > 0 && c[2] == 0; }},
  };
  for (const Case& k : cases) {
    const Picture p = RenderPicture(cube, k.color);
    int opaque = 0;
    for (int y = 0; y < p.Height; ++y) {
      for (int x = 0; x < p.Width; ++x) {
        if (p.At(x, y)[3] != 255) continue;
        ++opaque;
        // ASSERT ends the test at the first pixel that breaks the case.
        ASSERT_TRUE(k.ok(p.At(x, y))) << k.color << " at " << x << "," << y;
      }
    }
    // A picture with nothing drawn would pass the pixel checks, so some opaque area is required.
    EXPECT_GT(opaque, 1000) << k.color;
  }
}

TEST(Render, TranslucentColourIsBlendedOverTheTransparentBackground) {
  // Alpha 0x80 is 128 of 255. Two layers give 1 - (127/255)^2 of 255, about 192, which is why 192
  // bounds the overlap.
  const Picture p = RenderPicture(Box({-10, -10, 0}, {10, 10, 20}), "#ff000080");
  int drawn = 0, halfRed = 0;
  for (int y = 0; y < p.Height; ++y) {
    for (int x = 0; x < p.Width; ++x) {
      const uint8_t* c = p.At(x, y);
      if (c[3] == 0) continue;
      ++drawn;
      // Where two faces meet the colour is laid on twice; never more.
      ASSERT_LE(c[3], 192);
      ASSERT_LE(c[0], 192);
      // One layer leaves red and alpha both near 128; at least nine in ten drawn pixels must be
      // like that.
      halfRed += c[0] <= 129 && c[3] <= 129;
    }
  }
  ASSERT_GT(drawn, 1000);
  EXPECT_GT(halfRed, drawn * 9 / 10);
}

TEST(Render, MiddlePositionDrawsTheModelToo) {
  const Picture p = RenderPicture(Box({-10, -10, 0}, {10, 10, 20}), "", Position::kMiddle);
  // With Position::kMiddle the cube must still cover more than 1000 pixels.
  EXPECT_GT(p.DrawnPixels(), 1000);
}

TEST(Render, NothingInViewSavesNoPictureAndSaysSo) {
  struct Case {
    const char* name;
    Model model;
    std::string color;
  };
  // Worked: (b - a) x (c - a) = (0, 10, 0) x (10, 0, 0) = (0, 0, -100), a normal along -Z.
  Case cases[] = {
      // Facing straight down, away from the eye above: culled.
      {"culled", testing::Triangle({0, 0, 0}, {0, 10, 0}, {10, 0, 0}), ""},
      // Every fragment is the discard colour.
      {"all discarded", Box({-10, -10, 0}, {10, 10, 20}), "#00000000"},
  };
  for (Case& k : cases) {
    TempDir dir;
    LogLines log;
    // In both cases nothing is drawn, and this is reported as a failed save: no file, and a log
    // line that names the path.
    Render(RequestFor(k.model, dir / "3d.png", k.color));
    EXPECT_TRUE(dir.Entries().empty()) << k.name;
    EXPECT_TRUE(log.Has("PNG save failed")) << k.name;
    EXPECT_TRUE(log.Has(dir / "3d.png")) << k.name;
  }
}

TEST(Render, FailedSaveIsLogged) {
  const Model cube = Box({-10, -10, 0}, {10, 10, 20});
  TempDir dir;
  LogLines log;
  // The subfolder missing does not exist and is not made, so the save fails and the folder stays
  // empty.
  Render(RequestFor(cube, dir / "missing/3d.png"));
  EXPECT_TRUE(log.Has("PNG save failed"));
  EXPECT_TRUE(log.Has("missing/3d.png"));
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(Render, FailureInsideIsReportedOnTheErrorStreamAndEndsTheRender) {
  const Model cube = Box({-10, -10, 0}, {10, 10, 20});
  TempDir dir;
  Request noBounds = RequestFor(cube, dir / "3d.png");
  noBounds.Bounds = nullptr;
  Request noStore = RequestFor(cube, dir / "3d.png");
  noStore.Store = nullptr;
  // Both requests use the same path, so an empty folder after each shows that neither wrote
  // anything.
  for (const Request& r : {noBounds, noStore}) {
    ::testing::internal::CaptureStderr();
    Render(r);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Render returns normally after the failure; the check reads the captured standard error.
    EXPECT_NE(err.find("3D preview generator has been failed and terminated"), std::string::npos)
        << err;
    EXPECT_TRUE(dir.Entries().empty());
  }
}

TEST(Render, TorusIsShadedAndShowsItsHole) {
  // The eye looks down on the ring at an angle: the middle of the picture is
  // the hole, the sides are the ring.
  const Model torus = testing::Torus(30, 10, 96, 48, {0, 0, 10});
  const Picture p = RenderPicture(torus);
  ASSERT_EQ(p.Height, Height);
  const int midY = p.Height / 2;
  // The centre is transparent, and the points one sixteenth in from each side are opaque.
  EXPECT_EQ(p.At(p.Width / 2, midY)[3], 0);
  EXPECT_EQ(p.At(p.Width / 16, midY)[3], 255);
  EXPECT_EQ(p.At(p.Width * 15 / 16, midY)[3], 255);

  // The curved surface goes from the highlight to the shadow side.
  int lightest = 0, darkest = 255;
  for (int y = 0; y < p.Height; ++y) {
    for (int x = 0; x < p.Width; ++x) {
      const uint8_t* c = p.At(x, y);
      if (c[3] != 255) continue;
      // With the default colour, red and blue are equal at every opaque pixel; shading changes
      // only their brightness.
      ASSERT_EQ(c[0], c[2]);
      lightest = std::max<int>(lightest, c[0]);
      darkest = std::min<int>(darkest, c[0]);
    }
  }
  EXPECT_GT(lightest, 240);
  // A lightest value above 240 and a darkest below 80 show both the highlight and the shadow side.
  EXPECT_LT(darkest, 80);
}

}  // namespace
}  // namespace zorv::preview
