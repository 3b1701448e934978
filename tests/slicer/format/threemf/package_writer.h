#pragma once

// 3MF packages written by tests: model parts built from test shapes, the
// relationships part, and the ZIP around them.

#include <cstdio>
#include <string>
#include <vector>

#include "compress/zip_builder.h"
#include "slicer/slice/shapes.h"

namespace zorv::testing {

inline constexpr const char* kCoreNamespace =
    "http://schemas.microsoft.com/3dmanufacturing/core/2015/02";
inline constexpr const char* kProductionNamespace =
    "http://schemas.microsoft.com/3dmanufacturing/production/2015/06";

// A number printed so that it reads back as the same double.
inline std::string Num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// An object element holding the shape's mesh; each coordinate is divided by
// perUnit (25.4 writes millimetres as inches). Distinct positions are
// written once, in first-use order.
inline std::string MeshObject(int id, const Shape& s, double perUnit = 1) {
  std::vector<Vertex> vs;
  std::string vertices, triangles;
  auto index = [&](const Vertex& v) {
    for (size_t k = 0; k < vs.size(); ++k) {
      if (vs[k].X == v.X && vs[k].Y == v.Y && vs[k].Z == v.Z) return k;
    }
    vs.push_back(v);
    vertices += "<vertex x=\"" + Num(v.X / perUnit) + "\" y=\"" + Num(v.Y / perUnit) + "\" z=\"" +
                Num(v.Z / perUnit) + "\"/>\n";
    return vs.size() - 1;
  };
  for (const auto& t : s.T) {
    const size_t a = index(t[0]), b = index(t[1]), c = index(t[2]);
    triangles += "<triangle v1=\"" + std::to_string(a) + "\" v2=\"" + std::to_string(b) +
                 "\" v3=\"" + std::to_string(c) + "\"/>\n";
  }
  return "<object id=\"" + std::to_string(id) + "\" type=\"model\"><mesh>\n<vertices>\n" + vertices +
         "</vertices>\n<triangles>\n" + triangles + "</triangles>\n</mesh></object>\n";
}

// A reference inside a components or build element: ` objectid="2"
// transform="..." p:path="..."`.
inline std::string Ref(int id, const std::string& transform = "", const std::string& path = "") {
  std::string r = " objectid=\"" + std::to_string(id) + "\"";
  if (!transform.empty()) r += " transform=\"" + transform + "\"";
  if (!path.empty()) r += " p:path=\"" + path + "\"";
  return r;
}

inline std::string ComponentsObject(int id, const std::vector<std::string>& refs) {
  std::string out = "<object id=\"" + std::to_string(id) + "\" type=\"model\"><components>\n";
  for (const std::string& r : refs) out += "<component" + r + "/>\n";
  return out + "</components></object>\n";
}

// A model part: resources, then the build items.
inline std::string ModelPart(const std::string& resources, const std::vector<std::string>& items,
                             const std::string& unit = "millimeter") {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"" + unit +
                    "\" xml:lang=\"en-US\" xmlns=\"" + kCoreNamespace + "\" xmlns:p=\"" +
                    kProductionNamespace + "\">\n<resources>\n" + resources + "</resources>\n<build>\n";
  for (const std::string& i : items) out += "<item" + i + "/>\n";
  return out + "</build>\n</model>\n";
}

inline std::string RelsPart(const std::string& target = "/3D/3dmodel.model") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Target=\"" +
         target +
         "\" Id=\"rel0\" "
         "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>";
}

inline std::string ContentTypesPart() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"model\" "
         "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/></Types>";
}

// A package whose start part is 3D/3dmodel.model, with more parts beside it.
inline std::vector<ZipMember> Package(const std::string& model, std::vector<ZipMember> more = {}) {
  std::vector<ZipMember> m{{"[Content_Types].xml", ContentTypesPart()},
                           {"_rels/.rels", RelsPart()},
                           {"3D/3dmodel.model", model}};
  m.insert(m.end(), more.begin(), more.end());
  return m;
}

// The shape moved by a 3MF transform (row-vector form, twelve numbers), each
// coordinate worked out in double and narrowed once, as the reader does.
inline Shape Transformed(const Shape& s, const double m[12]) {
  Shape out;
  for (const auto& t : s.T) {
    Triangle r;
    for (int k = 0; k < 3; ++k) {
      const double x = t[k].X, y = t[k].Y, z = t[k].Z;
      r[k] = {static_cast<float>(x * m[0] + y * m[3] + z * m[6] + m[9]),
              static_cast<float>(x * m[1] + y * m[4] + z * m[7] + m[10]),
              static_cast<float>(x * m[2] + y * m[5] + z * m[8] + m[11])};
    }
    out.T.push_back(r);
  }
  return out;
}

inline std::string TransformText(const double m[12]) {
  std::string out;
  for (int k = 0; k < 12; ++k) {
    if (k) out += ' ';
    out += Num(m[k]);
  }
  return out;
}

}  // namespace zorv::testing
