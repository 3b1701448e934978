#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "threed/tri/tris.h"

namespace zorv::cache {

// The working set of one layer: the triangles that cross its height, with an
// index from vertex id to the triangles that use it. Chaining takes triangles
// out one by one until the cache is empty, so every triangle ends up in
// exactly one chain and a neighbour search never sees a chained triangle.
// A cache belongs to one layer worker; the store is shared and only read.
//
// Taking a triangle out only marks it: the vertex index keeps every triangle
// ever added and skips the ones taken out as it is read, which costs less
// than erasing each from three lists (chaining takes out every triangle).
// The index is a flat open-addressed table of vertex ids, each with a chain
// of entries in the order added: a few arrays per layer, no allocation per
// vertex.
class Layer {
 private:
  // One listing of a triangle under a vertex: its position in the order
  // added, and the next entry of the same vertex (index + 1, 0 at the end).
  struct Entry {
    uint32_t position;
    uint32_t next;
  };

 public:
  Layer(const tri::Tris& t, int64_t layerID) : LayerID(layerID), t_(t) {}

  // Takes triangle i in. It is listed under each of its three vertex ids, in
  // corner order (a triangle whose corners repeat an id is listed once per
  // corner). A triangle is added at most once.
  void Add(uint32_t i);
  // Takes member i out of the cache and out of its vertices' lists, keeping
  // the order of the rest. Only members may be removed, each once.
  void Remove(uint32_t i);
  // Removes and returns the earliest added triangle still in the cache; 0
  // when none is left. Entries already removed through Remove are skipped,
  // and the walk resumes where the previous Pop stopped.
  uint32_t Pop();

  // The triangles still in the cache that use one vertex id, in the order
  // they were added: a range of triangle numbers, valid until the next Add
  // or Remove.
  class Members {
   public:
    class iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = uint32_t;
      using difference_type = std::ptrdiff_t;
      using pointer = const uint32_t*;
      using reference = uint32_t;

      iterator() = default;
      iterator(uint32_t entry, const Layer* c) : entry_(entry), c_(c) { skip(); }
      uint32_t operator*() const { return c_->sortedTri_[c_->entries_[entry_ - 1].position]; }
      iterator& operator++() {
        entry_ = c_->entries_[entry_ - 1].next;
        skip();
        return *this;
      }
      iterator operator++(int) {
        iterator before = *this;
        ++*this;
        return before;
      }
      bool operator==(const iterator& o) const { return entry_ == o.entry_; }

     private:
      void skip() {
        while (entry_ != 0 && !c_->alive_[c_->entries_[entry_ - 1].position]) {
          entry_ = c_->entries_[entry_ - 1].next;
        }
      }
      uint32_t entry_ = 0;  // index + 1; 0 past the end
      const Layer* c_ = nullptr;
    };

    Members() = default;
    Members(uint32_t first, const Layer* c) : first_(first), c_(c) {}
    iterator begin() const { return first_ == 0 ? iterator() : iterator(first_, c_); }
    iterator end() const { return {}; }
    bool empty() const { return begin() == end(); }

   private:
    uint32_t first_ = 0;
    const Layer* c_ = nullptr;
  };
  Members Triangles(uint32_t v) const;
  bool Has(uint32_t i) const;

  const tri::Tris& Store() const { return t_; }

  int64_t Length = 0;  // triangles still in the cache
  int64_t LayerID = 0;

 private:
  // A vertex id with the first and last entry of its chain (index + 1; a
  // slot with first 0 is free).
  struct Slot {
    uint32_t vertex = 0;
    uint32_t first = 0;
    uint32_t last = 0;
  };
  // The slot of vertex v: its own, or the free one where it would go.
  size_t slotOf(uint32_t v) const;
  void grow();
  // The position + 1 of triangle i, or null when it was never added.
  const uint32_t* positionOf(uint32_t i) const;

  const tri::Tris& t_;
  std::vector<Slot> slots_;        // a power of two of them, at most half used
  size_t used_ = 0;
  std::vector<Entry> entries_;
  std::vector<uint32_t> sortedTri_;  // triangles in the order they were added
  std::vector<uint8_t> alive_;       // by position: still in the cache
  // Position + 1 of triangle first_ + n at [n], 0 for one not added. A
  // layer's triangles are a stretch of the sorted store, so this stays short.
  std::vector<uint32_t> at_;
  uint32_t first_ = 0;
  size_t head_ = 0;  // positions before it were handed out by Pop
};

}  // namespace zorv::cache
