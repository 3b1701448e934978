/*
 * Keeps the added order in sortedTri_, with at_ mapping a triangle number to its position + 1 and
 * alive_ marking members; Add also appends one entry per corner to that vertex's chain in the slot
 * table. Remove and Pop only clear alive_, so entries stay and readers skip dead positions.
 */
#include "threed/cache/layer.h"

namespace zorv::cache {

size_t Layer::slotOf(uint32_t v) const {
  const size_t mask = slots_.size() - 1;
  // Multiplies, keeps the bits from 32 up and masks them; masking works because the table size is
  // a power of two, and collisions probe linearly.
  size_t s = (static_cast<size_t>(v) * 0x9E3779B97F4A7C15ull >> 32) & mask;
  while (slots_[s].first != 0 && slots_[s].vertex != v) s = (s + 1) & mask;
  return s;
}

void Layer::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
  for (const Slot& s : old) {
    if (s.first != 0) slots_[slotOf(s.vertex)] = s;
  }
}

void Layer::Add(uint32_t i) {
  ++Length;
  const auto k = static_cast<uint32_t>(sortedTri_.size());
  sortedTri_.push_back(i);
  alive_.push_back(1);
  if (k == 0) first_ = i;
  // For example, first_ 10 and then i 7: three zeros go in front, first_ becomes 7, and the old
  // at_[0] moves to at_[3].
  if (i < first_) {  // not in rising order: make room in front
    at_.insert(at_.begin(), first_ - i, 0);
    first_ = i;
  }
  if (i - first_ >= at_.size()) at_.resize(size_t{i - first_} + 1, 0);
  at_[i - first_] = k + 1;

  for (uint32_t v : t_.VertexIDs(i)) {
    // Grows before inserting, so at most half the slots are used and every probe ends at a free
    // slot.
    if (2 * (used_ + 1) > slots_.size()) grow();
    Slot& s = slots_[slotOf(v)];
    entries_.push_back(Entry{k, 0});
    const auto e = static_cast<uint32_t>(entries_.size());
    if (s.first == 0) {
      s = Slot{v, e, e};
      ++used_;
    } else {
      entries_[s.last - 1].next = e;
      s.last = e;
    }
  }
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
  if (slots_.empty()) return {};
  const Slot& s = slots_[slotOf(v)];
  return {s.first, this};
}

bool Layer::Has(uint32_t i) const {
  const uint32_t* at = positionOf(i);
  return at != nullptr && alive_[*at - 1];
}

}  // namespace zorv::cache
