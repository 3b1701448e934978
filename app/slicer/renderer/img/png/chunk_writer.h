#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "slicer/renderer/img/png/byte_sink.h"
#include "slicer/renderer/img/png/writer.h"

namespace zorv::png {

// The 8 bytes every PNG file starts with.
inline constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Size of the IDAT pieces: the compressed stream is cut into chunks of this
// many data bytes (the last one shorter).
inline constexpr size_t kIdatChunkSize = 32768;

// Frames PNG chunks (length, type, data, CRC-32 of type and data) onto a
// writer. The first error stops all further writing and is kept.
class ChunkWriter {
 public:
  explicit ChunkWriter(Writer& writer) : writer_(writer) {}

  void WriteSignature();
  // `type` is the 4-letter chunk type.
  void WriteChunk(std::string_view type, std::span<const uint8_t> data);

  const Error& Err() const { return err_; }

 private:
  void write(std::span<const uint8_t> data);

  Writer& writer_;
  Error err_;
};

// Collects the compressed stream and passes it on as IDAT chunks of
// kIdatChunkSize bytes. `buffer` is the caller's scratch (kept between
// encodings when the caller pools it).
class IdatWriter final : public ByteSink {
 public:
  IdatWriter(ChunkWriter& chunks, std::vector<uint8_t>& buffer);

  void Append(std::span<const uint8_t> data) override;
  // Writes what is buffered as a last, shorter chunk.
  void Flush();

 private:
  ChunkWriter& chunks_;
  std::vector<uint8_t>& buffer_;
};

}  // namespace zorv::png
