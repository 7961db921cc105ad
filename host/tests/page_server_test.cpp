#include "page_server.hpp"

#include "test_support.hpp"

#include <httplib.h>

#include <ifaddrs.h>
#include <net/if.h>

#include <set>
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

// Only the loopback interface is served; every other address of the machine
// is refused.
TEST_F(Served, IsNotReachableOnOtherAddresses) {
  ifaddrs *list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  int tried = 0;
  for (ifaddrs *a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK))
      continue;
    char host[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(a->ifa_addr)->sin_addr, host,
                sizeof host);
    httplib::Client client(host, port_);
    client.set_connection_timeout(2);
    EXPECT_FALSE(client.Get("/")) << host;
    ++tried;
  }
  ::freeifaddrs(list);
  if (tried == 0)
    GTEST_SKIP() << "no address besides loopback";
}

} // namespace
