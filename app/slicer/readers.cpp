/*
 * Maps an input type to its reader, each built around the job's engine.
 */
#include "slicer/readers.h"

#include "slicer/format/obj/obj.h"
#include "slicer/format/slc/slc.h"
#include "slicer/format/stl/stl.h"
#include "slicer/format/svg/svg.h"
#include "slicer/format/threemf/threemf.h"
#include "slicer/format/zslice/zslice.h"
#include "slicer/renderer/engine.h"

namespace zorv::slicer {

// The comparisons are exact and case-sensitive, so "STL" gets no reader.
std::unique_ptr<format::slicerInterface> NewReader(const std::string& type, renderer::Engine& e) {
  if (type == "stl") return std::make_unique<stl::STL>(e);
  if (type == "obj") return std::make_unique<obj::OBJ>(e);
  if (type == "3mf") return std::make_unique<threemf::THREEMF>(e);
  if (type == "slc") return std::make_unique<slc::SLC>(e);
  if (type == "svg") return std::make_unique<svg::SVG>(e);
  if (type == "zslice") return std::make_unique<zslice::ZSLICE>(e);
  // Any other type gives null, and the caller decides what that means.
  return nullptr;
}

}  // namespace zorv::slicer
