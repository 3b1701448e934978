/*
 * Tests the OBJ mesh reader from start to finish. Each test writes an OBJ text to a temporary
 * file, or holds it in memory, and wraps it in a Job. It then calls Parse or Info on an OBJ reader
 * bound to that job's engine. Parse turns v and f lines into triangles in the job's Tris store: it
 * merges repeated positions, splits polygons into triangles and throws InputError on a line it
 * cannot read. Info only scans vertex lines for bounds and the layer count. Results are checked
 * through the job's triangles, bounds and options and through a captured log.
 */
#include "slicer/format/obj/obj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <limits>
#include <string>
#include <vector>

#include "base/input_error.h"
#include "threed/mesh/mesh_fixtures.h"
#include "test_job.h"

namespace zorv::obj {
namespace {

using meshtest::Facet;
using meshtest::Job;
using meshtest::LogCapture;

// Asserts the count first, so a short result is never indexed past its end. It then compares
// triangles position by position, which makes the order Parse stores them in part of every check
// that uses this helper.
void ExpectStored(const tri::Tris& t, const std::vector<Facet>& want) {
  ASSERT_EQ(t.Len(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(meshtest::SameFacet(t.Tri(i), want[i])) << "triangle " << i;
  }
}

// Only the v and f lines feed the mesh. The comment, mtllib, o, g, usemtl, vt, vn and blank lines
// must be passed over without a warning. The four faces give five triangles because the last face
// is a quad.
const char kSquareWithExtras[] =
    "# a unit square and a roof\n"
    "mtllib square.mtl\n"
    "o square\n"
    "v 0 0 0\n"
    "v 1 0 0 1.0\n"            // a W value is ignored
    "v 1 1 0 0.5 0.5 0.5\n"    // so is a colour
    "\n"
    "v 0 1 0\n"
    "vt 0 0\n"
    "vn 0 0 1\n"
    "v 0.5 0.5 2\n"
    "g roof\n"
    "usemtl red\n"
    "f 1/1/1 2/2/2 3/3/3\n"
    "f 1//1 3//1 4//1\n"
    "f 1 2 5\n"
    "f 2 3 5 4\n";             // a quad: two triangles, fanned from its first corner

TEST(OBJParse, VerticesFacesAndIgnoredLines) {
  LogCapture log;
  Job job(meshtest::WriteFile("square.obj", kSquareWithExtras));
  OBJ reader(*job.engine);
  tri::Tris* t = reader.Parse(0, 0);
  // Parse hands back the job's own triangle store, not a new one.
  ASSERT_EQ(t, &job.Tris());
  const tri::Vertex v1{0, 0, 0}, v2{1, 0, 0}, v3{1, 1, 0}, v4{0, 1, 0}, v5{0.5f, 0.5f, 2};
  // The quad "f 2 3 5 4" fans from corner 2 into (2,3,5) and (2,5,4), the last two entries here.
  ExpectStored(*t, {{v1, v2, v3}, {v1, v3, v4}, {v1, v2, v5}, {v2, v3, v5}, {v2, v5, v4}});
  // TriCount counts the triangles read from faces; here every one is stored, so it equals Len.
  EXPECT_EQ(t->TriCount, 5u);
  EXPECT_EQ(t->V.size(), 5u);
  EXPECT_EQ(job.Bounds().Zmax, 2);
  EXPECT_EQ(job.Bounds().Xmax, 1);
  // With 0.1 mm layers, a 2 mm tall model gives (2 - 0.05) * 10 = 19.5, which truncates to 19,
  // plus one: 20 layers.
  EXPECT_EQ(job.options.LayerCount, 20);
  EXPECT_TRUE(log.Has("OBJ", "Notice", "Start Reading ASCII OBJ File"));
  EXPECT_FALSE(log.Has("OBJ", "Warning", "")) << log.All();
}

TEST(OBJParse, RepeatedPositionsShareOneVertex) {
  const std::string text =
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 0\nv 1 0 0\nv 0 0 1\n"
      "f 1 2 3\nf 4 5 6\n";
  Job job(meshtest::WriteFile("dup.obj", text));
  OBJ(*job.engine).Parse(0, 0);
  EXPECT_EQ(job.Tris().Len(), 2u);
  EXPECT_EQ(job.Tris().V.size(), 4u);  // six OBJ vertices, four positions
  // The two triangles share the ids of (0,0,0) and (1,0,0).
  const auto a = job.Tris().VertexIDs(0), b = job.Tris().VertexIDs(1);
  // For each id of the first triangle, counts how often it appears in the second. Only the two
  // merged positions can match, once each.
  int shared = 0;
  for (uint32_t x : a) shared += static_cast<int>(std::count(b.begin(), b.end(), x));
  EXPECT_EQ(shared, 2);
}

TEST(OBJParse, RelativeIndicesCountBackFromTheLastVertexRead) {
  const std::string text =
      "v 9 9 9\n"                 // not named by the face below
      "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
      "f -3 -2 -1\n"              // the three vertices just read
      "v 0 0 1\n"
      "f -5/1/1 -1//2 2/3\n";     // mixed with absolute numbers and slashes
  Job job(meshtest::WriteFile("relative.obj", text));
  OBJ(*job.engine).Parse(0, 0);
  // After five vertices are read, -5 names the first one, (9,9,9), and -1 names the fifth,
  // (0,0,1). The absolute 2 names (0,0,0). The parts after slashes are ignored even though the
  // file has no vt or vn lines.
  ExpectStored(job.Tris(), {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {{{9, 9, 9}, {0, 0, 1}, {0, 0, 0}}}});
}

TEST(OBJParse, LinesThatDoNotParseFailTheReadNamingTheLine) {
  const std::string head = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";  // lines 1 to 3
  // The cases cover index 0 (numbers start at 1), an index past the three vertices read, a
  // negative index reaching before the first vertex, a non-number, and a number too large for any
  // integer. They also cover an empty vertex part, too few corners, too few or non-numeric
  // coordinates, and a comma used as the decimal mark.
  struct Case {
    const char* line;
    const char* says;
  } cases[] = {
      {"f 0 1 2", "face corner \"0\" names no vertex (3 read so far)"},
      {"f 1 2 4", "face corner \"4\" names no vertex"},
      {"f -4 1 2", "face corner \"-4\" names no vertex"},
      {"f 1 2 x", "face corner \"x\" names no vertex"},
      {"f 1 2 99999999999999999999", "names no vertex"},
      {"f 1/2/3 2//3 /3", "face corner \"/3\" names no vertex"},
      {"f 1 2", "a face needs at least three corners: \"f 1 2\""},
      {"v 0 0", "a vertex needs three numbers: \"v 0 0\""},
      {"v 0 0 blah", "a vertex needs three numbers: \"v 0 0 blah\""},
      {"v 1,5 0 0", "a vertex needs three numbers"},
  };
  for (const auto& c : cases) {
    const std::string path = meshtest::WriteFile("bad-line.obj", head + c.line + "\nf 1 2 3\n");
    Job job(path);
    try {
      OBJ(*job.engine).Parse(0, 0);
      // Reached only if Parse returned without throwing.
      ADD_FAILURE() << c.line << " was read";
    } catch (const InputError& e) {
      const std::string what = e.what();
      // rfind from position 0 can match only at the start, so this checks that the message begins
      // with the path and the line number.
      EXPECT_EQ(what.rfind(path + " line 4: ", 0), 0u) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
  }
}

TEST(OBJParse, APolygonBecomesAllItsTriangles) {
  // A unit cube written as six quads, the way modelling programs export it,
  // and an L-shaped hexagon that is not convex: its notch stays empty.
  const std::string cube =
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
      "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
  Job job(meshtest::WriteFile("quads.obj", cube));
  OBJ(*job.engine).Parse(0, 0);
  // Six quads of two triangles each give 12.
  EXPECT_EQ(job.Tris().Len(), 12u);
  EXPECT_EQ(job.Tris().TriCount, 12u);
  // Every edge of a closed cube is shared by exactly two triangles.
  std::map<std::pair<uint32_t, uint32_t>, int> edges;
  for (size_t i = 0; i < job.Tris().Len(); ++i) {
    const auto ids = job.Tris().VertexIDs(i);
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = ids[k], b = ids[(k + 1) % 3];
      ++edges[{std::min(a, b), std::max(a, b)}];
    }
  }
  // A cube has 12 edges, plus one diagonal on each of its 6 faces where the quad was split: 18.
  EXPECT_EQ(edges.size(), 18u);
  for (const auto& [edge, n] : edges) EXPECT_EQ(n, 2);

  // The L is a 2 x 2 square less a 1 x 1 notch, so its area is 3. Six corners give 6 - 2 = 4
  // triangles. The corners run counter-clockwise seen from +Z.
  const std::string ell = "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\nf 1 2 3 4 5 6\n";
  Job l(meshtest::WriteFile("ell.obj", ell));
  OBJ(*l.engine).Parse(0, 0);
  ASSERT_EQ(l.Tris().Len(), 4u);
  double area = 0;
  for (size_t i = 0; i < 4; ++i) {
    const auto& f = l.Tris().Tri(i);
    // The Z of this cross product is twice the triangle's signed area in XY. It is positive for a
    // counter-clockwise triangle, so summing the halves gives the area.
    const tri::Vertex n = f[1].Sub(f[0]).Cross(f[2].Sub(f[0]));
    EXPECT_GT(n.Z, 0) << "triangle " << i << " keeps the face's winding";
    area += n.Z / 2;
    // No triangle reaches into the notch (1..2, 1..2).
    const tri::Vertex c = f[0].Add(f[1]).Add(f[2]).DivScalar(3);
    EXPECT_FALSE(c.X > 1 && c.Y > 1) << "triangle " << i;
  }
  EXPECT_NEAR(area, 3.0, 1e-6);
}

TEST(OBJParse, NonFiniteVerticesKeepTheirNumberButNoTriangle) {
  LogCapture log;
  const std::string text =
      "v 0 0 0\nv nan 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 inf\n"
      "f 1 2 3\nf 1 3 4\nf 1 4 5\n";
  const std::string path = meshtest::WriteFile("nan.obj", text);
  Job job(path);
  OBJ(*job.engine).Parse(0, 0);
  // Vertex 2 is NaN and vertex 5 is infinite, so the first and third faces are dropped. The second
  // face still finds (1,0,0) and (0,1,0) as vertices 3 and 4, which shows the bad vertices keep
  // their numbers.
  ExpectStored(job.Tris(), {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}});
  // TriCount counts all three faces read, whether stored or not.
  EXPECT_EQ(job.Tris().TriCount, 3u);
  // The infinite Z never reached the bounds.
  EXPECT_EQ(job.Bounds().Zmax, 0);
  EXPECT_TRUE(log.Has("OBJ", "Warning", "Triangles with NaN or infinite coordinates were skipped 2 " + path))
      << log.All();
}

TEST(OBJParse, LongLinesAndJunk) {
  // A vertex line padded with 1 MiB of tabs, a line of raw bytes and a 1 MiB comment must not stop
  // the three good vertices from being read.
  std::string text = "v 0 0 0\nv" + std::string(1 << 20, '\t') + "1 0 0\n";
  // The explicit length of 9 keeps the NUL byte and every byte after it in the line.
  text += std::string("\x7f\x80\x00\xff v f\n", 9);
  text += "# " + std::string(1 << 20, '#') + "\nv 0 1 0\nf 1 2 3\n";
  Job job(meshtest::WriteFile("long.obj", text));
  OBJ(*job.engine).Parse(0, 0);
  ExpectStored(job.Tris(), {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}});
}

TEST(OBJParse, HeldSourceIsReadOnFromWhereItStands) {
  Job job("held.obj");
  job.options.Data = "v 9 9 9\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  // False means no error: with Data set, the reader now works on the in-memory text.
  ASSERT_FALSE(job.options.State.OpenFile());
  std::string line;
  bool complete;
  job.options.State.R.ReadLine(line, complete);  // the caller consumed "v 9 9 9"
  // Parse reads on from the reader's current line instead of reopening or rewinding, so vertex 1
  // of the face is (0,0,0).
  OBJ(*job.engine).Parse(0, 0);
  ExpectStored(job.Tris(), {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}});
  // Parsing leaves the in-memory data in place.
  EXPECT_FALSE(job.options.Data.empty());
}

TEST(OBJParse, MissingFile) {
  LogCapture log;
  const std::string path = meshtest::TempPath("missing.obj");
  Job job(path);
  // A file that cannot be opened is logged, not thrown, and Parse returns an empty store.
  EXPECT_EQ(OBJ(*job.engine).Parse(0, 0)->Len(), 0u);
  EXPECT_TRUE(log.Has("OBJ", "Error", "File problem open " + path)) << log.All();
}

TEST(OBJInfo, BoundsFromVertexLinesOfExactlyFourFields) {
  const std::string text = "v -1 -2 -3\nv 4 5 6\nv 100 100 100 1\nvn 9 9 9\nf 1 2 1\n";
  Job job(meshtest::WriteFile("info.obj", text));
  OBJ reader(*job.engine);
  // Info only scans for bounds and the layer count.
  reader.Info();
  const auto& b = job.Bounds();
  EXPECT_EQ(b.Xmin, -1);
  EXPECT_EQ(b.Xmax, 4);  // the five-field line does not count here
  EXPECT_EQ(b.Zmin, -3);
  EXPECT_EQ(b.Zmax, 6);
  // With 0.1 mm layers, Z spans -3 to 6: (9 - 0.05) * 10 = 89.5, which truncates to 89, plus one:
  // 90.
  EXPECT_EQ(job.options.LayerCount, 90);
  // Info stores no triangles and leaves no file open.
  EXPECT_EQ(job.Tris().Len(), 0u);
  EXPECT_EQ(job.options.State.OFile, nullptr);
}

TEST(OBJInfo, MissingFile) {
  LogCapture log;
  const std::string path = meshtest::TempPath("missing-info.obj");
  Job job(path);
  OBJ(*job.engine).Info();
  // Nothing was read, so Zmin keeps the starting value of an empty box.
  EXPECT_EQ(job.Bounds().Zmin, std::numeric_limits<float>::max());
  EXPECT_TRUE(log.Has("OBJ", "Error", "OBJ Problem open " + path)) << log.All();
}

TEST(OBJReader, SliceRenderHandsOverToTheEngine) {
  LogCapture log;
  Job job(meshtest::WriteFile("render.obj", kSquareWithExtras));
  OBJ reader(*job.engine);
  job.options.State.Kill();  // a stopped job renders nothing, whatever the engine can do
  // The first member of the result is false for a killed job, yet the engine still takes the file
  // type name.
  EXPECT_FALSE(reader.SliceRender("OBJ").first);
  EXPECT_EQ(job.engine->FileType, "OBJ");
  EXPECT_FALSE(job.options.State.Running);
}

}  // namespace
}  // namespace zorv::obj
