#pragma once

namespace zorv::slicer {

// Prints the calling thread's stack to the error stream.
void PrintStack();

}  // namespace zorv::slicer
