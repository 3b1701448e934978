// Reading pre-sliced contour files: SLC and layered SVG of about 100 MB
// each, generated once, parsed into layers of contours (and measured, as the
// readers' first pass does) without drawing. Reported in bytes per second.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>

#include "slicer/boundary/boundaries.h"
#include "slicer/format/buffered_reader.h"
#include "slicer/format/slc/parse.h"
#include "slicer/format/svg/parse.h"

namespace {

using namespace zorv;

// About 100 MiB (104,857,600 bytes). Both generators check the size only between whole layers, so
// the last layer runs a little past it; the extra 1 MiB reserved keeps that overshoot from
// reallocating.
constexpr size_t kSize = 100u << 20;
constexpr int kRings = 6;       // contours per layer
constexpr int kVertices = 720;  // vertices per contour

// Appends the four bytes of the value in host byte order, with no conversion.
void Put32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
void PutF(std::string& s, float v) { s.append(reinterpret_cast<const char*>(&v), 4); }

// Rings of slowly changing radius, as a sliced model of round parts gives.
float RingX(int layer, int ring, int k) {
  // The radius grows by 3 per ring and by 0.01 per layer, restarting every 200 layers; for layer
  // 250, ring 2 it is 5 + 6 + 0.5 = 11.5, around the centre (50, 50).
  const double r = 5 + ring * 3 + 0.01 * (layer % 200);
  return static_cast<float>(50 + r * std::cos(2 * std::numbers::pi * k / kVertices));
}
float RingY(int layer, int ring, int k) {
  const double r = 5 + ring * 3 + 0.01 * (layer % 200);
  return static_cast<float>(50 + r * std::sin(2 * std::numbers::pi * k / kVertices));
}

const std::string& Slc() {
  static const std::string bytes = [] {
    // A fixed text header ending in CR LF and 0x1a, then 256 zero bytes, a byte of 1 and four
    // floats, all before the first layer.
    std::string s = "-SLCVER 2.0 -UNIT MM -TYPE PART -PACKAGE bench\r\n\x1a";
    s.append(256, '\0');
    s.push_back(1);
    for (float f : {0.0f, 0.05f, 0.0f, 0.0f}) PutF(s, f);
    s.reserve(kSize + (1 << 20));
    // Each layer is a float height (0.025, 0.075, … in 0.05 steps), the ring count, then for each
    // ring a point count, a zero word and the points as float pairs.
    for (int layer = 0; s.size() < kSize; ++layer) {
      PutF(s, 0.025f + 0.05f * static_cast<float>(layer));
      Put32(s, kRings);
      for (int ring = 0; ring < kRings; ++ring) {
        // k runs to kVertices inclusive and wraps through k % kVertices, so the first point is
        // written again at the end and each ring is closed explicitly.
        Put32(s, kVertices + 1);
        Put32(s, 0);
        for (int k = 0; k <= kVertices; ++k) {
          PutF(s, RingX(layer, ring, k % kVertices));
          PutF(s, RingY(layer, ring, k % kVertices));
        }
      }
    }
    // Written once, after the layer whose end passed kSize; ScanSlc counts any end status other
    // than kEnd as a failure.
    PutF(s, 0);
    Put32(s, 0xFFFFFFFF);
    return s;
  }();
  return bytes;
}

const std::string& Svg() {
  // One <g> per layer, with the same rings as the SLC data printed at six decimals; here the first
  // point is not repeated at the end.
  static const std::string text = [] {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<svg width=\"100mm\" height=\"100mm\" xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:slic3r=\"http://slic3r.org/namespaces/slic3r\">\n";
    s.reserve(kSize + (1 << 20));
    char num[64];
    for (int layer = 0; s.size() < kSize; ++layer) {
      s += "  <g id=\"layer" + std::to_string(layer) + "\">\n";
      for (int ring = 0; ring < kRings; ++ring) {
        s += "    <polygon slic3r:type=\"contour\" points=\"";
        for (int k = 0; k < kVertices; ++k) {
          // snprintf returns the number of characters written, so only those are appended;
          // coordinates stay within about 50 ± 22, far inside the 64-byte buffer.
          const int n = std::snprintf(num, sizeof num, "%.6f,%.6f ", RingX(layer, ring, k),
                                      RingY(layer, ring, k));
          s.append(num, static_cast<size_t>(n));
        }
        // Even rings are filled white and odd rings black, so the rings alternate between the two
        // fills.
        s += ring % 2 == 0 ? "\" style=\"fill: white\" />\n" : "\" style=\"fill: black\" />\n";
      }
      s += "  </g>\n";
    }
    s += "</svg>\n";
    return s;
  }();
  return text;
}

// The same bytes in a temporary file, removed at exit.
std::string TempFile(const std::string& bytes, const char* ext) {
  // The process id in the name keeps runs started at the same time from writing over each other's
  // file.
  const std::string p = "/tmp/zorv_bench_contours_" + std::to_string(::getpid()) + ext;
  // The temporary stream is flushed and closed at the end of this statement, before the path is
  // returned.
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}
const std::string& SlcFile() {
  static const std::string path = [] {
    std::string p = TempFile(Slc(), ".slc");
    // Registered inside the static initializer, so it runs once; the handler calls SlcFile()
    // again, which returns the path already built.
    std::atexit([] { std::remove(SlcFile().c_str()); });
    return p;
  }();
  return path;
}
const std::string& SvgFile() {
  static const std::string path = [] {
    std::string p = TempFile(Svg(), ".svg");
    std::atexit([] { std::remove(SvgFile().c_str()); });
    return p;
  }();
  return path;
}

// Scan makes one pass over the whole stream; only its end status is checked, and Vertices is kept
// live so the pass cannot be dropped.
void ScanSlc(benchmark::State& state, format::BufferedReader& r) {
  const slc::Summary s = slc::Scan(r);
  if (s.End != slc::Status::kEnd) state.SkipWithError("SLC did not parse");
  benchmark::DoNotOptimize(s.Vertices);
}

void BM_SlcMemory(benchmark::State& state) {
  const std::string& bytes = Slc();
  for (auto _ : state) {
    // A fresh reader on each iteration, so each pass starts at the first byte.
    format::BufferedReader r;
    r.ResetMemory(bytes);
    ScanSlc(state, r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SlcMemory)->Unit(benchmark::kMillisecond);

void BM_SlcFile(benchmark::State& state) {
  const std::string& path = SlcFile();
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    format::BufferedReader r;
    // A 64 KiB buffer.
    r.ResetFile(f, 1 << 16);  // as the reader reads files
    ScanSlc(state, r);
    std::fclose(f);
  }
  // The file holds exactly the generated bytes, so their count stands in for the file size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Slc().size()));
}
BENCHMARK(BM_SlcFile)->Unit(benchmark::kMillisecond);

void ParseSvg(benchmark::State& state, const svg::Source& source) {
  boundary::Boundaries box;
  int64_t contours = 0;
  // The callback widens the bounding box with every layer and counts its contours; a run with no
  // contours at all is reported as a failure even without an error.
  const svg::ParseResult r = svg::ParseLayers(source, [&](const contour::Layer& l) {
    contour::Widen(box, l);
    contours += static_cast<int64_t>(l.Contours.size());
    return true;
  });
  if (r.Err || contours == 0) state.SkipWithError("SVG did not parse");
  benchmark::DoNotOptimize(box);
}

void BM_SvgMemory(benchmark::State& state) {
  const std::string& text = Svg();
  for (auto _ : state) ParseSvg(state, svg::MemorySource(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SvgMemory)->Unit(benchmark::kMillisecond);

void BM_SvgFile(benchmark::State& state) {
  const std::string& path = SvgFile();
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    format::BufferedReader r;
    // No buffer size is given here, so the reader uses its default size.
    r.ResetFile(f);
    // Adapts the parser's char span to the reader's byte span over the same memory; whatever Read
    // returns is passed straight back to the parser.
    ParseSvg(state, [&r](std::span<char> dst) {
      return r.Read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(dst.data()), dst.size()));
    });
    std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Svg().size()));
}
BENCHMARK(BM_SvgFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
