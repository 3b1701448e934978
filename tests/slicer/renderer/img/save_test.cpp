/*
 * Tests saving rendered frames as PNG. WithPngExtension adds ".png" unless the path already ends
 * in lowercase ".png". SaveToPngFile encodes a frame, writes it through a temporary
 * "<name>.png.tmp" and returns the byte count with an error. Paths containing "3d" go to an
 * encoder that keeps alpha; other frames are written as RGB by the run encoder. SaveFrame writes
 * the file when the network prefix is empty and otherwise POSTs the encoded bytes. Each result is
 * checked by decoding it again or by parsing its chunks.
 */
#include "slicer/renderer/img/save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "network/http_server_helpers.h"
#include "mlog/log.h"
#include "network/post_file.h"
#include "slicer/renderer/img/png/frames_helpers.h"
#include "slicer/renderer/img/png/png_test_util.h"
#include "slicer/renderer/img/png/run_deflate.h"
#include "temp_dir.h"

namespace zorv::img {
namespace {

using png::testing::ExpectedRGB;
using png::testing::ExpectedRows;
using png::testing::Inflate;
using png::testing::JoinIdat;
using png::testing::ParseChunks;
using png::testing::SpngDecode;
using testing::ReadFile;
using testing::TempDir;

// The suffix test is case-sensitive and exact: ".PNG" and ".pn" both get ".png" appended, a bare
// ".png" becomes ".png.png", and an empty path becomes ".png".
TEST(WithPngExtensionTest, AppendsUnlessThePathEndsInPng) {
  struct Case {
    std::string In, Out;
  } cases[] = {
      {"frames/7", "frames/7.png"},   {"frames/7.png", "frames/7.png"},
      {"7-1", "7-1.png"},             {"a.png", "a.png"},
      {".png", ".png.png"},           {"x.PNG", "x.PNG.png"},
      {"frames/7.pn", "frames/7.pn.png"}, {"", ".png"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithPngExtension(c.In), c.Out) << c.In;
}

TEST(SaveToPngFileTest, WritesFrameUnderItsNameAndLeavesNoTemporary) {
  TempDir dir;
  const RGBAImage frame = png::testing::LargePartFrame(300, 200);
  // One name without the suffix and one with it; both must end up as "<n>.png", never "8.png.png".
  for (const std::string name : {"7", "8.png"}) {
    auto [size, err] = SaveToPngFile(dir / name, frame.View());
    ASSERT_FALSE(err) << err.message();
    const std::string written = WithPngExtension(dir / name);
    const std::vector<uint8_t> file = ReadFile(written);
    // The returned size is the number of bytes on disk, not the raw pixel size.
    EXPECT_EQ(size, int64_t(file.size()));
    auto rgb = SpngDecode(file, SPNG_FMT_RGB8);
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->Header.color_type, SPNG_COLOR_TYPE_TRUECOLOR);
    EXPECT_TRUE(rgb->Pix == ExpectedRGB(frame.View()));
  }
  // Only the two final names are present, so no ".tmp" file survived either save.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"7.png", "8.png"}));
}

TEST(SaveToPngFileTest, FramesAreCompressedByTheRunEncoder) {
  // Gathers every byte RunDeflater emits, in order, so its stream can be compared with the file's
  // compressed data.
  struct Collect final : png::ByteSink {
    void Append(std::span<const uint8_t> data) override {
      Bytes.insert(Bytes.end(), data.begin(), data.end());
    }
    std::vector<uint8_t> Bytes;
  };
  TempDir dir;
  const RGBAImage frame = png::testing::HoneycombFrame(400, 300);
  ASSERT_FALSE(SaveToPngFile(dir / "6", frame.View()).second);
  auto chunks = ParseChunks(ReadFile(dir / "6.png"));
  ASSERT_TRUE(chunks);
  Collect direct;
  png::RunDeflater().Compress(frame.View(), direct);
  // The concatenated IDAT data matches the direct run-encoder output byte for byte, so the file's
  // image data comes from that encoder unchanged.
  EXPECT_TRUE(JoinIdat(*chunks) == direct.Bytes);
}

TEST(SaveToPngFileTest, FileModeIs0666UnderTheProcessMask) {
  TempDir dir;
  // With mask 022, a file created with mode 0666 ends up as 0666 & ~022 = 0644. The old mask is
  // restored right after the save so other tests are not affected.
  const mode_t old = ::umask(022);
  auto [size, err] = SaveToPngFile(dir / "1", png::testing::BlankFrame(4, 4).View());
  ::umask(old);
  ASSERT_FALSE(err) << err.message();
  struct stat st {};
  ASSERT_EQ(::stat((dir / "1.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(SaveToPngFileTest, ReplacesAnEarlierFrame) {
  TempDir dir;
  const RGBAImage a = png::testing::SmallPartFrame(64, 64);
  const RGBAImage b = png::testing::HoneycombFrame(64, 64);
  ASSERT_FALSE(SaveToPngFile(dir / "3", a.View()).second);
  // Saving to a name that already exists replaces its contents with the second frame.
  ASSERT_FALSE(SaveToPngFile(dir / "3", b.View()).second);
  auto rgb = SpngDecode(ReadFile(dir / "3.png"), SPNG_FMT_RGB8);
  ASSERT_TRUE(rgb);
  EXPECT_TRUE(rgb->Pix == ExpectedRGB(b.View()));
}

TEST(SaveToPngFileTest, FailedEncodingNeverCreatesOrChangesTheFinalName) {
  TempDir dir;
  // Width 0 and height 5, so encoding fails before any file is written.
  const RGBAView empty{{}, 0, 5};
  auto [size, err] = SaveToPngFile(dir / "4", empty);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "png: invalid format: invalid image size: 0x5");
  // A failed save reports a size of 0.
  EXPECT_EQ(size, 0);
  // No final name, and no temporary left for the archive to pick up.
  EXPECT_TRUE(dir.Entries().empty());

  const RGBAImage good = png::testing::SmallPartFrame(32, 32);
  ASSERT_FALSE(SaveToPngFile(dir / "5", good.View()).second);
  // Keep the good file's bytes so the test can show that a later failed save leaves them
  // untouched.
  const std::vector<uint8_t> before = ReadFile(dir / "5.png");
  EXPECT_TRUE(SaveToPngFile(dir / "5", empty).second);
  EXPECT_EQ(ReadFile(dir / "5.png"), before);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"5.png"}));
}

TEST(SaveToPngFileTest, UnwritableFolderGivesErrorNamingTheFile) {
  TempDir dir;
  // The "missing" subfolder is never created, so the temporary file cannot be opened.
  const std::string path = dir / "missing/9";
  auto [size, err] = SaveToPngFile(path, png::testing::BlankFrame(2, 2).View());
  ASSERT_TRUE(err);
  EXPECT_EQ(size, 0);
  // The message must name the temporary path "<path>.png.tmp", the file the save actually tried to
  // create.
  EXPECT_NE(err.message().find(path + ".png.tmp"), std::string::npos) << err.message();
}

// A picture with transparent pixels tells the two encoders apart: the frame
// encoder writes RGB (alpha dropped), the general-purpose one RGBA.
RGBAImage translucent() {
  RGBAImage image = png::testing::SmallPartFrame(40, 30);
  // Index 3 is pixel 0's alpha and the step is 8 bytes, so every other pixel gets alpha 90: bytes
  // 3, 11 and 19 belong to pixels 0, 2 and 4.
  for (size_t i = 3; i < image.Pix.size(); i += 8) image.Pix[i] = 90;
  return image;
}

// "3d" counts anywhere in the path, including a folder name such as "my3dprints". "3D" does not
// count.
TEST(SaveToPngFileTest, PathsContaining3dUseTheGeneralEncoder) {
  TempDir dir;
  // The subfolder must exist, or the "my3dprints/12" case would fail to write.
  std::filesystem::create_directories(dir.Path() / "my3dprints");
  const RGBAImage image = translucent();
  struct Case {
    std::string Name;
    int ColorType;
  } cases[] = {{"3d", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
               {"3d.png", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
               {"my3dprints/12", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
               {"12", SPNG_COLOR_TYPE_TRUECOLOR},
               {"3D", SPNG_COLOR_TYPE_TRUECOLOR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto [size, err] = SaveToPngFile(dir / c.Name, image.View());
    ASSERT_FALSE(err) << err.message();
    auto rgba = SpngDecode(ReadFile(WithPngExtension(dir / c.Name)), SPNG_FMT_RGBA8);
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->Header.color_type, c.ColorType);
    for (size_t i = 0; i < image.Pix.size(); i += 4) {
      for (size_t c = 0; c < 3; ++c) ASSERT_EQ(rgba->Pix[i + c], image.Pix[i + c]) << i;
      // An RGB file decoded as RGBA reads alpha 255, so a truecolor result must show full opacity,
      // not the image's alpha.
      const uint8_t alpha = c.ColorType == SPNG_COLOR_TYPE_TRUECOLOR ? 255 : image.Pix[i + 3];
      ASSERT_EQ(rgba->Pix[i + 3], alpha) << i;
    }
  }
}

// At a "3d" path the honeycomb frame still comes out truecolor, so the colour type depends on the
// pixels and not only on the path.
TEST(SaveToPngFileTest, OpaquePreviewIsWrittenAsRGB) {
  TempDir dir;
  const RGBAImage image = png::testing::HoneycombFrame(90, 60);
  ASSERT_FALSE(SaveToPngFile(dir / "3d", image.View()).second);
  auto rgb = SpngDecode(ReadFile(dir / "3d.png"), SPNG_FMT_RGB8);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->Header.color_type, SPNG_COLOR_TYPE_TRUECOLOR);
  EXPECT_TRUE(rgb->Pix == ExpectedRGB(image.View()));
}

TEST(SaveFrameTest, EmptyNetworkPrefixWritesTheFile) {
  TempDir dir;
  const RGBAImage frame = png::testing::SmallPartFrame(50, 40);
  auto [size, err] = SaveFrame(dir / "2", frame.View(), "");
  ASSERT_FALSE(err) << err.message();
  const std::vector<uint8_t> file = ReadFile(dir / "2.png");
  EXPECT_EQ(size, int64_t(file.size()));
  auto chunks = ParseChunks(file);
  ASSERT_TRUE(chunks);
  // Comparing the inflated rows with ExpectedRows checks the filtered scanlines themselves, not
  // just the decoded pixels.
  auto rows = Inflate(JoinIdat(*chunks));
  ASSERT_TRUE(rows);
  EXPECT_TRUE(*rows == ExpectedRows(frame.View()));
}

TEST(SaveFrameTest, NetworkPrefixUploadsTheEncodedFrameInsteadOfWriting) {
  TempDir dir;
  network::testing::TinyHttpServer server(1);
  const std::string prefix = "http://127.0.0.1:" + std::to_string(server.port()) + "/up/";
  const RGBAImage frame = png::testing::HoneycombFrame(120, 80);
  // The relative name is appended to the prefix with ".png" added, giving the path
  // "/up/frames/7.png".
  auto [size, err] = SaveFrame("frames/7", frame.View(), prefix);
  ASSERT_FALSE(err) << err.message();
  // The requests are read only after waiting for uploads to finish.
  network::WaitUploads();

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // rfind with position 0 checks that the request line starts with "POST <path> ".
  EXPECT_EQ(requests[0].head.rfind("POST /up/frames/7.png ", 0), 0u) << requests[0].head;
  EXPECT_EQ(network::testing::HeaderValue(requests[0].head, "Content-Type"),
            "application/octet-stream");
  const std::vector<uint8_t> body(requests[0].body.begin(), requests[0].body.end());
  EXPECT_EQ(size, int64_t(body.size()));
  auto rgb = SpngDecode(body, SPNG_FMT_RGB8);
  ASSERT_TRUE(rgb);
  EXPECT_TRUE(rgb->Pix == ExpectedRGB(frame.View()));
  // An upload writes nothing locally: neither the final file nor its temporary exists.
  EXPECT_FALSE(std::filesystem::exists("frames/7.png"));
  EXPECT_FALSE(std::filesystem::exists("frames/7.png.tmp"));
}

TEST(SaveFrameTest, NetworkEncodingFailureIsReturnedAndNothingIsSent) {
  // Nothing listens there: an upload, if one were started, would fail and
  // log under "Network".
  const std::string prefix =
      "http://127.0.0.1:" + std::to_string(network::testing::UnusedPort()) + "/";
  std::vector<std::string> printed;
  // Capture log lines so that any failed upload attempt would show up in printed.
  mlog::Log().SetSink([&printed](std::string_view line) { printed.emplace_back(line); });
  auto [size, err] = SaveFrame("8", RGBAView{{}, 0, 3}, prefix);
  // Wait first so that an upload, had one been started, would already have logged its failure.
  network::WaitUploads();
  mlog::Log().SetSink(nullptr);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "png: invalid format: invalid image size: 0x3");
  EXPECT_EQ(size, 0);
  // No log line means no upload was attempted for the frame that failed to encode.
  EXPECT_TRUE(printed.empty());
}

}  // namespace
}  // namespace zorv::img
