#include "threed/tri/tris.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#include "base/file.h"
#include "mlog/log.h"

namespace zorv::tri {
namespace {

static_assert(std::endian::native == std::endian::little,
              "binary STL is little-endian and is written straight from memory");

int64_t KeyOf(float z) {
  const float p = z * 10.0f;
  // A NaN or a value beyond the 64-bit integers has no truncation; give it the
  // nearest end so every key stays well defined.
  if (std::isnan(p)) return std::numeric_limits<int64_t>::min();
  if (p >= 0x1p63f) return std::numeric_limits<int64_t>::max();
  if (p < -0x1p63f) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(p);
}

// An edge P-Q spans height z unless both ends lie strictly on one side.
bool Spans(const Vertex& p, const Vertex& q, float z) {
  return !((p.Z > z && q.Z > z) || (p.Z < z && q.Z < z));
}

std::pair<float, float> CutPoint(const Vertex& p, const Vertex& q, float z) {
  const float r = p.Z == q.Z ? 0.0f : (z - p.Z) / (q.Z - p.Z);
  return {p.X + (q.X - p.X) * r, p.Y + (q.Y - p.Y) * r};
}

// Gathers small writes into 4096-byte blocks; keeps the first error met.
class StlWriter {
 public:
  explicit StlWriter(File& file) : file_(file) {}

  bool Put(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
      if (used_ == sizeof buf_ && !Flush()) return false;
      const size_t take = std::min(n, sizeof buf_ - used_);
      std::memcpy(buf_ + used_, p, take);
      used_ += take;
      p += take;
      n -= take;
    }
    return true;
  }

  bool Flush() {
    if (err_) return false;
    err_ = file_.WriteAll(std::span<const uint8_t>(buf_, used_));
    used_ = 0;
    return !err_;
  }

  Error TakeError() { return std::move(err_); }

 private:
  File& file_;
  Error err_;
  size_t used_ = 0;
  uint8_t buf_[4096];
};

// v as n copies of value. A list of megabytes gets fresh memory advised for
// 2 MiB pages before it is first touched: a million-triangle mesh's lists
// are then faulted in with a few dozen faults instead of some ten thousand
// (about 12 us each on virtual machines, on the job's one thread before the
// first layer).
template <typename V>
void assignFresh(std::vector<V>& v, size_t n, const V& value) {
  if (v.capacity() < n) {
    std::vector<V>().swap(v);
    v.reserve(n);
    AdviseHugePages(v.data(), n * sizeof(V));
  }
  v.assign(n, value);
}

}  // namespace

void Tris::Allocate(uint32_t n, int64_t split) {
  TriCount = n;
  vCount = 0;
  const uint32_t vertices = n / 3 * 2;
  VertexMap fresh;
  fresh.reserve(vertices);
  Sort.swap(fresh);
  if (split != 0) {
    T.clear();
    V.clear();
  } else {
    assignFresh<uint32_t>(T, static_cast<size_t>(n) * 3, 0);
    assignFresh(V, vertices, Vertex{});
  }
}

void Tris::Reset() {
  TriCount = 0;
  vCount = 0;
  std::vector<uint32_t>().swap(T);
  std::vector<Vertex>().swap(V);
  VertexMap().swap(Sort);
}

uint32_t Tris::AddVertex(Vertex v) {
  // A NaN position never matches, so it is not worth a map entry: it simply
  // gets a new id every time.
  if (!(std::isnan(v.X) || std::isnan(v.Y) || std::isnan(v.Z))) {
    const auto [it, inserted] = Sort.try_emplace(v, vCount);
    if (!inserted) return it->second;
  }
  if (vCount < V.size()) {
    V[vCount] = v;
  } else {
    V.push_back(v);
  }
  return vCount++;
}

uint32_t Tris::AddRotated(uint32_t* out, Vertex a, Vertex b, Vertex c) {
  // Start at the lowest vertex while keeping the cyclic order (the winding).
  // Ties: a.Z == b.Z < c.Z starts at b; three equal Z start at c.
  if (a.Z < b.Z && a.Z < c.Z) {
    out[0] = AddVertex(a), out[1] = AddVertex(b), out[2] = AddVertex(c);
  } else if (b.Z < c.Z) {
    out[0] = AddVertex(b), out[1] = AddVertex(c), out[2] = AddVertex(a);
  } else {
    out[0] = AddVertex(c), out[1] = AddVertex(a), out[2] = AddVertex(b);
  }
  return out[0];
}

void Tris::AddTri(uint32_t slot, Vertex a, Vertex b, Vertex c) {
  const size_t at = static_cast<size_t>(slot) * 3;
  if (at + 2 >= T.size()) throw std::out_of_range("AddTri: slot beyond the allocated triangles");
  AddRotated(&T[at], a, b, c);
}

void Tris::InsertTri(Vertex a, Vertex b, Vertex c) {
  uint32_t ids[3];
  AddRotated(ids, a, b, c);
  T.insert(T.end(), ids, ids + 3);
}

void Tris::Finalized() {
  V.resize(vCount);
  // Swapping with an empty map frees the old table right here; for a large
  // mesh it is the biggest structure of the load. malloc_trim hands freed
  // heap pages back to the system as well.
  VertexMap().swap(Sort);
  malloc_trim(0);
  mlog::Add("TRI", mlog::kNotice, "Triangles arranged", TriCount, "Details", T.capacity() / 3,
            vCount, V.capacity());
}

void Tris::Swap(size_t i, size_t j) {
  CheckTri(i);
  CheckTri(j);
  std::swap_ranges(T.begin() + 3 * i, T.begin() + 3 * i + 3, T.begin() + 3 * j);
}

int64_t Tris::SortKey(size_t i) const { return KeyOf(GetVertex(i, 0).Z); }

void Tris::SortByZ() {
  mlog::Add("TRI", mlog::kNotice, "Arranging triangles");
  const size_t n = Len();
  if (n < 2) return;
  for (uint32_t id : T) {
    if (id >= V.size()) throw std::out_of_range("SortByZ: vertex id beyond the vertex list");
  }

  // Every key is written before it is read: no zero-fill of megabytes.
  std::unique_ptr<int64_t[]> keys(new int64_t[n]);
  AdviseHugePages(keys.get(), n * sizeof(int64_t));
  int64_t lo = std::numeric_limits<int64_t>::max();
  int64_t hi = std::numeric_limits<int64_t>::min();
  for (size_t i = 0; i < n; ++i) {
    const int64_t k = KeyOf(V[T[3 * i]].Z);
    keys[i] = k;
    lo = std::min(lo, k);
    hi = std::max(hi, k);
  }

  std::vector<uint32_t> sorted;
  assignFresh<uint32_t>(sorted, T.size(), 0);
  const uint64_t range = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
  if (range < std::max<uint64_t>(2 * n, 1 << 16)) {
    // Keys are tenths of a unit, so a model's keys span a few thousand values
    // at most: a counting sort places each triangle in one pass.
    std::vector<uint32_t> start(range + 2, 0);
    for (size_t i = 0; i < n; ++i) ++start[static_cast<uint64_t>(keys[i] - lo) + 1];
    for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    for (size_t i = 0; i < n; ++i) {
      const uint32_t to = start[static_cast<uint64_t>(keys[i] - lo)]++;
      std::memcpy(&sorted[3 * static_cast<size_t>(to)], &T[3 * i], 3 * sizeof(uint32_t));
    }
  } else {
    std::vector<std::pair<int64_t, uint32_t>> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = {keys[i], static_cast<uint32_t>(i)};
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t to = 0; to < n; ++to) {
      std::memcpy(&sorted[3 * to], &T[3 * static_cast<size_t>(order[to].second)],
                  3 * sizeof(uint32_t));
    }
  }
  T.swap(sorted);
}

void Tris::CheckTri(size_t i) const {
  if (i >= Len()) throw std::out_of_range("triangle index " + std::to_string(i) + " beyond " +
                                          std::to_string(Len()) + " triangles");
}

Vertex& Tris::GetVertex(size_t i, size_t k) { return V.at(GetVertexID(i, k)); }

const Vertex& Tris::GetVertex(size_t i, size_t k) const { return V.at(GetVertexID(i, k)); }

uint32_t Tris::GetVertexID(size_t i, size_t k) const {
  CheckTri(i);
  if (k > 2) throw std::out_of_range("triangle corner beyond 2");
  return T[3 * i + k];
}

std::array<uint32_t, 3> Tris::VertexIDs(size_t i) const {
  CheckTri(i);
  return {T[3 * i], T[3 * i + 1], T[3 * i + 2]};
}

std::array<Vertex, 3> Tris::Tri(size_t i) const {
  return {GetVertex(i, 0), GetVertex(i, 1), GetVertex(i, 2)};
}

Vertex Tris::Normal(size_t i) const {
  const auto t = Tri(i);
  return tri::Normal(t[0], t[1], t[2]);
}

float Tris::Area(size_t i) const {
  const auto t = Tri(i);
  return tri::Area(t[0], t[1], t[2]);
}

float Tris::BiggestZ(size_t i) const {
  const float b = GetVertex(i, 1).Z;
  const float c = GetVertex(i, 2).Z;
  return b > c ? b : c;
}

bool Tris::IsCuttable(size_t i, float z) const {
  const auto t = Tri(i);
  return t[0].Z <= z && (t[1].Z > z || t[2].Z > z);
}

point::Point Tris::CalculateIntersections(size_t i, float z) const {
  const auto [a, b, c] = Tri(i);
  point::Point p;
  p.TriID = static_cast<uint32_t>(i);
  const bool ab = Spans(a, b, z);
  if (ab) std::tie(p.X1, p.Y1) = CutPoint(a, b, z);
  if (Spans(a, c, z)) {
    if (ab) {
      std::tie(p.X2, p.Y2) = CutPoint(a, c, z);
      return p;
    }
    std::tie(p.X1, p.Y1) = CutPoint(a, c, z);
  }
  if (Spans(b, c, z)) std::tie(p.X2, p.Y2) = CutPoint(b, c, z);
  return p;
}

Error Tris::SaveSTL(const std::string& path) const {
  std::vector<uint32_t> ids(Len());
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<uint32_t>(i);
  return SaveSTLCustom(path, ids);
}

Error Tris::SaveSTLCustom(const std::string& path, std::span<const uint32_t> ids) const {
  for (uint32_t id : ids) CheckTri(id);
  // Written through a temporary name: the output never holds half a mesh.
  auto [file, err] = AtomicFile::Create(path);
  if (err) return err;
  StlWriter w(file.Out());

  const uint8_t header[80] = {};
  const uint32_t count = static_cast<uint32_t>(ids.size());
  bool ok = w.Put(header, sizeof header) && w.Put(&count, sizeof count);
  for (size_t k = 0; ok && k < ids.size(); ++k) {
    // Zero normal, three corners in stored order, zero attribute word.
    uint8_t facet[50] = {};
    for (size_t c = 0; c < 3; ++c) {
      const Vertex& v = GetVertex(ids[k], c);
      const float xyz[3] = {v.X, v.Y, v.Z};
      std::memcpy(facet + 12 + 12 * c, xyz, sizeof xyz);
    }
    ok = w.Put(facet, sizeof facet);
  }
  if (ok) w.Flush();
  if (auto werr = w.TakeError()) return werr;
  // A repaired mesh replaces nothing the user can make again: it reaches the
  // disk before it takes its name.
  return file.CommitDurable();
}

}  // namespace zorv::tri
