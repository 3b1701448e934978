/*
 * Opens a PNG file and decodes it into an RGBA picture, with open and decode failures returned as
 * errors that name the path. The unique_ptr closes the file on every return.
 */
#include "slicer/renderer/img/load.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "mlog/log.h"
#include "base/file.h"
#include "slicer/renderer/img/png/decode.h"

namespace zorv::img {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::pair<RGBAImage, Error> LoadPix(const std::string& path, const png::Limits& limits) {
  // The e in the mode asks glibc for close-on-exec.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
  if (!file) return {RGBAImage{}, FileError("open", path, errno)};

  auto [decoded, err] = png::DecodeFile(file.get(), limits);
  if (err) return {RGBAImage{}, Error(path + ": " + err.message())};
  if (decoded.Converted) mlog::Add("IMG", mlog::kDebug, "Image converted to RGBA");
  return {std::move(decoded.Image), Error{}};
}

}  // namespace zorv::img
