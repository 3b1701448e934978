// Loads a mesh the way a slicing job does and prints what it held and how
// long the load took (the median of several loads), so readers can be
// compared on the same file, each in a process of its own (for its peak
// memory, e.g. under /usr/bin/time -v):
//   load_3mf ours FILE.3mf [LOADS]     this project's 3MF reader
//   load_3mf stl FILE.stl [LOADS]      this project's STL reader
//   load_3mf lib3mf FILE.3mf [LOADS]   lib3mf 1.8 (when built with it)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mlog/log.h"
#include "slicer/format/options.h"
#include "slicer/format/stl/stl.h"
#include "slicer/format/threemf/threemf.h"
#include "slicer/renderer/engine.h"

#ifdef ZORV_HAVE_LIB3MF
#include <Model/COM/NMR_DLLInterfaces.h>
#endif

namespace {

using namespace zorv;

// The outcome of one load: ok only when a store came back, error holding the reason otherwise, and
// box the bounds of the mesh as placed.
struct Result {
  bool ok = false;
  std::string error;
  uint64_t triangles = 0;
  boundary::Boundaries box;
};

// Runs the project's reader as a slicing job does, with a fresh job and engine on every call, so
// each timed load includes that setup. The bounds are read back from the shared Boundary after
// Parse has filled it.
Result Ours(const std::string& type, const std::string& path) {
  format::Options o;
  format::JobState state{o};
  o.File = path;
  o.Type = type;
  o.Thickness = 100;
  o.Boundary = std::make_shared<boundary::Boundaries>();
  auto [engine, err] = renderer::Engine::New(state);
  Result r;
  if (err) {
    r.error = err.message();
    return r;
  }
  tri::Tris* t = nullptr;
  // Only the 3MF reader is asked for a reason, so a refused STL returns with an empty error.
  if (type == "stl") {
    stl::STL reader(*engine);
    t = reader.Parse(0, 0);
  } else {
    threemf::THREEMF reader(*engine);
    t = reader.Parse(0, 0);
    if (t == nullptr) r.error = reader.LoadError();
  }
  if (t == nullptr) return r;
  r.ok = true;
  r.triangles = t->Len();
  r.box = *o.Boundary;
  return r;
}

#ifdef ZORV_HAVE_LIB3MF
using namespace NMR;

// p' = M (x y z 1): lib3mf keeps a transform as three rows of four floats.
struct Affine {
  // Starts as the identity, so a default Affine leaves points where they are.
  double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

// Row i of lib3mf's fields becomes row i of the matrix, widened to double.
Affine From(const MODELTRANSFORM& t) {
  Affine a;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) a.m[i][j] = t.m_fFields[i][j];
  }
  return a;
}

// Inner first, then outer.
Affine Then(const Affine& inner, const Affine& outer) {
  Affine r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Both matrices are treated as 4x4 with a bottom row of 0 0 0 1: the linear part is outer
      // times inner, and the offset is outer's linear part applied to inner's offset, plus outer's
      // offset. For example, inner moving x by 5 and outer scaling by 2 give an x offset of 10.
      double v = j == 3 ? outer.m[i][3] : 0;
      for (int k = 0; k < 3; ++k) v += outer.m[i][k] * inner.m[k][j];
      r.m[i][j] = v;
    }
  }
  return r;
}

// Appends an object's triangles to store, with vertices placed by t and scaled by unit, and widens
// box by each vertex. A components object recurses into each component with that component's
// transform applied before t. Returns false on the first lib3mf failure, out-of-range index or
// nesting deeper than 64, keeping whatever was already stored.
bool AddObject(PLib3MFModelObjectResource* obj, const Affine& t, double unit, tri::Tris& store,
               boundary::Boundaries& box, int depth) {
  if (depth > 64) return false;
  BOOL mesh = false, comps = false;
  lib3mf_object_ismeshobject(obj, &mesh);
  lib3mf_object_iscomponentsobject(obj, &comps);
  // Both checks run, and each one that holds adds its part.
  if (mesh) {
    DWORD nv = 0, nt = 0;
    lib3mf_meshobject_getvertexcount(obj, &nv);
    lib3mf_meshobject_gettrianglecount(obj, &nt);
    std::vector<MODELMESHVERTEX> v(nv);
    std::vector<MODELMESHTRIANGLE> tr(nt);
    if (nv > 0 && lib3mf_meshobject_getvertices(obj, v.data(), nv, nullptr) != LIB3MF_OK) return false;
    if (nt > 0 && lib3mf_meshobject_gettriangleindices(obj, tr.data(), nt, nullptr) != LIB3MF_OK) {
      return false;
    }
    std::vector<tri::Vertex> placed(nv);
    for (DWORD i = 0; i < nv; ++i) {
      double p[3];
      for (int r = 0; r < 3; ++r) {
        // Scaling after the transform multiplies the linear part and the offset alike, so p = unit
        // * M (x y z 1); with a unit of 25.4, a vertex at x 1 under the identity lands at 25.4.
        p[r] = (t.m[r][0] * v[i].m_fPosition[0] + t.m[r][1] * v[i].m_fPosition[1] +
                t.m[r][2] * v[i].m_fPosition[2]) * unit + t.m[r][3] * unit;
      }
      placed[i] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
      // Every vertex widens the box, including any that no triangle uses.
      box.Update(placed[i].X, placed[i].Y, placed[i].Z);
    }
    for (const auto& f : tr) {
      // An index past the vertex list fails the whole object rather than being skipped.
      if (f.m_nIndices[0] >= nv || f.m_nIndices[1] >= nv || f.m_nIndices[2] >= nv) return false;
      store.InsertTri(placed[f.m_nIndices[0]], placed[f.m_nIndices[1]], placed[f.m_nIndices[2]]);
    }
  }
  if (comps) {
    DWORD n = 0;
    lib3mf_componentsobject_getcomponentcount(obj, &n);
    for (DWORD i = 0; i < n; ++i) {
      PLib3MFModelComponent* c = nullptr;
      if (lib3mf_componentsobject_getcomponent(obj, i, &c) != LIB3MF_OK) return false;
      MODELTRANSFORM ct;
      lib3mf_component_gettransform(c, &ct);
      PLib3MFModelObjectResource* inner = nullptr;
      const bool got = lib3mf_component_getobjectresource(c, &inner) == LIB3MF_OK;
      // The component's own transform comes first, then its parent's placement; when the object
      // cannot be fetched, there is no recursion and the load fails.
      const bool ok = got && AddObject(inner, Then(From(ct), t), unit, store, box, depth + 1);
      // Released only after the recursion that used it, whether that recursion succeeded or
      // failed.
      if (inner) lib3mf_release(inner);
      lib3mf_release(c);
      if (!ok) return false;
    }
  }
  return true;
}

// Reads the package with lib3mf and flattens its build into a fresh store: each build item's
// object is placed by the item's transform and scaled by the model's unit.
Result Lib3MF(const std::string& path) {
  Result r;
  PLib3MFModel* model = nullptr;
  if (lib3mf_createmodel(&model) != LIB3MF_OK) {
    r.error = "lib3mf: no model";
    return r;
  }
  PLib3MFModelReader* reader = nullptr;
  lib3mf_model_queryreader(model, "3mf", &reader);
  if (lib3mf_reader_readfromfileutf8(reader, path.c_str()) != LIB3MF_OK) {
    DWORD code = 0;
    LPCSTR text = nullptr;
    // The error is asked of the reader; when it gives no text, the message shows ? instead.
    lib3mf_getlasterror(reader, &code, &text);
    r.error = std::string("lib3mf refuses the file: ") + (text ? text : "?") + " (" +
              std::to_string(code) + ")";
    lib3mf_release(reader);
    lib3mf_release(model);
    return r;
  }
  DWORD unitCode = 1;
  lib3mf_model_getunit(model, &unitCode);
  const double units[] = {0.001, 1, 10, 25.4, 304.8, 1000};
  // The unit code picks the factor that every coordinate is multiplied by. A code of 6 or more
  // gets 1, and so does the initial code 1 when getunit leaves it unchanged.
  const double unit = unitCode < 6 ? units[unitCode] : 1;
  tri::Tris store;
  store.Reset();
  PLib3MFModelBuildItemIterator* items = nullptr;
  lib3mf_model_getbuilditems(model, &items);
  BOOL next = false;
  r.ok = true;
  // Ends at the first item that cannot be placed, at the last item, or when the iterator fails.
  while (r.ok && lib3mf_builditemiterator_movenext(items, &next) == LIB3MF_OK && next) {
    PLib3MFModelBuildItem* item = nullptr;
    lib3mf_builditemiterator_getcurrent(items, &item);
    MODELTRANSFORM t;
    lib3mf_builditem_getobjecttransform(item, &t);
    PLib3MFModelObjectResource* obj = nullptr;
    lib3mf_builditem_getobjectresource(item, &obj);
    // An item without an object fails the load.
    r.ok = obj != nullptr && AddObject(obj, From(t), unit, store, r.box, 0);
    if (obj) lib3mf_release(obj);
    lib3mf_release(item);
  }
  if (!r.ok) r.error = "lib3mf: the build could not be placed";
  store.Finalized();
  // Triangles are counted even after a failure, but main then prints only the error.
  r.triangles = store.Len();
  lib3mf_release(items);
  lib3mf_release(reader);
  lib3mf_release(model);
  return r;
}
#endif

}  // namespace

// Times each load with a steady clock, from reader setup to result. The loop stops at the first
// refusal, and the last result is the one reported.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ours|stl|lib3mf FILE [LOADS]\n", argv[0]);
    return 2;
  }
  // Messages are dropped so that only the one result line reaches the output.
  mlog::Log().SetSink([](std::string_view) {});
  const std::string how = argv[1], path = argv[2];
  // A count that atoi reads as 0 or less, a word for example, becomes 1.
  const int loads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  std::vector<double> seconds;
  Result r;
  for (int i = 0; i < loads; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (how == "ours") {
      r = Ours("3mf", path);
    } else if (how == "stl") {
      r = Ours("stl", path);
    } else if (how == "lib3mf") {
#ifdef ZORV_HAVE_LIB3MF
      r = Lib3MF(path);
#else
      std::fprintf(stderr, "built without lib3mf\n");
      return 2;
#endif
    } else {
      std::fprintf(stderr, "unknown reader %s\n", how.c_str());
      return 2;
    }
    // A refused load is timed as well, but the run then returns 1 before any median is taken.
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!r.ok) break;
  }
  if (!r.ok) {
    std::printf("%s %s: refused: %s\n", how.c_str(), path.c_str(), r.error.c_str());
    return 1;
  }
  // Index size / 2 picks the middle of an odd count and the upper middle of an even one: of 4
  // sorted times, it picks the third.
  std::sort(seconds.begin(), seconds.end());
  std::printf("%s %s: %llu triangles, box %.3f %.3f %.3f .. %.3f %.3f %.3f mm, median load %.3f s of %d\n",
              how.c_str(), path.c_str(), static_cast<unsigned long long>(r.triangles), r.box.Xmin,
              r.box.Ymin, r.box.Zmin, r.box.Xmax, r.box.Ymax, r.box.Zmax, seconds[seconds.size() / 2],
              loads);
  return 0;
}
