#include "threed/repair/repair_stl.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "mlog/log.h"
#include "threed/load.h"
#include "threed/repair/edges.h"
#include "threed/repair/fixer.h"
#include "threed/repair/invariant.h"

namespace zorv::repair {
namespace {

void Say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// Stops before loading: a missing or unreadable input would otherwise be
// "repaired" into an empty mesh and written as if that were the result.
Error Refused(const std::string& reason) {
  const std::string text = reason + "; nothing was written";
  mlog::Add("Repair", mlog::kError, text);
  Say("repair mesh: " + text + "\n");
  return Error(text);
}

Error CheckInput(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (!fs::exists(st)) return Refused("cannot read " + path + ": no such file");
  if (fs::is_directory(st)) return Refused("cannot read " + path + ": it is a folder");
  if (path.find("stl") == std::string::npos && path.find("obj") == std::string::npos) {
    return Refused("cannot read " + path + ": the name says neither \"stl\" nor \"obj\"");
  }
  return {};
}

}  // namespace

Error repairSTL(const std::string& path) {
  if (auto err = CheckInput(path)) return err;
  auto [model, loadErr] = threed::Load(path);
  if (loadErr) return Refused("cannot read " + path + ": " + loadErr.message());

  tri::Tris& mesh = model.Tris();
  // The repair counts facets by TriCount; the store's ids are what was
  // actually read.
  mesh.TriCount = static_cast<uint32_t>(mesh.T.size() / 3);
  mesh.T.resize(3 * static_cast<size_t>(mesh.TriCount));
  // A file that holds no facet is not a mesh: writing an empty mesh beside it
  // would pass for a repair.
  const uint32_t facetsIn = mesh.TriCount;
  if (facetsIn == 0) return Refused("cannot read " + path + ": it holds no facet of a mesh");

  // The input as read: a repair that would leave the surface more open
  // than it found it writes these facets instead.
  const std::vector<uint32_t> idsIn = mesh.T;
  const std::vector<tri::Vertex> positionsIn = mesh.V;
  const EdgeCounts before = CountEdges(mesh);

  Error fixErr;
  uint32_t slivers = 0, holes = 0;
  try {
    Fixer fixer = NewFixer(mesh);
    fixer.buildNbrs();
    fixErr = fixer.Fix();
    slivers = fixer.sliversCollapsed;
    holes = fixer.holesFilled;
  } catch (const InvariantError& e) {
    return Refused(std::string("repair stopped: ") + e.what());
  }
  if (fixErr) Say("repair mesh: " + fixErr.message() + "\n");
  if (mesh.TriCount == 0) {
    return Refused("repairing " + path + " left no facet of its " + std::to_string(facetsIn));
  }
  EdgeCounts after = CountEdges(mesh);
  if (after.open > before.open || after.nonManifold > before.nonManifold) {
    // Never worse than the input: the repair did not manage to close what
    // its removals opened, so the input's facets are written unchanged and
    // the user is told; the run still succeeds.
    const std::string text =
        "warning: the repair would leave " + std::to_string(after.open) + " open and " +
        std::to_string(after.nonManifold) + " non-manifold edges in " +
        std::to_string(mesh.TriCount) + " facets where " + path + " has " +
        std::to_string(before.open) + " and " + std::to_string(before.nonManifold) +
        "; its facets are written unchanged";
    mlog::Add("Repair", mlog::kWarning, text);
    Say("repair mesh: " + text + "\n");
    mesh.T = idsIn;
    mesh.V = positionsIn;
    mesh.TriCount = facetsIn;
    after = before;
    slivers = holes = 0;
  }

  const std::string out = path + ".repaired.stl";
  if (auto err = mesh.SaveSTL(out)) {
    Say("Error saving file: " + err.message() + "\n");
    return err;
  }
  Say("repair mesh: " + std::to_string(facetsIn) + " facets in, " + std::to_string(mesh.TriCount) +
      " out; " + std::to_string(before.open) + " open edges before, " +
      std::to_string(after.open) + " after; " + std::to_string(slivers) +
      (slivers == 1 ? " sliver" : " slivers") + " collapsed, " + std::to_string(holes) +
      (holes == 1 ? " hole" : " holes") + " filled; written to " + out + "\n");
  return fixErr;
}

}  // namespace zorv::repair
