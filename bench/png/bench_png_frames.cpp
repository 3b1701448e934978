// The run encoder on frames a job wrote: each PNG named on the command line
// (or every *.png of a folder named) is decoded, turned back into the grey
// picture the renderer drew (its drawn part is the rectangle of pixels that
// are not black), and encoded REPEAT times; the CPU time of the encoding alone
// and the streams' sizes are printed. Frames of corrected jobs (lens,
// dimming, a light mask) can be timed this way without the rest of the job.
//
//   unzip -q out.zip -d frames && build/bench/png/bench_png_frames frames
//   REPEAT=5 EVERY=4 build/bench/png/bench_png_frames frames
//
// EVERY=n takes one frame in n (by name order).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "slicer/renderer/img/png/decode.h"
#include "slicer/renderer/img/png/run_deflate.h"

namespace {

using namespace zorv;

struct Collect final : png::ByteSink {
  void Append(std::span<const uint8_t> data) override {
    Bytes.insert(Bytes.end(), data.begin(), data.end());
  }
  std::vector<uint8_t> Bytes;
};

// A hash of the stream, so that two builds can be checked for writing the
// same bytes.
uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (const uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// The thread's CPU time: on a shared machine it moves less than the clock.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

std::vector<std::filesystem::path> framePaths(int argc, char** argv) {
  std::vector<std::filesystem::path> paths;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::directory_iterator(p)) {
        if (e.path().extension() == ".png") paths.push_back(e.path());
      }
    } else {
      paths.push_back(p);
    }
  }
  // Frames by number where their names are numbers.
  std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) {
    const std::string x = a.stem().string(), y = b.stem().string();
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  });
  return paths;
}

// The grey picture of a decoded frame, and the rectangle outside which it is
// black.
struct GreyFrame {
  std::vector<uint8_t> Pix;
  int64_t Width = 0, Height = 0;
  img::PixelRect Drawn;
};

GreyFrame toGrey(const img::RGBAImage& rgba) {
  GreyFrame g;
  g.Width = rgba.Width;
  g.Height = rgba.Height;
  g.Pix.resize(size_t(rgba.Width * rgba.Height));
  int64_t x0 = rgba.Width, x1 = 0, y0 = rgba.Height, y1 = 0;
  for (int64_t y = 0; y < rgba.Height; ++y) {
    for (int64_t x = 0; x < rgba.Width; ++x) {
      const uint8_t v = rgba.Pix[size_t(4 * (y * rgba.Width + x))];
      g.Pix[size_t(y * rgba.Width + x)] = v;
      if (v != 0) {
        x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
        y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
      }
    }
  }
  g.Drawn = x1 > x0 ? img::PixelRect{x0, y0, x1, y1} : img::PixelRect{};
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  const auto paths = framePaths(argc, argv);
  if (paths.empty()) {
    std::fprintf(stderr, "usage: bench_png_frames FRAME.png... | FOLDER\n");
    return 2;
  }
  const int repeat = envInt("REPEAT", 3);
  const int every = envInt("EVERY", 1);
  png::RunDeflater deflater;
  double seconds = 0;
  uint64_t bytes = 0, pixels = 0, hash = 0;
  size_t frames = 0;
  for (size_t i = 0; i < paths.size(); i += size_t(every)) {
    std::ifstream in(paths[i], std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    auto [decoded, err] = png::Decode(file);
    if (err) {
      std::fprintf(stderr, "%s: %s\n", paths[i].c_str(), err.message().c_str());
      return 1;
    }
    const GreyFrame g = toGrey(decoded.Image);
    img::RGBAView view(g.Pix, g.Width, g.Height);
    view.BytesPerPixel = 1;
    view.Drawn = g.Drawn;
    Collect out;
    for (int k = 0; k < repeat; ++k) {
      out.Bytes.clear();
      const double t0 = threadSeconds();
      deflater.Compress(view, out);
      seconds += threadSeconds() - t0;
    }
    bytes += out.Bytes.size();
    hash = hash * 31 + fnv1a(out.Bytes);
    pixels += uint64_t(g.Width * g.Height);
    ++frames;
  }
  std::printf("%zu frames, %.3f ms CPU a frame (mean of %d encodings each), %.1f kB a frame, "
              "%.1f MB in all, streams' hash %016llx\n",
              frames, 1e3 * seconds / double(frames) / repeat, repeat,
              double(bytes) / double(frames) / 1e3, double(bytes) / 1e6, (unsigned long long)hash);
  return 0;
}
