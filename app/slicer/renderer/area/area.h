#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace zorv::area {

// Area statistics of one layer, filled by the frame rasterization.
struct LayerInfo {
  float TotalSolidArea = 0;  // square millimetres
  float LargestArea = 0;
  float SmallestArea = 0;
  int64_t MinX = 0;  // pixel bounds of the drawn contours
  int64_t MinY = 0;
  int64_t MaxX = 0;
  int64_t MaxY = 0;
  int64_t AreaCount = 0;  // number of solid contours
};

// A small grey picture of a layer's final frame for a person to look at: each
// byte stands for a square of Step x Step frame pixels and says how much of it
// cures (0 none, 255 all of it). It covers the squares of the frame's drawn
// part, the square at column X0 and row Y0 first, Width x Height of them.
struct Thumb {
  bool Made = false;  // false: the layer's frame was not seen
  int64_t Step = 0;
  int64_t X0 = 0, Y0 = 0, Width = 0, Height = 0;
  std::vector<uint8_t> Grey;  // Width * Height bytes, rows from the top
  // The same bytes packed as runs (thumb::Pack), kept instead of Grey (which
  // is then empty) while the job runs: thousands of layers of thumbnails
  // would otherwise hold hundreds of megabytes.
  std::vector<uint8_t> Packed;
  // The picture a layer page shows of it (thumb::MakePicture), PNG bytes of
  // its own Width x Height squares; empty when none was made. A thumbnail
  // with a picture keeps neither Grey nor Packed: the picture holds them.
  std::string Png;
};

// Per-layer area statistics of a job; entry i-1 belongs to layer i. Layer
// workers write their own entries concurrently, so the list is sized before
// rendering starts and never resized while workers run.
struct AreaStruct {
  int64_t PlateID = 0;
  std::vector<LayerInfo> Layers;
  std::string Folder;  // folder of the frames; not serialised
  std::atomic<bool> Kill{false};  // stop request for consumers of the statistics
  // Per layer, entry i-1 for layer i (not serialised): the area its final
  // frame cures in square millimetres, each pixel counted by how far it goes
  // from the blank toward the fill colour (-1 until measured); and the
  // layer's own height in millimetres where the input gives it (SLC), else 0.
  std::vector<double> Cured_mm2;
  std::vector<double> Height_mm;
  // Per layer, entry i-1 for layer i (not serialised): its thumbnail. Empty
  // unless the job asks for thumbnails, which sizes it with the other lists.
  std::vector<Thumb> Thumbs;
  // The bytes of every thumbnail's picture (Thumb::Png) stored so far.
  std::atomic<int64_t> PictureBytes{0};

  // Sizes every per-layer list for a job of n layers.
  void Resize(size_t n);
  // Stores a layer's cured area when the layer lies within the lists.
  void SetCured(int64_t layer, double mm2);
  void SetHeight(int64_t layer, double mm);
  // Stores a layer's thumbnail when the layer lies within its list.
  void SetThumb(int64_t layer, Thumb t);

  // Builds the layer's record and stores it at entry layer-1 when that entry
  // exists; returns it either way.
  LayerInfo Add(int64_t layer, float total, float largest, float smallest, int64_t count,
                int64_t minX, int64_t minY, int64_t maxX, int64_t maxY);

  // Folder + "/" + layer + ".png".
  std::string LayerPath(int64_t layer) const;
};

}  // namespace zorv::area
