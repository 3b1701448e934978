#include "slicer/format/job_state.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/file.h"

namespace zorv::format {

JobState::~JobState() { CloseFile(); }

void JobState::Kill() {
  {
    std::lock_guard guard(mu_);
    killed_.store(true);
  }
  resumed_.notify_all();
}

void JobState::Pause() { paused_.store(true); }

void JobState::Resume() {
  {
    std::lock_guard guard(mu_);
    paused_.store(false);
  }
  resumed_.notify_all();
}

void JobState::PauseEnforce() const {
  if (!paused_.load()) return;
  std::unique_lock guard(mu_);
  ++held_;
  resumed_.wait(guard, [this] { return !paused_.load() || killed_.load(); });
  --held_;
}

int JobState::Held() const {
  std::lock_guard guard(mu_);
  return held_;
}

void JobState::AddFaulty(int64_t layer) {
  std::lock_guard guard(mu_);
  Record.FaultyLayers.push_back(layer);
  Record.IsFaulty = true;
}

std::vector<int64_t> JobState::FaultyLayersSnapshot() const {
  std::lock_guard guard(mu_);
  return Record.FaultyLayers;
}

void JobState::AddFailed(int64_t layer) {
  std::lock_guard guard(mu_);
  Record.FaultyLayers.push_back(layer);
  failed_.push_back(layer);
  Record.IsFaulty = true;
}

std::vector<int64_t> JobState::FailedLayersSnapshot() const {
  std::lock_guard guard(mu_);
  return failed_;
}

Error JobState::OpenFile() {
  if (!Record.Data.empty()) {
    R.ResetMemory(Record.Data);
    Record.FileSize = static_cast<int64_t>(Record.Data.size());
    return Error();
  }
  std::FILE* f = std::fopen(Record.File.c_str(), "rb");
  if (f == nullptr) {
    return FileError("open", Record.File, errno);
  }
  // Opening again replaces the previous handle instead of leaking it.
  if (OFile != nullptr) std::fclose(OFile);
  OFile = f;
  struct stat st {};
  if (::fstat(fileno(f), &st) == 0) Record.FileSize = static_cast<int64_t>(st.st_size);
  R.ResetFile(OFile);
  return Error();
}

void JobState::ResetFile() {
  if (OFile != nullptr) {
    R.ResetFile(OFile);
  } else if (!Record.Data.empty()) {
    R.ResetMemory(Record.Data);
  }
}

void JobState::CloseFile() {
  // The reader points into the file's buffer or into Data, both of which go
  // away here, so it is emptied as well: reading after closing finds nothing
  // instead of a closed handle or freed memory.
  R = BufferedReader();
  if (OFile != nullptr) {
    std::fclose(OFile);
    OFile = nullptr;
  }
  std::string().swap(Record.Data);
}

void JobState::StampRecord() {
  std::lock_guard guard(mu_);
  Record.Running = Running.load();
  Record.KillKey = killed_.load();
  Record.PauseKey = paused_.load() ? 1 : 0;
}

}  // namespace zorv::format
