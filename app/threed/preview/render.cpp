#include "threed/preview/render.h"

#include <exception>
#include <stdexcept>

#include "mlog/log.h"
#include "slicer/renderer/img/save.h"
#include "threed/preview/camera.h"
#include "threed/preview/failure_report.h"
#include "threed/preview/fit.h"
#include "threed/preview/gl/context.h"
#include "threed/preview/gl/hex_color.h"
#include "threed/preview/gl/phong_shader.h"
#include "threed/preview/settings.h"
#include "threed/preview/trim.h"

namespace zorv::preview {
namespace {

constexpr const char* kModule = "Preview";

const gl::Color& DefaultObjectColor() {
  static const gl::Color color = gl::HexColor(kDefaultObjectColor);
  return color;
}

// Draws the model and fits the drawn area; an empty picture when nothing was
// drawn or the render was stopped.
img::RGBAImage Draw(const Request& r, const std::shared_ptr<gl::StopFlag>& stop) {
  const Camera camera = PlaceCamera(*r.Bounds, r.Position);
  // The context and its two buffers (40 MB at the default size) live only
  // while drawing; the fitted picture is all that is kept.
  gl::Context ctx(Width * Supersampling, Height * Supersampling, stop);
  ctx.Shader = gl::NewPhongShader(ViewProjection(camera), kLightDirection, camera.Eye);
  ctx.Shader.ObjectColor = r.Color.empty() ? DefaultObjectColor() : gl::HexColor(r.Color);
  ctx.DrawTriangles(*r.Store);
  if (stop->IsTerminated()) return {};
  const Rect drawn = trimImage(ctx.ColorBuffer, ctx.Width, ctx.Height);
  // The last drawn column and row stay out of the cut.
  return CropAndFit(ctx.ColorBuffer, ctx.Width, drawn);
}

void RenderOrThrow(const Request& r, const std::shared_ptr<gl::StopFlag>& stop) {
  if (r.Store == nullptr) throw std::invalid_argument("no triangle store");
  if (r.Bounds == nullptr) throw std::invalid_argument("no bounds record");
  if (stop->IsTerminated()) return;

  const img::RGBAImage picture = Draw(r, stop);
  // A render stopped at its time-out writes nothing: its picture would be
  // partial, and the job has already reported the time-out.
  if (stop->IsTerminated()) return;
  if (picture.Pix.empty()) {
    mlog::Add(kModule, mlog::kError, "PNG save failed",
              Error(img::WithPngExtension(r.Path) + ": nothing of the model is in view"));
    return;
  }
  if (auto err = img::SaveFrame(r.Path, picture.View(), r.NetworkSave).second) {
    mlog::Add(kModule, mlog::kError, "PNG save failed", err);
  }
}

}  // namespace

void Render(const Request& request, std::shared_ptr<gl::StopFlag> stop) {
  // Each render has a flag of its own, created clear, so a render started
  // while an abandoned one is still stopping cannot clear the flag that one
  // is stopping on.
  if (!stop) stop = std::make_shared<gl::StopFlag>();
  try {
    RenderOrThrow(request, stop);
  } catch (const std::exception& e) {
    ReportFailure(e.what());
  } catch (...) {
    ReportFailure("unknown failure");
  }
}

}  // namespace zorv::preview
