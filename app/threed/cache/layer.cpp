#include "threed/cache/layer.h"

namespace zorv::cache {

void Layer::Add(uint32_t i) {
  ++Length;
  const auto k = static_cast<uint32_t>(sortedTri_.size());
  sortedTri_.push_back(i);
  alive_.push_back(1);
  if (k == 0) first_ = i;
  if (i < first_) {  // not in rising order: make room in front
    at_.insert(at_.begin(), first_ - i, 0);
    first_ = i;
  }
  if (i - first_ >= at_.size()) at_.resize(size_t{i - first_} + 1, 0);
  at_[i - first_] = k + 1;
  for (uint32_t v : t_.VertexIDs(i)) m_[v].push_back(k);
}

const uint32_t* Layer::positionOf(uint32_t i) const {
  if (i < first_ || i - first_ >= at_.size() || at_[i - first_] == 0) return nullptr;
  return &at_[i - first_];
}

void Layer::Remove(uint32_t i) {
  --Length;
  if (const uint32_t* at = positionOf(i)) alive_[*at - 1] = 0;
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
  const uint32_t* at = positionOf(i);
  return at != nullptr && alive_[*at - 1];
}

}  // namespace zorv::cache
