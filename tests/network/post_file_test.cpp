#include "network/post_file.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "mlog/log.h"
#include "network/address.h"
#include "network/http_server_helpers.h"

namespace zorv::network {
namespace {

using testing::TinyHttpServer;

// Printed log lines, captured from any thread.
class CapturedLog {
 public:
  CapturedLog() {
    mlog::Log().SetSink([this](std::string_view l) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(l);
    });
  }
  ~CapturedLog() { mlog::Log().SetSink(nullptr); }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 37 + i / 251) & 0xff);
  return v;
}

std::string Base(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

TEST(PostFile, BodyArrivesAsOctetStream) {
  CapturedLog log;
  TinyHttpServer server(1);
  const std::vector<uint8_t> body = Pattern(300000);  // zero bytes included
  ASSERT_FALSE(PostFile(Base(server.port()) + "/frames/12.png", body));
  WaitUploads();

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.head.substr(0, r.head.find("\r\n")), "POST /frames/12.png HTTP/1.1");
  EXPECT_EQ(testing::HeaderValue(r.head, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(testing::HeaderValue(r.head, "Content-Length"), "300000");
  EXPECT_EQ(testing::HeaderValue(r.head, "Expect"), "");
  EXPECT_EQ(testing::HeaderValue(r.head, "Transfer-Encoding"), "");
  ASSERT_EQ(r.body.size(), body.size());
  EXPECT_TRUE(std::equal(body.begin(), body.end(), r.body.begin(),
                         [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
  EXPECT_TRUE(log.Lines().empty());
}

TEST(PostFile, TextBodyAndEmptyBody) {
  CapturedLog log;
  TinyHttpServer server(2);
  ASSERT_FALSE(PostFile(Base(server.port()) + "/area/3", std::string(R"({"AreaCount":2})")));
  WaitUploads();
  ASSERT_FALSE(PostFile(Base(server.port()) + "/empty", std::vector<uint8_t>{}));
  WaitUploads();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"AreaCount":2})");
  EXPECT_EQ(testing::HeaderValue(requests[1].head, "Content-Length"), "0");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_TRUE(log.Lines().empty());
}

TEST(PostFile, ManyUploadsAllArrive) {
  constexpr int kCount = 24;
  TinyHttpServer server(kCount);
  for (int i = 0; i < kCount; ++i) {
    ASSERT_FALSE(PostFile(Base(server.port()) + "/" + std::to_string(i), std::to_string(i)));
  }
  WaitUploads();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), size_t{kCount});
  std::vector<bool> seen(kCount);
  for (const auto& r : requests) seen[static_cast<size_t>(std::stoi(r.body))] = true;
  for (int i = 0; i < kCount; ++i) EXPECT_TRUE(seen[static_cast<size_t>(i)]) << i;
}

TEST(PostFile, CredentialsAreSentButNeverLogged) {
  CapturedLog log;
  TinyHttpServer server(1);
  ASSERT_FALSE(PostFile("http://alice:s3cretPW@127.0.0.1:" + std::to_string(server.port()) + "/x",
                        std::string("body")));
  WaitUploads();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The request carries them: base64 of "alice:s3cretPW".
  EXPECT_EQ(testing::HeaderValue(requests[0].head, "Authorization"), "Basic YWxpY2U6czNjcmV0UFc=");
  EXPECT_TRUE(log.Lines().empty());
}

TEST(PostFile, UnreachableServerIsLoggedWithoutUserInfo) {
  CapturedLog log;
  const uint16_t port = testing::UnusedPort();
  const std::string address =
      "http://alice:s3cretPW@127.0.0.1:" + std::to_string(port) + "/frames/1.png";
  // The caller hears of success at once; the failure is the upload's own.
  EXPECT_FALSE(PostFile(address, Pattern(1000)));
  WaitUploads();
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0];
  EXPECT_NE(line.find(R"("module":"Network","level":"Error","msg":"HTTP request failed)"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("127.0.0.1:" + std::to_string(port) + "/frames/1.png"), std::string::npos)
      << line;
  EXPECT_EQ(line.find("s3cretPW"), std::string::npos) << line;
  EXPECT_EQ(line.find("alice"), std::string::npos) << line;
}

TEST(PostFile, ShortResponseBodyIsLoggedWithBytesRead) {
  CapturedLog log;
  TinyHttpServer server(1, TinyHttpServer::Reply::kTruncated);
  ASSERT_FALSE(PostFile("http://bob:hunter22@127.0.0.1:" + std::to_string(server.port()) + "/a",
                        std::string("data")));
  WaitUploads();
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("level":"Error","msg":"Error fetching data 10 Post )"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[0].find("hunter22"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("bob"), std::string::npos) << lines[0];
}

TEST(PostFile, OnlyWebAddressesAreUsed) {
  CapturedLog log;
  EXPECT_FALSE(PostFile("file:///tmp/zorv-post-file-test", std::string("x")));
  WaitUploads();
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("HTTP request failed"), std::string::npos) << lines[0];
}

TEST(Address, UserInfoIsFoundAndStripped) {
  struct Case {
    const char* address;
    const char* info;
    const char* stripped;
  };
  const Case cases[] = {
      {"http://host/x", "", "http://host/x"},
      {"http://user:pw@host:8080/x", "user:pw", "http://host:8080/x"},
      {"https://user@host", "user", "https://host"},
      {"http://us:p@ss@host/a@b", "us:p@ss", "http://host/a@b"},
      {"http://host/path?mail=a@b", "", "http://host/path?mail=a@b"},
      {"http://host#frag@x", "", "http://host#frag@x"},
      {"user:pw@host/x", "user:pw", "host/x"},
      {"host/x?u=http://a:b@c", "", "host/x?u=http://a:b@c"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(UserInfo(c.address), c.info);
    EXPECT_EQ(StripUserInfo(c.address), c.stripped);
  }
}

TEST(Address, ScrubRemovesCredentialsFromText) {
  const std::string address = "http://alice:pw1234@host/x";
  EXPECT_EQ(ScrubUserInfo("failed for alice:pw1234@host, pw1234 rejected", address),
            "failed for ***@host, *** rejected");
  EXPECT_EQ(ScrubUserInfo("nothing here", "http://host/x"), "nothing here");
}

}  // namespace
}  // namespace zorv::network
