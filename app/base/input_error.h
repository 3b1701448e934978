#pragma once

#include <stdexcept>
#include <string>

namespace zorv {

// A model file that says something the reader cannot take as it stands (a
// number that is not one, a face naming a vertex that does not exist). It
// ends the job before any frame is made: printing a guess of the model
// would waste hours of printing. The message names the file and the line.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zorv
