#include <vector>

#include "threed/repair/fixer.h"

namespace zorv::repair {

bool Fixer::windsAgainst(uint32_t f, int k, uint32_t g) const {
  const uint32_t a = Id(f, k), b = Id(f, (k + 1) % 3);
  for (int j = 0; j < 3; ++j) {
    if (Id(g, j) == b && Id(g, (j + 1) % 3) == a) return true;
  }
  return false;
}

std::vector<bool> Fixer::closedShells() const {
  const uint32_t n = FacetCount();
  std::vector<bool> closed(n, false);
  if (nbrs.size() != n) return closed;
  // Facets joined side to side form a shell; one open side, one side shared
  // by more than two facets, or one pair of facets wound alike along their
  // side, and the whole shell counts as open.
  std::vector<uint32_t> shell(n, kNone);
  std::vector<uint32_t> stack, members;
  for (uint32_t seed = 0; seed < n; ++seed) {
    if (shell[seed] != kNone) continue;
    bool sound = true;
    members.clear();
    stack.assign(1, seed);
    shell[seed] = seed;
    while (!stack.empty()) {
      const uint32_t f = stack.back();
      stack.pop_back();
      members.push_back(f);
      for (int k = 0; k < 3; ++k) {
        const uint32_t g = nbrs[f][k];
        if (g == kNone || g >= n || g == f) {
          sound = false;
          continue;
        }
        if (!windsAgainst(f, k, g)) sound = false;
        if (shell[g] == kNone) {
          shell[g] = seed;
          stack.push_back(g);
        }
      }
    }
    if (sound) {
      for (uint32_t f : members) closed[f] = true;
    }
  }
  return closed;
}

}  // namespace zorv::repair
