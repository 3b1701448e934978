/*
 * Runs the STL reader end to end. Each test builds a Job around a file written by the mesh
 * fixtures, runs Parse or Info on an STL bound to the job's engine, and checks the triangles,
 * bounds, layer count and log lines the job ends up with. Parse fills the job's triangle store and
 * bounds, while Info only measures bounds and layer count. The helpers compare stored facets up to
 * rotation and compare bounds field by field. The cases cover binary and ASCII input, wrong facet
 * counts, height bands, non-finite coordinates, unreadable paths, malformed vertex lines and a
 * save-and-reload round trip.
 */
#include "slicer/format/stl/stl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "base/input_error.h"
#include "threed/mesh/mesh_fixtures.h"
#include "test_job.h"

namespace zorv::stl {
namespace {

using meshtest::Facet;
using meshtest::Job;
using meshtest::LogCapture;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// kBig marks the untouched box in ExpectEmptyBounds: each min at the largest float and each max at
// its negation, so the box holds no point.
constexpr float kBig = std::numeric_limits<float>::max();

// Every facet of want is stored (as the same triangle, any rotation), in
// order, and nothing else is.
void ExpectFacets(const tri::Tris& t, const std::vector<Facet>& want) {
  // This assert stops the loop before Tri(i) is indexed past the stored count.
  ASSERT_EQ(t.Len(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(meshtest::SameFacet(t.Tri(i), want[i])) << "triangle " << i;
    EXPECT_LE(t.Tri(i)[0].Z, t.Tri(i)[1].Z);  // stored from its lowest corner
    EXPECT_LE(t.Tri(i)[0].Z, t.Tri(i)[2].Z);
  }
}

void ExpectBounds(const boundary::Boundaries& b, float x0, float x1, float y0, float y1, float z0,
                  float z1) {
  EXPECT_EQ(b.Xmin, x0);
  EXPECT_EQ(b.Xmax, x1);
  EXPECT_EQ(b.Ymin, y0);
  EXPECT_EQ(b.Ymax, y1);
  EXPECT_EQ(b.Zmin, z0);
  EXPECT_EQ(b.Zmax, z1);
}

void ExpectEmptyBounds(const boundary::Boundaries& b) {
  ExpectBounds(b, kBig, -kBig, kBig, -kBig, kBig, -kBig);
}

TEST(STLParse, BinaryCube) {
  LogCapture log;
  Job job(meshtest::WriteFile("cube.stl", meshtest::BinarySTL(meshtest::Cube())));
  STL reader(*job.engine);
  // Parse hands back the job's own triangle store, not a new one.
  tri::Tris* t = reader.Parse(0, 0);
  ASSERT_EQ(t, &job.Tris());
  ExpectFacets(*t, meshtest::Cube());
  EXPECT_EQ(t->TriCount, 12u);
  EXPECT_EQ(t->V.size(), 8u);  // corners shared by facets are one vertex
  EXPECT_EQ(t->Sort.size(), 0u);  // loading ended
  ExpectBounds(job.Bounds(), 0, 10, 0, 10, 0, 10);
  EXPECT_EQ(job.options.LayerCount, 100);  // 10 mm at 100 µm
  EXPECT_EQ(job.options.State.OFile, nullptr);  // opened and closed by Parse
  EXPECT_TRUE(log.Has("STL", "Notice", "Start Preparing Memory Structure"));
  EXPECT_TRUE(log.Has("STL", "Notice", "Start Reading Binary STL File"));
  // The notice carries 12 triangles and the cube's 8 shared vertices.
  EXPECT_TRUE(log.Has("TRI", "Notice", "Triangles arranged 12 Details 12 8"));
}

TEST(STLParse, BinaryWhoseHeaderSaysSolid) {
  // Thirty identical facets behind a header that begins with "solid" are still read as binary, and
  // their identical corners merge into three vertices.
  std::vector<Facet> facets(30, {{{-1, -2, -3}, {1, 2, 3}, {4, 5, 6}}});
  Job job(meshtest::WriteFile("solid.stl", meshtest::BinarySTL(facets, -1, "solid part")));
  STL(*job.engine).Parse(0, 0);
  ExpectFacets(job.Tris(), facets);
  EXPECT_EQ(job.Tris().V.size(), 3u);
}

TEST(STLParse, FacetCountBeyondTheFileLoadsCompleteFacets) {
  LogCapture log;
  // The header announces 100 facets, but only the cube's 12 are written.
  std::string bytes = meshtest::BinarySTL(meshtest::Cube(), 100);
  // 84 bytes of header and count plus 50 per facet gives 84 + 250 + 20 = 354 bytes: five whole
  // facets, with the sixth cut 20 bytes in and dropped.
  bytes.resize(84 + 5 * 50 + 20);  // five whole facets and part of a sixth
  const std::string path = meshtest::WriteFile("short.stl", bytes);
  Job job(path);
  STL(*job.engine).Parse(0, 0);
  const std::vector<Facet> cube = meshtest::Cube();
  const std::vector<Facet> five(cube.begin(), cube.begin() + 5);
  ExpectFacets(job.Tris(), five);
  EXPECT_EQ(job.Tris().TriCount, 5u);
  // The warning names the announced count, the loaded count and the path.
  EXPECT_TRUE(log.Has("STL", "Warning", "File holds fewer facets than its header announces 100 5 " + path))
      << log.All();
}

TEST(STLParse, HugeFacetCountAllocatesOnlyWhatTheFileHolds) {
  std::string bytes = meshtest::BinarySTL(meshtest::Cube(), 4000000000);
  const std::string path = meshtest::WriteFile("huge.stl", bytes);
  Job job(path);
  STL(*job.engine).Parse(0, 0);
  ExpectFacets(job.Tris(), meshtest::Cube());
  // These capacity limits show that the reserve follows the file size, not the four billion in the
  // header: three indices per stored facet and the cube's eight corners.
  EXPECT_LE(job.Tris().T.capacity(), 3u * 12);
  EXPECT_LE(job.Tris().V.capacity(), 8u);
}

TEST(STLParse, BandsKeepFacetsTouchingTheRange) {
  const std::vector<Facet> facets = {
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}},     // wholly below 2
      {{{0, 0, 1}, {1, 0, 2}, {0, 1, 3}}},     // crosses zFrom
      {{{0, 0, 4}, {1, 0, 4}, {0, 1, 4}}},     // lies exactly on zTo
      {{{0, 0, 4.5f}, {1, 0, 5}, {0, 1, 6}}},  // wholly above 4
      {{{0, 0, 2}, {1, 0, 3}, {0, 1, 4}}},     // inside
      {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1.99f}}}, // below: all three under zFrom
  };
  Job job(meshtest::WriteFile("bands.stl", meshtest::BinarySTL(facets)));
  // With SplitProcessing set, Parse(2, 4) keeps only facets whose Z range meets [2, 4], with both
  // ends included.
  job.options.SplitProcessing = 2;
  STL(*job.engine).Parse(2, 4);
  // Facet 1 crosses 2, facet 2 lies flat at 4 and facet 4 spans 2 to 4; facet 3 starts at 4.5 and
  // facet 5 tops out at 1.99.
  ExpectFacets(job.Tris(), {facets[1], facets[2], facets[4]});
  EXPECT_EQ(job.Tris().TriCount, 6u);  // every facet the file holds
  ExpectBounds(job.Bounds(), 0, 1, 0, 1, 0, 6);  // bounds see all of them
}

TEST(STLParse, NonFiniteCoordinatesAreSkippedAndReported) {
  LogCapture log;
  std::vector<Facet> facets = meshtest::Cube();
  // One bad facet sits in the middle and one at the end, so a skip must not shift the facets that
  // follow.
  facets.insert(facets.begin() + 3, Facet{{{0, 0, 0}, {kNaN, 1, 1}, {2, 2, 2}}});
  facets.push_back(Facet{{{50, 50, 50}, {0, kInf, 0}, {0, 0, -kInf}}});
  const std::string path = meshtest::WriteFile("nan.stl", meshtest::BinarySTL(facets));
  Job job(path);
  STL(*job.engine).Parse(0, 0);
  ExpectFacets(job.Tris(), meshtest::Cube());
  // TriCount leaves out skipped non-finite facets, unlike band filtering, which still counts the
  // facets it drops.
  EXPECT_EQ(job.Tris().TriCount, 12u);
  // The finite corner (50, 50, 50) still counts for the bounds; the others not.
  ExpectBounds(job.Bounds(), 0, 50, 0, 50, 0, 50);
  EXPECT_TRUE(log.Has("STL", "Warning", "Triangles with NaN or infinite coordinates were skipped 2 " + path))
      << log.All();
}

TEST(STLParse, UnreadableInputsAreReportedByName) {
  // A directory gets past opening, so it yields the read error rather than the open error.
  const std::string dir = meshtest::TempPath("stl-folder");
  std::filesystem::create_directories(dir);
  // An 80-byte file has no four-byte facet count, so it is too short, just like the empty and
  // three-byte files.
  struct Case {
    std::string name;
    std::string path;
    std::string level, text;
  } cases[] = {
      {"empty file", meshtest::WriteFile("empty.stl", ""), "Error", "File is too short to be an STL file"},
      {"three bytes", meshtest::WriteFile("three.stl", "sol"), "Error", "File is too short to be an STL file"},
      {"header only", meshtest::WriteFile("header.stl", std::string(80, 'x')), "Error",
       "File is too short to be an STL file"},
      {"directory", dir, "Error", "File could not be read to its end"},
      {"missing file", meshtest::TempPath("no-such.stl"), "Error", "STL Problem open "},
  };
  for (const auto& c : cases) {
    LogCapture log;
    Job job(c.path);
    STL reader(*job.engine);
    tri::Tris* t = reader.Parse(0, 0);
    // Parse returns an empty but usable store on each failure; t is used directly.
    EXPECT_EQ(t->Len(), 0u) << c.name;
    EXPECT_TRUE(log.Has("STL", c.level, c.text)) << c.name << "\n" << log.All();
    // The path is checked apart from the message text, so every error must name it.
    EXPECT_TRUE(log.Has("STL", c.level, c.path)) << c.name << "\n" << log.All();
  }
}

TEST(STLParse, AsciiFacets) {
  const std::vector<Facet> cube = meshtest::Cube();
  Job job(meshtest::WriteFile("cube-ascii.stl", meshtest::AsciiSTL(cube)));
  LogCapture log;
  STL(*job.engine).Parse(0, 0);
  ExpectFacets(job.Tris(), cube);
  EXPECT_EQ(job.Tris().TriCount, 12u);
  // Shared corners merge in ASCII input just as they do in binary.
  EXPECT_EQ(job.Tris().V.size(), 8u);
  ExpectBounds(job.Bounds(), 0, 10, 0, 10, 0, 10);
  EXPECT_TRUE(log.Has("STL", "Notice", "Start Reading ASCII STL File"));
}

TEST(STLParse, AsciiLineRules) {
  // Covers CRLF endings, tabs, blank lines, a fourth vertex in a loop, a float overflow, a loop
  // closed only by the next "outer", a leading plus sign and a final line with no line feed.
  const std::string text =
      "solid odd\r\n"
      "facet normal 0 0 1\r\n"
      "  outer loop\r\n"
      "\tvertex 0 0 0\r\n"
      "\tvertex 1 0 0\r\n"
      "\tvertex 0 1 0\r\n"
      "\tvertex 1 1 0\r\n"          // a fourth corner: (first, second, it)
      "  endloop\r\n"
      "\n"
      "  outer loop\n"
      "    vertex 2 0 5\n"
      "    vertex 0 2 5\n"
      "    vertex 2 2 5\n"
      "  endloop\n"
      "  outer loop\n"
      "    vertex 1e39 0 7\n"       // beyond float: infinite, skipped
      "    vertex 0 0 7\n"
      "    vertex 0 1 7\n"
      "  outer loop\n"
      "    vertex 0 3 8\n"
      "    vertex +1.5 3 8\n"
      "    vertex 0 4 8";            // last line without a line feed
  LogCapture log;
  Job job(meshtest::WriteFile("odd.stl", text));
  STL(*job.engine).Parse(0, 0);
  const tri::Tris& t = job.Tris();
  // The fourth corner yields the second triangle. The overflowed loop is gone. The loop that has
  // no "endloop" still completes.
  ExpectFacets(t, {
                      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
                      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
                      {{{2, 0, 5}, {0, 2, 5}, {2, 2, 5}}},
                      {{{0, 3, 8}, {1.5f, 3, 8}, {0, 4, 8}}},
                  });
  EXPECT_EQ(t.TriCount, 4u);  // one per "outer" line
  EXPECT_EQ(job.Bounds().Zmax, 8);
  // The skipped facet's infinite corner does not widen X past 2.
  EXPECT_EQ(job.Bounds().Xmax, 2);
  EXPECT_TRUE(log.Has("STL", "Warning", "Triangles with NaN or infinite coordinates were skipped 1"))
      << log.All();
}

TEST(STLParse, AsciiVertexLinesThatDoNotParseFailTheReadNamingTheLine) {
  const char* lines[] = {
      "vertex 0 0 blah", "vertex zero 3 8", "vertex 0 0 5 extra", "vertex 1 2", "vertex",
      "vertex 1,5 0 0",
  };
  for (const char* bad : lines) {
    const std::string text = std::string("solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n") +
                             bad + "\nvertex 0 1 0\nendloop\nendfacet\nendsolid s\n";
    const std::string path = meshtest::WriteFile("bad-vertex.stl", text);
    // Info and Parse must both reject the line, with the same message.
    for (const bool info : {false, true}) {
      Job job(path);
      try {
        if (info) {
          STL(*job.engine).Info();
        } else {
          STL(*job.engine).Parse(0, 0);
        }
        // This line is reached only if no InputError was thrown.
        ADD_FAILURE() << bad << " was read" << (info ? " by the bounds pass" : "");
      } catch (const InputError& e) {
        // The message is the path, the line number, and the line quoted as read. "1,5" fails
        // because a comma is no decimal point; a fourth token fails as well.
        EXPECT_EQ(std::string(e.what()),
                  path + " line 5: a vertex needs three numbers: \"" + bad + "\"");
      }
    }
  }
}

TEST(STLParse, AsciiToleratesLongLinesAndJunk) {
  // A megabyte of spaces between "vertex" and its numbers must still parse as (1, 2, 3).
  std::string text = "solid junk\nouter loop\nvertex" + std::string(1 << 20, ' ') + "1 2 3\n";
  text += std::string(1 << 20, 'j') + "\n";               // a 1 MB line of nothing
  // The length is given explicitly because the bytes hold NULs; these high bytes lie far past byte
  // 4096, so the file is still detected as text.
  text += std::string("\x01\xff\xfe\x00garbage\x00\n", 13);  // binary bytes on a line
  text += "vertex 4 5 6\nvertex 7 8 9\n";
  Job job(meshtest::WriteFile("junk.stl", text));
  STL(*job.engine).Parse(0, 0);
  // Junk lines are passed over, and the three vertices around them form one facet.
  ExpectFacets(job.Tris(), {{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}});
}

TEST(STLParse, TextWithHighBytesEarlyIsReadAsBinaryWithinTheFileSize) {
  // A byte of 0x80 or above past the first 1005 bytes makes a "solid" file
  // binary; its "facet count" is then text and promises far more than the
  // file holds. The load stays within the file and says so.
  LogCapture log;
  std::string text = meshtest::AsciiSTL(meshtest::Cube());
  text.insert(1500, "\xc3\xa9");  // an accented letter in UTF-8
  const std::string path = meshtest::WriteFile("accent.stl", text);
  Job job(path);
  STL(*job.engine).Parse(0, 0);
  // At most (size - 84) / 50 whole facets fit after the header, whatever the text posing as a
  // count claims.
  EXPECT_LE(job.Tris().Len(), (text.size() - 84) / 50);
  EXPECT_LE(job.Tris().T.capacity(), 3 * ((text.size() - 84) / 50));
  EXPECT_TRUE(log.Has("STL", "Notice", "Start Reading Binary STL File"));
  EXPECT_TRUE(log.Has("STL", "Warning", "File holds fewer facets than its header announces"))
      << log.All();
  EXPECT_TRUE(log.Has("STL", "Warning", path));
}

TEST(STLParse, ReadsAHeldSourceFromItsStartAndLeavesItOpen) {
  Job job("not-used.stl");
  job.options.Data = meshtest::AsciiSTL(meshtest::Cube());
  ASSERT_FALSE(job.options.State.OpenFile());
  std::string skip;
  bool complete;
  // Reading one line first shows that Parse rewinds: all twelve facets still come back.
  job.options.State.R.ReadLine(skip, complete);  // the caller read a little
  STL reader(*job.engine);
  reader.Parse(0, 0);
  ExpectFacets(job.Tris(), meshtest::Cube());
  EXPECT_FALSE(job.options.Data.empty());  // still the caller's to close
}

TEST(STLInfo, BinaryBoundsAndSizeCheck) {
  Job job(meshtest::WriteFile("info.stl", meshtest::BinarySTL(meshtest::Cube())));
  STL reader(*job.engine);
  // Info sets the bounds and layer count, and closes what it opened.
  reader.Info();
  ExpectBounds(job.Bounds(), 0, 10, 0, 10, 0, 10);
  EXPECT_EQ(job.options.LayerCount, 100);
  EXPECT_EQ(job.Tris().Len(), 0u);  // measures only
  EXPECT_EQ(job.options.State.OFile, nullptr);

  LogCapture log;
  std::string bytes = meshtest::BinarySTL(meshtest::Cube());
  // The eight extra bytes break the match between length and 84 plus 50 per facet, so Info rejects
  // the file.
  bytes += "trailing";
  Job bad(meshtest::WriteFile("info-bad.stl", bytes));
  // The bounds are primed with a point so the test can see Info throw them away.
  bad.options.Boundary = std::make_shared<boundary::Boundaries>();
  bad.options.Boundary->Update(1, 1, 1);  // replaced by a fresh box
  STL(*bad.engine).Info();
  ExpectEmptyBounds(bad.Bounds());
  EXPECT_TRUE(log.Has("STL", "Error", "File is not binary STL file")) << log.All();
}

TEST(STLInfo, AsciiParsesInDoublePrecision) {
  // Just below the midpoint between two floats: a direct float parse rounds
  // down, while the double nearest to it is the midpoint, which then rounds
  // to even (up).
  const std::string z = "1.0000001788139343261718749";
  const std::string text = "solid p\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 " + z + "\n";
  // Info and Parse read the same text, and only Info's path lands on the higher float.
  Job info(meshtest::WriteFile("double.stl", text));
  STL(*info.engine).Info();
  EXPECT_EQ(info.Bounds().Zmax, 1.0f + 0x1p-22f);
  Job parse(meshtest::WriteFile("double.stl", text));
  STL(*parse.engine).Parse(0, 0);
  EXPECT_EQ(parse.Bounds().Zmax, 1.0f + 0x1p-23f);
}

TEST(STLInfo, MissingFileKeepsEmptyBounds) {
  LogCapture log;
  const std::string path = meshtest::TempPath("gone.stl");
  Job job(path);
  STL(*job.engine).Info();
  // A missing file leaves the empty box and logs the error with the path.
  ExpectEmptyBounds(job.Bounds());
  EXPECT_TRUE(log.Has("STL", "Error", "STL Problem")) << log.All();
  EXPECT_TRUE(log.Has("STL", "Error", path));
}

TEST(STLReader, SliceRenderHandsOverToTheEngine) {
  LogCapture log;
  Job job(meshtest::WriteFile("render.stl", meshtest::BinarySTL(meshtest::Cube())));
  STL reader(*job.engine);
  // A stopped job renders nothing, whatever the engine can do.
  job.options.State.Kill();
  const auto [ok, layers] = reader.SliceRender("STL");
  EXPECT_FALSE(ok);
  EXPECT_EQ(job.engine->FileType, "STL");  // the type reached the engine
  EXPECT_FALSE(job.options.State.Running);
}

TEST(STLReader, SavedModelReloadsToTheSameTriangles) {
  for (bool ascii : {false, true}) {
    // Facets with ties at their lowest corner rotate again on every load, so
    // compare triangles (corners in winding order), not rotations.
    std::vector<Facet> facets = meshtest::Cube();
    // One facet has two corners tied at the lowest Z; the other mixes signs and holds a negative
    // zero.
    facets.push_back({{{3, 1, 2}, {7, 1, 2}, {5, 6, 2}}});
    facets.push_back({{{-4, 0.5f, 0.25f}, {1, -0.0f, 3}, {2, 2, -1}}});
    const std::string name = ascii ? "round-a.stl" : "round-b.stl";
    Job first(meshtest::WriteFile(name, ascii ? meshtest::AsciiSTL(facets)
                                              : meshtest::BinarySTL(facets)));
    STL(*first.engine).Parse(0, 0);
    // The store is sorted so that the saved order is the order compared after reload.
    first.Tris().SortByZ();
    const std::string saved = meshtest::TempPath("saved-" + name);
    // SaveSTL returns false on success.
    ASSERT_FALSE(first.Tris().SaveSTL(saved));

    Job second(saved);
    STL(*second.engine).Parse(0, 0);
    ASSERT_EQ(second.Tris().Len(), first.Tris().Len());
    for (size_t i = 0; i < first.Tris().Len(); ++i) {
      EXPECT_TRUE(meshtest::SameFacet(first.Tris().Tri(i), second.Tris().Tri(i))) << i;
    }
    // Reloading merges the corners back into the same vertex count.
    EXPECT_EQ(second.Tris().V.size(), first.Tris().V.size());
  }
}

}  // namespace
}  // namespace zorv::stl
