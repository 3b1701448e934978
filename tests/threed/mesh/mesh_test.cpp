/*
 * Tests Mesh::ParseFile. It opens the job's file, sets FileSize, calls the parse callback once
 * with both Z bounds 0 while the file is open, and closes it afterwards. If the file cannot be
 * opened, it returns an error naming the path and never calls the callback.
 */
#include "threed/mesh/mesh.h"

#include <gtest/gtest.h>

#include <string>

#include "threed/mesh/mesh_fixtures.h"
#include "test_job.h"

namespace zorv::mesh {
namespace {

TEST(Mesh, ParseFileOpensRunsTheWholeModelAndCloses) {
  test::Job o;
  o.File = meshtest::WriteFile("parse-file.txt", "hello\n");
  Mesh m(o);
  int calls = 0;
  const Error err = m.ParseFile([&](float zFrom, float zTo) {
    ++calls;
    EXPECT_EQ(zFrom, 0);
    EXPECT_EQ(zTo, 0);
    EXPECT_NE(o.State.OFile, nullptr);  // the parse reads an open source
    EXPECT_EQ(o.FileSize, 6);
    return &m.Tris;
  });
  EXPECT_FALSE(err);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(o.State.OFile, nullptr);
}

TEST(Mesh, ParseFileReturnsTheOpenError) {
  test::Job o;
  o.File = meshtest::TempPath("no-such-mesh.stl");
  Mesh m(o);
  bool called = false;
  const Error err = m.ParseFile([&](float, float) {
    called = true;
    return &m.Tris;
  });
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find(o.File), std::string::npos);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace zorv::mesh
