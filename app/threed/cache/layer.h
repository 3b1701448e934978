#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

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
class Layer {
 private:
  using List = absl::InlinedVector<uint32_t, 4>;  // positions in the order added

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
      iterator(const uint32_t* at, const uint32_t* end, const Layer* c) : at_(at), end_(end), c_(c) {
        skip();
      }
      uint32_t operator*() const { return c_->sortedTri_[*at_]; }
      iterator& operator++() {
        ++at_;
        skip();
        return *this;
      }
      iterator operator++(int) {
        iterator before = *this;
        ++*this;
        return before;
      }
      bool operator==(const iterator& o) const { return at_ == o.at_; }

     private:
      void skip() {
        while (at_ != end_ && !c_->alive_[*at_]) ++at_;
      }
      const uint32_t* at_ = nullptr;
      const uint32_t* end_ = nullptr;
      const Layer* c_ = nullptr;
    };

    Members() = default;
    Members(const List* list, const Layer* c) : list_(list), c_(c) {}
    iterator begin() const {
      if (list_ == nullptr) return {};
      return {list_->data(), list_->data() + list_->size(), c_};
    }
    iterator end() const {
      if (list_ == nullptr) return {};
      const uint32_t* e = list_->data() + list_->size();
      return {e, e, c_};
    }
    bool empty() const { return begin() == end(); }

   private:
    const List* list_ = nullptr;
    const Layer* c_ = nullptr;
  };
  Members Triangles(uint32_t v) const;
  bool Has(uint32_t i) const;

  const tri::Tris& Store() const { return t_; }

  int64_t Length = 0;  // triangles still in the cache
  int64_t LayerID = 0;

 private:
  // The position + 1 of triangle i, or null when it was never added.
  const uint32_t* positionOf(uint32_t i) const;

  const tri::Tris& t_;
  absl::flat_hash_map<uint32_t, List> m_;         // vertex id -> positions using it
  // Position + 1 of triangle first_ + n at [n], 0 for one not added. A
  // layer's triangles are a stretch of the sorted store, so this stays short.
  std::vector<uint32_t> at_;
  uint32_t first_ = 0;
  std::vector<uint32_t> sortedTri_;               // triangles in the order they were added
  std::vector<uint8_t> alive_;                    // by position: still in the cache
  size_t head_ = 0;  // positions before it were handed out by Pop
};

}  // namespace zorv::cache
