#pragma once

#include <cstdint>

namespace zorv::monitor {

// System figures shared with a host application that samples them. This
// program never samples the system, so every figure reads 0.
struct StatStruct {
  int64_t MemTotal = 0;  // megabytes
};

// The process-wide record.
StatStruct& Stat();

}  // namespace zorv::monitor
