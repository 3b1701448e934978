#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "slicer/format/options.h"

namespace zorv::layer {

// The vector drawing context of a frame: paths of straight lines filled with
// the even-odd rule and anti-aliased by coverage, so an edge pixel gets a
// value between the existing pixel and the colour in proportion to how much
// of it the shape covers. Strokes have round caps and joins. The context
// writes R, G, B, A bytes (or, on a grey frame, the grey byte) straight into
// the frame it is bound to; it owns no pixels.
class Canvas {
 public:
  Canvas();
  ~Canvas();
  Canvas(Canvas&&) noexcept;
  Canvas& operator=(Canvas&&) noexcept;

  // Binds the context to a frame of width x height pixels, bytesPerPixel bytes
  // each (4: R, G, B, A; 1: grey, drawn with the red value of the colours,
  // which grey frames only get when their colours are grey), rows following
  // each other directly. Drawing outside the frame is clipped. Resets the
  // path; colours and line width stay.
  void Bind(std::span<uint8_t> pix, int64_t width, int64_t height, int bytesPerPixel = 4);

  void SetFillColor(format::RGBA colour);
  void SetStrokeColor(format::RGBA colour);
  void SetLineWidth(double width);

  // Path building. A vertex that is not a finite number is left out, since no
  // pixel can be derived from it.
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void Close();

  // Fills the current path, then empties it.
  void Fill();
  // Fills the current path, strokes its outline with the line width, then
  // empties it.
  void FillStroke();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorv::layer
