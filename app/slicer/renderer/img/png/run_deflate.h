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

  // The search, in the byte and the grey parse alike.
  static constexpr int kHashBits = 15;
  // Candidates tried per position at an edge.
  static constexpr int kMaxChain = 16;
  // Matches this long from the runs or the row above are taken without looking
  // further: a hashed candidate would rarely beat them by enough to pay.
  static constexpr size_t kGoodMatch = 32;
  // Literals in a row after which the search thins out, and its widest step.
  static constexpr size_t kSkipAfter = 256;
  static constexpr size_t kMaxSkip = 32;
  // Positions inside a match found at an edge go into the hash chains only
  // when it is this short: a long one crosses into a run, whose positions would
  // crowd the chains without being found again.
  static constexpr size_t kInsertWithin = 16;
  // A 3-byte match further back than this costs more than three literals.
  static constexpr uint32_t kFarForShortMatch = 4096;

 private:
  void reset(const img::RGBAView& image);
  // Encodes the stream up to limit, a row boundary; matches stop there.
  void parse(uint64_t limit);
  // The longest match for the avail bytes at p (stream position pos_) among
  // the runs, the row above (at distance up, 0 when out of reach) and, when
  // those fall short, the hash chains; AtEdge when the chains were searched
  // (and p entered in them).
  struct Match {
    size_t Len = 0;
    uint32_t Dist = 0;
    bool AtEdge = false;
  };
  Match findMatch(const uint8_t* p, size_t avail, uint32_t up);
  // Whole longest matches one byte back from pos_ while the grey picture's
  // run of v goes on (up to limit).
  void pushGreyRun(uint8_t v, uint64_t limit);
  // Rows first .. first + count - 1, all blank, from pos_ = their start.
  void blankRows(size_t first, size_t count);
  void pushMatch(uint32_t length, uint32_t distance);
  void pushLiteral(uint8_t byte) {
    tokens_.push_back(byte);
    ++litFreq_[byte];
    ++pos_;
    if (++symbols_ >= kBlockSymbols) flushBlock(false);
  }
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

  // Grey pictures (with a grey blank) are coded from their grey bytes: the
  // stream's bytes are known from them, so runs, the row above and earlier
  // edges are compared a pixel at a time and the RGB rows are never built.
  // Like parse, up to limit, a row boundary.
  void parseGrey(uint64_t limit);
  // Where the grey parse stands, and what it has measured ahead of pos_: the
  // end of a run of one value and the end of a stretch that repeats the row
  // above, each measured from a position before pos_. A measured end holds
  // for every position between the two, so a stretch that many copies cross
  // (a row repeating the one above, 86 pixels to a copy) is measured once.
  struct GreyParse {
    uint64_t Limit = 0;
    uint32_t Up = 0;  // the row above's distance, 0 when out of the window
    size_t Row = 0;   // the row of pos_, and where it starts
    uint64_t RowStart = 0;
    size_t LiteralPixels = 0;  // pixels since the last copy
    uint8_t RunValue = 0;
    uint64_t RunFrom = 1, RunEnd = 0;  // nothing measured yet
    uint64_t UpFrom = 1, UpEnd = 0;
    // The whole rows Row and Row - 1 as pixels, blank outside the drawn
    // part, so that the parse reads them without asking where they lie.
    const uint8_t* Cur = nullptr;
    const uint8_t* Above = nullptr;
  };
  // Row r whole (see GreyParse::Cur): the picture's own row where it is drawn
  // across, else built in one of two buffers (by r's parity, so that the
  // row above stays while the next is built).
  const uint8_t* wholeGreyRow(size_t r);
  // greyRunEnd(pos_, v, Limit) and upRunEnd(pos_, Limit), measured again
  // only when pos_ has left what was measured.
  uint64_t runEndFrom(GreyParse& g, uint8_t v);
  uint64_t upEndFrom(GreyParse& g);
  // Moves g to the row of pos_, reading the rows passed for the checksum.
  void followRow(GreyParse& g);
  // The longest copy at pos_ (byte `offset` of its row, value v, after the
  // byte `before`, -1 at the stream's start): the run, the row above, and
  // where those fall short, earlier edges.
  Match greyCopyAt(GreyParse& g, size_t offset, uint8_t v, int before);
  // A byte that no copy covers: it, then the rest of its pixel or the run of
  // its value that follows.
  void greyLiteral(GreyParse& g, size_t offset, uint8_t v);
  // The grey pixel at column x of row r (the blank outside the drawn part),
  // and the stream byte at pos.
  uint8_t greyAt(size_t r, size_t x) const {
    return r >= drawnY0_ && r < drawnY1_ && x >= drawnX0_ && x < drawnX1_ ? pix_[width_ * r + x]
                                                                           : blankGrey_;
  }
  uint8_t streamByte(uint64_t pos) const;
  // The row of stream position pos, by 32-bit division where the stream
  // allows (most frames: a 12K one has 177 million bytes).
  uint64_t rowOf(uint64_t pos) const {
    return total_ <= UINT32_MAX ? uint32_t(pos) / uint32_t(rowBytes_) : pos / rowBytes_;
  }
  // The first pixel at or after x where row r differs from row r - 1
  // (width_ when none does), and the stream position, at or after pos, of
  // the first byte that differs from the byte a row before (at most limit).
  size_t greyRowDiff(size_t r, size_t x) const;
  uint64_t upRunEnd(uint64_t pos, uint64_t limit) const;
  // The longest copy, in bytes, of pixels from column x of the parse's row
  // found among earlier edges, and its distance; enters the pixel among the
  // edges. hash is the hash of the pixel and the next.
  size_t greyEdgeMatch(const GreyParse& g, size_t x, uint32_t hash, size_t atLeast,
                       uint32_t& distance);
  void insertGreyHash(size_t r, size_t x, uint32_t hash);
  // How many of the n pixels from column x of row r equal those from column
  // xc of row rc, counted until the first that does not.
  size_t samePixels(size_t r, size_t x, size_t rc, size_t xc, size_t n) const;
  // Checksum and row reader for drawn rows up to end (exclusive).
  void accountGreyRows(size_t end);
  // `bytes` (at least kMinMatch) bytes that each equal the one `distance`
  // before, as matches.
  void pushCopy(uint64_t bytes, uint32_t distance);

  void flushBlock(bool final);
  // The block's symbols under the given code lengths, in bits.
  uint64_t symbolBits(const uint8_t* litLen, const uint8_t* distLen) const;
  // A dynamic block's header for the code lengths in litLen_ and distLen_:
  // both lists run-length coded with the code-length code, and its size.
  struct DynamicHeader {
    struct Entry {
      uint8_t Sym, Extra;
    };
    int Hlit = 0, Hdist = 0, Hclen = 0;
    std::array<Entry, 316> Rle;
    int Count = 0;
    std::array<uint8_t, 19> ClLen{};
    std::array<uint16_t, 19> ClCode{};
    uint64_t Bits = 0;
  };
  void buildDynamicHeader(DynamicHeader& hd) const;
  void writeDynamicHeader(const DynamicHeader& hd);
  void writeSymbols();
  // The code of the longest match one byte back (its length's code, then
  // distance 1's; no extra bits) under the block's codes, Bits long, and
  // PerWord copies of it one after the other in Word, WordBits long (at
  // most 32).
  struct RepeatedCode {
    int Bits = 0;
    size_t PerWord = 1;
    uint64_t Word = 0;
    int WordBits = 0;
  };
  RepeatedCode repeatedRunCode() const;
  // A kRepeat entry's matches of other distances (the row above), written
  // through put.
  template <typename Put>
  void writeRepeat(uint32_t entry, Put& put) const;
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
  // | (distance - 1)), their frequencies, and where its bytes start. Many
  // longest matches of one distance in a row are one entry, kRepeat | count
  // << 15 | (distance - 1), and symbols_ counts them all.
  static constexpr uint32_t kRepeat = 0xC0000000u;
  std::vector<uint32_t> tokens_;
  size_t symbols_ = 0;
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

  // The grey stream: whether this picture is coded from its grey bytes, its
  // blank value and a row of it, and the next drawn row to enter the
  // checksum and go to the row reader.
  bool greyStream_ = false;
  uint8_t blankGrey_ = 0;
  std::vector<uint8_t> blankGreyRow_;
  std::array<std::vector<uint8_t>, 2> wholeRows_;
  size_t accountedRow_ = 0;
};

}  // namespace zorv::png
