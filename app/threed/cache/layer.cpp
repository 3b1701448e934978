#include "threed/cache/layer.h"

namespace zorv::cache {

void Layer::Add(uint32_t i) {
  ++Length;
  const auto k = static_cast<uint32_t>(sortedTri_.size());
  sortedTri_.push_back(i);
  alive_.push_back(1);
  at_.emplace(i, k);
  for (uint32_t v : t_.VertexIDs(i)) m_[v].push_back(k);
}

void Layer::Remove(uint32_t i) {
  --Length;
  auto it = at_.find(i);
  if (it != at_.end()) alive_[it->second] = 0;
}

uint32_t Layer::Pop() {
  while (head_ < sortedTri_.size() && !alive_[head_]) ++head_;
  if (head_ == sortedTri_.size()) return 0;
  alive_[head_] = 0;
  --Length;
  return sortedTri_[head_++];
}

Layer::Members Layer::Triangles(uint32_t v) const {
  auto it = m_.find(v);
  if (it == m_.end()) return {};
  return {&it->second, this};
}

bool Layer::Has(uint32_t i) const {
  auto it = at_.find(i);
  return it != at_.end() && alive_[it->second];
}

}  // namespace zorv::cache
