/*
 * Tests LineScanner over a BufferedReader fed from memory or from a FILE. Lines split at line
 * feeds only, and a line longer than a block still comes out whole. Lines over the length limit
 * are skipped and counted, and a failed read shows in ReadError.
 */
#include "threed/mesh/line_scanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "threed/mesh/mesh_fixtures.h"

namespace zorv::mesh {
namespace {

// Copies each line out as a string until Next returns false.
std::vector<std::string> Lines(LineScanner& s) {
  std::vector<std::string> out;
  std::string_view l;
  while (s.Next(l)) out.emplace_back(l);
  return out;
}

// Scans text held in memory. When skipped is given, it receives the count of over-long lines that
// were dropped.
std::vector<std::string> FromMemory(const std::string& text, size_t max_line = LineScanner::kMaxLine,
                                    uint64_t* skipped = nullptr) {
  format::BufferedReader r;
  r.ResetMemory(text);
  LineScanner s(r, max_line);
  auto out = Lines(s);
  if (skipped) *skipped = s.SkippedLongLines();
  return out;
}

TEST(LineScanner, SplitsAtLineFeeds) {
  using V = std::vector<std::string>;
  EXPECT_EQ(FromMemory(""), V{});
  // A lone line feed gives one empty line, but a line feed at the end of the text adds no empty
  // line after it.
  EXPECT_EQ(FromMemory("\n"), V{""});
  EXPECT_EQ(FromMemory("a\nb\n"), (V{"a", "b"}));
  EXPECT_EQ(FromMemory("a\n\nb"), (V{"a", "", "b"}));  // last line without a line feed
  // Carriage returns stay in the line, because only the line feed splits.
  EXPECT_EQ(FromMemory("a\r\nb\r\n"), (V{"a\r", "b\r"}));
  // NUL bytes inside a line are kept, so a line is a byte range, not a C string.
  EXPECT_EQ(FromMemory(std::string("x\0y\n", 4)), V{std::string("x\0y", 3)});
}

TEST(LineScanner, LinesLongerThanTheBlockComeOutWhole) {
  // Three blocks plus 17 bytes puts the line across parts of four blocks.
  const std::string big(3 * LineScanner::kBlock + 17, 'q');
  const std::string text = "first\n" + big + "\nlast";
  const auto lines = FromMemory(text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], big);
  EXPECT_EQ(lines[2], "last");
  // The same through a file, where reads come in blocks.
  const std::string path = meshtest::WriteFile("lines.txt", text);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  format::BufferedReader r;
  r.ResetFile(f);
  LineScanner s(r);
  EXPECT_EQ(Lines(s), lines);
  EXPECT_FALSE(s.ReadError());
  std::fclose(f);
}

TEST(LineScanner, OverLongLinesAreSkippedAndCounted) {
  uint64_t skipped = 0;
  const std::string text = "ok\n" + std::string(1000, 'x') + "\n" + std::string(100, 'y') +
                           "\nfine\n" + std::string(5000, 'z');
  // With the limit at 100, the 1000-x line and the 5000-z last line without a line feed are
  // dropped, so skipped is 2. The 100-y line is exactly at the limit and kept.
  EXPECT_EQ(FromMemory(text, 100, &skipped), (std::vector<std::string>{"ok", std::string(100, 'y'), "fine"}));
  EXPECT_EQ(skipped, 2u);
  // Over-long lines that span many blocks are dropped as they stream by.
  const std::string huge = "a\n" + std::string(2 * LineScanner::kBlock, 'h') + "\nb\n";
  // skipped is overwritten here, and this second scanner counts only its own dropped line.
  EXPECT_EQ(FromMemory(huge, 1000, &skipped), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(skipped, 1u);
}

TEST(LineScanner, ReportsReadErrors) {
  // fopen on a folder returns a handle here, but reading from it fails, which is what ReadError
  // must report.
  const std::string dir = meshtest::TempPath("a-folder");
  std::filesystem::create_directories(dir);
  std::FILE* f = std::fopen(dir.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  format::BufferedReader r;
  r.ResetFile(f);
  LineScanner s(r);
  EXPECT_TRUE(Lines(s).empty());
  EXPECT_TRUE(s.ReadError());
  std::fclose(f);
}

}  // namespace
}  // namespace zorv::mesh
