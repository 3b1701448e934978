#include "zorvslicer/html_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spng.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "cmd/zorvslicer/page_data.h"
#include "slicer/renderer/thumb/picture.h"

namespace zorv::zorvslicer {
namespace {

using testing::Unbase64;

using ::testing::HasSubstr;
using ::testing::Not;

// A finished job of n layers, 50 µm each, whose layer i cures i mm² and
// whose thumbnails are squares growing with the layer.
std::unique_ptr<format::Options> Job(int64_t n) {
  auto o = std::make_unique<format::Options>();
  o->LayerCount = n;
  o->Thickness = 50;
  o->PWidth = 1920;
  o->PHeight = 1080;
  o->XRes = o->YRes = 50;
  o->Area = std::make_shared<area::AreaStruct>();
  o->Area->Resize(size_t(n));
  o->Area->Thumbs.resize(size_t(n));
  for (int64_t i = 1; i <= n; ++i) {
    o->Area->SetCured(i, double(i));
    area::Thumb t;
    t.Made = true;
    t.Step = 4;
    t.X0 = 10;
    t.Y0 = 20;
    t.Width = t.Height = 2 + i;
    t.Grey.assign(size_t(t.Width * t.Height), 255);
    o->Area->SetThumb(i, t);
  }
  return o;
}

PageFacts Facts(const format::Options& o) {
  PageFacts f;
  f.Input = "part.stl";
  f.Summary.Layers = o.LayerCount;
  f.Summary.VolumeMl = 1.25;
  return f;
}

nlohmann::json DataOf(const std::string& page) {
  const std::string open = "<script type=\"application/json\" id=\"layer-data\">";
  const size_t a = page.find(open);
  const size_t b = page.find("</script>", a);
  EXPECT_NE(a, std::string::npos);
  return nlohmann::json::parse(page.substr(a + open.size(), b - a - open.size()));
}

// The size of a PNG picture from its header.
std::pair<uint32_t, uint32_t> PngSize(const std::string& png) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  spng_ihdr ihdr{};
  EXPECT_EQ(spng_get_ihdr(ctx.get(), &ihdr), 0);
  return {ihdr.width, ihdr.height};
}

TEST(LayerPage, OnePointPerLayerWithOverhangsAndFaultsMarked) {
  auto o = Job(12);
  o->OverhangLayers = {7, 3, 7};
  o->FaultyLayers = {5};
  PageFacts f = Facts(*o);
  f.Summary.Overhangs = {3, 7};
  const std::string page = LayerPage(*o, f);
  const std::regex point("<circle class=\"([a-z ]+)\" data-layer=\"([0-9]+)\"");
  std::vector<int> layers, overhangs, faulty;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), point); it != std::sregex_iterator(); ++it) {
    const int layer = std::stoi((*it)[2]);
    layers.push_back(layer);
    if ((*it)[1].str().find("overhang") != std::string::npos) overhangs.push_back(layer);
    if ((*it)[1].str().find("faulty") != std::string::npos) faulty.push_back(layer);
  }
  EXPECT_EQ(layers.size(), 12u);
  EXPECT_EQ(layers.front(), 1);
  EXPECT_EQ(layers.back(), 12);
  EXPECT_EQ(overhangs, (std::vector<int>{3, 7}));
  EXPECT_EQ(faulty, (std::vector<int>{5}));
  EXPECT_THAT(page, HasSubstr("<td>Overhang layers</td><td>2: 3, 7</td>"));
  EXPECT_THAT(page, HasSubstr("<td>Faulty layers</td><td>1: 5</td>"));
  EXPECT_THAT(page, HasSubstr("12 of 50 \u00b5m"));
  // Uniform layers: no thickness line.
  EXPECT_THAT(page, Not(HasSubstr("id=\"thickness\"")));

  const nlohmann::json d = DataOf(page);
  EXPECT_EQ(d["layers"], 12);
  EXPECT_DOUBLE_EQ(d["top_mm"][11].get<double>(), 0.6);
  EXPECT_DOUBLE_EQ(d["area_mm2"][4].get<double>(), 5);
}

// Every layer's picture is cropped to the rectangle all parts lie in, so
// the layers stand still while one browses them.
TEST(LayerPage, PicturesShareThePartsRectangle) {
  auto o = Job(6);
  const nlohmann::json d = DataOf(LayerPage(*o, Facts(*o)));
  ASSERT_EQ(d["picture"].size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    const int at = d["picture"][i];
    ASSERT_GE(at, 0);
    const auto [w, h] = PngSize(Unbase64(d["pictures"][size_t(at)]));
    EXPECT_EQ(w, 8u);  // the largest thumbnail: 2 + 6
    EXPECT_EQ(h, 8u);
  }
  // Alike layers share one picture.
  auto same = Job(4);
  for (int64_t i = 1; i <= 4; ++i) same->Area->SetThumb(i, same->Area->Thumbs[0]);
  const nlohmann::json e = DataOf(LayerPage(*same, Facts(*same)));
  EXPECT_EQ(e["pictures"].size(), 1u);
  EXPECT_EQ(e["picture"], (nlohmann::json{0, 0, 0, 0}));
}

// The pictures the layer workers made stand each at its own place in the
// box the layers share; when one is missing, the page makes them all again
// from the thumbnails, each of the whole box.
TEST(LayerPage, MadePicturesStandAtTheirPlaceInTheBox) {
  auto o = Job(6);
  area::Thumb blank;
  blank.Made = true;
  blank.Step = 4;
  o->Area->SetThumb(3, blank);
  area::Thumb moved = o->Area->Thumbs[5];
  moved.X0 = 13;
  moved.Y0 = 25;
  o->Area->SetThumb(6, moved);
  const std::atomic<int64_t> none{0};
  for (int64_t i = 1; i <= 6; ++i) {
    area::Thumb t = o->Area->Thumbs[size_t(i - 1)];
    thumb::MakePicture(t, none);
    ASSERT_FALSE(t.Png.empty()) << "layer " << i;
    o->Area->SetThumb(i, std::move(t));
  }
  const nlohmann::json d = DataOf(LayerPage(*o, Facts(*o)));
  EXPECT_EQ(d["box"], (nlohmann::json{11, 13}));  // squares 10..21 by 20..33
  const auto placeOf = [&](size_t layer) {
    const int at = d["picture"][layer - 1];
    EXPECT_GE(at, 0);
    const auto [w, h] = PngSize(Unbase64(d["pictures"][size_t(at)]));
    const nlohmann::json place = d["place"][size_t(at)];
    EXPECT_EQ(place[2], w) << "layer " << layer;
    EXPECT_EQ(place[3], h) << "layer " << layer;
    return place;
  };
  EXPECT_EQ(placeOf(1), (nlohmann::json{0, 0, 3, 3}));
  EXPECT_EQ(placeOf(3), (nlohmann::json{0, 0, 1, 1}));  // blank: one blank pixel
  EXPECT_EQ(placeOf(5), (nlohmann::json{0, 0, 7, 7}));
  EXPECT_EQ(placeOf(6), (nlohmann::json{3, 5, 8, 8}));

  o->Area->Thumbs[1].Png.clear();
  const nlohmann::json e = DataOf(LayerPage(*o, Facts(*o)));
  for (size_t i = 0; i < 6; ++i) {
    const int at = e["picture"][i];
    ASSERT_GE(at, 0);
    EXPECT_EQ(PngSize(Unbase64(e["pictures"][size_t(at)])), (std::pair<uint32_t, uint32_t>{11, 13}));
    EXPECT_EQ(e["place"][size_t(at)], (nlohmann::json{0, 0, 11, 13}));
  }
}

TEST(LayerPage, VaryingThicknessesAreDrawnAndSummarised) {
  auto o = Job(4);
  o->DynamicThickness = {0.025f, 0.05f, 0.15f, 0.25f};
  const std::string page = LayerPage(*o, Facts(*o));
  EXPECT_THAT(page, HasSubstr("id=\"thickness\""));
  EXPECT_THAT(page, HasSubstr("4 of 25\u2013100 \u00b5m"));
  const nlohmann::json d = DataOf(page);
  ASSERT_TRUE(d.contains("thick_um"));
  EXPECT_NEAR(d["thick_um"][2].get<double>(), 100, 1e-3);
}

TEST(LayerPage, SummaryEstimateFailureAndNothingFromElsewhere) {
  auto o = Job(3);
  PageFacts f = Facts(*o);
  f.Input = "a <b> & \"c\".stl";
  f.Summary.PrintSeconds = 3 * 3600 + 125;
  f.Summary.ResinCost = 2.345;
  f.Summary.Measured = true;
  f.Summary.SizeMM[0] = 10;
  f.Summary.SizeMM[1] = 20;
  f.Summary.SizeMM[2] = 0.15;
  f.Failed = true;
  f.Outcome = "layer 2 could not be saved.";
  const std::string page = LayerPage(*o, f);
  EXPECT_THAT(page, HasSubstr("<td>Print time</td><td>3 h 02 min (estimate)</td>"));
  EXPECT_THAT(page, HasSubstr("<td>Resin cost</td><td>2.35</td>"));
  EXPECT_THAT(page, HasSubstr("10.00 \u00d7 20.00 \u00d7 0.15 mm"));
  EXPECT_THAT(page, HasSubstr("The job failed: layer 2 could not be saved."));
  EXPECT_THAT(page, HasSubstr("a &lt;b&gt; &amp; &quot;c&quot;.stl"));
  EXPECT_THAT(page, Not(HasSubstr("<b>")));
  // No address anywhere a browser would load from.
  EXPECT_THAT(page, Not(HasSubstr("http:")));
  EXPECT_THAT(page, Not(HasSubstr("https:")));
  EXPECT_THAT(page, Not(HasSubstr("src=\"//")));
  EXPECT_THAT(page, Not(HasSubstr("src=\"/")));
  EXPECT_THAT(page, Not(HasSubstr("@import")));

  PageFacts plain = Facts(*o);
  const std::string ok = LayerPage(*o, plain);
  EXPECT_THAT(ok, Not(HasSubstr("The job failed")));
  EXPECT_THAT(ok, Not(HasSubstr("Print time")));
  EXPECT_THAT(ok, Not(HasSubstr("Resin cost")));
}

// Text that would end the data's script element stays inside it.
TEST(LayerPage, DataCannotCloseItsScript) {
  auto o = Job(2);
  o->FaultyLayers = {};
  PageFacts f = Facts(*o);
  f.Input = "</script><script>alert(1)</script>.stl";
  const std::string page = LayerPage(*o, f);
  EXPECT_THAT(page, Not(HasSubstr("<script>alert")));
}

// A side x side thumbnail of noise, which no compressor packs.
area::Thumb NoiseThumb(int64_t side, std::mt19937& rng) {
  area::Thumb t;
  t.Made = true;
  t.Step = 1;
  t.Width = t.Height = side;
  t.Grey.resize(size_t(side * side));
  for (auto& v : t.Grey) v = uint8_t(rng());
  return t;
}

// Thumbnails that do not compress (noise) are halved until the pictures fit
// the page's budget: the page stays small enough to open.
TEST(LayerPage, PicturesStayWithinTheBudget) {
  constexpr int64_t n = 300, side = 320;
  auto o = Job(n);
  std::mt19937 rng(7);
  for (int64_t i = 1; i <= n; ++i) {
    area::Thumb t = NoiseThumb(side, rng);
    o->Area->SetThumb(i, std::move(t));
  }
  const std::string page = LayerPage(*o, Facts(*o));
  // 300 pictures of 320 x 320 noise take 15 MB at 4 bits a pixel; the
  // budget is 12 MiB of pictures, 16 MiB once written as text.
  EXPECT_LT(page.size(), size_t(17) << 20);
  const nlohmann::json d = DataOf(page);
  const auto [w, h] = PngSize(Unbase64(d["pictures"][0]));
  EXPECT_EQ(w, 160u);
  EXPECT_EQ(h, 160u);
}

// The same when the workers made the pictures and kept only them: the
// page reads the thumbnails back from the pictures and makes them again.
TEST(LayerPage, PicturesMadeByTheWorkersStayWithinTheBudget) {
  constexpr int64_t n = 300, side = 320;
  auto o = Job(n);
  std::mt19937 rng(7);
  std::atomic<int64_t> made{0};
  for (int64_t i = 1; i <= n; ++i) {
    area::Thumb t = NoiseThumb(side, rng);
    thumb::MakePicture(t, made);
    if (!t.Png.empty()) t.Grey.clear();  // the picture stands for them
    made += int64_t(t.Png.size());
    o->Area->SetThumb(i, std::move(t));
  }
  const std::string page = LayerPage(*o, Facts(*o));
  EXPECT_LT(page.size(), size_t(17) << 20);
  const nlohmann::json d = DataOf(page);
  ASSERT_EQ(d["picture"].size(), size_t(n));
  for (size_t i = 0; i < size_t(n); ++i) ASSERT_GE(d["picture"][i], 0) << "layer " << i + 1;
  const auto [w, h] = PngSize(Unbase64(d["pictures"][0]));
  EXPECT_EQ(w, 160u);
  EXPECT_EQ(h, 160u);
}

TEST(GreyPng, SixteenShadesTwoPixelsAByte) {
  std::vector<uint8_t> grey = {0, 17, 34, 255, 128, 3};
  const std::string png = thumb::GreyPng(grey, 3, 2);
  ASSERT_FALSE(png.empty());
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  std::vector<uint8_t> out(6);
  ASSERT_EQ(spng_decode_image(ctx.get(), out.data(), out.size(), SPNG_FMT_G8, 0), 0);
  // Each value to the nearest of 0, 17, ..., 255.
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 17, 34, 255, 136, 0}));
  EXPECT_TRUE(thumb::GreyPng(grey, 4, 2).empty());
}

}  // namespace
}  // namespace zorv::zorvslicer
