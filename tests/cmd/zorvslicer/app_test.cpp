// The action of the command line, run in-process in a scratch working
// directory with a stand-in job that writes frames as the real one does.
#include "zorvslicer/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <filesystem>
#include <thread>

#include "cmd/zorvslicer/scratch.h"
#include "zipwriter/zip_check.h"
#include "zorvslicer/interrupt.h"

namespace zorv::zorvslicer {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::InScratchDir;
using testing::WriteFile;
namespace fs = std::filesystem;

// Returns the member names in the order libzip indexes them, which is the central directory order.
// If the archive cannot be opened it returns an empty list, so a missing archive fails the
// caller's EXPECT_EQ instead of crashing.
std::vector<std::string> ArchiveNames(const std::string& path) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  std::vector<std::string> names;
  if (!z) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) names.push_back(zip_get_name(z, i, 0));
  zip_close(z);
  return names;
}

// A run around the job and the repair a case stands in with.
struct StandInRun : RunParts {
  // Job and Repair only forward to these two callables, so each test sets just the one its run
  // reaches. Calling one that was left empty throws std::bad_function_call.
  std::function<JobResult(format::JobState&, const PrepareOutput&, const FrameSink&)> job;
  std::function<int(const std::string& file)> repair;

  // Run calls this with the job state, a prepare callback and a frame sink. The tests below show
  // that prepare is what makes the frame folder, and that the sink is empty when frames are not
  // streamed.
  JobResult Job(format::JobState& state, const PrepareOutput& prepare,
                const FrameSink& frameWritten) const override {
    return job(state, prepare, frameWritten);
  }
  int Repair(const std::string& file) const override { return repair(file); }
};

// A job that writes n frames and the preview into the frame folder, and
// reports each frame as the engine does.
StandInRun FramesJob(int n, bool ok = true, format::Options* seen = nullptr) {
  // The lambda captures by value, so n, ok and the seen pointer are copied into it and outlive
  // this function. The Options that seen points to must still exist when the run calls the job.
  StandInRun h;
  h.job = [=](format::JobState& job, const PrepareOutput& prepare, const FrameSink& sink) {
    format::Options& o = job.Record;
    // The job calls prepare first, as the real one does. If prepare returns an error, the job
    // stops and passes on that error's message before any frame is written.
    if (auto err = prepare()) return JobResult{false, 0, err.message()};
    for (int i = 1; i <= n; ++i) {
      const std::string frame = o.OutputPath + "/" + std::to_string(i) + ".png";
      WriteFile(frame, "png " + std::to_string(i));
      // Each frame is reported only after its bytes are on disk. The sink is checked first because
      // Run passes an empty one when it does not stream.
      if (sink) sink(frame);
    }
    // The preview is written into the folder but never reported to the sink. Because the archive
    // still holds 3d.png, the archive must also take files found in the folder.
    WriteFile(o.OutputPath + "/3d.png", "preview");
    o.LayerCount = n;
    // Copies the fields Run filled in, so a test can check how the command line was turned into
    // Options.
    if (seen) {
      seen->File = o.File;
      seen->Type = o.Type;
      seen->ExportPath = o.ExportPath;
      seen->FillColor = o.FillColor;
    }
    return JobResult{ok, n, ok ? "" : "the stand-in job failed"};
  };
  return h;
}

// The input must exist and hold something before a run starts.
void Input(const std::string& name) { WriteFile(name, "solid part\n"); }

// Holds Run's exit status and everything it wrote to stderr during the call.
struct Outcome {
  int status;
  std::string err;
};

// gtest allows only one stderr capture at a time, so a caller must not already be capturing
// stderr.
Outcome RunCaptured(const std::vector<std::string>& args, const RunParts& parts) {
  ::testing::internal::CaptureStderr();
  const int status = Run(args, parts);
  return {status, ::testing::internal::GetCapturedStderr()};
}

// -z turns on zero padding. -cr, -cg and -cb give the fill colour, and alpha is filled in as 255.
// The output name result.tar.gz becomes the archive result.zip, while ExportPath keeps the name
// exactly as typed.
TEST(Run, SlicedFramesArePackedWithTheMarkerAndTheFolderRemoved) {
  InScratchDir dir;
  Input("part.stl");
  format::Options seen;
  const Outcome r = RunCaptured(
      {"-f", "part.stl", "-z", "-o", "result.tar.gz", "-cr", "1", "-cg", "2", "-cb", "3"},
      FramesJob(12, true, &seen));
  EXPECT_EQ(r.status, 0) << r.err;
  // The frame folder is gone after a successful run, leaving only the input and the archive.
  EXPECT_EQ(dir.Listing(), (std::vector<std::string>{"part.stl", "result.zip"}));
  // With 12 layers, padding is two digits wide (1 becomes 01). The preview and the marker keep
  // their own names.
  EXPECT_EQ(ArchiveNames("result.zip"),
            (std::vector<std::string>{"01.png", "02.png", "03.png", "04.png", "05.png", "06.png",
                                      "07.png", "08.png", "09.png", "10.png", "11.png", "12.png",
                                      "3d.png", "zorvane"}));
  EXPECT_EQ(seen.File, "part.stl");
  // Type comes from the input's extension.
  EXPECT_EQ(seen.Type, "stl");
  EXPECT_EQ(seen.ExportPath, "result.tar.gz");
  EXPECT_EQ(seen.FillColor, (format::RGBA{1, 2, 3, 255}));
}

// The plain --file= form is accepted, and "plain" gets ".zip" appended.
TEST(Run, WithoutZeroPaddingNamesStayPlain) {
  InScratchDir dir;
  Input("part.obj");
  const Outcome r = RunCaptured({"--file=part.obj", "-o", "plain"}, FramesJob(10));
  EXPECT_EQ(r.status, 0) << r.err;
  // Without padding, names are listed in byte order, so 10.png sorts between 1.png and 2.png, and
  // 3d.png sorts after 3.png.
  EXPECT_EQ(ArchiveNames("plain.zip"),
            (std::vector<std::string>{"1.png", "10.png", "2.png", "3.png", "3d.png", "4.png",
                                      "5.png", "6.png", "7.png", "8.png", "9.png", "zorvane"}));
}

// The job wrote three frames before it failed, yet the listing shows the frame folder was removed
// and no archive was made.
TEST(Run, FailedJobLeavesNothing) {
  InScratchDir dir;
  Input("part.stl");
  const Outcome r = RunCaptured({"-f", "part.stl"}, FramesJob(3, false));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("slicing part.stl failed: the stand-in job failed"));
  EXPECT_EQ(dir.Listing(), std::vector<std::string>{"part.stl"});
}

// An input that cannot be read is refused with one line before anything is
// made: no job, no frame folder, no profile announcement.
TEST(Run, UnreadableInputIsRefusedWithOneLine) {
  // name is passed to -f, make prepares the scratch folder, and why is the text stderr must
  // contain.
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* why;
  };
  // part.STL exists and has content but is refused, so the extension check is case-sensitive.
  const Case cases[] = {
      {"missing.stl", [] {}, "cannot read missing.stl: no such file"},
      {"folder.stl", [] { fs::create_directory("folder.stl"); },
       "cannot read folder.stl: it is a folder, not a file"},
      {"empty.stl", [] { WriteFile("empty.stl", ""); }, "cannot read empty.stl: the file is empty"},
      {"part.STL", [] { Input("part.STL"); }, "part.STL is not a supported file"},
  };
  // Each case gets a fresh scratch folder, so no case sees another's files.
  for (const Case& c : cases) {
    InScratchDir dir;
    c.make();
    const auto before = dir.Listing();
    bool ran = false;
    // The job is replaced only to record whether it was called.
    StandInRun h = FramesJob(1);
    h.job = [&](format::JobState&, const PrepareOutput&, const FrameSink&) {
      ran = true;
      return JobResult{true, 0, ""};
    };
    const Outcome r = RunCaptured({"-f", c.name}, h);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_FALSE(ran) << c.name;
    EXPECT_THAT(r.err, HasSubstr(c.why)) << c.name;
    // Exactly one newline means the refusal line is the only output, with no profile announcement
    // and nothing from a job.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    // Comparing with the listing taken before the run shows that nothing was created, not even a
    // frame folder.
    EXPECT_EQ(dir.Listing(), before) << c.name;
  }
}

// A job refused for its input (it read no model) never calls for the frame
// folder, so nothing is created at all.
TEST(Run, JobRefusedBeforeOutputLeavesNoFolder) {
  InScratchDir dir;
  Input("part.stl");
  StandInRun h;
  h.job = [&](format::JobState&, const PrepareOutput&, const FrameSink&) {
    EXPECT_FALSE(fs::exists("frames"));
    return JobResult{false, 0, "part.stl holds no triangle that could be read"};
  };
  const Outcome r = RunCaptured({"-f", "part.stl"}, h);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("part.stl holds no triangle that could be read"));
  EXPECT_EQ(dir.Listing(), std::vector<std::string>{"part.stl"});
}

// Layers whose frames could not be saved fail the run: no archive that lacks
// them, the frames kept for the user, the layers named.
TEST(Run, FailedLayersKeepTheFramesAndFailTheRun) {
  InScratchDir dir;
  Input("part.stl");
  StandInRun h = FramesJob(4);
  // inner is a copy of FramesJob's lambda, taken before h.job is overwritten. Capturing h.job by
  // reference instead would make the new job call itself.
  h.job = [inner = h.job](format::JobState& job, const PrepareOutput& prepare, const FrameSink& sink) {
    JobResult r = inner(job, prepare, sink);
    // The layers are marked failed out of order and after every frame was written. The message
    // must still list them in ascending order as "2 and 3".
    job.AddFailed(3);
    job.AddFailed(2);
    return r;
  };
  const Outcome r = RunCaptured({"-f", "part.stl"}, h);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("layers 2 and 3 could not be made or saved"));
  // The kept folder is named by its full path, the scratch folder followed by /frames.
  EXPECT_THAT(r.err, HasSubstr("The frames are kept in " + dir.Path() + "/frames"));
  EXPECT_FALSE(fs::exists("frames.zip"));
  // There is no marker in the kept folder, so a failed-layer run stops before the marker would
  // have been written.
  EXPECT_EQ(testing::ListFolder("frames"),
            (std::vector<std::string>{"1.png", "2.png", "3.png", "3d.png", "4.png"}));
}

TEST(Run, UnwritableArchiveKeepsTheFrames) {
  InScratchDir dir;
  Input("part.stl");
  // The folder is there when the run starts (a place that cannot be
  // written is refused then) and gone when the archive is written.
  fs::create_directory("gone");
  // The destination folder is removed inside the job, after Run's start-up check has passed, so
  // only writing the archive can fail.
  StandInRun h = FramesJob(2);
  h.job = [inner = h.job](format::JobState& job, const PrepareOutput& p, const FrameSink& s) {
    fs::remove("gone");
    return inner(job, p, s);
  };
  const Outcome r = RunCaptured({"-f", "part.stl", "-o", "gone/out.zip"}, h);
  EXPECT_EQ(r.status, 1);
  // The error names the output path exactly as typed.
  EXPECT_THAT(r.err, HasSubstr("gone/out.zip was not written"));
  EXPECT_THAT(r.err, HasSubstr("The frames are kept in " + dir.Path() + "/frames"));
  // The marker is in the kept folder here, unlike in the failed-layer case, so it is written
  // before the archive is attempted.
  EXPECT_EQ(testing::ListFolder("frames"),
            (std::vector<std::string>{"1.png", "2.png", "3d.png", "zorvane"}));
}

// An existing frame folder, here one holding a user's file, must stop the run before the job and
// be left exactly as it was.
TEST(Run, ExistingFrameFolderStopsTheRunBeforeTheJob) {
  InScratchDir dir;
  fs::create_directory("frames");
  WriteFile("frames/mine.png", "mine");
  Input("part.stl");
  bool ran = false;
  StandInRun h;
  h.job = [&](format::JobState&, const PrepareOutput&, const FrameSink&) {
    ran = true;
    return JobResult{true, 0, ""};
  };
  const Outcome r = RunCaptured({"-f", "part.stl"}, h);
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(ran);
  EXPECT_EQ(testing::ListFolder("frames"), std::vector<std::string>{"mine.png"});
}

// The job signals its own process. Run's handler then has to set the JobState's stop flag, which
// the job polls every 5 ms for up to 5 s.
TEST(Run, InterruptStopsTheJobAndRemovesTheFrames) {
  InScratchDir dir;
  Input("part.stl");
  StandInRun h;
  bool stopSeen = false;
  h.job = [&](format::JobState& job, const PrepareOutput& prepare, const FrameSink&) {
    format::Options& o = job.Record;
    // prepare returns an error that tests false when it succeeds.
    EXPECT_FALSE(prepare());
    WriteFile(o.OutputPath + "/1.png", "png");
    ::kill(::getpid(), SIGINT);
    // A job polls its stop flag between layers.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!job.IsKilled() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(5ms);
    }
    stopSeen = job.IsKilled();
    // The job reports success, yet the run must end with kInterruptedStatus because the stop flag
    // was set.
    return JobResult{true, 1, ""};
  };
  const Outcome r = RunCaptured({"-f", "part.stl"}, h);
  EXPECT_EQ(r.status, kInterruptedStatus);
  EXPECT_TRUE(stopSeen);
  // The frame written before the signal is removed as well.
  EXPECT_EQ(dir.Listing(), std::vector<std::string>{"part.stl"}) << "frames removed, no archive";
}

// A frame rewritten after the job reported it (as hatching rewrites frames)
// reaches the archive as it is at the end, not as it was taken.
TEST(Run, FrameRewrittenAfterItWasReportedIsArchivedAsRewritten) {
  InScratchDir dir;
  Input("part.stl");
  StandInRun h = FramesJob(3);
  // Frame 2 is replaced by a rename after the inner job has already reported it. The expected "png
  // 9" shows that the archive holds the final bytes, even though the size did not change.
  h.job = [inner = h.job](format::JobState& job, const PrepareOutput& prepare, const FrameSink& sink) {
    format::Options& o = job.Record;
    JobResult r = inner(job, prepare, sink);
    WriteFile(o.OutputPath + "/2.png.tmp", "png 9");  // same size, other bytes
    fs::rename(o.OutputPath + "/2.png.tmp", o.OutputPath + "/2.png");
    return r;
  };
  const Outcome r = RunCaptured({"-f", "part.stl", "-o", "out"}, h);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto members = ziptest::ReadWithLibzip("out.zip");
  ASSERT_EQ(members.Error, "");
  std::map<std::string, std::string> data;
  for (const auto& m : members.Members) data[m.Name] = m.Data;
  EXPECT_EQ(data["1.png"], "png 1");
  EXPECT_EQ(data["2.png"], "png 9");
  EXPECT_EQ(data["3.png"], "png 3");
  // The .tmp file was renamed away, so only the archive and the input are left.
  EXPECT_EQ(dir.Listing(), (std::vector<std::string>{"out.zip", "part.stl"}));
}

// Extra frames of a layer (mid-exposure, copies) are reported like any
// frame and keep their names under zero padding.
TEST(Run, ExtraFramesOfALayerKeepTheirNames) {
  InScratchDir dir;
  Input("part.stl");
  StandInRun h;
  // 10 layers with 3 frames each give 30 reported frames. No preview is written, so with the
  // marker the archive should have 31 members.
  h.job = [](format::JobState& job, const PrepareOutput& prepare, const FrameSink& sink) {
    format::Options& o = job.Record;
    if (auto err = prepare()) return JobResult{false, 0, err.message()};
    for (int i = 1; i <= 10; ++i) {
      // Each literal is copied into a std::string so it can be joined with the path.
      for (const std::string suffix : {"", "-1", "-2"}) {
        const std::string frame = o.OutputPath + "/" + std::to_string(i) + suffix + ".png";
        // Each frame's content is its own path, so a member's data shows which saved file it came
        // from.
        WriteFile(frame, frame);
        if (sink) sink(frame);
      }
    }
    o.LayerCount = 10;
    return JobResult{true, 10, ""};
  };
  const Outcome r = RunCaptured({"-f", "part.stl", "-z", "-o", "out"}, h);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto members = ziptest::ReadWithLibzip("out.zip");
  ASSERT_EQ(members.Error, "");
  std::map<std::string, std::string> data;
  for (const auto& m : members.Members) data[m.Name] = m.Data;
  EXPECT_EQ(data.size(), 31u);
  // Padding applies only to a layer's first frame: 1.png becomes 01.png, while 1-1.png and 9-2.png
  // keep their names.
  EXPECT_EQ(data["01.png"], "frames/1.png");
  EXPECT_EQ(data["1-1.png"], "frames/1-1.png");
  EXPECT_EQ(data.count("09-2.png"), 0u);
  EXPECT_EQ(data["9-2.png"], "frames/9-2.png");
  EXPECT_EQ(data["10.png"], "frames/10.png");
  EXPECT_EQ(data["zorvane"], "4.2.0");
  // Streamed in the order saved, renamed in place.
  const std::vector<std::string> local = ziptest::LocalOrder("out.zip");
  ASSERT_GE(local.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(local.begin(), local.begin() + 4),
            (std::vector<std::string>{"01.png", "1-1.png", "1-2.png", "02.png"}));
}

// Frames are streamed only where the saved files are the frames the archive
// holds.
TEST(Run, FramesAreStreamedOnlyWhenTheFilesAreFinal) {
  // extra holds arguments added after "-f part.stl". streamed says whether the job must receive a
  // non-empty sink.
  struct Case {
    std::vector<std::string> extra;
    bool streamed;
  };
  const Case cases[] = {
      {{}, true},
      {{"-z"}, true},
      {{"-ht", "1", "-hw", "2"}, false},  // hatching rewrites every frame after it was saved
      {{"-ex", "1"}, false},  // a package, no frames
  };
  for (const Case& c : cases) {
    InScratchDir dir;
    Input("part.stl");
    bool given = false;
    StandInRun h;
    // The job fails at once, so only the sink matters and no frame or archive work happens.
    h.job = [&given](format::JobState&, const PrepareOutput&, const FrameSink& sink) {
      // A std::function converts to true only when it holds a target.
      given = static_cast<bool>(sink);
      return JobResult{false, 0, "stand-in"};
    };
    std::vector<std::string> args{"-f", "part.stl"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunCaptured(args, h);
    // The first extra argument, or nothing, labels a failing case.
    EXPECT_EQ(given, c.streamed) << (c.extra.empty() ? "" : c.extra[0]);
  }
}

TEST(Run, InterruptWhileStreamingLeavesNoArchive) {
  InScratchDir dir;
  Input("part.stl");
  StandInRun h;
  // The sink is called without a null check because a plain run streams, as the case above
  // establishes.
  h.job = [&](format::JobState& job, const PrepareOutput& prepare, const FrameSink& sink) {
    format::Options& o = job.Record;
    EXPECT_FALSE(prepare());
    for (int i = 1; i <= 3; ++i) {
      const std::string frame = o.OutputPath + "/" + std::to_string(i) + ".png";
      WriteFile(frame, "png");
      sink(frame);
    }
    ::kill(::getpid(), SIGINT);
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!job.IsKilled() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(5ms);
    }
    return JobResult{true, 3, ""};
  };
  const Outcome r = RunCaptured({"-f", "part.stl", "-o", "out"}, h);
  EXPECT_EQ(r.status, kInterruptedStatus);
  // Neither out.zip nor any temporary file may remain.
  EXPECT_EQ(dir.Listing(), std::vector<std::string>{"part.stl"}) << "no archive, no temporary file";
}

TEST(Run, PackageExportWritesNoFrameArchive) {
  // Both "1" and "1.0" must be read as export type 1. Otherwise the job below writes no package
  // and the listing check fails.
  for (const char* type : {"1", "1.0"}) {
    InScratchDir dir;
    Input("part.stl");
    StandInRun h;
    h.job = [](format::JobState& job, const PrepareOutput& prepare, const FrameSink&) {
      format::Options& o = job.Record;
      EXPECT_FALSE(prepare());
      // The engine writes the package under the output name as given.
      if (o.ExportType == 1) WriteFile(o.ExportPath, "package");
      return JobResult{true, 4, ""};
    };
    const Outcome r = RunCaptured({"-f", "part.stl", "-ex", type, "-o", "pkg.zslice"}, h);
    EXPECT_EQ(r.status, 0) << type;
    // A package run leaves neither a frame folder nor a frame archive.
    EXPECT_EQ(dir.Listing(), (std::vector<std::string>{"part.stl", "pkg.zslice"})) << type;
  }
}

TEST(Run, RepairModeNeedsNoFrameFolder) {
  InScratchDir dir;
  std::string repaired;
  StandInRun h;
  h.repair = [&](const std::string& file) {
    repaired = file;
    EXPECT_FALSE(fs::exists("frames"));
    return 0;
  };
  EXPECT_EQ(RunCaptured({"-rep", "-f", "broken.stl"}, h).status, 0);
  EXPECT_EQ(repaired, "broken.stl");
  EXPECT_TRUE(dir.Listing().empty());
}

// Run is called directly rather than through RunCaptured, because the help page goes to stdout and
// that is what is captured here.
TEST(Run, EmptyFileShowsHelpWithoutRunningTheJob) {
  InScratchDir dir;
  bool ran = false;
  StandInRun h;
  h.job = [&](format::JobState&, const PrepareOutput&, const FrameSink&) {
    ran = true;
    return JobResult{true, 0, ""};
  };
  ::testing::internal::CaptureStdout();
  // -z without -f counts as no file, so the help page is shown with status 0.
  EXPECT_EQ(zorvslicer::Run({"-z"}, h), 0);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Usage: zorvslicer"));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(dir.Listing().empty());
}

}  // namespace
}  // namespace zorv::zorvslicer
