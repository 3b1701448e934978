#pragma once

#include <atomic>
#include <chrono>

#include "threed/preview/request.h"

namespace zorv::preview {

// How long an abandoned render is given to stop before the call goes on.
inline constexpr std::chrono::milliseconds kGrace{2000};

// Runs Render on a thread of its own with a time limit. Returns true when the
// render ended within the limit (a render that failed inside counts as
// ended), false when the limit came first: the render is then asked to stop,
// the call waits the grace and then for the render thread to end, which the
// stop makes prompt (its workers end at their next triangle). So when this
// returns, the render has stopped touching the store and writes no file any
// more, whatever the outcome; the call takes at most about limit + grace.
// When `cancel` becomes true the render is stopped at once and the call
// returns false as soon as the render thread has ended (no grace to wait:
// the job that asked for the picture is being stopped).
bool RenderWithTimeout(std::chrono::milliseconds limit, const Request& request,
                       std::chrono::milliseconds grace = kGrace,
                       const std::atomic<bool>* cancel = nullptr);

// Render threads started by RenderWithTimeout in this process that have not
// ended yet: 0 after every call has returned, which a test checks.
int RenderThreadsRunning();

}  // namespace zorv::preview
