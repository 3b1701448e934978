#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorv::glv {

// A resin of the host application's resin list.
struct Resin {
  int64_t ID = 0;
  std::string Color;  // "#rrggbb"
};

// The process-wide resin list. It starts empty and nothing in the slicer
// fills it; a host that embeds the slicer replaces it as a whole.
void SetResins(std::vector<Resin> resins);

// The colour of the first resin with the id; the empty text when there is
// none. Pure black would make the preview unreadable, so "#000000" is given
// as "#333333".
std::string ResinColor(int64_t id);

}  // namespace zorv::glv
