#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zorv::repair {

// Per vertex, the facets that reference it (a facet that carries an id
// twice is listed twice). All lists live in one array; each vertex has a
// window into it, so handing a list to another vertex moves no facets.
class RefLists {
 public:
  // Lists for nv vertices from the ids (three per facet). Ids at or beyond
  // nv are not listed; false when there were any.
  bool Build(std::span<const uint32_t> ids, size_t nv);

  size_t size() const { return start_.size(); }
  std::span<const uint32_t> List(size_t v) const {
    return {refs_.data() + start_[v], count_[v]};
  }
  bool Empty(size_t v) const { return count_[v] == 0; }
  // The list of v becomes the last list, which is dropped.
  void MoveLastTo(size_t v);

 private:
  std::vector<uint32_t> refs_;
  std::vector<size_t> start_;
  std::vector<uint32_t> count_;
};

}  // namespace zorv::repair
