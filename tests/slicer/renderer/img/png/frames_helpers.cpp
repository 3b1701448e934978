#include "frames_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace zorv::png::testing {
namespace {

img::RGBAImage blank(int64_t width, int64_t height) {
  img::RGBAImage image;
  image.Width = width;
  image.Height = height;
  image.Pix.resize(size_t(width * height * 4));
  const uint32_t black = 0xFF000000u;  // R, G, B = 0, A = 255 in memory order
  for (size_t i = 0; i < size_t(width * height); ++i) std::memcpy(&image.Pix[4 * i], &black, 4);
  return image;
}

// Signed distance to a rounded box centred at (cx, cy) with half sizes hx, hy.
double roundedBox(double x, double y, double cx, double cy, double hx, double hy, double r) {
  const double qx = std::abs(x - cx) - hx + r;
  const double qy = std::abs(y - cy) - hy + r;
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - r;
}

double disc(double x, double y, double cx, double cy, double r) {
  return std::hypot(x - cx, y - cy) - r;
}

// Distance to the walls of a hexagonal honeycomb of cell radius `cell`.
double honeycombWalls(double x, double y, double cell) {
  // Axial hex grid: find the nearest cell centre, then the distance from the
  // point to that cell's border.
  const double sq3 = std::sqrt(3.0);
  const double q = (sq3 / 3 * x - y / 3) / cell;
  const double r = (2.0 / 3 * y) / cell;
  double rx = std::round(q), rz = std::round(r), ry = std::round(-q - r);
  const double dx = std::abs(rx - q), dy = std::abs(ry + q + r), dz = std::abs(rz - r);
  if (dx > dy && dx > dz) {
    rx = -ry - rz;
  } else if (dy <= dz) {
    rz = -rx - ry;
  }
  const double cx = cell * sq3 * (rx + rz / 2);
  const double cy = cell * 1.5 * rz;
  const double px = std::abs(x - cx), py = std::abs(y - cy);
  // Distance from the centre to the hexagon border along the point's direction
  // (pointy-top hexagon, apothem cell * sqrt(3) / 2).
  const double apothem = cell * sq3 / 2;
  const double d = std::max(px, px * 0.5 + py * sq3 / 2);
  return apothem - d;
}

// Paints every pixel by the signed distance (negative inside): coverage of a
// pixel is about 0.5 - distance, which gives a one-pixel anti-aliased edge.
template <typename Sdf>
img::RGBAImage paint(int64_t width, int64_t height, Sdf sdf) {
  img::RGBAImage image = blank(width, height);
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      const double d = sdf(x + 0.5, y + 0.5);
      if (d >= 0.5) continue;
      const double cover = std::clamp(0.5 - d, 0.0, 1.0);
      const uint8_t v = uint8_t(std::lround(cover * 255));
      uint8_t* p = &image.Pix[size_t(4 * (y * width + x))];
      p[0] = p[1] = p[2] = v;
    }
  }
  return image;
}

}  // namespace

img::RGBAImage BlankFrame(int64_t width, int64_t height) { return blank(width, height); }

img::RGBAImage SmallPartFrame(int64_t width, int64_t height) {
  const double cx = width * 0.45, cy = height * 0.55, r = height * 0.06;
  return paint(width, height, [=](double x, double y) {
    const double outer = disc(x, y, cx, cy, r);
    const double hole = -roundedBox(x, y, cx, cy, r * 0.3, r * 0.3, 0);
    return std::max(outer, hole);
  });
}

img::RGBAImage LargePartFrame(int64_t width, int64_t height) {
  const double cx = width * 0.5, cy = height * 0.5;
  const double hx = width * 0.3, hy = height * 0.28, round = height * 0.05;
  const double holes[][3] = {{-0.6, -0.5, 0.10}, {0.5, -0.4, 0.18}, {0.0, 0.3, 0.25},
                             {-0.5, 0.55, 0.07}, {0.62, 0.6, 0.05}};
  return paint(width, height, [=](double x, double y) {
    double d = roundedBox(x, y, cx, cy, hx, hy, round);
    for (const auto& h : holes) {
      d = std::max(d, -disc(x, y, cx + h[0] * hx, cy + h[1] * hy, h[2] * hy));
    }
    return d;
  });
}

img::RGBAImage HoneycombFrame(int64_t width, int64_t height) {
  const double cx = width * 0.5, cy = height * 0.5;
  const double hx = width * 0.32, hy = height * 0.32, round = height * 0.04;
  const double wall = 3.0, shell = 12.0, cell = 40.0;
  return paint(width, height, [=](double x, double y) {
    const double outer = roundedBox(x, y, cx, cy, hx, hy, round);
    if (outer > 1) return outer;
    // The shell: a band of `shell` pixels inside the outline; the inside is
    // honeycomb walls `wall` pixels thick.
    const double inShell = -outer - shell;
    const double walls = honeycombWalls(x - cx, y - cy, cell) - wall / 2;
    return std::max(outer, std::min(inShell, walls));
  });
}

img::RGBAImage NoiseFrame(int64_t width, int64_t height, uint32_t seed) {
  img::RGBAImage image;
  image.Width = width;
  image.Height = height;
  image.Pix.resize(size_t(width * height * 4));
  std::mt19937 rng(seed);
  for (size_t i = 0; i + 4 <= image.Pix.size(); i += 4) {
    const uint32_t v = rng();
    std::memcpy(&image.Pix[i], &v, 4);
  }
  return image;
}

}  // namespace zorv::png::testing
