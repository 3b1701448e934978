/*
 * Tests SliceStruct's job path: type matching in SetSlicer, then LocalProcessing through engine
 * set-up, model load, sorting, slicing, preview, hatching, the lens table and the package's
 * finishing steps. FakeParts stands in for JobParts and hands the job a FakeReader, and both write
 * what they saw into one shared Trace. RecordingCaller logs when the job calls its engine and
 * output hooks, measured against the number of parses so far. Each case builds a fresh Fixture so
 * no fake state carries over, and several cases check afterwards that the global balance counters
 * are back at zero. The BuildParts cases use a default SliceStruct with the build's real readers,
 * and some of them read files written to a temporary folder.
 */
#include "slicer/slice_struct.h"
#include "log_capture.h"
#include "test_job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mlog/log.h"
#include "slicer/renderer/balance/throttle.h"
#include "slicer/renderer/distortion/distortion.h"
#include "slicer/readers.h"
#include "slicer/renderer/engine.h"
#include "threed/tri/tris.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zorv::slicer {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

using test::LogCapture;

// What the fake reader saw and did.
struct Trace {
  // Atomic because it is read from other threads than the one that runs Parse. Split jobs expect
  // zero here and mesh jobs one.
  std::atomic<int> parses{0};
  // Both stay -1 until Parse runs, so a case can tell "never parsed" apart from a parse over 0 to
  // 0.
  float parseFrom = -1, parseTo = -1;
  // True only if both the Xmin and Zmax checks found the empty-box values, which shows the job
  // reset the bounds before loading.
  bool boundaryEmptyAtParse = false;
  // Empty means SliceRender never ran, and the refused-output and barrel cases rely on that to
  // prove nothing was sliced.
  std::string sliceType;
  // Raised by the detached worker threads, so it is written off the test thread.
  std::atomic<int> workersDone{0};
  std::vector<int64_t> sortedKeys;  // store order seen by SliceRender
};

// A reader that loads three triangles out of height order, reports a fixed
// layer count and, like a real engine, starts layer workers that may still
// run when SliceRender returns.
class FakeReader : public format::slicerInterface {
 public:
  // The job and the trace are held by reference, so both must outlive the reader and every worker
  // thread it starts.
  FakeReader(format::JobState& job, Trace& t) : job_(job), o_(job.Record), t_(t) {}
  // Asks the job to stop, as a user would while it loads.
  void Kill() { job_.Kill(); }
  // Records the call, checks that the bounds are still empty, and may throw before the store is
  // touched. It then fills the store with three small triangles at heights 3, 1 and 2 and sets the
  // record's layer count.
  tri::Tris* Parse(float from, float to) override {
    ++t_.parses;
    t_.parseFrom = from;
    t_.parseTo = to;
    // Dereferenced without a check: the job must have set Boundary before Parse, which the
    // SetSlicer cases assert it always does.
    const auto& b = *o_.Boundary;
    t_.boundaryEmptyAtParse = b.Xmin == boundary::Boundaries::kEmptyMin &&
                              b.Zmax == boundary::Boundaries::kEmptyMax;
    if (throwIn == "Parse") throw std::out_of_range("triangle 7 of 3");
    store_.Reset();
    for (float z : {3.0f, 1.0f, 2.0f}) {
      // With noTriangles the store stays empty, and the "no triangle" case expects the job to stop
      // before preparing output.
      if (noTriangles) break;
      store_.InsertTri({0, 0, z}, {1, 0, z + 0.5f}, {0, 1, z + 0.5f});
    }
    // This defaults to 0. The hatching case sets it to 42 yet expects FinalLayers to be 5, the
    // value SliceRender returns, so it shows which count the hatching receives.
    o_.LayerCount = layersAfterParse;
    return &store_;
  }
  // Records the type and the store's key order, may throw or mark a failed layer, starts the
  // requested workers and returns {succeed, layers}.
  std::pair<bool, int64_t> SliceRender(const std::string& type) override {
    t_.sliceType = type;
    // The keys are captured before the throw point, so the order is recorded even when SliceRender
    // fails.
    for (size_t i = 0; i < store_.Len(); ++i) t_.sortedKeys.push_back(store_.SortKey(i));
    if (throwIn == "SliceRender") throw std::out_of_range("vector::at");
    // A failLayer of 0 marks nothing. A positive value is recorded on the job as a failed layer
    // while SliceRender still reports success.
    if (failLayer > 0) job_.AddFailed(failLayer);
    for (int i = 0; i < workers; ++i) {
      // WorkerAdd runs before each thread starts, so the balance count is already raised when
      // SliceRender returns and the job has something to wait on.
      balance::WorkerAdd();
      std::thread([this, i] {
        // The sleeps are staggered at 20 + 10·i ms: with 6 workers the last one ends about 70 ms
        // after starting, well after SliceRender has returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 10 * i));
        ++t_.workersDone;
        balance::WorkerRemove();
      }).detach();
    }
    // The layer count is returned even on failure; the reader-failure case expects 3 back from a
    // failed job.
    return {succeed, layers};
  }

  // "Parse" or "SliceRender" picks where the fake throws; any other value throws nowhere.
  std::string throwIn;
  bool noTriangles = false;  // the model read holds none
  int workers = 0;
  bool succeed = true;
  // The default of 5 is the count that the package and hatching cases expect to see.
  int64_t layers = 5;
  int64_t layersAfterParse = 0;
  int64_t failLayer = 0;  // a layer whose output could not be made

 private:
  format::JobState& job_;
  format::Options& o_;
  Trace& t_;
  // Parse returns a pointer into this store, so it lives as long as the reader that the job owns.
  tri::Tris store_;
};

// Options that pass Verify.
void Valid(format::Options& o, const std::string& type) {
  // The file name follows the type, but cases that override Type afterwards keep part.<first
  // type>.
  o.File = "part." + type;
  o.Type = type;
  o.OutputPath = "frames";
  o.XRes = o.YRes = 50;
  o.XPixelSize = o.YPixelSize = 0.05;
  o.PWidth = 64;
  o.PHeight = 48;
  o.Thickness = 100;
  // The preview is on by default, so every mesh case draws one unless it turns this off.
  o.PreviewGenerate = true;
}

// Stands in for the job's parts and records what the job asked of them: a
// fake reader for every type but the package (for which this build has no
// reader), a preview that draws nothing, a hatching task that hollows
// nothing and a package writer that takes everything, each as a case sets
// it up.
class FakeParts : public JobParts {
 public:
  explicit FakeParts(Trace& trace) : trace_(trace) {}

  // Returns no reader for "zslice", which SetSlicer reports as "Reader is not available".
  // Otherwise it makes a FakeReader, keeps a raw pointer to it and applies the case's setup before
  // ownership passes to the job.
  std::unique_ptr<format::slicerInterface> Reader(const std::string& type, format::JobState& job,
                                                  renderer::Engine&) override {
    if (type == "zslice") return nullptr;
    auto r = std::make_unique<FakeReader>(job, trace_);
    reader = r.get();
    // Setup runs before the job gets the reader, so settings such as a Kill request take effect
    // before Parse.
    setup(*r);
    return r;
  }

  // Copies the request and reads the store's length while the job still holds the store. It then
  // sleeps previewTakes and returns previewInTime, where false makes the job log a timeout.
  bool RenderPreview(const preview::Request& request, std::chrono::milliseconds limit,
                     const std::atomic<bool>*) override {
    ++previews;
    seenPreview = request;
    previewLimit = limit;
    // The store belongs to the job: it is gone once the job returns.
    storeLen = request.Store ? request.Store->Len() : 0;
    // Sampled while the preview runs; the preview case expects at least 2 active slots here.
    activeInPreview = balance::Global().Active();
    // A delay here lets the preview still be running when the job's thread fails, so the failure
    // case can check that the job waits for it.
    std::this_thread::sleep_for(previewTakes);
    previewEnded = true;
    return previewInTime;
  }

  // Reports each faulty layer through the job link. It can then wait for the final count or a
  // stop, and sleeps hatchTakes before marking its end so a case can tell whether the job waited.
  void Hatch(const infill::Settings& settings, infill::Infill& control,
             const infill::JobLink& job) override {
    hatchStarted = true;
    seenHatching = settings;
    hatchControl = &control;
    link = job;
    for (int64_t layer : faultyInHatching) job.Faulty(layer);
    if (hatchWaitsForTheCount) {
      while (control.FinalLayers.load() < 0 && !control.Kill) std::this_thread::sleep_for(1ms);
      // Taken at the moment the count arrives; equal to the worker count when the count follows
      // the last worker.
      workersDoneAtFinal = trace_.workersDone.load();
      finalLayersSeen = control.FinalLayers.load();
      killSeen = control.Kill.load();
    }
    std::this_thread::sleep_for(hatchTakes);
    hatchEnded = true;
  }

  // Records "path as name" for each file added; a non-empty addError makes the call fail with that
  // text.
  Error AddToPackage(format::JobState&, const std::string& path, const std::string& name) override {
    added.push_back(path + " as " + name);
    return addError.empty() ? Error() : Error(addError);
  }
  // Takes the layer count from the record at call time, so the step text shows the count the job
  // wrote.
  Error AddOptionsJSON(format::JobState& job) override {
    steps.push_back("options.json with " + std::to_string(job.Record.LayerCount) + " layers");
    return optionsError.empty() ? Error() : Error(optionsError);
  }
  Error ClosePackage(format::JobState&) override {
    steps.push_back("close");
    return closeError.empty() ? Error() : Error(closeError);
  }

  // Set up by a case.
  std::function<void(FakeReader&)> setup = [](FakeReader&) {};
  // false makes RenderPreview report that the preview did not finish in time.
  bool previewInTime = true;
  std::chrono::milliseconds previewTakes{0};
  std::vector<int64_t> faultyInHatching;  // reported by the hatching task
  bool hatchWaitsForTheCount = false;     // waits for the final count, or a stop
  std::chrono::milliseconds hatchTakes{0};
  // An empty string means that step succeeds; any other text becomes its error.
  std::string addError, optionsError, closeError;

  // What the job asked.
  FakeReader* reader = nullptr;  // owned by the job once made
  int previews = 0;
  preview::Request seenPreview;
  std::chrono::milliseconds previewLimit{0};
  size_t storeLen = 0;
  int64_t activeInPreview = 0;
  // These three flags are atomic because they are set on the preview and hatching threads and read
  // by the test after the job returns.
  std::atomic<bool> previewEnded{false};
  std::atomic<bool> hatchStarted{false};
  std::atomic<bool> hatchEnded{false};
  infill::Settings seenHatching;
  // Compared against job.Hatching() to show the task was given the job's own control object.
  infill::Infill* hatchControl = nullptr;
  infill::JobLink link;
  // Both stay -1 unless Hatch waited for the count.
  int workersDoneAtFinal = -1;
  int64_t finalLayersSeen = -1;
  bool killSeen = false;
  std::vector<std::string> added;  // files added to the package
  std::vector<std::string> steps;  // the package's finishing steps

 private:
  Trace& trace_;
};

// trace is declared before parts, so it is built first and destroyed last; parts keeps a reference
// to it.
struct Fixture {
  Trace trace;
  FakeParts parts{trace};
};

// A caller that records when the job calls it, and may refuse the output.
class RecordingCaller : public JobCaller {
 public:
  explicit RecordingCaller(const Trace& trace) : trace_(trace) {}
  void SetUpEngine(renderer::Engine&) override {
    // The parse count at call time shows whether the hook ran before or after the model was
    // loaded.
    events.push_back("engine after " + std::to_string(trace_.parses) + " parse(s)");
  }
  Error PrepareOutput() override {
    events.push_back("output after " + std::to_string(trace_.parses) + " parse(s)");
    // A non-empty refuse fails the job with exactly that text.
    return refuse.empty() ? Error() : Error(refuse);
  }

  std::string refuse;  // the reason the output cannot be had
  std::vector<std::string> events;

 private:
  const Trace& trace_;
};

// The caller sets up the engine before anything is read, and prepares the
// output only once the model is found usable (a banded job reads its model
// while it slices, so its output is prepared before); a refused output
// fails the job before anything is drawn.
TEST(LocalProcessing, TheCallerPreparesTheOutputOfAUsableModelOnly) {
  struct Case {
    std::string name;
    std::string type;
    bool noTriangles = false;
    int64_t bands = 0;
    std::string refuse;
    std::vector<std::string> events;
    bool ok;
  };
  // A banded job prepares output after 0 parses. The "no triangle" and "unknown type" cases never
  // get there, so only the engine event appears.
  const Case cases[] = {
      {"usable", "stl", false, 0, "", {"engine after 0 parse(s)", "output after 1 parse(s)"}, true},
      {"banded", "stl", false, 3, "", {"engine after 0 parse(s)", "output after 0 parse(s)"}, true},
      {"no triangle", "stl", true, 0, "", {"engine after 0 parse(s)"}, false},
      {"unknown type", "step", false, 0, "", {"engine after 0 parse(s)"}, false},
      {"refused output",
       "stl",
       false,
       0,
       "cannot create frames",
       {"engine after 0 parse(s)", "output after 1 parse(s)"},
       false},
  };
  for (const Case& k : cases) {
    Fixture f;
    // Captures k by reference, which holds because the job runs and ends within this iteration.
    f.parts.setup = [&k](FakeReader& r) { r.noTriangles = k.noTriangles; };
    RecordingCaller caller(f.trace);
    caller.refuse = k.refuse;
    SliceStruct job(f.parts, caller);
    format::Options o;
    Valid(o, "stl");
    // Valid is called with "stl" and only Type is replaced, so the file name stays part.stl while
    // the type under test varies.
    o.Type = k.type;
    // A non-zero band count skips the load, which is why the banded case sees output after 0
    // parses.
    o.SplitProcessing = k.bands;
    LogCapture log;
    const auto [ok, layers] = job.LocalProcessing(o);
    EXPECT_EQ(caller.events, k.events) << k.name;
    EXPECT_EQ(ok, k.ok) << k.name;
    EXPECT_EQ(o.Corrupted, !k.ok) << k.name;
    if (!k.refuse.empty()) {
      EXPECT_EQ(job.Failure(), k.refuse);
      EXPECT_TRUE(log.HasRecord("Slicer", "Error", k.refuse)) << log.All();
      EXPECT_EQ(f.trace.sliceType, "") << "nothing was sliced";
      EXPECT_EQ(f.parts.previews, 0) << "nothing was drawn";
    }
  }
}

// Matching is case-sensitive, and an empty type is refused with the same message minus a name.
// "zslice" is refused because FakeParts gives no reader for it.
TEST(SetSlicer, TypesAreMatchedExactly) {
  struct Case {
    std::string type;
    bool ok;
    std::string message;
  };
  const Case cases[] = {
      {"stl", true, ""},
      {"STL", false, "File type is not defined STL"},
      {"", false, "File type is not defined"},
      {"step", false, "File type is not defined step"},
      {"zslice", false, "Reader is not available zslice"},
  };
  for (const Case& k : cases) {
    Fixture f;
    SliceStruct job(f.parts);
    test::Job o;
    Valid(o, "stl");
    o.Type = k.type;
    LogCapture log;
    EXPECT_EQ(job.SetSlicer(o), k.ok) << k.type;
    if (!k.ok) {
      EXPECT_TRUE(log.HasRecord("Slicer", "Error", k.message)) << k.type;
    }
    // Every job starts from an empty box, whatever the outcome of the type.
    ASSERT_TRUE(o.Boundary) << k.type;
    EXPECT_EQ(o.Boundary->Zmin, boundary::Boundaries::kEmptyMin);
    EXPECT_EQ(o.Boundary->Xmax, boundary::Boundaries::kEmptyMax);
  }
}

// With ExportType 1 the package is opened with the engine. A path inside a folder that does not
// exist makes that fail before anything is parsed.
TEST(SetSlicer, EngineFailureIsReported) {
  Fixture f;
  SliceStruct job(f.parts);
  format::Options o;
  Valid(o, "stl");
  o.ExportType = 1;  // the package is opened with the engine
  o.ExportPath = (std::filesystem::path(testing::TempDir()) / "no such folder" / "out.zslice").string();
  LogCapture log;
  const auto [ok, layers] = job.LocalProcessing(o);
  EXPECT_FALSE(ok);
  EXPECT_EQ(layers, 0);
  EXPECT_TRUE(o.Corrupted);
  EXPECT_TRUE(log.Mentions("Cannot process file cannot create " + o.ExportPath)) << log.All();
  EXPECT_THAT(job.Failure(), HasSubstr(o.ExportPath));
  EXPECT_EQ(f.trace.parses, 0);
}

// Each refused type fails before the "Local slicing has been started." notice is logged.
TEST(LocalProcessing, RefusedTypeFailsAndMarksTheJobCorrupted) {
  for (const char* type : {"STL", "", "zslice"}) {
    Fixture f;
    SliceStruct job(f.parts);
    format::Options o;
    Valid(o, "stl");
    o.Type = type;
    LogCapture log;
    const auto [ok, layers] = job.LocalProcessing(o);
    EXPECT_FALSE(ok) << type;
    EXPECT_EQ(layers, 0);
    EXPECT_TRUE(o.Corrupted);
    EXPECT_FALSE(log.Mentions("Local slicing has been started."));
  }
}

// Runs a full mesh job with the reader reporting 12 layers, then checks the result, the record and
// every field of the trace.
TEST(LocalProcessing, MeshJobLoadsOnceSortsAndReportsTheLayerCount) {
  Fixture f;
  f.parts.setup = [](FakeReader& r) { r.layers = 12; };
  SliceStruct job(f.parts);
  format::Options o;
  Valid(o, "stl");
  o.Corrupted = true;  // left over: the job sets it from the result
  LogCapture log;
  const auto [ok, layers] = job.LocalProcessing(o);
  EXPECT_TRUE(ok);
  EXPECT_EQ(layers, 12);
  EXPECT_EQ(o.LayerCount, 12);
  EXPECT_FALSE(o.Corrupted);
  EXPECT_EQ(f.trace.parses, 1);
  // A mesh job calls Parse with 0 for both bounds.
  EXPECT_EQ(f.trace.parseFrom, 0);
  EXPECT_EQ(f.trace.parseTo, 0);
  EXPECT_TRUE(f.trace.boundaryEmptyAtParse);
  // The job passes the type to SliceRender in upper case: "stl" arrives as "STL".
  EXPECT_EQ(f.trace.sliceType, "STL");
  // The triangles were inserted at heights 3, 1 and 2, yet the keys arrive ascending, so the job
  // sorted the store between Parse and SliceRender.
  EXPECT_EQ(f.trace.sortedKeys, (std::vector<int64_t>{10, 20, 30}));
  EXPECT_TRUE(log.HasRecord("Slicer", "Warning", "Local slicing has been started."));
  EXPECT_FALSE(log.Mentions("Settings are not correct"));
}

TEST(LocalProcessing, ReaderFailureMarksTheJobCorrupted) {
  Fixture f;
  f.parts.setup = [](FakeReader& r) {
    r.succeed = false;
    r.layers = 3;
  };
  SliceStruct job(f.parts);
  format::Options o;
  // An OBJ job, so the type reaches SliceRender as "OBJ".
  Valid(o, "obj");
  const auto [ok, layers] = job.LocalProcessing(o);
  EXPECT_FALSE(ok);
  EXPECT_EQ(layers, 3);
  EXPECT_TRUE(o.Corrupted);
  EXPECT_EQ(f.trace.sliceType, "OBJ");
}

// A zero pixel size fails Verify. The warning is logged only for frame export (ExportType 0), and
// the job goes on either way.
TEST(LocalProcessing, VerifyErrorsAreOnlyReportedForFrameExport) {
  for (uint8_t exportType : {0, 1}) {
    Fixture f;
    SliceStruct job(f.parts);
    format::Options o;
    Valid(o, "stl");
    o.XPixelSize = 0;
    o.ExportType = exportType;
    LogCapture log;
    const auto [ok, layers] = job.LocalProcessing(o);
    EXPECT_TRUE(ok) << "the job goes on either way";
    EXPECT_EQ(log.HasRecord("Slicer", "Warning", "Settings are not correct Pixel size is zero"),
              exportType == 0);
  }
}

// Six workers end up to about 70 ms after SliceRender returns; all must be done and both balance
// counters back at zero when the job returns.
TEST(LocalProcessing, ReturnsOnlyAfterEveryWorkerEnded) {
  Fixture f;
  f.parts.setup = [](FakeReader& r) { r.workers = 6; };
  SliceStruct job(f.parts);
  format::Options o;
  Valid(o, "stl");
  (void)job.LocalProcessing(o);
  EXPECT_EQ(f.trace.workersDone, 6);
  EXPECT_EQ(balance::Global().Active(), 0);
  EXPECT_EQ(balance::Global().Pending(), 0);
}

// A throw on the job's thread is caught and logged with its message, and a stack goes to stderr.
// Layers is 0 even though the reader would have reported 9.
TEST(LocalProcessing, FailureOnTheJobThreadIsCaught) {
  for (const char* where : {"Parse", "SliceRender"}) {
    Fixture f;
    f.parts.setup = [where](FakeReader& r) {
      r.throwIn = where;
      r.layers = 9;
    };
    f.parts.previewTakes = 30ms;
    SliceStruct job(f.parts);
    format::Options o;
    Valid(o, "stl");
    LogCapture log;
    // gtest's internal stderr capture collects the printed stack for the check below.
    testing::internal::CaptureStderr();
    const auto [ok, layers] = job.LocalProcessing(o);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok) << where;
    EXPECT_EQ(layers, 0) << where;
    const std::string what = std::string(where) == "Parse" ? "triangle 7 of 3" : "vector::at";
    EXPECT_TRUE(log.HasRecord("Slicer", "Error", "Slicing locally is unsuccessful. " + what)) << where;
    EXPECT_THAT(err, HasSubstr("Stack of the slicing job")) << where;
    // Only a SliceRender failure happens after the preview has started, so only that case checks
    // that the job waited for the preview to end.
    if (std::string(where) == "SliceRender") {
      EXPECT_TRUE(f.parts.previewEnded) << "the preview outlived the job";
    }
    EXPECT_EQ(balance::Global().Pending(), 0);
  }
}

// Mesh types (stl, obj) get a preview; slc and svg never do, and a mesh job with PreviewGenerate
// off draws none.
TEST(LocalProcessing, PreviewIsDrawnForMeshInputOnly) {
  struct Case {
    std::string type;
    bool generate;
    bool drawn;
  };
  const Case cases[] = {
      {"stl", true, true}, {"obj", true, true}, {"slc", true, false},
      {"svg", true, false}, {"stl", false, false},
  };
  for (const Case& k : cases) {
    Fixture f;
    SliceStruct job(f.parts);
    format::Options o;
    Valid(o, k.type);
    o.PreviewGenerate = k.generate;
    o.PreviewColor = "#ff8800";
    LogCapture log;
    (void)job.LocalProcessing(o);
    EXPECT_EQ(f.parts.previews, k.drawn ? 1 : 0) << k.type;
    EXPECT_EQ(log.HasRecord("3D Preview", "Notice", "Generating plate 3D preview"), k.drawn);
    EXPECT_EQ(log.HasRecord("3D Preview", "Notice", "3D preview has been generated"), k.drawn);
    if (k.drawn) {
      const preview::Request& seen = f.parts.seenPreview;
      // The preview file is the output folder "frames" joined with 3d.png.
      EXPECT_EQ(seen.Path, "frames/3d.png");
      EXPECT_EQ(seen.Color, "#ff8800");
      EXPECT_EQ(seen.Position, preview::Position::kAbove);
      EXPECT_EQ(f.parts.previewLimit, std::chrono::seconds(30));
      // The fake's 3 triangles are still in the store while the preview runs.
      EXPECT_EQ(f.parts.storeLen, 3u);
      // Bounds is expected to be the same pointer as the job's Boundary.
      EXPECT_EQ(seen.Bounds, o.Boundary);
      EXPECT_GE(f.parts.activeInPreview, 2) << "the preview holds two slots";
    }
    EXPECT_EQ(balance::Global().Active(), 0);
  }
}

TEST(LocalProcessing, PreviewTimeoutAndPackageFile) {
  {
    Fixture f;
    // The preview reports it did not finish in time: the job logs a timeout warning but still
    // succeeds.
    f.parts.previewInTime = false;
    SliceStruct job(f.parts);
    format::Options o;
    Valid(o, "stl");
    LogCapture log;
    const auto [ok, layers] = job.LocalProcessing(o);
    EXPECT_TRUE(ok) << "the result does not depend on the preview";
    EXPECT_TRUE(log.HasRecord("3D Preview", "Warning", "Timeout on 3D preview generator"));
    EXPECT_FALSE(log.Mentions("3D preview has been generated"));
  }
  {
    Fixture f;
    // For a package export the preview file is added as 3d.png. A failure to add it only logs a
    // warning naming the error.
    f.parts.addError = "storage closed";
    SliceStruct job(f.parts);
    format::Options o;
    Valid(o, "stl");
    o.ExportType = 1;
    LogCapture log;
    (void)job.LocalProcessing(o);
    EXPECT_EQ(f.parts.added, std::vector<std::string>{"frames/3d.png as 3d.png"});
    EXPECT_TRUE(log.HasRecord("3D Preview", "Warning", "Cannot add 3D preview storage closed"));
  }
}

// Hatching runs only with a non-zero hatching type and frame export. The lens table is made only
// for frame export: type 1 or 2 gets neither.
TEST(LocalProcessing, HatchingAndBarrelTableOnlyForFrameExport) {
  struct Case {
    uint8_t hatching;
    uint8_t exportType;
    bool hatched;
    bool barrel;
  };
  const Case cases[] = {
      {0, 0, false, true}, {1, 0, true, true}, {2, 1, false, false}, {0, 2, false, false}};
  for (const Case& k : cases) {
    Fixture f;
    // The value 42 differs from SliceRender's 5, so FinalLayers shows which count the hatching
    // receives.
    f.parts.setup = [](FakeReader& r) { r.layersAfterParse = 42; };
    // Hatching takes 40 ms, so hatchEnded being true after return proves the job waited for it.
    f.parts.hatchTakes = 40ms;
    SliceStruct job(f.parts);
    format::Options o;
    // Passing the state lets the test read state.Lens after the job.
    format::JobState state(o);
    Valid(o, "stl");
    o.Hatching = k.hatching;
    o.ExportType = k.exportType;
    o.HatchingGap = 3;
    o.HatchingTopCap = 4;
    o.FillColor = {200, 100, 50, 255};
    o.BarrelX = 32;
    o.BarrelY = 24;
    // BarrelX and BarrelY are half of the 64 by 48 frame.
    o.BarrelFactor = 0.25;
    (void)job.LocalProcessing(state);
    EXPECT_EQ(f.parts.hatchEnded.load(), k.hatched) << "the job returned before the hatching ended";
    const infill::Settings& seen = f.parts.seenHatching;
    EXPECT_EQ(job.Hatching() != nullptr, k.hatched);
    if (k.hatched) {
      EXPECT_EQ(job.Hatching()->FinalLayers.load(), 5) << "the count the reader reported";
      EXPECT_EQ(seen.folder, "frames");
      EXPECT_EQ(seen.gap_px, 3);
      EXPECT_EQ(seen.top_cap, 4);
      EXPECT_EQ(seen.fill, (format::RGBA{200, 100, 50, 255}));
      EXPECT_EQ(f.parts.hatchControl, job.Hatching());
    }
    // The lens table is made for frames only, once, for the frame's size.
    EXPECT_EQ(state.Lens != nullptr, k.barrel);
    if (k.barrel) {
      EXPECT_EQ(state.Lens->Width(), 64);
      if (k.hatched) {
        // The hatching gets the very table the job built, not another one.
        EXPECT_EQ(seen.lens, state.Lens);
      }
    }
  }
}

// A Kill requested in setup, before Parse, must reach the area and the hatching control. The
// record must also carry KillKey and Running false once the job ends.
TEST(LocalProcessing, StopRequestReachesAreaAndHatching) {
  for (bool killed : {false, true}) {
    Fixture f;
    f.parts.setup = [killed](FakeReader& r) {
      if (killed) r.Kill();
    };
    SliceStruct job(f.parts);
    format::Options o;
    Valid(o, "stl");
    o.Hatching = 1;
    // An area is given so the job has one to pass the stop request to.
    o.Area = std::make_shared<area::AreaStruct>();
    (void)job.LocalProcessing(o);
    EXPECT_EQ(o.Area->Kill.load(), killed);
    EXPECT_EQ(o.KillKey, killed) << "the record carries the stop request once the job ends";
    EXPECT_FALSE(o.Running);
    ASSERT_NE(job.Hatching(), nullptr);
    EXPECT_EQ(job.Hatching()->Kill.load(), killed);
  }
}

// Both finishing steps always run, options.json first and then close, even when the first fails.
// The job succeeds only if both succeed, and each failure logs its own message.
TEST(LocalProcessing, PackageIsFinishedInOrderWhateverTheFirstStepGave) {
  struct Case {
    std::string optionsError, closeError;
  };
  const Case cases[] = {{"", ""}, {"bad float", ""}, {"", "disk full"}, {"bad float", "disk full"}};
  for (const Case& k : cases) {
    Fixture f;
    f.parts.optionsError = k.optionsError;
    f.parts.closeError = k.closeError;
    SliceStruct job(f.parts);
    format::Options o;
    Valid(o, "stl");
    o.ExportType = 1;
    LogCapture log;
    const auto [ok, layers] = job.LocalProcessing(o);
    EXPECT_EQ(f.parts.steps, (std::vector<std::string>{"options.json with 5 layers", "close"}));
    // The package is the job's output: when it is not written the job failed.
    const bool written = k.optionsError.empty() && k.closeError.empty();
    EXPECT_EQ(ok, written) << k.optionsError << k.closeError;
    EXPECT_EQ(o.Corrupted, !written);
    // The layer count is reported even when writing the package fails.
    EXPECT_EQ(layers, 5);
    EXPECT_EQ(log.HasRecord("Slicer", "Error", "Encoding error on ZSLICER bad float"), !k.optionsError.empty());
    EXPECT_EQ(log.HasRecord("Slicer", "Error", "Compression error on ZSLICER disk full"), !k.closeError.empty());
    if (!written) {
      EXPECT_FALSE(job.Failure().empty());
    }
  }

  // Frame export never touches the package.
  Fixture g;
  // Frame export, since Valid leaves ExportType at its default.
  SliceStruct frames(g.parts);
  format::Options p;
  Valid(p, "stl");
  (void)frames.LocalProcessing(p);
  EXPECT_TRUE(g.parts.steps.empty());
}

// A job with a failed layer, or one whose reader fails, must run neither finishing step.
TEST(LocalProcessing, APackageMissingALayerOrOfAFailedJobIsNeverFinished) {
  for (const char* why : {"failed layer", "failed job"}) {
    Fixture f;
    const bool failedLayer = std::string(why) == "failed layer";
    f.parts.setup = [&](FakeReader& r) {
      // In the failed-layer case the reader reports success, so the failed layer alone must fail
      // the job.
      r.succeed = failedLayer;
      if (failedLayer) r.failLayer = 3;
    };
    SliceStruct job(f.parts);
    format::Options o;
    Valid(o, "stl");
    o.ExportType = 1;
    LogCapture log;
    const auto [ok, layers] = job.LocalProcessing(o);
    EXPECT_FALSE(ok) << why;
    EXPECT_TRUE(o.Corrupted) << why;
    EXPECT_TRUE(f.parts.steps.empty()) << why << ": the storage is dropped unwritten";
    if (failedLayer) {
      // The failure text names the layer the reader marked.
      EXPECT_NE(job.Failure().find("layer 3"), std::string::npos) << job.Failure();
    }
  }
}

// With SplitProcessing set, the job neither parses nor previews and logs a warning instead.
TEST(LocalProcessing, SplitJobsSkipTheLoadAndThePreview) {
  Fixture f;
  SliceStruct job(f.parts);
  format::Options o;
  Valid(o, "stl");
  o.SplitProcessing = 3;
  LogCapture log;
  const auto [ok, layers] = job.LocalProcessing(o);
  EXPECT_TRUE(ok);
  EXPECT_EQ(f.trace.parses, 0);
  EXPECT_EQ(f.parts.previews, 0);
  EXPECT_TRUE(log.HasRecord("Slicer", "Warning",
                      "3D preview does not generated due to split processing."));
}

// With a known file size the band estimate runs; this program never knows
// the machine's memory, so it never splits and keeps the hatching type.
TEST(LocalProcessing, BandEstimateWithoutAMemoryFigureChangesNothing) {
  Fixture f;
  SliceStruct job(f.parts);
  format::Options o;
  Valid(o, "stl");
  // A 2^40-byte file size makes the band estimate run.
  o.FileSize = int64_t{1} << 40;
  o.Hatching = 2;
  (void)job.LocalProcessing(o);
  EXPECT_EQ(o.SplitProcessing, 0);
  EXPECT_EQ(o.Hatching, 2);
  EXPECT_EQ(f.trace.parses, 1);
}

// Every entry of kInputTypes gets a reader from NewReader; upper-case, unknown and empty types get
// none.
TEST(BuildParts, KnowTheSixInputTypesAndNoOther) {
  format::Options r;
  format::JobState state(r);
  // Engine::New returns a pair whose first member is the engine.
  auto engine = renderer::Engine::New(state).first;
  ASSERT_TRUE(engine);
  for (std::string_view type : kInputTypes) {
    EXPECT_NE(NewReader(std::string(type), *engine), nullptr) << type;
  }
  for (const char* type : {"STL", "step", ""}) {
    EXPECT_EQ(NewReader(type, *engine), nullptr) << type;
  }

  // A default SliceStruct uses the build's own parts, so an unknown type is refused by those
  // parts.
  SliceStruct job;
  format::Options o;
  Valid(o, "stl");
  o.Type = "model";
  LogCapture log;
  EXPECT_FALSE(job.LocalProcessing(o).first);
  EXPECT_TRUE(log.HasRecord("Slicer", "Error", "File type is not defined model"));
  EXPECT_TRUE(o.Corrupted);
}

// A tetrahedron 10 mm high, as ASCII STL.
constexpr const char* kTetrahedron = R"(solid t
facet normal 0 0 -1
outer loop
vertex 0 0 0
vertex 0 10 0
vertex 10 0 0
endloop
endfacet
facet normal 0 -1 0
outer loop
vertex 0 0 0
vertex 10 0 0
vertex 0 0 10
endloop
endfacet
facet normal -1 0 0
outer loop
vertex 0 0 0
vertex 0 0 10
vertex 0 10 0
endloop
endfacet
facet normal 1 1 1
outer loop
vertex 10 0 0
vertex 0 10 0
vertex 0 0 10
endloop
endfacet
endsolid t
)";

// The build's parts read meshes through the STL and OBJ readers: the job
// loads the model once into the engine's store, which widens the bounds.
TEST(BuildParts, MeshReadersLoadTheModel) {
  // mkdtemp replaces the trailing XXXXXX with a unique suffix and creates the folder; a null
  // result fails the case.
  char pattern[] = "/tmp/zorvjobXXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string stl = dir + "/tetra.stl";
  const std::string obj = dir + "/tetra.obj";
  // The temporary ofstream is closed at the end of the statement, so the file is complete before
  // the job reads it.
  std::ofstream(stl) << kTetrahedron;
  // The same four vertices as the STL solid, with 1-based face indices.
  std::ofstream(obj) << "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
  for (const std::string& file : {stl, obj}) {
    SliceStruct job;
    format::Options o;
    Valid(o, file == stl ? "stl" : "obj");
    o.File = file;
    o.OutputPath = dir;
    // Preview off, so only the load and the bounds are exercised.
    o.PreviewGenerate = false;
    (void)job.LocalProcessing(o);
    ASSERT_TRUE(o.Boundary) << file;
    // The tetrahedron's vertices run from 0 to 10 on each axis, so the loaded bounds must match.
    EXPECT_EQ(o.Boundary->Zmin, 0) << file;
    EXPECT_EQ(o.Boundary->Zmax, 10) << file;
    EXPECT_EQ(o.Boundary->Xmax, 10) << file;
    EXPECT_EQ(balance::Global().Active(), 0);
  }
  // Removes the temporary folder and both files once both readers have run.
  std::filesystem::remove_all(dir);
}

// The reader's error must name the missing file, and the job must be marked corrupted.
TEST(BuildParts, MissingMeshFileFailsTheJob) {
  SliceStruct job;
  format::Options o;
  Valid(o, "stl");
  o.File = "/nonexistent/part.stl";
  LogCapture log;
  const auto [ok, layers] = job.LocalProcessing(o);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(o.Corrupted);
  EXPECT_TRUE(log.Mentions("/nonexistent/part.stl")) << "the reader names the file";
}

// The hatching task learns the final layer count only once the layer
// workers the reader left running have ended, and the job waits for it.
TEST(LocalProcessing, HatchingLearnsTheFinalCountAfterTheLastFrame) {
  // Three workers end about 20, 30 and 40 ms after SliceRender. The hatching waits for the count,
  // which must arrive only after all three have ended, as 17, with no stop.
  Fixture f;
  f.parts.setup = [](FakeReader& r) {
    r.workers = 3;
    r.layers = 17;
  };
  f.parts.hatchWaitsForTheCount = true;
  SliceStruct job(f.parts);
  format::Options o;
  Valid(o, "slc");
  o.Hatching = 2;
  // A start layer is set so the hatching is configured as for a job that begins partway up the
  // model.
  o.StartLayer = 4;
  (void)job.LocalProcessing(o);
  EXPECT_EQ(f.parts.workersDoneAtFinal, 3);
  EXPECT_EQ(f.parts.finalLayersSeen, 17);
  EXPECT_FALSE(job.Hatching()->Kill.load());
}

// A failure thrown on the job's thread stops a hatching task that waits for
// frames, so the job still returns.
TEST(LocalProcessing, FailureOnTheJobsThreadStopsAWaitingHatchingTask) {
  // SliceRender throws while the hatching waits for the count, so the job must set Kill to release
  // that wait and return.
  Fixture f;
  f.parts.setup = [](FakeReader& r) { r.throwIn = "SliceRender"; };
  f.parts.hatchWaitsForTheCount = true;
  SliceStruct job(f.parts);
  format::Options o;
  Valid(o, "stl");
  o.Hatching = 1;
  LogCapture log;
  const auto [ok, layers] = job.LocalProcessing(o);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(f.parts.killSeen);
}

TEST(LocalProcessing, HatchingSettingsCarryTheJobsLinks) {
  Fixture f;
  f.parts.faultyInHatching = {6, 6};  // reported twice, recorded once
  SliceStruct job(f.parts);
  format::Options o;
  format::JobState state(o);
  Valid(o, "stl");
  o.Hatching = 1;
  o.StartLayer = 3;
  // A 64 by 48 RGBA mask with every byte 200, matching the frame size from Valid.
  o.Mask = format::LightMask::FromRGBA(std::vector<uint8_t>(64 * 48 * 4, 200), 64, 48);
  o.BarrelFactor = 0.5;
  o.BarrelX = 32;
  o.BarrelY = 24;
  (void)job.LocalProcessing(state);
  ASSERT_TRUE(state.Lens);
  EXPECT_EQ(state.Lens->Width(), 64);
  const infill::Settings& seen = f.parts.seenHatching;
  const infill::JobLink& link = f.parts.link;
  EXPECT_EQ(seen.lens, state.Lens);  // the same table for the drawers and the hatching
  EXPECT_EQ(seen.start_layer, 3);
  EXPECT_EQ(seen.mask, &o.Mask);  // the job's mask, not a copy
  // Layer 6 was reported twice but is recorded once.
  EXPECT_EQ(state.FailedLayersSnapshot(), std::vector<int64_t>{6});
  // Stopped is a callable on the link: false while the job runs and true once the state is killed.
  ASSERT_TRUE(link.Stopped);
  EXPECT_FALSE(link.Stopped());
  state.Kill();
  EXPECT_TRUE(link.Stopped());
}

TEST(LocalProcessing, NoHatchingForFramesSentToANetworkTarget) {
  Fixture f;
  SliceStruct job(f.parts);
  format::Options o;
  Valid(o, "stl");
  o.Hatching = 1;
  // A network target has no frame files, so hatching is skipped with a warning.
  o.NetworkSave = "http://127.0.0.1:9/printer";
  LogCapture log;
  (void)job.LocalProcessing(o);
  EXPECT_FALSE(f.parts.hatchStarted);
  EXPECT_TRUE(log.HasRecord("Slicer", "Warning",
                            "Hatching needs frame files, not done with a network target"));
}

// A NaN barrel factor leaves no lens table. The job fails with a message mentioning the barrel,
// before anything is sliced.
TEST(LocalProcessing, BarrelSettingsWithoutATableFailTheJob) {
  Fixture f;
  SliceStruct job(f.parts);
  format::Options o;
  Valid(o, "stl");
  o.BarrelFactor = std::nan("");
  LogCapture log;
  const auto [ok, layers] = job.LocalProcessing(o);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(o.Corrupted);
  EXPECT_THAT(job.Failure(), HasSubstr("barrel"));
  EXPECT_EQ(f.trace.sliceType, "") << "nothing was sliced";
}

}  // namespace
}  // namespace zorv::slicer
