#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <iterator>
#include <ranges>
#include <string>
#include <utility>

#include "base/error.h"
#include "slicer/format/job_state.h"
#include "slicer/format/options.h"
#include "slicer/renderer/area/area.h"
#include "slicer/renderer/img/cure_meter.h"
#include "slicer/renderer/img/frame.h"
#include "slicer/renderer/img/image.h"
#include "slicer/renderer/layer/angel_count.h"
#include "slicer/renderer/layer/canvas.h"
#include "slicer/renderer/layer/polygon.h"
#include "slicer/renderer/thumb/thumb_maker.h"

namespace zorv::aa {
class AntiAlias;
}

namespace zorv::layer {

// Whether the job's frames are drawn grey, one byte a pixel (see
// img::RGBAView): when fill and blank are grey and every step the drawer runs
// on the frame works on such bytes. Then a frame is a quarter of the memory
// to clear, draw and read, and its file is the same. A mask with a pixel
// that is not grey, multi-copy plates and the random debug colours work on
// RGBA frames; the lens works on either.
bool GreyFrames(const format::Options& o);
// As above, for a running job: the mask is looked at once.
bool GreyFrames(const format::JobState& job);

// One cut segment of a contour as the slicing core hands it over: the two end
// points in model millimetres (Y up). Any record with float-convertible
// members X1, Y1, X2, Y2 serves.
template <typename T>
concept Segment = requires(const T& s) {
  { s.X1 } -> std::convertible_to<float>;
  { s.Y1 } -> std::convertible_to<float>;
  { s.X2 } -> std::convertible_to<float>;
  { s.Y2 } -> std::convertible_to<float>;
};

// A chained contour: segments in order, each starting where the one before
// ended (std::vector<point::Point>, a span of them, ...).
template <typename R>
concept SegmentList = std::ranges::sized_range<R> && Segment<std::ranges::range_value_t<R>>;

// Writes one frame; the same shape as img::SaveFrame (path without extension,
// the frame, the network prefix), returning the byte count and the error.
using FrameSaver =
    std::function<std::pair<int64_t, Error>(const std::string& path, img::RGBAView frame,
                                            const std::string& networkPrefix)>;

// Posts a body to an address and returns at once (the upload runs on its own
// and reports its own failures); the error is a failed start.
using Poster = std::function<Error(const std::string& url, std::string body)>;

// Turns one layer's closed contours into one frame. Producers feed vertices
// (AddPoint, savePoint, SegmentDraw) and close contours (CloseArea); the
// engine then calls Render once. One drawer belongs to one worker at a time;
// the job's Options are shared and only read, except for this layer's slot of
// the area statistics.
//
// Frame coordinates: pixels, X to the right, Y downwards, (0, 0) the top-left
// corner of a PWidth x PHeight frame.
struct LayerDrawer {
  // A fresh drawer for layer layerID (counted from 1): PxToML is the area of
  // one pixel, Filename is OutputPath + "/" + the layer number.
  LayerDrawer(format::JobState& job, int64_t layerID);

  // --- contour input ---

  // Appends a vertex to the current contour; an exact repeat of the contour's
  // last vertex is dropped. Every vertex taken widens the layer's bounds.
  void AddPoint(float x, float y);
  // A point in model millimetres (Y up), placed on the frame by the pixel
  // sizes and the job's pixel offsets.
  void savePoint(float x, float y);
  // One chained contour from the slicing core. Fewer than two segments carry
  // no outline and are dropped. A point shared by consecutive segments is
  // stored once, by the repeat rule of AddPoint.
  template <SegmentList Segments>
  void SegmentDraw(const Segments& points, bool filled) {
    if (std::ranges::size(points) < 2) return;
    for (const auto& s : points) {
      savePoint(static_cast<float>(s.X1), static_cast<float>(s.Y1));
      savePoint(static_cast<float>(s.X2), static_cast<float>(s.Y2));
    }
    CloseArea(filled);
  }
  // Ends the current contour (any number of vertices, even none) and starts
  // an empty one.
  void CloseArea(bool filled);
  // The first vertex of the current contour; (0, 0) while it has none.
  std::pair<float, float> FirstPoint() const;

  // --- rendering ---

  // Sorts, rotates, mirrors and offsets the contours, then stores them in the
  // sliced package (ExportType 1) or draws, corrects and saves the frame.
  // aa is the job's cross-layer anti-aliasing record, null when there is none.
  void Render(aa::AntiAlias* aa);
  // Draws the contours as they are, runs the frame corrections, writes the
  // frame(s) and records the layer's statistics.
  void RasterizeSave(aa::AntiAlias* aa);
  // A support layer that also gets a second, thinner exposure ("-1" frame).
  bool IsMidExposure() const;
  // Every contour offset by delta pixels (solids outward, holes inward for a
  // positive delta), keeping each source contour's flag and area.
  layer::Area OffsetPolygons(const layer::Area& area, double delta) const;

  // --- steps of Render and RasterizeSave ---

  void rotateArea();
  void mirrorArea(float width, float height);
  void erode();
  void prepareCanvas();
  // Draws the contours in list order with an outline half-width n (0, or 5
  // for the mid-exposure frame), counting them into the statistics.
  void renderAreas(const layer::Area& polygons, int n);
  bool multipleObjects();
  // Stores the cured area of the frame just saved through cure_, and its
  // thumbnail made through thumb_.
  void recordCured();
  // The layer's statistics in square millimetres and pixels.
  area::LayerInfo layerInfo() const;
  void saveArea(const area::LayerInfo& info);
  // rows, when not null, reads the frame's rows as they are encoded.
  void saveFrame(const std::string& path, img::RowReader* rows = nullptr);
  // Hands the frame to the job's hatching task instead of writing it; false
  // when the job has none that takes frames.
  bool handToHatching();

  // Every correction of the drawn frame, in order (corrections.cpp).
  void correctFrame(aa::AntiAlias* aa);
  // Pixel dimming and elephant-foot compensation, then the light mask.
  void frameCorrections();
  // The lens (barrel) correction; the corrected bytes take the frame's place.
  void distortionCorrection();
  // Stores the contours in the sliced package (export type 1).
  Error exportLayer();

  // --- state ---

  // The frame: given by the engine from its pool (or made by prepareCanvas
  // when it has none of the right size), handed on when the layer is done.
  img::Frame Dest;
  // Reads the rows of the last frame this layer writes, as they are encoded
  // (the layer guard measures it so); null for none.
  img::RowReader* FinalRows = nullptr;
  // Measures the frame's cured area while it is saved (RasterizeSave's own).
  img::CureMeter* cure_ = nullptr;
  // Makes the layer's thumbnail from the same rows; null when the job keeps
  // none.
  thumb::ThumbMaker* thumb_ = nullptr;
  Canvas canvas;  // bound to Dest
  Polygon lPoly;        // the contour being collected
  layer::Area Areas;    // the contours closed so far
  angelCount Angel;     // for producers that decide solid or hole by winding
  std::string Filename;
  int64_t AreaCount = 0;  // solid contours counted into the statistics
  float TotalSolidArea = 0, SmallestArea = 0, LargestArea = 0;  // square pixels
  // Bounds of every vertex ever added, before rotation, mirroring and offset;
  // 0 until the first vertex.
  float MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  bool notFirstPoint = false;
  float PxToML = 0;  // area of one pixel in square millimetres
  int64_t LayerID = 0;
  bool Debug = false;
  int64_t SkipAreas = 0;  // holes skipped because they lie on blank frame
  format::JobState& Job;
  format::Options& Opts;  // Job.Record

  // Where frames and statistics go; tests replace them.
  FrameSaver SaveFrame;
  Poster PostFile;
};

}  // namespace zorv::layer
