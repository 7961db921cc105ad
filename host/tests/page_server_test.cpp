#include "page_server.hpp"

#include "test_support.hpp"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

const std::string kPage = "<!DOCTYPE html><title>page</title>" + std::string(3000, 'p');
const std::string kIcon = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(500, '\0');

class Served : public ::testing::Test {
protected:
  void SetUp() override {
    port_ = server_.bind(0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.serve(); });
    // stop() in TearDown only reaches a server that has started serving.
    while (!server_.running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    server_.stop();
    thread_.join();
  }
  veq::PageServer server_{kPage, kIcon};
  int port_ = 0;
  std::thread thread_;
};

TEST_F(Served, AnswersEveryPathWithThePageAndOnlyIconPngWithTheIcon) {
  struct Case {
    const char *method;
    const char *path;
    const char *type;
    const std::string *body; // nullptr: no body (HEAD)
  };
  const Case cases[] = {
      {"GET", "/", "text/html; charset=utf-8", &kPage},
      {"GET", "/index.html", "text/html; charset=utf-8", &kPage},
      {"GET", "/x?y=1", "text/html; charset=utf-8", &kPage},
      {"GET", "/a/b/c.js", "text/html; charset=utf-8", &kPage},
      {"POST", "/", "text/html; charset=utf-8", &kPage},
      {"PUT", "/anything", "text/html; charset=utf-8", &kPage},
      {"DELETE", "/", "text/html; charset=utf-8", &kPage},
      {"HEAD", "/", "text/html; charset=utf-8", nullptr},
      {"GET", "/icon.png", "image/png", &kIcon},
      {"GET", "/icon.png?v=2", "image/png", &kIcon},
      {"POST", "/icon.png", "image/png", &kIcon},
      {"GET", "/ICON.PNG", "text/html; charset=utf-8", &kPage},
      {"GET", "/icon.png/", "text/html; charset=utf-8", &kPage},
      {"GET", "/iconxpng", "text/html; charset=utf-8", &kPage},
  };
  // Only what the transport itself needs may come besides the type.
  const std::set<std::string> transport = {"Content-Length", "Keep-Alive", "Connection",
                                           "Accept-Ranges"};
  httplib::Client client("127.0.0.1", port_);
  client.set_decompress(false);
  // A browser offers compression; the page must still come as it is held.
  const httplib::Headers offer = {{"Accept-Encoding", "gzip, deflate, br"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    req.headers = offer;
    if (req.method == "POST" || req.method == "PUT")
      req.body = "a=1";
    const auto res = client.send(req);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
    EXPECT_EQ(res->body, c.body ? *c.body : std::string());
    for (const auto &[name, value] : res->headers) {
      if (name != "Content-Type") {
        EXPECT_TRUE(transport.count(name)) << name << ": " << value;
      }
    }
  }
}

// The listener is bound to 127.0.0.1 itself, not to every address: the socket's own
// address says so, and another loopback address (127.0.0.2, still this machine) is
// refused. Traffic stays on the loopback range.
TEST_F(Served, IsBoundToLoopbackOnly) {
  bool found = false;
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port_);
  while (std::getline(tcp, line)) {
    // sl local_address rem_address st …; state 0A is LISTEN.
    std::istringstream in(line);
    std::string sl, local, remote, state;
    in >> sl >> local >> remote >> state;
    if (state == "0A" && local.size() > 8 && local.substr(9) == wanted + 9) {
      EXPECT_EQ(local, wanted);
      found = true;
    }
  }
  EXPECT_TRUE(found) << "no listener on port " << port_;

  httplib::Client other("127.0.0.2", port_);
  other.set_connection_timeout(2);
  EXPECT_FALSE(other.Get("/"));
  httplib::Client own("127.0.0.1", port_);
  EXPECT_TRUE(own.Get("/"));
}

} // namespace
