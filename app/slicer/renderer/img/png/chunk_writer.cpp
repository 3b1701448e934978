/*
 * Frames byte spans as PNG chunks onto a Writer, and cuts a compressed stream into IDAT chunks.
 * IdatWriter hands full pieces to ChunkWriter::WriteChunk. The first write error is kept and makes
 * every later call do nothing, so callers check Err once at the end. Flush must follow the last
 * Append.
 */
#include "slicer/renderer/img/png/chunk_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <string>

#include "slicer/renderer/img/png/errors.h"

namespace zorv::png {
namespace {

void putBigEndian32(uint8_t* out, uint32_t v) {
  out[0] = uint8_t(v >> 24);
  out[1] = uint8_t(v >> 16);
  out[2] = uint8_t(v >> 8);
  out[3] = uint8_t(v);
}

}  // namespace

void ChunkWriter::write(std::span<const uint8_t> data) {
  if (err_) return;
  if (auto err = writer_.Write(data)) err_ = std::move(err);
}

void ChunkWriter::WriteSignature() { write(kSignature); }

void ChunkWriter::WriteChunk(std::string_view type, std::span<const uint8_t> data) {
  if (err_) return;
  // The length field has four bytes.
  if (data.size() > 0xFFFFFFFFull) {
    err_ = UnsupportedError(std::string(type) + " chunk is too large: " +
                            std::to_string(data.size()));
    return;
  }
  uint8_t header[8];
  putBigEndian32(header, uint32_t(data.size()));
  std::copy_n(type.data(), 4, header + 4);
  // The CRC covers the four type bytes and then the data, but never the length, so it starts at
  // header + 4.
  uint32_t crc = libdeflate_crc32(0, header + 4, 4);
  // libdeflate_crc32 treats a null buffer as "start a new CRC", and an empty
  // span may well have a null data pointer.
  if (!data.empty()) crc = libdeflate_crc32(crc, data.data(), data.size());
  uint8_t footer[4];
  putBigEndian32(footer, crc);
  write(header);
  if (!data.empty()) write(data);
  write(footer);
}

IdatWriter::IdatWriter(ChunkWriter& chunks, std::vector<uint8_t>& buffer)
    : chunks_(chunks), buffer_(buffer) {
  buffer_.clear();
  buffer_.reserve(kIdatChunkSize);
}

void IdatWriter::Append(std::span<const uint8_t> data) {
  while (!data.empty()) {
    // Only with nothing buffered can whole chunks skip the copy; otherwise the buffer is topped up
    // first so the bytes keep their order.
    if (buffer_.empty() && data.size() >= kIdatChunkSize) {
      // Whole chunks go straight from the caller's bytes.
      chunks_.WriteChunk("IDAT", data.first(kIdatChunkSize));
      data = data.subspan(kIdatChunkSize);
      continue;
    }
    // With 30000 bytes buffered and 5000 arriving, 2768 complete a chunk that is written at once,
    // and the other 2232 start the next buffer.
    const size_t n = std::min(data.size(), kIdatChunkSize - buffer_.size());
    buffer_.insert(buffer_.end(), data.begin(), data.begin() + n);
    data = data.subspan(n);
    if (buffer_.size() == kIdatChunkSize) {
      chunks_.WriteChunk("IDAT", buffer_);
      buffer_.clear();
    }
  }
}

void IdatWriter::Flush() {
  if (buffer_.empty()) return;
  chunks_.WriteChunk("IDAT", buffer_);
  buffer_.clear();
}

}  // namespace zorv::png
