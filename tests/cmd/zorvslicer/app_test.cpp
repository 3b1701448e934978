// The action of the command line, run in-process in a scratch working
// directory with a stand-in job that writes frames as the real one does.
#include "zorvslicer/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cmd/zorvslicer/scratch.h"
#include "zorvslicer/interrupt.h"

namespace zorv::zorvslicer {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::InScratchDir;
using testing::WriteFile;
namespace fs = std::filesystem;

std::vector<std::string> ArchiveNames(const std::string& path) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  std::vector<std::string> names;
  if (!z) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) names.push_back(zip_get_name(z, i, 0));
  zip_close(z);
  return names;
}

// A job that writes n frames and the preview into the frame folder.
RunHooks FramesJob(int n, bool ok = true, format::Options* seen = nullptr) {
  RunHooks h;
  h.Job = [=](format::Options& o) {
    for (int i = 1; i <= n; ++i) WriteFile(o.OutputPath + "/" + std::to_string(i) + ".png", "png");
    WriteFile(o.OutputPath + "/3d.png", "preview");
    o.LayerCount = n;
    if (seen) {
      seen->File = o.File;
      seen->Type = o.Type;
      seen->ExportPath = o.ExportPath;
      seen->FillColor = o.FillColor;
    }
    return std::pair<bool, int64_t>{ok, n};
  };
  return h;
}

struct Outcome {
  int status;
  std::string err;
};

Outcome RunCaptured(const std::vector<std::string>& args, const RunHooks& hooks) {
  ::testing::internal::CaptureStderr();
  const int status = Run(args, hooks);
  return {status, ::testing::internal::GetCapturedStderr()};
}

TEST(Run, SlicedFramesArePackedWithTheMarkerAndTheFolderRemoved) {
  InScratchDir dir;
  format::Options seen;
  const Outcome r = RunCaptured(
      {"-f", "part.stl", "-z", "-o", "result.tar.gz", "-cr", "1", "-cg", "2", "-cb", "3"},
      FramesJob(12, true, &seen));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.Listing(), std::vector<std::string>{"result.zip"});
  EXPECT_EQ(ArchiveNames("result.zip"),
            (std::vector<std::string>{"01.png", "02.png", "03.png", "04.png", "05.png", "06.png",
                                      "07.png", "08.png", "09.png", "10.png", "11.png", "12.png",
                                      "3d.png", "zorvane"}));
  EXPECT_EQ(seen.File, "part.stl");
  EXPECT_EQ(seen.Type, "stl");
  EXPECT_EQ(seen.ExportPath, "result.tar.gz");
  EXPECT_EQ(seen.FillColor, (format::RGBA{1, 2, 3, 255}));
}

TEST(Run, WithoutZeroPaddingNamesStayPlain) {
  InScratchDir dir;
  const Outcome r = RunCaptured({"--file=part.obj", "-o", "plain"}, FramesJob(10));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ArchiveNames("plain.zip"),
            (std::vector<std::string>{"1.png", "10.png", "2.png", "3.png", "3d.png", "4.png",
                                      "5.png", "6.png", "7.png", "8.png", "9.png", "zorvane"}));
}

TEST(Run, FailedJobLeavesNothing) {
  InScratchDir dir;
  const Outcome r = RunCaptured({"-f", "part.stl"}, FramesJob(3, false));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("slicing part.stl failed"));
  EXPECT_TRUE(dir.Listing().empty());
}

TEST(Run, UnwritableArchiveKeepsTheFrames) {
  InScratchDir dir;
  const Outcome r = RunCaptured({"-f", "part.stl", "-o", "no/such/dir/out.zip"}, FramesJob(2));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("no/such/dir/out.zip was not written"));
  EXPECT_THAT(r.err, HasSubstr("The frames are kept in " + dir.Path() + "/frames"));
  EXPECT_EQ(testing::ListFolder("frames"),
            (std::vector<std::string>{"1.png", "2.png", "3d.png", "zorvane"}));
}

TEST(Run, ExistingFrameFolderStopsTheRunBeforeTheJob) {
  InScratchDir dir;
  fs::create_directory("frames");
  WriteFile("frames/mine.png", "mine");
  bool ran = false;
  RunHooks h;
  h.Job = [&](format::Options&) {
    ran = true;
    return std::pair<bool, int64_t>{true, 0};
  };
  const Outcome r = RunCaptured({"-f", "part.stl"}, h);
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(ran);
  EXPECT_EQ(testing::ListFolder("frames"), std::vector<std::string>{"mine.png"});
}

TEST(Run, InterruptStopsTheJobAndRemovesTheFrames) {
  InScratchDir dir;
  RunHooks h;
  bool stopSeen = false;
  h.Job = [&](format::Options& o) {
    WriteFile(o.OutputPath + "/1.png", "png");
    ::kill(::getpid(), SIGINT);
    // A job polls its stop flag between layers.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!o.IsKilled() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(5ms);
    }
    stopSeen = o.IsKilled();
    return std::pair<bool, int64_t>{true, 1};
  };
  const Outcome r = RunCaptured({"-f", "part.stl"}, h);
  EXPECT_EQ(r.status, kInterruptedStatus);
  EXPECT_TRUE(stopSeen);
  EXPECT_TRUE(dir.Listing().empty()) << "frames removed, no archive";
}

TEST(Run, PackageExportWritesNoFrameArchive) {
  for (const char* type : {"1", "1.0", "2"}) {
    InScratchDir dir;
    RunHooks h;
    h.Job = [](format::Options& o) {
      // The engine writes the package under the output name as given.
      if (o.ExportType == 1) WriteFile(o.ExportPath, "package");
      return std::pair<bool, int64_t>{true, 4};
    };
    const Outcome r = RunCaptured({"-f", "part.stl", "-ex", type, "-o", "pkg.zslice"}, h);
    EXPECT_EQ(r.status, 0) << type;
    if (std::string(type) == "2") {
      EXPECT_TRUE(dir.Listing().empty()) << "export type 2 leaves no output";
    } else {
      EXPECT_EQ(dir.Listing(), std::vector<std::string>{"pkg.zslice"}) << type;
    }
  }
}

TEST(Run, RepairModeNeedsNoFrameFolder) {
  InScratchDir dir;
  std::string repaired;
  RunHooks h;
  h.Repair = [&](const std::string& file) {
    repaired = file;
    EXPECT_FALSE(fs::exists("frames"));
    return 0;
  };
  EXPECT_EQ(RunCaptured({"-rep", "-f", "broken.stl"}, h).status, 0);
  EXPECT_EQ(repaired, "broken.stl");
  EXPECT_TRUE(dir.Listing().empty());

  RunHooks none;
  const Outcome r = RunCaptured({"-rep", "-f", "broken.stl"}, none);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("repair mode is not available"));
}

TEST(Run, EmptyFileShowsHelpWithoutRunningTheJob) {
  InScratchDir dir;
  bool ran = false;
  RunHooks h;
  h.Job = [&](format::Options&) {
    ran = true;
    return std::pair<bool, int64_t>{true, 0};
  };
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(zorvslicer::Run({"-z"}, h), 0);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Usage: zorvslicer"));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(dir.Listing().empty());
}

}  // namespace
}  // namespace zorv::zorvslicer
