// Compares two layer pictures of one model made by two slicers: how much of
// each is lit, how well the lit areas overlap, and where they lie; with a
// third argument it writes an overlay to look at (first picture in magenta,
// second in green, both white), cropped to the model and scaled down to at
// most 1600 pixels across.
//
//   layer_compare A.png B.png [overlay.png]
//
// Any PNG both can be read as (grey, RGB, RGBA); a pixel counts as lit when
// its first channel is at least 128. Exit status 1 when the pictures cannot
// be read or differ in size.
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> grey;  // first channel of every pixel
};

struct SpngFree {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using Spng = std::unique_ptr<spng_ctx, SpngFree>;

bool Load(const char* path, Picture& out) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return false;
  }
  Spng ctx(spng_ctx_new(0));
  spng_set_png_file(ctx.get(), f);
  spng_set_image_limits(ctx.get(), 32768, 32768);
  spng_set_chunk_limits(ctx.get(), 64u << 20, 64u << 20);
  struct spng_ihdr ihdr;
  size_t size = 0;
  int err = spng_get_ihdr(ctx.get(), &ihdr);
  if (err == 0) err = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
  std::vector<uint8_t> rgba;
  if (err == 0) {
    rgba.resize(size);
    err = spng_decode_image(ctx.get(), rgba.data(), size, SPNG_FMT_RGBA8, 0);
  }
  std::fclose(f);
  if (err != 0) {
    std::fprintf(stderr, "cannot decode %s: %s\n", path, spng_strerror(err));
    return false;
  }
  out.width = ihdr.width;
  out.height = ihdr.height;
  out.grey.resize(size_t(out.width) * out.height);
  for (size_t i = 0; i < out.grey.size(); ++i) out.grey[i] = rgba[i * 4];
  return true;
}

struct Box {
  uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
  bool Empty() const { return x0 > x1; }
  void Add(uint32_t x, uint32_t y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
};

bool WriteOverlay(const char* path, const Picture& a, const Picture& b, Box box) {
  const uint32_t margin = 20;
  box.x0 = box.x0 > margin ? box.x0 - margin : 0;
  box.y0 = box.y0 > margin ? box.y0 - margin : 0;
  box.x1 = std::min(a.width - 1, box.x1 + margin);
  box.y1 = std::min(a.height - 1, box.y1 + margin);
  const uint32_t w = box.x1 - box.x0 + 1, h = box.y1 - box.y0 + 1;
  const uint32_t step = std::max(1u, (w + 1599) / 1600);
  const uint32_t ow = (w + step - 1) / step, oh = (h + step - 1) / step;
  std::vector<uint8_t> rgb(size_t(ow) * oh * 3);
  for (uint32_t oy = 0; oy < oh; ++oy) {
    for (uint32_t ox = 0; ox < ow; ++ox) {
      // Average over the step x step block.
      uint32_t sa = 0, sb = 0, n = 0;
      for (uint32_t dy = 0; dy < step; ++dy) {
        for (uint32_t dx = 0; dx < step; ++dx) {
          const uint32_t x = box.x0 + ox * step + dx, y = box.y0 + oy * step + dy;
          if (x > box.x1 || y > box.y1) continue;
          sa += a.grey[size_t(y) * a.width + x];
          sb += b.grey[size_t(y) * b.width + x];
          ++n;
        }
      }
      uint8_t* p = &rgb[(size_t(oy) * ow + ox) * 3];
      p[0] = uint8_t(sa / n);
      p[1] = uint8_t(sb / n);
      p[2] = uint8_t(sa / n);
    }
  }
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  Spng ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_png_file(ctx.get(), f);
  struct spng_ihdr ihdr = {};
  ihdr.width = ow;
  ihdr.height = oh;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(ctx.get(), &ihdr);
  const int err = spng_encode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::fclose(f);
  return err == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s A.png B.png [overlay.png]\n", argv[0]);
    return 2;
  }
  Picture a, b;
  if (!Load(argv[1], a) || !Load(argv[2], b)) return 1;
  if (a.width != b.width || a.height != b.height) {
    std::fprintf(stderr, "sizes differ: %ux%u and %ux%u\n", a.width, a.height, b.width, b.height);
    return 1;
  }
  uint64_t litA = 0, litB = 0, both = 0;
  double coverA = 0, coverB = 0;
  Box boxA, boxB, box;
  for (uint32_t y = 0; y < a.height; ++y) {
    for (uint32_t x = 0; x < a.width; ++x) {
      const size_t i = size_t(y) * a.width + x;
      const bool la = a.grey[i] >= 128, lb = b.grey[i] >= 128;
      coverA += a.grey[i] / 255.0;
      coverB += b.grey[i] / 255.0;
      if (la) {
        ++litA;
        boxA.Add(x, y);
      }
      if (lb) {
        ++litB;
        boxB.Add(x, y);
      }
      if (la && lb) ++both;
      if (la || lb) box.Add(x, y);
    }
  }
  const uint64_t either = litA + litB - both;
  std::printf("size %ux%u\n", a.width, a.height);
  std::printf("lit pixels: %llu and %llu (coverage %.0f and %.0f)\n", (unsigned long long)litA,
              (unsigned long long)litB, coverA, coverB);
  std::printf("overlap (intersection over union): %.4f\n", either ? double(both) / double(either) : 1.0);
  auto printBox = [](const char* what, const Box& bx) {
    if (bx.Empty()) {
      std::printf("%s: nothing lit\n", what);
    } else {
      std::printf("%s: x %u..%u, y %u..%u\n", what, bx.x0, bx.x1, bx.y0, bx.y1);
    }
  };
  printBox("lit box A", boxA);
  printBox("lit box B", boxB);
  if (argc > 3 && !box.Empty() && !WriteOverlay(argv[3], a, b, box)) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
