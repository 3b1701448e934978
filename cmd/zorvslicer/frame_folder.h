#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "base/error.h"

namespace zorv::zorvslicer {

// The folder, in the working directory, that receives the frames of a job.
inline constexpr const char* kFrameFolder = "frames";

// Owns the frame folder of one run. It creates the folder itself and
// refuses one that already exists, so it never deletes a folder it did not
// make (someone's earlier frames, or another run's in the same directory).
// The folder is removed when the owner goes away unless Keep() was called.
class FrameFolder {
 public:
  explicit FrameFolder(std::string path = kFrameFolder);
  ~FrameFolder();
  FrameFolder(const FrameFolder&) = delete;
  FrameFolder& operator=(const FrameFolder&) = delete;

  // Whether the name is free; an existing file or folder of that name is an
  // error naming it. Lets a run refuse before it does any work.
  Error CheckFree() const;

  // Creates the folder (mode 0755 before the process's mask). An existing
  // file or folder of that name is an error and is left as it is.
  Error Create();

  // Leaves the folder and its contents on disk (for the user to recover).
  void Keep();

  // Removes the folder with everything in it, if this owner created it and
  // it is not kept. Safe to call more than once and from another thread.
  // An error says what could not be removed (the folder is then left).
  Error Remove();

  // For a process about to end at once: removes the folder as Remove does,
  // unless another thread is removing it already, in which case it returns
  // at once (the removal stops where the process ends). Returns whether the
  // folder may be left partly removed.
  bool RemoveUnlessBusy();

  const std::string& Path() const { return path_; }

 private:
  const std::string path_;
  std::mutex mu_;
  bool created_ = false;
  bool kept_ = false;
  std::atomic<bool> removing_{false};
};

}  // namespace zorv::zorvslicer
