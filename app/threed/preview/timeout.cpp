#include "threed/preview/timeout.h"

#include <future>
#include <memory>
#include <thread>

#include "threed/preview/gl/stop_flag.h"
#include "threed/preview/render.h"

namespace zorv::preview {
namespace {

// The body of the render thread: the render, then the completion signal.
// Render catches its own failures, so the signal is always given.
void renderWithContext(const Request& r, std::shared_ptr<gl::StopFlag> stop,
                       std::promise<void>& done) {
  Render(r, std::move(stop));
  done.set_value();
}

}  // namespace

bool RenderWithTimeout(std::chrono::milliseconds limit, const Request& request,
                       std::chrono::milliseconds grace) {
  auto stop = std::make_shared<gl::StopFlag>();
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  // Declared last, so it is joined before the signal and the request go.
  std::jthread task([&request, stop, &done] { renderWithContext(request, stop, done); });

  if (finished.wait_for(limit) == std::future_status::ready) return true;
  stop->Terminate(true);
  std::this_thread::sleep_for(grace);
  return false;
}

}  // namespace zorv::preview
