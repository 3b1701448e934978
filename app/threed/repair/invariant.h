#pragma once

#include <stdexcept>

namespace zorv::repair {

// A broken internal invariant of the repair (a neighbour table out of step
// with its facets, a point outside the facet grid). These report
// programming errors, not bad meshes; the repair mode ends with the message
// instead of taking the whole program down.
class InvariantError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace zorv::repair
