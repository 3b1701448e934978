// Writes the peer benchmark's second model: a plate of many small features,
// 43.2 mm tall (432 layers of 0.1 mm), within 90 x 50 mm. Two lines of
// dot-matrix lettering stand in the middle as full-height square pillars of
// 0.7 mm with 0.1 mm gaps; around them a grid of round pins, 0.6 to 1.6 mm
// across and 10 to 43.2 mm tall, each with a pointed top. Every feature is a
// closed solid of its own, none touching another.
//
//   make_plate PATH
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Vec = std::array<float, 3>;
struct Tri {
  Vec a, b, c;
};

constexpr double kPi = 3.14159265358979323846;
constexpr float kTop = 43.2f;

// 5 x 7 dot-matrix glyphs, top row first.
const std::map<char, std::array<const char*, 7>>& Font() {
  static const std::map<char, std::array<const char*, 7>> font = {
      {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
      {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
      {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
      {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
      {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
      {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
      {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
      {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
      {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
      {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
      {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
      {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
      {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
      {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
      {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
      {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
      {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
  };
  return font;
}

void Quad(std::vector<Tri>& out, Vec a, Vec b, Vec c, Vec d) {
  out.push_back({a, b, c});
  out.push_back({a, c, d});
}

// A box from (x0, y0, 0) to (x1, y1, h), faces outwards.
void Pillar(std::vector<Tri>& out, float x0, float y0, float x1, float y1, float h) {
  const Vec p[8] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0},
                    {x0, y0, h}, {x1, y0, h}, {x1, y1, h}, {x0, y1, h}};
  Quad(out, p[0], p[3], p[2], p[1]);  // bottom
  Quad(out, p[4], p[5], p[6], p[7]);  // top
  Quad(out, p[0], p[1], p[5], p[4]);
  Quad(out, p[1], p[2], p[6], p[5]);
  Quad(out, p[2], p[3], p[7], p[6]);
  Quad(out, p[3], p[0], p[4], p[7]);
}

// A round pin of radius r and height h with a cone of one diameter on top.
void Pin(std::vector<Tri>& out, float cx, float cy, float r, float h, int sides) {
  const float shaft = h - 2 * r;
  const Vec base = {cx, cy, 0}, apex = {cx, cy, h};
  for (int i = 0; i < sides; ++i) {
    // The last side ends exactly where the first begins (sin of 2 pi is not
    // 0), so the outline closes on shared vertices.
    const double a0 = 2 * kPi * i / sides, a1 = 2 * kPi * ((i + 1) % sides) / sides;
    const float x0 = cx + r * float(std::cos(a0)), y0 = cy + r * float(std::sin(a0));
    const float x1 = cx + r * float(std::cos(a1)), y1 = cy + r * float(std::sin(a1));
    out.push_back({base, {x1, y1, 0}, {x0, y0, 0}});
    Quad(out, {x0, y0, 0}, {x1, y1, 0}, {x1, y1, shaft}, {x0, y0, shaft});
    out.push_back({{x0, y0, shaft}, {x1, y1, shaft}, apex});
  }
}

Vec Normal(const Tri& t) {
  const Vec u = {t.b[0] - t.a[0], t.b[1] - t.a[1], t.b[2] - t.a[2]};
  const Vec v = {t.c[0] - t.a[0], t.c[1] - t.a[1], t.c[2] - t.a[2]};
  Vec n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (len > 0) {
    for (float& c : n) c /= len;
  }
  return n;
}

bool WriteSTL(const char* path, const std::vector<Tri>& tris) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  char header[80] = {};
  std::snprintf(header, sizeof header, "peer benchmark plate");
  std::fwrite(header, 1, sizeof header, f);
  const uint32_t n = static_cast<uint32_t>(tris.size());
  std::fwrite(&n, 4, 1, f);
  for (const Tri& t : tris) {
    const Vec nrm = Normal(t);
    float rec[12];
    std::memcpy(rec, nrm.data(), 12);
    std::memcpy(rec + 3, t.a.data(), 12);
    std::memcpy(rec + 6, t.b.data(), 12);
    std::memcpy(rec + 9, t.c.data(), 12);
    const uint16_t attr = 0;
    std::fwrite(rec, 4, 12, f);
    std::fwrite(&attr, 2, 1, f);
  }
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PATH\n", argv[0]);
    return 2;
  }
  std::vector<Tri> tris;

  // Lettering: two centred lines, 0.8 mm from dot to dot.
  const float pitch = 0.8f, dot = 0.7f;
  const std::vector<std::string> lines = {"ZORVANE", "4K 8K 12K"};
  for (size_t l = 0; l < lines.size(); ++l) {
    const std::string& text = lines[l];
    const float width = (text.size() * 6 - 1) * pitch;
    const float left = -width / 2;
    const float top = l == 0 ? 6.5f : -1.0f;
    for (size_t k = 0; k < text.size(); ++k) {
      const auto& glyph = Font().at(text[k]);
      for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 5; ++col) {
          if (glyph[row][col] != '#') continue;
          const float x = left + (k * 6 + col) * pitch, y = top - row * pitch;
          Pillar(tris, x, y - dot, x + dot, y, kTop);
        }
      }
    }
  }

  // Pins on a 3 mm grid around the lettering, their size and height varying
  // smoothly over the plate.
  int pins = 0;
  for (int gy = 0; gy < 17; ++gy) {
    for (int gx = 0; gx < 30; ++gx) {
      const float x = -43.5f + gx * 3.0f, y = -24.0f + gy * 3.0f;
      if (std::fabs(x) < 23 && std::fabs(y) < 10) continue;  // the lettering
      const double s = 0.5 + 0.5 * std::sin(gx * 0.7) * std::cos(gy * 0.9);
      const float r = 0.3f + 0.5f * float(s);
      const float h = 10.0f + (kTop - 10.0f) * float(0.5 + 0.5 * std::sin(gx * 0.31 + gy * 0.53));
      Pin(tris, x, y, r, h, 32);
      ++pins;
    }
  }
  if (!WriteSTL(argv[1], tris)) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %zu triangles, %d pins\n", argv[1], tris.size(), pins);
  return 0;
}
