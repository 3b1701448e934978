#include "slicer/renderer/engine.h"

#include "mlog/log.h"

namespace zorv::renderer {

std::pair<std::unique_ptr<Engine>, Error> Engine::New(format::Options& options) {
  std::unique_ptr<Engine> e(new Engine(options));
  // Exporting a sliced package (ExportType 1) opens its storage here, once
  // the package storage exists in this build.
  return {std::move(e), Error()};
}

void Engine::Start(const std::string& type) {
  Mesh.Options.Running = true;
  FileType = type;
  if (Mesh.Options.SliceFromZero) {
    mlog::Add(type, mlog::kNotice, "Slicing file from zero not from minimum Z height.");
  }
}

void Engine::Done() {
  Mesh.Options.Running = false;
  mlog::Add("Engine", mlog::kDebug, "Sliced");
}

std::pair<bool, int64_t> Engine::SliceFile(const std::string& type, const InfoFunc& /*info*/,
                                           const ParseFunc& /*parse*/) {
  Start(type);
  mlog::Add(type, mlog::kError, "Mesh slicing is not available in this build");
  Done();
  return {false, 0};
}

}  // namespace zorv::renderer
