/*
 * Tests the 3MF reader by building packages with the package writer helpers, loading them through
 * THREEMF::Parse, and comparing the triangles, bounds and layer count with shapes worked out on
 * their own. Triangles are compared as sorted sets after each is turned to start at its smallest
 * corner, so neither triangle order nor starting corner matters. Other tests cover unit
 * conversion, nested components and transforms, the choice of start part, refusal of broken
 * packages with a message naming the file, and limits on triangles, markup and part size.
 */
#include "slicer/format/threemf/threemf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "slicer/format/stl/stl.h"
#include "slicer/format/threemf/package_writer.h"
#include "threed/mesh/mesh_fixtures.h"

namespace zorv::threemf {
namespace {

using ::testing::HasSubstr;
using meshtest::Facet;
using zorv::testing::Box;
using zorv::testing::ComponentsObject;
using zorv::testing::MeshObject;
using zorv::testing::ModelPart;
using zorv::testing::Package;
using zorv::testing::Ref;
using zorv::testing::Shape;
using zorv::testing::TransformText;
using zorv::testing::ZipMember;

// The package's bytes, as a job holding its input in memory has them.
std::string Bytes(const std::vector<ZipMember>& members) {
  // The ZIP goes through a temporary file and is read back, so that Load can hand the reader bytes
  // held in memory.
  const std::string path = meshtest::TempPath("package.3mf");
  EXPECT_TRUE(zorv::testing::WriteZip(path, members));
  return zorv::testing::ReadBytes(path);
}

// The job is held by pointer so that it outlives Load; store and error are what the reader
// reported for that job.
struct Loaded {
  std::unique_ptr<meshtest::Job> job;
  tri::Tris* store = nullptr;
  std::string error;
};

Loaded Load(const std::string& bytes, PackageLimits limits = {}) {
  Loaded l;
  l.job = std::make_unique<meshtest::Job>("part.3mf");
  // With Data set the reader works from these bytes rather than the named file, and a fresh
  // Boundaries object is set before parsing.
  l.job->options.Data = bytes;
  l.job->options.Boundary = std::make_shared<boundary::Boundaries>();
  THREEMF reader(*l.job->engine, limits);
  // Parse returns null when the package is refused, and LoadError then says why.
  l.store = reader.Parse(0, 0);
  l.error = reader.LoadError();
  return l;
}

// Orders triangles by their corners, the first corner deciding, using each vertex's Less.
bool Less(const Facet& a, const Facet& b) {
  for (int k = 0; k < 3; ++k) {
    if (a[k].Less(b[k])) return true;
    if (b[k].Less(a[k])) return false;
  }
  return false;
}

// Triangles in a fixed order, each starting at its smallest corner.
std::vector<Facet> Sorted(std::vector<Facet> f) {
  for (Facet& x : f) x = meshtest::Canonical(x);
  std::sort(f.begin(), f.end(), Less);
  return f;
}

// Both sides are canonicalised and sorted, then compared pair by pair with SameFacet once their
// counts match.
void ExpectSameTriangles(const tri::Tris& t, const Shape& want) {
  std::vector<Facet> got;
  for (size_t i = 0; i < t.Len(); ++i) got.push_back(t.Tri(i));
  const std::vector<Facet> a = Sorted(got);
  const std::vector<Facet> b = Sorted({want.T.begin(), want.T.end()});
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(meshtest::SameFacet(a[i], b[i])) << "triangle " << i;
}

TEST(ThreeMF, CubeInMillimetres) {
  const Shape cube = Box(-5, -5, 0, 5, 5, 10);
  const Loaded l = Load(Bytes(Package(ModelPart(MeshObject(1, cube), {Ref(1)}))));
  ASSERT_NE(l.store, nullptr) << l.error;
  ExpectSameTriangles(*l.store, cube);
  EXPECT_EQ(l.store->TriCount, 12u);
  // The cube is 10 high, which gives 100 layers here, just as the 3 mm cube below gives 30.
  EXPECT_EQ(l.job->Bounds().Zmax, 10);
  EXPECT_EQ(l.job->Bounds().Xmin, -5);
  EXPECT_EQ(l.job->options.LayerCount, 100);
}

TEST(ThreeMF, EveryUnitIsConvertedToMillimetres) {
  const struct {
    const char* unit;
    double mm;
  } units[] = {{"micron", 0.001}, {"millimeter", 1}, {"centimeter", 10},
               {"inch", 25.4},    {"foot", 304.8},   {"meter", 1000}};
  // Coordinates that are whole numbers in every unit.
  const Shape inUnits = Box(0, 0, 0, 2, 3, 1);
  for (const auto& u : units) {
    SCOPED_TRACE(u.unit);
    const Loaded l = Load(Bytes(Package(ModelPart(MeshObject(1, inUnits), {Ref(1)}, u.unit))));
    ASSERT_NE(l.store, nullptr) << l.error;
    // A uniform scale by the unit's size in millimetres: for inch, the side of 2 becomes 50.8 mm.
    const double scale[12] = {u.mm, 0, 0, 0, u.mm, 0, 0, 0, u.mm, 0, 0, 0};
    ExpectSameTriangles(*l.store, zorv::testing::Transformed(inUnits, scale));
    // Bounds are compared as floats because the reader narrows each coordinate once.
    EXPECT_FLOAT_EQ(l.job->Bounds().Xmax, static_cast<float>(2 * u.mm));
    EXPECT_FLOAT_EQ(l.job->Bounds().Zmax, static_cast<float>(u.mm));
  }
}

TEST(ThreeMF, BuildItemsComponentsAndOtherPartsMakeOneModel) {
  const Shape a = Box(0, 0, 0, 4, 4, 3);
  const Shape b = Box(0, 0, 0, 2, 6, 1);
  // Quarter turn about Z, moved: exact in floats.
  const double turn[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 20, 0, 2};
  const double right[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0};
  const double up[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 5};
  // Object 3: a at the origin and b moved right; object 4 holds object 3
  // moved up and a from another part. Items: object 4 as it is, and a turned.
  const std::string part2 = ModelPart(MeshObject(7, a), {});
  // Object 4 nests object 3 under up, so b gets right and then up; its second component is object
  // 7 from the other part, moved right.
  const std::string resources = MeshObject(1, a) + MeshObject(2, b) +
                                ComponentsObject(3, {Ref(1), Ref(2, TransformText(right))}) +
                                ComponentsObject(4, {Ref(3, TransformText(up)),
                                                     Ref(7, TransformText(right), "/3D/Objects/a.model")});
  const std::string root = ModelPart(resources, {Ref(4), Ref(1, TransformText(turn))});
  const Loaded l = Load(Bytes(Package(root, {{"3D/Objects/a.model", part2}})));
  ASSERT_NE(l.store, nullptr) << l.error;

  using zorv::testing::Transformed;
  // The expected model: a through object 3 under up, b moved right then up, a from the other part
  // moved right, and a turned by the second item.
  Shape want;
  want.Add(Transformed(a, up));
  want.Add(Transformed(Transformed(b, right), up));
  want.Add(Transformed(a, right));
  want.Add(Transformed(a, turn));
  ExpectSameTriangles(*l.store, want);
}

TEST(ThreeMF, ComposedTransformsApplyTheInnerOneFirst) {
  // Scale by 2 inside, then move: a point at x = 1 lands at 2 + 10.
  Transform inner, outer;
  inner.M = {2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0};
  outer.M = {0, 1, 0, -1, 0, 0, 0, 0, 1, 10, 0, 0};  // quarter turn, then right
  // Then applies inner first: (1,0,0) scales to (2,0,0), the row-vector turn takes x to y to give
  // (0,2,0), and the move adds 10 to x, which gives (10,2,0).
  const Transform t = inner.Then(outer);
  const double p[3] = {1, 0, 0};
  double q[3];
  t.Apply(p, q);
  EXPECT_DOUBLE_EQ(q[0], 10);
  EXPECT_DOUBLE_EQ(q[1], 2);
  EXPECT_DOUBLE_EQ(q[2], 0);
}

TEST(ThreeMF, StartPartIsTheOneTheRelationshipsName) {
  const Shape cube = Box(0, 0, 0, 1, 1, 1);
  // The relationship names /3D/Main.model, so the reader must start there and never read the
  // non-model text at 3D/3dmodel.model.
  const std::vector<ZipMember> members{
      {"_rels/.rels", zorv::testing::RelsPart("/3D/Main.model")},
      {"3D/Main.model", ModelPart(MeshObject(1, cube), {Ref(1)})},
      {"3D/3dmodel.model", "not a model at all"}};
  const Loaded l = Load(Bytes(members));
  ASSERT_NE(l.store, nullptr) << l.error;
  EXPECT_EQ(l.store->Len(), 12u);
}

TEST(ThreeMF, ObjectsOfTypeOtherAreNotPrinted) {
  const Shape cube = Box(0, 0, 0, 1, 1, 1);
  std::string other = MeshObject(2, Box(5, 5, 5, 6, 6, 6));
  // Only object 2's type changes, to other; 12 is the length of type="model".
  other.replace(other.find("type=\"model\""), 12, "type=\"other\"");
  const Loaded l = Load(Bytes(Package(ModelPart(MeshObject(1, cube) + other, {Ref(1), Ref(2)}))));
  ASSERT_NE(l.store, nullptr) << l.error;
  ExpectSameTriangles(*l.store, cube);
}

// Broken and hostile packages: each is refused whole, naming the file and
// what is wrong.
TEST(ThreeMF, BrokenPackagesAreRefused) {
  const Shape cube = Box(0, 0, 0, 1, 1, 1);
  const std::string mesh = MeshObject(1, cube);
  // Replaces the first occurrence of from in a model part, then packages the result.
  auto with = [&](std::string model, const std::string& from, const std::string& to) {
    model.replace(model.find(from), from.size(), to);
    return Bytes(Package(model));
  };
  const std::string good = ModelPart(mesh, {Ref(1)});
  const struct {
    const char* name;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"not a ZIP", "solid cube\nendsolid cube\n", "is not a 3MF file"},
      {"no model part", Bytes({{"_rels/.rels", zorv::testing::RelsPart()}, {"readme.txt", "x"}}),
       "holds no 3D model part"},
      {"model part is not XML", Bytes(Package("this is not XML")), "malformed XML"},
      {"model part is not a model", Bytes(Package("<svg/>")), "not a 3MF model"},
      {"triangle names a missing vertex", with(good, "v3=\"2\"", "v3=\"8\""),
       "names vertex 8, but the object has 8 vertices"},
      {"vertex index not a number", with(good, "v3=\"2\"", "v3=\"two\""), "not a vertex index"},
      {"vertex coordinate not finite", with(good, "x=\"1\"", "x=\"inf\""), "not a finite number"},
      {"transform of 11 numbers", Bytes(Package(ModelPart(mesh, {Ref(1, "1 0 0 0 1 0 0 0 1 0 0")}))),
       "not twelve finite numbers"},
      {"transform with NaN", Bytes(Package(ModelPart(mesh, {Ref(1, "1 0 0 0 1 0 0 0 1 0 0 nan")}))),
       "not twelve finite numbers"},
      {"unknown unit", Bytes(Package(ModelPart(mesh, {Ref(1)}, "furlong"))), "unknown unit \"furlong\""},
      {"item names a missing object", Bytes(Package(ModelPart(mesh, {Ref(9)}))),
       "object 9 does not exist"},
      {"component cycle",
       Bytes(Package(ModelPart(mesh + ComponentsObject(2, {Ref(1), Ref(3)}) +
                                   ComponentsObject(3, {Ref(2)}),
                               {Ref(2)}))),
       "component cycle"},
      {"object contains itself", Bytes(Package(ModelPart(ComponentsObject(2, {Ref(2)}), {Ref(2)}))),
       "component cycle"},
      {"duplicate object id", Bytes(Package(ModelPart(mesh + mesh, {Ref(1)}))), "given twice"},
      {"no build item", Bytes(Package(ModelPart(mesh, {}))), "the build has no item"},
      {"missing other part", Bytes(Package(ModelPart(mesh, {Ref(1, "", "/3D/Objects/gone.model")}))),
       "3D/Objects/gone.model is missing"},
      {"external entity",
       Bytes(Package("<?xml version=\"1.0\"?><!DOCTYPE model [<!ENTITY x SYSTEM \"/etc/passwd\">]>"
                     "<model unit=\"&x;\"/>")),
       "3D/3dmodel.model"},
  };
  // Each case must return null, name part.3mf and the reason, and leave the job's triangle store
  // empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded l = Load(c.bytes);
    EXPECT_EQ(l.store, nullptr);
    EXPECT_THAT(l.error, HasSubstr("part.3mf"));
    EXPECT_THAT(l.error, HasSubstr(c.why));
    EXPECT_EQ(l.job->Tris().Len(), 0u) << "nothing of a refused package is kept";
  }
}

TEST(ThreeMF, ComponentsThatMultiplyAreRefusedBeforeAnyTriangleIsPlaced) {
  // Each level holds the one below ten times: 12 * 10^8 triangles from a
  // package of a few kilobytes.
  std::string resources = MeshObject(1, Box(0, 0, 0, 1, 1, 1));
  for (int level = 2; level <= 9; ++level) {
    std::vector<std::string> refs(10, Ref(level - 1));
    resources += ComponentsObject(level, refs);
  }
  PackageLimits limits;
  // With the limit at a million, the expansion of item 9 is refused by counting alone.
  limits.MaxTriangles = 1'000'000;
  const Loaded l = Load(Bytes(Package(ModelPart(resources, {Ref(9)}))), limits);
  EXPECT_EQ(l.store, nullptr);
  EXPECT_THAT(l.error, HasSubstr("more than 1000000 triangles"));
}

TEST(ThreeMF, MarkupBeyondTheLimitIsRefused) {
  PackageLimits limits;
  // The 100000-byte name attribute overruns a markup limit of 4096 bytes read in 1024-byte chunks,
  // all inside one tag.
  limits.Model.MaxMarkup = 4096;
  limits.Chunk = 1024;
  const std::string model = "<model><resources><object id=\"1\" name=\"" + std::string(100000, 'a') +
                            "\"/></resources></model>";
  const Loaded l = Load(Bytes(Package(model)), limits);
  EXPECT_EQ(l.store, nullptr);
  EXPECT_THAT(l.error, HasSubstr("markup longer than 4096 bytes"));
}

TEST(ThreeMF, PartsBeyondTheSizeLimitAreRefused) {
  PackageLimits limits;
  // The cube's model part, with eight vertex and twelve triangle elements, is longer than 1000
  // bytes, so the package is refused.
  limits.MaxPartBytes = 1000;
  const Loaded l = Load(Bytes(Package(ModelPart(MeshObject(1, Box(0, 0, 0, 1, 1, 1)), {Ref(1)}))),
                        limits);
  EXPECT_EQ(l.store, nullptr);
  EXPECT_THAT(l.error, HasSubstr("more than the 1000"));
}

TEST(ThreeMF, ReadsFromTheFileWhenNoBytesAreHeld) {
  const Shape cube = Box(0, 0, 0, 3, 3, 3);
  const std::string path = meshtest::TempPath("cube.3mf");
  ASSERT_TRUE(zorv::testing::WriteZip(path, Package(ModelPart(MeshObject(1, cube), {Ref(1)}))));
  // No Data is set on this job, so Parse has to read the file at path.
  meshtest::Job job(path);
  job.options.Boundary = std::make_shared<boundary::Boundaries>();
  THREEMF reader(*job.engine);
  tri::Tris* t = reader.Parse(0, 0);
  ASSERT_NE(t, nullptr) << reader.LoadError();
  ExpectSameTriangles(*t, cube);

  // The bounds pass measures the same box.
  reader.Info();
  // Info runs the bounds pass again; the 3 mm cube spans 0 to 3 and gives 30 layers.
  EXPECT_EQ(job.Bounds().Xmax, 3);
  EXPECT_EQ(job.Bounds().Zmin, 0);
  EXPECT_EQ(job.options.LayerCount, 30);
}

// Packages saved by modelling and slicing programs hold exactly the
// triangles of the STL they were made from.
TEST(ThreeMF, FilesOfOtherProgramsHoldTheTrianglesOfTheirSTL) {
  // ZORV_TEST_DATA comes from the build; the STL read through the STL reader gives the 960
  // expected triangles.
  const std::string data = std::string(ZORV_TEST_DATA) + "/threemf/";
  meshtest::Job source(data + "tube.stl");
  source.options.Boundary = std::make_shared<boundary::Boundaries>();
  stl::STL stl(*source.engine);
  const tri::Tris* want = stl.Parse(0, 0);
  ASSERT_EQ(want->Len(), 960u);
  Shape wanted;
  for (size_t i = 0; i < want->Len(); ++i) {
    const auto t = want->Tri(i);
    wanted.T.push_back({t[0], t[1], t[2]});
  }
  // Each exported package must hold the same triangles, and have the same top and the same X
  // minimum, as the STL.
  for (const char* file : {"tube_prusaslicer.3mf", "tube_openscad.3mf"}) {
    SCOPED_TRACE(file);
    meshtest::Job job(data + file);
    job.options.Boundary = std::make_shared<boundary::Boundaries>();
    THREEMF reader(*job.engine);
    const tri::Tris* t = reader.Parse(0, 0);
    ASSERT_NE(t, nullptr) << reader.LoadError();
    ExpectSameTriangles(*t, wanted);
    EXPECT_EQ(job.Bounds().Zmax, source.Bounds().Zmax);
    EXPECT_EQ(job.Bounds().Xmin, source.Bounds().Xmin);
  }
}

}  // namespace
}  // namespace zorv::threemf
