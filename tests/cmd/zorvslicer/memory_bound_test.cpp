// The frames in flight stay within the memory budget however many
// processors the program sees: the largest frame the command line takes
// (16384 x 16384, 1 GiB) on a machine of 8 logical processors, where the
// worker throttle admits 10 layers at once.
//
// The program is shown 8 processors by a private mount namespace in which
// /sys/devices/system/cpu/online reads "0-7" (what the C library counts);
// that needs root, and the test is skipped where it cannot be done.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cmd/zorvslicer/scratch.h"
#include "slicer/slice/shapes.h"

extern char** environ;

namespace zorv::zorvslicer::testing {
namespace {

using ::testing::HasSubstr;

struct NamespaceRun {
  int status = -1;
  int64_t peakKiB = 0;  // the largest resident size of the process
};

// Runs `script` with sh in a private mount namespace, in folder dir, its
// output going to dir/out.txt; the script's own arguments follow.
NamespaceRun InNamespace(const std::string& dir, const std::string& script,
                         const std::vector<std::string>& args) {
  std::vector<std::string> words{"unshare", "-m", "sh", "-c", "cd \"$1\" && shift && " + script,
                                 "sh",      dir};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  const std::string out = dir + "/out.txt";
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = -1;
  NamespaceRun r;
  if (posix_spawnp(&pid, "unshare", &files, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) == pid) {
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      r.peakKiB = usage.ru_maxrss;
    }
  }
  posix_spawn_file_actions_destroy(&files);
  return r;
}

constexpr const char* kEightProcessors =
    "echo 0-7 > online && mount --bind online /sys/devices/system/cpu/online && ";

TEST(MemoryBound, LargestFrameOnEightProcessorsStaysWithinTheBudget) {
  ScratchDir dir;
  const NamespaceRun probe =
      InNamespace(dir.Path(), std::string(kEightProcessors) + "getconf _NPROCESSORS_ONLN", {});
  if (probe.status != 0 || ReadFile(dir / "out.txt") != "8\n") {
    GTEST_SKIP() << "cannot show the program 8 processors here (needs root): "
                 << ReadFile(dir / "out.txt");
  }
  // A 10 mm square block 2 mm tall: 10 layers of 0.2 mm, more than the two
  // frames the budget allows and as many as the 10 workers.
  zorv::testing::WriteBinarySTL(zorv::testing::Box(0, 0, 0, 10, 10, 2), dir / "block.stl");
  const NamespaceRun r = InNamespace(dir.Path(), std::string(kEightProcessors) + "exec \"$@\"",
                                     {ZORV_BINARY, "-f", "block.stl", "-w", "16384", "-e", "16384",
                                      "-r", "50", "-t", "0.2", "-o", "out"});
  const std::string log = ReadFile(dir / "out.txt");
  ASSERT_EQ(r.status, 0) << log;
  EXPECT_THAT(log, HasSubstr("zorvslicer: 10 layers, 0 faulty"));
  const std::vector<std::string> left = ListFolder(dir.Path());
  EXPECT_EQ(left, (std::vector<std::string>{"block.stl", "online", "out.txt", "out.zip"}))
      << "the archive, and no frame folder";
  // Two frames of 1 GiB and the rest of the program; ten frames would be
  // over 10 GiB.
  EXPECT_LT(r.peakKiB, int64_t{2560} * 1024) << "peak " << r.peakKiB / 1024 << " MiB";
}

}  // namespace
}  // namespace zorv::zorvslicer::testing
