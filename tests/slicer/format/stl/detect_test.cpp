/*
 * Checks the test that decides whether STL bytes are binary or text. Every input goes through both
 * an in-memory reader and a file-backed one, so the two paths must agree. A table of byte strings
 * pins down the look-ahead rule, and a second test checks how far the reader has advanced after a
 * "text" answer.
 */
#include "slicer/format/stl/detect.h"

#include <gtest/gtest.h>

#include <string>

#include "threed/mesh/mesh_fixtures.h"

namespace zorv::stl {
namespace {

// Reads the bytes from memory only, without touching disk.
bool DetectMemory(const std::string& bytes) {
  format::BufferedReader r;
  r.ResetMemory(bytes);
  return IsBinary(r);
}

// Writes the bytes to a temp file and reads them through a FILE*, so the file-backed buffering is
// exercised too; the handle is closed here because the reader is only lent it.
bool DetectFile(const std::string& bytes) {
  const std::string path = meshtest::WriteFile("detect.bin", bytes);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  format::BufferedReader r;
  r.ResetFile(f);
  const bool binary = IsBinary(r);
  std::fclose(f);
  return binary;
}

// "solid" followed by ASCII filler up to size, with one high byte at `at`
// (none when at < 0).
std::string SolidWithHighByte(size_t size, long at) {
  // The filler is 'a', so the only byte at 0x80 or above is the one placed at `at`; size must be
  // at least 5. For example, (1005, 5) gives "solid", then 0x80, then 999 'a'.
  std::string s = "solid" + std::string(size - 5, 'a');
  if (at >= 0) s[static_cast<size_t>(at)] = static_cast<char>(0x80);
  return s;
}

// Read together, the cases give the rule: input that does not begin with lowercase "solid",
// including empty input, is binary; otherwise one high byte makes it binary. In a 1005-byte file
// the scan starts right after "solid"; in a 3000-byte file bytes 5 to 1004 are skipped and byte
// 1005 counts; bytes from 4096 on are never looked at.
TEST(Detect, LookAheadRule) {
  struct Case {
    std::string name;
    std::string bytes;
    bool binary;
  } cases[] = {
      {"empty", "", true},
      {"shorter than five bytes", "sol", true},
      {"not solid", "SOLID abc\n", true},
      {"plain ascii", "solid x\nfacet normal 0 0 0\n", false},
      {"small file, high byte right after solid", SolidWithHighByte(1005, 5), true},
      {"small file, high byte at its end", SolidWithHighByte(1005, 1004), true},
      {"large file, high byte in the skipped 1000", SolidWithHighByte(3000, 1004), false},
      {"large file, high byte just past the skip", SolidWithHighByte(3000, 1005), true},
      {"high byte at the end of the buffer", SolidWithHighByte(5000, 4095), true},
      {"high byte beyond the buffer", SolidWithHighByte(5000, 4096), false},
      {"binary whose header says solid",
       meshtest::BinarySTL(std::vector<meshtest::Facet>(40, {{{-1, -2, -3}, {1, 2, 3}, {4, 5, 6}}}),
                           -1, "solid"),
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DetectMemory(c.bytes), c.binary) << c.name;
    EXPECT_EQ(DetectFile(c.bytes), c.binary) << c.name << " (file)";
  }
}

// A "text" answer consumes only "solid", so the next line read starts at the space.
TEST(Detect, ConsumesExactlyFiveBytes) {
  format::BufferedReader r;
  const std::string s = "solid name\n";
  r.ResetMemory(s);
  ASSERT_FALSE(IsBinary(r));
  std::string line;
  bool complete = false;
  ASSERT_TRUE(r.ReadLine(line, complete));
  EXPECT_EQ(line, " name");
}

}  // namespace
}  // namespace zorv::stl
