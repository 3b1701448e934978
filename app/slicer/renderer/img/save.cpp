#include "slicer/renderer/img/save.h"

#include "base/file.h"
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
  // The temporary file goes on any failure: the frame folder is packed whole
  // into the archive, and a stray ".tmp" must not end up in it.
  auto [file, err] = AtomicFile::Create(path);
  if (err) return {0, std::move(err)};

  BufferedFileWriter writer(file.Out());
  if (auto eerr = encodePNG(path, writer, image)) return {0, std::move(eerr)};
  if (auto ferr = writer.Flush()) return {0, std::move(ferr)};
  auto [size, serr] = file.Out().Size();
  if (serr) return {0, std::move(serr)};
  if (auto cerr = file.Commit()) return {0, std::move(cerr)};
  return {size, Error{}};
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
