#include "slicer/format/stl/detect.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

namespace zorv::stl {

bool IsBinary(format::BufferedReader& r) {
  uint8_t head[5];
  if (r.Read(head) < sizeof head || std::memcmp(head, "solid", 5) != 0) return true;
  // What the read buffer still holds after the first five bytes.
  std::span<const uint8_t> ahead = r.Peek(format::BufferedReader::kDefaultSize - sizeof head);
  if (ahead.size() > 1000) ahead = ahead.subspan(1000);
  return std::any_of(ahead.begin(), ahead.end(), [](uint8_t b) { return b >= 0x80; });
}

}  // namespace zorv::stl
