#include "threed/load.h"

#include "base/input_error.h"
#include "slicer/defaults.h"
#include "slicer/format/obj/obj.h"
#include "slicer/format/stl/stl.h"

namespace zorv::threed {

std::pair<Model, Error> Load(const std::string& path) {
  Model m;
  // Outside a slicing job there is no printer, profile or plate: the job
  // defaults are built from empty records, with the model's path as folder.
  m.Options = slicer::Options(machine::Configuration{}, path, 0, slicer::SameColor,
                              profile::Struct{}, plate::PlateStruct{});
  format::Options& o = *m.Options;
  o.File = path;
  o.Type = "stl";
  o.FileSize = format::FileSize(path);
  o.Area = std::make_shared<area::AreaStruct>();
  o.Area->PlateID = o.PlateID;
  o.Area->Resize(static_cast<size_t>(o.LayerCount > 0 ? o.LayerCount : 0));
  o.Area->Folder = o.OutputPath;

  m.Job = std::make_unique<format::JobState>(o);
  auto [engine, err] = renderer::Engine::New(*m.Job);
  m.Engine = std::move(engine);
  if (err) return {std::move(m), err};

  if (path.find("stl") != std::string::npos) {
    err = STLLoad(*m.Engine);
  } else if (path.find("obj") != std::string::npos) {
    err = OBJLoad(*m.Engine);
  }
  return {std::move(m), err};
}

namespace {

// A line the reader cannot take comes back as the load's error.
template <typename Reader>
Error LoadWith(renderer::Engine& engine) {
  Reader reader(engine);
  try {
    return engine.Mesh.ParseFile([&](float zFrom, float zTo) { return reader.Parse(zFrom, zTo); });
  } catch (const InputError& e) {
    return Error(e.what());
  }
}

}  // namespace

Error STLLoad(renderer::Engine& engine) { return LoadWith<stl::STL>(engine); }

Error OBJLoad(renderer::Engine& engine) { return LoadWith<obj::OBJ>(engine); }

}  // namespace zorv::threed
