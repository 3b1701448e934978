/*
 * Reads the XML of a 3MF model part, as a stream, into a ModelFile: objects with their vertices,
 * triangles and components, and the build items. Vertices and translations are scaled to
 * millimetres by the model's unit. ModelParser owns a State that expat calls back through OnStart
 * and OnEnd. State tracks where it stands with flags and depth, and Fail records the first error
 * with its line and stops expat. Feed may be called repeatedly with successive pieces of the text
 * and Finish once at the end; ParseModel does both for text already in memory.
 */
#include "slicer/format/threemf/model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "slicer/format/xml/safe_parser.h"
#include "threed/mesh/fields.h"

namespace zorv::threemf {
namespace {

// The most bytes given to expat at once (its lengths are ints).
constexpr size_t kMaxFeed = size_t{1} << 30;

using xml::LocalName;
using xml::Namespace;

// Millimetres per unit; 0 for a name that is not a 3MF unit.
double UnitScale(std::string_view unit) {
  if (unit == "micron") return 0.001;
  if (unit == "millimeter") return 1;
  if (unit == "centimeter") return 10;
  if (unit == "inch") return 25.4;
  if (unit == "foot") return 304.8;
  if (unit == "meter") return 1000;
  // A zero scale marks an unknown unit. Start refuses it instead of multiplying coordinates by 0.
  return 0;
}

std::string_view Trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool FiniteNumber(std::string_view text, double& v) {
  // Infinities and NaN parse as numbers, so isfinite is what refuses them.
  return mesh::ParseFloat64(Trim(text), v) && std::isfinite(v);
}

// A resource id or a vertex index: a whole number from 0 to 2^32 - 1.
bool Index(std::string_view text, uint32_t& v) {
  int64_t n = 0;
  // The range is checked in 64 bits before narrowing, so "-1" and "4294967296" are refused instead
  // of wrapping.
  if (!mesh::ParseInt64(Trim(text), n) || n < 0 || n > std::numeric_limits<uint32_t>::max()) {
    return false;
  }
  v = static_cast<uint32_t>(n);
  return true;
}

bool ParseTransform(std::string_view text, Transform& t) {
  std::string_view f[12];
  if (mesh::SplitFields(text, f, 12) != 12) return false;
  for (size_t k = 0; k < 12; ++k) {
    if (!FiniteNumber(f[k], t.M[k])) return false;
  }
  return true;
}

std::string Quoted(std::string_view s) {
  constexpr size_t kShown = 40;
  std::string out = "\"";
  // Long values are cut for messages. A 50-character value shows its first 40 characters followed
  // by "...".
  out.append(s.substr(0, kShown));
  if (s.size() > kShown) out += "...";
  out += '"';
  return out;
}

}  // namespace

// M is four rows of three: rows 0 to 2 are the linear part and M[9..11] the translation, with
// points as row vectors. The result applies this first, then outer. With this a move by (1,0,0)
// and outer a scale by 2 followed by a move by (0,5,0), the result's translation is (2,5,0).
Transform Transform::Then(const Transform& outer) const {
  // Both as 4x4 matrices with the last column (0 0 0 1); the product this
  // times outer.
  const auto& a = M;
  const auto& b = outer.M;
  Transform r;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 3; ++col) {
      // Only the translation row carries the implicit 1 in the fourth column, and that 1
      // multiplies outer's translation. The other rows have 0 there.
      double v = row == 3 ? b[9 + col] : 0.0;
      for (int k = 0; k < 3; ++k) v += a[row * 3 + k] * b[k * 3 + col];
      r.M[row * 3 + col] = v;
    }
  }
  return r;
}

struct ModelParser::State {

  ModelFile* out = nullptr;
  ModelLimits limits;
  xml::Parser parser;
  Error err;
  uint64_t fed = 0;

  // Where the reader stands.
  int depth = 0;
  // Comparing against modelDepth lets End tell an object's own end tag from a deeper element with
  // the same local name.
  int modelDepth = -1;   // depth of the model element, -1 before it
  Object* object = nullptr;
  uint32_t objectID = 0;
  bool inMesh = false, inVertices = false, inTriangles = false, inComponents = false;
  bool inBuild = false;

  uint64_t Line() const { return static_cast<uint64_t>(XML_GetCurrentLineNumber(parser.get())); }

  void Fail(const std::string& what) {
    // Only the first error is kept; later calls still stop expat.
    if (!err) err = Error("line " + std::to_string(Line()) + ": " + what);
    XML_StopParser(parser.get(), XML_FALSE);
  }

  std::string InObject() const { return "object " + std::to_string(objectID) + ": "; }

  // The value of the attribute of that local name in no namespace, or in
  // any namespace when anyNamespace; null when absent.
  static const XML_Char* Attribute(const XML_Char** atts, std::string_view name,
                                   bool anyNamespace = false) {
    for (const XML_Char** a = atts; a[0] != nullptr; a += 2) {
      if (LocalName(a[0]) != name) continue;
      // A prefixed attribute with the same local name belongs to an extension and is skipped
      // unless anyNamespace is set.
      if (Namespace(a[0]).empty() || anyNamespace) return a[1];
    }
    return nullptr;
  }

  // objectid, transform and the production extension's path of a build item
  // or a component.
  bool Reference(const XML_Char** atts, const char* what, ObjectRef& ref) {
    const XML_Char* id = Attribute(atts, "objectid");
    if (id == nullptr || !Index(id, ref.ObjectID)) {
      Fail(std::string(what) + " without a valid objectid");
      return false;
    }
    if (const XML_Char* t = Attribute(atts, "transform"); t != nullptr && !ParseTransform(t, ref.T)) {
      Fail(std::string(what) + " with transform " + Quoted(t) +
           ", which is not twelve finite numbers");
      return false;
    }
    // Only the translation is scaled, because the linear part has no unit. This relies on the
    // model element, which sets Unit, being read first. With unit "inch", a translation of 1
    // becomes 25.4 millimetres.
    ref.T.M[9] *= out->Unit;
    ref.T.M[10] *= out->Unit;
    ref.T.M[11] *= out->Unit;
    // The path is the production extension's attribute; only a namespaced
    // "path" counts, a plain one is some other extension's.
    for (const XML_Char** a = atts; a[0] != nullptr; a += 2) {
      // When several namespaced paths are given, the last one wins.
      if (LocalName(a[0]) == "path" && !Namespace(a[0]).empty()) ref.Path = a[1];
    }
    ref.Line = Line();
    return true;
  }

  void Start(const XML_Char* name, const XML_Char** atts) {
    ++depth;
    const std::string_view local = LocalName(name);
    // The first element must be model; a document with any other root fails at once.
    if (modelDepth < 0) {
      if (local != "model") {
        Fail("the document is not a 3MF model (its first element is " + Quoted(local) + ")");
        return;
      }
      modelDepth = depth;
      if (const XML_Char* unit = Attribute(atts, "unit")) {
        // An absent unit attribute leaves out->Unit as it was.
        out->Unit = UnitScale(Trim(unit));
        if (out->Unit == 0) {
          Fail("unknown unit " + Quoted(unit) +
               " (known: micron, millimeter, centimeter, inch, foot, meter)");
        }
      }
      return;
    }
    // While inside an object, only mesh and component elements are read. An object, build or item
    // element there is ignored.
    if (object != nullptr) {
      if (local == "mesh") {
        inMesh = true;
      } else if (inMesh && local == "vertices") {
        inVertices = true;
      } else if (inMesh && local == "triangles") {
        inTriangles = true;
      } else if (inVertices && local == "vertex") {
        double v[3];
        const char* axis[3] = {"x", "y", "z"};
        for (int k = 0; k < 3; ++k) {
          const XML_Char* text = Attribute(atts, axis[k]);
          if (text == nullptr || !FiniteNumber(text, v[k])) {
            // Coordinates are appended one at a time, so a failure on y leaves x already appended.
            // Dividing by three still gives this vertex's index.
            Fail(InObject() + "vertex " + std::to_string(object->Vertices.size() / 3) + " has " +
                 axis[k] + " " + (text == nullptr ? "missing" : Quoted(text)) +
                 ", not a finite number");
            return;
          }
          // Vertices is flat, three coordinates per vertex, in millimetres.
          object->Vertices.push_back(v[k] * out->Unit);
        }
      } else if (inTriangles && local == "triangle") {
        std::array<uint32_t, 3> t{};
        const char* corner[3] = {"v1", "v2", "v3"};
        // This is the number of vertices read so far. Any index at or beyond it names a vertex
        // that has not appeared yet.
        const size_t count = object->Vertices.size() / 3;
        for (int k = 0; k < 3; ++k) {
          const XML_Char* text = Attribute(atts, corner[k]);
          if (text == nullptr || !Index(text, t[k])) {
            Fail(InObject() + "triangle " + std::to_string(object->Triangles.size()) + " has " +
                 corner[k] + " " + (text == nullptr ? "missing" : Quoted(text)) +
                 ", not a vertex index");
            return;
          }
          // The schema puts the vertices first; a triangle may only name
          // one that has been read.
          if (t[k] >= count) {
            Fail(InObject() + "triangle " + std::to_string(object->Triangles.size()) +
                 " names vertex " + std::to_string(t[k]) + ", but the object has " +
                 std::to_string(count) + (count == 1 ? " vertex" : " vertices"));
            return;
          }
        }
        object->Triangles.push_back(t);
      } else if (local == "components") {
        inComponents = true;
      } else if (inComponents && local == "component") {
        ObjectRef ref;
        if (!Reference(atts, "a component", ref)) return;
        object->Components.push_back(std::move(ref));
      }
      return;
    }
    if (local == "object") {
      const XML_Char* id = Attribute(atts, "id");
      if (id == nullptr || !Index(id, objectID)) {
        Fail(std::string("an object without a valid id (") + (id == nullptr ? "none" : Quoted(id)) +
             ")");
        return;
      }
      // A repeated id fails without replacing the object read first.
      auto [at, added] = out->Objects.try_emplace(objectID);
      if (!added) {
        Fail("object id " + std::to_string(objectID) + " is given twice");
        return;
      }
      object = &at->second;
      if (const XML_Char* type = Attribute(atts, "type")) {
        const std::string_view t = Trim(type);
        // Without a type attribute, Printed keeps its default. "other" and "surface" objects are
        // marked as not printed.
        object->Printed = t != "other" && t != "surface";
      }
    } else if (local == "build") {
      inBuild = true;
    } else if (inBuild && local == "item") {
      ObjectRef ref;
      if (!Reference(atts, "a build item", ref)) return;
      out->Build.push_back(std::move(ref));
    }
  }

  void End(const XML_Char* name) {
    --depth;
    const std::string_view local = LocalName(name);
    if (object != nullptr) {
      // depth has already been lowered. With model at depth 1, resources at 2 and the object at 3,
      // the object's end tag brings depth back to 2, which is modelDepth + 1.
      if (local == "object" && depth == modelDepth + 1) {
        object = nullptr;
        inMesh = inVertices = inTriangles = inComponents = false;
      } else if (local == "mesh") {
        // Closing mesh also clears its inner flags.
        inMesh = inVertices = inTriangles = false;
      } else if (local == "vertices") {
        inVertices = false;
      } else if (local == "triangles") {
        inTriangles = false;
      } else if (local == "components") {
        inComponents = false;
      }
    } else if (local == "build") {
      inBuild = false;
    }
  }
};

namespace {

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
  static_cast<ModelParser::State*>(data)->Start(name, atts);
}

void XMLCALL OnEnd(void* data, const XML_Char* name) {
  static_cast<ModelParser::State*>(data)->End(name);
}

}  // namespace

ModelParser::ModelParser(ModelFile& out, const ModelLimits& limits) : s_(std::make_unique<State>()) {
  s_->out = &out;
  s_->limits = limits;
  s_->parser = xml::NewSafeParser();
  XML_Parser p = s_->parser.get();
  // When expat could not be created, the error is kept, and Feed and Finish return it without
  // parsing.
  if (p == nullptr) {
    s_->err = Error("no memory for the XML parser");
    return;
  }
  XML_SetUserData(p, s_.get());
  XML_SetElementHandler(p, OnStart, OnEnd);
}

ModelParser::~ModelParser() = default;

Error ModelParser::Feed(std::span<const char> bytes) {
  State& s = *s_;
  while (!s.err && !bytes.empty()) {
    // Expat takes an int length, so large input is fed in pieces of at most 2^30 bytes.
    const size_t n = std::min(bytes.size(), kMaxFeed);
    XML_Parser p = s.parser.get();
    const XML_Status status = XML_Parse(p, bytes.data(), static_cast<int>(n), XML_FALSE);
    s.fed += n;
    bytes = bytes.subspan(n);
    // A handler's Fail stops expat, so the status is not OK. Checking err first keeps the
    // handler's precise message instead of a generic malformed-XML one.
    if (s.err) break;
    if (status != XML_STATUS_OK) {
      s.err = Error("line " + std::to_string(s.Line()) + ": malformed XML (" +
                    XML_ErrorString(XML_GetErrorCode(p)) + ")");
      break;
    }
    // Bytes given to expat that belong to no finished piece of markup yet:
    // it keeps them until the piece ends.
    const XML_Index done = XML_GetCurrentByteIndex(p);
    // After 100 bytes fed, with expat done up to byte 60, 40 bytes are held. An index of -1 before
    // any markup counts as 0.
    const uint64_t held = s.fed - static_cast<uint64_t>(std::max<XML_Index>(done, 0));
    if (held > s.limits.MaxMarkup) {
      s.err = Error("line " + std::to_string(s.Line()) + ": markup longer than " +
                    std::to_string(s.limits.MaxMarkup) + " bytes");
    }
  }
  return s.err;
}

Error ModelParser::Finish() {
  State& s = *s_;
  // After an error, Finish returns it again without giving expat the final call.
  if (s.err) return s.err;
  XML_Parser p = s.parser.get();
  // Only this final call lets expat report a document that ends inside an element.
  if (XML_Parse(p, nullptr, 0, XML_TRUE) != XML_STATUS_OK && !s.err) {
    s.err = Error("line " + std::to_string(s.Line()) + ": malformed XML (" +
                  XML_ErrorString(XML_GetErrorCode(p)) + ")");
  }
  if (!s.err && s.modelDepth < 0) s.err = Error("the part holds no model element");
  return s.err;
}

Error ParseModel(std::string_view text, ModelFile& out, const ModelLimits& limits) {
  ModelParser parser(out, limits);
  // When Feed fails, Finish is never called.
  if (auto err = parser.Feed(std::span<const char>(text.data(), text.size()))) return err;
  return parser.Finish();
}

}  // namespace zorv::threemf
