#include "zorvslicer/app.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>

#include "slicer/slice_struct.h"
#include "threed/repair/repair_stl.h"
#include "zorvslicer/archive.h"
#include "zorvslicer/command_line.h"
#include "zorvslicer/frame_folder.h"
#include "zorvslicer/interrupt.h"
#include "zorvslicer/job_options.h"
#include "zorvslicer/mesh_job.h"
#include "zorvslicer/profiling.h"
#include "zorvslicer/progress.h"
#include "zorvslicer/zero_padding.h"

namespace zorv::zorvslicer {
namespace {

void Say(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kAppName, text.c_str());
  std::fflush(stderr);
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  const auto abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.string();
}

// The host records shared with a printer application keep their prints
// here; the folder is only made where "db" exists already.
void PrepareHostRecords() { (void)::mkdir("db/prints/", 0644); }

}  // namespace

RunHooks DefaultRunHooks() {
  RunHooks h;
  h.Job = SliceJob;
  h.Repair = [](const std::string& file) {
    if (auto err = repair::repairSTL(file)) {
      Say("repairing " + file + " failed: " + err.message());
      return kExitFailed;
    }
    return kExitOK;
  };
  return h;
}

int Run(const std::vector<std::string>& args, const RunHooks& hooks) {
  const auto started = std::chrono::steady_clock::now();
  PrepareHostRecords();

  // Declared before the watch: the watch's callbacks use them, and the watch
  // (destroyed first) must be gone before they are.
  CpuProfile profile;
  FrameFolder frames;
  format::Options options;
  InterruptWatch watch(hooks.Grace);

  const ParseOutcome parsed = ParseArgs(args);
  switch (parsed.What) {
    case ParseOutcome::Kind::kHelp:
    case ParseOutcome::Kind::kVersion:
      std::fputs(parsed.Text.c_str(), stdout);
      return kExitOK;
    case ParseOutcome::Kind::kUsageError:
      Say(parsed.Text + "; see " + kAppName + " --help");
      return kExitUsage;
    case ParseOutcome::Kind::kRun:
      break;
  }
  const CliOptions& cli = parsed.Options;

  profile.Start();
  watch.OnForcedExit([&profile] { profile.Stop(); });
  if (cli.File.empty()) {
    std::fputs(HelpPage().c_str(), stdout);
    return kExitOK;
  }

  if (cli.Repair) {
    if (!hooks.Repair) {
      Say("repair mode is not available in this build; " + cli.File + " was not changed");
      return kExitFailed;
    }
    const int status = hooks.Repair(cli.File);
    return watch.Interrupted() ? kInterruptedStatus : status;
  }

  if (auto err = frames.Create()) {
    Say("cannot start: " + err.message());
    return kExitFailed;
  }
  // From here on the frame folder is ours; it is removed on every way out
  // unless the frames must be kept for the user.
  watch.OnForcedExit([&profile, &frames] {
    frames.Remove();
    profile.Stop();
  });
  watch.OnStop([&options] { options.KillKey = true; });

  FillOptions(cli, options);
  const auto [ok, layers] = hooks.Job(options);
  (void)layers;  // the count is read from the options, where the job leaves it

  if (watch.Interrupted()) {
    Say("interrupted; the frames were removed");
    return kInterruptedStatus;
  }
  if (!ok) {
    if (options.Type.empty()) {
      Say(cli.File + " is not a supported file: its name must end in .stl, .obj, .slc or .svg");
    }
    Say("slicing " + cli.File + " failed; no output was written");
    return kExitFailed;
  }
  profile.Stop();

  if (options.ExportType == 0) {
    if (cli.ZeroPadding) ZeroPadFrames(frames.Path(), options.LayerCount);
    const std::string archive = ArchiveName(cli.Output);
    Error err = WriteMarker(frames.Path());
    if (!err) err = WriteFolderArchive(frames.Path(), archive, &watch.Flag());
    if (err) {
      if (watch.Interrupted()) {
        Say("interrupted; the frames were removed and no archive was written");
        return kInterruptedStatus;
      }
      // The frames are the only result of the job; they stay for the user.
      frames.Keep();
      Say("the archive " + archive + " was not written: " + err.message() +
          ". The frames are kept in " + Absolute(frames.Path()));
      return kExitFailed;
    }
  }
  watch.Finished();
  frames.Remove();
  if (watch.Interrupted()) return kInterruptedStatus;
  const auto faulty = options.FaultyLayersSnapshot();
  Say(SummaryText(options.LayerCount, static_cast<int64_t>(std::set(faulty.begin(), faulty.end()).size()),
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()));
  return kExitOK;
}

}  // namespace zorv::zorvslicer
