#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "slicer/renderer/img/image.h"
#include "slicer/renderer/img/png/byte_sink.h"

namespace zorv::png {

// A deflate encoder built for frames. Frames are mostly long runs of one
// colour and rows that repeat the row above, with short anti-aliased edges in
// between; a general LZ77 search spends nearly all its time rediscovering
// those runs. This encoder looks first at the three matches that cover them
// (the byte before, the pixel before, the pixel above), compared 16 bytes at
// a time, and searches hash chains only where none of them goes far: at the
// edges, where the same anti-aliased steps recur. Symbols are gathered per
// block and written with a dynamic Huffman code built from that block's own
// symbols (or a fixed code, or stored bytes, whichever is smallest).
//
// Rows are converted from RGBA (or grey) one at a time into a sliding window that holds
// the last 32 KiB plus a few rows, so memory stays small (a few hundred KiB)
// whatever the frame size, and no RGB copy of the frame is made.
//
// What lies outside the picture's drawn part (RGBAView::Drawn) is taken as
// its blank colour without being read: rows above and below it become runs
// written straight from their known bytes (their checksum too), and the
// columns beside it are copied from a blank row rather than converted.
//
// An object keeps its buffers between calls; it is not safe to share between
// threads.
class RunDeflater {
 public:
  // Writes the zlib stream (header, deflate blocks, Adler-32) of the
  // picture's rows as PNG stores them unfiltered: per row the filter byte 0,
  // then R, G, B of each pixel. The picture must have Width, Height >= 1 and
  // at least BytesPerPixel * Width * Height bytes, and be Blank outside Drawn.
  // A grey picture's rows are written as R = G = B of each byte.
  void Compress(const img::RGBAView& image, ByteSink& out);

  static constexpr uint32_t kWindow = 32768;
  static constexpr uint32_t kMaxMatch = 258;
  static constexpr uint32_t kMinMatch = 3;
  // Symbols per block: enough that the block header is a small share, few
  // enough that the code follows the changes from blank rows to part rows.
  static constexpr size_t kBlockSymbols = 4096;

 private:
  void reset(const img::RGBAView& image);
  // Encodes the stream up to limit, a row boundary; matches stop there.
  void parse(uint64_t limit);
  // Rows first .. first + count - 1, all blank, from pos_ = their start.
  void blankRows(size_t first, size_t count);
  void pushMatch(uint32_t length, uint32_t distance);
  void pushLiteral(uint8_t byte);
  void refill(uint64_t target);
  void convertRow();
  // The stored form of row r (filter byte, R, G, B...) into dst.
  void buildRow(size_t r, uint8_t* dst) const;
  // Moves the window down, keeping the stream from keepFrom on.
  void slide(uint64_t keepFrom);
  void insertHash(const uint8_t* p, uint64_t pos);
  // Of a grey picture: the first pixel at or after x of row r that is not v
  // (width_ when none is), and the stream position, at or after pos, of the
  // first byte that is not v (at most limit).
  size_t greyPixelNot(size_t r, size_t x, uint8_t v) const;
  uint64_t greyRunEnd(uint64_t pos, uint8_t v, uint64_t limit) const;

  void flushBlock(bool final);
  void writeSymbols();
  void writeStoredBlocks(bool final);
  void copyRaw(uint64_t start, size_t length, uint8_t* dst);

  void putBits(uint64_t value, int count);
  void alignToByte();
  void reserveOut(size_t bytes);
  void emitOut(ByteSink& out);

  // The picture.
  const uint8_t* pix_ = nullptr;
  size_t bpp_ = 4;  // bytes a pixel: 4 RGBA, 1 grey
  img::RowReader* rowReader_ = nullptr;  // the view's, for one Compress
  size_t width_ = 0;
  size_t height_ = 0;
  size_t rowBytes_ = 0;  // 3 * width + 1
  uint64_t total_ = 0;   // rowBytes_ * height_
  // Its drawn part (rows y0..y1-1, columns x0..x1-1), and the stored form
  // of a blank row with its sum and weighted sum of bytes modulo 65521 (how
  // a row moves the Adler-32 checksum).
  size_t drawnX0_ = 0, drawnX1_ = 0, drawnY0_ = 0, drawnY1_ = 0;
  std::vector<uint8_t> blankRow_;
  uint32_t blankSum_ = 0, blankWeighted_ = 0;

  // Sliding window: window_[0] holds stream byte base_; rows are converted up
  // to converted_ (exclusive); pos_ is the next byte to encode.
  std::vector<uint8_t> window_;
  size_t windowCapacity_ = 0;
  uint64_t base_ = 0;
  uint64_t converted_ = 0;
  uint64_t pos_ = 0;
  size_t nextRow_ = 0;
  uint32_t adler_ = 1;

  // Hash chains over 4-byte prefixes, filled only at edges: head_ holds the
  // newest position of each hash, prev_ (by position modulo the window) the
  // one before it. Positions are kept modulo 2^32; every candidate is checked
  // byte by byte, so a stale entry costs time, never correctness.
  std::vector<uint32_t> head_;
  std::vector<uint32_t> prev_;

  // Current block: symbols (literal byte, or match: bit 31 | (length - 3) << 16
  // | (distance - 1)), their frequencies, and where its bytes start.
  std::vector<uint32_t> tokens_;
  std::array<uint32_t, 286> litFreq_{};
  std::array<uint32_t, 30> distFreq_{};
  uint64_t blockStart_ = 0;

  // Codes of the block being written.
  std::array<uint8_t, 288> litLen_{};
  std::array<uint16_t, 288> litCode_{};
  std::array<uint8_t, 32> distLen_{};
  std::array<uint16_t, 32> distCode_{};

  // Output bits, least significant first, and the bytes of the block.
  uint64_t bits_ = 0;
  int bitCount_ = 0;
  std::vector<uint8_t> out_;
  size_t outPos_ = 0;
  ByteSink* sink_ = nullptr;

  std::vector<uint8_t> rowScratch_;
};

}  // namespace zorv::png
