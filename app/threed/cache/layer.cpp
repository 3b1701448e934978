#include "threed/cache/layer.h"

#include <algorithm>

namespace zorv::cache {

void Layer::Add(uint32_t i) {
  ++Length;
  sortedTri_.push_back(i);
  sizes_.insert(i);
  for (uint32_t v : t_.VertexIDs(i)) m_[v].push_back(i);
}

void Layer::Remove(uint32_t i) {
  --Length;
  sizes_.erase(i);
  for (uint32_t v : t_.VertexIDs(i)) {
    auto it = m_.find(v);
    if (it == m_.end()) continue;
    List& list = it->second;
    auto at = std::find(list.begin(), list.end(), i);
    if (at != list.end()) list.erase(at);
  }
}

uint32_t Layer::Pop() {
  while (head_ < sortedTri_.size() && !sizes_.contains(sortedTri_[head_])) ++head_;
  if (head_ == sortedTri_.size()) return 0;
  const uint32_t i = sortedTri_[head_++];
  Remove(i);
  return i;
}

std::span<const uint32_t> Layer::Triangles(uint32_t v) const {
  auto it = m_.find(v);
  if (it == m_.end()) return {};
  return {it->second.data(), it->second.size()};
}

}  // namespace zorv::cache
