#pragma once

#include <memory>

#include "base/error.h"
#include "slicer/renderer/img/image.h"
#include "slicer/renderer/img/png/writer.h"

namespace zorv::png {

// Compression levels of the encoder. Any other value means the default.
enum CompressionLevel : int {
  DefaultCompression = 0,
  NoCompression = -1,
  BestSpeed = -2,
  BestCompression = -3,
};

// Which deflate implementation compresses the rows.
enum class Compressor {
  // General-purpose compressor at the level's setting. Needs the whole RGB
  // image in memory at once (about 25 MB plus as much again for the output at
  // 3840x2160), because it has no streaming interface.
  kGeneral,
  // Our run encoder for frames: reads the RGBA rows directly and turns pixel
  // runs and repeated rows into matches, in small blocks. Used at the default
  // level only; other levels fall back to kGeneral.
  kRuns,
};

// The encoder's working state (compressors, row and chunk buffers). Opaque.
struct EncoderBuffer;
struct EncoderBufferDeleter {
  void operator()(EncoderBuffer* buffer) const;
};
using EncoderBufferPtr = std::unique_ptr<EncoderBuffer, EncoderBufferDeleter>;
EncoderBufferPtr NewEncoderBuffer();

// Lends working state to encoders so repeated encodings reuse their buffers.
class EncoderBufferPool {
 public:
  virtual ~EncoderBufferPool() = default;
  // Hands out a buffer; may return null, and then the encoder makes its own.
  virtual EncoderBufferPtr Get() = 0;
  virtual void Put(EncoderBufferPtr buffer) = 0;
};

// Encoder settings. Encode writes the RGBA picture as unfiltered 8-bit RGB
// (colour type 2); the alpha byte of each pixel is dropped.
struct Encoder {
  png::CompressionLevel CompressionLevel = DefaultCompression;
  EncoderBufferPool* BufferPool = nullptr;
  png::Compressor Compressor = Compressor::kGeneral;

  Error Encode(Writer& writer, const img::RGBAView& image) const;
};

}  // namespace zorv::png
