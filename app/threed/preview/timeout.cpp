#include "threed/preview/timeout.h"

#include <algorithm>
#include <future>
#include <memory>
#include <thread>

#include "threed/preview/gl/stop_flag.h"
#include "threed/preview/render.h"

namespace zorv::preview {
namespace {

std::atomic<int> threadsRunning{0};

// The body of the render thread: the render, then the completion signal.
// Render catches its own failures, so the signal is always given.
void renderWithContext(const Request& r, std::shared_ptr<gl::StopFlag> stop,
                       std::promise<void>& done) {
  ++threadsRunning;
  Render(r, std::move(stop));
  --threadsRunning;
  done.set_value();
}

}  // namespace

int RenderThreadsRunning() { return threadsRunning.load(); }

bool RenderWithTimeout(std::chrono::milliseconds limit, const Request& request,
                       std::chrono::milliseconds grace, const std::atomic<bool>* cancel) {
  auto stop = std::make_shared<gl::StopFlag>();
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  // Declared last, so it is joined before the signal and the request go.
  std::jthread task([&request, stop, &done] { renderWithContext(request, stop, done); });

  // Looks at the cancel flag between waits.
  constexpr std::chrono::milliseconds kPoll{50};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const auto step = cancel != nullptr ? std::min(kPoll, left) : left;
    if (finished.wait_for(std::max(step, std::chrono::milliseconds(0))) ==
        std::future_status::ready) {
      return true;
    }
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
      stop->Terminate(true);
      return false;  // the render thread is joined on the way out
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  stop->Terminate(true);
  std::this_thread::sleep_for(grace);
  return false;
}

}  // namespace zorv::preview
