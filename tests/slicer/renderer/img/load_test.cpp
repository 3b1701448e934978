/*
 * Loads PNG files from a temporary directory through LoadPix and checks the RGBA pixels it
 * returns, the text of its errors, and whether it logged a conversion. Each test counts the
 * conversion records in the process log before and after a single load, so the difference belongs
 * to that load alone and not to records left by other tests.
 */
#include "slicer/renderer/img/load.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mlog/log.h"
#include "slicer/renderer/img/png/frames_helpers.h"
#include "slicer/renderer/img/png/png_test_util.h"
#include "slicer/renderer/img/save.h"
#include "temp_dir.h"

namespace zorv::img {
namespace {

using png::testing::BuildPng;
using testing::TempDir;
using testing::WriteFile;

// Counts the log entries whose JSON text holds the IMG module's debug record for a conversion to
// RGBA. The match is on the exact key order and wording, so a change to the record's fields or
// message would make the count stay at zero.
int conversionRecords() {
  int n = 0;
  for (const std::string& e : mlog::Log().Entries()) {
    if (e.find("\"module\":\"IMG\",\"level\":\"Debug\",\"msg\":\"Image converted to RGBA\"") !=
        std::string::npos) {
      ++n;
    }
  }
  return n;
}

TEST(LoadPixTest, GreyPictureIsConvertedAndLogged) {
  TempDir dir;
  // Two rows of three 8-bit grey pixels, each row led by filter byte 0: {0, 77, 255} and {1, 2,
  // 3}.
  WriteFile(dir / "grey.png", BuildPng(3, 2, 8, 0, {0, 0, 77, 255, 0, 1, 2, 3}));
  const int before = conversionRecords();
  auto [image, err] = LoadPix(dir / "grey.png");
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(image.Width, 3);
  EXPECT_EQ(image.Height, 2);
  const uint8_t greys[] = {0, 77, 255, 1, 2, 3};
  ASSERT_EQ(image.Pix.size(), 24u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(image.Pix[4 * i], greys[i]);
    EXPECT_EQ(image.Pix[4 * i + 1], greys[i]);
    EXPECT_EQ(image.Pix[4 * i + 2], greys[i]);
    EXPECT_EQ(image.Pix[4 * i + 3], 255);
  }
  // Grey needs a conversion to RGBA, so exactly one new record appears.
  EXPECT_EQ(conversionRecords(), before + 1);
}

TEST(LoadPixTest, OwnFramesReadBackUnchangedWithoutConversion) {
  TempDir dir;
  RGBAImage frame = png::testing::LargePartFrame(211, 97);
  frame.Pix[3] = 10;  // alpha is not written; it reads back as 255
  ASSERT_FALSE(SaveToPngFile(dir / "5", frame.View()).second);
  const int before = conversionRecords();
  auto [image, err] = LoadPix(dir / "5.png");
  ASSERT_FALSE(err) << err.message();
  frame.Pix[3] = 255;
  EXPECT_EQ(image.Width, 211);
  EXPECT_EQ(image.Height, 97);
  // All 211 x 97 x 4 bytes are compared at once, once the single changed alpha is set back to 255.
  EXPECT_TRUE(image.Pix == frame.Pix);
  EXPECT_EQ(conversionRecords(), before);
}

TEST(LoadPixTest, ErrorsNameTheFile) {
  TempDir dir;
  // A PNG signature followed by two zero bytes, too short to hold a header chunk.
  WriteFile(dir / "bad.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
  WriteFile(dir / "text.png", std::vector<uint8_t>(64, 'x'));
  for (const std::string name : {"missing.png", "bad.png", "text.png"}) {
    SCOPED_TRACE(name);
    auto [image, err] = LoadPix(dir / name);
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find(dir / name), std::string::npos) << err.message();
    EXPECT_TRUE(image.Pix.empty());
    EXPECT_EQ(image.Width, 0);
  }
  auto [image, err] = LoadPix(dir / "missing.png");
  // Only the missing file's message is pinned exactly; for the other two it is enough that the
  // message contains the path.
  EXPECT_EQ(err.message(), "open " + (dir / "missing.png") + ": No such file or directory");
}

}  // namespace
}  // namespace zorv::img
