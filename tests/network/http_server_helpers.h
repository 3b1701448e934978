#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorv::network::testing {

// One request as the server saw it.
struct Request {
  std::string head;  // request line and headers, up to the blank line
  std::string body;
};

// A tiny HTTP server on 127.0.0.1 for tests. It serves up to max_requests
// connections, one request each, and stops by itself after that or when no
// client comes for a few seconds; the destructor waits for it.
class TinyHttpServer {
 public:
  enum class Reply {
    kOk,         // 200 with a short body
    kTruncated,  // promises 100 body bytes, sends 10 and hangs up
  };

  explicit TinyHttpServer(int max_requests, Reply reply = Reply::kOk);
  ~TinyHttpServer();
  TinyHttpServer(const TinyHttpServer&) = delete;
  TinyHttpServer& operator=(const TinyHttpServer&) = delete;

  uint16_t port() const { return port_; }
  std::vector<Request> Requests();

 private:
  void Serve(int max_requests);
  void Handle(int fd);

  int listen_fd_ = -1;
  uint16_t port_ = 0;
  Reply reply_;
  std::mutex mu_;
  std::vector<Request> requests_;
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
uint16_t UnusedPort();

// Header value of name in a request head (case-insensitive name), or empty.
std::string HeaderValue(const std::string& head, const std::string& name);

}  // namespace zorv::network::testing
