#include "slicer/format/stl/binary.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "mlog/log.h"
#include "threed/mesh/bounds_accumulator.h"
#include "threed/mesh/load_report.h"

namespace zorv::stl {
namespace {

constexpr size_t kHeaderRest = 80 - 5;  // the format check took five bytes
constexpr size_t kFacetBytes = 50;
// Facets per bulk read: 400 KB, large enough that reading costs little next
// to storing, small enough to stay in cache.
constexpr size_t kFacetsPerBlock = 8192;

struct Facet {
  tri::Vertex a, b, c;
};

Facet FacetAt(const uint8_t* p) {
  float f[9];
  std::memcpy(f, p + 12, sizeof f);  // skip the normal
  return {{f[0], f[1], f[2]}, {f[3], f[4], f[5]}, {f[6], f[7], f[8]}};
}

// Reads the rest of the header and the facet count; false when the file
// ends first.
bool ReadCount(format::JobState& job, uint32_t& n) {
  format::Options& o = job.Record;
  uint8_t count[4];
  if (job.R.Discard(kHeaderRest) < kHeaderRest || job.R.Read(count) < sizeof count) {
    if (job.R.Error()) {
      mlog::Add("STL", mlog::kError, "File could not be read to its end", o.File);
    } else {
      mlog::Add("STL", mlog::kError, "File is too short to be an STL file", o.File);
    }
    return false;
  }
  std::memcpy(&n, count, sizeof n);
  return true;
}

// Runs f over each complete facet of the next n, reading in blocks. Returns
// how many complete facets there were.
template <typename F>
uint64_t ForEachFacet(format::BufferedReader& r, uint32_t n, F&& f) {
  std::vector<uint8_t> block(kFacetsPerBlock * kFacetBytes);
  uint64_t done = 0;
  while (done < n) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n - done, kFacetsPerBlock));
    const size_t got = r.Read(std::span<uint8_t>(block.data(), want * kFacetBytes));
    const size_t facets = got / kFacetBytes;
    for (size_t k = 0; k < facets; ++k) f(FacetAt(block.data() + k * kFacetBytes));
    done += facets;
    if (facets < want) break;  // the data ended (a partial facet is dropped)
  }
  return done;
}

}  // namespace

void LoadBinary(format::JobState& job, tri::Tris& t, float zFrom, float zTo) {
  format::Options& o = job.Record;
  const int64_t split = o.SplitProcessing > 0 ? o.SplitProcessing : 0;
  mlog::Add("STL", mlog::kNotice, "Start Preparing Memory Structure");
  uint32_t n = 0;
  if (!ReadCount(job, n)) {
    t.Allocate(0, split);
    return;
  }
  // The count comes from the file and is not trusted: the lists are sized by
  // what the file can hold at most. With an unknown size nothing is
  // pre-sized and the lists grow as facets arrive.
  const uint64_t room =
      o.FileSize > 84 ? static_cast<uint64_t>(o.FileSize - 84) / kFacetBytes : 0;
  const uint32_t slots = static_cast<uint32_t>(std::min<uint64_t>(n, room));
  t.Allocate(slots, split);
  mlog::Add("STL", mlog::kNotice, "Start Reading Binary STL File");

  mesh::BoundsAccumulator bounds;
  mesh::LoadReport report;
  uint32_t stored = 0;
  const uint64_t read = ForEachFacet(job.R, n, [&](const Facet& f) {
    // All three go into the bounds, whatever the first ones say.
    const bool okA = bounds.Add(f.a), okB = bounds.Add(f.b), okC = bounds.Add(f.c);
    const bool ok = okA && okB && okC;
    if (!ok) {
      ++report.invalidTriangles;
      return;
    }
    if (split != 0) {
      const bool below = f.a.Z < zFrom && f.b.Z < zFrom && f.c.Z < zFrom;
      const bool above = f.a.Z > zTo && f.b.Z > zTo && f.c.Z > zTo;
      if (!below && !above) t.InsertTri(f.a, f.b, f.c);
    } else if (stored < slots) {
      t.AddTri(stored++, f.a, f.b, f.c);
    } else {
      t.InsertTri(f.a, f.b, f.c);
      ++stored;
    }
  });
  bounds.ApplyTo(*o.Boundary);

  if (split == 0) {
    // Slots of facets that were missing or skipped would read as triangles
    // of vertex 0; the list ends at the last stored facet instead.
    t.T.resize(static_cast<size_t>(stored) * 3);
    t.TriCount = stored;
  } else {
    t.TriCount = static_cast<uint32_t>(read);
  }
  report.readError = job.R.Error();
  if (read < n && !report.readError) {
    mlog::Add("STL", mlog::kWarning, "File holds fewer facets than its header announces", n,
              read, o.File);
  }
  report.Log("STL", o.File);
}

void ScanBinary(format::JobState& job) {
  format::Options& o = job.Record;
  uint32_t n = 0;
  if (!ReadCount(job, n)) return;
  // The size check works in 32-bit arithmetic, as the count itself does.
  if (static_cast<uint32_t>(o.FileSize) != n * 50u + 84u) {
    mlog::Add("STL", mlog::kError, "File is not binary STL file", o.File);
    return;
  }
  mesh::BoundsAccumulator bounds;
  ForEachFacet(job.R, n, [&](const Facet& f) {
    bounds.Add(f.a);
    bounds.Add(f.b);
    bounds.Add(f.c);
  });
  bounds.ApplyTo(*o.Boundary);
  if (job.R.Error()) mlog::Add("STL", mlog::kError, "File could not be read to its end", o.File);
}

}  // namespace zorv::stl
