/*
 * Writes an RGBA or grey view as an 8-bit truecolour PNG. Encode checks the size and pixel buffer,
 * then writes the signature and IHDR. It compresses the rows into IDAT chunks through IdatWriter,
 * using either the buffer's Runs compressor or compressGeneral, and ends with IEND. Scratch memory
 * comes from an EncoderBuffer borrowed for one call and put back on every exit.
 */
#include "slicer/renderer/img/png/encoder.h"

#include <new>
#include <string>

#include "slicer/renderer/img/png/chunk_writer.h"
#include "slicer/renderer/img/png/encoder_buffer.h"
#include "slicer/renderer/img/png/errors.h"
#include "slicer/renderer/img/png/rgb_rows.h"

namespace zorv::png {

void EncoderBufferDeleter::operator()(EncoderBuffer* buffer) const { delete buffer; }

EncoderBufferPtr NewEncoderBuffer() { return EncoderBufferPtr(new EncoderBuffer); }

namespace {

// The largest side that the four-byte width and height fields written by headerData can hold.
constexpr int64_t kMaxDimension = 4294967295;

// libdeflate level for a CompressionLevel value; unknown values are the default.
int deflateLevel(CompressionLevel level) {
  switch (level) {
    case NoCompression: return 0;
    case BestSpeed: return 1;
    case BestCompression: return 9;
    default: return 6;
  }
}

// Width goes big-endian into bytes 0 to 3 and height into bytes 4 to 7, so both must already be
// checked against kMaxDimension.
std::vector<uint8_t> headerData(int64_t width, int64_t height) {
  std::vector<uint8_t> ihdr(13, 0);
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = uint8_t(uint64_t(width) >> (24 - 8 * i));
    ihdr[4 + i] = uint8_t(uint64_t(height) >> (24 - 8 * i));
  }
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 2;  // truecolour; compression, filter and interlace methods stay 0
  return ihdr;
}

// Compresses the whole picture in one call: libdeflate has no streaming
// interface, so the filtered rows and the compressed stream are both held in
// memory (about 25 MB each for a 3840x2160 frame).
Error compressGeneral(const img::RGBAView& image, int level, EncoderBuffer& buf,
                      IdatWriter& idat) {
  const size_t width = size_t(image.Width);
  const size_t height = size_t(image.Height);
  const size_t rowBytes = 3 * width + 1;
  // Each filtered row holds 3 bytes per pixel plus one filter byte, for example 3 * 3840 + 1 =
  // 11521 bytes, times 2160 rows = 24,885,360 bytes.
  buf.Rows.resize(rowBytes * height);
  WriteFilteredRows(image.Pix.data(), image.BytesPerPixel, width, 0, height, buf.Rows.data());

  // The compressor is kept in the buffer and reused while the level is unchanged. A failed
  // allocation leaves the level at -1, so the next call tries again.
  if (!buf.Compressor || buf.CompressorLevel != level) {
    buf.Compressor.reset(libdeflate_alloc_compressor(level));
    buf.CompressorLevel = level;
    if (!buf.Compressor) {
      buf.CompressorLevel = -1;
      return Error("png: cannot create the compressor at level " + std::to_string(level));
    }
  }
  // Sizing the output to the bound lets a single call compress everything; a zero result means it
  // did not fit.
  buf.Compressed.resize(libdeflate_zlib_compress_bound(buf.Compressor.get(), buf.Rows.size()));
  const size_t n = libdeflate_zlib_compress(buf.Compressor.get(), buf.Rows.data(),
                                            buf.Rows.size(), buf.Compressed.data(),
                                            buf.Compressed.size());
  if (n == 0) return Error("png: compressed stream does not fit its bound");
  idat.Append(std::span<const uint8_t>(buf.Compressed.data(), n));
  return {};
}

// Returns the buffer to the pool, if it came from one, when the encoding ends.
class BorrowedBuffer {
 public:
  // With no pool, or an empty one, a fresh buffer is made. Without a pool it is freed when this
  // object goes.
  explicit BorrowedBuffer(EncoderBufferPool* pool) : pool_(pool) {
    if (pool_) buffer_ = pool_->Get();
    if (!buffer_) buffer_ = NewEncoderBuffer();
  }
  ~BorrowedBuffer() {
    if (pool_) pool_->Put(std::move(buffer_));
  }
  BorrowedBuffer(const BorrowedBuffer&) = delete;
  BorrowedBuffer& operator=(const BorrowedBuffer&) = delete;

  EncoderBuffer& operator*() { return *buffer_; }

 private:
  EncoderBufferPool* pool_;
  EncoderBufferPtr buffer_;
};

}  // namespace

Error Encoder::Encode(Writer& writer, const img::RGBAView& image) const {
  const int64_t w = image.Width;
  const int64_t h = image.Height;
  if (w < 1 || h < 1 || w > kMaxDimension || h > kMaxDimension) {
    return FormatError("invalid image size: " + std::to_string(w) + "x" + std::to_string(h));
  }
  if (image.BytesPerPixel != 1 && image.BytesPerPixel != 4) {
    return FormatError("pictures have 1 or 4 bytes a pixel, not " +
                       std::to_string(image.BytesPerPixel));
  }
  // A view shorter than its dimensions would make us read past its end.
  if (uint64_t(w) > image.Pix.size() / size_t(image.BytesPerPixel) / uint64_t(h)) {
    return FormatError("pixel buffer of " + std::to_string(image.Pix.size()) +
                       " bytes is too small for " + std::to_string(w) + "x" + std::to_string(h));
  }

  // Allocation failure anywhere below becomes an error instead of an exception. Unwinding still
  // runs BorrowedBuffer's destructor, so the buffer goes back to the pool.
  try {
    BorrowedBuffer buffer(BufferPool);
    EncoderBuffer& buf = *buffer;

    ChunkWriter chunks(writer);
    chunks.WriteSignature();
    chunks.WriteChunk("IHDR", headerData(w, h));
    // If the signature or header could not be written, stop before any compression work.
    if (chunks.Err()) return chunks.Err();

    IdatWriter idat(chunks, buf.Chunk);
    const int level = deflateLevel(CompressionLevel);
    // The Runs path is taken only at the default level; every other level, or the other compressor
    // choice, goes through libdeflate.
    if (Compressor == Compressor::kRuns && level == 6) {
      buf.Runs.Compress(image, idat);
    } else if (auto err = compressGeneral(image, level, buf, idat)) {
      return err;
    }
    // The last short IDAT must be written before IEND.
    idat.Flush();
    chunks.WriteChunk("IEND", {});
    return chunks.Err();
  } catch (const std::bad_alloc&) {
    return Error("png: out of memory encoding a " + std::to_string(w) + "x" + std::to_string(h) +
                 " picture");
  }
}

}  // namespace zorv::png
