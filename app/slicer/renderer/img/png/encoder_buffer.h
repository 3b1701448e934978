#pragma once

#include <libdeflate.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "slicer/renderer/img/png/encoder.h"
#include "slicer/renderer/img/png/run_deflate.h"

namespace zorv::png {

struct DeflateCompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using DeflateCompressor = std::unique_ptr<libdeflate_compressor, DeflateCompressorDeleter>;

// The encoder's working state. Kept whole between encodings when a pool lends
// it, so a series of frames reuses the same allocations.
struct EncoderBuffer {
  // General path: the filtered rows (3 * width + 1 bytes per row) and the
  // compressed stream, both of the whole picture.
  std::vector<uint8_t> Rows;
  std::vector<uint8_t> Compressed;
  DeflateCompressor Compressor;
  int CompressorLevel = -1;  // libdeflate level of Compressor; -1 = none yet

  // Run path: its window, symbol buffer and output.
  RunDeflater Runs;

  // IDAT scratch of kIdatChunkSize bytes.
  std::vector<uint8_t> Chunk;
};

}  // namespace zorv::png
