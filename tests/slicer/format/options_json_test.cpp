/*
 * Tests the JSON form of an Options record. EncodeOptionsJSON writes one line with a fixed key
 * order and with HTML characters escaped. Numbers appear in shortest form, empty parts as null,
 * layer lists sorted with no repeats, and the mask as Base64. WriteJSON produces the same text in
 * pieces through a callback and stops at the callback's first error. The helpers Float32JSON,
 * Float64JSON, LayerInfoJSON, EncodeJSON and Base64 are checked on their own with exact expected
 * texts.
 */
#include "slicer/format/options_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zorv::format {
namespace {

using Json = nlohmann::ordered_json;

// The keys of options.json, in order.
const std::vector<std::string> kKeys = {
    "File", "Type", "URL", "OutputPath", "XRes", "YRes", "PWidth", "PHeight", "ScaleFactor",
    "AntiAlias", "AntiAlias3D", "AntiAliasThreshold", "AutoCenter", "ImageRotate",
    "ImageMirror", "FillColor", "BlankColor", "StartLayer", "SplitProcessing", "FileSize",
    "SupportDepth", "SupportLayerNumber", "Thickness", "XOffset", "YOffset", "ZOffset",
    "XPixelSize", "YPixelSize", "Offset", "SupportOffset", "SliceFromZero", "BarrelFactor",
    "BarrelX", "BarrelY", "PlateID", "LayerCount", "Mask", "IgnoreMask", "AdaptSlicing",
    "AdaptSlicingMin", "AdaptSlicingMax", "AdaptExport", "Dimming", "Wall", "DimAmount",
    "DimSkip", "ElephantMidExposure", "ElephantType", "ElephantAmount", "ElephantWall",
    "ElephantLayers", "Hatching", "HatchingGap", "HatchingWall", "HatchingOuterWall",
    "HatchingTopCap", "HatchingBottomCap", "PreviewGenerate", "PreviewHeight", "PreviewWidth",
    "PreviewColor", "Running", "KillKey", "PauseKey", "Debug", "ExportType", "IsFaulty",
    "FaultyLayers", "OverhangLayers", "OverhangLayersIncomplete", "Corrupted", "LayerStatus", "Boundary", "Area", "MC",
    "DynamicThickness", "MultiThickness", "ExportPath", "NetworkSave"};

// ordered_json keeps keys in the order they were parsed, so this list shows the order they had in
// the text.
std::vector<std::string> Keys(const Json& j) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

// Every field set to a value of its own.
void Fill(Options& o) {
  // The angle brackets and the ampersand are there to be escaped.
  o.File = "models/<part> & co.stl";
  // This in-memory input must not appear anywhere in the output.
  o.Data = "SECRET-IN-MEMORY-CONTENT";
  o.Type = "stl";
  o.URL = "http://host/x";
  o.OutputPath = "frames";
  o.XRes = 50;
  o.YRes = 47.25;
  o.PWidth = 3840;
  o.PHeight = 2160;
  o.ScaleFactor = 0.1f;
  o.AntiAlias = true;
  o.AntiAlias3D = 3;
  o.AntiAliasThreshold = 0.3f;
  o.AutoCenter = 1;
  o.ImageRotate = 2;
  o.ImageMirror = 3;
  o.FillColor = {255, 254, 253, 252};
  o.BlankColor = {1, 2, 3, 4};
  o.StartLayer = 5;
  o.SplitProcessing = 6;
  o.FileSize = 1234567890123;
  o.SupportDepth = 25.5f;
  o.SupportLayerNumber = 7;
  o.Thickness = 0.1;
  o.XOffset = -12.75f;
  o.YOffset = 1e-7f;
  // 1e-7 and the largest float exercise the exponent forms.
  o.ZOffset = 3.4028235e38f;
  o.XPixelSize = 0.05;
  o.YPixelSize = 0.047;
  o.Offset = 1.1f;
  o.SupportOffset = 2.2f;
  o.SliceFromZero = true;
  o.BarrelFactor = 0.0001;
  o.BarrelX = 1920;
  o.BarrelY = -1080;
  o.PlateID = 77;
  o.LayerCount = 321;
  // A 1 x 1 mask of four RGBA bytes, expected below as an eight-character padded Base64 text.
  o.Mask = LightMask::FromRGBA(std::vector<uint8_t>{0, 1, 2, 255}, 1, 1);
  o.IgnoreMask = true;
  o.AdaptSlicing = 1;
  o.AdaptSlicingMin = 10;
  o.AdaptSlicingMax = 100.5f;
  o.AdaptExport = "adapt";
  o.Dimming = 2;
  o.Wall = 8;
  o.DimAmount = 204;
  // This exceeds the largest 32-bit signed int, so it reads back right only if written as
  // unsigned.
  o.DimSkip = 4000000000u;
  o.ElephantMidExposure = 1;
  o.ElephantType = 2;
  o.ElephantAmount = 0.7f;
  o.ElephantWall = 9;
  o.ElephantLayers = 10;
  o.Hatching = 1;
  o.HatchingGap = 11;
  o.HatchingWall = 12;
  o.HatchingOuterWall = 13;
  o.HatchingTopCap = 14;
  o.HatchingBottomCap = 15;
  o.PreviewGenerate = true;
  o.PreviewHeight = 480;
  o.PreviewWidth = 640;
  o.PreviewColor = "#ff8800";
  o.Running = true;
  o.KillKey = true;
  o.PauseKey = 1;
  o.Debug = true;
  o.ExportType = 1;
  o.IsFaulty = true;
  // Unsorted and with a repeat; it is expected as [3,9].
  o.FaultyLayers = {9, 3, 9};
  o.OverhangLayers = {4};
  o.Corrupted = true;
  // Expected with keys 3 then 12: numeric order, although as text "12" sorts before "3".
  o.LayerStatus = {{12, 2}, {3, 1}};
  o.Boundary = std::make_shared<boundary::Boundaries>();
  o.Boundary->Update(-1.5f, 0.1f, 0);
  // Two points spread the box to their per-axis minima and maxima, which are the Boundary values
  // checked below.
  o.Boundary->Update(10, 20.25f, 30);
  o.Area = std::make_shared<area::AreaStruct>();
  o.Area->PlateID = 77;
  o.Area->Folder = "FOLDER-NOT-WRITTEN";
  o.Area->Layers.resize(2);
  // Layers has two entries and these values land in the second, so layer 2 fills Layers[1] and
  // Layers[0] stays all zero.
  o.Area->Add(2, 10.5f, 0.1f, 0.05f, 3, 1, 2, 30, 40);
  o.Area->Kill = true;
  o.MC.StartX = 1;
  o.MC.StartY = 2;
  o.MC.Width = 100;
  o.MC.Height = 50;
  o.MC.X = {150, 270};
  o.MC.Y = {125, 125};
  o.MC.Gap = 7;
  o.MC.Count = 2;
  o.DynamicThickness = {0.05f, 0.15f};
  o.MultiThickness = "0-1:50";
  o.ExportPath = "out.zslice";
  o.NetworkSave = "http://printer/upload";
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(OptionsJSON, KeysInDeclarationOrder) {
  Options o;
  Fill(o);
  const std::string text = EncodeOptionsJSON(o);
  const Json parsed = Json::parse(text);
  // The key order must match exactly, not just the set of keys.
  EXPECT_EQ(Keys(parsed), kKeys);
  // A default record has the same keys.
  Options empty;
  // Empty parts are written as null or empty, never dropped.
  EXPECT_EQ(Keys(Json::parse(EncodeOptionsJSON(empty))), kKeys);
}

TEST(OptionsJSON, ValueFormsOfFilledRecord) {
  Options o;
  Fill(o);
  const std::string text = EncodeOptionsJSON(o);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // The first newline is the last character, so the output is one line ending in a newline.
  EXPECT_EQ(text.find('\n'), text.size() - 1);  // one line

  // Texts, with HTML characters escaped.
  EXPECT_TRUE(Contains(text, R"("File":"models/\u003cpart\u003e \u0026 co.stl",)")) << text;
  // In-memory input and the frames folder of the statistics are not written.
  EXPECT_FALSE(Contains(text, "SECRET-IN-MEMORY-CONTENT"));
  EXPECT_FALSE(Contains(text, "FOLDER-NOT-WRITTEN"));

  // Doubles and single-precision values in shortest form.
  for (const char* part : {
           R"("XRes":50,"YRes":47.25,)",
           R"("ScaleFactor":0.1,)",
           R"("AntiAliasThreshold":0.3,)",
           R"("SupportDepth":25.5,)",
           R"("Thickness":0.1,)",
           R"("XOffset":-12.75,"YOffset":1e-07,"ZOffset":3.4028235e+38,)",
           R"("XPixelSize":0.05,"YPixelSize":0.047,)",
           R"("Offset":1.1,"SupportOffset":2.2,)",
           R"("BarrelFactor":0.0001,)",
           R"("AdaptSlicingMin":10,"AdaptSlicingMax":100.5,)",
           R"("ElephantAmount":0.7,)",
           R"("DynamicThickness":[0.05,0.15],)",
       }) {
    // Single-precision fields come out in the shortest text that reads back as the same float, so
    // 0.1f appears as 0.1 and not as its widened double.
    EXPECT_TRUE(Contains(text, part)) << part << "\n" << text;
  }
  // Integers, small unsigned values, bools, colours.
  for (const char* part : {
           R"("PWidth":3840,"PHeight":2160,)",
           R"("AntiAlias":true,"AntiAlias3D":3,)",
           R"("AutoCenter":1,"ImageRotate":2,"ImageMirror":3,)",
           R"("FillColor":{"R":255,"G":254,"B":253,"A":252},"BlankColor":{"R":1,"G":2,"B":3,"A":4},)",
           R"("FileSize":1234567890123,)",
           R"("BarrelX":1920,"BarrelY":-1080,)",
           R"("DimAmount":204,"DimSkip":4000000000,)",
           R"("Running":true,"KillKey":true,"PauseKey":1,)",
       }) {
    EXPECT_TRUE(Contains(text, part)) << part << "\n" << text;
  }
  // Mask, lists, status, bounds, statistics, layout.
  for (const char* part : {
           R"("Mask":"AAEC/w==",)",
           // Layer lists are sorted, each layer once.
           R"("FaultyLayers":[3,9],"OverhangLayers":[4],"OverhangLayersIncomplete":false,)",
           R"("LayerStatus":{"3":1,"12":2},)",
           R"("Boundary":{"Xmin":-1.5,"Xmax":10,"Ymin":0.1,"Ymax":20.25,"Zmin":0,"Zmax":30},)",
           R"("Area":{"PlateID":77,"Layers":[{"TotalSolidArea":0,"LargestArea":0,"SmallestArea":0,"MinX":0,"MinY":0,"MaxX":0,"MaxY":0,"AreaCount":0},{"TotalSolidArea":10.5,"LargestArea":0.1,"SmallestArea":0.05,"MinX":1,"MinY":2,"MaxX":30,"MaxY":40,"AreaCount":3}],"Kill":true},)",
           R"("MC":{"StartX":1,"StartY":2,"Width":100,"Height":50,"X":[150,270],"Y":[125,125],"Gap":7,"Count":2},)",
           R"("NetworkSave":"http://printer/upload"})",
       }) {
    EXPECT_TRUE(Contains(text, part)) << part << "\n" << text;
  }
}

// The mask's text is written into options.json and the report as it is
// made, in pieces, in place of a stand-in: the result is the text of the
// whole value, whatever the texts around it hold, and a writer's failure
// ends the writing.
TEST(OptionsJSON, MaskTextWrittenInPiecesIsTheWholeText) {
  Options o;
  Fill(o);
  // Rows of 5 pixels leave 2 bytes over to each next row, and the last row
  // ends in padding.
  std::vector<uint8_t> rgba;
  // 5 x 7 pixels of 4 bytes make 140 bytes. Since 140 = 3 * 46 + 2, the Base64 text ends in one
  // '='. Each 20-byte row is 6 groups of three with 2 bytes carried into the next row.
  for (int i = 0; i < 5 * 7 * 4; ++i) rgba.push_back(static_cast<uint8_t>(i * 37 + 11));
  o.Mask = LightMask::FromRGBA(rgba, 5, 7);
  // The whole value, encoded in one go, is the reference for the piecewise output.
  const std::string whole = EncodeJSON(OptionsJSON(o));
  ASSERT_TRUE(Contains(whole, "\"Mask\":\"" + Base64(rgba.data(), rgba.size()) + "\""));
  // Texts that spell the stand-in's key and value, as a user might name things.
  for (const std::string text :
       {std::string("adapt"), std::string("\"Mask\":\"\x01mask\x01\""),
        std::string("\x01mask\x01"), std::string("{\"Mask\":\"\x01mask\x01\"}")}) {
    SCOPED_TRACE(text);
    // Both text fields get the same text, which resembles the Mask entry; the output must still
    // equal the reference for each such text.
    o.AdaptExport = text;
    o.PreviewColor = text;
    const std::string want = EncodeJSON(OptionsJSON(o));
    // The one-call encoder must give the reference text for every one of these.
    EXPECT_EQ(EncodeOptionsJSON(o), want);
    std::vector<std::string> pieces;
    // The callback keeps each piece and reports no error, so WriteJSON returns none.
    EXPECT_FALSE(WriteJSON(OptionsJSONWithoutMaskText(o), o.Mask, [&](std::string_view piece) {
      pieces.emplace_back(piece);
      return Error();
    }));
    std::string joined;
    for (const std::string& piece : pieces) joined += piece;
    // Joined in order, the pieces are exactly the reference.
    EXPECT_EQ(joined, want);
    EXPECT_GT(pieces.size(), 3u);  // the text before, the mask's rows, the text after
  }
  // No mask: the value as it is.
  o.Mask = LightMask();
  // With an empty mask, both encoders agree as well.
  EXPECT_EQ(EncodeOptionsJSON(o), EncodeJSON(OptionsJSON(o)));

  o.Mask = LightMask::FromRGBA(rgba, 5, 7);
  int calls = 0;
  const Error err = WriteJSON(OptionsJSONWithoutMaskText(o), o.Mask, [&](std::string_view) {
    // The third call fails.
    return ++calls == 3 ? Error("disk full") : Error();
  });
  EXPECT_TRUE(err);
  // WriteJSON returns that failure and makes no further call.
  EXPECT_EQ(calls, 3);
}

TEST(OptionsJSON, EmptyPartsAreNull) {
  Options o;
  const Json j = Json::parse(EncodeOptionsJSON(o));
  // An empty mask, layer status, bounds, statistics and thickness list are each written as null.
  for (const char* key : {"Mask", "LayerStatus", "Boundary", "Area", "DynamicThickness"}) {
    EXPECT_TRUE(j[key].is_null()) << key;
  }
  // Layer lists are lists even when empty: a reader counts them without a
  // special case for null.
  for (const char* key : {"FaultyLayers", "OverhangLayers"}) {
    EXPECT_TRUE(j[key].is_array() && j[key].empty()) << key;
  }
  // MC's empty lists are null while its numbers are zero.
  EXPECT_TRUE(j["MC"]["X"].is_null());
  EXPECT_TRUE(j["MC"]["Y"].is_null());
  EXPECT_EQ(j["MC"]["Gap"], 0);
  EXPECT_EQ(j["PauseKey"], 0);
  EXPECT_EQ(j["Running"], false);

  // Statistics without layers, and the bounds of an empty box.
  o.Area = std::make_shared<area::AreaStruct>();
  o.Boundary = std::make_shared<boundary::Boundaries>();
  const std::string text = EncodeOptionsJSON(o);
  // Statistics with no layers write Layers as null.
  EXPECT_TRUE(Contains(text, R"("Area":{"PlateID":0,"Layers":null,"Kill":false})")) << text;
  // An empty box starts with the largest float as its minimum and its negation as its maximum.
  EXPECT_TRUE(Contains(text, R"("Xmin":3.4028235e+38,"Xmax":-3.4028235e+38)")) << text;
}

TEST(OptionsJSON, NumberForms) {
  struct Case {
    Json value;
    const char* text;
  };
  // Float32JSON writes the shortest text that reads back as the same float. NaN and infinity,
  // which JSON cannot hold, become null.
  const Case cases[] = {
      {Float32JSON(0.1f), "0.1"},
      {Float32JSON(1.0f), "1"},
      {Float32JSON(-2.5f), "-2.5"},
      {Float32JSON(16777216.0f), "16777216"},
      {Float32JSON(1e20f), "1e+20"},
      {Float32JSON(0.05f), "0.05"},
      {Float32JSON(1.17549435e-38f), "1.1754944e-38"},
      {Float32JSON(std::numeric_limits<float>::quiet_NaN()), "null"},
      {Float32JSON(std::numeric_limits<float>::infinity()), "null"},
      {Float64JSON(0.1), "0.1"},
      {Float64JSON(50.0), "50"},
      {Float64JSON(-7.0), "-7"},
      {Float64JSON(0.1f), "0.10000000149011612"},  // a float widened is not shortened
      {Float64JSON(9007199254740992.0), "9.007199254740992e+15"},  // 2^53: not every integer is exact here
      {Float64JSON(std::nan("")), "null"},
  };
  // dump() gives each value's exact text.
  for (const auto& c : cases) EXPECT_EQ(c.value.dump(), c.text);
}

TEST(OptionsJSON, LayerInfoKeys) {
  // The eight initializers fill the fields in the order of the keys expected below.
  area::LayerInfo info{1.5f, 1.25f, 0.25f, 1, 2, 3, 4, 5};
  EXPECT_EQ(EncodeJSON(LayerInfoJSON(info)),
            R"({"TotalSolidArea":1.5,"LargestArea":1.25,"SmallestArea":0.25,"MinX":1,"MinY":2,"MaxX":3,"MaxY":4,"AreaCount":5})"
            "\n");
}

TEST(EncodeJSON, EscapesForWebPagesAndSurvivesBadText) {
  Json j = Json::object();
  j["html"] = "<b>&</b>";
  j["separators"] = "a\xE2\x80\xA8" "b\xE2\x80\xA9";
  // An invalid byte is replaced in the output instead of failing the encode.
  j["bad"] = "x\xFFy";
  j["quote"] = "say \"hi\"\n";
  const std::string text = EncodeJSON(j);
  EXPECT_EQ(text,
            "{\"html\":\"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\","
            "\"separators\":\"a\\u2028b\\u2029\","
            "\"bad\":\"x\xEF\xBF\xBDy\","
            "\"quote\":\"say \\\"hi\\\"\\n\"}\n");
  // The escaped text reads back as the original strings.
  const Json back = Json::parse(text);
  EXPECT_EQ(back["html"], "<b>&</b>");
  EXPECT_EQ(back["separators"], "a\xE2\x80\xA8" "b\xE2\x80\xA9");
}

TEST(Base64, StandardAlphabetWithPadding) {
  auto enc = [](const std::string& s) {
    return Base64(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  // Empty input gives empty text. One or two bytes left over give two or one '=' of padding.
  EXPECT_EQ(enc(""), "");
  EXPECT_EQ(enc("f"), "Zg==");
  EXPECT_EQ(enc("fo"), "Zm8=");
  EXPECT_EQ(enc("foo"), "Zm9v");
  EXPECT_EQ(enc("foob"), "Zm9vYg==");
  EXPECT_EQ(enc("fooba"), "Zm9vYmE=");
  EXPECT_EQ(enc("foobar"), "Zm9vYmFy");
  // Exercises the + and / characters of the standard alphabet.
  EXPECT_EQ(enc(std::string("\xfb\xff\xbf", 3)), "+/+/");
}

}  // namespace
}  // namespace zorv::format
