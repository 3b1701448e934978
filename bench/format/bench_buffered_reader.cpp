/*
 * Measures BufferedReader on about 50 MB of generated ASCII STL text: line by line from memory and
 * from a file, and in fixed-size records from the file, with std::getline over an ifstream as the
 * baseline. The text is built once and written once to a temporary file. Each run opens a fresh
 * reader, so every iteration reads from the start. Throughput is reported against the size of the
 * text.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "slicer/format/buffered_reader.h"

namespace {

using zorv::format::BufferedReader;

constexpr size_t kTextSize = 50u << 20;  // an ASCII mesh of about 50 MB

// ASCII STL text: short indented lines, as mesh readers see them.
const std::string& AsciiMesh() {
  static const std::string text = [] {
    std::string s;
    // The loop checks the size only after a whole facet, so the text ends just past kTextSize; the
    // 512 spare bytes leave room for that last facet and the closing line.
    s.reserve(kTextSize + 512);
    s += "solid bench\n";
    unsigned n = 0;
    char line[128];
    while (s.size() < kTextSize) {
      s += "  facet normal 0 0 1\n    outer loop\n";
      for (int v = 0; v < 3; ++v) {
        // The coordinates follow n modulo 1000, 777 and 97, so the vertex lines vary in digits
        // instead of repeating.
        const int len = std::snprintf(line, sizeof line, "      vertex %.6f %.6f %.6f\n",
                                      (n % 1000) * 0.0123, (n % 777) * 0.0456, (n % 97) * 0.5);
        s.append(line, static_cast<size_t>(len));
        ++n;
      }
      s += "    endloop\n  endfacet\n";
    }
    // The last ReadLine call therefore meets a line that ends with the input rather than with a
    // newline.
    s += "endsolid bench";  // no final line feed
    return s;
  }();
  return text;
}

// The same bytes in a temporary file, removed at exit.
const std::string& AsciiMeshFile() {
  static const std::string path = [] {
    std::string p = "/tmp/zorv_bench_reader_" + std::to_string(::getpid()) + ".stl";
    std::ofstream(p, std::ios::binary) << AsciiMesh();
    std::atexit([] { std::remove(AsciiMeshFile().c_str()); });
    return p;
  }();
  return path;
}

// Counts the lines ReadLine yields until it returns false; the final buffer is passed to
// DoNotOptimize so the loop is not dropped.
void CountLines(benchmark::State& state, BufferedReader& r, size_t& lines) {
  std::string line;
  bool complete = false;
  while (r.ReadLine(line, complete)) ++lines;
  benchmark::DoNotOptimize(line.data());
  (void)state;
}

void BM_ReadLineMemory(benchmark::State& state) {
  const std::string& text = AsciiMesh();
  for (auto _ : state) {
    BufferedReader r;
    r.ResetMemory(text);
    size_t lines = 0;
    CountLines(state, r, lines);
    benchmark::DoNotOptimize(lines);
  }
  // Bytes processed is iterations times the text size, so the reported rate is text bytes per
  // second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadLineMemory)->Unit(benchmark::kMillisecond);

void BM_ReadLineFile(benchmark::State& state) {
  const std::string& path = AsciiMeshFile();
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    BufferedReader r;
    r.ResetFile(f);
    size_t lines = 0;
    CountLines(state, r, lines);
    benchmark::DoNotOptimize(lines);
    std::fclose(f);
  }
  // The file holds the same bytes as the in-memory text, so its size stands for the file's.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * AsciiMesh().size()));
}
BENCHMARK(BM_ReadLineFile)->Unit(benchmark::kMillisecond);

// For comparison: std::getline over an ifstream.
void BM_StdGetlineFile(benchmark::State& state) {
  const std::string& path = AsciiMeshFile();
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    size_t lines = 0;
    while (std::getline(in, line)) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * AsciiMesh().size()));
}
BENCHMARK(BM_StdGetlineFile)->Unit(benchmark::kMillisecond);

// Binary meshes are read in 50-byte facet records (small reads through the
// buffer) or in large blocks (past the buffer).
void BM_ReadRecordsFile(benchmark::State& state) {
  const std::string& path = AsciiMeshFile();
  // range(0) is the Arg given at registration: 50 or 1 << 20 bytes per Read.
  std::vector<uint8_t> record(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    BufferedReader r;
    r.ResetFile(f);
    size_t total = 0;
    // Read returns the number of bytes it copied, and the loop ends on the first call that returns
    // 0.
    for (size_t n; (n = r.Read(record)) > 0;) total += n;
    benchmark::DoNotOptimize(total);
    std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * AsciiMesh().size()));
}
// Each Arg registers a separate benchmark instance with its own record size.
BENCHMARK(BM_ReadRecordsFile)->Arg(50)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
