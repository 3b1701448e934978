#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "zipwriter/zip_writer.h"

namespace zorv::zorvslicer {

// The frame archive, written while the job is still drawing: each frame file
// the job reports as saved is read back (from the page cache, moments after
// it was written) and appended to the archive on a thread of this object's,
// so when the last layer is done the archive only lacks the files that come
// after the layers (preview, layer heights, marker) and its directory.
//
// The result is the archive WriteFolderArchive would make of the finished
// folder, member for member. Finish checks that: every frame taken must still
// be the same file under the same name (a frame rewritten after it was
// taken, by hatching for instance, fails the check), and every other file of
// the folder is added then. When a check fails, or anything goes wrong while
// streaming, the caller packs the folder instead; nothing is lost but time.
class FrameArchive {
 public:
  // Frames are taken from folder (only files directly in it) into the archive
  // at path. With zeroPadding, frames named by a plain layer number are
  // given room to be renamed to the padded name at the end. cancel, when it
  // becomes true, stops the work; the archive is then abandoned.
  FrameArchive(std::string folder, std::string path, bool zeroPadding,
               const std::atomic<bool>* cancel);
  // Stops the thread; an archive not finished is removed.
  ~FrameArchive();
  FrameArchive(const FrameArchive&) = delete;
  FrameArchive& operator=(const FrameArchive&) = delete;

  // A frame file is complete at path. Safe from any thread; returns at once.
  void FrameWritten(const std::string& path);

  // The job has ended: waits until every reported frame is in the archive
  // and checks that each is still the file it was taken from. Call it before
  // anything renames files in the folder. An error means the archive cannot
  // be finished from what was streamed.
  Error Drain();

  // Completes the archive after Drain: frames renamed as zero padding renamed
  // their files (layerCount > 0; 0 for none), every other regular file of
  // the folder added, the directory written, the archive moved to its name.
  Error Finish(int64_t padLayers);

  // Gives the streamed archive up and removes its temporary file, so the
  // folder can be packed under the same name instead.
  void Abandon();

  // The temporary file while the archive is being written (empty before the
  // first frame), for a forced exit to remove.
  std::string TemporaryPath() const;

  // Frames taken into the archive so far.
  size_t Streamed() const;

 private:
  struct Taken {
    std::string Name;
    dev_t Dev;
    ino_t Ino;
    off_t Size;
    struct timespec MTime;
    struct timespec CTime;
  };

  void run();
  Error take(const std::string& path);
  Error broken(Error err);

  const std::string folder_;
  const std::string path_;
  const bool zeroPadding_;
  const std::atomic<bool>* cancel_;

  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  bool stop_ = false;
  Error failed_;  // the first thing that went wrong; the archive is then abandoned
  std::atomic<bool> created_{false};
  std::atomic<size_t> streamed_{0};

  // The writer thread's own, read by the others only after it has ended.
  std::optional<zipwriter::Writer> zip_;
  std::vector<Taken> taken_;
  std::unordered_map<std::string, size_t> byName_;
  std::vector<uint8_t> bytes_;

  std::thread thread_;  // last: started when everything above exists
};

}  // namespace zorv::zorvslicer
