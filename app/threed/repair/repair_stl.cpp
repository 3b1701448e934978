#include "threed/repair/repair_stl.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "mlog/log.h"
#include "threed/load.h"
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

// Writes through a temporary name, so the output name never holds a
// partial file.
Error Save(const tri::Tris& mesh, const std::string& out) {
  const std::string tmp = out + ".tmp";
  if (auto err = mesh.SaveSTL(tmp)) {
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    return err;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, out, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return Error("rename " + tmp + " to " + out + ": " + ec.message());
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

  Error fixErr;
  try {
    Fixer fixer = NewFixer(mesh);
    fixer.buildNbrs();
    fixErr = fixer.Fix();
  } catch (const InvariantError& e) {
    return Refused(std::string("repair stopped: ") + e.what());
  }
  if (fixErr) Say("repair mesh: " + fixErr.message() + "\n");

  if (auto err = Save(mesh, path + ".repaired.stl")) {
    Say("Error saving file: " + err.message() + "\n");
    return err;
  }
  return fixErr;
}

}  // namespace zorv::repair
