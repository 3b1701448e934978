#pragma once

// Loads hostile bytes as a mesh the way a slicing job does: the bytes are the
// job's input held in memory, read by the reader of the given type into the
// engine's triangle store.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/input_error.h"
#include "mlog/log.h"
#include "slicer/format/obj/obj.h"
#include "slicer/format/job_state.h"
#include "slicer/format/options.h"
#include "slicer/format/stl/stl.h"
#include "slicer/renderer/engine.h"

namespace zorv::fuzzing {

struct LoadedMesh {
  std::unique_ptr<format::Options> options = std::make_unique<format::Options>();
  std::unique_ptr<format::JobState> job = std::make_unique<format::JobState>(*options);
  std::unique_ptr<renderer::Engine> engine;
};

inline LoadedMesh LoadMesh(std::string_view bytes, const std::string& type) {
  // The readers report every input's problems; printing them would be most
  // of the fuzzer's time.
  static const bool quiet = [] {
    mlog::Log().SetSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  LoadedMesh m;
  format::Options& o = *m.options;
  o.Data.assign(bytes);
  o.File = "fuzz." + type;
  o.Type = type;
  o.Thickness = 100;
  o.XRes = o.YRes = 50;
  o.XPixelSize = o.YPixelSize = 0.05;
  o.PWidth = o.PHeight = 64;
  o.Boundary = std::make_shared<boundary::Boundaries>();
  auto [engine, err] = renderer::Engine::New(*m.job);
  if (err) __builtin_trap();
  m.engine = std::move(engine);
  // A line the reader cannot take ends the load with an InputError naming
  // it; that is an answer, not a fault. Anything else thrown is.
  try {
    if (type == "stl") {
      stl::STL reader(*m.engine);
      reader.Parse(0, 0);
    } else {
      obj::OBJ reader(*m.engine);
      reader.Parse(0, 0);
    }
  } catch (const InputError&) {
  }
  return m;
}

}  // namespace zorv::fuzzing
