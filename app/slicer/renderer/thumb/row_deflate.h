#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorv::thumb {

// Appends to out the zlib stream of n bytes that are rows of `stride` bytes
// each (a PNG's stored rows, filter byte first).
//
// The pictures of a layer are long runs of blank and of solid with a few
// shades at the part's edges, and most rows repeat the row above. So the
// only matches looked for are the run of the byte before and the row above:
// found eight bytes at a time, they cover nearly all of a picture at a small
// part of a general compressor's time, and one block with a Huffman code of
// the picture's own symbols packs them as small as it would.
//
// An object keeps its buffer from one picture to the next; it is not safe
// to share between threads.
class RowDeflater {
 public:
  void Deflate(const uint8_t* bytes, size_t n, size_t stride, std::string& out);

 private:
  std::vector<uint32_t> symbols_;
};

}  // namespace zorv::thumb
