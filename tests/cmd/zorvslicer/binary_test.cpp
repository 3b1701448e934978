// Runs the built program in a scratch folder, as a user would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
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

// Counts newline characters, which is the number of complete lines.
size_t Lines(const std::string& s) { return std::count(s.begin(), s.end(), '\n'); }

// With no arguments, the help page goes to stdout with status 0, and nothing is created, not even
// db/prints, because there is no db folder.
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
  // All four spellings, with one or two dashes, count as the repair flag. Without -f the help page
  // is shown instead of a repair.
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
    // The version text is compared exactly, trailing newline included.
    EXPECT_EQ(r.out, "zorvslicer version 4.0.0\n") << flag;
  }
  for (const char* flag : {"--help", "-help", "-h"}) {
    // Help wins over -f: no job runs, so the folder stays empty.
    const RunResult r = RunBinary(dir.Path(), {flag, "-f", "part.stl"});
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_THAT(r.out, HasSubstr("Usage: zorvslicer")) << flag;
  }
  EXPECT_TRUE(ListFolder(dir.Path()).empty());
}

TEST(Binary, FilesOfNoDefinedTypeAreRefused) {
  // MODEL.STL exists and is still refused, so extensions are case-sensitive. A dot in a folder
  // name is not an extension, and for part.stl.gz only the last extension counts.
  for (const char* file : {"MODEL.STL", "dir.b/model", "model", "part.stl.gz"}) {
    ScratchDir dir;
    WriteFile(dir / "MODEL.STL", "solid x\nendsolid x\n");
    const RunResult r = RunBinary(dir.Path(), {"-f", file});
    EXPECT_EQ(r.status, 1) << file;
    // One line that names the file; nothing was started or created.
    EXPECT_THAT(r.err, HasSubstr(std::string(file) + " is not a supported file")) << file;
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"MODEL.STL"}) << file;
  }
}

TEST(Binary, UnusableValuesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> named;  // what the error must name
  };
  // Each value is refused with status 2, which is kept apart from the status 1 of a failed job.
  // The error names the flag as typed, followed by a colon and the quoted value.
  const Case cases[] = {
      {{"-f", "part.stl", "-r", "0"}, {"-r:", "\"0\""}},
      {{"-f", "part.stl", "--width", "0"}, {"--width:", "\"0\""}},
      {{"-f", "part.stl", "-t", "-1"}, {"-t:", "\"-1\""}},
      {{"-f", "part.stl", "-red", "300"}, {"-red:", "\"300\""}},
      {{"-f", "part.stl", "-ht", "7"}, {"-ht:", "\"7\""}},
      {{"-f", "part.stl", "-ex", "2"}, {"-ex:", "\"2\""}},
      {{"-f", "part.stl", "-o", ""}, {"-o:", "\"\""}},
      {{"-f", "part.stl", "-w", "abc"}, {"-w", "abc"}},
      {{"-f", "part.stl", "-nosuch"}, {"-nosuch"}},
      {{"-r", "0"}, {"-r:", "\"0\""}},  // checked before the help page
  };
  for (const Case& k : cases) {
    ScratchDir dir;
    const RunResult r = RunBinary(dir.Path(), k.args);
    EXPECT_EQ(r.status, 2) << k.args[k.args.size() - 1];
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    for (const auto& n : k.named) EXPECT_THAT(r.err, HasSubstr(n));
    // Only the spelling that was typed appears, never a doubled-dash form of -r.
    EXPECT_THAT(r.err, Not(HasSubstr("for --r:"))) << "names only what was typed";
    EXPECT_THAT(r.err, Not(HasSubstr("profile:"))) << "nothing ran";
    EXPECT_TRUE(ListFolder(dir.Path()).empty());
  }
}

TEST(Binary, ExistingFrameFolderIsLeftUntouched) {
  ScratchDir dir;
  WriteFile(dir / "part.stl", "solid x\nendsolid x\n");
  std::filesystem::create_directory(dir / "frames");
  WriteFile(dir / "frames/keep.png", "precious");
  const RunResult r = RunBinary(dir.Path(), {"-f", "part.stl"});
  EXPECT_EQ(r.status, 1);
  // The run stops with status 1, and the folder, its file and that file's bytes are left as they
  // were.
  EXPECT_THAT(r.err, HasSubstr("\"frames\" already exists"));
  EXPECT_EQ(ListFolder(dir / "frames"), std::vector<std::string>{"keep.png"});
  EXPECT_EQ(ReadFile(dir / "frames/keep.png"), "precious");
  EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{"frames", "part.stl"}));
}

// A plain file named "frames" is not replaced either.
TEST(Binary, ExistingFileNamedFramesIsLeftUntouched) {
  ScratchDir dir;
  WriteFile(dir / "part.stl", "solid x\nendsolid x\n");
  WriteFile(dir / "frames", "notes");
  const RunResult r = RunBinary(dir.Path(), {"-f", "part.stl"});
  // Status 1 and the file's unchanged content show that it was not replaced by a folder.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(dir / "frames"), "notes");
}

// db/prints is created even for --version, but only where a db folder already exists in the
// working folder.
TEST(Binary, HostRecordFolderIsMadeOnlyWhereDbExists) {
  ScratchDir without;
  (void)RunBinary(without.Path(), {"--version"});
  EXPECT_TRUE(ListFolder(without.Path()).empty());

  ScratchDir with;
  std::filesystem::create_directory(with / "db");
  (void)RunBinary(with.Path(), {"--version"});
  EXPECT_TRUE(std::filesystem::is_directory(with / "db/prints"));
}

// This ASCII STL has four facets, a tetrahedron with 10 mm legs along the axes, and is small
// enough to slice for real. Repaired, it gives 84 + 4 × 50 = 284 bytes.
constexpr const char* kTetrahedron =
    "solid t\n"
    "facet normal 0 0 -1\nouter loop\nvertex 0 0 0\nvertex 0 10 0\nvertex 10 0 0\nendloop\nendfacet\n"
    "facet normal 0 -1 0\nouter loop\nvertex 0 0 0\nvertex 10 0 0\nvertex 0 0 10\nendloop\nendfacet\n"
    "facet normal -1 0 0\nouter loop\nvertex 0 0 0\nvertex 0 0 10\nvertex 0 10 0\nendloop\nendfacet\n"
    "facet normal 1 1 1\nouter loop\nvertex 10 0 0\nvertex 0 10 0\nvertex 0 0 10\nendloop\nendfacet\n"
    "endsolid t\n";

TEST(Binary, NothingIsProfiledUnlessTheEnvironmentAsks) {
  ScratchDir dir;
  WriteFile(dir / "t.stl", kTetrahedron);
  // SpawnedBinary gives the program its own temporary folder, which this test checks stays empty.
  SpawnedBinary run(dir.Path(), {"-f", "t.stl", "-w", "64", "-e", "64", "-r", "500"});
  const RunResult r = run.Wait();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("profile:")));
  EXPECT_TRUE(ListFolder(run.TemporaryFolder()).empty()) << "nothing in the temporary folder";
  EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{"frames.zip", "t.stl"}));
}

TEST(Binary, ProfilingGoesToTheFileTheEnvironmentNames) {
  ScratchDir dir;
  ScratchDir profiles;
  WriteFile(dir / "t.stl", kTetrahedron);
  const std::string target = profiles / "cpu.prof";
  SpawnedBinary run(dir.Path(), {"-f", "t.stl", "-w", "64", "-e", "64", "-r", "500"}, false,
                    {"CPUPROFILE=" + target});
  const RunResult r = run.Wait();
  EXPECT_EQ(r.status, 0) << r.err;
  // Both the start and the end of profiling are announced on stderr, each naming the target file.
  EXPECT_THAT(r.err, HasSubstr("profile: cpu profiling enabled, " + target));
  EXPECT_THAT(r.err, HasSubstr("profile: cpu profiling disabled, " + target));
  EXPECT_EQ(ListFolder(profiles.Path()), std::vector<std::string>{"cpu.prof"});
  // A profile of the profiler's format: its header starts with a zero word
  // and the header's word count, 3.
  const std::string prof = ReadFile(target);
  // At least 16 bytes are needed, since the checks read the first word and the first byte of the
  // second.
  ASSERT_GE(prof.size(), 16u);
  EXPECT_EQ(prof.substr(0, 8), std::string(8, '\0'));
  EXPECT_EQ(prof[8], 3);
  EXPECT_TRUE(ListFolder(run.TemporaryFolder()).empty());
  EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{"frames.zip", "t.stl"}));
}

// A profile that cannot be written costs nothing but the profile: the job
// ends as it would have, with the same archive.
TEST(Binary, AProfileThatCannotBeWrittenNeverFailsTheJob) {
  ScratchDir plain;
  WriteFile(plain / "t.stl", kTetrahedron);
  const std::vector<std::string> args{"-f", "t.stl", "-w", "64", "-e", "64", "-r", "500"};
  // A run without profiling gives the archive that the failed-profile runs are compared against.
  ASSERT_EQ(RunBinary(plain.Path(), args).status, 0);
  const std::string expected = ReadFile(plain / "frames.zip");
  // The targets are a missing folder, a place under /proc, and an empty name. For the empty name
  // no "not started" line is required.
  for (const std::string target : {"/nonexistent/cpu.prof", "/proc/cpu.prof", ""}) {
    ScratchDir dir;
    WriteFile(dir / "t.stl", kTetrahedron);
    const RunResult r = RunBinary(dir.Path(), args, {"CPUPROFILE=" + target});
    EXPECT_EQ(r.status, 0) << target << r.err;
    if (!target.empty()) {
      EXPECT_THAT(r.err, HasSubstr("profile: cpu profiling not started")) << target;
    }
    EXPECT_THAT(r.err, Not(HasSubstr("enabled"))) << target;
    // Only the archives' sizes are compared, not their bytes.
    EXPECT_EQ(ReadFile(dir / "frames.zip").size(), expected.size()) << target;
    EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{"frames.zip", "t.stl"})) << target;
  }
}

// Inputs that are not meshes fail with a message naming the file; nothing
// is left behind (no frame folder, no archive).
TEST(Binary, InputsThatAreNotMeshesFail) {
  struct Case {
    const char* file;
    std::function<void(const ScratchDir&)> make;
    const char* says;
  };
  // notes.stl is the only case that reaches the job, since it has a known extension and content.
  // The other cases are refused with one line before any work.
  const Case cases[] = {
      {"d.stl", [](const ScratchDir& d) { std::filesystem::create_directory(d / "d.stl"); },
       "cannot read d.stl: it is a folder"},
      {"e.stl", [](const ScratchDir& d) { WriteFile(d / "e.stl", ""); },
       "cannot read e.stl: the file is empty"},
      {"notes.stl", [](const ScratchDir& d) { WriteFile(d / "notes.stl", "my notes on the part\n"); },
       "notes.stl holds no triangle that could be read"},
      {"nothere.stl", [](const ScratchDir&) {}, "cannot read nothere.stl: no such file"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    c.make(dir);
    const auto before = ListFolder(dir.Path());
    const RunResult r = RunBinary(dir.Path(), {"-f", c.file});
    EXPECT_EQ(r.status, 1) << c.file << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says)) << c.file;
    // The listing is the same as before the run, with no frame folder and no archive.
    EXPECT_EQ(ListFolder(dir.Path()), before) << c.file;
    if (std::string(c.file) != "notes.stl") {
      EXPECT_EQ(Lines(r.err), 1u) << r.err;  // refused before any work
    }
  }
}

// One triangle reaching a kilometre up would need ten million layers: the
// job is refused at once, naming the height and the thickness.
TEST(Binary, ModelNeedingTooManyLayersIsRefused) {
  // 1000000 mm at the 0.1 mm per layer named in the message needs 10000000 layers, ten times the
  // limit of 1000000 it names.
  ScratchDir dir;
  WriteFile(dir / "tall.stl",
            "solid t\nfacet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
            "vertex 0 0 1000000\nendloop\nendfacet\nendsolid t\n");
  const RunResult r = RunBinary(dir.Path(), {"-f", "tall.stl"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("1000000 mm high at 0.1 mm per layer"));
  EXPECT_THAT(r.err, HasSubstr("at most 1000000"));
  // The model is refused before any frame folder is made.
  EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"tall.stl"});
}

TEST(Binary, RepairOfAFileThatIsNotAMeshWritesNothing) {
  ScratchDir dir;
  WriteFile(dir / "notes.stl", "my notes on the part\n");
  const RunResult r = RunBinary(dir.Path(), {"-rep", "-f", "notes.stl"});
  EXPECT_EQ(r.status, 1);
  // The message may arrive on either stream, so both are searched.
  EXPECT_THAT(r.out + r.err, HasSubstr("holds no facet"));
  // Repair runs with default settings, which must not be reported as errors.
  EXPECT_THAT(r.err, Not(HasSubstr("No Z resolution"))) << "expected defaults are no errors";
  EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"notes.stl"});
}

TEST(Binary, RepairModeWritesTheRepairedMeshBesideTheInput) {
  ScratchDir dir;
  WriteFile(dir / "part.stl", kTetrahedron);
  const RunResult r = RunBinary(dir.Path(), {"-rep", "-f", "part.stl"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The repaired mesh is written beside the input, with ".repaired.stl" appended to the input's
  // name.
  EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{"part.stl", "part.stl.repaired.stl"}))
      << "no frame folder in repair mode";
  // Binary STL: 80-byte header, count, 50 bytes per facet.
  EXPECT_EQ(std::filesystem::file_size(dir / "part.stl.repaired.stl"), 84u + 4 * 50);
}

TEST(Binary, RepairOfAnUnreadableFileFailsAndWritesNothing) {
  ScratchDir dir;
  // No file exists, so the error must name it and nothing may be created.
  const RunResult r = RunBinary(dir.Path(), {"-rep", "-f", "missing.stl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("missing.stl"));
  EXPECT_TRUE(ListFolder(dir.Path()).empty());
}

// An axis-aligned cube of side mm as ASCII STL (12 facets).
std::string CubeSTL(float side) {
  // BoxFacets is given one corner at the origin and the opposite corner at side, side, side.
  return "solid cube\n" + BoxFacets(0, 0, 0, side, side, side) + "endsolid cube\n";
}

// Ctrl-C during a long job: the job stops, the frames it wrote are removed,
// no archive appears, and the status says the run was interrupted.
TEST(Binary, InterruptDuringSlicingRemovesTheFramesAndExits130) {
  // The same test runs for each of the three signals. 20 mm at 0.002 mm per layer is 10000 layers,
  // so the job is still running when the signal comes.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    ScratchDir dir;
    WriteFile(dir / "cube.stl", CubeSTL(20));
    // 20 mm in 2 um layers: 10000 small frames, far more than the test waits for.
    SpawnedBinary run(dir.Path(), {"-f", "cube.stl", "-t", "0.002", "-r", "500", "-w", "64",
                                   "-e", "48"});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    size_t frames = 0;
    // The test polls every 5 ms, for up to 20 s, until the frame folder holds at least five
    // entries. The error_code form makes a folder that does not exist yet count as zero.
    while (std::chrono::steady_clock::now() < end) {
      std::error_code ec;
      // The count restarts on every poll, so it reflects the folder as it is now.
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
    // 130 is the interrupted status whichever of the three signals was sent.
    EXPECT_EQ(r.status, 130) << sig << r.err;
    EXPECT_THAT(r.err, HasSubstr("interrupted")) << sig;
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"cube.stl"}) << sig;
  }
}

// Output piped into a reader that has gone (`| head`): the run neither dies
// on the spot nor leaves its frame folder; it finishes and cleans up.
TEST(Binary, ClosedOutputPipeDoesNotLeaveTheFrameFolder) {
  ScratchDir dir;
  WriteFile(dir / "cube.stl", CubeSTL(5));
  // The true argument runs the program with its output going to a reader that has already gone, as
  // described above.
  SpawnedBinary run(dir.Path(), {"-f", "cube.stl", "-r", "500", "-w", "64", "-e", "48"}, true);
  const RunResult r = run.Wait();
  EXPECT_EQ(r.status, 0);
  // The run succeeds, and only the archive remains beside the input.
  EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{"cube.stl", "frames.zip"}));
}

// A signal that comes once the archive is complete has nothing left to stop:
// the run reports success and the archive stays.
TEST(Binary, SignalAfterTheArchiveIsWrittenKeepsSuccess) {
  ScratchDir dir;
  WriteFile(dir / "cube.stl", CubeSTL(5));
  SpawnedBinary run(dir.Path(), {"-f", "cube.stl", "-r", "500", "-w", "64", "-e", "48"});
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The test polls every 1 ms, for up to 30 s, until the archive exists, and only then sends
  // SIGINT.
  while (!std::filesystem::exists(dir / "frames.zip") && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(std::filesystem::exists(dir / "frames.zip"));
  ::kill(run.Pid(), SIGINT);
  const RunResult r = run.Wait();
  // The late signal changes nothing: status 0, and the archive stays.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{"cube.stl", "frames.zip"}));
}

}  // namespace
}  // namespace zorv::zorvslicer::testing
