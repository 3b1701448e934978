/*
 * Tests the PNG frame encoder by encoding RGBA images and checking the output with independent
 * tools: hand-written expected bytes, chunk parsing with CRC checks, zlib inflation and libspng
 * decoding. The parameterised suite runs each of its tests once with the general compressor and
 * once with the run encoder. The plain tests cover how levels map to zlib levels, size and buffer
 * validation, writer failures and buffer pooling, each over both compressors. The helpers
 * makeImage and encode build an image and encode it into memory, recording any encoder error as a
 * test failure.
 */
#include "slicer/renderer/img/png/encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frames_helpers.h"
#include "png_test_util.h"
#include "slicer/renderer/img/png/chunk_writer.h"

namespace zorv::png {
namespace {

using testing::ExpectedRGB;
using testing::ExpectedRows;
using testing::Inflate;
using testing::JoinIdat;
using testing::ParseChunks;
using testing::SpngDecode;

img::RGBAImage makeImage(int64_t w, int64_t h, std::vector<uint8_t> pix) {
  img::RGBAImage image;
  image.Width = w;
  image.Height = h;
  image.Pix = std::move(pix);
  return image;
}

// The encoder is taken by value, so each call uses its own copy of the settings. An error is
// recorded as a non-fatal failure, and whatever bytes were written are still returned.
std::vector<uint8_t> encode(const img::RGBAView& image, Encoder encoder = {}) {
  MemoryWriter out;
  Error err = encoder.Encode(out, image);
  EXPECT_FALSE(err) << err.message();
  return out.Bytes;
}

// Used in trace messages and as the test-name suffix; any value other than kRuns is named
// "general".
const char* compressorName(Compressor c) { return c == Compressor::kRuns ? "runs" : "general"; }

class EncoderCompressors : public ::testing::TestWithParam<Compressor> {};

TEST_P(EncoderCompressors, OnePixelFrameHasExactHeaderRowAndEnd) {
  const img::RGBAImage image = makeImage(1, 1, {10, 20, 30, 255});
  Encoder encoder;
  encoder.Compressor = GetParam();
  const std::vector<uint8_t> file = encode(image.View(), encoder);

  // The 13 IHDR data bytes are width 1, height 1, depth 8, colour type 2 (RGB without alpha), then
  // compression, filter and interlace all 0; the CRC covers the type and data.
  const std::vector<uint8_t> head = {
      0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',                 // signature
      0,    0,   0,   13,  'I',  'H',  'D',  'R',                  // IHDR, 13 bytes
      0,    0,   0,   1,   0,    0,    0,    1,   8, 2, 0, 0, 0,   // 1x1, depth 8, truecolour
      0x90, 0x77, 0x53, 0xDE};                                     // CRC-32 of the above
  // Requires room for both the head and the 12-byte IEND, so the tail comparison cannot overlap
  // the head or start before the file.
  ASSERT_GE(file.size(), head.size() + 12);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + long(head.size())), head);
  // IEND has no data, so its 12 bytes are only the length, type and CRC.
  const std::vector<uint8_t> iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  EXPECT_EQ(std::vector<uint8_t>(file.end() - 12, file.end()), iend);

  auto chunks = ParseChunks(file);
  ASSERT_TRUE(chunks);
  // A one-pixel image fits in a single IDAT, so exactly IHDR, IDAT and IEND are expected.
  ASSERT_EQ(chunks->size(), 3u);
  EXPECT_EQ((*chunks)[1].Type, "IDAT");
  EXPECT_TRUE((*chunks)[1].CrcOk);
  auto rows = Inflate((*chunks)[1].Data);
  ASSERT_TRUE(rows);
  // One row: filter byte 0 (no filter), then R, G, B; the alpha byte 255 is not written.
  EXPECT_EQ(*rows, (std::vector<uint8_t>{0, 10, 20, 30}));
}

TEST_P(EncoderCompressors, AlphaIsDroppedNotApplied) {
  // Colour stays as stored whatever the alpha, and the file has no alpha.
  std::vector<uint8_t> pix;
  // Six pixels make the 3x2 image: the colour is fixed while alpha runs through 0, 1, 127, 254 and
  // 255.
  for (int a : {0, 1, 127, 254, 255, 0}) pix.insert(pix.end(), {200, 100, 50, uint8_t(a)});
  const img::RGBAImage image = makeImage(3, 2, pix);
  Encoder encoder;
  encoder.Compressor = GetParam();
  const std::vector<uint8_t> file = encode(image.View(), encoder);

  // Asking for RGBA8 makes libspng supply alpha itself; a truecolour file without transparency
  // decodes to 255 in every pixel, which the loop checks.
  auto rgba = SpngDecode(file, SPNG_FMT_RGBA8);
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->Header.color_type, SPNG_COLOR_TYPE_TRUECOLOR);
  EXPECT_EQ(rgba->Header.bit_depth, 8);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(rgba->Pix[4 * i + 0], 200) << i;
    EXPECT_EQ(rgba->Pix[4 * i + 1], 100) << i;
    EXPECT_EQ(rgba->Pix[4 * i + 2], 50) << i;
    EXPECT_EQ(rgba->Pix[4 * i + 3], 255) << i;
  }
}

struct FrameCase {
  std::string Name;
  img::RGBAImage Image;
};

// Covers a single pixel, a lone column and a lone row, odd widths, and content from all black
// through anti-aliased shapes to random bytes.
std::vector<FrameCase> roundTripFrames() {
  using namespace testing;
  std::vector<FrameCase> cases;
  cases.push_back({"1x1 white", makeImage(1, 1, {255, 255, 255, 255})});
  cases.push_back({"7x3 odd", NoiseFrame(7, 3, 1)});
  cases.push_back({"1x100 column", SmallPartFrame(1, 100)});
  cases.push_back({"100x1 row", NoiseFrame(100, 1, 2)});
  cases.push_back({"blank 641x401", BlankFrame(641, 401)});
  cases.push_back({"small part 641x401", SmallPartFrame(641, 401)});
  cases.push_back({"large part 641x401", LargePartFrame(641, 401)});
  cases.push_back({"honeycomb 641x401", HoneycombFrame(641, 401)});
  cases.push_back({"noise 129x67", NoiseFrame(129, 67, 3)});
  return cases;
}

// Every frame, at every level, decodes with zlib and libspng to exactly its
// R, G, B, in well-formed chunks: IHDR, IDAT pieces of 32 KiB (the last one
// shorter), IEND, nothing else.
TEST_P(EncoderCompressors, EveryFrameDecodesToItsRGB) {
  // CompressionLevel(42) is not one of the named levels; the test only asks that the file still
  // decodes exactly.
  const CompressionLevel levels[] = {DefaultCompression, NoCompression, BestSpeed,
                                     BestCompression, CompressionLevel(42)};
  for (const FrameCase& fc : roundTripFrames()) {
    for (CompressionLevel level : levels) {
      SCOPED_TRACE(fc.Name + " level " + std::to_string(int(level)) + " " +
                   compressorName(GetParam()));
      Encoder encoder;
      encoder.CompressionLevel = level;
      encoder.Compressor = GetParam();
      const std::vector<uint8_t> file = encode(fc.Image.View(), encoder);

      auto chunks = ParseChunks(file);
      ASSERT_TRUE(chunks);
      ASSERT_GE(chunks->size(), 3u);
      EXPECT_EQ(chunks->front().Type, "IHDR");
      EXPECT_EQ(chunks->back().Type, "IEND");
      for (size_t i = 0; i < chunks->size(); ++i) {
        const auto& c = (*chunks)[i];
        EXPECT_TRUE(c.CrcOk) << c.Type << " " << i;
        // The first chunk is IHDR and the last is IEND. Every IDAT before the last one (index size
        // - 2) must be full size.
        if (i == 0 || i + 1 == chunks->size()) continue;
        EXPECT_EQ(c.Type, "IDAT");
        if (i + 2 < chunks->size()) EXPECT_EQ(c.Data.size(), kIdatChunkSize);
        else EXPECT_LE(c.Data.size(), kIdatChunkSize);
      }
      // Joining the IDAT data gives one zlib stream, which must hold each row with filter byte 0.
      auto rows = Inflate(JoinIdat(*chunks));
      ASSERT_TRUE(rows);
      EXPECT_TRUE(*rows == ExpectedRows(fc.Image.View()));

      auto rgb = SpngDecode(file, SPNG_FMT_RGB8);
      ASSERT_TRUE(rgb);
      EXPECT_TRUE(rgb->Pix == ExpectedRGB(fc.Image.View()));
    }
  }
}

// A grey picture is stored as the RGB picture whose R, G and B all equal its
// bytes, whatever part of it is said to be drawn: the same file, byte for
// byte, from the general compressor; from the run encoder, which codes grey
// rows from their grey bytes, a file of the same pixels and of about the
// same size.
TEST_P(EncoderCompressors, GreyPicturesGiveTheFilesOfTheirRGBA) {
  for (const FrameCase& fc : roundTripFrames()) {
    SCOPED_TRACE(fc.Name + " " + compressorName(GetParam()));
    img::RGBAImage rgba = fc.Image;
    // The grey buffer takes one byte per pixel from R. The RGBA copy gets G and B set to R, so
    // both views describe the same picture even for noise frames.
    std::vector<uint8_t> grey(rgba.Pix.size() / 4);
    for (size_t i = 0; i < grey.size(); ++i) {
      grey[i] = rgba.Pix[4 * i];
      rgba.Pix[4 * i + 1] = rgba.Pix[4 * i + 2] = grey[i];
    }
    Encoder encoder;
    encoder.Compressor = GetParam();
    for (const img::PixelRect drawn :
         {img::PixelRect{0, 0, INT64_MAX, INT64_MAX}, img::PixelRect{1, 1, rgba.Width - 1, 3}}) {
      img::RGBAView a = rgba.View();
      img::RGBAView g(grey, rgba.Width, rgba.Height);
      g.BytesPerPixel = 1;
      a.Drawn = g.Drawn = drawn;
      // Outside the drawn part the blank colour stands for what is there.
      if (drawn.X1 != INT64_MAX) {
        const uint8_t b = grey[0];
        a.Blank = g.Blank = {b, b, b};
        bool blankOutside = true;
        for (int64_t y = 0; y < rgba.Height; ++y) {
          for (int64_t x = 0; x < rgba.Width; ++x) {
            const bool inside = x >= drawn.X0 && x < drawn.X1 && y >= drawn.Y0 && y < drawn.Y1;
            if (!inside && grey[size_t(y * rgba.Width + x)] != b) blankOutside = false;
          }
        }
        if (!blankOutside) continue;
      }
      const std::vector<uint8_t> fromGrey = encode(g, encoder);
      const std::vector<uint8_t> fromRGBA = encode(a, encoder);
      // The general compressor must give identical bytes. The run encoder is checked by the
      // decoded pixels and the file size.
      if (GetParam() == Compressor::kGeneral) {
        EXPECT_EQ(fromGrey, fromRGBA);
        continue;
      }
      auto greyPixels = SpngDecode(fromGrey, SPNG_FMT_RGB8);
      ASSERT_TRUE(greyPixels);
      EXPECT_TRUE(greyPixels->Pix == ExpectedRGB(a));
      // For example, a 1000-byte file from RGBA allows the grey file up to 1.1 * 1000 + 64 = 1164
      // bytes.
      EXPECT_LE(double(fromGrey.size()), 1.1 * double(fromRGBA.size()) + 64)
          << "from RGBA: " << fromRGBA.size();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Both, EncoderCompressors,
                         ::testing::Values(Compressor::kGeneral, Compressor::kRuns),
                         [](const auto& info) { return std::string(compressorName(info.param)); });

// The levels reach the compressor: the zlib header names the level class, and
// "no compression" stores the rows.
TEST(EncoderTest, CompressionLevelsMapToCompressorLevels) {
  const img::RGBAImage image = testing::LargePartFrame(320, 200);
  const size_t rawSize = ExpectedRows(image.View()).size();
  struct Case {
    CompressionLevel Level;
    // FLEVEL: 0 for the fastest class, 2 for default and 3 for maximum compression; the
    // out-of-range level -7 is expected to behave as default.
    int FlevelBits;  // top two bits of the zlib header's second byte
  } cases[] = {{DefaultCompression, 2}, {NoCompression, 0}, {BestSpeed, 0},
               {BestCompression, 3},    {CompressionLevel(-7), 2}};
  // The run encoder only does the default level; the others go to the
  // general compressor whichever compressor is asked for.
  for (Compressor comp : {Compressor::kGeneral, Compressor::kRuns}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(int(c.Level)) + " " + compressorName(comp));
      Encoder encoder;
      encoder.CompressionLevel = c.Level;
      encoder.Compressor = comp;
      auto chunks = ParseChunks(encode(image.View(), encoder));
      ASSERT_TRUE(chunks);
      const std::vector<uint8_t> stream = JoinIdat(*chunks);
      ASSERT_GE(stream.size(), 2u);
      EXPECT_EQ(stream[1] >> 6, c.FlevelBits);
      // Stored blocks add block headers plus the zlib header and trailer, so the stream exceeds
      // the raw rows. The other levels must shrink this mostly black frame below a tenth of its
      // raw size.
      if (c.Level == NoCompression) EXPECT_GT(stream.size(), rawSize);
      else EXPECT_LT(stream.size(), rawSize / 10);
    }
  }
}

// 4294967296 is 2^32 and does not fit the four-byte IHDR width field. The message repeats the size
// exactly as given.
TEST(EncoderTest, InvalidSizesFailBeforeWriting) {
  struct Case {
    int64_t W, H;
    std::string Text;
  } cases[] = {
      {0, 5, "png: invalid format: invalid image size: 0x5"},
      {5, 0, "png: invalid format: invalid image size: 5x0"},
      {-3, 2, "png: invalid format: invalid image size: -3x2"},
      {4294967296, 1, "png: invalid format: invalid image size: 4294967296x1"},
  };
  for (const Case& c : cases) {
    // The pixel buffer is empty, yet the size message is expected, so size validation comes before
    // any look at the pixels.
    img::RGBAView view{{}, c.W, c.H};
    for (Compressor comp : {Compressor::kGeneral, Compressor::kRuns}) {
      MemoryWriter out;
      Encoder encoder;
      encoder.Compressor = comp;
      Error err = encoder.Encode(out, view);
      ASSERT_TRUE(err);
      EXPECT_EQ(err.message(), c.Text);
      EXPECT_TRUE(out.Bytes.empty());
    }
  }
}

TEST(EncoderTest, ShortPixelBufferIsAnErrorNotARead) {
  // 39 bytes, one short of the 40 needed for 5x2 pixels at four bytes each. rfind(prefix, 0) == 0
  // only checks that the message starts with the prefix.
  std::vector<uint8_t> pix(4 * 10 - 1, 0);
  img::RGBAView view{pix, 5, 2};
  MemoryWriter out;
  Error err = Encoder{}.Encode(out, view);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("png: invalid format: ", 0), 0u) << err.message();
  EXPECT_TRUE(out.Bytes.empty());
}

// Fails once a given number of bytes went through, and counts later calls.
class FailingWriter final : public Writer {
 public:
  // A write that would cross the limit fails as a whole, and none of its bytes are counted. Every
  // later write is refused and counted.
  explicit FailingWriter(size_t limit) : limit_(limit) {}
  Error Write(std::span<const uint8_t> data) override {
    if (failed) {
      ++callsAfterFailure;
      return Error("writer already failed");
    }
    if (written + data.size() > limit_) {
      failed = true;
      return Error("disk full");
    }
    written += data.size();
    return {};
  }
  size_t written = 0;
  bool failed = false;
  int callsAfterFailure = 0;

 private:
  size_t limit_;
};

TEST(EncoderTest, FirstWriteErrorStopsEncodingAndIsReturned) {
  const img::RGBAImage image = testing::NoiseFrame(300, 300, 9);  // several IDAT chunks
  // Limits from zero up to past several IDAT chunks place the failure at different points in the
  // file. Even 200000 fails: the random 300x300 frame has 270000 RGB bytes that barely compress.
  for (size_t limit : {size_t(0), size_t(8), size_t(30), size_t(40000), size_t(200000)}) {
    for (Compressor comp : {Compressor::kGeneral, Compressor::kRuns}) {
      SCOPED_TRACE(std::to_string(limit) + " " + compressorName(comp));
      FailingWriter out(limit);
      Encoder encoder;
      encoder.Compressor = comp;
      Error err = encoder.Encode(out, image.View());
      ASSERT_TRUE(err);
      EXPECT_EQ(err.message(), "disk full");
      // After the first error the encoder must not call the writer again.
      EXPECT_EQ(out.callsAfterFailure, 0);
    }
  }
}

// Holds at most one buffer. Get returns nullptr when the pool is empty, so the encoder then needs
// its own buffer; Put keeps the returned one for the next Get.
class CountingPool final : public EncoderBufferPool {
 public:
  EncoderBufferPtr Get() override {
    ++gets;
    if (!kept) return nullptr;
    return std::move(kept);
  }
  void Put(EncoderBufferPtr buffer) override {
    ++puts;
    lastPut = buffer.get();
    kept = std::move(buffer);
  }
  int gets = 0, puts = 0;
  const EncoderBuffer* lastPut = nullptr;
  EncoderBufferPtr kept;
};

TEST(EncoderTest, PoolLendsAndTakesBackOneBufferPerEncoding) {
  const img::RGBAImage a = testing::LargePartFrame(200, 120);
  const img::RGBAImage b = testing::HoneycombFrame(150, 170);
  for (Compressor comp : {Compressor::kGeneral, Compressor::kRuns}) {
    CountingPool pool;
    Encoder pooled;
    pooled.BufferPool = &pool;
    pooled.Compressor = comp;
    Encoder fresh;
    fresh.Compressor = comp;

    // The first Get finds the pool empty. Pooled and fresh encoders must produce the same bytes.
    EXPECT_EQ(encode(a.View(), pooled), encode(a.View(), fresh));
    const EncoderBuffer* first = pool.lastPut;
    ASSERT_NE(first, nullptr);
    // The second encoding reuses the same buffer; a different picture size
    // must not leave stale state behind.
    EXPECT_EQ(encode(b.View(), pooled), encode(b.View(), fresh));
    EXPECT_EQ(encode(a.View(), pooled), encode(a.View(), fresh));
    // Three encodings take one Get and one Put each. lastPut equal to first shows the same buffer
    // was lent back and returned every time.
    EXPECT_EQ(pool.gets, 3);
    EXPECT_EQ(pool.puts, 3);
    EXPECT_EQ(pool.lastPut, first);
  }
}

}  // namespace
}  // namespace zorv::png
