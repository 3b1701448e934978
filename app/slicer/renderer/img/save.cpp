#include "slicer/renderer/img/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "network/post_file.h"
#include "slicer/renderer/img/file_writer.h"
#include "slicer/renderer/img/png/buffer_pool.h"
#include "slicer/renderer/img/png/encoder.h"
#include "slicer/renderer/img/png/standard_encoder.h"

namespace zorv::img {
namespace {

// Frames go through our frame encoder; the preview picture ("3d" in its
// path) through the general-purpose encoder.
Error encodePNG(const std::string& path, png::Writer& writer, RGBAView image) {
  if (path.find("3d") != std::string::npos) return png::EncodeStandard(writer, image);
  // Frame writers on the worker threads share their encoder buffers (about
  // 1.5 MB each): fresh ones would be faulted in again for every frame.
  static png::SharedBufferPool pool(32);
  png::Encoder encoder;
  encoder.CompressionLevel = png::DefaultCompression;
  encoder.Compressor = png::Compressor::kRuns;
  encoder.BufferPool = &pool;
  return encoder.Encode(writer, image);
}

}  // namespace

std::string WithPngExtension(const std::string& path) {
  if (path.size() >= 5 && path.ends_with(".png")) return path;
  return path + ".png";
}

std::pair<int64_t, Error> SaveToPngFile(const std::string& pathIn, RGBAView image) {
  const std::string path = WithPngExtension(pathIn);
  const std::string tmp = path + ".tmp";

  FileDescriptor fd(::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.Get() < 0) return {0, FileError("open", tmp, errno)};

  // On any failure the temporary file goes too: the frame folder is packed
  // whole into the archive, and a stray ".tmp" must not end up in it.
  auto fail = [&](Error err) -> std::pair<int64_t, Error> {
    (void)fd.Close(tmp);
    ::unlink(tmp.c_str());
    return {0, std::move(err)};
  };

  BufferedFileWriter writer(fd.Get(), tmp);
  if (auto err = encodePNG(path, writer, image)) return fail(std::move(err));
  if (auto err = writer.Flush()) return fail(std::move(err));

  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return fail(FileError("stat", tmp, errno));
  if (auto err = fd.Close(tmp)) return fail(std::move(err));

  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int errnum = errno;
    ::unlink(tmp.c_str());
    return {0, Error("rename " + tmp + " " + path + ": " + std::strerror(errnum))};
  }
  return {int64_t(st.st_size), Error{}};
}

std::pair<int64_t, Error> SaveFrame(const std::string& path, RGBAView image,
                                    const std::string& networkPrefix) {
  if (networkPrefix.empty()) return SaveToPngFile(path, image);

  const std::string name = WithPngExtension(path);
  png::MemoryWriter memory;
  if (auto err = encodePNG(name, memory, image)) return {0, std::move(err)};
  const int64_t size = int64_t(memory.Bytes.size());
  // The upload runs on its own and logs its own failures.
  return {size, network::PostFile(networkPrefix + name, std::move(memory.Bytes))};
}

}  // namespace zorv::img
