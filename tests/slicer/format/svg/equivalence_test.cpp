// A model sliced from its mesh, and the same model's contours written as a
// layered SVG and as SLC, give the same solid area layer by layer.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "slicer/format/contour/contour_job.h"
#include "slicer/format/slc/slc.h"
#include "slicer/format/slc/slc_bytes.h"
#include "slicer/format/stl/stl.h"
#include "slicer/format/svg/svg.h"
#include "slicer/slice/shapes.h"
#include "test_job.h"

namespace zorv {
namespace {

using testing::Circle;
using testing::ContourJob;
using testing::Ring;
using testing::Shape;

constexpr int kSides = 64;
constexpr float kInner = 1.0f;  // radius of the hole through the vase
constexpr float kZ0 = 0.5f, kZ1 = 2.5f;
constexpr float kOuter0 = 2.0f, kOuter1 = 3.5f;  // outer radius at the bottom and the top
constexpr float kBoxTop = 1.5f;                  // a block beside the vase, half its height

// A vase with a hole through it, flaring towards the top, and a block
// beside it, off the X axis so that a mirrored frame would show, that ends
// halfway up.
Shape Model() {
  Shape s = testing::Revolve(0, 0,
                             {{kInner, kZ0}, {kOuter0, kZ0}, {kOuter1, kZ1}, {kInner, kZ1}, {kInner, kZ0}},
                             kSides);
  s.Add(testing::Box(4.0f, 0.5f, kZ0, 5.5f, 3.0f, kBoxTop));
  return s;
}

// The model's contours at height z, counter-clockwise, each with its fill.
struct Section {
  std::vector<Ring> Rings;
  std::vector<bool> Solid;
};

Section Cut(float z) {
  Section s;
  const float r = kOuter0 + (kOuter1 - kOuter0) * (z - kZ0) / (kZ1 - kZ0);
  s.Rings.push_back(Circle(0, 0, r, kSides));
  s.Solid.push_back(true);
  s.Rings.push_back(Circle(0, 0, kInner, kSides));
  s.Solid.push_back(false);
  if (z < kBoxTop) {
    s.Rings.push_back(testing::Square(4.0f, 0.5f, 5.5f, 3.0f));
    s.Solid.push_back(true);
  }
  return s;
}

std::string Number(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// As a slicer writes it: one group per layer, Y pointing down, pairs with
// commas, the closing point repeated on solids only.
std::string AsSVG(const std::vector<float>& heights) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<svg width=\"10mm\" height=\"10mm\" xmlns=\"http://www.w3.org/2000/svg\">\n";
  for (size_t k = 0; k < heights.size(); ++k) {
    s += "  <g id=\"layer" + std::to_string(k) + "\">\n";
    const Section sec = Cut(heights[k]);
    for (size_t c = 0; c < sec.Rings.size(); ++c) {
      s += "    <polygon points=\"";
      const Ring& ring = sec.Rings[c];
      for (size_t i = 0; i <= ring.size(); ++i) {
        if (i == ring.size() && !sec.Solid[c]) break;
        const auto& p = ring[i % ring.size()];
        s += Number(p[0]) + "," + Number(-p[1]) + " ";
      }
      s += "\" style=\"fill: " + std::string(sec.Solid[c] ? "white" : "black") + "\" />\n";
    }
    s += "  </g>\n";
  }
  return s + "</svg>\n";
}

// As CAD exports write it: solids counter-clockwise, holes clockwise,
// each boundary closed by its first point.
std::string AsSLC(const std::vector<float>& heights) {
  std::vector<testing::SlcLayer> layers;
  for (const float z : heights) {
    testing::SlcLayer l{z, {}};
    const Section sec = Cut(z);
    for (size_t c = 0; c < sec.Rings.size(); ++c) {
      Ring ring = sec.Rings[c];
      if (!sec.Solid[c]) ring.assign(sec.Rings[c].rbegin(), sec.Rings[c].rend());
      ring.push_back(ring.front());
      testing::SlcBoundary b;
      for (const auto& p : ring) b.Points.push_back({p[0], p[1]});
      l.Boundaries.push_back(b);
    }
    layers.push_back(l);
  }
  return testing::SlcFile(layers);
}

std::string STLBytes(const Shape& s) {
  const std::string path =
      ::testing::TempDir() + "/equivalence_" + std::to_string(::getpid()) + ".stl";
  testing::WriteBinarySTL(s, path);
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::filesystem::remove(path);
  return bytes;
}

// Sum of the differences of two frames, in whole pixels.
double Difference(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto [x, xerr] = img::LoadPix(a.string());
  auto [y, yerr] = img::LoadPix(b.string());
  EXPECT_FALSE(xerr || yerr);
  EXPECT_EQ(x.Pix.size(), y.Pix.size());
  double sum = 0;
  for (size_t k = 0; k < std::min(x.Pix.size(), y.Pix.size()); k += 4) {
    sum += std::abs(int{x.Pix[k]} - int{y.Pix[k]}) / 255.0;
  }
  return sum;
}

TEST(ContourInput, SvgAndSlcOfAMeshGiveTheMeshSlicesSolidArea) {
  ContourJob mesh("stl", STLBytes(Model()),
                  [](renderer::Engine& e) { return std::make_unique<stl::STL>(e); });
  const auto [meshOk, layers] = mesh.Run();
  ASSERT_TRUE(meshOk);
  ASSERT_EQ(layers, 20);
  std::vector<float> heights;
  for (int64_t i = 1; i <= layers; ++i) heights.push_back(mesh.o.LayerToZ(i));

  ContourJob svg("svg", AsSVG(heights),
                 [](renderer::Engine& e) { return std::make_unique<svg::SVG>(e); });
  ContourJob slc("slc", AsSLC(heights),
                 [](renderer::Engine& e) { return std::make_unique<slc::SLC>(e); });
  for (ContourJob* job : {&svg, &slc}) {
    const auto [ok, n] = job->Run();
    ASSERT_TRUE(ok) << job->type;
    ASSERT_EQ(n, layers) << job->type;
    EXPECT_TRUE(job->o.State.FaultyLayersSnapshot().empty()) << job->type;
    for (int64_t i = 1; i <= layers; ++i) {
      const double want = mesh.StatArea(i);
      EXPECT_GT(want, 10.0) << i;
      EXPECT_NEAR(job->StatArea(i), want, want * 0.01) << job->type << " layer " << i;
      // The frames agree too, drawn where the mesh's are. The contours'
      // extent is a little smaller than the mesh's (the top of the flare
      // lies above the last cut), which moves them by a fraction of a pixel.
      const auto a = mesh.LitPixels(i);
      const auto b = job->LitPixels(i);
      EXPECT_NEAR(b.Pixels, a.Pixels, a.Pixels * 0.01) << job->type << " layer " << i;
      EXPECT_LE(Difference(mesh.Frame(i), job->Frame(i)), a.Pixels * 0.03)
          << job->type << " layer " << i;
    }
  }
}

}  // namespace
}  // namespace zorv
