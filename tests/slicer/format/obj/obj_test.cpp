#include "slicer/format/obj/obj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "threed/mesh/mesh_fixtures.h"

namespace zorv::obj {
namespace {

using meshtest::Facet;
using meshtest::Job;
using meshtest::LogCapture;

void ExpectStored(const tri::Tris& t, const std::vector<Facet>& want) {
  ASSERT_EQ(t.Len(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(meshtest::SameFacet(t.Tri(i), want[i])) << "triangle " << i;
  }
}

const char kSquareWithExtras[] =
    "# a unit square and a roof\n"
    "mtllib square.mtl\n"
    "o square\n"
    "v 0 0 0\n"
    "v 1 0 0 1.0\n"            // a W value is ignored
    "v 1 1 0 0.5 0.5 0.5\n"    // so is a colour
    "\n"
    "v 0 1 0\n"
    "v 0 0\n"                  // too few fields: not a vertex, not numbered
    "vt 0 0\n"
    "vn 0 0 1\n"
    "v 0.5 0.5 2\n"
    "g roof\n"
    "usemtl red\n"
    "f 1/1/1 2/2/2 3/3/3\n"
    "f 1//1 3//1 4//1\n"
    "f 1 2 5\n"
    "f 2 3 5 4\n"              // a quad: one triangle from its first corners
    "f 1 2\n";                 // too few corners: ignored

TEST(OBJParse, VerticesFacesAndIgnoredLines) {
  LogCapture log;
  Job job(meshtest::WriteFile("square.obj", kSquareWithExtras));
  OBJ reader(*job.engine);
  tri::Tris* t = reader.Parse(0, 0);
  ASSERT_EQ(t, &job.Tris());
  const tri::Vertex v1{0, 0, 0}, v2{1, 0, 0}, v3{1, 1, 0}, v4{0, 1, 0}, v5{0.5f, 0.5f, 2};
  ExpectStored(*t, {{v1, v2, v3}, {v1, v3, v4}, {v1, v2, v5}, {v2, v3, v5}});
  EXPECT_EQ(t->TriCount, 4u);
  EXPECT_EQ(t->V.size(), 5u);
  EXPECT_EQ(job.Bounds().Zmax, 2);
  EXPECT_EQ(job.Bounds().Xmax, 1);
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
  int shared = 0;
  for (uint32_t x : a) shared += static_cast<int>(std::count(b.begin(), b.end(), x));
  EXPECT_EQ(shared, 2);
}

TEST(OBJParse, FacesNamingMissingVerticesAreSkipped) {
  LogCapture log;
  const std::string text =
      "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
      "f 0 1 2\n"        // indices count from 1
      "f -1 -2 -3\n"     // relative indices are not used
      "f 1 2 4\n"        // beyond the list read so far
      "f 1 2 x\n"        // not a number
      "f 1 2 99999999999999999999\n"
      "f 4 1 2\n"
      "v 0 0 1\n"        // vertex 4 comes too late for the face above
      "f 1 2 4\n"
      "f 1 2 3";         // last line without a line feed
  const std::string path = meshtest::WriteFile("bad-faces.obj", text);
  Job job(path);
  OBJ(*job.engine).Parse(0, 0);
  ExpectStored(job.Tris(), {{{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}});
  EXPECT_EQ(job.Tris().TriCount, 2u);
  EXPECT_TRUE(log.Has("OBJ", "Warning", "Faces naming a missing vertex were skipped 6 " + path))
      << log.All();
}

TEST(OBJParse, NonFiniteVerticesKeepTheirNumberButNoTriangle) {
  LogCapture log;
  const std::string text =
      "v 0 0 0\nv nan 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 inf\n"
      "f 1 2 3\nf 1 3 4\nf 1 4 5\n";
  const std::string path = meshtest::WriteFile("nan.obj", text);
  Job job(path);
  OBJ(*job.engine).Parse(0, 0);
  ExpectStored(job.Tris(), {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}});
  EXPECT_EQ(job.Tris().TriCount, 3u);
  EXPECT_EQ(job.Bounds().Zmax, 0);
  EXPECT_TRUE(log.Has("OBJ", "Warning", "Triangles with NaN or infinite coordinates were skipped 2 " + path))
      << log.All();
}

TEST(OBJParse, LongLinesAndJunk) {
  std::string text = "v 0 0 0\nv" + std::string(1 << 20, '\t') + "1 0 0\n";
  text += std::string("\x7f\x80\x00\xff v f\n", 9);
  text += "# " + std::string(1 << 20, '#') + "\nv 0 1 0\nf 1 2 3\n";
  Job job(meshtest::WriteFile("long.obj", text));
  OBJ(*job.engine).Parse(0, 0);
  ExpectStored(job.Tris(), {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}});
}

TEST(OBJParse, HeldSourceIsReadOnFromWhereItStands) {
  Job job("held.obj");
  job.options.Data = "v 9 9 9\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  ASSERT_FALSE(job.options.OpenFile());
  std::string line;
  bool complete;
  job.options.R.ReadLine(line, complete);  // the caller consumed "v 9 9 9"
  OBJ(*job.engine).Parse(0, 0);
  ExpectStored(job.Tris(), {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}});
  EXPECT_FALSE(job.options.Data.empty());
}

TEST(OBJParse, MissingFile) {
  LogCapture log;
  const std::string path = meshtest::TempPath("missing.obj");
  Job job(path);
  EXPECT_EQ(OBJ(*job.engine).Parse(0, 0)->Len(), 0u);
  EXPECT_TRUE(log.Has("OBJ", "Error", "File problem open " + path)) << log.All();
}

TEST(OBJInfo, BoundsFromVertexLinesOfExactlyFourFields) {
  const std::string text = "v -1 -2 -3\nv 4 5 6\nv 100 100 100 1\nvn 9 9 9\nf 1 2 1\n";
  Job job(meshtest::WriteFile("info.obj", text));
  OBJ reader(*job.engine);
  reader.Info();
  const auto& b = job.Bounds();
  EXPECT_EQ(b.Xmin, -1);
  EXPECT_EQ(b.Xmax, 4);  // the five-field line does not count here
  EXPECT_EQ(b.Zmin, -3);
  EXPECT_EQ(b.Zmax, 6);
  EXPECT_EQ(job.options.LayerCount, 90);
  EXPECT_EQ(job.Tris().Len(), 0u);
  EXPECT_EQ(job.options.OFile, nullptr);
}

TEST(OBJInfo, MissingFile) {
  LogCapture log;
  const std::string path = meshtest::TempPath("missing-info.obj");
  Job job(path);
  OBJ(*job.engine).Info();
  EXPECT_EQ(job.Bounds().Zmin, std::numeric_limits<float>::max());
  EXPECT_TRUE(log.Has("OBJ", "Error", "OBJ Problem open " + path)) << log.All();
}

TEST(OBJReader, SliceRenderHandsOverToTheEngine) {
  LogCapture log;
  Job job(meshtest::WriteFile("render.obj", kSquareWithExtras));
  OBJ reader(*job.engine);
  reader.Pause();
  EXPECT_EQ(job.options.PauseKey.load(), 1);
  reader.Resume();
  EXPECT_EQ(job.options.PauseKey.load(), 0);
  reader.Kill();  // a stopped job renders nothing, whatever the engine can do
  EXPECT_TRUE(reader.IsKilled());
  EXPECT_FALSE(reader.SliceRender("OBJ").first);
  EXPECT_EQ(job.engine->FileType, "OBJ");
  EXPECT_FALSE(job.options.Running);
}

}  // namespace
}  // namespace zorv::obj
