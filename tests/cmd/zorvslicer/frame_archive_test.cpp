#include "zorvslicer/frame_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cmd/zorvslicer/scratch.h"
#include "slicer/slice/shapes.h"
#include "zipwriter/zip_check.h"
#include "zorvslicer/app.h"
#include "zorvslicer/archive.h"
#include "zorvslicer/zero_padding.h"

namespace zorv::zorvslicer {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::InScratchDir;
using testing::ListFolder;
using testing::ScratchDir;

// Writes a file as the frame writer does: a temporary name, then a rename.
std::string SaveFrame(const std::string& folder, const std::string& name, const std::string& data) {
  const std::string path = folder + "/" + name;
  testing::WriteFile(path + ".tmp", data);
  fs::rename(path + ".tmp", path);
  return path;
}

// An archive's members by name.
std::map<std::string, ziptest::ReadMember> ByName(const std::string& path) {
  const ziptest::ReadArchive a = ziptest::ReadWithLibzip(path);
  EXPECT_EQ(a.Error, "") << path;
  std::map<std::string, ziptest::ReadMember> out;
  for (const auto& m : a.Members) out[m.Name] = m;
  return out;
}

// Two archives hold the same members: names, bytes, how they are kept, modes
// and exact times (the times of the files named in freshFiles, written anew
// for each archive, are not compared).
void ExpectSameMembers(const std::string& got, const std::string& want,
                       const std::set<std::string>& freshFiles = {}) {
  const auto a = ByName(got);
  const auto b = ByName(want);
  std::vector<std::string> na, nb;
  for (const auto& [name, m] : a) na.push_back(name);
  for (const auto& [name, m] : b) nb.push_back(name);
  ASSERT_EQ(na, nb);
  for (const auto& [name, m] : a) {
    const ziptest::ReadMember& w = b.at(name);
    EXPECT_TRUE(m.Data == w.Data) << name;
    EXPECT_EQ(m.Attributes, w.Attributes) << name;
    if (freshFiles.count(name) == 0) {
      EXPECT_EQ(m.Timestamp, w.Timestamp) << name;
      EXPECT_EQ(m.ModTime, w.ModTime) << name;
    }
  }
  // The directory lists the members in name order.
  const ziptest::ReadArchive inOrder = ziptest::ReadWithLibzip(got);
  std::vector<std::string> listed;
  for (const auto& m : inOrder.Members) listed.push_back(m.Name);
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
}

// Waits until the archive has taken n frames (10 s at most).
bool WaitTaken(const FrameArchive& stream, size_t n) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (stream.Streamed() < n) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string Picture(int i) { return "png " + std::string(static_cast<size_t>(100 + i * 37), char('a' + i % 26)); }

TEST(FrameArchive, StreamedFramesAndTheRestOfTheFolderMakeTheFolderArchive) {
  ScratchDir dir;
  const std::string folder = dir / "frames";
  fs::create_directory(folder);
  const std::string path = dir / "out.zip";
  {
    FrameArchive stream(folder, path, false, nullptr);
    // Frames reported from several workers at once, in no particular order.
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
      workers.emplace_back([&, w] {
        for (int i = 12 - w; i >= 1; i -= 4) {
          stream.FrameWritten(SaveFrame(folder, std::to_string(i) + ".png", Picture(i)));
        }
      });
    }
    for (auto& t : workers) t.join();
    // Files nobody reported: the preview, the layer heights, an extra frame.
    SaveFrame(folder, "3d.png", "preview");
    SaveFrame(folder, "dynamicthickness.json", std::string(5000, '1'));
    SaveFrame(folder, "7-1.png", Picture(40));
    ASSERT_FALSE(stream.Drain());
    EXPECT_EQ(stream.Streamed(), 12u);
    ASSERT_FALSE(WriteMarker(folder));
    ASSERT_FALSE(stream.Finish(0));
  }
  ASSERT_FALSE(WriteFolderArchive(folder, dir / "packed.zip"));
  ExpectSameMembers(path, dir / "packed.zip");
  ziptest::ExpectToolsRead(path);

  // The reported frames come first in the file, then the rest in name order.
  const std::vector<std::string> local = ziptest::LocalOrder(path);
  ASSERT_EQ(local.size(), 16u);
  std::set<std::string> first(local.begin(), local.begin() + 12);
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(first.count(std::to_string(i) + ".png"), 1u) << i;
  EXPECT_EQ(std::vector<std::string>(local.begin() + 12, local.end()),
            (std::vector<std::string>{"3d.png", "7-1.png", "dynamicthickness.json", "zorvane"}));
  EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{"frames", "out.zip", "packed.zip"}));
}

// Zero padding renames the frames after the job; the streamed members take
// the same names, in their local headers too.
TEST(FrameArchive, ZeroPaddingRenamesTheStreamedFrames) {
  for (int64_t layers : {12, 1000000}) {
    ScratchDir dir;
    const std::string folder = dir / "frames";
    fs::create_directory(folder);
    const std::string path = dir / "out.zip";
    {
      FrameArchive stream(folder, path, true, nullptr);
      for (int i = 1; i <= 12; ++i) {
        stream.FrameWritten(SaveFrame(folder, std::to_string(i) + ".png", Picture(i)));
      }
      stream.FrameWritten(SaveFrame(folder, "12-1.png", Picture(30)));  // keeps its name
      stream.FrameWritten(SaveFrame(folder, "3-2.png", Picture(31)));
      ASSERT_FALSE(stream.Drain());
      // As ZeroPadFrames renames them (which would try every number up to
      // the count).
      for (const std::string& name : ListFolder(folder)) {
        fs::rename(folder + "/" + name, folder + "/" + PaddedFrameName(name, layers));
      }
      ASSERT_FALSE(WriteMarker(folder));
      ASSERT_FALSE(stream.Finish(layers));
    }
    const auto names = ListFolder(folder);
    EXPECT_EQ(std::count(names.begin(), names.end(), layers == 12 ? "01.png" : "0000001.png"), 1)
        << layers;
    ASSERT_FALSE(WriteFolderArchive(folder, dir / "packed.zip"));
    ExpectSameMembers(path, dir / "packed.zip");
    ziptest::ExpectToolsRead(path);
  }
}

// Whatever changed in the folder after a frame was taken keeps the streamed
// archive from being finished; the folder is then packed as it is.
TEST(FrameArchive, ChangedFramesAreNotTakenFromTheStream) {
  struct Case {
    const char* what;
    std::function<void(FrameArchive&, const std::string& folder)> after;
    const char* names;
  };
  const Case cases[] = {
      {"rewritten with bytes of the same size",
       [](FrameArchive&, const std::string& folder) { SaveFrame(folder, "2.png", Picture(5)); },
       "2.png"},
      {"removed",
       [](FrameArchive&, const std::string& folder) { fs::remove(folder + "/2.png"); }, "2.png"},
      {"reported twice",
       [](FrameArchive& s, const std::string& folder) {
         s.FrameWritten(SaveFrame(folder, "2.png", Picture(2)));
       },
       "2.png"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string folder = dir / "frames";
    fs::create_directory(folder);
    FrameArchive stream(folder, dir / "out.zip", false, nullptr);
    // Same size, other bytes: a hatched frame often keeps its size.
    const std::string two = std::string(Picture(5).size(), 'b');
    stream.FrameWritten(SaveFrame(folder, "1.png", Picture(1)));
    stream.FrameWritten(SaveFrame(folder, "2.png", two));
    ASSERT_TRUE(WaitTaken(stream, 2)) << c.what;
    c.after(stream, folder);
    const Error err = stream.Drain();
    ASSERT_TRUE(err) << c.what;
    EXPECT_THAT(err.message(), HasSubstr(c.names)) << c.what;
    stream.Abandon();
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"frames"}) << c.what;
    // The archive of the folder as it is can take the same name.
    ASSERT_FALSE(WriteFolderArchive(folder, dir / "out.zip")) << c.what;
  }
}

// Paths outside the folder are not members; what is in the folder is found
// by the listing at the end, as the folder packer finds it.
TEST(FrameArchive, OnlyFilesDirectlyInTheFolderAreMembers) {
  ScratchDir dir;
  const std::string folder = dir / "frames";
  fs::create_directories(folder + "/sub");
  fs::create_directory(dir / "elsewhere");
  const std::string path = dir / "out.zip";
  {
    FrameArchive stream(folder, path, false, nullptr);
    stream.FrameWritten(SaveFrame(dir / "elsewhere", "1.png", "outside"));
    stream.FrameWritten(SaveFrame(folder + "/sub", "2.png", "below"));
    stream.FrameWritten(SaveFrame(dir.Path(), "frames2.png", "beside"));
    ASSERT_FALSE(stream.Drain());
    EXPECT_EQ(stream.Streamed(), 0u);
  }
  {
    FrameArchive stream(folder, path, false, nullptr);
    stream.FrameWritten(SaveFrame(folder, "3.png", Picture(3)));
    SaveFrame(folder, "4.png", Picture(4));  // not reported
    ASSERT_FALSE(stream.Drain());
    ASSERT_FALSE(stream.Finish(0));
  }
  const auto members = ByName(path);
  std::vector<std::string> names;
  for (const auto& [name, m] : members) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"3.png", "4.png"}));
}

TEST(FrameArchive, LinkReportedAsAFrameIsRefused) {
  ScratchDir dir;
  const std::string folder = dir / "frames";
  fs::create_directory(folder);
  FrameArchive stream(folder, dir / "out.zip", false, nullptr);
  fs::create_symlink("/etc/hostname", folder + "/1.png");
  stream.FrameWritten(folder + "/1.png");
  const Error err = stream.Drain();
  ASSERT_TRUE(err);
  EXPECT_THAT(err.message(), HasSubstr("1.png"));
}

TEST(FrameArchive, CancelAbandonsTheArchive) {
  for (bool beforeFinish : {false, true}) {
    ScratchDir dir;
    const std::string folder = dir / "frames";
    fs::create_directory(folder);
    std::atomic<bool> cancel{false};
    {
      FrameArchive stream(folder, dir / "out.zip", false, &cancel);
      stream.FrameWritten(SaveFrame(folder, "1.png", Picture(1)));
      if (!beforeFinish) {
        cancel = true;
        stream.FrameWritten(SaveFrame(folder, "2.png", Picture(2)));
        EXPECT_TRUE(stream.Drain());
      } else {
        ASSERT_FALSE(stream.Drain());
        cancel = true;
        EXPECT_TRUE(stream.Finish(0));
      }
    }
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"frames"})
        << "no archive and no temporary file";
  }
}

TEST(FrameArchive, UnwritableArchiveIsAnErrorNamingIt) {
  ScratchDir dir;
  const std::string folder = dir / "frames";
  fs::create_directory(folder);
  FrameArchive stream(folder, dir / "missing/out.zip", false, nullptr);
  stream.FrameWritten(SaveFrame(folder, "1.png", Picture(1)));
  const Error err = stream.Drain();
  ASSERT_TRUE(err);
  EXPECT_THAT(err.message(), HasSubstr("missing/out.zip"));
  EXPECT_TRUE(stream.TemporaryPath().empty());
}

TEST(FrameArchive, TemporaryFileOnlyWhileWritingAndGoneWithTheObject) {
  ScratchDir dir;
  const std::string folder = dir / "frames";
  fs::create_directory(folder);
  {
    FrameArchive stream(folder, dir / "out.zip", false, nullptr);
    EXPECT_EQ(stream.TemporaryPath(), "");
    stream.FrameWritten(SaveFrame(folder, "1.png", Picture(1)));
    ASSERT_FALSE(stream.Drain());
    EXPECT_EQ(stream.TemporaryPath(), dir / "out.zip.tmp");
    EXPECT_TRUE(fs::exists(dir / "out.zip.tmp"));
  }
  EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"frames"});
}

// --- the command line with the real job ---

// Copies a folder's files with their times and modes, as they are when the
// job has ended.
void CopyFolder(const std::string& from, const std::string& to) {
  fs::create_directory(to);
  for (const auto& e : fs::directory_iterator(from)) {
    const std::string target = to + "/" + e.path().filename().string();
    fs::copy_file(e.path(), target);
    struct stat st;
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
    ASSERT_EQ(::chmod(target.c_str(), st.st_mode & 07777), 0);
  }
}

// The folder packed by libzip, as the program packed it before it had its
// own writer: the reference the streamed archive must match member for
// member.
void PackWithLibzip(const std::string& folder, const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const std::string& name : names) {
    const std::string file = folder + "/" + name;
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    zip_source_t* src = zip_source_file(z, file.c_str(), 0, -1);
    const zip_int64_t i = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(i, 0);
    const uint32_t t = static_cast<uint32_t>(st.st_mtime);
    const zip_uint8_t stamp[5] = {1, zip_uint8_t(t), zip_uint8_t(t >> 8), zip_uint8_t(t >> 16),
                                  zip_uint8_t(t >> 24)};
    zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_DEFLATE, 6);
    zip_file_set_mtime(z, zip_uint64_t(i), st.st_mtime, 0);
    zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(st.st_mode & 0xffff) << 16);
    zip_file_extra_field_set(z, zip_uint64_t(i), 0x5455, ZIP_EXTRA_FIELD_NEW, stamp, sizeof stamp,
                             ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
  }
  ASSERT_EQ(zip_close(z), 0);
}

TEST(FrameArchiveEndToEnd, StreamedArchiveHoldsWhatPackingTheFolderHeld) {
  for (bool pad : {false, true}) {
    InScratchDir dir;
    // A pierced block 2 mm tall: 20 layers at 0.1 mm.
    zorv::testing::WriteBinarySTL(
        zorv::testing::PiercedPrism(zorv::testing::Square(-4, -3, 4, 3),
                                    zorv::testing::Square(-1, -1, 1, 1), -1, 1),
        "part.stl");
    // The build's job, counting the frames it reports and copying the
    // folder it made before the run packs it.
    struct CopyingRun : RunParts {
      std::atomic<int>* reported;
      JobResult Job(format::JobState& job, const PrepareOutput& prepare,
                    const FrameSink& sink) const override {
        const FrameSink counted = [this, &sink](const std::string& path) {
          ++*reported;
          sink(path);
        };
        JobResult r = RunParts::Job(job, prepare, sink ? counted : sink);
        CopyFolder(job.Record.OutputPath, "expected");
        return r;
      }
    };
    std::atomic<int> reported{0};
    CopyingRun h;
    h.reported = &reported;
    std::vector<std::string> args{"-f", "part.stl", "-w", "480", "-e", "320", "-r", "50", "-o", "out"};
    if (pad) args.push_back("-z");
    ::testing::internal::CaptureStderr();
    const int status = zorvslicer::Run(args, h);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(status, 0) << log;
    EXPECT_EQ(reported.load(), 20) << pad;

    if (pad) ZeroPadFrames("expected", 20);
    ASSERT_FALSE(WriteMarker("expected"));
    PackWithLibzip("expected", "today.zip");
    ExpectSameMembers("out.zip", "today.zip", {"zorvane"});
    const auto members = ByName("out.zip");
    EXPECT_EQ(members.count(pad ? "01.png" : "1.png"), 1u) << pad;
    EXPECT_EQ(members.size(), 22u) << "20 frames, the preview and the marker";
    ziptest::ExpectToolsRead("out.zip");
    // Streamed: the frames lie before the preview, which is added at the end.
    const std::vector<std::string> local = ziptest::LocalOrder("out.zip");
    ASSERT_EQ(local.size(), 22u);
    EXPECT_EQ(local[20], "3d.png");
    EXPECT_EQ(local[21], "zorvane");
    EXPECT_EQ(dir.Listing(), (std::vector<std::string>{"expected", "out.zip", "part.stl", "today.zip"}));
  }
}

}  // namespace
}  // namespace zorv::zorvslicer
