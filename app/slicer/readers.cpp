#include "slicer/hooks.h"

namespace zorv::slicer {

// The one place that binds the job to the packages that implement its
// parts. Each reader package adds its entry here, with the render engine.
JobHooks DefaultHooks() {
  JobHooks h;
  h.Readers = {
      {"stl", nullptr},
      {"obj", nullptr},
      {"slc", nullptr},
      {"svg", nullptr},
      {"zslice", nullptr},
  };
  return h;
}

}  // namespace zorv::slicer
