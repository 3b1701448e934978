/*
 * Tests ZipReader on archives made by WriteZip, some damaged afterwards with WriteBytes or
 * ClaimSize. Open must report a failure as the path, then ": ", then a non-empty reason. Stat
 * gives each member's name exactly as stored and sets Directory for the entry named with a
 * trailing '/'. Read takes a byte limit and fails rather than return more than that limit, even
 * when the archive understates a member's size.
 */
#include "compress/zip_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "compress/zip_builder.h"
#include "slicer/renderer/img/temp_dir.h"

namespace zorv::compress {
namespace {

using img::testing::TempDir;
using zorv::testing::ClaimSize;
using zorv::testing::ReadBytes;
using zorv::testing::WriteBytes;
using zorv::testing::WriteZip;

TEST(ZipReader, ReadsMembersByIndexWithTheirNames) {
  TempDir dir;
  const std::string path = dir / "p.zip";
  // The names are kept exactly as stored, with "../x" unchanged, and "folder/" is the only
  // directory entry.
  ASSERT_TRUE(WriteZip(path, {{"1", "one"}, {"../x", "out"}, {"folder/", ""}, {"options.json", "{}"}}));
  auto [r, err] = ZipReader::Open(path);
  ASSERT_FALSE(err) << err.message();
  ASSERT_EQ(r.Count(), 4u);
  const char* names[] = {"1", "../x", "folder/", "options.json"};
  for (uint64_t i = 0; i < 4; ++i) {
    auto [m, serr] = r.Stat(i);
    ASSERT_FALSE(serr);
    EXPECT_EQ(m.Name, names[i]);
    EXPECT_EQ(m.Directory, i == 2);
  }
  // A limit of 3 equals the member's size, so the read succeeds.
  auto [one, rerr] = r.Read(0, 3);
  ASSERT_FALSE(rerr) << rerr.message();
  EXPECT_EQ(one, "one");
}

TEST(ZipReader, FilesThatAreNoArchiveNameTheFileAndTheReason) {
  TempDir dir;
  const std::string whole = dir / "whole.zip";
  ASSERT_TRUE(WriteZip(whole, {{"1", std::string(5000, 'a')}, {"2", "two"}}));
  const std::string bytes = ReadBytes(whole);

  struct Case {
    std::string what;
    std::string content;
  };
  // Each case overwrites the same file; the two cut cases are prefixes of a valid two-member
  // archive.
  const Case cases[] = {
      {"empty", ""},
      {"text", "solid cube\nendsolid\n"},
      {"cut in the directory", bytes.substr(0, bytes.size() - 30)},
      {"cut in the data", bytes.substr(0, bytes.size() / 2)},
      {"only a signature", "PK\x03\x04"},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "broken.zip";
    WriteBytes(path, c.content);
    auto [r, err] = ZipReader::Open(path);
    ASSERT_TRUE(err) << c.what;
    // rfind at position 0 returning 0 means the message begins with the path and ": ".
    EXPECT_EQ(err.message().rfind(path + ": ", 0), 0u) << err.message();
    EXPECT_GT(err.message().size(), path.size() + 2) << c.what;
  }
  auto [missing, err] = ZipReader::Open(dir / "none.zip");
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("none.zip"), std::string::npos);
}

TEST(ZipReader, ReadsAreBoundedWhateverTheArchiveClaims) {
  TempDir dir;
  const std::string path = dir / "p.zip";
  const std::string content(1000, 'z');
  ASSERT_TRUE(WriteZip(path, {{"1", content}}));
  {
    auto [r, err] = ZipReader::Open(path);
    ASSERT_FALSE(err);
    // Exactly at the limit is fine; one byte less is refused before reading.
    EXPECT_FALSE(r.Read(0, 1000).second);
    auto [none, big] = r.Read(0, 999);
    ASSERT_TRUE(big);
    // The refusal names the member's real size.
    EXPECT_NE(big.message().find("1000 bytes"), std::string::npos) << big.message();
  }
  // The member claims 10 bytes but holds 1000: the read stops at the limit
  // (or libzip notices the lie first); either way nothing beyond it is kept.
  ClaimSize(path, 10);
  auto [r, err] = ZipReader::Open(path);
  ASSERT_FALSE(err) << err.message();
  // A limit of 100 lies above the claimed 10 bytes but below the 1000 actually stored.
  auto [data, lie] = r.Read(0, 100);
  EXPECT_TRUE(lie);
  // On failure no partial data is returned.
  EXPECT_TRUE(data.empty());
}

}  // namespace
}  // namespace zorv::compress
