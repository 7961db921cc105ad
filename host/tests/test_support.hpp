// Small helpers shared by the host tests: listening sockets that make a port
// busy, a run of free ports, a raw HTTP client, and a temporary folder.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace veq::test {

// The address of port on 127.0.0.1, or on another loopback address.
inline sockaddr_in loopback(int port, uint32_t address = INADDR_LOOPBACK) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(address);
  return a;
}

// A socket listening on 127.0.0.1:port for as long as it lives. shared sets
// SO_REUSEADDR and SO_REUSEPORT, as a program that allows sharing would.
class Listener {
public:
  explicit Listener(int port, bool shared = false) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    if (shared) {
      ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    }
    const sockaddr_in a = loopback(port);
    ok_ =
        ::bind(fd_, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0;
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener &) = delete;
  Listener &operator=(const Listener &) = delete;
  bool ok() const { return ok_; }

private:
  int fd_ = -1;
  bool ok_ = false;
};

// The first port of `count` consecutive ports that are free right now, away
// from the range the real program scans and from the ephemeral range.
inline int free_ports(int count) {
  for (int first = 20000 + (::getpid() % 400) * 20; first < 32000; first += count + 7) {
    bool all = true;
    for (int p = first; p < first + count && all; ++p)
      all = Listener(p).ok();
    if (all)
      return first;
  }
  ADD_FAILURE() << "no run of free ports";
  return 0;
}

// One answer as it came over the wire.
struct RawResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The value of the one header named so (case-insensitive), "" when absent.
  std::string header(std::string_view name) const {
    for (const auto &[n, v] : headers)
      if (n.size() == name.size() &&
          std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          }))
        return v;
    return "";
  }
};

// A client connection to 127.0.0.1:port that sends bytes as given, so that
// requests no ordinary client would make can be made. Reads wait at most
// `wait` seconds (a generous bound against a hung test, not a timing claim).
class RawClient {
public:
  explicit RawClient(int port, int wait = 20) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{wait, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const sockaddr_in a = loopback(port);
    ok_ = ::connect(fd_, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient &) = delete;
  RawClient &operator=(const RawClient &) = delete;
  bool ok() const { return ok_; }

  // Sends all of bytes; false once the server has closed or reset.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0)
        return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads one answer; head_only for the answer to a HEAD. Nothing when the
  // connection ends (or the wait runs out) before a whole answer came.
  std::optional<RawResponse> read(bool head_only = false) {
    std::size_t end;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos)
      if (!fill())
        return std::nullopt;
    RawResponse r;
    std::istringstream head(in_.substr(0, end + 2));
    in_.erase(0, end + 4);
    std::string line;
    std::getline(head, line);
    if (line.rfind("HTTP/1.", 0) != 0 || line.size() < 12)
      return std::nullopt;
    r.status = std::atoi(line.c_str() + 9);
    while (std::getline(head, line) && line != "\r") {
      const auto colon = line.find(':');
      if (colon == std::string::npos)
        return std::nullopt;
      auto value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      if (!value.empty() && value.back() == '\r')
        value.pop_back();
      r.headers.emplace_back(line.substr(0, colon), value);
    }
    if (head_only || r.status == 100)
      return r;
    if (r.header("Transfer-Encoding") == "chunked") {
      // Chunks up to the empty one; nothing when the connection ends before it.
      for (;;) {
        std::size_t eol;
        while ((eol = in_.find("\r\n")) == std::string::npos)
          if (!fill())
            return std::nullopt;
        const std::size_t n = std::stoull(in_.substr(0, eol), nullptr, 16);
        while (in_.size() < eol + 2 + n + 2)
          if (!fill())
            return std::nullopt;
        r.body += in_.substr(eol + 2, n);
        in_.erase(0, eol + 2 + n + 2);
        if (n == 0)
          return r;
      }
    }
    const std::string length = r.header("Content-Length");
    if (length.empty()) {
      while (fill()) {
      }
      r.body = std::move(in_);
      in_.clear();
      return r;
    }
    const std::size_t n = std::stoull(length);
    while (in_.size() < n)
      if (!fill())
        return std::nullopt;
    r.body = in_.substr(0, n);
    in_.erase(0, n);
    return r;
  }

  // Waits until what has arrived holds text; false when the connection ends first.
  bool received(const std::string &text) {
    while (in_.find(text) == std::string::npos)
      if (!fill())
        return false;
    return true;
  }

  // Whether the server ends the connection (end of stream or reset) with
  // nothing more sent.
  bool closed() {
    char c;
    const auto n = ::recv(fd_, &c, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

private:
  bool fill() {
    char buf[65536];
    const auto n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0)
      return false;
    in_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool ok_ = false;
  std::string in_;
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
  TempDir() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("veq-test-" + std::to_string(::getpid()) + "-" + info->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path &path() const { return path_; }

private:
  std::filesystem::path path_;
};

inline std::optional<std::string> slurp(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spill(const std::filesystem::path &p, const std::string &text) {
  std::ofstream(p, std::ios::binary) << text;
}

} // namespace veq::test
