/*
 * Turns a 3MF package into placed triangles in two walks over the build. Model parts are parsed on
 * first use and kept in parts_, so both walks share one parse per part. count walks each build
 * item's component tree, remembering totals in counted_ and the current path in open_ to catch
 * cycles. emit then walks the same trees, composing transforms and handing triangles to the sink.
 * All counting finishes before any emitting, so a refused model hands out nothing.
 */
#include "slicer/format/threemf/package.h"

#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace zorv::threemf {
namespace {

// The relationship type of a package's 3D model start part.
constexpr std::string_view kModelRelationship =
    "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";
constexpr const char* kRelsPart = "_rels/.rels";
constexpr const char* kDefaultModelPart = "3D/3dmodel.model";

// A part name as the package's members are stored: without the leading "/".
std::string MemberName(std::string_view part) {
  while (!part.empty() && part.front() == '/') part.remove_prefix(1);
  return std::string(part);
}

// The target of the start part's relationship in a .rels document; empty
// when there is none (or the document cannot be read).
std::string StartPart(const std::string& rels) {
  struct Found {
    std::string target;
  } found;
  struct ParserFree {
    void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
  };
  std::unique_ptr<XML_ParserStruct, ParserFree> p(XML_ParserCreateNS(nullptr, '\n'));
  if (!p) return "";
  // Parameter entities are never parsed, and entity expansion is held to ten times the input.
  XML_SetParamEntityParsing(p.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(p.get(), 10.0f);
  XML_SetUserData(p.get(), &found);
  XML_SetStartElementHandler(p.get(), [](void* data, const XML_Char* name, const XML_Char** atts) {
    const char* sep = std::strrchr(name, '\n');
    if (std::string_view(sep != nullptr ? sep + 1 : name) != "Relationship") return;
    std::string_view type, target;
    for (const XML_Char** a = atts; a[0] != nullptr; a += 2) {
      if (std::string_view(a[0]) == "Type") type = a[1];
      if (std::string_view(a[0]) == "Target") target = a[1];
    }
    auto* f = static_cast<Found*>(data);
    if (type == kModelRelationship && f->target.empty()) f->target = std::string(target);
  });
  // XML_Parse takes an int length; a larger document yields empty, and findStart then falls back
  // to the default part.
  if (rels.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return "";
  XML_Parse(p.get(), rels.data(), static_cast<int>(rels.size()), XML_TRUE);
  return found.target;
}

class Builder {
 public:
  Builder(const compress::ZipReader& zip, const TriangleSink& sink, const PackageLimits& limits)
      : zip_(zip), sink_(sink), limits_(limits) {}

  // The start part is found and parsed, the build must be non-empty, and every item is counted
  // against MaxTriangles before any triangle is emitted; stats_ is returned even on error.
  std::pair<PackageStats, Error> Run() {
    auto [start, err] = findStart();
    if (err) return {stats_, err};
    start_ = start;
    auto [root, rerr] = part(start);
    if (rerr) return {stats_, rerr};
    stats_.Items = root->Build.size();
    if (root->Build.empty()) return {stats_, fail(start, "the build has no item: nothing to print")};
    // Everything the build places is counted first, so a model that would
    // exceed the limit (or refer to itself) fails before any triangle is
    // handed out.
    uint64_t total = 0;
    for (const ObjectRef& item : root->Build) {
      auto [n, cerr] = count(item, start, 0);
      if (cerr) return {stats_, cerr};
      // Saturating at MaxTriangles + 1 keeps the sum from overflowing: with the default limit
      // 2^28, items of 2^28 and 5 triangles give 2^28 + 1, which the check below refuses.
      total = std::min(total + n, limits_.MaxTriangles + 1);
    }
    if (total > limits_.MaxTriangles) {
      return {stats_, Error(zip_.Path() + ": the build places more than " +
                            std::to_string(limits_.MaxTriangles) + " triangles")};
    }
    for (const ObjectRef& item : root->Build) {
      if (auto eerr = emit(item, start, Transform())) return {stats_, eerr};
    }
    return {stats_, Error()};
  }

 private:
  Error fail(const std::string& partName, const std::string& what) const {
    return Error(zip_.Path() + ": " + partName + ": " + what);
  }

  // The relationships part is optional: when it is absent or names no model part, the default part
  // name is used, and only a missing target is an error.
  std::pair<std::string, Error> findStart() const {
    std::string target;
    if (auto [index, found] = zip_.Find(kRelsPart); found) {
      auto [rels, err] = zip_.Read(index, limits_.MaxRelsBytes);
      if (err) return {"", err};
      target = MemberName(StartPart(rels));
    }
    if (target.empty()) target = kDefaultModelPart;
    if (!zip_.Find(target).second) {
      return {"", Error(zip_.Path() + " holds no 3D model part (" + target +
                        " is missing; a 3MF file has its model in a part named by _rels/.rels)")};
    }
    return {target, Error()};
  }

  // The model part of that name, read when first asked for.
  std::pair<const ModelFile*, Error> part(const std::string& name) {
    if (auto at = parts_.find(name); at != parts_.end()) return {&at->second, Error()};
    if (parts_.size() >= limits_.MaxParts) {
      return {nullptr, fail(name, "more than " + std::to_string(limits_.MaxParts) +
                                      " model parts are referred to")};
    }
    auto [index, found] = zip_.Find(name);
    if (!found) return {nullptr, Error(zip_.Path() + ": the model part " + name + " is missing")};
    // The entry is made before parsing so the parser writes straight into the map node, whose
    // address stays valid as more parts are added.
    ModelFile& model = parts_[name];
    ModelParser parser(model, limits_.Model);
    Error perr;
    // Returning false from the chunk callback stops unpacking at the first parse error, which perr
    // keeps.
    Error rerr = zip_.ReadChunks(index, limits_.MaxPartBytes, limits_.Chunk,
                                 [&](std::span<const char> bytes) {
                                   perr = parser.Feed(bytes);
                                   return !perr;
                                 });
    if (rerr) return {nullptr, rerr};
    if (!perr) perr = parser.Finish();
    if (perr) return {nullptr, fail(name, perr.message())};
    ++stats_.Parts;
    return {&model, Error()};
  }

  // The part a reference made in part `from` points into.
  std::string target(const ObjectRef& ref, const std::string& from) const {
    // A production path names a part from the package root, so "/3D/b.model" becomes "3D/b.model";
    // an empty path stays in the referring part, so nested local references follow the part they
    // were found in.
    return ref.Path.empty() ? from : MemberName(ref.Path);
  }

  std::pair<const Object*, Error> object(const ObjectRef& ref, const std::string& from,
                                         std::string& in) {
    in = target(ref, from);
    auto [model, err] = part(in);
    if (err) return {nullptr, err};
    auto at = model->Objects.find(ref.ObjectID);
    if (at == model->Objects.end()) {
      return {nullptr, fail(from, "line " + std::to_string(ref.Line) + ": object " +
                                      std::to_string(ref.ObjectID) + " does not exist" +
                                      (ref.Path.empty() ? "" : " in " + in))};
    }
    return {&at->second, Error()};
  }

  // Triangles one placement of the referenced object adds, at most
  // MaxTriangles + 1.
  std::pair<uint64_t, Error> count(const ObjectRef& ref, const std::string& from, int depth) {
    std::string in;
    auto [obj, err] = object(ref, from, in);
    if (err) return {0, err};
    const std::string key = in + "#" + std::to_string(ref.ObjectID);
    // A memoized object is counted once however often it is placed; its value already includes its
    // components and was checked for cycles and depth.
    if (auto at = counted_.find(key); at != counted_.end()) return {at->second, Error()};
    // open_ holds the keys on the current path from a build item, so meeting one again means the
    // object reaches itself.
    if (open_.contains(key)) {
      return {0, fail(from, "line " + std::to_string(ref.Line) + ": object " +
                                std::to_string(ref.ObjectID) +
                                " contains itself through its components (a component cycle)")};
    }
    if (depth >= limits_.MaxDepth) {
      return {0, fail(from, "line " + std::to_string(ref.Line) + ": components nested more than " +
                                std::to_string(limits_.MaxDepth) + " deep")};
    }
    open_.insert(key);
    // An object that is not printed adds no triangles of its own, yet its components are still
    // counted, as emit also places them.
    uint64_t n = obj->Printed ? obj->Triangles.size() : 0;
    for (const ObjectRef& c : obj->Components) {
      auto [m, cerr] = count(c, in, depth + 1);
      if (cerr) return {0, cerr};
      n = std::min(n + m, limits_.MaxTriangles + 1);
    }
    open_.erase(key);
    counted_[key] = n;
    return {n, Error()};
  }

  // Needs no cycle or depth check, because count has already visited every reference this walk
  // reaches. t applies the reference's own transform, then all enclosing ones.
  Error emit(const ObjectRef& ref, const std::string& from, const Transform& outer) {
    std::string in;
    auto [obj, err] = object(ref, from, in);
    if (err) return err;
    const Transform t = ref.T.Then(outer);
    if (obj->Printed && !obj->Triangles.empty()) {
      // Each vertex is placed once per copy of the object.
      placed_.resize(obj->Vertices.size());
      const bool identity = t.IsIdentity();
      for (size_t i = 0; i + 2 < obj->Vertices.size(); i += 3) {
        if (identity) {
          std::copy_n(&obj->Vertices[i], 3, &placed_[i]);
        } else {
          t.Apply(&obj->Vertices[i], &placed_[i]);
        }
      }
      for (const auto& tri : obj->Triangles) {
        // Widening to size_t before multiplying by 3 keeps an index near 2^32 from wrapping.
        sink_(&placed_[size_t{tri[0]} * 3], &placed_[size_t{tri[1]} * 3], &placed_[size_t{tri[2]} * 3]);
      }
      stats_.Triangles += obj->Triangles.size();
    }
    for (const ObjectRef& c : obj->Components) {
      if (auto cerr = emit(c, in, t)) return cerr;
    }
    return Error();
  }

  const compress::ZipReader& zip_;
  const TriangleSink& sink_;
  const PackageLimits& limits_;
  PackageStats stats_;
  std::string start_;
  std::map<std::string, ModelFile> parts_;  // node-based: pointers stay valid
  // Triangles one placement of each part#id key adds, capped at MaxTriangles + 1.
  std::map<std::string, uint64_t> counted_;
  std::set<std::string> open_;
  std::vector<double> placed_;
};

}  // namespace

std::pair<PackageStats, Error> ReadPackage(const compress::ZipReader& zip, const TriangleSink& sink,
                                           const PackageLimits& limits) {
  return Builder(zip, sink, limits).Run();
}

}  // namespace zorv::threemf
