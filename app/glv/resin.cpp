#include "glv/resin.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace zorv::glv {
namespace {

struct ResinList {
  std::shared_mutex mu;
  std::vector<Resin> resins;
};

ResinList& List() {
  static ResinList list;
  return list;
}

}  // namespace

void SetResins(std::vector<Resin> resins) {
  ResinList& l = List();
  std::unique_lock lock(l.mu);
  l.resins = std::move(resins);
}

std::string ResinColor(int64_t id) {
  ResinList& l = List();
  std::shared_lock lock(l.mu);
  for (const Resin& r : l.resins) {
    if (r.ID != id) continue;
    if (r.Color == "#000000") return "#333333";
    return r.Color;
  }
  return "";
}

}  // namespace zorv::glv
