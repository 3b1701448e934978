/*
 * Runs each task on its own thread and marks its heap-held Worker as ended last. Start joins the
 * marked threads under the lock before it adds one, and Wait joins the rest outside the lock.
 */
#include "slicer/renderer/worker_set.h"

#include <utility>

namespace zorv::renderer {

void WorkerSet::Start(std::function<void()> task) {
  auto w = std::make_unique<Worker>();
  // The pointer stays valid after the move into workers_, since the Worker itself stays on the
  // heap.
  Worker* self = w.get();
  std::lock_guard lock(mu_);
  reap();
  w->thread = std::thread([self, task = std::move(task)] {
    task();
    self->ended.store(true, std::memory_order_release);
  });
  workers_.push_back(std::move(w));
}

void WorkerSet::Wait() {
  std::vector<std::unique_ptr<Worker>> all;
  {
    std::lock_guard lock(mu_);
    all.swap(workers_);
  }
  for (auto& w : all) {
    if (w->thread.joinable()) w->thread.join();
  }
}

void WorkerSet::reap() {
  size_t kept = 0;
  for (auto& w : workers_) {
    if (w->ended.load(std::memory_order_acquire)) {
      w->thread.join();
    } else {
      workers_[kept++] = std::move(w);
    }
  }
  workers_.resize(kept);
}

}  // namespace zorv::renderer
