#include "setting/json_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "log_capture.h"

namespace zorv::setting {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TempDir {
  fs::path path = fs::path(::testing::TempDir()) / ("json_file_" + std::to_string(::getpid()));
  TempDir() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

TEST(IndentedJSON, OneTabPerLevelAndNoFinalLineEnd) {
  Json j;
  j["A"] = Json::array({1, 2});
  j["B"] = Json::object({{"C", "x"}});
  j["D"] = Json::array();
  EXPECT_EQ(IndentedJSON(j),
            "{\n\t\"A\": [\n\t\t1,\n\t\t2\n\t],\n\t\"B\": {\n\t\t\"C\": \"x\"\n\t},\n\t\"D\": []\n}");
}

TEST(SaveJSON, WritesTheWholeFileAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path p = dir.path / "a.json";
  std::ofstream(p) << "an older, longer content that must go";
  Json j;
  j["K"] = 1;
  ASSERT_FALSE(SaveJSON(p.string(), j));
  EXPECT_EQ(ReadFile(p), "{\n\t\"K\": 1\n}");
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path)) {
    ++files;
    EXPECT_EQ(e.path().filename(), "a.json");
  }
  EXPECT_EQ(files, 1u);
  // Created for everyone the process's mask lets in.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(SaveJSON, AFailureIsLoggedWithThePathAndReturned) {
  test::LogCapture log;
  TempDir dir;
  const std::string p = (dir.path / "missing" / "a.json").string();
  const Error err = SaveJSON(p, Json::object());
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find(p), std::string::npos) << err.message();
  EXPECT_TRUE(log.Has("JSON", "Error", "Could Not Write to JSON File " + p));
  EXPECT_FALSE(fs::exists(p));
}

TEST(SaveJSON, TextThatIsNotUTF8FailsToEncode) {
  test::LogCapture log;
  TempDir dir;
  const std::string p = (dir.path / "a.json").string();
  Json j;
  j["K"] = std::string("\xff\xfe");
  EXPECT_TRUE(SaveJSON(p, j));
  EXPECT_TRUE(log.Has("JSON", "Error", "Could Not Encode JSON file " + p));
  EXPECT_FALSE(fs::exists(p));
}

}  // namespace
}  // namespace zorv::setting
