#include "network/post_file.h"

#include <curl/curl.h>

#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "mlog/log.h"
#include "network/address.h"
#include "network/curl_handle.h"

namespace zorv::network {
namespace {

constexpr std::string_view kModule = "Network";

// The bytes of one upload, kept in whichever container the caller had, so
// nothing is copied.
struct Body {
  std::vector<uint8_t> bytes;
  std::string text;
  bool is_text = false;

  const char* data() const {
    return is_text ? text.data() : reinterpret_cast<const char*>(bytes.data());
  }
  size_t size() const { return is_text ? text.size() : bytes.size(); }
};

// Uploads in flight. Each thread reports itself finished at its end; finished
// threads are joined by the next PostFile, the rest by WaitUploads or, at the
// latest, when the process exits.
class Registry {
 public:
  Registry() {
    // The log must outlive every upload that may still write to it at exit;
    // statics are destroyed in reverse order of construction.
    mlog::Log();
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }
  ~Registry() {
    WaitAll();
    curl_global_cleanup();
  }

  template <typename F>
  void Start(F&& work) {
    Reap();
    std::lock_guard lock(mu_);
    // The thread cannot report itself finished before it is registered: it
    // needs the lock held here.
    std::thread t([this, work = std::forward<F>(work)]() mutable {
      work();
      std::lock_guard done(mu_);
      finished_.push_back(std::this_thread::get_id());
    });
    const auto id = t.get_id();
    running_.emplace(id, std::move(t));
  }

  void WaitAll() {
    for (;;) {
      std::vector<std::thread> all;
      {
        std::lock_guard lock(mu_);
        for (auto& [id, t] : running_) all.push_back(std::move(t));
        running_.clear();
        finished_.clear();
      }
      if (all.empty()) return;
      for (auto& t : all) t.join();
    }
  }

 private:
  void Reap() {
    std::vector<std::thread> done;
    {
      std::lock_guard lock(mu_);
      for (const auto& id : finished_) {
        auto it = running_.find(id);
        if (it == running_.end()) continue;
        done.push_back(std::move(it->second));
        running_.erase(it);
      }
      finished_.clear();
    }
    for (auto& t : done) t.join();
  }

  std::mutex mu_;
  std::unordered_map<std::thread::id, std::thread> running_;
  std::vector<std::thread::id> finished_;
};

Registry& Uploads() {
  static Registry registry;
  return registry;
}

struct Received {
  size_t bytes = 0;
};

size_t DropResponse(char*, size_t size, size_t nmemb, void* user) {
  static_cast<Received*>(user)->bytes += size * nmemb;
  return size * nmemb;
}

// The failure text: curl's detailed message when it gave one, else the
// generic text of the code, with any credentials removed.
std::string FailureText(CURLcode code, const char* detail, const std::string& address) {
  std::string text = "Post \"" + StripUserInfo(address) + "\": ";
  text.append(detail[0] ? detail : curl_easy_strerror(code));
  return ScrubUserInfo(std::move(text), address);
}

void Upload(const std::string& address, const Body& body) {
  CurlEasy curl(curl_easy_init());
  if (!curl) {
    mlog::Add(kModule, mlog::kError, "HTTP request failed",
              "Post \"" + StripUserInfo(address) + "\": cannot create a request");
    return;
  }
  CurlList headers(curl_slist_append(nullptr, "Content-Type: application/octet-stream"));
  // Without an empty Expect header curl waits up to a second for a
  // "100 Continue" before sending larger bodies.
  if (headers) curl_slist_append(headers.get(), "Expect:");

  char detail[CURL_ERROR_SIZE] = {};
  Received received;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, DropResponse);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  // Uploads are waited for before the job returns, so a silent server must
  // not hold the program forever.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);

  const CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) return;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status == 0) {
    // No response arrived: the request itself failed.
    mlog::Add(kModule, mlog::kError, "HTTP request failed", FailureText(code, detail, address));
  } else {
    // The server answered, but its body could not be read to the end.
    mlog::Add(kModule, mlog::kError, "Error fetching data", received.bytes,
              FailureText(code, detail, address));
  }
}

Error Start(const std::string& address, Body body) {
  try {
    Uploads().Start([address, body = std::move(body)] { Upload(address, body); });
  } catch (const std::system_error& e) {
    const std::string text = "Post \"" + StripUserInfo(address) + "\": " + e.what();
    mlog::Add(kModule, mlog::kError, "HTTP request failed", text);
    return Error(text);
  }
  return Error();
}

}  // namespace

Error PostFile(const std::string& address, std::vector<uint8_t> body) {
  Body b;
  b.bytes = std::move(body);
  return Start(address, std::move(b));
}

Error PostFile(const std::string& address, std::string body) {
  Body b;
  b.text = std::move(body);
  b.is_text = true;
  return Start(address, std::move(b));
}

void WaitUploads() { Uploads().WaitAll(); }

}  // namespace zorv::network
