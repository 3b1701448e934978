/*
 * Tests the PNG decoder on files built byte by byte. Each colour type and bit depth must become
 * 8-bit RGBA, an interlaced file must give the same pixels, and files from the project's own
 * encoder must decode without conversion. Broken or oversized files must end in an error that
 * starts with the png prefix and leave no pixels. DecodeRows wraps the streaming DecodeFileRows
 * over an in-memory FILE and gathers its rows, so the row path can be compared byte for byte with
 * the whole-picture Decode and held to the same limits.
 */
#include "slicer/renderer/img/png/decode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frames_helpers.h"
#include "png_test_util.h"
#include "slicer/renderer/img/png/encoder.h"

namespace zorv::png {
namespace {

using testing::BuildPng;
using testing::Chunk;

// One expected decode: the file, its size, the RGBA bytes it must give, and whether the decoder
// must report it as converted. Among these cases, only 8-bit truecolour without tRNS is not.
struct KindCase {
  std::string Name;
  std::vector<uint8_t> File;
  int64_t Width, Height;
  std::vector<uint8_t> Want;  // RGBA bytes
  bool Converted;
};

std::vector<KindCase> kindCases() {
  std::vector<KindCase> cases;
  // BuildPng takes width, height, bit depth, PNG colour type (here 0, grey) and the raw filtered
  // rows; this row is filter byte 0 followed by samples 0 and 128.
  cases.push_back({"grey 8", BuildPng(2, 1, 8, 0, {0, 0, 128}), 2, 1,
                   {0, 0, 0, 255, 128, 128, 128, 255}, true});
  // At 1 bit a pixel, the byte 0b10100000 holds samples 1, 0, 1 in its top three bits, read as
  // white, black, white; the five low bits are padding.
  cases.push_back({"grey 1", BuildPng(3, 1, 1, 0, {0, 0b10100000}), 3, 1,
                   {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}, true});
  // The 16-bit sample 0x1234 keeps its high byte, 0x12.
  cases.push_back({"grey 16", BuildPng(1, 1, 16, 0, {0, 0x12, 0x34}), 1, 1,
                   {0x12, 0x12, 0x12, 255}, true});
  cases.push_back({"truecolour 8", BuildPng(2, 1, 8, 2, {0, 1, 2, 3, 4, 5, 6}), 2, 1,
                   {1, 2, 3, 255, 4, 5, 6, 255}, false});
  // The channels 0x1122, 0x3344 and 0x5566 each keep their high byte.
  cases.push_back({"truecolour 16",
                   BuildPng(1, 1, 16, 2, {0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}), 1, 1,
                   {0x11, 0x33, 0x55, 255}, true});
  // The tRNS key is the 16-bit samples 9, 9, 9, so the first pixel (9, 9, 9) becomes fully
  // transparent and, premultiplied, all zero, while the second stays opaque.
  cases.push_back({"truecolour 8 with tRNS",
                   BuildPng(2, 1, 8, 2, {0, 9, 9, 9, 4, 5, 6}, {Chunk{"tRNS", {0, 9, 0, 9, 0, 9}}}),
                   2, 1, {0, 0, 0, 0, 4, 5, 6, 255}, true});
  // Transparency multiplies into the colour, as in a premultiplied RGBA picture.
  cases.push_back({"palette with tRNS",
                   BuildPng(2, 1, 8, 3, {0, 0, 1},
                            {Chunk{"PLTE", {200, 0, 0, 10, 20, 30}}, Chunk{"tRNS", {128}}}),
                   2, 1, {100, 0, 0, 128, 10, 20, 30, 255}, true});
  // Grey 100 with alpha 0 premultiplies to all zero, while grey 100 with alpha 255 keeps its
  // value.
  cases.push_back({"grey alpha 8", BuildPng(2, 1, 8, 4, {0, 100, 0, 100, 255}), 2, 1,
                   {0, 0, 0, 0, 100, 100, 100, 255}, true});
  // Alpha 128 scales 255 and 128 to 128 and 64.
  cases.push_back({"truecolour alpha 8", BuildPng(1, 1, 8, 6, {0, 255, 128, 0, 128}), 1, 1,
                   {128, 64, 0, 128}, true});
  // Full alpha leaves the colour unchanged, yet the picture still counts as converted, as every
  // case with alpha does here.
  cases.push_back({"truecolour alpha 8 opaque", BuildPng(1, 1, 8, 6, {0, 7, 8, 9, 255}), 1, 1,
                   {7, 8, 9, 255}, true});
  return cases;
}

TEST(DecodeTest, EveryKindBecomesRGBA) {
  for (const KindCase& c : kindCases()) {
    SCOPED_TRACE(c.Name);
    auto [decoded, err] = Decode(c.File);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(decoded.Image.Width, c.Width);
    EXPECT_EQ(decoded.Image.Height, c.Height);
    EXPECT_EQ(decoded.Image.Pix, c.Want);
    EXPECT_EQ(decoded.Converted, c.Converted);
  }
}

TEST(DecodeTest, InterlacedPictureDecodes) {
  // Adam7 rows of an 8x8 picture in pass order, each row filter 0.
  const img::RGBAImage frame = testing::NoiseFrame(8, 8, 4);
  // Points at pixel (x, y) of the 8 x 8 RGBA frame, four bytes a pixel.
  auto pixel = [&](int x, int y) { return &frame.Pix[size_t(4 * (y * 8 + x))]; };
  // Adam7's seven passes, each given as start column, start row, column step and row step. Pass 1
  // takes only pixel (0, 0), and pass 7 takes every odd row whole.
  const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};  // x0, y0, dx, dy
  std::vector<uint8_t> raw;
  for (const auto& p : passes) {
    for (int y = p[1]; y < 8; y += p[3]) {
      // Every reduced row starts with filter byte 0, followed by the RGB of each pixel the pass
      // takes; the frame's alpha is dropped.
      raw.push_back(0);
      for (int x = p[0]; x < 8; x += p[2]) raw.insert(raw.end(), pixel(x, y), pixel(x, y) + 3);
    }
  }
  // The last argument marks the file as interlaced.
  auto [decoded, err] = Decode(BuildPng(8, 8, 8, 2, raw, {}, 1));
  ASSERT_FALSE(err) << err.message();
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint8_t* got = &decoded.Image.Pix[size_t(4 * (y * 8 + x))];
      EXPECT_EQ(std::vector<uint8_t>(got, got + 3),
                std::vector<uint8_t>(pixel(x, y), pixel(x, y) + 3));
      // An RGB file carries no alpha, so every decoded pixel is opaque.
      EXPECT_EQ(got[3], 255);
    }
  }
}

TEST(DecodeTest, OurFramesDecodeUnconvertedWithOpaqueAlpha) {
  const img::RGBAImage frame = testing::HoneycombFrame(123, 77);
  MemoryWriter out;
  ASSERT_FALSE(Encoder{}.Encode(out, frame.View()));
  auto [decoded, err] = Decode(out.Bytes);
  ASSERT_FALSE(err) << err.message();
  EXPECT_FALSE(decoded.Converted);
  EXPECT_EQ(decoded.Image.Pix, frame.Pix);  // the helper's frames are opaque

  // DecodeConfig reads only the header, where the encoder's frames show up as 8-bit truecolour
  // (colour type 2) and not interlaced.
  auto [config, cerr] = DecodeConfig(out.Bytes);
  ASSERT_FALSE(cerr);
  EXPECT_EQ(config.Width, 123);
  EXPECT_EQ(config.Height, 77);
  EXPECT_EQ(config.BitDepth, 8);
  EXPECT_EQ(config.ColorType, 2);
  EXPECT_FALSE(config.Interlaced);
}

// A valid 64 x 64 file from the project's encoder, used as the base that the truncated and
// corrupted cases damage.
std::vector<uint8_t> validFrameFile() {
  MemoryWriter out;
  EXPECT_FALSE(Encoder{}.Encode(out, testing::NoiseFrame(64, 64, 5).View()));
  return out.Bytes;
}

// Files we did not write must never crash us or make us allocate what their
// header claims: each gives an error with the png prefix.
TEST(DecodeTest, HostileFilesGiveErrors) {
  struct Case {
    std::string Name;
    std::vector<uint8_t> File;
    std::string Contains;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, "png: "});
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
  gif.resize(100, 0);
  // Bytes that are not a PNG are caught by the signature check.
  cases.push_back({"not a png", gif, "png: invalid format: not a PNG file"});
  cases.push_back({"huge dimensions", BuildPng(100000, 100000, 8, 2, {0, 0, 0, 0}), "png: "});
  // At four RGBA bytes a pixel, 60000 x 60000 is 14.4 GB, which must be refused as too large.
  cases.push_back({"decoded size over the limit", BuildPng(60000, 60000, 8, 6, {0, 0, 0, 0, 0}),
                   "too large"});
  // 16-bit pictures are decoded through 8 bytes a pixel of scratch; that
  // counts toward the limit too.
  cases.push_back({"16-bit scratch over the limit", BuildPng(16000, 16000, 16, 0, {0, 0, 0}),
                   "too large"});
  // A header of a few dozen bytes cannot hold 10000 x 10000 pixels of rows:
  // refused before any picture memory is taken (800 MB of scratch here).
  cases.push_back({"header promising more than the file holds",
                   BuildPng(10000, 10000, 16, 0, {0, 0, 0}), "cannot hold"});
  // A zero dimension, a bit depth that colour type 2 does not allow, and a palette picture without
  // PLTE are each refused; only the prefix is checked.
  cases.push_back({"zero width", BuildPng(0, 1, 8, 2, {0}), "png: "});
  cases.push_back({"bad depth for colour type", BuildPng(1, 1, 4, 2, {0, 0}), "png: "});
  // A 4 x 4 RGB picture needs four rows of 1 + 12 bytes, 52 in all, but these 13 bytes give only
  // the first row.
  cases.push_back({"too little pixel data", BuildPng(4, 4, 8, 2, std::vector<uint8_t>(13, 0)),
                   "png: "});
  cases.push_back({"palette index without PLTE", BuildPng(1, 1, 8, 3, {0, 0}), "png: "});

  std::vector<uint8_t> truncated = validFrameFile();
  // Cutting the file in half leaves it without its end, so the decode must stop with an error.
  truncated.resize(truncated.size() / 2);
  cases.push_back({"truncated", truncated, "png: "});

  std::vector<uint8_t> badCrc = validFrameFile();
  // The offset skips the 8-byte signature, the 25-byte IHDR chunk (length, type, 13 data bytes,
  // CRC) and the next chunk's 8 bytes of length and type.
  badCrc[8 + 25 + 8 + 40] ^= 0x55;  // inside the first IDAT's data
  cases.push_back({"bad IDAT CRC", badCrc, "png: "});

  std::vector<uint8_t> badHeaderCrc = validFrameFile();
  // The offset is the signature's 8 bytes, IHDR's length and type (8 more), then index 12 of its
  // 13 data bytes, so the flipped bit breaks only the CRC.
  badHeaderCrc[8 + 8 + 12] ^= 0x01;  // IHDR's last data byte
  cases.push_back({"bad IHDR CRC", badHeaderCrc, "png: "});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto [decoded, err] = Decode(c.File);
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find(c.Contains), std::string::npos) << err.message();
    // A failed decode must leave no partial pixels behind.
    EXPECT_TRUE(decoded.Image.Pix.empty());
  }
}

// A file's picture as DecodeFileRows hands it over, row after row; the
// header is handed over first, once.
struct Rows {
  // Holds the header as the header callback last saw it; its Width sets how many bytes each row
  // copies.
  Config Header;
  int Headers = 0;
  // Set if a row arrives while no header has yet been handed over.
  bool RowBeforeHeader = false;
  std::vector<uint8_t> Pix;
  Error Err;
};

Rows DecodeRows(const std::vector<uint8_t>& file, const Limits& limits = {}) {
  Rows r;
  std::vector<uint8_t> bytes = file;
  bytes.push_back(0);  // fmemopen wants a buffer of at least one byte
  // The stream is given the file's own length, so the extra byte is never read.
  std::FILE* f = fmemopen(bytes.data(), file.size(), "rb");
  if (f == nullptr) {
    r.Err = Error("fmemopen failed");
    return r;
  }
  // The header callback records the size and counts its calls. The row callback appends Width x 4
  // bytes, so a row that came before any header would add nothing and is flagged instead.
  auto [config, err] = DecodeFileRows(
      f, limits,
      [&](const Config& c) {
        r.Header = c;
        ++r.Headers;
      },
      [&](const uint8_t* rgba) {
        if (r.Headers == 0) r.RowBeforeHeader = true;
        r.Pix.insert(r.Pix.end(), rgba, rgba + r.Header.Width * 4);
      });
  std::fclose(f);
  r.Err = std::move(err);
  // Only a finished decode returns a config, and its width must match the header that was handed
  // over.
  if (!r.Err) {
    EXPECT_EQ(config.Width, r.Header.Width);
  }
  return r;
}

// Row by row, every kind of file gives the bytes the whole decode gives.
TEST(DecodeTest, RowsAreTheWholePictureRowByRow) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (const KindCase& c : kindCases()) files.emplace_back(c.Name, c.File);
  const img::RGBAImage noise = testing::NoiseFrame(8, 8, 4);
  std::vector<uint8_t> interlaced;
  // The same Adam7 layout as the interlaced test, built again from NoiseFrame(8, 8, 4).
  for (int pass = 0; pass < 7; ++pass) {
    static const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const auto& p = passes[pass];
    for (int y = p[1]; y < 8; y += p[3]) {
      interlaced.push_back(0);
      for (int x = p[0]; x < 8; x += p[2]) {
        const uint8_t* px = &noise.Pix[size_t(4 * (y * 8 + x))];
        interlaced.insert(interlaced.end(), px, px + 3);
      }
    }
  }
  files.emplace_back("interlaced", BuildPng(8, 8, 8, 2, interlaced, {}, 1));
  files.emplace_back("our frame", validFrameFile());
  // Several rows of 16-bit grey with alpha.
  std::vector<uint8_t> wide;
  for (int y = 0; y < 3; ++y) {
    wide.push_back(0);
    for (int x = 0; x < 5; ++x) {
      // Each pixel is four bytes at 16 bits (grey high, grey low, alpha high, alpha low), so each
      // of the three rows is 1 + 20 bytes.
      for (int b : {x * 40, y * 7, 200 - x * 30, x * y}) wide.push_back(static_cast<uint8_t>(b));
    }
  }
  files.emplace_back("grey alpha 16", BuildPng(5, 3, 16, 4, wide));
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    auto [whole, err] = Decode(file);
    ASSERT_FALSE(err) << err.message();
    const Rows rows = DecodeRows(file);
    ASSERT_FALSE(rows.Err) << rows.Err.message();
    EXPECT_EQ(rows.Headers, 1);
    EXPECT_FALSE(rows.RowBeforeHeader);
    EXPECT_EQ(rows.Header.Width, whole.Image.Width);
    EXPECT_EQ(rows.Header.Height, whole.Image.Height);
    // Row by row must give exactly the bytes of the whole decode, including the premultiplied and
    // converted kinds.
    EXPECT_EQ(rows.Pix, whole.Image.Pix);
  }
}

TEST(DecodeTest, RowsOfABrokenFileEndInAnError) {
  std::vector<uint8_t> truncated = validFrameFile();
  truncated.resize(truncated.size() / 2);
  std::vector<uint8_t> badCrc = validFrameFile();
  badCrc[8 + 25 + 8 + 40] ^= 0x55;
  // The empty, truncated, corrupted, oversized and short cases, taken from the hostile-file test.
  const std::vector<uint8_t> files[] = {
      {},
      truncated,
      badCrc,
      BuildPng(100000, 100000, 8, 2, {0, 0, 0, 0}),
      BuildPng(4, 4, 8, 2, std::vector<uint8_t>(13, 0)),
  };
  for (const auto& file : files) {
    const Rows rows = DecodeRows(file);
    ASSERT_TRUE(rows.Err);
    EXPECT_NE(rows.Err.message().find("png: "), std::string::npos) << rows.Err.message();
    // Fewer bytes than a whole picture may arrive before the error. The max with 1 means a file
    // whose header never came through, with width 0, must deliver no bytes at all.
    EXPECT_LT(rows.Pix.size(), static_cast<size_t>(std::max<int64_t>(rows.Header.Width * rows.Header.Height * 4, 1)));
  }
  // The caller's limit holds here too.
  Limits limits;
  limits.MaxWidth = 2;
  // The 20 zero bytes are two rows, each made of filter byte 0 and three RGB pixels.
  const Rows wide = DecodeRows(BuildPng(3, 2, 8, 2, std::vector<uint8_t>(2 * 10, 0)), limits);
  ASSERT_TRUE(wide.Err);
  // The width limit is checked before the header is handed over, so neither a header nor any rows
  // arrive.
  EXPECT_EQ(wide.Headers, 0);
  EXPECT_TRUE(wide.Pix.empty());
}

// A caller that knows its frame size decodes nothing larger.
TEST(DecodeTest, PictureLargerThanTheCallersLimitIsRefused) {
  const std::vector<uint8_t> file = BuildPng(3, 2, 8, 2, std::vector<uint8_t>(2 * 10, 0));
  Limits limits;
  limits.MaxWidth = 3;
  limits.MaxHeight = 2;
  auto [fits, err1] = Decode(file, limits);
  EXPECT_FALSE(err1) << err1.message();
  EXPECT_EQ(fits.Image.Width, 3);
  limits.MaxWidth = 2;
  auto [wide, err2] = Decode(file, limits);
  ASSERT_TRUE(err2);
  // The message gives the picture's size and the allowed size, each as width by height.
  EXPECT_NE(err2.message().find("picture of 3x2 is larger than the 2x2 allowed"), std::string::npos)
      << err2.message();
  EXPECT_TRUE(wide.Image.Pix.empty());
}

}  // namespace
}  // namespace zorv::png
