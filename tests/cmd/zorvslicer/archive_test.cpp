/*
 * Covers the archive helpers on their own: ArchiveName maps an output name to its .zip name,
 * WriteMarker writes the marker file into a folder, and WriteFolderArchive packs a folder's
 * regular files into a zip at its root. Each archive is read back through libzip by ReadArchive,
 * which gathers every member's name, bytes, compression method, Unix mode, DOS time and central
 * extended timestamp for the checks. Tests call WriteMarker before WriteFolderArchive so the
 * marker ends up as a member. Further tests check replacing an older file, reporting failures and
 * cancelling through the atomic flag.
 */
#include "zorvslicer/archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cmd/zorvslicer/scratch.h"
#include "zipwriter/zip_check.h"

namespace zorv::zorvslicer {
namespace {

using ::testing::HasSubstr;
using testing::ScratchDir;
using testing::WriteFile;

TEST(ArchiveName, ZipEnding) {
  struct Case {
    const char* output;
    const char* archive;
  };
  // Only an exact lower-case ".zip" is kept. A trailing ".tar.gz" is replaced, and anything else,
  // including ".ZIP" or ".gz", gets ".zip" appended. A folder part is kept, and an empty name
  // gives ".zip".
  const Case cases[] = {
      {"frames.zip", "frames.zip"},    {"result", "result.zip"},
      {"result.tar.gz", "result.zip"}, {"out/result.tar.gz", "out/result.zip"},
      {"result.ZIP", "result.ZIP.zip"}, {"result.gz", "result.gz.zip"},
      {"a.zip.tar.gz", "a.zip.zip"},   {"", ".zip"},
  };
  for (const Case& k : cases) EXPECT_EQ(ArchiveName(k.output), k.archive) << k.output;
}

TEST(WriteMarker, FiveBytesNoLineEnd) {
  ScratchDir dir;
  // The umask is fixed at 022 for the call, so the expected 0644 does not depend on the test
  // process's umask. The old value is restored afterwards.
  const mode_t old = ::umask(022);
  ASSERT_FALSE(WriteMarker(dir.Path()));
  ::umask(old);
  // The file holds exactly the five characters 4.2.0, with no trailing newline.
  EXPECT_EQ(testing::ReadFile(dir / "zorvane"), "4.2.0");
  struct stat st;
  ASSERT_EQ(::stat((dir / "zorvane").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(WriteMarker, MissingFolderIsAnError) {
  ScratchDir dir;
  // A folder that does not exist must give an error naming the path that could not be written.
  const Error err = WriteMarker(dir / "nope");
  ASSERT_TRUE(err);
  EXPECT_THAT(err.message(), HasSubstr("nope/zorvane"));
}

// One member of an archive read back.
struct Entry {
  std::string name;
  std::string data;
  // method is the libzip compression method, such as ZIP_CM_STORE or ZIP_CM_DEFLATE.
  uint16_t method = 0;
  // This is the DOS time as libzip converts it.
  time_t mtime = 0;
  uint8_t opsys = 0;
  // When opsys is ZIP_OPSYS_UNIX, the high 16 bits hold the Unix mode.
  uint32_t attributes = 0;
  std::string extra;  // extended timestamp field in the central directory
};

std::vector<Entry> ReadArchive(const std::string& path) {
  int err = 0;
  // ZIP_CHECKCONS makes libzip run consistency checks on open, so a malformed archive fails the
  // EXPECT_NE here. The function then returns an empty list.
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  EXPECT_NE(z, nullptr) << "cannot open " << path << " error " << err;
  std::vector<Entry> out;
  if (!z) return out;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_index(z, i, 0, &st);
    Entry e;
    e.name = st.name;
    e.method = st.comp_method;
    e.mtime = st.mtime;
    zip_file_get_external_attributes(z, i, 0, &e.opsys, &e.attributes);
    zip_uint16_t len = 0;
    // The central-directory copy of the extended timestamp field is read, if present, as raw
    // bytes.
    const zip_uint8_t* x = zip_file_extra_field_get_by_id(z, i, 0x5455, 0, &len, ZIP_FL_CENTRAL);
    if (x) e.extra.assign(reinterpret_cast<const char*>(x), len);
    zip_file_t* f = zip_fopen_index(z, i, 0);
    e.data.resize(st.size);
    // st.size is the uncompressed size, so the buffer receives the whole member.
    if (st.size) zip_fread(f, e.data.data(), st.size);
    zip_fclose(f);
    out.push_back(e);
  }
  zip_close(z);
  return out;
}

TEST(WriteFolderArchive, MembersAtTheRootInNameOrderWithTimesAndModes) {
  ScratchDir dir;
  // The files are created out of name order, to show that the archive sorts them.
  const std::string frames = dir / "frames";
  std::filesystem::create_directory(frames);
  const std::string big(200000, 'x');  // compresses well: shows which members were deflated
  for (const char* name : {"2.png", "10.png", "1.png", "3d.png", "dynamicthickness.json"}) {
    WriteFile(frames + "/" + name, std::string(name) + big);
  }
  ASSERT_FALSE(WriteMarker(frames));
  // The subfolder and its file must not appear, whether as a member or as "sub/inner.png".
  std::filesystem::create_directory(frames + "/sub");  // folders are not members
  WriteFile(frames + "/sub/inner.png", "inner");
  // The symbolic link must not appear either, so only regular files are packed.
  std::filesystem::create_symlink("/etc/hostname", frames + "/link.png");
  ::chmod((frames + "/1.png").c_str(), 0600);
  // A time with an odd second: DOS times have 2-second steps.
  const time_t when = 1700000001;
  // Times are set on the regular files only, and the link is left alone.
  for (const char* name : {"1.png", "2.png", "10.png", "3d.png", "dynamicthickness.json", "zorvane"}) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, (frames + "/" + name).c_str(), times, 0);
  }

  const std::string archive = dir / "out.zip";
  const Error err = WriteFolderArchive(frames, archive);
  ASSERT_FALSE(err) << err.message();

  const auto entries = ReadArchive(archive);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  // Members are listed in byte order of their names.
  EXPECT_EQ(names, (std::vector<std::string>{"1.png", "10.png", "2.png", "3d.png",
                                             "dynamicthickness.json", "zorvane"}));
  for (const auto& e : entries) {
    if (e.name == "zorvane") {
      EXPECT_EQ(e.data, "4.2.0");
    } else {
      EXPECT_EQ(e.data, e.name + big) << e.name;
    }
    // Pictures are compressed already and stored as they are; the other
    // files are deflated (the 5-byte marker is stored: DEFLATE cannot shrink it).
    const bool picture = e.name.ends_with(".png");
    // Each .png and the marker is stored, and dynamicthickness.json is deflated.
    EXPECT_EQ(e.method, picture || e.name == "zorvane" ? ZIP_CM_STORE : ZIP_CM_DEFLATE) << e.name;
    EXPECT_EQ(e.opsys, ZIP_OPSYS_UNIX) << e.name;
    // Shifting by 16 leaves the Unix mode, which must mark a regular file and keep the file's
    // permissions: 0600 for 1.png and 0644 for the rest.
    const mode_t mode = e.attributes >> 16;
    EXPECT_TRUE(S_ISREG(mode)) << e.name;
    EXPECT_EQ(mode & 0777, e.name == "1.png" ? 0600u : 0644u) << e.name;
    // The DOS time is local and even; it lands within 2 s of the file's.
    EXPECT_LE(std::abs(static_cast<long>(e.mtime - when)), 2) << e.name;
    // The field has a flags byte of 1 (modification time only), then the time as four
    // little-endian bytes, which must equal the exact second set above.
    ASSERT_EQ(e.extra.size(), 5u) << e.name;
    EXPECT_EQ(e.extra[0], 1);
    uint32_t exact = 0;
    for (int b = 0; b < 4; ++b) {
      exact |= static_cast<uint32_t>(static_cast<uint8_t>(e.extra[1 + b])) << (8 * b);
    }
    EXPECT_EQ(exact, static_cast<uint32_t>(when)) << e.name;
  }
  // The four stored pictures bring about 4 × 200000 bytes, while the deflated text and the marker
  // add little. The archive therefore lands between four and five times the payload.
  EXPECT_GT(std::filesystem::file_size(archive), 4 * big.size());
  EXPECT_LT(std::filesystem::file_size(archive), 5 * big.size());
  ziptest::ExpectToolsRead(archive);
}

// The file already at the destination is not a zip, so the writer must replace it rather than open
// or add to it.
TEST(WriteFolderArchive, ReplacesAnOlderArchive) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "f");
  WriteFile(dir / "f/1.png", "new");
  WriteFile(dir / "out.zip", "an old file that is not even a zip");
  ASSERT_FALSE(WriteFolderArchive(dir / "f", dir / "out.zip"));
  const auto entries = ReadArchive(dir / "out.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].data, "new");
}

TEST(WriteFolderArchive, FailuresAreReported) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "f");
  WriteFile(dir / "f/1.png", "1");
  {
    // When the archive's folder is missing, the error names the archive path.
    const Error err = WriteFolderArchive(dir / "f", dir / "missing/out.zip");
    ASSERT_TRUE(err);
    EXPECT_THAT(err.message(), HasSubstr("missing/out.zip"));
  }
  {
    // When the source folder is missing, the error names that folder, and no archive is created.
    const Error err = WriteFolderArchive(dir / "nofolder", dir / "out.zip");
    ASSERT_TRUE(err);
    EXPECT_THAT(err.message(), HasSubstr("nofolder"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.zip"));
  }
}

TEST(WriteFolderArchive, CancelAbandonsTheArchive) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "f");
  WriteFile(dir / "f/1.png", std::string(100000, 'a'));
  // The flag is already set before the call, so the writer must give up. The scratch folder then
  // holds only the source folder, with no archive and no temporary file.
  std::atomic<bool> cancel{true};
  const Error err = WriteFolderArchive(dir / "f", dir / "out.zip", &cancel);
  EXPECT_TRUE(err);
  EXPECT_EQ(testing::ListFolder(dir.Path()), std::vector<std::string>{"f"})
      << "no archive and no temporary file left";
}

}  // namespace
}  // namespace zorv::zorvslicer
