#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zorv::renderer {

// The layer workers of one engine, each on its own thread. Threads that have
// ended are joined when the next one starts, so a job of thousands of layers
// never keeps more than a handful of threads around; Wait joins the rest.
// Nothing a worker reads may be freed before Wait has returned.
class WorkerSet {
 public:
  WorkerSet() = default;
  ~WorkerSet() { Wait(); }
  WorkerSet(const WorkerSet&) = delete;
  WorkerSet& operator=(const WorkerSet&) = delete;

  // Runs task on a new thread. The task must not throw. Throws
  // std::system_error when no thread can be started (the task then never
  // runs).
  void Start(std::function<void()> task);
  // Returns once every started task has ended.
  void Wait();

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> ended{false};
  };
  void reap();

  std::mutex mu_;
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace zorv::renderer
