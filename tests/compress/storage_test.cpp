/*
 * Tests the package writer that NewStorage returns. Members go in through AddStringFile, AddFile
 * or AddStruct, and Close writes the archive at the chosen path; each check then reads it back
 * with libzip through List. The tests fix several rules: nothing exists at the path until Close
 * succeeds, an unclosed storage that is dropped leaves an older file and the folder untouched, and
 * a duplicate member name makes Close fail and write nothing. They also check that adds from many
 * threads all arrive whole. Every test works in its own TempDir, whose Entries show any file left
 * behind.
 */
#include "compress/storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "compress/zip_reader.h"
#include "slicer/renderer/img/temp_dir.h"

namespace zorv::compress {
namespace {

using img::testing::TempDir;
namespace fs = std::filesystem;

// Member names and contents in archive order, read through libzip directly,
// together with each member's compression method.
struct Listed {
  std::string name;
  std::string content;
  uint16_t method = 0;
};

// Opens with ZIP_CHECKCONS, so an archive whose headers and directory disagree fails to open. A
// failed open is recorded by EXPECT_NE and returns an empty list, so the caller's size assertion
// then fails.
std::vector<Listed> List(const std::string& path) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  EXPECT_NE(z, nullptr) << path << " code " << code;
  std::vector<Listed> out;
  if (z == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    // The content buffer is sized from the stat's uncompressed size and filled by zip_fread; a
    // short read shows up in the EXPECT_EQ below.
    Listed l{st.name, std::string(st.size, '\0'), st.comp_method};
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    EXPECT_EQ(zip_fread(f, l.content.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(f);
    out.push_back(std::move(l));
  }
  // The archive is only read here, so it is discarded instead of closed.
  zip_discard(z);
  return out;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The adds go in the order "2", "1", "3", so the expected order is the order of adding, not sorted
// by name; the empty member is expected to be deflated as well.
TEST(Storage, MembersKeepTheirOrderAndContentAndAreDeflated) {
  TempDir dir;
  const std::string path = dir / "part.zip";
  auto [s, err] = NewStorage(path);
  ASSERT_FALSE(err) << err.message();
  const std::string big(100000, 'x');  // compresses well, so the method shows in the size
  ASSERT_FALSE(s->AddStringFile("2", "second layer"));
  ASSERT_FALSE(s->AddStringFile("1", big));
  ASSERT_FALSE(s->AddStringFile("3", ""));
  ASSERT_FALSE(s->AddStringFile("options.json", "{}\n"));
  ASSERT_FALSE(s->Close());

  const auto members = List(path);
  ASSERT_EQ(members.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"2", "second layer"}, {"1", big}, {"3", ""}, {"options.json", "{}\n"}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(members[i].name, want[i].first);
    EXPECT_EQ(members[i].content, want[i].second) << want[i].first;
    EXPECT_EQ(members[i].method, ZIP_CM_DEFLATE) << want[i].first;
  }
  // 100000 stored bytes alone would exceed this bound, so passing it shows the large member really
  // was deflated.
  EXPECT_LT(fs::file_size(path), 2000u);
  // Only the package is left in the folder: no working file.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"part.zip"});
}

// After Close, a second Close is also expected to fail; after reset, the archive still holds only
// the one member added before Close.
TEST(Storage, ThePackageAppearsOnlyWhenClosed) {
  TempDir dir;
  const std::string path = dir / "part.zip";
  auto [s, err] = NewStorage(path);
  ASSERT_FALSE(err);
  ASSERT_FALSE(s->AddStringFile("1", "layer"));
  EXPECT_FALSE(fs::exists(path));
  ASSERT_FALSE(s->Close());
  EXPECT_TRUE(fs::exists(path));
  // A closed package takes nothing more, and says so.
  Error late = s->AddStringFile("2", "late");
  ASSERT_TRUE(late);
  EXPECT_NE(late.message().find("closed"), std::string::npos);
  EXPECT_TRUE(s->Close());
  s.reset();
  EXPECT_EQ(List(path).size(), 1u);
}

// The inner scope ends with the storage still unclosed, which is the case under test.
TEST(Storage, DroppedUnclosedItLeavesNothingAndKeepsAnOlderFile) {
  TempDir dir;
  const std::string path = dir / "part.zip";
  {
    // The older file is written before NewStorage, so the test also shows that opening a storage
    // does not truncate an existing file.
    std::ofstream(path) << "an older package";
    auto [s, err] = NewStorage(path);
    ASSERT_FALSE(err);
    ASSERT_FALSE(s->AddStringFile("1", "layer"));
  }
  EXPECT_EQ(Slurp(path), "an older package");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"part.zip"});
}

// The duplicate is refused at once, with its name in the message, but later adds still succeed;
// the failure comes back at Close as "member 1", and neither the package nor a working file is
// left.
TEST(Storage, AMemberThatCannotBeAddedKeepsThePackageFromBeingWritten) {
  TempDir dir;
  const std::string path = dir / "part.zip";
  auto [s, err] = NewStorage(path);
  ASSERT_FALSE(err);
  ASSERT_FALSE(s->AddStringFile("1", "layer"));
  Error dup = s->AddStringFile("1", "the same layer again");
  ASSERT_TRUE(dup);
  EXPECT_NE(dup.message().find("1"), std::string::npos) << dup.message();
  ASSERT_FALSE(s->AddStringFile("options.json", "{}\n"));
  Error closed = s->Close();
  ASSERT_TRUE(closed);
  EXPECT_NE(closed.message().find("member 1"), std::string::npos) << closed.message();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(dir.Entries().empty());
}

// The failed AddFile reserves nothing: the same member name is added successfully afterwards, and
// the package holds exactly that one member.
TEST(Storage, AFileThatCannotBeReadAddsNothingAndHarmsNothing) {
  TempDir dir;
  const std::string path = dir / "part.zip";
  auto [s, err] = NewStorage(path);
  ASSERT_FALSE(err);
  Error missing = s->AddFile("3d.png", dir / "no-such.png");
  ASSERT_TRUE(missing);
  EXPECT_NE(missing.message().find("no-such.png"), std::string::npos) << missing.message();
  const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\0');
  { std::ofstream(dir / "3d.png", std::ios::binary) << picture; }
  ASSERT_FALSE(s->AddFile("3d.png", dir / "3d.png"));
  ASSERT_FALSE(s->Close());
  const auto members = List(path);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].content, picture);
}

// A folder that does not exist fails in NewStorage itself: no storage, an error naming the full
// path, and nothing created.
TEST(Storage, AnUnwritablePlaceIsReportedAtOnce) {
  TempDir dir;
  const std::string path = dir / "missing-folder/part.zip";
  auto [s, err] = NewStorage(path);
  EXPECT_EQ(s, nullptr);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find(path), std::string::npos) << err.message();
  EXPECT_TRUE(dir.Entries().empty());
}

// TMPDIR is restored right after each NewStorage so a failing assertion cannot leave the override
// in place for later tests.
TEST(Storage, WithoutANameThePackageGoesToTheTemporaryFolder) {
  TempDir dir;
  const char* before = std::getenv("TMPDIR");
  const std::string saved = before ? before : "";
  ::setenv("TMPDIR", dir.Path().c_str(), 1);
  auto [s, err] = NewStorage("");
  if (before) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
  ASSERT_FALSE(err) << err.message();
  const fs::path p = s->Path();
  EXPECT_EQ(p.parent_path(), dir.Path());
  const std::string name = p.filename().string();
  ASSERT_GT(name.size(), 6u);
  EXPECT_EQ(name.substr(0, 6), "export");
  // npos from position 6 means every character after "export" is a digit, for example
  // "export12345".
  EXPECT_EQ(name.find_first_not_of("0123456789", 6), std::string::npos) << name;
  ASSERT_FALSE(s->AddStringFile("1", "layer"));
  ASSERT_FALSE(s->Close());
  EXPECT_EQ(List(p.string()).size(), 1u);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{name});

  // A temporary package that is never finished leaves its name behind free.
  ::setenv("TMPDIR", dir.Path().c_str(), 1);
  // This storage is dropped unclosed; the folder must still hold only the first package.
  auto [dropped, err2] = NewStorage("");
  if (before) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
  ASSERT_FALSE(err2);
  dropped.reset();
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{name});
}

// With umask 022 a newly created file gets mode 0644, and the package is expected to end up with
// exactly that mode.
TEST(Storage, ThePackageGetsTheModeOfANewFile) {
  TempDir dir;
  const std::string path = dir / "part.zip";
  const mode_t mask = ::umask(022);
  auto [s, err] = NewStorage(path);
  ASSERT_FALSE(err);
  ASSERT_FALSE(s->AddStringFile("1", "layer"));
  ASSERT_FALSE(s->Close());
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// There are 8 threads of 40 adds, giving 320 members named 1 to 320; member n holds n * 37 copies
// of 'a' + n % 26, so n = 27 is 999 bytes of 'b'.
TEST(Storage, MembersFromManyThreadsAreAllCompleteAndWhole) {
  TempDir dir;
  const std::string path = dir / "part.zip";
  auto [made, err] = NewStorage(path);
  ASSERT_FALSE(err);
  // A reference is taken because C++17 lambdas cannot capture a structured binding.
  auto& s = made;
  constexpr int kThreads = 8, kEach = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&s, t] {
      for (int k = 0; k < kEach; ++k) {
        const int n = t * kEach + k + 1;
        EXPECT_FALSE(s->AddStringFile(std::to_string(n), std::string(static_cast<size_t>(n) * 37, char('a' + n % 26))));
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_FALSE(s->Close());
  const auto members = List(path);
  ASSERT_EQ(members.size(), size_t{kThreads * kEach});
  // The vector has one slot per name from 1 to 320, with slot 0 unused; a name seen twice fails
  // the EXPECT_FALSE.
  std::vector<bool> seen(kThreads * kEach + 1, false);
  for (const auto& m : members) {
    const int n = std::stoi(m.name);
    EXPECT_FALSE(seen[static_cast<size_t>(n)]);
    seen[static_cast<size_t>(n)] = true;
    EXPECT_EQ(m.content, std::string(static_cast<size_t>(n) * 37, char('a' + n % 26))) << n;
  }
}

// A record type whose broken flag makes its encoder fail.
struct Tagged {
  std::string text;
  bool broken = false;
};

// The test shows that AddStruct stores the bytes this function returns and passes on its Error.
std::pair<std::string, Error> EncodeRecord(const Tagged& t) {
  if (t.broken) return {"", Error("cannot encode")};
  return {"<" + t.text + ">", Error()};
}

// The encoder's error comes back unchanged; unlike a duplicate name, it does not make Close fail.
TEST(Storage, RecordsAreEncodedBeforeTheyAreAddedAndAFailedEncodingAddsNothing) {
  TempDir dir;
  const std::string path = dir / "part.zip";
  auto [s, err] = NewStorage(path);
  ASSERT_FALSE(err);
  ASSERT_FALSE(s->AddStruct("1", Tagged{"one"}));
  Error bad = s->AddStruct("2", Tagged{"two", true});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad.message(), "cannot encode");
  // A failed encoding never reached the archive, so the package is whole.
  ASSERT_FALSE(s->Close());
  const auto members = List(path);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].content, "<one>");
}

}  // namespace
}  // namespace zorv::compress
