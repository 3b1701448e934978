#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "slicer/renderer/area/area.h"
#include "slicer/renderer/img/image.h"

namespace zorv::thumb {

// The square of frame pixels one thumbnail byte stands for, so that a part
// of part_w_px x part_h_px pixels is about side_px on its longer side; at
// least 1.
int64_t StepFor(double part_w_px, double part_h_px, int64_t side_px);

// Keeps a thumbnail's bytes packed as runs (Grey moves to Packed).
void Pack(area::Thumb& t);
// n bytes packed as runs, as Pack keeps them.
std::vector<uint8_t> PackBytes(const uint8_t* bytes, size_t n);
// A thumbnail's Width * Height grey bytes, packed or not, or read back from
// its picture (in the picture's 16 shades) when it keeps only that; empty
// when what it keeps does not give that many.
std::vector<uint8_t> GreyOf(const area::Thumb& t);

// Makes a layer's thumbnail (area::Thumb) from its frame's rows as the
// encoder writes them, handing each row on to the next reader when one is
// given, so the thumbnail costs no second pass over the frame. Each byte is
// the mean, over its Step x Step square (of at most four of its rows, evenly
// spaced, on large frames), of how far each pixel has gone from
// the blank colour toward the fill colour (read in the channel where the two
// differ most): a grey picture of what the frame cures, whatever its colours.
class ThumbMaker : public img::RowReader {
 public:
  ThumbMaker(std::array<uint8_t, 3> fill, std::array<uint8_t, 3> blank, int64_t step,
             img::RowReader* next = nullptr);

  void Begin(int64_t width, int64_t height, img::PixelRect part, int bytesPerPixel) override;
  void Row(int64_t y, const uint8_t* row) override;

  // Makes each thumbnail's picture as it is taken (MakePicture), while the
  // job's pictures so far (`made` bytes) stay within their budget.
  void MakePictures(const std::atomic<int64_t>* made) { pictures_ = made; }

  // Whether every row of the drawn part was seen, in order, since Begin.
  bool Complete() const { return begun_ && inOrder_ && nextRow_ == part_.Y1; }
  // The thumbnail of the rows seen (Made only when Complete), packed.
  area::Thumb Take();
  // The thumbnail of a whole frame in memory (its drawn part).
  area::Thumb Make(const img::RGBAView& frame);

 private:
  void flush();

  img::RowReader* next_;
  const std::atomic<int64_t>* pictures_ = nullptr;
  int64_t step_;
  int channel_ = 0;
  uint8_t blank_ = 0, fill_ = 0;
  bool begun_ = false, inOrder_ = false;
  int bytesPerPixel_ = 4;
  img::PixelRect part_;
  int64_t nextRow_ = 0;
  // Rows read of each band of step_ rows: every rowStride_-th, at most
  // kRowsPerBand.
  static constexpr int64_t kRowsPerBand = 4;
  int64_t rowStride_ = 1;
  int64_t rowsPerBand_ = 1;  // rows read of a whole band
  int64_t rowsInBand_ = 0;
  int64_t band_ = -1;            // the row of squares being summed
  // Per column of the drawn part, the sum of the band's rows so far: adding
  // a row is one pass compilers vectorise; the squares are summed from it
  // once per band.
  // At most kRowsPerBand rows of 255 each: 16 bits hold the sums.
  std::vector<uint16_t> columns_;
  // Means come from a table up to squares of this sum (see flush): the
  // job's table for a whole band, null when there is none.
  static constexpr uint64_t kMeanTableMax = uint64_t(1) << 20;
  const uint8_t* means_ = nullptr;
  area::Thumb out_;
};

}  // namespace zorv::thumb
