// Runs the built program in a scratch folder, as a user would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "cmd/zorvslicer/scratch.h"

namespace zorv::zorvslicer::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

size_t Lines(const std::string& s) { return std::count(s.begin(), s.end(), '\n'); }

TEST(Binary, NoOptionsShowsTheHelpPageAndCreatesNothing) {
  ScratchDir dir;
  const RunResult r = RunBinary(dir.Path(), {});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("zorvane STL/OBJ/SLC/SVG Slicer"));
  EXPECT_THAT(r.out, HasSubstr("-f, --file TEXT"));
  EXPECT_THAT(r.out, HasSubstr("-hb, --hatching-bottom-cap INT=0"));
  EXPECT_TRUE(ListFolder(dir.Path()).empty());
}

TEST(Binary, RepairWithoutAFileShowsTheHelpPage) {
  for (const char* flag : {"-rep", "--rep", "--repair", "-repair"}) {
    ScratchDir dir;
    const RunResult r = RunBinary(dir.Path(), {flag});
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_THAT(r.out, HasSubstr("Usage: zorvslicer")) << flag;
    EXPECT_TRUE(ListFolder(dir.Path()).empty()) << flag;
  }
}

TEST(Binary, HelpAndVersionOptions) {
  ScratchDir dir;
  for (const char* flag : {"--version", "-version", "-v"}) {
    const RunResult r = RunBinary(dir.Path(), {flag});
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.out, "zorvslicer version 4.0.0\n") << flag;
  }
  for (const char* flag : {"--help", "-help", "-h"}) {
    const RunResult r = RunBinary(dir.Path(), {flag, "-f", "part.stl"});
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_THAT(r.out, HasSubstr("Usage: zorvslicer")) << flag;
  }
  EXPECT_TRUE(ListFolder(dir.Path()).empty());
}

TEST(Binary, FilesOfNoDefinedTypeAreRefused) {
  for (const char* file : {"MODEL.STL", "dir.b/model", "model", "part.stl.gz"}) {
    ScratchDir dir;
    WriteFile(dir / "MODEL.STL", "solid x\nendsolid x\n");
    const RunResult r = RunBinary(dir.Path(), {"-f", file});
    EXPECT_EQ(r.status, 1) << file;
    EXPECT_THAT(r.err, HasSubstr("File type is not defined")) << file;
    EXPECT_THAT(r.err, HasSubstr(file)) << "the user's own message names the file";
    // No archive, and the frame folder is gone again.
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"MODEL.STL"}) << file;
  }
}

TEST(Binary, UnusableValuesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> named;  // what the error must name
  };
  const Case cases[] = {
      {{"-f", "part.stl", "-r", "0"}, {"--resolution", "\"0\""}},
      {{"-f", "part.stl", "-w", "0"}, {"--width", "\"0\""}},
      {{"-f", "part.stl", "-t", "-1"}, {"--thickness", "\"-1\""}},
      {{"-f", "part.stl", "-cr", "300"}, {"--red", "\"300\""}},
      {{"-f", "part.stl", "-ht", "7"}, {"--hatching", "\"7\""}},
      {{"-f", "part.stl", "-w", "abc"}, {"--w", "abc"}},
      {{"-f", "part.stl", "-nosuch"}, {"--nosuch"}},
      {{"-r", "0"}, {"--resolution", "\"0\""}},  // checked before the help page
  };
  for (const Case& k : cases) {
    ScratchDir dir;
    const RunResult r = RunBinary(dir.Path(), k.args);
    EXPECT_EQ(r.status, 2) << k.args[k.args.size() - 1];
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    for (const auto& n : k.named) EXPECT_THAT(r.err, HasSubstr(n));
    EXPECT_THAT(r.err, Not(HasSubstr("profile:"))) << "nothing ran";
    EXPECT_TRUE(ListFolder(dir.Path()).empty());
  }
}

TEST(Binary, ExistingFrameFolderIsLeftUntouched) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "frames");
  WriteFile(dir / "frames/keep.png", "precious");
  const RunResult r = RunBinary(dir.Path(), {"-f", "part.stl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("\"frames\" already exists"));
  EXPECT_EQ(ListFolder(dir / "frames"), std::vector<std::string>{"keep.png"});
  EXPECT_EQ(ReadFile(dir / "frames/keep.png"), "precious");
  EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"frames"});
}

// A plain file named "frames" is not replaced either.
TEST(Binary, ExistingFileNamedFramesIsLeftUntouched) {
  ScratchDir dir;
  WriteFile(dir / "frames", "notes");
  const RunResult r = RunBinary(dir.Path(), {"-f", "part.stl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(dir / "frames"), "notes");
}

TEST(Binary, ProfilingIsAnnouncedAndWrittenToATemporaryFolder) {
  ScratchDir dir;
  const RunResult r = RunBinary(dir.Path(), {"-f", "MODEL.STL"});
  EXPECT_THAT(r.err, HasSubstr("profile: cpu profiling enabled, "));
  EXPECT_THAT(r.err, HasSubstr("profile: cpu profiling disabled, "));
  EXPECT_THAT(r.err, HasSubstr("/cpu.pprof"));
  EXPECT_TRUE(ListFolder(dir.Path()).empty()) << "the profile stays out of the working folder";
}

TEST(Binary, HostRecordFolderIsMadeOnlyWhereDbExists) {
  ScratchDir without;
  (void)RunBinary(without.Path(), {"--version"});
  EXPECT_TRUE(ListFolder(without.Path()).empty());

  ScratchDir with;
  std::filesystem::create_directory(with / "db");
  (void)RunBinary(with.Path(), {"--version"});
  EXPECT_TRUE(std::filesystem::is_directory(with / "db/prints"));
}

constexpr const char* kTetrahedron =
    "solid t\n"
    "facet normal 0 0 -1\nouter loop\nvertex 0 0 0\nvertex 0 10 0\nvertex 10 0 0\nendloop\nendfacet\n"
    "facet normal 0 -1 0\nouter loop\nvertex 0 0 0\nvertex 10 0 0\nvertex 0 0 10\nendloop\nendfacet\n"
    "facet normal -1 0 0\nouter loop\nvertex 0 0 0\nvertex 0 0 10\nvertex 0 10 0\nendloop\nendfacet\n"
    "facet normal 1 1 1\nouter loop\nvertex 10 0 0\nvertex 0 10 0\nvertex 0 0 10\nendloop\nendfacet\n"
    "endsolid t\n";

TEST(Binary, RepairModeWritesTheRepairedMeshBesideTheInput) {
  ScratchDir dir;
  WriteFile(dir / "part.stl", kTetrahedron);
  const RunResult r = RunBinary(dir.Path(), {"-rep", "-f", "part.stl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{"part.stl", "part.stl.repaired.stl"}))
      << "no frame folder in repair mode";
  // Binary STL: 80-byte header, count, 50 bytes per facet.
  EXPECT_EQ(std::filesystem::file_size(dir / "part.stl.repaired.stl"), 84u + 4 * 50);
}

TEST(Binary, RepairOfAnUnreadableFileFailsAndWritesNothing) {
  ScratchDir dir;
  const RunResult r = RunBinary(dir.Path(), {"-rep", "-f", "missing.stl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("missing.stl"));
  EXPECT_TRUE(ListFolder(dir.Path()).empty());
}

// An axis-aligned cube of side mm as ASCII STL (12 facets).
std::string CubeSTL(float side) {
  const float v[8][3] = {{0, 0, 0},    {side, 0, 0},    {side, side, 0},    {0, side, 0},
                         {0, 0, side}, {side, 0, side}, {side, side, side}, {0, side, side}};
  const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                        {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  std::string s = "solid cube\n";
  for (const auto& t : f) {
    s += "facet normal 0 0 0\nouter loop\n";
    for (int k : t) {
      s += "vertex " + std::to_string(v[k][0]) + " " + std::to_string(v[k][1]) + " " +
           std::to_string(v[k][2]) + "\n";
    }
    s += "endloop\nendfacet\n";
  }
  return s + "endsolid cube\n";
}

// Ctrl-C during a long job: the job stops, the frames it wrote are removed,
// no archive appears, and the status says the run was interrupted.
TEST(Binary, InterruptDuringSlicingRemovesTheFramesAndExits130) {
  for (int sig : {SIGINT, SIGTERM}) {
    ScratchDir dir;
    WriteFile(dir / "cube.stl", CubeSTL(20));
    // 20 mm in 2 um layers: 10000 small frames, far more than the test waits for.
    SpawnedBinary run(dir.Path(), {"-f", "cube.stl", "-t", "0.002", "-r", "500", "-w", "64",
                                   "-e", "48"});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    size_t frames = 0;
    while (std::chrono::steady_clock::now() < end) {
      std::error_code ec;
      frames = 0;
      for (auto it = std::filesystem::directory_iterator(dir / "frames", ec);
           !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++frames;
      }
      if (frames >= 5) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(frames, 5u) << "the job never got going";
    ::kill(run.Pid(), sig);
    const RunResult r = run.Wait();
    EXPECT_EQ(r.status, 130) << sig << r.err;
    EXPECT_THAT(r.err, HasSubstr("interrupted")) << sig;
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"cube.stl"}) << sig;
  }
}

}  // namespace
}  // namespace zorv::zorvslicer::testing
