#include "slicer/format/stl/stl.h"

#include <memory>

#include "mlog/log.h"
#include "slicer/format/stl/ascii.h"
#include "slicer/format/stl/binary.h"
#include "slicer/format/stl/detect.h"

namespace zorv::stl {

const std::string& STL::FilePath() const { return e_.Mesh.Options.FilePath(); }
bool STL::IsKilled() const { return e_.Mesh.Options.IsKilled(); }
void STL::Kill() { e_.Mesh.Options.Kill(); }
void STL::Pause() { e_.Mesh.Options.Pause(); }
void STL::Resume() { e_.Mesh.Options.Resume(); }

std::pair<bool, int64_t> STL::SliceRender(const std::string& type) {
  return e_.SliceFile(
      type, [this] { Info(); }, [this](float zFrom, float zTo) { return Parse(zFrom, zTo); });
}

void STL::Info() {
  format::Options& o = e_.Mesh.Options;
  o.Boundary = std::make_shared<boundary::Boundaries>();
  if (auto err = o.OpenFile()) {
    mlog::Add("STL", mlog::kError, "STL Problem", err, o.File);
    return;
  }
  if (IsBinary(o.R)) {
    ScanBinary(o);
  } else {
    ScanASCII(o);
  }
  o.UpdateLayerCount();
  o.CloseFile();
}

tri::Tris* STL::Parse(float zFrom, float zTo) {
  format::Options& o = e_.Mesh.Options;
  tri::Tris& t = e_.Mesh.Tris;
  const bool held = o.OFile != nullptr || !o.Data.empty();
  if (held) {
    o.ResetFile();
  } else if (auto err = o.OpenFile()) {
    mlog::Add("STL", mlog::kError, "STL Problem", err, o.File);
    return &t;
  }
  if (!o.Boundary) o.Boundary = std::make_shared<boundary::Boundaries>();

  if (IsBinary(o.R)) {
    LoadBinary(o, t, zFrom, zTo);
  } else {
    LoadASCII(o, t);
  }
  o.UpdateLayerCount();
  t.Finalized();
  if (!held) o.CloseFile();
  return &t;
}

}  // namespace zorv::stl
