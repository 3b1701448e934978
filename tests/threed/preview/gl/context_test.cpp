#include "threed/preview/gl/context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "gl_fixtures.h"
#include "threed/preview/gl/interpolate.h"

namespace zorv::gl {
namespace {

using testing::At;
using testing::Covered;
using testing::FlatShader;
using testing::Pixel;

constexpr float kFar = std::numeric_limits<float>::max();
const Color kRed{1, 0, 0, 1};
const Color kBlue{0, 0, 1, 1};

// The right triangle with corners at pixel corners (0,0), (8,0), (0,8) of a
// 16 x 16 picture, given counter-clockwise in device space. Its inside
// sample centres are exactly the pixels with x + y <= 7 (those on the long
// edge included): 36 pixels.
struct Corner {
  tri::Vertex a, b, c;
};
Corner CornerTriangle(const Context& ctx, float z = 0) {
  return {At(ctx, 0, 0, z), At(ctx, 0, 8, z), At(ctx, 8, 0, z)};
}
bool InCorner(int x, int y) { return x + y <= 7; }

TEST(Context, NewContextHasTheDefaults) {
  const Context c = NewContext(20, 10);
  EXPECT_EQ(c.Width, 20);
  EXPECT_EQ(c.Height, 10);
  EXPECT_EQ(c.BufferLen, 200);
  ASSERT_EQ(c.ColorBuffer.size(), 800u);
  ASSERT_EQ(c.DepthBuffer.size(), 200u);
  for (uint8_t b : c.ColorBuffer) ASSERT_EQ(b, 0);
  for (float d : c.DepthBuffer) ASSERT_EQ(d, kFar);
  EXPECT_TRUE(c.ReadDepth && c.WriteDepth && c.WriteColor && c.AlphaBlend);
  EXPECT_EQ(c.FrontFace, Face::kCounterClockwise);
  EXPECT_EQ(c.Cull, Cull::kBack);
  EXPECT_EQ(c.LineWidth, 2);
  EXPECT_EQ(c.DepthBias, 0);
  EXPECT_EQ(c.ClearColor, (Color{0, 0, 0, 0}));
  EXPECT_FALSE(c.IsTerminated());
}

TEST(Context, ScreenMatrixMapsDeviceCornersToPixelCorners) {
  const Context c = NewContext(20, 10);
  const tri::Vertex topLeftNear = c.screenMatrix.MulPosition({-1, 1, -1});
  EXPECT_EQ(topLeftNear.X, 0);
  EXPECT_EQ(topLeftNear.Y, 0);
  EXPECT_EQ(topLeftNear.Z, 0);
  const tri::Vertex bottomRightFar = c.screenMatrix.MulPosition({1, -1, 1});
  EXPECT_EQ(bottomRightFar.X, 20);
  EXPECT_EQ(bottomRightFar.Y, 10);
  EXPECT_EQ(bottomRightFar.Z, 1);
}

TEST(Context, ClearDepthBuffer) {
  Context c = NewContext(4, 4);
  c.ClearDepthBufferWith(0.25f);
  for (float d : c.DepthBuffer) ASSERT_EQ(d, 0.25f);
  c.ClearDepthBuffer();
  for (float d : c.DepthBuffer) ASSERT_EQ(d, kFar);
}

TEST(Context, KnownTriangleCoversExactlyItsSampleCentres) {
  Context c = NewContext(16, 16);
  c.Shader = FlatShader(kRed);
  const Corner t = CornerTriangle(c, 0.5f);
  const RasterizeInfo info = c.DrawTriangle(t.a, t.b, t.c);
  EXPECT_EQ(info.TotalPixels, 36u);
  EXPECT_EQ(info.UpdatedPixels, 36u);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint8_t* p = Pixel(c, x, y);
      const float depth = c.DepthBuffer[size_t(y * 16 + x)];
      if (InCorner(x, y)) {
        EXPECT_EQ(p[0], 255) << x << "," << y;
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[3], 255);
        EXPECT_EQ(depth, 0.75f);  // (z + 1) / 2
      } else {
        EXPECT_EQ(p[3], 0) << x << "," << y;
        EXPECT_EQ(depth, kFar);
      }
    }
  }
}

// Every pixel whose centre lies clearly inside (or clearly outside) a
// triangle must come out drawn (or not). Centres within a hair of an edge
// may go either way with rounding and are not checked. This covers the row
// start skip and the early end of a row for every slope and orientation.
TEST(Context, CoverageMatchesTheSampleCentresOfRandomTriangles) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-1, 1);
  for (int round = 0; round < 300; ++round) {
    Context c = NewContext(64, 48);
    c.Shader = FlatShader(kRed);
    c.Cull = Cull::kNone;
    const tri::Vertex p[3] = {{coord(rng), coord(rng), 0}, {coord(rng), coord(rng), 0},
                              {coord(rng), coord(rng), 0}};
    const RasterizeInfo info = c.DrawTriangle(p[0], p[1], p[2]);

    double sx[3], sy[3];
    for (int i = 0; i < 3; ++i) {
      const tri::Vertex s = c.screenMatrix.MulPosition(p[i]);
      sx[i] = s.X, sy[i] = s.Y;
    }
    const double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
    if (std::fabs(area) < 1) continue;  // slivers: every centre is near an edge
    int mismatches = 0;
    for (int y = 0; y < c.Height; ++y) {
      for (int x = 0; x < c.Width; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        double nearest = std::numeric_limits<double>::max();
        bool inside = true;
        for (int i = 0; i < 3; ++i) {
          const int j = (i + 1) % 3;
          const double ex = sx[j] - sx[i], ey = sy[j] - sy[i];
          const double cross = (ex * (py - sy[i]) - ey * (px - sx[i])) * (area > 0 ? 1 : -1);
          const double dist = cross / std::hypot(ex, ey);
          nearest = std::min(nearest, std::fabs(dist));
          if (dist < 0) inside = false;
        }
        if (nearest < 1e-3) continue;
        const bool drawn = Pixel(c, x, y)[3] != 0;
        if (drawn != inside) ++mismatches;
      }
    }
    ASSERT_EQ(mismatches, 0) << "round " << round;
    EXPECT_EQ(info.TotalPixels, uint64_t(Covered(c)));
  }
}

TEST(Context, NearerSurfaceWinsInEitherDrawingOrder) {
  for (bool nearFirst : {false, true}) {
    Context c = NewContext(16, 16);
    const Corner nearT = CornerTriangle(c, -0.5f);
    const Corner farT = CornerTriangle(c, 0.5f);
    c.Shader = FlatShader(nearFirst ? kRed : kBlue);
    const Corner& first = nearFirst ? nearT : farT;
    c.DrawTriangle(first.a, first.b, first.c);
    c.Shader = FlatShader(nearFirst ? kBlue : kRed);
    const Corner& second = nearFirst ? farT : nearT;
    const RasterizeInfo info = c.DrawTriangle(second.a, second.b, second.c);
    EXPECT_EQ(info.TotalPixels, 36u);
    EXPECT_EQ(info.UpdatedPixels, nearFirst ? 0u : 36u);
    // Red is the near one.
    EXPECT_EQ(Pixel(c, 2, 2)[0], 255) << nearFirst;
    EXPECT_EQ(Pixel(c, 2, 2)[2], 0) << nearFirst;
    EXPECT_EQ(c.DepthBuffer[2 * 16 + 2], 0.25f);
  }
}

TEST(Context, OfTwoCoincidentTrianglesTheLaterWins) {
  Context c = NewContext(16, 16);
  const Corner t = CornerTriangle(c);
  c.Shader = FlatShader(kRed);
  c.DrawTriangle(t.a, t.b, t.c);
  c.Shader = FlatShader(kBlue);
  const RasterizeInfo info = c.DrawTriangle(t.a, t.b, t.c);
  EXPECT_EQ(info.UpdatedPixels, 36u);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; InCorner(x, y); ++x) {
      ASSERT_EQ(Pixel(c, x, y)[2], 255) << x << "," << y;
      ASSERT_EQ(Pixel(c, x, y)[0], 0);
    }
  }
}

TEST(Context, TriangleReachingOutOfTheViewVolumeIsDroppedWhole) {
  struct Case {
    tri::Vertex a, b, c;
  };
  const Case cases[] = {
      {{-0.5f, -0.5f, 0}, {1.01f, -0.5f, 0}, {-0.5f, 0.5f, 0}},
      {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 1.01f, 0}},
      {{-0.5f, -0.5f, -1.01f}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}},
      {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 1.5f}, {-0.5f, 0.5f, 0}},
  };
  for (const Case& k : cases) {
    Context c = NewContext(16, 16);
    c.Shader = FlatShader(kRed);
    const RasterizeInfo info = c.DrawTriangle(k.a, k.b, k.c);
    EXPECT_EQ(info.TotalPixels, 0u);
    EXPECT_EQ(Covered(c), 0);
  }
  // The bounds themselves are inside.
  Context c = NewContext(16, 16);
  c.Shader = FlatShader(kRed);
  EXPECT_EQ(c.DrawTriangle({-1, -1, -1}, {1, -1, 1}, {-1, 1, 0}).TotalPixels, 136u);
}

TEST(Context, FrontFaceAndCullDecideWhichWindingIsDrawn) {
  struct Case {
    Face front;
    gl::Cull cull;
    bool ccwDrawn, cwDrawn;
  };
  const Case cases[] = {
      {Face::kCounterClockwise, Cull::kBack, true, false},
      {Face::kCounterClockwise, Cull::kNone, true, true},
      {Face::kCounterClockwise, Cull::kFront, false, true},
      {Face::kClockwise, Cull::kBack, false, true},
      {Face::kClockwise, Cull::kFront, true, false},
  };
  for (const Case& k : cases) {
    for (bool ccw : {true, false}) {
      Context c = NewContext(16, 16);
      c.Shader = FlatShader(kRed);
      c.FrontFace = k.front;
      c.Cull = k.cull;
      const Corner t = CornerTriangle(c);
      const RasterizeInfo info = ccw ? c.DrawTriangle(t.a, t.b, t.c) : c.DrawTriangle(t.a, t.c, t.b);
      const bool want = ccw ? k.ccwDrawn : k.cwDrawn;
      EXPECT_EQ(info.TotalPixels, want ? 36u : 0u)
          << int(k.front) << " " << int(k.cull) << " ccw=" << ccw;
      EXPECT_EQ(Covered(c), want ? 36 : 0);
    }
  }
}

TEST(Context, ClockwiseTriangleDrawnWithoutCullingIsShadedWithTheFlippedNormal) {
  // Light straight along +Z; the counter-clockwise triangle's normal is +Z.
  auto shade = [](bool ccw) {
    Context c = NewContext(16, 16);
    c.Shader = NewPhongShader(tri::Identity(), {0, 0, 1}, {0, 0, 10});
    c.Shader.SpecularPower = 0;
    c.Shader.ObjectColor = {0.5f, 0.5f, 0.5f, 1};
    c.Cull = Cull::kNone;
    const Corner t = CornerTriangle(c);
    if (ccw) {
      c.DrawTriangle(t.a, t.b, t.c);
    } else {
      c.DrawTriangle(t.a, t.c, t.b);
    }
    return Pixel(c, 1, 1)[0];
  };
  // Fully lit: 0.5 * (0.2 + 0.8). Unflipped, the clockwise one would face
  // away and get only 0.5 * 0.2.
  EXPECT_EQ(shade(true), 127);
  EXPECT_EQ(shade(false), 127);
}

TEST(Context, DiscardColorLeavesPixelAndDepthAlone) {
  Context c = NewContext(16, 16);
  c.Shader = FlatShader({0, 0, 0, 0});
  const Corner t = CornerTriangle(c);
  const RasterizeInfo info = c.DrawTriangle(t.a, t.b, t.c);
  EXPECT_EQ(info.TotalPixels, 36u);
  EXPECT_EQ(info.UpdatedPixels, 0u);
  EXPECT_EQ(Covered(c), 0);
  for (float d : c.DepthBuffer) ASSERT_EQ(d, kFar);
}

TEST(Context, TransparentFragmentKeepsTheBytesButWritesDepth) {
  Context c = NewContext(16, 16);
  for (size_t i = 0; i < c.ColorBuffer.size(); ++i) c.ColorBuffer[i] = uint8_t(10 + i % 4 * 10);
  c.Shader = FlatShader({1, 0, 0, 0});
  const Corner t = CornerTriangle(c);
  const RasterizeInfo info = c.DrawTriangle(t.a, t.b, t.c);
  EXPECT_EQ(info.UpdatedPixels, 36u);
  for (size_t i = 0; i < c.ColorBuffer.size(); ++i) {
    ASSERT_EQ(c.ColorBuffer[i], uint8_t(10 + i % 4 * 10)) << i;
  }
  EXPECT_EQ(c.DepthBuffer[0], 0.5f);
}

TEST(Context, TranslucentColorIsBlendedOverTheStoredPixel) {
  struct Case {
    uint8_t background;  // every byte of the stored picture
    std::array<uint8_t, 4> want;
  };
  // Half-transparent red: bytes (255, 0, 0, 127).
  const Case cases[] = {
      {0, {127, 0, 0, 127}},
      {255, {255, 128, 128, 255}},
  };
  for (const Case& k : cases) {
    Context c = NewContext(16, 16);
    std::fill(c.ColorBuffer.begin(), c.ColorBuffer.end(), k.background);
    c.Shader = FlatShader({1, 0, 0, 0.5f});
    const Corner t = CornerTriangle(c);
    c.DrawTriangle(t.a, t.b, t.c);
    const uint8_t* p = Pixel(c, 3, 3);
    EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), k.want) << int(k.background);
  }
  // Without blending the bytes are written as they are.
  Context c = NewContext(16, 16);
  std::fill(c.ColorBuffer.begin(), c.ColorBuffer.end(), 255);
  c.AlphaBlend = false;
  c.Shader = FlatShader({1, 0, 0, 0.5f});
  const Corner t = CornerTriangle(c);
  c.DrawTriangle(t.a, t.b, t.c);
  const uint8_t* p = Pixel(c, 3, 3);
  EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}),
            (std::array<uint8_t, 4>{255, 0, 0, 127}));
}

TEST(Context, DepthSwitchesAndBias) {
  // A red triangle at z = 0 is drawn first, then a blue one at z_second with
  // the settings below.
  struct Case {
    const char* name;
    float second;
    bool readDepth, writeDepth, writeColor;
    float bias;
    uint8_t blue;      // blue byte at a covered pixel afterwards
    float depth;       // stored depth afterwards
    uint64_t updated;  // by the second triangle
  };
  const Case cases[] = {
      {"behind", 0.5f, true, true, true, 0, 0, 0.5f, 0},
      {"behind, no depth test", 0.5f, false, true, true, 0, 255, 0.75f, 36},
      {"in front, depth not written", -0.5f, true, false, true, 0, 255, 0.5f, 36},
      {"in front, colour not written", -0.5f, true, true, false, 0, 0, 0.25f, 36},
      {"coincident, pushed back", 0, true, true, true, 1e-3f, 0, 0.5f, 0},
      {"behind, pulled forward", 0.5f, true, true, true, -0.5f, 255, 0.75f, 36},
  };
  for (const Case& k : cases) {
    Context c = NewContext(16, 16);
    c.Shader = FlatShader(kRed);
    const Corner first = CornerTriangle(c, 0);
    c.DrawTriangle(first.a, first.b, first.c);
    c.Shader = FlatShader(kBlue);
    c.ReadDepth = k.readDepth;
    c.WriteDepth = k.writeDepth;
    c.WriteColor = k.writeColor;
    c.DepthBias = k.bias;
    const Corner second = CornerTriangle(c, k.second);
    const RasterizeInfo info = c.DrawTriangle(second.a, second.b, second.c);
    EXPECT_EQ(info.TotalPixels, 36u) << k.name;
    EXPECT_EQ(info.UpdatedPixels, k.updated) << k.name;
    EXPECT_EQ(Pixel(c, 2, 2)[2], k.blue) << k.name;
    EXPECT_EQ(c.DepthBuffer[2 * 16 + 2], k.depth) << k.name;
  }
}

// Under a perspective projection the fragment's model position must be the
// point of the triangle seen through the pixel centre, not the screen-space
// blend of the corners. The shader is set up so that the colour depends on
// the position only: no ambient or diffuse light, a highlight that grows
// with the direction from the point to the eye.
TEST(Context, FragmentPositionsArePerspectiveCorrect) {
  Context c = NewContext(64, 64);
  // Eye at the origin looking down -Z, 90 degrees: device x = X / -Z.
  c.Shader = NewPhongShader(tri::Perspective(90, 1, 1, 100), {0, 0, 1}, {0, 0, 0});
  c.Shader.AmbientColor = {0, 0, 0, 0};
  c.Shader.DiffuseColor = {0, 0, 0, 0};
  c.Shader.SpecularPower = 1;
  c.Shader.ObjectColor = {1, 1, 1, 1};
  // On the plane Z = -3 - X: two units deep on the left, four on the right.
  const tri::Vertex a{-1, -1, -2}, b{1, -1, -4}, d{-1, 1, -2};
  ASSERT_GT(c.DrawTriangle(a, b, d).UpdatedPixels, 100u);
  const tri::Vertex n = InterpolateNormal(a, b, d, 1, 0, 0, 1);

  const tri::Vertex sa = c.screenMatrix.MulPosition({a.X / -a.Z, a.Y / -a.Z, 0});
  const tri::Vertex sb = c.screenMatrix.MulPosition({b.X / -b.Z, b.Y / -b.Z, 0});
  const tri::Vertex sd = c.screenMatrix.MulPosition({d.X / -d.Z, d.Y / -d.Z, 0});
  int checked = 0, affineOff = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      if (Pixel(c, x, y)[3] == 0) continue;
      const double xn = (x + 0.5) / 32 - 1, yn = 1 - (y + 0.5) / 32;
      const double depth = 3 / (1 - xn);
      const tri::Vertex seen{float(xn * depth), float(yn * depth), float(-depth)};
      const int want = c.Shader.Fragment(seen, n).NRGBA()[0];
      EXPECT_NEAR(Pixel(c, x, y)[0], want, 2) << x << "," << y;
      ++checked;

      // The screen-space blend, to show the check above can tell them apart.
      const double px = x + 0.5, py = y + 0.5;
      const double area = (sb.X - sa.X) * (sd.Y - sa.Y) - (sd.X - sa.X) * (sb.Y - sa.Y);
      const double wb = ((px - sa.X) * (sd.Y - sa.Y) - (sd.X - sa.X) * (py - sa.Y)) / area;
      const double wd = ((sb.X - sa.X) * (py - sa.Y) - (px - sa.X) * (sb.Y - sa.Y)) / area;
      const double wa = 1 - wb - wd;
      const tri::Vertex blend{float(wa * a.X + wb * b.X + wd * d.X),
                              float(wa * a.Y + wb * b.Y + wd * d.Y),
                              float(wa * a.Z + wb * b.Z + wd * d.Z)};
      if (std::abs(int(c.Shader.Fragment(blend, n).NRGBA()[0]) - want) > 4) ++affineOff;
    }
  }
  EXPECT_GT(checked, 100);
  EXPECT_GT(affineOff, 20);
}

}  // namespace
}  // namespace zorv::gl
