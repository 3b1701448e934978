#include "threed/load.h"

#include "slicer/format/obj/obj.h"
#include "slicer/format/stl/stl.h"

namespace zorv::threed {

std::pair<Model, Error> Load(const std::string& path) {
  Model m;
  m.Options = std::make_unique<format::Options>();
  format::Options& o = *m.Options;
  // Job defaults (printer, resin profile and plate records) are filled in
  // here once their builder exists; the load itself needs only the fields
  // below.
  o.File = path;
  o.Type = "stl";
  o.FileSize = format::FileSize(path);

  auto [engine, err] = renderer::Engine::New(o);
  m.Engine = std::move(engine);
  if (err) return {std::move(m), err};

  if (path.find("stl") != std::string::npos) {
    err = STLLoad(*m.Engine);
  } else if (path.find("obj") != std::string::npos) {
    err = OBJLoad(*m.Engine);
  }
  return {std::move(m), err};
}

Error STLLoad(renderer::Engine& engine) {
  stl::STL reader(engine);
  return engine.Mesh.ParseFile([&](float zFrom, float zTo) { return reader.Parse(zFrom, zTo); });
}

Error OBJLoad(renderer::Engine& engine) {
  obj::OBJ reader(engine);
  return engine.Mesh.ParseFile([&](float zFrom, float zTo) { return reader.Parse(zFrom, zTo); });
}

}  // namespace zorv::threed
