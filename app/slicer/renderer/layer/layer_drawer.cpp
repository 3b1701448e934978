#include "slicer/renderer/layer/layer_drawer.h"

#include <algorithm>
#include <cmath>

#include "mlog/log.h"
#include "network/post_file.h"
#include "slicer/renderer/img/save.h"
#include "slicer/renderer/poly/erode.h"

namespace zorv::layer {

LayerDrawer::LayerDrawer(format::JobState& job, int64_t layerID)
    : Filename(job.Record.OutputPath + "/" + std::to_string(layerID)),
      PxToML(static_cast<float>(job.Record.XPixelSize * job.Record.YPixelSize)),
      LayerID(layerID),
      Debug(job.Record.Debug),
      Job(job),
      Opts(job.Record),
      SaveFrame(img::SaveFrame),
      PostFile([](const std::string& url, std::string body) {
        return network::PostFile(url, std::move(body));
      }) {}

void LayerDrawer::AddPoint(float x, float y) {
  if (!lPoly.Points.empty()) {
    const poly::Point& last = lPoly.Points.back();
    if (last.X == x && last.Y == y) return;
  }
  lPoly.Points.push_back({x, y});
  if (!notFirstPoint) {
    notFirstPoint = true;
    MinX = MaxX = x;
    MinY = MaxY = y;
    return;
  }
  MinX = std::min(MinX, x);
  MaxX = std::max(MaxX, x);
  MinY = std::min(MinY, y);
  MaxY = std::max(MaxY, y);
}

void LayerDrawer::savePoint(float x, float y) {
  AddPoint(x / static_cast<float>(Opts.XPixelSize) + Opts.XOffset,
           Opts.YOffset - y / static_cast<float>(Opts.YPixelSize));
}

void LayerDrawer::CloseArea(bool filled) {
  lPoly.Filled = filled;
  lPoly.Area = ContourArea(lPoly.Points);
  Areas.Polygon.push_back(std::move(lPoly));
  lPoly = Polygon{};
}

std::pair<float, float> LayerDrawer::FirstPoint() const {
  if (lPoly.Points.empty()) return {0.0f, 0.0f};
  return {lPoly.Points.front().X, lPoly.Points.front().Y};
}

bool LayerDrawer::IsMidExposure() const {
  return Opts.ElephantMidExposure != 0 && LayerID <= Opts.SupportLayerNumber;
}

void LayerDrawer::Render(aa::AntiAlias* aa) {
  Areas.Sort();
  if (Opts.ImageRotate != 0) rotateArea();
  mirrorArea(static_cast<float>(Opts.PWidth), static_cast<float>(Opts.PHeight));
  erode();
  if (Opts.ExportType == 1) {
    if (auto err = exportLayer()) mlog::Add("Render", mlog::kError, "Cannot render layer", err);
    return;
  }
  RasterizeSave(aa);
}

// A quarter turn; the job's pixel offsets already account for it, so the
// turned contours land on the frame.
void LayerDrawer::rotateArea() {
  for (Polygon& p : Areas.Polygon) {
    for (poly::Point& v : p.Points) v = {-v.Y, v.X};
  }
}

// Mirrors against the frame's width and height as configured, also when the
// contours were turned.
void LayerDrawer::mirrorArea(float width, float height) {
  const bool flipX = Opts.ImageMirror == 1 || Opts.ImageMirror == 3;
  const bool flipY = Opts.ImageMirror == 2 || Opts.ImageMirror == 3;
  if (!flipX && !flipY) return;
  for (Polygon& p : Areas.Polygon) {
    for (poly::Point& v : p.Points) {
      if (flipX) v.X = width - v.X;
      if (flipY) v.Y = height - v.Y;
    }
  }
}

// Support layers use SupportOffset and never Offset; both are millimetres and
// become pixels through the side of a pixel. Zero means no offset.
void LayerDrawer::erode() {
  const bool support = LayerID <= Opts.SupportLayerNumber;
  const float offset = support ? Opts.SupportOffset : Opts.Offset;
  if (offset == 0) return;
  const double delta = static_cast<double>(offset) / std::sqrt(static_cast<double>(PxToML));
  // A job without a pixel size has no pixel to offset by.
  if (!std::isfinite(delta)) return;
  Areas = OffsetPolygons(Areas, delta);
}

layer::Area LayerDrawer::OffsetPolygons(const layer::Area& area, double delta) const {
  layer::Area result;
  result.Polygon.reserve(area.Polygon.size());
  for (const Polygon& source : area.Polygon) {
    for (auto& points : poly::ErodeOffset(source.Points, source.Filled, delta)) {
      result.Polygon.push_back(Polygon{std::move(points), source.Filled, source.Area});
    }
  }
  return result;
}

}  // namespace zorv::layer
