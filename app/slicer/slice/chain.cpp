#include "slicer/slice/tris.h"

namespace zorv::slice {

std::pair<bool, int> Tris::IsConnected(uint32_t a, uint32_t b, float z) const {
  if (a == b) return {false, -1};
  const auto ia = Store.VertexIDs(a);
  const auto ib = Store.VertexIDs(b);
  int ai[2] = {0, 0}, bk[2] = {0, 0};
  int found = 0;
  for (int i = 0; i < 3 && found < 2; ++i) {
    for (int k = 0; k < 3; ++k) {
      if (ia[i] == ib[k]) {
        ai[found] = i;
        bk[found] = k;
        ++found;
        break;
      }
    }
    // Every edge of a holds corner 0 or 1: with neither shared, no edge is.
    if (i == 1 && found == 0) return {false, -1};
  }
  if (found < 2) return {false, -1};
  const int free = 3 - bk[0] - bk[1];
  // The shared ids at the same corners of both triangles: a duplicate of a,
  // not a neighbour across an edge.
  if (ai[0] == bk[0] && ai[1] == bk[1]) return {false, free};
  const float z1 = Store.V[ia[ai[0]]].Z;
  const float z2 = Store.V[ia[ai[1]]].Z;
  const bool spans = (z1 <= z && z <= z2) || (z2 <= z && z <= z1);
  return {spans, free};
}

Tris::Match Tris::triMatchFind(float z, uint32_t a, const cache::Layer& c, int next) const {
  const auto ids = Store.VertexIDs(a);
  const int from = next < 0 ? 0 : next;
  const int to = next < 0 ? 1 : next;
  for (int corner = from; corner <= to; ++corner) {
    for (uint32_t candidate : c.Triangles(ids[corner])) {
      const auto [ok, free] = IsConnected(a, candidate, z);
      if (ok) return {true, candidate, free};
    }
  }
  return {};
}

std::pair<std::deque<uint32_t>, loopStruct> Tris::groupTris(float z, cache::Layer& c) const {
  std::deque<uint32_t> chain{c.Pop()};
  loopStruct loop;
  loop.perfectLoop = true;

  // Each walk goes on from the unshared corner of the triangle it just took,
  // so it moves away from where it came from.
  auto walk = [&](bool forward) {
    int next = -1;
    for (;;) {
      const Match m = triMatchFind(z, forward ? chain.back() : chain.front(), c, next);
      if (!m.found) return;
      c.Remove(m.tri);
      if (forward) {
        chain.push_back(m.tri);
      } else {
        chain.push_front(m.tri);
      }
      next = m.corner;
    }
  };

  for (;;) {
    walk(true);
    if (chain.size() > 2 && IsConnected(chain.front(), chain.back(), z).first) {
      loop.closeLoop = true;
      return {std::move(chain), loop};
    }
    // The chain broke: collect the other side of the first triangle, then
    // try to bridge the gap at the end.
    walk(false);
    loop.perfectLoop = false;
    if (const Match m = triLoseMatchFind(z, chain.back(), c); m.found) {
      ++loop.looseTriangle;
      c.Remove(m.tri);
      chain.push_back(m.tri);
      continue;
    }
    if (chain.size() > 2 && looseConnection(chain.front(), chain.back(), z).first) {
      ++loop.looseTriangle;
      loop.closeLoop = true;
    }
    return {std::move(chain), loop};
  }
}

}  // namespace zorv::slice
