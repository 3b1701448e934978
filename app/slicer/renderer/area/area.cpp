/*
 * Keeps per-layer statistics, cured areas, heights and thumbnails in lists sized up front, where
 * layer n lives at entry n - 1. Each setter writes only when the layer number falls inside its own
 * list, so concurrent layer workers never grow a list or write past it.
 */
#include "slicer/renderer/area/area.h"

#include <utility>

namespace zorv::area {

LayerInfo AreaStruct::Add(int64_t layer, float total, float largest, float smallest,
                          int64_t count, int64_t minX, int64_t minY, int64_t maxX, int64_t maxY) {
  LayerInfo info{total, largest, smallest, minX, minY, maxX, maxY, count};
  // Layers outside the table (numbers below 1 or beyond the sized list) are
  // only returned: the table is never resized while workers write into it.
  if (layer >= 1 && static_cast<uint64_t>(layer) <= Layers.size()) {
    Layers[static_cast<size_t>(layer - 1)] = info;
  }
  return info;
}

void AreaStruct::Resize(size_t n) {
  Layers.resize(n);
  // A cured area of -1 marks a layer not measured yet; heights start at 0.
  Cured_mm2.assign(n, -1);
  Height_mm.assign(n, 0);
}

void AreaStruct::SetCured(int64_t layer, double mm2) {
  if (layer >= 1 && static_cast<uint64_t>(layer) <= Cured_mm2.size()) {
    Cured_mm2[static_cast<size_t>(layer - 1)] = mm2;
  }
}

void AreaStruct::SetHeight(int64_t layer, double mm) {
  if (layer >= 1 && static_cast<uint64_t>(layer) <= Height_mm.size()) {
    Height_mm[static_cast<size_t>(layer - 1)] = mm;
  }
}

void AreaStruct::SetThumb(int64_t layer, Thumb t) {
  if (layer >= 1 && static_cast<uint64_t>(layer) <= Thumbs.size()) {
    Thumb& at = Thumbs[static_cast<size_t>(layer - 1)];
    // The running total moves by the new picture's size minus the old one's, so replacing a
    // thumbnail keeps it equal to the stored pictures: an old 300-byte PNG replaced by a 500-byte
    // one adds 200.
    PictureBytes.fetch_add(static_cast<int64_t>(t.Png.size()) - static_cast<int64_t>(at.Png.size()),
                           std::memory_order_relaxed);
    at = std::move(t);
  }
}

std::string AreaStruct::LayerPath(int64_t layer) const {
  // Folder "out" and layer 7 give "out/7.png", with no zero padding.
  std::string path = Folder;
  path.push_back('/');
  path.append(std::to_string(layer));
  path.append(".png");
  return path;
}

}  // namespace zorv::area
