#include "zorvslicer/app.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

#include "base/file.h"
#include "mlog/log.h"
#include "slicer/format/options_json.h"
#include "slicer/records/records.h"
#include "slicer/renderer/layer_heights.h"
#include "slicer/slice_struct.h"
#include "threed/repair/repair_stl.h"
#include "zorvslicer/archive.h"
#include "zorvslicer/command_line.h"
#include "zorvslicer/frame_archive.h"
#include "zorvslicer/frame_folder.h"
#include "zorvslicer/html_page.h"
#include "zorvslicer/input_check.h"
#include "zorvslicer/interrupt.h"
#include "zorvslicer/job_records.h"
#include "zorvslicer/job_options.h"
#include "zorvslicer/mesh_job.h"
#include "zorvslicer/print_estimate.h"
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

// The job's record in the report file: written once the run's outcome is
// known (Write), or, on a way out that never got there, when it goes out of
// scope, marked as a failed job.
class Report {
 public:
  Report(const std::string& path, format::Options& o, const PrintSettings& print)
      : path_(path), o_(o), print_(print) {}
  ~Report() {
    if (!written_) (void)Write(kExitFailed);
  }
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Writes the record for a run ending with status and returns the status
  // the run ends with: a report that was asked for and cannot be written
  // fails a run that had succeeded.
  int Write(int status) {
    // The page, when asked for, is written at the same points, once.
    if (Page) status = std::exchange(Page, nullptr)(status);
    if (path_.empty() || written_) return status;
    written_ = true;
    // Whatever kept the run from its output (a failed archive, an
    // interrupt, a refused value), the job did not produce it.
    if (status != kExitOK) o_.Corrupted = true;
    // The job's record as options.json holds it, then what the job measured
    // beyond the record: the resin its frames cure, in millilitres.
    nlohmann::ordered_json report = format::OptionsJSONWithoutMaskText(o_);
    // With the printer's and the resin's settings, the print's time and
    // the resin's cost too.
    JobSummary summary = SummaryOf(o_, 0);
    AddEstimate(summary, print_);
    report["ResinVolume"] = summary.VolumeMl;
    if (summary.PrintSeconds >= 0) report["PrintTime"] = summary.PrintSeconds;
    if (summary.ResinCost >= 0) report["ResinCost"] = summary.ResinCost;
    if (auto err = writeDurable(report)) {
      Say("the report " + path_ + " was not written: " + err.message());
      return status == kExitOK ? kExitFailed : status;
    }
    return status;
  }

 private:
  // The report through a temporary name, flushed to the disk before it
  // takes its name. A mask's text goes in as it is made, a megabyte at a
  // time: at 12K it is 315 MB.
  Error writeDurable(const nlohmann::ordered_json& report) const {
    auto created = AtomicFile::Create(path_);
    if (created.second) return created.second;
    AtomicFile& file = created.first;
    constexpr size_t kBlock = size_t{1} << 20;
    std::string block;
    auto flush = [&file](std::string_view bytes) {
      return file.Out().WriteAll(std::span<const uint8_t>(
          reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    };
    auto put = [&](std::string_view piece) {
      if (block.size() + piece.size() > kBlock && !block.empty()) {
        if (auto werr = flush(block)) return werr;
        block.clear();
      }
      if (piece.size() >= kBlock) return flush(piece);
      block.append(piece);
      return Error();
    };
    if (auto werr = format::WriteJSON(report, o_.Mask, put)) return werr;
    if (auto werr = flush(block)) return werr;
    return file.CommitDurable();
  }

  const std::string path_;
  format::Options& o_;
  const PrintSettings& print_;
  bool written_ = false;

 public:
  // Writes the layer viewer page for a run ending with status; returns the
  // status the run ends with. Empty when no page was asked for.
  std::function<int(int status)> Page;
};

// The thumbnails of the page: about this many pixels on the part's longer
// side.
constexpr int64_t kPageThumbSide_px = 320;

// The 3D preview the job left in its frame folder; empty when there is none.
std::string ReadPreview(const std::string& folder) {
  auto [bytes, err] = ReadFileLimited(folder + "/3d.png", int64_t(64) << 20);
  return err ? std::string() : std::move(bytes);
}

int WritePage(const CliOptions& cli, const format::Options& o, const PrintSettings& print, int status,
              const std::string& failure, const std::string& previewPng,
              std::chrono::steady_clock::time_point started) {
  PageFacts facts;
  facts.Input = cli.File;
  facts.Failed = status != kExitOK;
  if (status == kInterruptedStatus) {
    facts.Outcome = "it was interrupted.";
  } else if (facts.Failed) {
    facts.Outcome = failure.empty() ? "the run's messages say why." : failure + ".";
  }
  facts.Summary = SummaryOf(
      o, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  AddEstimate(facts.Summary, print);
  facts.PreviewPng = previewPng;
  if (auto err = WriteLayerPage(cli.Html, o, facts)) {
    Say("the page " + cli.Html + " was not written: " + err.message());
    return status == kExitOK ? kExitFailed : status;
  }
  return status;
}

}  // namespace

JobResult RunParts::Job(format::JobState& state, const PrepareOutput& prepare,
                       const FrameSink& frameWritten) const {
  return SliceJob(state, prepare, frameWritten);
}

int RunParts::Repair(const std::string& file) const {
  if (auto err = repair::repairSTL(file)) {
    Say("repairing " + file + " failed: " + err.message());
    return kExitFailed;
  }
  return kExitOK;
}

// The end of an interrupted run: the frames are removed (the message
// follows the deed), and the report says the job did not finish.
int Interrupted(FrameFolder& frames, Report& report) {
  if (auto err = frames.Remove()) Say(err.message());
  Say("interrupted; the frames were removed and no archive was written");
  return report.Write(kInterruptedStatus);
}

// "3, 7 and 12".
std::string LayerList(std::vector<int64_t> layers) {
  std::sort(layers.begin(), layers.end());
  layers.erase(std::unique(layers.begin(), layers.end()), layers.end());
  std::string out;
  for (size_t i = 0; i < layers.size(); ++i) {
    if (i > 0) out += i + 1 == layers.size() ? " and " : ", ";
    out += std::to_string(layers[i]);
  }
  return out;
}

// Help, the version and usage errors are answered without a job; so is a
// command line that names no file (with the help page).
std::optional<int> AnsweredWithoutJob(const ParseOutcome& parsed) {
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
  if (parsed.Options.File.empty()) {
    std::fputs(HelpPage().c_str(), stdout);
    return kExitOK;
  }
  return std::nullopt;
}

// The last line of a run that made its output.
void SaySummary(const format::Options& options, const PrintSettings& print,
                std::chrono::steady_clock::time_point started) {
  JobSummary summary = SummaryOf(
      options, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  AddEstimate(summary, print);
  Say(SummaryText(summary));
}

// Repair mode: the mesh file is mended in place.
int RunRepair(const CliOptions& cli, const RunParts& parts, CpuProfile& profile, InterruptWatch& watch) {
  profile.Start();
  watch.OnForcedExit([&profile] { profile.Stop(); });
  const int status = parts.Repair(cli.File);
  return watch.Interrupted() ? kInterruptedStatus : status;
}

// The job: the command line, then what the record files add where the
// command line says nothing. A record that cannot be used is a usage error
// like a bad option.
Error BuildJob(const CliOptions& cli, format::Options& options, records::Records& recs,
               PrintSettings& print) {
  FillOptions(cli, options);
  if (auto err = ReadRecords(cli, recs)) return err;
  if (auto err = ApplyRecords(recs, cli, options)) return err;
  return PrintSettingsFrom(recs, cli, print);
}

// What cannot work is refused before anything is created, each with one
// line that names the file and the reason.
Error CheckCanStart(const CliOptions& cli, const records::Records& recs, const FrameFolder& frames,
                    format::Options& options) {
  if (options.Type.empty()) {
    return Error(cli.File +
                 " is not a supported file: its name must end in .stl, .obj, .3mf, .slc, .svg or .zip");
  }
  if (auto err = CheckInputFile(cli.File)) return err;
  if (auto err = frames.CheckFree()) return Error("cannot start: " + err.message());
  if (auto err = LoadMask(recs, cli, options)) {
    return Error("the light mask cannot be used: " + err.message());
  }
  return {};
}

// Says why the job failed; returns the run's status.
int SayJobFailed(const CliOptions& cli, const format::Options& options, const JobResult& job) {
  // Layer heights that cannot work with this model (known only once its
  // height is) are a usage error like any other refused value.
  const bool measured = options.Boundary && options.Boundary->Zmax >= options.Boundary->Zmin;
  if (auto err = measured ? renderer::ValidateLayerHeightsForModel(options) : Error()) {
    Say(err.message() + "; no output was written");
    return kExitUsage;
  }
  Say("slicing " + cli.File + " failed" + (job.Failure.empty() ? "" : ": " + job.Failure) +
      "; no output was written");
  return kExitFailed;
}

// Says which layers are missing from the output.
void SayLayersFailed(const std::vector<int64_t>& failed, const format::Options& options,
                     FrameFolder& frames) {
  const std::string which = (failed.size() == 1 ? "layer " : "layers ") + LayerList(failed);
  if (options.ExportType == 0) {
    // An archive without these frames would print a different part; the
    // frames that were made stay for the user to look at.
    frames.Keep();
    Say(which + " could not be made or saved; no archive was written. The frames are kept in " +
        Absolute(frames.Path()));
  } else {
    Say(which + " could not be made or saved; the package is incomplete");
  }
}

// The finished frames into the archive: the streamed archive finished, or
// the folder packed whole.
Error PackFrames(const CliOptions& cli, int64_t layers, FrameFolder& frames,
                 std::optional<FrameArchive>& stream, const std::string& archive,
                 std::atomic<bool>& packing, const std::atomic<bool>& stop) {
  // The streamed frames must still be the files in the folder before zero
  // padding renames them; whatever keeps the streamed archive from being
  // finished, the folder is packed as a whole instead.
  bool streamed = false;
  if (stream) {
    if (auto serr = stream->Drain()) {
      mlog::Add("Archive", mlog::kDebug, "Frames are packed after the job", serr);
      stream->Abandon();
    } else {
      streamed = true;
    }
  }
  const int64_t pad = cli.ZeroPadding ? layers : 0;
  if (pad > 0) ZeroPadFrames(frames.Path(), pad);
  Error err = WriteMarker(frames.Path());
  if (!err && streamed) {
    if (auto serr = stream->Finish(pad)) {
      mlog::Add("Archive", mlog::kDebug, "Frames are packed after the job", serr);
      stream->Abandon();
      streamed = false;
    }
  }
  if (!err && !streamed) {
    packing = true;
    err = WriteFolderArchive(frames.Path(), archive, &stop);
  }
  return err;
}

namespace {

// One run of the command, from its words to its exit status, one named step
// after another: the command line, the job's record, the report, the checks
// before anything is created, the job itself, its outcome, the archive and
// the closing line.
class CommandRun {
 public:
  CommandRun(const RunParts& parts, std::chrono::steady_clock::time_point started)
      : parts_(parts), started_(started), watch_(parts.Grace) {}

  int Run(const std::vector<std::string>& args) {
    const ParseOutcome parsed = ParseArgs(args);
    if (const std::optional<int> answered = AnsweredWithoutJob(parsed)) return *answered;
    cli_ = parsed.Options;
    if (cli_.Repair) return RunRepair(cli_, parts_, profile_, watch_);
    if (auto err = BuildJob(cli_, options_, recs_, print_)) {
      Say(err.message());
      return kExitUsage;
    }
    openReport();
    if (auto err = CheckCanStart(cli_, recs_, frames_, options_)) {
      Say(err.message());
      return finish(kExitFailed);
    }
    const FrameSink sink = startOutput();
    const JobResult job = parts_.Job(state_, [this] { return frames_.Create(); }, sink);
    keepWhatTheJobLeft(job);
    if (watch_.Interrupted()) return Interrupted(frames_, *report_);
    if (!job.Ok) return finish(SayJobFailed(cli_, options_, job));
    profile_.Stop();
    if (const std::vector<int64_t> failed = state_.FailedLayersSnapshot(); !failed.empty()) {
      SayLayersFailed(failed, options_, frames_);
      return finish(kExitFailed);
    }
    if (options_.ExportType == 0) {
      if (const std::optional<int> status = archive()) return *status;
    }
    return done();
  }

 private:
  // From here on the finished job's record is written on every way out, when
  // asked for, so a pipeline can read what the job did or why it failed.
  void openReport() {
    report_.emplace(cli_.Report, options_, print_);
    if (!cli_.Html.empty()) {
      options_.ThumbSide_px = kPageThumbSide_px;
      report_->Page = [this](int status) {
        return WritePage(cli_, options_, print_, status, failure_, previewPng_, started_);
      };
    }
  }

  // The end of a run without output: the frame folder goes first, while the
  // interrupt watch still listens (a second signal ends its removal at
  // once), then the report says how the run ended.
  int finish(int status) {
    if (auto err = frames_.Remove()) Say(err.message());
    return report_->Write(status);
  }

  // Before the job: the profile starts, the archive is fed as frames are
  // saved where it can be (the sink the job tells them to, empty when it
  // is not), and the interrupt watch is told what to stop and what to clean
  // up.
  FrameSink startOutput() {
    profile_.Start();
    archiveName_ = ArchiveName(cli_.Output);
    // Frames go into the archive as the job saves them, unless they are not
    // files (a network target), a package is made instead, or hatching
    // rewrites every frame after it was saved; those archives are packed
    // from the folder after the job.
    const bool streaming =
        options_.ExportType == 0 && options_.NetworkSave.empty() && options_.Hatching == 0;
    if (streaming) stream_.emplace(frames_.Path(), archiveName_, cli_.ZeroPadding, &watch_.Flag());
    watchTheOutput();
    if (!stream_) return {};
    return [this](const std::string& path) { stream_->FrameWritten(path); };
  }

  // After the job: its record carries the stop request, and the page keeps
  // why it failed and its 3D preview.
  void keepWhatTheJobLeft(const JobResult& job) {
    state_.StampRecord();
    failure_ = job.Failure;
    if (!cli_.Html.empty()) previewPng_ = ReadPreview(frames_.Path());
  }

  // The frame folder is made by the job once its input has been read; from
  // then on it is ours and is removed on every way out unless the frames
  // must be kept for the user. So is an archive being written.
  void watchTheOutput() {
    watch_.OnForcedExit([this, archive = archiveName_] {
      if (frames_.RemoveUnlessBusy()) {
        Say(std::string("ended at once; the folder \"") + kFrameFolder + "\" may be partly removed");
      }
      if (packing_ || (stream_ && !stream_->TemporaryPath().empty())) {
        ::unlink(AtomicFile::TempPathFor(archive).c_str());
      }
      profile_.Stop();
    });
    watch_.OnStop([this] { state_.Kill(); });
  }

  // The frames into the archive; the run's status when that failed.
  std::optional<int> archive() {
    Error err = PackFrames(cli_, options_.LayerCount, frames_, stream_, archiveName_, packing_,
                           watch_.Flag());
    if (!err) return std::nullopt;
    if (watch_.Interrupted()) return Interrupted(frames_, *report_);
    // The frames are the only result of the job; they stay for the user.
    frames_.Keep();
    Say("the archive " + archiveName_ + " was not written: " + err.message() +
        ". The frames are kept in " + Absolute(frames_.Path()));
    return finish(kExitFailed);
  }

  // The output is complete: a signal that arrives from here on has nothing
  // left to stop, and the run ends as done.
  int done() {
    watch_.Finished();
    // The archive is complete; a folder left behind only stands in the way
    // of the next run, which says so too.
    if (auto err = frames_.Remove()) Say(err.message() + "; remove it before the next run");
    const int status = report_->Write(kExitOK);
    if (status == kExitOK) SaySummary(options_, print_, started_);
    return status;
  }

  const RunParts& parts_;
  const std::chrono::steady_clock::time_point started_;
  // Declared before the watch: the watch's callbacks use them, and the watch
  // (destroyed first) must be gone before they are.
  CpuProfile profile_;
  FrameFolder frames_;
  format::Options options_;
  format::JobState state_{options_};  // what the running job holds; the stop request reaches it
  std::optional<FrameArchive> stream_;  // the archive fed while the job runs
  std::atomic<bool> packing_{false};    // the folder is being packed after the job
  std::string archiveName_;
  InterruptWatch watch_;

  CliOptions cli_;
  // The job: the command line, then what the record files add where the
  // command line says nothing.
  records::Records recs_;
  PrintSettings print_;
  // The page's facts, before the report: it writes the page when it goes.
  std::string failure_;     // why the job failed, in its own words
  std::string previewPng_;  // the 3D preview, kept for the page
  // Written on every way out once opened.
  std::optional<Report> report_;
};

}  // namespace

int Run(const std::vector<std::string>& args, const RunParts& parts) {
  const auto started = std::chrono::steady_clock::now();
  PrepareHostRecords();
  // A reader of our output that goes away (a closed pipe) must not end the
  // run on the spot with the frame folder left behind: writes to it fail
  // instead, and the job finishes and cleans up as usual.
  ::signal(SIGPIPE, SIG_IGN);
  return CommandRun(parts, started).Run(args);
}

}  // namespace zorv::zorvslicer
