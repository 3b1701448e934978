/*
 * Checks BufferedReader's line, chunk, peek and discard reads against a plain model of the same
 * bytes. Each check runs twice, once over a temporary file and once over an in-memory string, and
 * at several buffer sizes. A Source builds the reader over one of the two, BufferedReaderTest
 * takes the (file or memory, buffer size) pair from the parameter grid, and SplitLines gives the
 * lines the reader must yield. Tests outside the grid cover resetting, a reader with no source and
 * a failed file read.
 */
#include "slicer/format/buffered_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zorv::format {
namespace {

// Deleter that lets FilePtr close the stream when the pointer is destroyed.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// An anonymous temporary file holding data, positioned at its start.
FilePtr TempFileWith(const std::string& data) {
  // If tmpfile fails, the null handle is returned as is.
  FilePtr f(std::tmpfile());
  if (!f) return f;
  if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f.get());
  // After the write the stream sits at the end of the data, so without the rewind a reader over it
  // would see nothing.
  std::rewind(f.get());
  return f;
}

// A reader over either source, keeping the file alive.
struct Source {
  // Owns the temporary file for as long as the reader uses it; the reader only gets the raw
  // handle.
  FilePtr file;
  // Filled from data in the initialiser list, before the constructor body runs, so ResetMemory is
  // handed a string that lives as long as the Source.
  std::string memory;
  BufferedReader r;

  // Members are built in declaration order (file, memory, r) and destroyed in reverse, so the
  // reader goes before the string and the file it reads.
  Source(bool over_file, const std::string& data, size_t buffer_size) : memory(data) {
    if (over_file) {
      file = TempFileWith(data);
      r.ResetFile(file.get(), buffer_size);
    } else {
      r.ResetMemory(memory, buffer_size);
    }
  }
};

// A repeatable n-byte pattern whose bytes change with position, so a misplaced or repeated chunk
// does not compare equal to the original.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return s;
}

// A line as the reader reports it: its text without the line feed, and whether a line feed ended
// it; the defaulted == lets vectors of lines be compared in EXPECT_EQ.
struct Line {
  std::string text;
  bool complete;
  bool operator==(const Line&) const = default;
};

// Splits at line feeds: every line feed ends a line; text after the last one
// is a final, incomplete line.
std::vector<Line> SplitLines(const std::string& s) {
  std::vector<Line> out;
  size_t pos = 0;
  // Example: "one\ntwo" gives {"one", true} and {"two", false}, "\n\n" gives two empty complete
  // lines, and "" gives no lines because the loop never runs.
  while (pos < s.size()) {
    size_t lf = s.find('\n', pos);
    if (lf == std::string::npos) {
      out.push_back({s.substr(pos), false});
      break;
    }
    out.push_back({s.substr(pos, lf - pos), true});
    pos = lf + 1;
  }
  return out;
}

// Reads until ReadLine returns false and keeps each text with its complete flag.
std::vector<Line> ReadAllLines(BufferedReader& r) {
  std::vector<Line> out;
  std::string line;
  bool complete = false;
  while (r.ReadLine(line, complete)) out.push_back({line, complete});
  return out;
}

// The parameter is (read from a file?, buffer size); the instantiation below combines both sources
// with five sizes.
class BufferedReaderTest : public testing::TestWithParam<std::tuple<bool, size_t>> {
 protected:
  bool OverFile() const { return std::get<0>(GetParam()); }
  size_t BufferSize() const { return std::get<1>(GetParam()); }
};

TEST_P(BufferedReaderTest, ReadLineSplitsAtLineFeeds) {
  // The texts cover empty input, lone and repeated line feeds, a missing final line feed, carriage
  // returns kept as text, an embedded NUL (hence the explicit length of 11), lines of exactly 16
  // bytes, and lines longer than the small buffers.
  const std::string texts[] = {
      "",
      "a",
      "a\n",
      "\n",
      "\n\n\n",
      "one\ntwo\nthree",
      "one\ntwo\nthree\n",
      "crlf\r\nkept\r\n",
      std::string("nul\0byte\nok", 11),
      "exactly16bytes!\nexactly16bytes!\n",
      std::string(40, 'x') + "\n" + std::string(5, 'y') + "\n" + std::string(33, 'z'),
  };
  for (const auto& text : texts) {
    // Failures are labelled by the text's length, because texts with NUL or control bytes do not
    // print readably.
    SCOPED_TRACE(testing::Message() << "text of " << text.size() << " bytes");
    Source s(OverFile(), text, BufferSize());
    EXPECT_EQ(ReadAllLines(s.r), SplitLines(text));
    // The end stays the end.
    std::string line = "stale";
    // line and complete are filled with other values first, so an empty line afterwards shows that
    // ReadLine cleared it at the end.
    bool complete = true;
    EXPECT_FALSE(s.r.ReadLine(line, complete));
    EXPECT_TRUE(line.empty());
    EXPECT_FALSE(s.r.Error());
  }
}

TEST_P(BufferedReaderTest, ReadReassemblesDataInAnyChunkSize) {
  const std::string data = Pattern(10007);
  // Chunk sizes below, equal to and just above the buffer size, and one larger than all 10007
  // bytes.
  for (size_t chunk : {size_t{1}, size_t{3}, BufferSize(), BufferSize() + 1, size_t{5000},
                       size_t{20000}}) {
    SCOPED_TRACE(chunk);
    Source s(OverFile(), data, BufferSize());
    std::string got;
    std::vector<uint8_t> buf(chunk);
    for (;;) {
      size_t n = s.r.Read(buf);
      got.append(reinterpret_cast<const char*>(buf.data()), n);
      // A read that returns less than the chunk marks the end. For example, chunk 5000 reads 5000,
      // 5000 and then 7 bytes, and stops.
      if (n < chunk) break;
    }
    EXPECT_EQ(got, data);
    // Once at the end, further reads keep returning 0 without setting an error.
    EXPECT_EQ(s.r.Read(buf), 0u);
    EXPECT_FALSE(s.r.Error());
  }
}

TEST_P(BufferedReaderTest, PeekDiscardAndReadInterleave) {
  const std::string data = Pattern(3000);
  Source s(OverFile(), data, BufferSize());
  size_t pos = 0;
  std::vector<uint8_t> buf(700);
  // A fixed walk mixing the three calls across buffer boundaries.
  const size_t steps[] = {1, 5, 17, 2, 700, 3, 64, 1000, 9, 1};
  int i = 0;
  while (pos < data.size()) {
    const size_t n = steps[i % 10];
    // i % 3 chooses the call (peek then read, discard, read) and i % 10 chooses the size, so the
    // pairing of call and size repeats every 30 steps.
    switch (i % 3) {
      case 0: {
        auto p = s.r.Peek(n);
        // Peek gives at most one buffer's worth: with buffer size 7, Peek(17) yields 7 bytes, and
        // near the end it is cut to the bytes left.
        const size_t expect = std::min({n, BufferSize(), data.size() - pos});
        ASSERT_EQ(p.size(), expect) << "at " << pos;
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(p.data()), p.size()),
                  data.substr(pos, p.size()));
        // Peeking consumes nothing: the same bytes come out of Read.
        std::vector<uint8_t> again(p.size());
        ASSERT_EQ(s.r.Read(again), again.size());
        ASSERT_EQ(std::string(again.begin(), again.end()), data.substr(pos, again.size()));
        pos += again.size();
        break;
      }
      case 1: {
        const size_t skipped = s.r.Discard(n);
        ASSERT_EQ(skipped, std::min(n, data.size() - pos));
        pos += skipped;
        break;
      }
      default: {
        // The span is capped at buf's 700 bytes, so the step of 1000 reads at most 700.
        std::span<uint8_t> dst(buf.data(), std::min(n, buf.size()));
        const size_t got = s.r.Read(dst);
        ASSERT_EQ(got, std::min(dst.size(), data.size() - pos));
        ASSERT_EQ(std::string(buf.begin(), buf.begin() + static_cast<long>(got)),
                  data.substr(pos, got));
        pos += got;
      }
    }
    ++i;
  }
  // With all bytes consumed, Peek returns nothing and Discard skips nothing.
  EXPECT_TRUE(s.r.Peek(4).empty());
  EXPECT_EQ(s.r.Discard(10), 0u);
}

TEST_P(BufferedReaderTest, LinesLongerThanBufferComeOutWhole) {
  // Lines of 1 MiB are far longer than the small buffers, so ReadLine has to gather each one
  // across many refills.
  const std::string big(1 << 20, 'L');
  const std::string text = big + "\nshort\n" + big + "Q";
  Source s(OverFile(), text, BufferSize());
  std::string line;
  bool complete = false;
  ASSERT_TRUE(s.r.ReadLine(line, complete));
  EXPECT_EQ(line.size(), big.size());
  EXPECT_EQ(line, big);
  EXPECT_TRUE(complete);
  ASSERT_TRUE(s.r.ReadLine(line, complete));
  EXPECT_EQ(line, "short");
  ASSERT_TRUE(s.r.ReadLine(line, complete));
  // The last line is big plus 'Q' with no line feed after it: one byte longer than big, and
  // incomplete.
  EXPECT_EQ(line.size(), big.size() + 1);
  EXPECT_EQ(line.back(), 'Q');
  EXPECT_FALSE(complete);
  EXPECT_FALSE(s.r.ReadLine(line, complete));
}

TEST_P(BufferedReaderTest, LinesAfterBinaryPrefix) {
  // Readers peek at a header, skip it and then read lines.
  const std::string text = std::string(80, '\x01') + "solid x\nfacet\nendsolid";
  Source s(OverFile(), text, BufferSize());
  EXPECT_EQ(s.r.Discard(80), 80u);
  EXPECT_EQ(ReadAllLines(s.r), (std::vector<Line>{{"solid x", true}, {"facet", true},
                                                  {"endsolid", false}}));
}

INSTANTIATE_TEST_SUITE_P(
    FileAndMemory, BufferedReaderTest,
    testing::Combine(testing::Bool(), testing::Values(size_t{1}, size_t{2}, size_t{7},
                                                      size_t{16}, BufferedReader::kDefaultSize)),
    [](const testing::TestParamInfo<std::tuple<bool, size_t>>& info) {
      // Builds names such as "FileBuffer7" or "MemoryBuffer16" from the source and the buffer
      // size.
      return std::string(std::get<0>(info.param) ? "File" : "Memory") + "Buffer" +
             std::to_string(std::get<1>(info.param));
    });

TEST(BufferedReader, ValidOnlyWithSource) {
  // A default reader has no source: it is not Valid, Read returns 0 and ReadLine returns false.
  BufferedReader r;
  EXPECT_FALSE(r.Valid());
  std::vector<uint8_t> buf(4);
  EXPECT_EQ(r.Read(buf), 0u);
  std::string line;
  bool complete;
  EXPECT_FALSE(r.ReadLine(line, complete));
  // An empty string still counts as a source, so the reader becomes Valid yet reads nothing;
  // ResetFile(nullptr) returns it to having no source.
  r.ResetMemory("");
  EXPECT_TRUE(r.Valid());
  EXPECT_EQ(r.Read(buf), 0u);
  r.ResetFile(nullptr);
  EXPECT_FALSE(r.Valid());
}

TEST(BufferedReader, ResetFileKeepsFilePositionAndDropsBuffer) {
  const std::string data = "0123456789abcdefghij";
  FilePtr f = TempFileWith(data);
  BufferedReader r;
  std::fseek(f.get(), 5, SEEK_SET);
  // Starting at offset 5 with a 4-byte buffer, the first Read buffers "5678" and hands out "567",
  // leaving "8" behind.
  r.ResetFile(f.get(), 4);
  std::vector<uint8_t> b(3);
  ASSERT_EQ(r.Read(b), 3u);
  EXPECT_EQ(std::string(b.begin(), b.end()), "567");

  // Rewinding the file and restarting drops what was buffered ("8").
  std::rewind(f.get());
  r.ResetFile(f.get(), 4);
  ASSERT_EQ(r.Read(b), 3u);
  EXPECT_EQ(std::string(b.begin(), b.end()), "012");

  // Restarting at the end of the data clears the end mark too.
  std::vector<uint8_t> rest(100);
  // The remaining 17 bytes come back in a short read, which puts the reader at the end.
  EXPECT_EQ(r.Read(rest), data.size() - 3);
  std::fseek(f.get(), 10, SEEK_SET);
  // From offset 10 the rest is "abcdefghij"; the reset must clear the end mark so this text is
  // read at all.
  r.ResetFile(f.get());
  std::string line;
  bool complete;
  ASSERT_TRUE(r.ReadLine(line, complete));
  EXPECT_EQ(line, "abcdefghij");
  EXPECT_FALSE(complete);
}

TEST(BufferedReader, ResetMemoryStartsOver) {
  const std::string data = "first\nsecond\n";
  BufferedReader r;
  r.ResetMemory(data);
  std::string line;
  bool complete;
  ASSERT_TRUE(r.ReadLine(line, complete));
  // The second reset starts again at "first" instead of going on to "second".
  r.ResetMemory(data);
  ASSERT_TRUE(r.ReadLine(line, complete));
  EXPECT_EQ(line, "first");
}

TEST(BufferedReader, ReadErrorIsReported) {
  // A file open for writing only cannot be read.
  std::string path = testing::TempDir() + "buffered_reader_write_only.tmp";
  // Opened for writing only, so the reader's read on it fails.
  FilePtr f(std::fopen(path.c_str(), "w"));
  ASSERT_TRUE(f);
  std::fputs("text", f.get());
  BufferedReader r;
  r.ResetFile(f.get(), 8);
  std::vector<uint8_t> buf(4);
  EXPECT_EQ(r.Read(buf), 0u);
  EXPECT_TRUE(r.Error());
  // Closes the stream before the path is removed.
  f.reset();
  std::remove(path.c_str());
}

}  // namespace
}  // namespace zorv::format
