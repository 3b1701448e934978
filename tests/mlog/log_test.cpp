/*
 * Tests MemLog. Add joins its values into a message and wraps it in a record with Layer, module,
 * level and msg fields, then hands the record to the sink set by SetSink and keeps a time-stamped
 * copy that Entries returns. The tests fix the exact record text, which levels are printed and
 * which are stored, how repeated records are thinned, the store's size cap, and the store's shape
 * under concurrent Add calls.
 */
#include "mlog/log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace zorv::mlog {
namespace {

// A fresh log whose printed lines are captured.
struct Captured {
  MemLog log;
  std::vector<std::string> printed;
  // The sink appends without a lock, so Captured is only used from a single thread.
  Captured() {
    log.SetSink([this](std::string_view line) { printed.emplace_back(line); });
  }
};

// Drops the timestamp by keeping everything from the first '{'.
std::string StoredRecord(const std::string& stored) {
  // "YYYY-MM-DD hh:mm:ss[.ffffff] {record}"
  return stored.substr(stored.find('{'));
}

// The values are joined with single spaces.
TEST(MemLog, RecordTextAndMessageJoining) {
  Captured c;
  c.log.Add("Slicer", kWarning, "Slicer using following resolutions X:", 100, "Y:", 100, "Z:",
            100);
  ASSERT_EQ(c.printed.size(), 1u);
  EXPECT_EQ(c.printed[0],
            R"({"Layer":"0","module":"Slicer","level":"Warning","msg":"Slicer using following resolutions X: 100 Y: 100 Z: 100"})");
}

// Double quotes become single quotes, and the pair "\r\n" becomes a single ↵.
TEST(MemLog, CleansQuotesAndLineBreaks) {
  Captured c;
  c.log.Add("STL", kError, "bad \"name\"\r\nnext");
  ASSERT_EQ(c.printed.size(), 1u);
  EXPECT_EQ(c.printed[0],
            "{\"Layer\":\"0\",\"module\":\"STL\",\"level\":\"Error\",\"msg\":\"bad 'name'\u21B5next\"}");
}

// A list after other values loses only its closing bracket, while a list that is the whole message
// shows no brackets at all ("4 5").
TEST(MemLog, TrailingListLosesClosingBracket) {
  Captured c;
  c.log.Add("Guard", kNotice, "layers", std::vector<int>{1, 2, 3});
  ASSERT_EQ(c.printed.size(), 1u);
  EXPECT_NE(c.printed[0].find("\"msg\":\"layers [1 2 3\"}"), std::string::npos) << c.printed[0];
  c.log.Add("Guard", kNotice, std::vector<int>{4, 5});
  EXPECT_NE(c.printed[1].find("\"msg\":\"4 5\"}"), std::string::npos) << c.printed[1];
}

// 1e6 prints as "1e+06" and 1.5e-5 as "1.5e-05"; a bool prints as true, an Error as its message,
// and an int8_t as a number rather than a character.
TEST(MemLog, ValueForms) {
  Captured c;
  c.log.Add("M", kNotice, 0.1f, 1e6, 0.0001, 1.5e-5, 2.5, true, Error("boom"), int8_t{-3});
  ASSERT_EQ(c.printed.size(), 1u);
  EXPECT_NE(c.printed[0].find("\"msg\":\"0.1 1e+06 0.0001 1.5e-05 2.5 true boom -3\""),
            std::string::npos)
      << c.printed[0];
}

// Levels from -5 to 0 are printed and stored, 1 and 2 are stored only, and 3 is neither; -5 is
// named "Info", the same as 2.
TEST(MemLog, LevelsDecidePrintingAndStoring) {
  struct Case {
    int8_t level;
    const char* name;
    bool printed;
    bool stored;
  };
  const Case cases[] = {
      {-5, "Info", true, true},   {-2, "Error", true, true}, {-1, "Warning", true, true},
      {0, "Notice", true, true},  {1, "Debug", false, true}, {2, "Info", false, true},
      {3, nullptr, false, false},
  };
  for (const Case& k : cases) {
    Captured c;
    c.log.Add("M", k.level, "text");
    EXPECT_EQ(c.printed.size(), k.printed ? 1u : 0u) << int(k.level);
    auto entries = c.log.Entries();
    ASSERT_EQ(entries.size(), k.stored ? 1u : 0u) << int(k.level);
    if (k.stored) {
      EXPECT_NE(entries[0].find(std::string("\"level\":\"") + k.name + "\""), std::string::npos);
    }
  }
}

// Three identical records print; the fourth is replaced by a Logging notice, and the fifth and
// sixth are dropped. A record differing only in module resets the count, and the store holds the
// same 6 records that were printed.
TEST(MemLog, DuplicateThinning) {
  Captured c;
  for (int i = 0; i < 5; ++i) c.log.Add("Slicer", kWarning, "same");
  ASSERT_EQ(c.printed.size(), 4u);
  const std::string same = R"({"Layer":"0","module":"Slicer","level":"Warning","msg":"same"})";
  EXPECT_EQ(c.printed[0], same);
  EXPECT_EQ(c.printed[1], same);
  EXPECT_EQ(c.printed[2], same);
  EXPECT_EQ(c.printed[3],
            R"({"Layer":"0","module":"Logging","level":"Info","msg":"Suppressing duplicate logs"})");
  c.log.Add("Slicer", kWarning, "same");  // sixth: dropped
  EXPECT_EQ(c.printed.size(), 4u);
  c.log.Add("Other", kWarning, "same");  // differs in module only: new
  c.log.Add("Slicer", kWarning, "same");  // new again after a different record
  ASSERT_EQ(c.printed.size(), 6u);
  EXPECT_EQ(c.printed[5], same);
  EXPECT_EQ(c.log.Entries().size(), 6u);
}

TEST(MemLog, StoreKeepsLast201Lines) {
  MemLog log;
  log.SetSink([](std::string_view) {});
  for (int i = 1; i <= 202; ++i) log.Add("M", kDebug, "line", i);
  auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 201u);
  EXPECT_NE(StoredRecord(entries.front()).find("\"msg\":\"line 2\""), std::string::npos);
  EXPECT_NE(StoredRecord(entries.back()).find("\"msg\":\"line 202\""), std::string::npos);
}

TEST(MemLog, StoredStampShape) {
  MemLog log;
  log.Add("M", kDebug, "x");
  const std::string line = log.Entries().at(0);
  // 2026-12-15 11:23:26[.123456] {...}
  ASSERT_GE(line.size(), 20u);
  EXPECT_EQ(line[4], '-');
  EXPECT_EQ(line[7], '-');
  EXPECT_EQ(line[10], ' ');
  EXPECT_EQ(line[13], ':');
  // The stamp runs up to the first space after the time; any fraction has at most 6 digits, with
  // trailing zeros trimmed.
  const std::string stamp = line.substr(0, line.find(' ', 11));
  if (stamp.size() > 19) {
    EXPECT_EQ(stamp[19], '.');
    EXPECT_NE(stamp.back(), '0');
    EXPECT_LE(stamp.size(), 26u);
  }
}

// Eight threads each add 500 records alternating between "a" and "b" with suffix 0 or 1, so
// duplicate runs both form and break under interleaving. The sink counter is atomic because the
// sink is called from many threads.
TEST(MemLog, ConcurrentDuplicatesKeepStoreConsistent) {
  MemLog log;
  std::atomic<int> printed{0};
  log.SetSink([&](std::string_view) { printed++; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 500; ++i) log.Add("M", kNotice, i % 3 == 0 ? "a" : "b", t % 2);
    });
  }
  for (auto& th : threads) th.join();
  auto entries = log.Entries();
  EXPECT_LE(entries.size(), MemLog::kMaxEntries);
  EXPECT_GT(entries.size(), 0u);
  // Every stored entry must be a whole record, never a fragment of two interleaved ones.
  for (const auto& e : entries) {
    EXPECT_EQ(e.back(), '}');
    EXPECT_NE(e.find("{\"Layer\":\"0\""), std::string::npos);
  }
}

}  // namespace
}  // namespace zorv::mlog
