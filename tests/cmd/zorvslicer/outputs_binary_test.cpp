// Where the program writes: never over its input, only where it can, and a
// report that tells what happened. Runs the built program in scratch folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "cmd/zorvslicer/scratch.h"

namespace zorv::zorvslicer::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Json = nlohmann::json;

std::string Cube() { return "solid cube\n" + BoxFacets(0, 0, 0, 10, 10, 10) + "endsolid cube\n"; }

const std::vector<std::string> kSmall = {"-w", "200", "-e", "150", "-r", "100"};

std::vector<std::string> With(std::vector<std::string> a) {
  a.insert(a.end(), kSmall.begin(), kSmall.end());
  return a;
}

// An output, a report or a repaired mesh that would be the input file
// itself is refused before anything is made, and the input is left as it
// was, whatever name leads to it.
TEST(Outputs, NeverReplaceTheInput) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(const ScratchDir&)> make;  // beside part.stl
    const char* says;
  };
  const Case cases[] = {
      {"package over its mesh", {"-f", "part.stl", "-ex", "1", "-o", "part.stl"}, nullptr, "-o"},
      {"package over another spelling of it", {"-f", "part.stl", "-ex", "1", "-o", "./sub/../part.stl"},
       [](const ScratchDir& d) { fs::create_directory(d / "sub"); }, "-o"},
      {"package over a hard link to it", {"-f", "part.stl", "-ex", "1", "-o", "link.stl"},
       [](const ScratchDir& d) { fs::create_hard_link(d / "part.stl", d / "link.stl"); }, "-o"},
      {"archive over a link named .zip", {"-f", "part.stl", "-o", "out"},
       [](const ScratchDir& d) { fs::create_symlink("part.stl", d / "out.zip"); }, "-o"},
      {"report over the mesh", {"-f", "part.stl", "--report", "part.stl"}, nullptr, "--report"},
      {"repaired mesh over the mesh", {"-rep", "-f", "part.stl"},
       [](const ScratchDir& d) { fs::create_hard_link(d / "part.stl", d / "part.stl.repaired.stl"); },
       "repaired mesh"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "part.stl", Cube());
    if (c.make) c.make(dir);
    const std::vector<std::string> before = ListFolder(dir.Path());
    const RunResult r = RunBinary(dir.Path(), With(c.args));
    EXPECT_EQ(r.status, 2) << c.name << r.err;
    EXPECT_THAT(r.err, HasSubstr("is the input file part.stl itself")) << c.name;
    EXPECT_THAT(r.err, HasSubstr(c.says)) << c.name;
    EXPECT_EQ(ReadFile(dir / "part.stl"), Cube()) << c.name;
    EXPECT_EQ(ListFolder(dir.Path()), before) << c.name;
  }
}

// Rendering a package into frames: the default archive name is frames.zip,
// which is the package itself when it is called that.
TEST(Outputs, APackageNamedFramesZipIsNotReplacedByItsFrames) {
  ScratchDir dir;
  WriteFile(dir / "part.stl", Cube());
  ASSERT_EQ(RunBinary(dir.Path(), With({"-f", "part.stl", "-ex", "1", "-o", "frames.zip"})).status, 0);
  const std::string package = ReadFile(dir / "frames.zip");
  const RunResult r = RunBinary(dir.Path(), With({"-f", "frames.zip"}));
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_THAT(r.err, HasSubstr("is the input file frames.zip itself"));
  EXPECT_EQ(ReadFile(dir / "frames.zip"), package);
  // Under another name the same package renders.
  EXPECT_EQ(RunBinary(dir.Path(), With({"-f", "frames.zip", "-o", "rendered.zip"})).status, 0);
  EXPECT_TRUE(fs::exists(dir / "rendered.zip"));
}

// An output in a folder that does not exist or cannot take files is found
// before the slicing starts: exit 2, nothing made (no frames, no archive).
TEST(Outputs, APlaceThatCannotBeWrittenIsRefusedBeforeSlicing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {"archive in a missing folder", {"-o", "none/x.zip"}, "-o"},
      {"archive under a file", {"-o", "plain/x.zip"}, "-o"},
      {"package in a missing folder", {"-ex", "1", "-o", "none/x.pkg"}, "-o"},
      {"report in a missing folder", {"--report", "none/job.json"}, "--report"},
      {"report under a file", {"--report", "plain/job.json"}, "--report"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "part.stl", Cube());
    WriteFile(dir / "plain", "a file, not a folder");
    std::vector<std::string> args{"-f", "part.stl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunBinary(dir.Path(), With(args));
    EXPECT_EQ(r.status, 2) << c.name << r.err;
    EXPECT_THAT(r.err, HasSubstr("cannot create files in")) << c.name;
    EXPECT_THAT(r.err, HasSubstr(c.says)) << c.name;
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr("layers"))) << c.name << ": nothing was sliced";
    EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{"part.stl", "plain"})) << c.name;
  }
}

// The report of a job that ends well: lists of layers are lists, sorted,
// and the job is not corrupted.
TEST(Report, ListsAreSortedAndEmptyListsAreLists) {
  ScratchDir dir;
  WriteFile(dir / "part.stl", Cube());
  const RunResult r = RunBinary(dir.Path(), With({"-f", "part.stl", "--report", "job.json"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = Json::parse(ReadFile(dir / "job.json"));
  EXPECT_EQ(j["FaultyLayers"], Json::array());
  EXPECT_EQ(j["OverhangLayers"], Json::array());
  EXPECT_EQ(j["OverhangLayersIncomplete"], false);
  EXPECT_EQ(j["Corrupted"], false);
}

// Every failed job says so in its report, the refused ones included.
TEST(Report, EveryFailedJobIsCorrupted) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"model too tall for the layers", {"-t", "0.000001"}, 1},
      {"frames folder present", {}, 1},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "part.stl", Cube());
    if (std::string(c.name) == "frames folder present") fs::create_directory(dir / "frames");
    std::vector<std::string> args{"-f", "part.stl", "--report", "job.json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunBinary(dir.Path(), With(args));
    EXPECT_EQ(r.status, c.status) << c.name << r.err;
    ASSERT_TRUE(fs::exists(dir / "job.json")) << c.name;
    EXPECT_EQ(Json::parse(ReadFile(dir / "job.json"))["Corrupted"], true) << c.name;
  }
  // A usage error is refused before any job exists: no report at all, as
  // nothing else is written.
  ScratchDir dir;
  WriteFile(dir / "part.stl", Cube());
  const RunResult r =
      RunBinary(dir.Path(), With({"-f", "part.stl", "--report", "job.json", "-o", "none/x.zip"}));
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_FALSE(fs::exists(dir / "job.json"));
}

// A report that cannot be written fails a run that would have succeeded.
TEST(Report, OneThatCannotBeWrittenFailsTheRun) {
  ScratchDir dir;
  WriteFile(dir / "part.stl", Cube());
  fs::create_directory(dir / "job.json");  // a folder where the report goes
  WriteFile(dir / "job.json/keep", "mine");
  const RunResult r = RunBinary(dir.Path(), With({"-f", "part.stl", "--report", "job.json"}));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("the report job.json was not written"));
  EXPECT_EQ(ReadFile(dir / "job.json/keep"), "mine");
  EXPECT_FALSE(fs::exists(dir / "job.json.tmp"));
}

}  // namespace
}  // namespace zorv::zorvslicer::testing
