/*
 * Tests for the archive Writer. Each test creates an archive in a fresh temporary directory, adds
 * members through Add with a name, modification time, mode, method and optional name room, may
 * Rename members, and then calls Finish. The results are read back with libzip, by walking the
 * local headers, and, where installed, with Python's zipfile and Info-ZIP's unzip. Further tests
 * force ZIP64 through lowered Settings limits or through many members, and cut writes short with a
 * file-size limit. They also check that output goes to a .tmp file that becomes the final name
 * only after Finish succeeds.
 */
#include "zipwriter/zip_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "zipwriter/zip_check.h"

namespace zorv::zipwriter {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Owns a unique directory made by mkdtemp under the system temporary directory, and on destruction
// removes it with all its contents, ignoring errors, so each test starts from an empty folder.
class Scratch {
 public:
  Scratch() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer,
    // which pattern.data() provides.
    std::string pattern = (fs::temp_directory_path() / "zipwXXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    // Directory iteration order is unspecified, so the names are sorted before they are compared
    // with fixed vectors.
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// Views the string's bytes without copying, so the span must not outlive the string.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Bytes that DEFLATE cannot shrink.
std::string Noise(size_t n, unsigned seed) {
  // A fixed seed makes the bytes repeatable, so a failing case sees the same data on every run.
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// All three readers agree that the archive is sound.
void ExpectReadable(const std::string& path) {
  // libzip, with consistency checks on, must read every member with an empty error; the outside
  // tools count only where they are installed.
  const ziptest::ReadArchive lz = ziptest::ReadWithLibzip(path);
  EXPECT_EQ(lz.Error, "");
  ziptest::ExpectToolsRead(path);
}

// One member to add, paired with what it must read back as: its name, bytes, requested method,
// Unix mode and modification time in seconds.
struct Input {
  std::string name;
  std::string data;
  Method method;
  uint32_t mode;
  int64_t mtime;
};

TEST(Writer, MembersReadBackInNameOrderWithTimesModesAndMethods) {
  Scratch dir;
  const std::string compressible(300000, 'x');
  // A mix of names that sort differently as numbers and as bytes, noise that cannot shrink, runs
  // that deflate well, an empty member and a name with non-ASCII bytes.
  const std::vector<Input> inputs = {
      {"2.png", Noise(1000, 1), Method::kStore, 0100644, 1700000001},
      {"10.png", compressible, Method::kStore, 0100600, 1700000003},
      {"1.png", Noise(3u << 20, 2), Method::kStore, 0100644, 1700000005},  // beyond the buffer
      {"dynamicthickness.json", compressible, Method::kDeflate, 0100644, 1700000007},
      {"noise.json", Noise(5000, 3), Method::kDeflate, 0100644, 1700000009},
      {"zorvane", "4.2.0", Method::kDeflate, 0100644, 1700000011},
      {"empty", "", Method::kDeflate, 0100444, 1700000013},
      {"d\xc3\xa9j\xc3\xa0.png", "accents", Method::kStore, 0100644, 1700000015},
  };
  const std::string path = dir / "out.zip";
  {
    auto [w, err] = Writer::Create(path);
    ASSERT_FALSE(err) << err.message();
    for (const Input& in : inputs) {
      ASSERT_FALSE(w.Add({in.name, in.mtime, in.mode}, Bytes(in.data), in.method));
    }
    // While the writer is open, only the temporary file exists.
    EXPECT_EQ(dir.Listing(), std::vector<std::string>{"out.zip.tmp"}) << "not there before Finish";
    ASSERT_FALSE(w.Finish());
  }
  // Finish gave the temporary file its final name, leaving exactly one file.
  EXPECT_EQ(dir.Listing(), std::vector<std::string>{"out.zip"});
  ExpectReadable(path);

  const ziptest::ReadArchive back = ziptest::ReadWithLibzip(path);
  ASSERT_EQ(back.Error, "");
  // The directory lists names by their unsigned bytes: "10.png" comes before "2.png", and
  // "dynamicthickness.json" (with 'y', 0x79) comes before the name whose second byte is 0xc3.
  std::vector<std::string> names;
  for (const auto& m : back.Members) names.push_back(m.Name);
  // Byte order, as the names' bytes compare.
  EXPECT_EQ(names, (std::vector<std::string>{"1.png", "10.png", "2.png", "dynamicthickness.json",
                                             "d\xc3\xa9j\xc3\xa0.png", "empty", "noise.json",
                                             "zorvane"}));
  for (const auto& m : back.Members) {
    const Input& in = *std::find_if(inputs.begin(), inputs.end(),
                                    [&](const Input& i) { return i.name == m.Name; });
    EXPECT_EQ(m.Data, in.data) << m.Name;
    // Deflated only where asked and where it pays.
    const bool shrinks = in.name == "dynamicthickness.json";
    // Only the large run of 'x' ends up deflated; "noise.json" and the short and empty members
    // asked for DEFLATE but are stored, as are all members that asked to be stored.
    EXPECT_EQ(m.Method, shrinks ? ZIP_CM_DEFLATE : ZIP_CM_STORE) << m.Name;
    EXPECT_EQ(m.OpSys, ZIP_OPSYS_UNIX) << m.Name;
    // The Unix mode, file type bits included, sits in the high 16 bits of the external attributes.
    EXPECT_EQ(m.Attributes >> 16, in.mode) << m.Name;
    // The DOS time is local with 2-second steps; the extended timestamp is exact.
    EXPECT_LE(std::abs(static_cast<long>(m.ModTime - in.mtime)), 1) << m.Name;
    // The extended timestamp record must be 5 bytes: a flag byte of 1, meaning only the
    // modification time follows, then that time as 32-bit little-endian seconds.
    ASSERT_EQ(m.Timestamp.size(), 5u) << m.Name;
    EXPECT_EQ(m.Timestamp[0], 1);
    uint32_t exact = 0;
    // Reassembles the little-endian seconds; for example, bytes 01 02 03 04 give 0x04030201.
    for (int b = 0; b < 4; ++b) exact |= uint32_t(uint8_t(m.Timestamp[1 + b])) << (8 * b);
    EXPECT_EQ(exact, static_cast<uint32_t>(in.mtime)) << m.Name;
  }
  // Members lie in the file in the order they were added.
  std::vector<std::string> added;
  for (const Input& in : inputs) added.push_back(in.name);
  // The local headers keep the insertion order even though the directory is sorted.
  EXPECT_EQ(ziptest::LocalOrder(path), added);
}

TEST(Writer, RenameUsesTheRoomKeptInTheLocalHeader) {
  Scratch dir;
  const std::string path = dir / "out.zip";
  auto [w, err] = Writer::Create(path);
  ASSERT_FALSE(err);
  const std::string data = Noise(2000, 4);
  // Room of 6: names may grow by 0 to 6 bytes, whatever is left stays a
  // whole record.
  ASSERT_FALSE(w.Add({"1.png", 1700000000, 0100644}, Bytes(data), Method::kStore, 6));
  ASSERT_FALSE(w.Add({"2.png", 1700000000, 0100644}, Bytes(data), Method::kStore, 6));
  ASSERT_FALSE(w.Add({"3.png", 1700000000, 0100644}, Bytes(data), Method::kStore, 6));
  ASSERT_FALSE(w.Add({"4.png", 1700000000, 0100644}, Bytes(data), Method::kStore, 6));
  ASSERT_FALSE(w.Add({"plain", 1700000000, 0100644}, Bytes("x"), Method::kStore));
  EXPECT_FALSE(w.Rename(0, "01.png"));       // grows by 1
  EXPECT_FALSE(w.Rename(1, "0000002.png"));  // by all 6
  EXPECT_FALSE(w.Rename(3, "4.png"));        // the same name
  // NameOf reports the new name at once, before Finish.
  EXPECT_EQ(w.NameOf(1), "0000002.png");
  ASSERT_FALSE(w.Finish());

  const ziptest::ReadArchive back = ziptest::ReadWithLibzip(path);
  ASSERT_EQ(back.Error, "");
  std::vector<std::string> names;
  for (const auto& m : back.Members) {
    names.push_back(m.Name);
    if (m.Name != "plain") {
      EXPECT_EQ(m.Data, data) << m.Name;
    }
  }
  // The directory is sorted by the new names: "0000002.png" precedes "01.png" because '0' sorts
  // below '1' at the second byte.
  EXPECT_EQ(names, (std::vector<std::string>{"0000002.png", "01.png", "3.png", "4.png", "plain"}));
  // The local headers stay in their insertion positions but now carry the new names.
  EXPECT_EQ(ziptest::LocalOrder(path),
            (std::vector<std::string>{"01.png", "0000002.png", "3.png", "4.png", "plain"}));
  ExpectReadable(path);
}

TEST(Writer, RenameBeyondTheRoomIsRefused) {
  Scratch dir;
  auto [w, err] = Writer::Create(dir / "out.zip");
  ASSERT_FALSE(err);
  ASSERT_FALSE(w.Add({"1.png", 0, 0100644}, Bytes("a"), Method::kStore, 2));
  ASSERT_FALSE(w.Add({"2.png", 0, 0100644}, Bytes("b"), Method::kStore));
  // A room of 2 lets the 5-byte "1.png" grow to 7 bytes; "0001.png" has 8, one too many.
  const Error tooLong = w.Rename(0, "0001.png");
  ASSERT_TRUE(tooLong);
  // The error names both the rejected member name and the archive path.
  EXPECT_THAT(tooLong.message(), HasSubstr("0001.png"));
  EXPECT_THAT(tooLong.message(), HasSubstr("out.zip"));
  // The writer stays failed: nothing half-renamed reaches a reader.
  EXPECT_TRUE(w.Finish());
}

TEST(Writer, RenameWithoutRoomIsRefused) {
  Scratch dir;
  auto [w, err] = Writer::Create(dir / "out.zip");
  ASSERT_FALSE(err);
  ASSERT_FALSE(w.Add({"2.png", 0, 0100644}, Bytes("b"), Method::kStore));
  // With no room kept, even one extra byte is refused.
  EXPECT_TRUE(w.Rename(0, "02.png"));
}

// The ZIP64 form, forced early: sizes, offsets, the directory and the entry
// count all go beyond the lowered limits.
TEST(Writer, Zip64RecordsReadBackEverywhere) {
  Scratch dir;
  const std::string path = dir / "out.zip";
  Settings s;
  // Limits lowered to 100 bytes and 3 entries, so a handful of small members already needs every
  // ZIP64 record.
  s.Zip64Bytes = 100;
  s.Zip64Entries = 3;
  std::vector<std::pair<std::string, std::string>> members;
  // Noise members of 40 to 240 bytes, so some fit under 100 bytes and others exceed it, plus 5000
  // bytes of 'y' that deflate.
  for (int i = 1; i <= 6; ++i) members.push_back({std::to_string(i) + ".png", Noise(40 * i, i)});
  members.push_back({"big.json", std::string(5000, 'y')});
  {
    auto [w, err] = Writer::Create(path, s);
    ASSERT_FALSE(err);
    for (const auto& [name, data] : members) {
      const Method m = name.ends_with(".json") ? Method::kDeflate : Method::kStore;
      // Every member gets 3 bytes of room so that the later rename can lengthen a name.
      ASSERT_FALSE(w.Add({name, 1700000000, 0100644}, Bytes(data), m, 3));
    }
    ASSERT_FALSE(w.Rename(1, "002.png"));  // a local header with a ZIP64 record
    ASSERT_FALSE(w.Finish());
  }
  // The expected list takes the renamed name and is sorted into the byte order that the directory
  // uses.
  members[1].first = "002.png";
  std::sort(members.begin(), members.end());
  const ziptest::ReadArchive back = ziptest::ReadWithLibzip(path);
  ASSERT_EQ(back.Error, "");
  ASSERT_EQ(back.Members.size(), members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(back.Members[i].Name, members[i].first);
    EXPECT_EQ(back.Members[i].Data, members[i].second) << members[i].first;
  }
  ExpectReadable(path);
}

// More members than the classic directory can count.
TEST(Writer, Zip64ForManyMembers) {
  Scratch dir;
  const std::string path = dir / "many.zip";
  // 70000 exceeds 65535, the most the classic end-of-directory record can count, so the ZIP64 end
  // records are needed.
  constexpr int kMembers = 70000;
  {
    auto [w, err] = Writer::Create(path);
    ASSERT_FALSE(err);
    for (int i = 1; i <= kMembers; ++i) {
      const std::string name = std::to_string(i) + ".png";
      // Each member's data is its own name, so "69999.png" holds 9 bytes.
      ASSERT_FALSE(w.Add({name, 1700000000, 0100644}, Bytes(name), Method::kStore));
    }
    ASSERT_FALSE(w.Finish());
  }
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  ASSERT_NE(z, nullptr) << err;
  EXPECT_EQ(zip_get_num_entries(z, 0), kMembers);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(z, "69999.png", 0, &st), 0);
  EXPECT_EQ(st.size, 9u);
  zip_close(z);
  const ziptest::ToolRun py = ziptest::PythonZipTest(path);
  if (py.Available) {
    // The output is cut to 2000 characters so that a report covering 70000 members stays readable.
    EXPECT_TRUE(ziptest::PythonZipOk(py)) << py.Output.substr(0, 2000);
  }
  const ziptest::ToolRun uz = ziptest::UnzipTest(path);
  if (uz.Available) {
    EXPECT_EQ(uz.Status, 0) << uz.Output.substr(0, 2000);
  }
}

TEST(Writer, DroppedBeforeFinishLeavesNothingAndKeepsAnOlderArchive) {
  Scratch dir;
  const std::string path = dir / "out.zip";
  {
    // An existing file at the target path must survive a writer that is dropped.
    std::ofstream(path) << "an older archive";
  }
  {
    auto [w, err] = Writer::Create(path);
    ASSERT_FALSE(err);
    ASSERT_FALSE(w.Add({"1.png", 0, 0100644}, Bytes(Noise(100000, 5)), Method::kStore));
  }
  // Destroying the writer without Finish removed its temporary file and left the old file
  // untouched.
  EXPECT_EQ(dir.Listing(), std::vector<std::string>{"out.zip"});
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "an older archive");
}

// A write that fails midway (here: the file-size limit) names the archive,
// and the writer leaves neither an archive nor its temporary file.
TEST(Writer, FailureMidwayLeavesNoArchiveAndNoTemporaryFile) {
  Scratch dir;
  const std::string path = dir / "out.zip";
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ would otherwise kill the process at the limit; ignoring it turns the oversized write
  // into an error that the writer must report.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);  // a failed write instead of a signal
  struct rlimit small = old;
  // A limit of 3145728 bytes: ten members of 700000 bytes cannot all fit, so the failure comes
  // partway through the Adds or at Finish.
  small.rlim_cur = 3u << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Error failure;
  {
    auto [w, err] = Writer::Create(path);
    ASSERT_FALSE(err);
    const std::string chunk = Noise(700000, 6);
    // The loop stops at the first error, and Finish is tried only when every Add succeeded.
    for (int i = 0; i < 10 && !failure; ++i) {
      failure = w.Add({std::to_string(i) + ".png", 0, 0100644}, Bytes(chunk), Method::kStore);
    }
    if (!failure) failure = w.Finish();
    // Once failed, always failed.
    EXPECT_TRUE(w.Add({"late.png", 0, 0100644}, Bytes("x"), Method::kStore));
    EXPECT_TRUE(w.Finish());
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  // These checks run after the old limit and handler are restored, so a failed assertion here
  // leaves neither altered for the tests that follow.
  ASSERT_TRUE(failure);
  EXPECT_THAT(failure.message(), HasSubstr(path));
  // Neither out.zip nor out.zip.tmp remains.
  EXPECT_EQ(dir.Listing(), std::vector<std::string>{});
}

TEST(Writer, CreateInAMissingFolderNamesThePath) {
  Scratch dir;
  auto [w, err] = Writer::Create(dir / "missing/out.zip");
  ASSERT_TRUE(err);
  // The error names the path as given, including the missing folder.
  EXPECT_THAT(err.message(), HasSubstr("missing/out.zip"));
}

TEST(Writer, TwoMembersOfOneNameAreRefused) {
  Scratch dir;
  auto [w, err] = Writer::Create(dir / "out.zip");
  ASSERT_FALSE(err);
  ASSERT_FALSE(w.Add({"1.png", 0, 0100644}, Bytes("a"), Method::kStore));
  // Add accepts the duplicate name; the clash is reported only by Finish.
  ASSERT_FALSE(w.Add({"1.png", 0, 0100644}, Bytes("b"), Method::kStore));
  const Error e = w.Finish();
  ASSERT_TRUE(e);
  EXPECT_THAT(e.message(), HasSubstr("1.png"));
  EXPECT_EQ(dir.Listing(), std::vector<std::string>{"out.zip.tmp"}) << "until the writer goes";
}

TEST(Writer, NamesTheHeadersCannotHoldAreRefused) {
  // An empty name and one of 60001 bytes must both be refused by Add, each in a fresh directory.
  for (const std::string& name : {std::string(), std::string(60001, 'n')}) {
    Scratch dir;
    auto [w, err] = Writer::Create(dir / "out.zip");
    ASSERT_FALSE(err);
    const Error e = w.Add({name, 0, 0100644}, Bytes("x"), Method::kStore);
    ASSERT_TRUE(e) << name.size();
    EXPECT_THAT(e.message(), HasSubstr("name"));
  }
}

TEST(DosDateTime, LocalTimeInTwoSecondStepsWithinTheDosRange) {
  // TZ is set to UTC so that the local-time DOS encoding is predictable; it is restored or unset
  // afterwards, and tzset makes the C library reread it.
  const char* oldTz = std::getenv("TZ");
  const std::string saved = oldTz ? oldTz : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  struct Case {
    int64_t unix;
    uint32_t dos;
  };
  // The DOS date packs years since the DOS epoch << 9, month << 5 and day into the high 16 bits;
  // the time packs hour << 11, minute << 5 and seconds/2 into the low 16 bits, so 21 seconds is
  // stored as 10.
  const Case cases[] = {
      {0, (0u << 9 | 1u << 5 | 1u) << 16},            // before 1980: 1980-01-01 00:00:00
      {315532800, (0u << 9 | 1u << 5 | 1u) << 16},    // 1980-01-01 00:00:00
      {1700000001, (43u << 9 | 11u << 5 | 14u) << 16 | (22u << 11 | 13u << 5 | 10u)},  // 2023-11-14 22:13:21
      {4354819200LL, (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u)},  // 2108: the last DOS time
  };
  // Times before the DOS range clamp to its first moment, and the last case is the largest value
  // the fields hold: year field 127 at 23:59:58.
  for (const Case& c : cases) EXPECT_EQ(DosDateTime(c.unix), c.dos) << c.unix;
  if (oldTz) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace zorv::zipwriter
