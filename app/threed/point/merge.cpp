#include "threed/point/merge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zorv::point {
namespace {

// Grid cell of a coordinate: tenths of a millimetre, shifted up by a
// hundredth so a value a rounding error below a grid line still reaches it,
// truncated toward zero (so the cell around 0 is twice as wide). NaN and
// values beyond the 64-bit integers get the nearest end, which keeps the key
// defined.
int64_t GridKey(float v) {
  const float scaled = v * 10.0f + 0.1f;
  if (std::isnan(scaled)) return std::numeric_limits<int64_t>::min();
  if (scaled >= 0x1p63f) return std::numeric_limits<int64_t>::max();
  if (scaled < -0x1p63f) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(scaled);
}

bool Meet(float x1, float y1, float x2, float y2) {
  return GridKey(x1) == GridKey(x2) && GridKey(y1) == GridKey(y2);
}

// Ends of a list as stored: its start is the first end of its first segment,
// its end the second end of its last one.
bool EndMeetsStart(const Points& a, const Points& b) {
  return Meet(a.back().X2, a.back().Y2, b.front().X1, b.front().Y1);
}
bool StartMeetsStart(const Points& a, const Points& b) {
  return Meet(a.front().X1, a.front().Y1, b.front().X1, b.front().Y1);
}
bool EndMeetsEnd(const Points& a, const Points& b) {
  return Meet(a.back().X2, a.back().Y2, b.back().X2, b.back().Y2);
}

void Append(Points& to, const Points& from) { to.insert(to.end(), from.begin(), from.end()); }

// Runs a list the other way: its order and each segment's ends. Turning the
// segments too keeps a head-to-tail list head to tail, so its stored ends
// stay its real ends for the joins that follow.
void Turn(Points& p) {
  std::reverse(p.begin(), p.end());
  for (Point& s : p) {
    std::swap(s.X1, s.X2);
    std::swap(s.Y1, s.Y2);
  }
}

}  // namespace

std::pair<std::vector<Points>, int> MergeFaultyLoops(std::vector<Points> loops) {
  if (loops.size() == 1) return {std::move(loops), 0};

  std::vector<bool> used(loops.size(), false);
  int merges = 0;
  for (size_t j = 0; j + 1 < loops.size(); ++j) {
    if (used[j]) continue;
    bool grown = true;
    while (grown) {
      grown = false;
      for (size_t i = j + 1; i < loops.size(); ++i) {
        if (used[i]) continue;
        Points& a = loops[j];
        Points& b = loops[i];
        // A list without segments has no ends to meet.
        if (a.empty() || b.empty()) continue;
        if (EndMeetsStart(a, b)) {
          Append(a, b);
        } else if (StartMeetsStart(a, b)) {
          Turn(a);
          Append(a, b);
        } else if (EndMeetsEnd(a, b)) {
          Turn(b);
          Append(a, b);
        } else if (EndMeetsStart(b, a)) {
          std::swap(a, b);
          Append(a, b);
        } else {
          continue;
        }
        used[i] = true;
        ++merges;
        grown = true;
        break;
      }
    }
  }

  std::vector<Points> out;
  out.reserve(loops.size());
  for (size_t k = 0; k < loops.size(); ++k) {
    if (!used[k]) out.push_back(std::move(loops[k]));
  }
  return {std::move(out), merges};
}

}  // namespace zorv::point
