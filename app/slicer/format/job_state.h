#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "base/error.h"
#include "slicer/format/buffered_reader.h"
#include "slicer/format/job_state.h"
#include "slicer/format/options.h"

namespace zorv::compress {
class Storage;
}
namespace zorv::distortion {
class Table;
}
namespace zorv::infill {
class LayerStore;
}

namespace zorv::format {

// What a job holds while it runs, beside its record: the stop and pause
// requests, the layers whose output is missing, the open input, the package
// being written and the lens table. The record (Options) is data only; the
// job copies its stop and pause state into the record's keys when it ends
// (StampRecord), which is what options.json and the report carry.
//
// Every stage of a job reaches the same state; stop, pause and the layer
// lists are safe from any thread.
class JobState {
 public:
  explicit JobState(Options& record) : Record(record) {}
  ~JobState();
  JobState(const JobState&) = delete;
  JobState& operator=(const JobState&) = delete;

  Options& Record;

  // Set while layers are being rendered.
  std::atomic<bool> Running{false};

  // A stop request ends the job at its next layer; it also ends a pause.
  void Kill();
  bool IsKilled() const { return killed_.load(std::memory_order_relaxed); }
  // The flag behind IsKilled, for waits that poll it (frame pool, preview).
  const std::atomic<bool>* StopFlag() const { return &killed_; }

  // A paused job holds each layer before it is cut until it is resumed or
  // stopped.
  void Pause();
  void Resume();
  bool IsPaused() const { return paused_.load(); }
  void PauseEnforce() const;
  // How many threads the pause holds now.
  int Held() const;

  // Records a faulty layer in the record; safe from concurrent layer workers.
  void AddFaulty(int64_t layer);
  std::vector<int64_t> FaultyLayersSnapshot() const;
  // Records a layer whose frame (or contour record) could not be made or
  // saved: the job's output lacks it, so the run fails. It is faulty too.
  void AddFailed(int64_t layer);
  std::vector<int64_t> FailedLayersSnapshot() const;

  // The input, read through R: the record's Data when it holds the input,
  // else its File. Opening sets the record's FileSize.
  Error OpenFile();
  // Reads the input again from its start.
  void ResetFile();
  // Closes the input; R is emptied with it, and held Data is freed.
  void CloseFile();
  BufferedReader R;
  std::FILE* OFile = nullptr;

  // The sliced package of an export job, while the engine that owns it
  // lives; null otherwise.
  compress::Storage* DFile = nullptr;
  // The job's barrel-distortion correction, worked out once for the frame
  // before the first frame is drawn; null for none.
  std::shared_ptr<const distortion::Table> Lens;
  // Where layer workers hand their drawn frames to the hatching task, while
  // the job has one; null for none. Owned by the job's runner, which clears
  // this before the store goes.
  std::atomic<infill::LayerStore*> Hatch{nullptr};

  // Whether every pixel of the record's light mask is grey (GreyMask); the
  // mask knows it from when it was made.
  bool GreyMask() const { return Record.Mask.Grey(); }

  // Copies Running, the stop and the pause request into the record's keys.
  void StampRecord();

 private:
  mutable std::mutex mu_;  // guards the record's FaultyLayers and IsFaulty, and failed_
  mutable std::condition_variable resumed_;
  std::atomic<bool> killed_{false};
  std::atomic<bool> paused_{false};
  mutable int held_ = 0;  // guarded by mu_
  std::vector<int64_t> failed_;
};

}  // namespace zorv::format
