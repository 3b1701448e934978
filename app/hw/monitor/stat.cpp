#include "hw/monitor/stat.h"

namespace zorv::monitor {

StatStruct& Stat() {
  static StatStruct stat;
  return stat;
}

}  // namespace zorv::monitor
