// The pixels of a fixed model's frames under several option sets, as hashes
// recorded from the program as it was before the drawing and the frame
// encoder were taught to skip what a layer does not touch. Any change to how
// a frame looks shows here; a change to how its PNG is stored does not (the
// frames are decoded before they are hashed). Cases added later were recorded
// from the program of their time, before the change they guard.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cmd/zorvslicer/scratch.h"
#include "slicer/renderer/img/load.h"
#include "slicer/renderer/img/save.h"
#include "slicer/slice/shapes.h"

namespace zorv::zorvslicer::testing {
namespace {

using zorv::testing::Shape;

// A sphere (slopes every layer, for the cross-layer steps), a pierced block
// (a hole, straight walls), a thin wall and a row of pins (features of a few
// pixels), placed off-centre so that much of the frame stays blank.
Shape Model() {
  Shape s = zorv::testing::Sphere{-3.5f, 0.5f, 2.0f, 2.0f, 64, 24}.Mesh();
  auto add = [&s](const Shape& part) { s.T.insert(s.T.end(), part.T.begin(), part.T.end()); };
  add(zorv::testing::PiercedPrism(zorv::testing::Square(1, -3, 5, 1),
                                  zorv::testing::Square(2, -2, 3.5f, -0.5f), 0, 2.5f));
  add(zorv::testing::Box(1, 2, 0, 5, 2.12f, 3.2f));
  for (int k = 0; k < 5; ++k) {
    add(zorv::testing::Prism(zorv::testing::Circle(1.2f + 0.8f * k, -4.2f, 0.15f, 12), 0,
                             1.0f + 0.4f * k));
  }
  return s;
}

// FNV-1a, 64 bits.
struct Hash {
  uint64_t h = 1469598103934665603ull;
  void Add(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  void Add(const std::string& s) { Add(s.data(), s.size()); }
};

// Every frame of the archive (all PNG members but the preview), in name
// order, decoded: name, size and RGBA pixels go into the hash.
std::pair<uint64_t, size_t> HashFrames(const ScratchDir& dir, const std::string& archive) {
  std::map<std::string, std::string> pngs;
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  if (z == nullptr) return {0, 0};
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, i, 0, &st) != 0) continue;
    const std::string name = st.name;
    if (!name.ends_with(".png") || name == "3d.png") continue;
    std::string data(st.size, '\0');
    if (zip_file_t* f = zip_fopen_index(z, i, 0)) {
      zip_fread(f, data.data(), st.size);
      zip_fclose(f);
    }
    pngs[name] = std::move(data);
  }
  zip_close(z);

  Hash hash;
  for (const auto& [name, png] : pngs) {
    WriteFile(dir / "decoded.png", png);
    auto [image, lerr] = img::LoadPix(dir / "decoded.png");
    EXPECT_FALSE(lerr) << name << ": " << lerr.message();
    hash.Add(name);
    hash.Add(&image.Width, sizeof image.Width);
    hash.Add(&image.Height, sizeof image.Height);
    hash.Add(image.Pix.data(), image.Pix.size());
  }
  return {hash.h, pngs.size()};
}

// A mask that varies across the frame, so every pixel's factor shows.
void WriteMask(const std::string& path, int64_t w, int64_t h) {
  img::RGBAImage m;
  m.Width = w;
  m.Height = h;
  m.Pix.resize(static_cast<size_t>(w * h * 4));
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      uint8_t* p = &m.Pix[static_cast<size_t>((y * w + x) * 4)];
      p[0] = p[1] = p[2] = static_cast<uint8_t>(128 + (x * 127) / w - (y * 60) / h);
      p[3] = 255;
    }
  }
  auto [size, err] = img::SaveToPngFile(path, m.View());
  ASSERT_FALSE(err) << err.message();
}

struct Case {
  const char* name;
  std::vector<std::string> args;  // after -f model.stl -w W -e H -r 50 -o out
  const char* profile;            // JSON, or null
  const char* printer;            // JSON, or null; a mask.png is written beside it
  size_t frames;
  uint64_t hash;
  // The frame's size; the mask is written at it.
  int64_t width = 400, height = 300;
};

TEST(FrameHashes, FramesLookAsTheyAlwaysHave) {
  const Case cases[] = {
      {"plain", {}, nullptr, nullptr, 40, 0xee4d83641658514eull},
      {"hard edges", {"--aa", "0"}, nullptr, nullptr, 40, 0x7ca266833c010f7eull},
      {"colour", {"--cr", "200", "--cg", "120", "--cb", "40"}, nullptr, nullptr, 40, 0x88a6c99bb56bb787ull},
      {"cross-layer", {}, R"({"AntiAlias3D": 1, "AntiAliasThreshold": 12})", nullptr, 40, 0x30030c731d4547bdull},
      {"dimming, elephant foot, second exposure",
       {},
       R"({"PixelDiming": 1, "DimAmount": 30, "DimWall": 3, "DimSkip": 1,
           "ElephantType": 2, "ElephantAmount": 180, "ElephantWall": 2, "ElephantLayers": 4,
           "ElephantMidExposure": 1, "SupportLayerNumber": 3})",
       nullptr, 43, 0xf0df71475728dc8aull},
      {"blank not black", {}, R"({"FillColor": "#e0e0e0", "BlankColor": "#303030"})", nullptr, 40,
       0x894d0e5cbb0892afull},
      {"mask", {}, nullptr, R"({"ProjectorWidth": 400, "ProjectorHeight": 300})", 40, 0xbe5c8b04d9a0bd51ull},
      {"mask, grey blank", {}, R"({"BlankColor": "#202020"})",
       R"({"ProjectorWidth": 400, "ProjectorHeight": 300})", 40, 0x2e2d9ce40960d717ull},
      // Recorded once the lens's interpolation weights summed to one: it
      // moves light and no longer dims it.
      {"lens", {}, nullptr, R"({"BarrelFactor": 0.3, "BarrelX": 180, "BarrelY": 160})", 40, 0x8f4b229d27f8cbd9ull},
      // Grey colours without the corrections that need RGBA are drawn on
      // one-byte frames; these were recorded from RGBA frames.
      {"threshold", {}, R"({"AntiAliasThreshold": 30})", nullptr, 40, 0xbbb5204d29731859ull},
      {"second exposure alone", {}, R"({"ElephantMidExposure": 1, "SupportLayerNumber": 3})",
       nullptr, 43, 0x779fcaf1c2eb2dd2ull},
      {"dark on light, hard edges", {"--aa", "0"},
       R"({"FillColor": "#000000", "BlankColor": "#ffffff"})", nullptr, 40, 0x3139a6b7bf51c9eeull},
      {"grey on grey, threshold", {},
       R"({"FillColor": "#c0c0c0", "BlankColor": "#101010", "AntiAliasThreshold": 20})", nullptr,
       40, 0x10937fc6dcac6d6eull},
      // Each correction alone and in the company it keeps, recorded before the
      // corrections learnt to work on one-byte frames.
      {"dimming alone", {"-d", "2", "-a", "20", "-l", "3"}, nullptr, nullptr, 40, 0x16f64029de1415b9ull},
      {"elephant foot, checkerboard", {},
       R"({"ElephantType": 1, "ElephantAmount": 100, "ElephantWall": 3, "ElephantLayers": 5})",
       nullptr, 40, 0x1fd5af48819f7048ull},
      {"lens, hard edges, grey blank", {"--aa", "0"}, R"({"BlankColor": "#202020", "IgnoreMask": 1})",
       R"({"BarrelFactor": -0.2, "BarrelX": 200, "BarrelY": 150})", 40, 0x210eed6eb4656293ull},
      // First recorded with the mask applied before the dimming: the mask
      // darkened the solid before the dimming looked for it, so nothing was
      // dimmed and the frames equalled the lens case above. The dimming now
      // finds the solid on the frame as drawn and the mask multiplies what
      // it leaves, so the frames differ from the lens case.
      {"lens after the mask and dimming", {"-d", "1", "-a", "40", "-l", "2"}, nullptr,
       R"({"ProjectorWidth": 400, "ProjectorHeight": 300, "BarrelFactor": 0.3, "BarrelX": 180,
           "BarrelY": 160})",
       40, 0x85c4069347b0706aull},
      {"hatching", {"-ht", "1", "-hg", "20", "-hw", "2", "-ho", "4", "-hb", "2", "-hc", "3"},
       nullptr, nullptr, 40, 0xb80ecf0f0221f7b8ull},
      {"hollow, mask and lens", {"-ht", "2", "-ho", "3", "-hb", "1", "-hc", "1"}, nullptr,
       R"({"ProjectorWidth": 400, "ProjectorHeight": 300, "BarrelFactor": 0.3, "BarrelX": 180,
           "BarrelY": 160})",
       40, 0x843cf4994b3d3d29ull},
      // Odd sizes: rows that end inside a word and inside a 16-pixel block,
      // and a checkerboard whose columns change parity from row to row.
      {"dimming, elephant foot and mask, odd size",
       {"-d", "2", "-a", "20", "-l", "8"},
       R"({"ElephantType": 2, "ElephantWall": 10, "ElephantLayers": 20, "ElephantAmount": 128})",
       R"({"ProjectorWidth": 397, "ProjectorHeight": 301})", 40, 0x201e1912adaa77eaull, 397, 301},
      {"checkerboards and mask, odd size", {"-d", "1", "-a", "35", "-l", "4"},
       R"({"ElephantType": 1, "ElephantWall": 3, "ElephantLayers": 6, "ElephantAmount": 90})",
       R"({"ProjectorWidth": 333, "ProjectorHeight": 257})", 40, 0xeae9517ee8a0a4d4ull, 333, 257},
      {"cross-layer, odd size", {}, R"({"AntiAlias3D": 1})", nullptr, 40, 0x6f4fcb1bdfaa53e3ull, 397, 301},
  };
  ScratchDir model;
  zorv::testing::WriteBinarySTL(Model(), model / "model.stl");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<std::string> args{"-f", model / "model.stl", "-w", std::to_string(c.width),
                                  "-e", std::to_string(c.height), "-r", "50", "-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.profile != nullptr) {
      WriteFile(dir / "profile.json", c.profile);
      args.insert(args.end(), {"--profile", "profile.json"});
    }
    if (c.printer != nullptr) {
      std::filesystem::create_directory(dir / "printer");
      WriteFile(dir / "printer/printer.json", c.printer);
      WriteMask(dir / "printer/mask.png", c.width, c.height);
      args.insert(args.end(), {"--printer", "printer/printer.json"});
    }
    const RunResult r = RunBinary(dir.Path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto [hash, frames] = HashFrames(dir, dir / "out.zip");
    EXPECT_EQ(frames, c.frames);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%016llx", static_cast<unsigned long long>(hash));
    EXPECT_EQ(hash, c.hash) << "frames hash " << hex;
  }
}

}  // namespace
}  // namespace zorv::zorvslicer::testing
