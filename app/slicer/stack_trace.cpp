#include "slicer/stack_trace.h"

#include <execinfo.h>
#include <unistd.h>

#include <cstdio>

namespace zorv::slicer {

void PrintStack() {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  std::fputs("Stack of the slicing job:\n", stderr);
  std::fflush(stderr);
  // Writes straight to the descriptor; allocates nothing.
  ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
}

}  // namespace zorv::slicer
