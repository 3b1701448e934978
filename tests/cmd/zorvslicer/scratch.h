#pragma once

#include <map>
#include <string>
#include <vector>

namespace zorv::zorvslicer::testing {

// A fresh temporary folder, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Makes a scratch folder the working directory for the test's lifetime (the
// command line works in the current directory). Profiles go to a folder of
// their own, not into the working directory.
class InScratchDir {
 public:
  InScratchDir();
  ~InScratchDir();
  const std::string& Path() const { return dir_.Path(); }
  // Names in the working directory, sorted.
  std::vector<std::string> Listing() const;

 private:
  ScratchDir dir_;
  ScratchDir tmp_;
  std::string oldCwd_;
  std::string oldTmp_;
  bool hadTmp_ = false;
};

// Sorted names in a folder.
std::vector<std::string> ListFolder(const std::string& path);

void WriteFile(const std::string& path, const std::string& content);

// The 12 facets of an axis-aligned box as ASCII STL text (no solid and
// endsolid lines, so boxes can be put together into one model).
std::string BoxFacets(float x0, float y0, float z0, float x1, float y1, float z1);
std::string ReadFile(const std::string& path);

// Every member of a ZIP archive by name (none when it cannot be opened).
std::map<std::string, std::string> ArchiveMembers(const std::string& path);

struct RunResult {
  int status = -1;  // exit status, or 128 + signal when killed
  std::string out;
  std::string err;
};

// Variables set in the program's environment ("NAME=value"); a TMPDIR here
// replaces the run's own empty temporary folder.
using Environment = std::vector<std::string>;

// The built program started in folder cwd; its output goes to files. With
// brokenPipe its error stream is instead a pipe whose reader has gone, as
// when the program's output is piped into `head` that has already ended.
class SpawnedBinary {
 public:
  SpawnedBinary(const std::string& cwd, const std::vector<std::string>& args,
                bool brokenPipe = false, const Environment& env = {});
  // The run's own temporary folder (its TMPDIR unless env gave one).
  std::string TemporaryFolder() const { return io_ / "tmp"; }
  ~SpawnedBinary();  // kills the program if it still runs
  SpawnedBinary(const SpawnedBinary&) = delete;
  SpawnedBinary& operator=(const SpawnedBinary&) = delete;
  int Pid() const { return pid_; }
  RunResult Wait();

 private:
  ScratchDir io_;
  int pid_ = -1;
  bool waited_ = false;
};

// Runs the built program with args in folder cwd and waits for it.
RunResult RunBinary(const std::string& cwd, const std::vector<std::string>& args,
                    const Environment& env = {});

}  // namespace zorv::zorvslicer::testing
