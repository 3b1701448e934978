#include "slicer/renderer/img/png/run_deflate.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "frames_helpers.h"
#include "png_test_util.h"
#include "slicer/renderer/img/png/encoder.h"
#include "slicer/renderer/img/png/rgb_rows.h"

namespace zorv::png {
namespace {

using testing::ExpectedRGB;
using testing::ExpectedRows;
using testing::Inflate;

struct Collect final : ByteSink {
  void Append(std::span<const uint8_t> data) override {
    Bytes.insert(Bytes.end(), data.begin(), data.end());
  }
  std::vector<uint8_t> Bytes;
};

std::vector<uint8_t> compress(RunDeflater& deflater, const img::RGBAImage& image) {
  Collect out;
  deflater.Compress(image.View(), out);
  return out.Bytes;
}

img::RGBAImage filled(int64_t w, int64_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  img::RGBAImage image;
  image.Width = w;
  image.Height = h;
  image.Pix.resize(size_t(4 * w * h));
  for (size_t i = 0; i < image.Pix.size(); i += 4) {
    image.Pix[i] = r, image.Pix[i + 1] = g, image.Pix[i + 2] = b, image.Pix[i + 3] = a;
  }
  return image;
}

void setPixel(img::RGBAImage& image, int64_t x, int64_t y, uint32_t rgb) {
  uint8_t* p = &image.Pix[size_t(4 * (y * image.Width + x))];
  p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb);
}

struct Case {
  std::string Name;
  img::RGBAImage Image;
};

std::vector<Case> shapeCases() {
  using namespace testing;
  std::vector<Case> cases;
  cases.push_back({"1x1 black", filled(1, 1, 0, 0, 0)});
  cases.push_back({"1x1 colour", filled(1, 1, 1, 2, 3)});
  for (int64_t w : {1, 2, 3, 5, 7, 13, 86, 87}) {
    cases.push_back({"noise width " + std::to_string(w), NoiseFrame(w, 9, uint32_t(w))});
    cases.push_back({"part width " + std::to_string(w), LargePartFrame(w, 31)});
  }
  cases.push_back({"blank 640x480", BlankFrame(640, 480)});
  cases.push_back({"white 333x217", filled(333, 217, 255, 255, 255)});
  cases.push_back({"colour 301x5 alpha 0", filled(301, 5, 10, 200, 30, 0)});
  cases.push_back({"grey 1x5000 column", filled(1, 5000, 128, 128, 128)});
  // One row far longer than a match and than the window.
  cases.push_back({"white 30000x2", filled(30000, 2, 255, 255, 255)});
  cases.push_back({"blank 40000x1", filled(40000, 1, 0, 0, 0)});
  // Rows around the window size: the row above is in reach up to 32768
  // bytes (width 10922), out of reach beyond.
  for (int64_t w : {10922, 10923, 11000}) {
    img::RGBAImage image = LargePartFrame(w, 6);
    cases.push_back({"rows repeating at width " + std::to_string(w), image});
  }
  cases.push_back({"small part 1001x701", SmallPartFrame(1001, 701)});
  cases.push_back({"large part 1280x720", LargePartFrame(1280, 720)});
  cases.push_back({"honeycomb 1280x720", HoneycombFrame(1280, 720)});
  cases.push_back({"noise 400x300", NoiseFrame(400, 300, 7)});
  {
    // Stripes: every row repeats the one above, long runs of two colours.
    img::RGBAImage image = filled(1500, 40, 0, 0, 0);
    for (int64_t y = 0; y < 40; ++y) {
      for (int64_t x = 0; x < 1500; ++x) {
        if ((x / 300) % 2 == 1) setPixel(image, x, y, 0xFF8000);
      }
    }
    cases.push_back({"repeated striped rows", image});
  }
  {
    // The same rows return with a period longer than the window.
    img::RGBAImage image = NoiseFrame(3000, 30, 11);
    for (int64_t y = 5; y < 30; ++y) {
      std::copy_n(&image.Pix[size_t(4 * 3000 * (y % 5))], 4 * 3000,
                  &image.Pix[size_t(4 * 3000 * y)]);
    }
    cases.push_back({"noise rows repeating every 5 rows", image});
  }
  {
    // Noise, then rows repeating the last noise row, then blank rows.
    img::RGBAImage image = filled(600, 60, 0, 0, 0);
    const img::RGBAImage noise = NoiseFrame(600, 20, 12);
    std::copy(noise.Pix.begin(), noise.Pix.end(), image.Pix.begin());
    for (int64_t y = 20; y < 40; ++y) {
      std::copy_n(&noise.Pix[size_t(4 * 600 * 19)], 4 * 600, &image.Pix[size_t(4 * 600 * y)]);
    }
    cases.push_back({"noise, repeated rows, blank", image});
  }
  return cases;
}

TEST(RunDeflaterTest, EveryStreamInflatesToTheRows) {
  RunDeflater deflater;  // one object for all: buffers are reused
  for (const Case& c : shapeCases()) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> stream = compress(deflater, c.Image);
    auto rows = Inflate(stream);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), ExpectedRows(c.Image.View()).size());
    EXPECT_TRUE(*rows == ExpectedRows(c.Image.View()));
  }
}

TEST(RunDeflaterTest, EncodedFramesDecodeWithLibspng) {
  for (const Case& c : shapeCases()) {
    SCOPED_TRACE(c.Name);
    MemoryWriter out;
    Encoder encoder;
    encoder.Compressor = Compressor::kRuns;
    ASSERT_FALSE(encoder.Encode(out, c.Image.View()));
    auto rgb = testing::SpngDecode(out.Bytes, SPNG_FMT_RGB8);
    ASSERT_TRUE(rgb);
    EXPECT_TRUE(rgb->Pix == ExpectedRGB(c.Image.View()));
  }
}

// Random pictures built from runs: random widths, run lengths, colours from a
// small palette (greys and colours, black and white most often), rows that
// copy the row above whole or in part, shifted copies, random alpha.
img::RGBAImage randomRuns(std::mt19937& rng) {
  auto pick = [&rng](int n) { return int(rng() % uint32_t(n)); };
  const int64_t w = 1 + pick(pick(4) == 0 ? 3000 : 200);
  const int64_t h = 1 + pick(60);
  const uint32_t palette[] = {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x808080,
                              0x7F7F7F, 0xFF0000, 0x00FF01, 0x0102FF, 0x101010};
  img::RGBAImage image = filled(w, h, 0, 0, 0);
  for (int64_t y = 0; y < h; ++y) {
    const int mode = pick(5);
    for (int64_t x = 0; x < w;) {
      const int64_t run = 1 + pick(pick(3) == 0 ? 2000 : 12);
      const uint32_t colour = pick(8) == 0 ? (rng() & 0xFFFFFF) : palette[pick(10)];
      for (int64_t i = 0; i < run && x < w; ++i, ++x) {
        const int64_t shift = mode == 3 ? 1 : mode == 4 ? -2 : 0;
        const int64_t sx = x - shift;
        if (y > 0 && mode >= 2 && sx >= 0 && sx < w && pick(50) != 0) {
          // Copy from the row above (straight or shifted); now and then not.
          std::copy_n(&image.Pix[size_t(4 * ((y - 1) * w + sx))], 3,
                      &image.Pix[size_t(4 * (y * w + x))]);
        } else {
          setPixel(image, x, y, colour);
        }
        image.Pix[size_t(4 * (y * w + x) + 3)] = uint8_t(pick(4) == 0 ? rng() : 255);
      }
    }
  }
  return image;
}

TEST(RunDeflaterTest, RandomRunStructuresRoundTrip) {
  std::mt19937 rng(20240611);
  RunDeflater deflater;
  for (int i = 0; i < 300; ++i) {
    const img::RGBAImage image = randomRuns(rng);
    SCOPED_TRACE("case " + std::to_string(i) + " " + std::to_string(image.Width) + "x" +
                 std::to_string(image.Height));
    auto rows = Inflate(compress(deflater, image));
    ASSERT_TRUE(rows);
    ASSERT_TRUE(*rows == ExpectedRows(image.View()));
  }
}

struct CountRows final : img::RowReader {
  void Begin(int64_t, int64_t, img::PixelRect part, int bytes) override {
    Expected = part.Y1 - part.Y0;
    BytesPerPixel = bytes;
  }
  void Row(int64_t, const uint8_t*) override { ++Seen; }
  int64_t Expected = -1, Seen = 0;
  int BytesPerPixel = 0;
};

// Grey pictures, coded from their grey bytes, inflate to the rows of their
// RGBA form in about as many bytes, and their row reader sees every row:
// also where one value runs over many rows to the end of the drawn rows and
// the stream ends in whole matches (a black 98 x 7 picture is a filter byte
// and 8 x 258 zeros).
TEST(RunDeflaterTest, GreyPicturesGiveTheStreamOfTheirRGBA) {
  std::mt19937 rng(5);
  RunDeflater deflater;
  for (int64_t w = 1; w <= 200; ++w) {
    for (int64_t h = 1; h <= 8; ++h) {
      const int kind = w == 98 && h == 7 ? 0 : int(rng() % 4);  // black, white, black with specks, grey on black
      std::vector<uint8_t> grey(size_t(w * h), kind == 1 ? 255 : 0);
      if (kind >= 2) {
        for (int k = 0; k < 3; ++k) grey[rng() % grey.size()] = uint8_t(kind == 2 ? 255 : 90);
      }
      img::RGBAImage rgba = filled(w, h, 0, 0, 0);
      for (size_t i = 0; i < grey.size(); ++i) {
        rgba.Pix[4 * i] = rgba.Pix[4 * i + 1] = rgba.Pix[4 * i + 2] = grey[i];
      }
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " kind " + std::to_string(kind));
      img::RGBAView g(grey, w, h);
      g.BytesPerPixel = 1;
      CountRows rows;
      g.Reader = &rows;
      Collect greyOut;
      deflater.Compress(g, greyOut);
      EXPECT_EQ(rows.Seen, rows.Expected);
      EXPECT_EQ(rows.BytesPerPixel, 1);
      const std::vector<uint8_t> rgbaOut = compress(deflater, rgba);
      ASSERT_LE(double(greyOut.Bytes.size()), 1.1 * double(rgbaOut.size()) + 16)
          << "from RGBA: " << rgbaOut.size();
      auto inflated = Inflate(greyOut.Bytes);
      ASSERT_TRUE(inflated);
      ASSERT_TRUE(*inflated == ExpectedRows(rgba.View()));
    }
  }
}

// Frames the renderer draws, as grey pictures: whole and partly drawn, at
// widths whose row above is within the window and beyond it (10922 pixels is
// the last within), inflate to their rows, with every drawn row read once
// and the grey stream no larger than a tenth over the RGBA one.
TEST(RunDeflaterTest, GreyFramesRoundTripAtEveryWidth) {
  using namespace testing;
  RunDeflater deflater;
  std::vector<std::pair<std::string, img::RGBAImage>> frames = {
      {"large part 1280x720", LargePartFrame(1280, 720)},
      {"small part 1001x701", SmallPartFrame(1001, 701)},
      {"honeycomb 1280x720", HoneycombFrame(1280, 720)},
      {"noise 300x200", NoiseFrame(300, 200, 3)}};
  // Rows repeating the row above whole go out as repeats of one match at
  // distances of every size of extra bits up to the window's end.
  for (int64_t w : {3840, 7680, 10922, 10923, 12000}) {
    frames.push_back({"large part width " + std::to_string(w), LargePartFrame(w, 12)});
  }
  for (auto& [name, rgba] : frames) {
    std::vector<uint8_t> grey(rgba.Pix.size() / 4);
    for (size_t i = 0; i < grey.size(); ++i) {
      grey[i] = rgba.Pix[4 * i];
      rgba.Pix[4 * i + 1] = rgba.Pix[4 * i + 2] = grey[i];
    }
    const std::vector<uint8_t> rgbaOut = compress(deflater, rgba);
    const int64_t w = rgba.Width, h = rgba.Height;
    for (const img::PixelRect drawn :
         {img::PixelRect{0, 0, INT64_MAX, INT64_MAX}, img::PixelRect{w / 4, h / 4, w / 2, h / 2}}) {
      SCOPED_TRACE(name + (drawn.X1 == INT64_MAX ? ", whole" : ", part"));
      // Outside the drawn part the picture is blank (black).
      std::vector<uint8_t> pixels = grey;
      img::RGBAImage expected = rgba;
      for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
          if (x >= drawn.X0 && x < drawn.X1 && y >= drawn.Y0 && y < drawn.Y1) continue;
          pixels[size_t(y * w + x)] = 0;
          std::fill_n(&expected.Pix[size_t(4 * (y * w + x))], 3, uint8_t(0));
        }
      }
      img::RGBAView g(pixels, w, h);
      g.BytesPerPixel = 1;
      g.Drawn = drawn;
      CountRows rows;
      g.Reader = &rows;
      Collect out;
      deflater.Compress(g, out);
      EXPECT_EQ(rows.Seen, rows.Expected);
      auto inflated = Inflate(out.Bytes);
      ASSERT_TRUE(inflated);
      ASSERT_TRUE(*inflated == ExpectedRows(expected.View()));
      if (drawn.X1 == INT64_MAX) {
        EXPECT_LE(double(out.Bytes.size()), 1.1 * double(rgbaOut.size()) + 16)
            << "from RGBA: " << rgbaOut.size();
      }
    }
  }
}

// Grey rows as corrected frames have them: random greys, rows repeating the
// row above (whole, with a few pixels changed, or shifted by a pixel), short
// runs of a few greys, and long runs of black and white; each row picks one.
std::vector<uint8_t> correctedGreyRows(std::mt19937& rng, int64_t w, int64_t h) {
  auto pick = [&rng](int n) { return int(rng() % uint32_t(n)); };
  std::vector<uint8_t> grey(size_t(w * h));
  const uint8_t palette[] = {0, 255, 0, 255, 128, 127, 1, 254, 30};
  for (int64_t y = 0; y < h; ++y) {
    uint8_t* row = &grey[size_t(y * w)];
    const uint8_t* above = y > 0 ? row - w : nullptr;
    const int kind = pick(above != nullptr ? 6 : 3);
    for (int64_t x = 0; x < w;) {
      if (kind == 0) {  // random greys
        row[x++] = uint8_t(rng());
      } else if (kind == 1) {  // short runs of a few greys
        const uint8_t v = pick(3) == 0 ? uint8_t(rng()) : palette[pick(9)];
        for (int64_t n = 1 + pick(5); n > 0 && x < w; --n) row[x++] = v;
      } else if (kind == 2) {  // long runs of black or white, edges between
        const uint8_t v = palette[pick(2)];
        for (int64_t n = 1 + pick(400); n > 0 && x < w; --n) row[x++] = v;
        if (x < w) row[x++] = uint8_t(rng());
      } else if (kind == 3) {  // the row above
        row[x] = above[x];
        ++x;
      } else if (kind == 4) {  // the row above, a few pixels changed
        row[x] = pick(40) == 0 ? uint8_t(rng()) : above[x];
        ++x;
      } else {  // the row above shifted by a pixel, as a lens moves an edge
        row[x] = above[x > 0 ? x - 1 : 0];
        ++x;
      }
    }
  }
  return grey;
}

// Such rows at every width up to 33 and at the 4K and 12K widths (the row
// above in and out of the window), drawn whole and in part (with garbage
// outside the drawn part): each stream inflates to the rows of the picture,
// and the PNG decodes to its pixels.
TEST(RunDeflaterTest, CorrectedGreyRowsRoundTrip) {
  std::mt19937 rng(20261216);
  RunDeflater deflater;
  std::vector<std::pair<int64_t, int64_t>> sizes;
  for (int64_t w = 1; w <= 33; ++w) sizes.push_back({w, 1 + int64_t(rng() % 40)});
  sizes.push_back({3840, 24});
  sizes.push_back({11520, 6});
  for (const auto& [w, h] : sizes) {
    const std::vector<uint8_t> grey = correctedGreyRows(rng, w, h);
    const img::PixelRect whole{0, 0, w, h};
    const img::PixelRect part{w / 3, h / 4, w - w / 4, h - h / 5};
    for (const img::PixelRect drawn : {whole, part}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) +
                   (drawn.X0 == 0 && drawn.Y0 == 0 ? ", whole" : ", part"));
      // What the frame holds (blank outside the drawn part), and what the
      // encoder is handed: the same with garbage outside it.
      img::RGBAImage expected = filled(w, h, 0, 0, 0);
      std::vector<uint8_t> handed(grey.size());
      for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
          const size_t i = size_t(y * w + x);
          const bool inside = x >= drawn.X0 && x < drawn.X1 && y >= drawn.Y0 && y < drawn.Y1;
          const uint8_t v = inside ? grey[i] : 0;
          std::fill_n(&expected.Pix[4 * i], 3, v);
          handed[i] = inside ? v : uint8_t(rng() | 1);
        }
      }
      img::RGBAView view(handed, w, h);
      view.BytesPerPixel = 1;
      view.Drawn = drawn;
      CountRows rows;
      view.Reader = &rows;
      Collect out;
      deflater.Compress(view, out);
      EXPECT_EQ(rows.Seen, rows.Expected);
      auto inflated = Inflate(out.Bytes);
      ASSERT_TRUE(inflated);
      ASSERT_TRUE(*inflated == ExpectedRows(expected.View()));

      view.Reader = nullptr;
      MemoryWriter file;
      Encoder encoder;
      encoder.Compressor = Compressor::kRuns;
      ASSERT_FALSE(encoder.Encode(file, view));
      auto rgb = testing::SpngDecode(file.Bytes, SPNG_FMT_RGB8);
      ASSERT_TRUE(rgb);
      EXPECT_TRUE(rgb->Pix == ExpectedRGB(expected.View()));
    }
  }
}

size_t libdeflate6Size(const img::RGBAImage& image) {
  std::vector<uint8_t> rows(size_t(image.Height * (3 * image.Width + 1)));
  WriteFilteredRows(image.Pix.data(), 4, size_t(image.Width), 0, size_t(image.Height), rows.data());
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, rows.size()));
  const size_t n = libdeflate_zlib_compress(c, rows.data(), rows.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  return n;
}

// On frames like the renderer's, at printer resolution, the run encoder stays
// within 1.2 times the general compressor's default level.
TEST(RunDeflaterTest, FramesCompressNearTheGeneralCompressor) {
  using namespace testing;
  constexpr int64_t w = 3840, h = 2160;
  const Case cases[] = {{"blank", BlankFrame(w, h)},
                        {"small part", SmallPartFrame(w, h)},
                        {"large part with holes", LargePartFrame(w, h)},
                        {"honeycomb", HoneycombFrame(w, h)}};
  RunDeflater deflater;
  for (const Case& c : cases) {
    const std::vector<uint8_t> stream = compress(deflater, c.Image);
    const size_t reference = libdeflate6Size(c.Image);
    SCOPED_TRACE(c.Name + ": " + std::to_string(stream.size()) + " vs " +
                 std::to_string(reference));
    EXPECT_LE(double(stream.size()), 1.2 * double(reference));
    auto rows = Inflate(stream);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(*rows == ExpectedRows(c.Image.View()));
  }
}

TEST(RunDeflaterTest, NoiseStaysNearStoredSize) {
  RunDeflater deflater;
  for (const auto& [w, h] : {std::pair<int64_t, int64_t>{1920, 1080}, {37, 29}}) {
    const img::RGBAImage image = testing::NoiseFrame(w, h, 99);
    const size_t raw = size_t(h * (3 * w + 1));
    const std::vector<uint8_t> stream = compress(deflater, image);
    SCOPED_TRACE(std::to_string(stream.size()) + " for " + std::to_string(raw) + " raw");
    // Incompressible blocks are stored: a few header bytes per block.
    EXPECT_LE(double(stream.size()), 1.01 * double(raw) + 64);
    EXPECT_GE(stream.size(), raw);
    auto rows = Inflate(stream);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(*rows == ExpectedRows(image.View()));
  }
}

TEST(RunDeflaterTest, EncoderUsesItAtTheDefaultLevelOnly) {
  const img::RGBAImage image = testing::LargePartFrame(700, 300);
  RunDeflater deflater;
  const std::vector<uint8_t> direct = compress(deflater, image);
  for (CompressionLevel level : {DefaultCompression, CompressionLevel(5), BestSpeed}) {
    MemoryWriter out;
    Encoder encoder;
    encoder.Compressor = Compressor::kRuns;
    encoder.CompressionLevel = level;
    ASSERT_FALSE(encoder.Encode(out, image.View()));
    auto chunks = testing::ParseChunks(out.Bytes);
    ASSERT_TRUE(chunks);
    EXPECT_EQ(testing::JoinIdat(*chunks) == direct, level != BestSpeed) << int(level);
  }
}

// After a long incompressible stretch the encoder searches less often; it
// must still find the runs and repeated rows that follow.
TEST(RunDeflaterTest, CompressibleRowsAfterNoiseStillCompress) {
  constexpr int64_t w = 1000;
  img::RGBAImage image = testing::LargePartFrame(w, 400);
  const img::RGBAImage noise = testing::NoiseFrame(w, 100, 3);
  std::copy(noise.Pix.begin(), noise.Pix.end(), image.Pix.begin());
  RunDeflater deflater;
  const std::vector<uint8_t> stream = compress(deflater, image);
  const size_t noiseBytes = size_t(100 * (3 * w + 1));
  const std::vector<uint8_t> rest(image.Pix.begin() + long(noise.Pix.size()), image.Pix.end());
  img::RGBAImage part;
  part.Width = w;
  part.Height = 300;
  part.Pix = rest;
  const size_t partAlone = compress(deflater, part).size();
  EXPECT_LE(double(stream.size()), 1.01 * double(noiseBytes) + double(partAlone) + 1024);
  auto rows = Inflate(stream);
  ASSERT_TRUE(rows);
  EXPECT_TRUE(*rows == ExpectedRows(image.View()));
}

// A frame drawn only inside `drawn`: the picture inside it (anti-aliased part
// edges, or noise), the blank colour everywhere else.
struct PartlyDrawn {
  std::string Name;
  img::RGBAImage Clean;   // what the frame holds
  img::RGBAImage Poison;  // the same, with garbage outside the drawn part
  img::PixelRect Drawn;
  std::array<uint8_t, 3> Blank;
};

PartlyDrawn partlyDrawn(const std::string& name, int64_t w, int64_t h, img::PixelRect drawn,
                        std::array<uint8_t, 3> blank, bool noise) {
  PartlyDrawn c{name, filled(w, h, blank[0], blank[1], blank[2]), {}, drawn, blank};
  const img::RGBAImage inside =
      noise ? testing::NoiseFrame(w, h, uint32_t(w + h)) : testing::LargePartFrame(w, h);
  c.Poison = testing::NoiseFrame(w, h, 77);
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      if (x < drawn.X0 || x >= drawn.X1 || y < drawn.Y0 || y >= drawn.Y1) continue;
      const size_t i = size_t(4 * (y * w + x));
      // The part's black becomes the blank colour, as a drawer leaves it.
      const bool lit = inside.Pix[i] != 0 || inside.Pix[i + 1] != 0 || inside.Pix[i + 2] != 0;
      for (size_t k = 0; k < 3; ++k) c.Clean.Pix[i + k] = lit ? inside.Pix[i + k] : blank[k];
      std::copy_n(&c.Clean.Pix[i], 4, &c.Poison.Pix[i]);
    }
  }
  return c;
}

std::vector<PartlyDrawn> partlyDrawnCases() {
  const std::array<uint8_t, 3> black{0, 0, 0}, grey{48, 48, 48}, colour{10, 200, 30};
  std::vector<PartlyDrawn> cases;
  for (const auto& blank : {black, grey, colour}) {
    const std::string b = blank == black ? "black" : blank == grey ? "grey" : "colour";
    auto add = [&](const std::string& name, int64_t w, int64_t h, img::PixelRect drawn, bool noise) {
      cases.push_back(partlyDrawn(name + ", " + b, w, h, drawn, blank, noise));
    };
    add("middle", 640, 480, {100, 120, 500, 300}, false);
    add("nothing drawn", 640, 480, {}, false);
    add("all drawn", 300, 200, {0, 0, 300, 200}, false);
    add("top rows", 400, 300, {0, 0, 400, 40}, true);
    add("bottom rows", 400, 300, {0, 250, 400, 300}, true);
    add("one row", 400, 300, {10, 150, 390, 151}, true);
    add("one column", 400, 300, {200, 0, 201, 300}, true);
    add("left edge", 400, 300, {0, 20, 30, 280}, true);
    add("right edge", 400, 300, {370, 20, 400, 280}, true);
    add("beyond the frame", 200, 100, {-50, -20, 120, 60}, false);
    add("inverted", 200, 100, {150, 80, 20, 10}, false);
    add("one pixel wide", 1, 400, {0, 100, 1, 300}, true);
    add("two pixels wide", 2, 300, {0, 0, 1, 300}, true);
    // Rows around the window size: blank rows repeat the row above while it
    // is in reach (width 10922), and are runs of their own beyond.
    for (int64_t w : {10922, 10923, 12000}) {
      add("width " + std::to_string(w), w, 9, {w / 3, 3, w / 2, 5}, false);
    }
  }
  return cases;
}

// What lies outside the drawn part is never read: garbage there changes
// nothing, and both decoders see the frame as it is.
TEST(RunDeflaterTest, PartlyDrawnFramesDecodeToTheFrame) {
  RunDeflater deflater;
  for (const PartlyDrawn& c : partlyDrawnCases()) {
    SCOPED_TRACE(c.Name);
    img::RGBAView view = c.Poison.View();
    view.Drawn = c.Drawn;
    view.Blank = c.Blank;
    Collect stream;
    deflater.Compress(view, stream);
    auto rows = Inflate(stream.Bytes);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(*rows == ExpectedRows(c.Clean.View()));

    MemoryWriter out;
    Encoder encoder;
    encoder.Compressor = Compressor::kRuns;
    ASSERT_FALSE(encoder.Encode(out, view));
    auto rgb = testing::SpngDecode(out.Bytes, SPNG_FMT_RGB8);
    ASSERT_TRUE(rgb);
    EXPECT_TRUE(rgb->Pix == ExpectedRGB(c.Clean.View()));
  }
}

// Taking the blank rows unread costs no size: a mostly blank frame comes out
// about as small as the same frame encoded whole.
TEST(RunDeflaterTest, BlankRowsTakenUnreadCompressAsWell) {
  RunDeflater deflater;
  for (const auto& blank : {std::array<uint8_t, 3>{0, 0, 0}, std::array<uint8_t, 3>{48, 48, 48},
                            std::array<uint8_t, 3>{10, 200, 30}}) {
    const PartlyDrawn c = partlyDrawn("", 3840, 2160, {0, 700, 3840, 1400}, blank, false);
    SCOPED_TRACE(int(blank[1]));
    const size_t whole = compress(deflater, c.Clean).size();
    img::RGBAView view = c.Clean.View();
    view.Drawn = c.Drawn;
    view.Blank = c.Blank;
    Collect stream;
    deflater.Compress(view, stream);
    EXPECT_LE(double(stream.Bytes.size()), 1.02 * double(whole)) << "whole: " << whole;
    auto rows = Inflate(stream.Bytes);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(*rows == ExpectedRows(c.Clean.View()));
  }
}

}  // namespace
}  // namespace zorv::png
