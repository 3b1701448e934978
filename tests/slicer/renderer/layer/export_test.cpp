/*
 * Checks that a layer rendered with ExportType 1 stores its final contours, as a CBOR record, in
 * the open package under the layer number and draws no frame. It also checks that a layer which
 * cannot be stored is marked failed and the reason is logged. Stored reopens the closed zip and
 * decodes the named member, and ExpectSame compares that record with the drawer's Areas after
 * rendering. State.DFile must point at an open storage during the render, and the storage must be
 * closed before Stored reads it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "compress/storage.h"
#include "compress/zip_reader.h"
#include "slicer/renderer/img/temp_dir.h"
#include "slicer/renderer/layer/contour_record.h"
#include "slicer/renderer/layer/layer_drawer.h"
#include "slicer/renderer/layer/raster_helpers.h"
#include "test_job.h"

namespace zorv::layer {
namespace {

using namespace testing;
using img::testing::TempDir;

// The contours stored as member name of the closed package at path.
Area Stored(const std::string& path, const std::string& name) {
  // Scans the members for the name, reads at most 1 MiB of it and decodes it; a missing name fails
  // the test and yields an empty Area.
  auto [zip, err] = compress::ZipReader::Open(path);
  EXPECT_FALSE(err) << err.message();
  for (uint64_t i = 0; i < zip.Count(); ++i) {
    if (zip.Stat(i).first.Name != name) continue;
    auto [bytes, rerr] = zip.Read(i, 1 << 20);
    EXPECT_FALSE(rerr) << rerr.message();
    auto [area, derr] = DecodeRecord(bytes);
    EXPECT_FALSE(derr) << derr.message();
    return area;
  }
  ADD_FAILURE() << "no member " << name;
  return {};
}

void ExpectSame(const Area& got, const Area& want) {
  ASSERT_EQ(got.Polygon.size(), want.Polygon.size());
  for (size_t i = 0; i < want.Polygon.size(); ++i) {
    EXPECT_EQ(got.Polygon[i].Filled, want.Polygon[i].Filled);
    // Areas and points are compared exactly, since the record keeps floats bit for bit.
    EXPECT_EQ(got.Polygon[i].Area, want.Polygon[i].Area);
    EXPECT_EQ(got.Polygon[i].Points, want.Polygon[i].Points) << "contour " << i;
  }
}

TEST(ExportLayer, TheFinalContoursGoToThePackageUnderTheLayerNumber) {
  struct Case {
    uint8_t rotate, mirror;
    float offset;
  };
  // Rotation, mirroring and offset are varied, so the stored record must be the contours after
  // every one of these steps has been applied.
  const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {0, 3, 0}, {1, 1, 0.1f}, {0, 2, -0.1f}};
  for (const Case& k : cases) {
    TempDir dir;
    auto job = SmallJob(40, 30);
    job->ImageRotate = k.rotate;
    job->ImageMirror = k.mirror;
    job->Offset = k.offset;
    job->ExportType = 1;
    auto [storage, err] = compress::NewStorage(dir / "p.zip");
    ASSERT_FALSE(err);
    job->State.DFile = storage.get();
    // Given smallest first, so the sort shows in the stored order.
    CapturingDrawer exported(*job, 7);
    // The 4 by 4 hole lies wholly inside the 26 by 18 solid.
    AddRect(exported.drawer, 12, -8, 16, -4, false);
    AddRect(exported.drawer, 4, -20, 30, -2, true);
    exported.drawer.Render(nullptr);
    EXPECT_TRUE(exported.frames->empty()) << "no frame is drawn";
    // The package must be closed before Stored can open it as a zip.
    ASSERT_FALSE(storage->Close());

    // The same layer drawn as a frame goes through the same steps first.
    job->ExportType = 0;
    CapturingDrawer drawn(*job, 7);
    AddRect(drawn.drawer, 12, -8, 16, -4, false);
    AddRect(drawn.drawer, 4, -20, 30, -2, true);
    drawn.drawer.Render(nullptr);
    ASSERT_EQ(drawn.frames->size(), 1u);

    const Area stored = Stored(dir / "p.zip", "7");
    // A positive offset closes the hole; otherwise both contours are kept.
    ASSERT_EQ(stored.Polygon.size(), k.offset > 0 ? 1u : 2u);
    EXPECT_TRUE(stored.Polygon[0].Filled) << "largest first";
    ExpectSame(stored, exported.drawer.Areas);
    // The stored contours must equal both the exporting drawer's Areas and the drawing drawer's
    // Areas, which makes export the drawing pipeline without the frame.
    ExpectSame(stored, drawn.drawer.Areas);
    EXPECT_TRUE(job->State.FailedLayersSnapshot().empty());
  }
}

TEST(ExportLayer, ALayerThatCannotBeStoredFailsAndSaysWhy) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Runs once without an open package and once with one; a NaN vertex fails the layer in both
  // runs, and the two runs differ only in their log messages.
  for (bool open : {false, true}) {
    TempDir dir;
    auto job = SmallJob(40, 30);
    job->ExportType = 1;
    auto [storage, err] = compress::NewStorage(dir / "p.zip");
    ASSERT_FALSE(err);
    if (open) job->State.DFile = storage.get();
    CapturingDrawer c(*job, 4);
    AddRect(c.drawer, 1, 1, 5, 5, true);
    c.drawer.AddPoint(nan, 3);  // a vertex no record can hold
    c.drawer.AddPoint(3, 3);
    c.drawer.AddPoint(3, 4);
    c.drawer.CloseArea(true);
    LogCapture log;
    c.drawer.Render(nullptr);
    EXPECT_EQ(job->State.FailedLayersSnapshot(), std::vector<int64_t>{4});
    EXPECT_TRUE(log.Has("Render", "Error", open ? "Cannot render layer contour" : "Cannot render layer no sliced package is open"))
        << log.All();
    EXPECT_TRUE(c.frames->empty());
  }
}

}  // namespace
}  // namespace zorv::layer
