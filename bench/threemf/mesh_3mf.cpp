/*
 * Converts meshes for the 3MF benchmarks. LoadSTL reads an STL through the slicer's own STL reader
 * into a triangle store. Write3MF turns a filled store into a 3MF package. It builds three XML
 * parts in memory: the model, with every store vertex and each triangle's vertex indices; the
 * relationships part, pointing at the model; and the content types. It then zips them with libzip,
 * deflating each entry. Write3MF needs a store that LoadSTL has filled, so the callers run LoadSTL
 * first.
 */
#include "mesh_3mf.h"

#include <zip.h>

#include <cstdio>
#include <memory>

#include "slicer/format/options.h"
#include "slicer/format/stl/stl.h"
#include "slicer/renderer/engine.h"

namespace zorv::bench3mf {

Error LoadSTL(const std::string& path, tri::Tris& out) {
  format::Options o;
  format::JobState state{o};
  o.File = path;
  o.Thickness = 100;
  o.Boundary = std::make_shared<boundary::Boundaries>();
  auto [engine, err] = renderer::Engine::New(state);
  if (err) return err;
  stl::STL reader(*engine);
  reader.Parse(0, 0);
  // Parse's return is not used; an empty store counts as failure, so an unreadable or empty file
  // gives an error.
  if (engine->Mesh.Tris.Len() == 0) return Error(path + ": no triangle could be read");
  // Moved out before the engine is destroyed at return.
  out = std::move(engine->Mesh.Tris);
  return Error();
}

Error Write3MF(const tri::Tris& t, const std::string& path) {
  std::string model =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" xml:lang=\"en-US\" "
      "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n<resources>\n"
      "<object id=\"1\" type=\"model\">\n<mesh>\n<vertices>\n";
  // Each formatted vertex line, with three %.9g numbers, fits in this buffer.
  char line[160];
  for (const tri::Vertex& v : t.V) {
    // Nine significant digits let a float be read back unchanged.
    const int n = std::snprintf(line, sizeof line, "<vertex x=\"%.9g\" y=\"%.9g\" z=\"%.9g\"/>\n",
                                v.X, v.Y, v.Z);
    model.append(line, static_cast<size_t>(n));
  }
  model += "</vertices>\n<triangles>\n";
  for (size_t i = 0; i < t.Len(); ++i) {
    // The indices refer to t.V in the order its vertices were written above.
    const auto ids = t.VertexIDs(i);
    const int n = std::snprintf(line, sizeof line, "<triangle v1=\"%u\" v2=\"%u\" v3=\"%u\"/>\n",
                                ids[0], ids[1], ids[2]);
    model.append(line, static_cast<size_t>(n));
  }
  model += "</triangles>\n</mesh>\n</object>\n</resources>\n<build>\n<item objectid=\"1\"/>\n"
           "</build>\n</model>\n";
  const std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
      "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>";
  const std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
      "Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"model\" "
      "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/></Types>";
  int code = 0;
  // ZIP_TRUNCATE replaces any existing file at path.
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (z == nullptr) return Error(path + ": cannot be created");
  const std::pair<const char*, const std::string*> members[] = {
      {"[Content_Types].xml", &types}, {"_rels/.rels", &rels}, {"3D/3dmodel.model", &model}};
  for (const auto& [name, data] : members) {
    // The buffer is neither copied nor freed by libzip and is read at zip_close, so the three
    // strings must live until then, which they do as locals.
    zip_source_t* s = zip_source_buffer(z, data->data(), data->size(), 0);
    const zip_int64_t i = s ? zip_file_add(z, name, s, ZIP_FL_ENC_UTF_8) : -1;
    if (i < 0) {
      // A source that zip_file_add refused is still the caller's to free.
      if (s) zip_source_free(s);
      zip_discard(z);
      return Error(path + ": cannot be written");
    }
    // The index returned by zip_file_add selects the entry, which is deflated at level 6.
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 6);
  }
  if (zip_close(z) != 0) {
    // A zip_close that failed leaves the archive open, so discard releases it.
    zip_discard(z);
    return Error(path + ": cannot be written");
  }
  return Error();
}

}  // namespace zorv::bench3mf
