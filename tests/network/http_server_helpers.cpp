#include "network/http_server_helpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace zorv::network::testing {
namespace {

constexpr int kWaitMs = 10000;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, kWaitMs) > 0;
}

void SendAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    const ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string HeaderValue(const std::string& head, const std::string& name) {
  const std::string lower = Lower(head);
  const std::string key = "\r\n" + Lower(name) + ":";
  const size_t pos = lower.find(key);
  if (pos == std::string::npos) return {};
  size_t start = pos + key.size();
  const size_t end = head.find("\r\n", start);
  while (start < end && head[start] == ' ') ++start;
  return head.substr(start, end - start);
}

TinyHttpServer::TinyHttpServer(int max_requests, Reply reply) : reply_(reply) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listen_fd_, 64);
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this, max_requests] { Serve(max_requests); });
}

TinyHttpServer::~TinyHttpServer() {
  thread_.join();
  ::close(listen_fd_);
}

std::vector<Request> TinyHttpServer::Requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

void TinyHttpServer::Serve(int max_requests) {
  for (int i = 0; i < max_requests; ++i) {
    if (!Readable(listen_fd_)) return;  // nobody came: stop
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    Handle(fd);
    ::close(fd);
  }
}

void TinyHttpServer::Handle(int fd) {
  Request req;
  std::string data;
  char buf[65536];
  size_t head_end = std::string::npos;
  size_t want = 0;
  for (;;) {
    if (head_end != std::string::npos && data.size() >= head_end + 4 + want) break;
    if (!Readable(fd)) return;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    data.append(buf, static_cast<size_t>(n));
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        req.head = data.substr(0, head_end + 2);
        const std::string length = HeaderValue(req.head, "Content-Length");
        want = length.empty() ? 0 : std::stoul(length);
      }
    }
  }
  req.body = data.substr(head_end + 4, want);
  {
    std::lock_guard lock(mu_);
    requests_.push_back(std::move(req));
  }
  if (reply_ == Reply::kOk) {
    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nthanks");
  } else {
    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789");
  }
}

uint16_t UnusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace zorv::network::testing
