#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <random>

#include "mlog/log.h"
#include "slicer/format/options_json.h"
#include "slicer/renderer/aa/cross_layer.h"
#include "slicer/renderer/img/cure_meter.h"
#include "slicer/renderer/infill/layer_store.h"
#include "slicer/renderer/layer/layer_drawer.h"
#include "slicer/renderer/layer/line.h"
#include "slicer/renderer/thumb/job_thumb.h"
#include "slicer/renderer/thumb/thumb_maker.h"

namespace zorv::layer {
namespace {

uint32_t Word(format::RGBA c) {
  const uint8_t bytes[4] = {c.R, c.G, c.B, c.A};
  uint32_t w;
  std::memcpy(&w, bytes, sizeof w);
  return w;
}

// Sets count words from dst on to word. The frame is cleared long before its
// pixels are read again, so the stores go straight to memory (streaming
// stores): the cache lines are not read in first only to be overwritten.
void ClearWords(uint32_t* dst, size_t count, uint32_t word) {
#if defined(__SSE2__)
  while (count > 0 && reinterpret_cast<uintptr_t>(dst) % 16 != 0) {
    *dst++ = word;
    --count;
  }
  const __m128i v = _mm_set1_epi32(static_cast<int>(word));
  for (; count >= 4; count -= 4, dst += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(dst), v);
  std::fill_n(dst, count, word);
  _mm_sfence();  // the drawing that follows sees the words stored
#else
  std::fill_n(dst, count, word);
#endif
}

// Coordinates are truncated toward zero, so -0.5 reads pixel 0. Anything
// outside the frame reads as black.
format::RGBA PixelAt(const img::Frame& frame, float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return {};
  const double tx = std::trunc(static_cast<double>(x));
  const double ty = std::trunc(static_cast<double>(y));
  if (tx < 0 || ty < 0 || tx >= static_cast<double>(frame.width_px()) ||
      ty >= static_cast<double>(frame.height_px())) {
    return {};
  }
  const size_t bpp = static_cast<size_t>(frame.bytes_per_pixel());
  const size_t i = (static_cast<size_t>(ty) * static_cast<size_t>(frame.width_px()) +
                    static_cast<size_t>(tx)) * bpp;
  const auto pix = frame.bytes();
  if (i + bpp > pix.size()) return {};
  if (bpp == 1) return {pix[i], pix[i], pix[i], 255};
  return {pix[i], pix[i + 1], pix[i + 2], pix[i + 3]};
}

// The pixels the contours can reach: their bounds, widened by the pixels an
// anti-aliased edge, a one-pixel line or a stroke of half-width n touches.
img::PixelRect DrawnRect(const layer::Area& areas, int n, int64_t w, int64_t h) {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  for (const Polygon& p : areas.Polygon) {
    for (const poly::Point& q : p.Points) {
      if (!std::isfinite(q.X) || !std::isfinite(q.Y)) continue;
      if (!any) {
        x0 = x1 = q.X;
        y0 = y1 = q.Y;
        any = true;
      }
      x0 = std::min(x0, q.X), x1 = std::max(x1, q.X);
      y0 = std::min(y0, q.Y), y1 = std::max(y1, q.Y);
    }
  }
  if (!any) return {};
  const double margin = 2 + n;
  auto clampTo = [](double v, int64_t hi) {
    return static_cast<int64_t>(std::clamp(v, 0.0, static_cast<double>(hi)));
  };
  return {clampTo(std::floor(x0 - margin), w), clampTo(std::floor(y0 - margin), h),
          clampTo(std::ceil(x1 + margin) + 1, w), clampTo(std::ceil(y1 + margin) + 1, h)};
}


bool SameRGB(format::RGBA a, format::RGBA b) { return a.R == b.R && a.G == b.G && a.B == b.B; }

// Truncated toward zero and held to a range no frame comes near, so that a
// broken vertex cannot overflow the conversion.
int64_t Truncate(float v) {
  constexpr float kLimit = 1e15f;
  if (!(std::fabs(v) < kLimit)) return v > 0 ? int64_t{1} << 50 : -(int64_t{1} << 50);
  return static_cast<int64_t>(v);
}

// Debug colours come from one generator for the whole process.
format::RGBA DebugColour(uint8_t alpha) {
  static std::mutex mu;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard lock(mu);
  std::uniform_int_distribution<int> channel(0, 199);
  return {static_cast<uint8_t>(channel(generator)), static_cast<uint8_t>(channel(generator)),
          static_cast<uint8_t>(channel(generator)), alpha};
}

}  // namespace

void LayerDrawer::prepareCanvas() {
  const int64_t w = std::max<int64_t>(Opts.PWidth, 0);
  const int64_t h = std::max<int64_t>(Opts.PHeight, 0);
  if (Dest.width_px() != w || Dest.height_px() != h) {
    Dest = img::Frame::Allocate(w, h, GreyFrames(Job) ? 1 : 4);
  }
  // Only what the frame's last layer drew differs from the blank colour (all
  // of a new buffer). One 32-bit store per pixel clears it several times
  // faster than blending a rectangle.
  const img::PixelRect dirty = Dest.Drawn.Within(w, h);
  if (!dirty.Empty() && Dest.grey()) {
    const size_t span = static_cast<size_t>(dirty.X1 - dirty.X0);
    uint8_t* bytes = Dest.bytes().data();
    for (int64_t y = dirty.Y0; y < dirty.Y1; ++y) {
      std::memset(bytes + y * w + dirty.X0, Opts.BlankColor.R, span);
    }
  } else if (!dirty.Empty()) {
    uint32_t* words = reinterpret_cast<uint32_t*>(Dest.bytes().data());
    const uint32_t blank = Word(Opts.BlankColor);
    const size_t span = static_cast<size_t>(dirty.X1 - dirty.X0);
    if (span == static_cast<size_t>(w)) {
      ClearWords(words + dirty.Y0 * w, span * static_cast<size_t>(dirty.Y1 - dirty.Y0), blank);
    } else {
      for (int64_t y = dirty.Y0; y < dirty.Y1; ++y) ClearWords(words + y * w + dirty.X0, span, blank);
    }
  }
  Dest.Drawn = {};
  canvas.Bind(Dest.bytes(), w, h, Dest.bytes_per_pixel());
  canvas.SetLineWidth(0);
}

void LayerDrawer::renderAreas(const layer::Area& polygons, int n) {
  const format::RGBA fill = Opts.FillColor;
  const format::RGBA blank = Opts.BlankColor;
  const bool hardEdges = !Opts.AntiAlias;
  canvas.SetStrokeColor(blank);
  canvas.SetLineWidth(2.0 * n);

  // Widened before anything is drawn, so it holds even if drawing fails half
  // way. Random debug strokes are 2 pixels wide.
  const img::PixelRect drawn = DrawnRect(polygons, Debug ? std::max(n, 1) : n, Dest.width_px(),
                                         Dest.height_px());
  if (Dest.Drawn.Empty()) {
    Dest.Drawn = drawn;
  } else if (!drawn.Empty()) {
    Dest.Drawn = {std::min(Dest.Drawn.X0, drawn.X0), std::min(Dest.Drawn.Y0, drawn.Y0),
                  std::max(Dest.Drawn.X1, drawn.X1), std::max(Dest.Drawn.Y1, drawn.Y1)};
  }

  for (const Polygon& p : polygons.Polygon) {
    // A hole whose first vertex lies on blank frame has nothing to cut out:
    // it sits inside another hole or outside every solid.
    if (!p.Filled && !p.Points.empty() &&
        SameRGB(PixelAt(Dest, p.Points[0].X, p.Points[0].Y), blank)) {
      ++SkipAreas;
      continue;
    }

    // Specks below 0.01 square pixels are drawn but not counted.
    if (p.Area >= 0.01f) {
      if (p.Filled) {
        TotalSolidArea += p.Area;
        ++AreaCount;
        LargestArea = std::max(LargestArea, p.Area);
        if (SmallestArea > p.Area || SmallestArea == 0) SmallestArea = p.Area;
      } else {
        TotalSolidArea -= p.Area;
      }
    }

    const format::RGBA colour = p.Filled ? fill : blank;
    canvas.SetFillColor(colour);
    if (Debug) {
      canvas.SetLineWidth(2);
      canvas.SetFillColor(DebugColour(51));
      canvas.SetStrokeColor(DebugColour(255));
    }

    if (p.Points.empty()) continue;
    canvas.MoveTo(p.Points[0].X, p.Points[0].Y);
    for (size_t k = 1; k < p.Points.size(); ++k) {
      const poly::Point& a = p.Points[k - 1];
      const poly::Point& b = p.Points[k];
      canvas.LineTo(b.X, b.Y);
      // Without anti-aliasing the outline's pixels are set in full, so a thin
      // wall that covers no pixel centre still shows.
      if (hardEdges) {
        DrawLine(Dest.bytes(), Dest.width_px(), Dest.height_px(), Truncate(a.X), Truncate(a.Y),
                 Truncate(b.X), Truncate(b.Y), colour, Dest.bytes_per_pixel());
      }
    }
    canvas.Close();
    if (Debug || n > 0) {
      canvas.FillStroke();
    } else {
      canvas.Fill();
    }
  }

  if (TotalSolidArea < 0) {
    mlog::Add("Render", mlog::kError, "Total solid area is negative", LayerID);
    TotalSolidArea = 0;
  }
}

void LayerDrawer::RasterizeSave(aa::AntiAlias* aa) {
  prepareCanvas();
  renderAreas(Areas, 0);

  correctFrame(aa);

  // The resin a layer cures is measured on its frame as written (the one
  // frame that holds every copy, or the first of a second exposure, which
  // cures all the second one does), while the encoder reads its rows.
  // The layer's thumbnail, when the job keeps them, is taken from the same
  // rows.
  img::RowReader* after = IsMidExposure() ? nullptr : FinalRows;
  std::optional<thumb::ThumbMaker> thumbs;
  if (thumb::KeepsThumbs(Opts)) {
    thumbs.emplace(std::array{Opts.FillColor.R, Opts.FillColor.G, Opts.FillColor.B},
                   std::array{Opts.BlankColor.R, Opts.BlankColor.G, Opts.BlankColor.B}, thumb::JobStep(Opts),
                   after);
    thumbs->MakePictures(&Opts.Area->PictureBytes);
    after = &*thumbs;
  }
  thumb_ = thumbs ? &*thumbs : nullptr;
  img::CureMeter cure({Opts.FillColor.R, Opts.FillColor.G, Opts.FillColor.B},
                      {Opts.BlankColor.R, Opts.BlankColor.G, Opts.BlankColor.B}, after);
  cure_ = &cure;
  if (multipleObjects()) {
    TotalSolidArea *= static_cast<float>(Opts.MC.Count);
    AreaCount *= Opts.MC.Count;
  } else {
    if (!handToHatching()) {
      saveFrame(Filename, &cure);
      recordCured();
    }
    if (IsMidExposure()) {
      // The second exposure of a support layer: every contour again over the
      // corrected frame, outlined 10 px wide in the blank colour, so solids
      // lose about 5 px along their edges. It counts into the statistics
      // again.
      canvas.Bind(Dest.bytes(), Dest.width_px(), Dest.height_px(), Dest.bytes_per_pixel());
      renderAreas(Areas, 5);
      saveFrame(Filename + "-1", FinalRows);
    }
  }

  const area::LayerInfo info = layerInfo();
  if (Opts.Area) {
    Opts.Area->Add(LayerID, info.TotalSolidArea, info.LargestArea, info.SmallestArea,
                   info.AreaCount, info.MinX, info.MinY, info.MaxX, info.MaxY);
  }
  saveArea(info);
}

// A hatching job's frame goes to the hatching task, which writes it once its
// hollow is known (and measures what it cures, and makes its thumbnail
// then). The layer guard reads the rows of the frame as drawn, as it would
// while the frame was encoded, each as the task takes it in. False when the
// task takes no frames: the drawer writes the frame itself.
bool LayerDrawer::handToHatching() {
  infill::LayerStore* hatch = Job.Hatch.load();
  if (hatch == nullptr) return false;
  img::RGBAView view = Dest.View();
  view.Drawn = Dest.Drawn;
  view.Blank = {Opts.BlankColor.R, Opts.BlankColor.G, Opts.BlankColor.B};
  return hatch->Hand(LayerID, view, IsMidExposure() ? nullptr : FinalRows);
}

void LayerDrawer::saveFrame(const std::string& path, img::RowReader* rows) {
  // The encoder takes what lies outside the drawn part as blank unread.
  img::RGBAView view = Dest.View();
  view.Drawn = Dest.Drawn;
  view.Blank = {Opts.BlankColor.R, Opts.BlankColor.G, Opts.BlankColor.B};
  view.Reader = rows;
  auto [size, err] = SaveFrame(path, view, Opts.NetworkSave);
  if (err) {
    // The job goes on with the other layers, but its output lacks this frame:
    // the layer is recorded so the run ends as failed and names it.
    mlog::Add("Renderer", mlog::kError, "PNG save failed", err, "layer", LayerID);
    Job.AddFailed(LayerID);
  }
}

bool LayerDrawer::multipleObjects() {
  const format::MultiCure& mc = Opts.MC;
  if (mc.Count < 2) return false;
  const int64_t w = Dest.width_px(), h = Dest.height_px();
  // A window that lies off the frame would copy blank pixels into every
  // copy. Placement keeps the part on the frame, so this is a fault of the
  // job's settings: the layer fails rather than print nothing. A pixel of
  // rounding at the far sides is clipped below.
  if (mc.StartX < 0 || mc.StartY < 0 || mc.StartX + mc.Width > w + 1 ||
      mc.StartY + mc.Height > h + 1) {
    mlog::Add("Renderer", mlog::kError, "Copy window lies outside the frame", "layer", LayerID,
              "x", mc.StartX, "y", mc.StartY, "width", mc.Width, "height", mc.Height);
    Job.AddFailed(LayerID);
    return true;
  }

  const std::vector<uint8_t> saved(Dest.bytes().begin(), Dest.bytes().end());
  Dest.DrawnEverywhere();  // the copies land anywhere
  // Keep alpha, clear R, G and B.
  const uint8_t alphaBytes[4] = {0, 0, 0, 0xFF};
  uint32_t alphaMask;
  std::memcpy(&alphaMask, alphaBytes, sizeof alphaMask);
  uint32_t* words = reinterpret_cast<uint32_t*>(Dest.bytes().data());
  const size_t pixels = Dest.bytes().size() / 4;
  for (size_t i = 0; i < pixels; ++i) words[i] &= alphaMask;

  for (int64_t i = mc.Count - 1; i >= 0; --i) {
    const auto slot = static_cast<size_t>(i);
    if (slot < mc.X.size() && slot < mc.Y.size()) {
      const int64_t toX = mc.X[slot], toY = mc.Y[slot];
      // Only the part of the window that lies inside the frame, at both ends,
      // is copied.
      const int64_t c0 = std::max<int64_t>({0, -mc.StartX, -toX});
      const int64_t c1 = std::min<int64_t>({mc.Width, w - mc.StartX, w - toX});
      for (int64_t r = 0; r < mc.Height && c0 < c1; ++r) {
        const int64_t fromRow = mc.StartY + r, toRow = toY + r;
        if (fromRow < 0 || fromRow >= h || toRow < 0 || toRow >= h) continue;
        const uint8_t* src = saved.data() + ((fromRow * w) + mc.StartX + c0) * 4;
        uint8_t* dst = Dest.bytes().data() + ((toRow * w) + toX + c0) * 4;
        for (int64_t c = c0; c < c1; ++c, src += 4, dst += 4) std::memcpy(dst, src, 3);
      }
    }
    if (i > 0) {
      saveFrame(Filename + "-" + std::to_string(i));
    } else {
      saveFrame(Filename, cure_);
      recordCured();
    }
  }
  return true;
}

void LayerDrawer::recordCured() {
  if (thumb_ != nullptr && Opts.Area) {
    if (thumb_->Complete()) {
      Opts.Area->SetThumb(LayerID, thumb_->Take());
    } else {
      img::RGBAView view = Dest.View();
      view.Drawn = Dest.Drawn;
      Opts.Area->SetThumb(LayerID, thumb_->Make(view));
    }
    thumb_ = nullptr;
  }
  if (!Opts.Area || cure_ == nullptr) return;
  // The hatching task rewrites the frames of its job and measures them as
  // it writes them (only jobs with a network target have no such task).
  if (Opts.Hatching != 0 && Opts.NetworkSave.empty()) return;
  // A frame the encoder did not read row by row (sent elsewhere, or saved
  // by another writer) is measured where it lies.
  img::RGBAView view = Dest.View();
  view.Drawn = Dest.Drawn;
  const double pixels = cure_->Complete() ? cure_->Pixels() : cure_->Measure(view);
  Opts.Area->SetCured(LayerID, pixels * static_cast<double>(Opts.XPixelSize * Opts.YPixelSize));
}

area::LayerInfo LayerDrawer::layerInfo() const {
  area::LayerInfo info;
  info.TotalSolidArea = TotalSolidArea * PxToML;
  info.LargestArea = LargestArea * PxToML;
  info.SmallestArea = SmallestArea * PxToML;
  info.MinX = Truncate(MinX);
  info.MinY = Truncate(MinY);
  info.MaxX = Truncate(MaxX);
  info.MaxY = Truncate(MaxY);
  info.AreaCount = AreaCount;
  return info;
}

void LayerDrawer::saveArea(const area::LayerInfo& info) {
  if (Opts.NetworkSave.empty()) return;
  std::string body;
  try {
    body = format::LayerInfoJSON(info).dump();
  } catch (const std::exception& e) {
    mlog::Add("WASM", mlog::kError, "Cannot encode area data", e);
    return;
  }
  if (auto err = PostFile(Opts.NetworkSave + "/area/" + std::to_string(LayerID), std::move(body))) {
    mlog::Add("WASM", mlog::kError, "Cannot transfer area data", err);
  }
}

}  // namespace zorv::layer
