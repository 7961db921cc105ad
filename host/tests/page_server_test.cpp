#include "page_server.hpp"

#include "json_nesting.hpp"

#include "test_support.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace veq::test;

namespace {

const std::string kPage = "<!DOCTYPE html><title>page</title>" + std::string(3000, 'p');
const std::string kIcon = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(500, '\0');
const std::string kHtml = "text/html; charset=utf-8";

// A server on a port of its own, serving on its workers for the test's life.
class Serving {
public:
  explicit Serving(veq::ServerLimits limits = {}, veq::VeqRoutes *routes = nullptr) {
    auto listener = veq::LoopbackListener::open(0);
    EXPECT_TRUE(listener);
    server_ = std::make_unique<veq::PageServer>(kPage, kIcon, std::move(*listener), limits);
    server_->set_veq_routes(routes);
    thread_ = std::thread([this] { server_->serve(); });
  }
  ~Serving() {
    server_->stop();
    thread_.join();
  }
  int port() const { return server_->port(); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
  // "GET <target>" with our own Host and the extra header lines given.
  std::string get(const std::string &target, const std::string &extra = "",
                  const std::string &method = "GET") const {
    return method + " " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra + "\r\n";
  }
  // One request on a connection of its own, and its answer.
  std::optional<RawResponse> ask(const std::string &request, bool head_only = false) const {
    RawClient c(port());
    if (!c.send(request))
      return std::nullopt;
    return c.read(head_only);
  }

private:
  std::unique_ptr<veq::PageServer> server_;
  std::thread thread_;
};

// Expects the whole page (or icon) as the answer, with nothing but the
// transport's own headers besides its type (and, from a server with a store,
// the page's mark of it).
void expect_whole(const std::optional<RawResponse> &res, const std::string &type,
                  const std::string *body) {
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->header("Content-Type"), type);
  if (body) {
    EXPECT_EQ(res->body, *body);
  }
  const std::set<std::string> allowed = {"Content-Type", "Content-Length", "Connection",
                                         "X-Veq-Store"};
  for (const auto &[name, value] : res->headers)
    EXPECT_TRUE(allowed.count(name)) << name << ": " << value;
}

// A refusal: the status, no body, and the connection ends.
void expect_refused(RawClient &c, int status) {
  const auto res = c.read();
  ASSERT_TRUE(res) << "no answer";
  EXPECT_EQ(res->status, status);
  EXPECT_EQ(res->body, "");
  EXPECT_EQ(res->header("Content-Length"), "0");
  EXPECT_TRUE(c.closed());
}

TEST(PageServer, AnswersEveryPathAndMethodWithThePageAndOnlyIconPngWithTheIcon) {
  struct Case {
    const char *method;
    const char *target;
    const std::string *body; // the page or the icon
    const char *extra;       // more header lines, and a body
  };
  const Case cases[] = {
      {"GET", "/", &kPage, ""},
      {"GET", "/index.html", &kPage, ""},
      {"GET", "/x?y=1", &kPage, ""},
      {"GET", "/a/b/c.js", &kPage, ""},
      {"POST", "/", &kPage, "Content-Length: 3\r\n\r\na=1"},
      {"POST", "/", &kPage, ""},
      {"PUT", "/anything", &kPage, ""},
      {"DELETE", "/", &kPage, ""},
      {"OPTIONS", "/", &kPage, ""},
      {"PATCH", "/p", &kPage, "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
      {"BREW", "/", &kPage, ""},
      {"GET", "/icon.png", &kIcon, ""},
      {"GET", "/icon.png?v=2", &kIcon, ""},
      {"POST", "/icon.png", &kIcon, ""},
      {"GET", "/ICON.PNG", &kPage, ""},
      {"GET", "/icon.png/", &kPage, ""},
      {"GET", "/iconxpng", &kPage, ""},
      {"GET", "/.veq", &kPage, ""},
      {"GET", "/%2Eveq/record", &kPage, ""},
      {"GET", "/a/.veq/record", &kPage, ""},
  };
  Serving s;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    // A browser offers compression; the page must still come as it is held.
    std::string request = s.get(c.target, "Accept-Encoding: gzip, deflate, br\r\n", c.method);
    const std::string extra = c.extra;
    if (!extra.empty()) {
      request.resize(request.size() - 2); // before the blank line
      request += extra;
    }
    expect_whole(s.ask(request), c.body == &kIcon ? "image/png" : kHtml, c.body);
  }
  // HEAD: the length of the page, no body.
  const auto head = s.ask(s.get("/", "", "HEAD"), /*head_only=*/true);
  expect_whole(head, kHtml, nullptr);
  EXPECT_EQ(head->header("Content-Length"), std::to_string(kPage.size()));
}

// No byte past a body ever leaves: Range is ignored and the whole body comes
// with 200, whatever the range asks.
TEST(PageServer, RangeIsIgnoredAndOnlyTheWholeBodyIsSent) {
  const std::string ranges[] = {
      "bytes=10-20",                  // inside
      "bytes=3000-4000",              // straddling the end of the page
      "bytes=385000-386000",          // past the end
      "bytes=99999999-",              // open, far past the end
      "bytes=-500",                   // suffix
      "bytes=-99999999",              // suffix longer than the body
      "bytes=0-1,5-9,3030-3040",      // several
      "bytes=0-18446744073709551615", // the largest number
      "bytes=18446744073709551616-",  // past it
      "bytes=abc",
      "items=0-1",
      "bytes=-0",
      "bytes", // garbage
  };
  Serving s;
  for (const auto &r : ranges) {
    for (const auto *path : {"/", "/icon.png"}) {
      SCOPED_TRACE(std::string(path) + " " + r);
      const bool icon = std::string(path) == "/icon.png";
      const auto res = s.ask(s.get(path, "Range: " + r + "\r\nIf-Range: x\r\n"));
      expect_whole(res, icon ? "image/png" : kHtml, icon ? &kIcon : &kPage);
      EXPECT_EQ(res->header("Content-Length"), std::to_string(icon ? kIcon.size() : kPage.size()));
      EXPECT_EQ(res->header("Content-Range"), "");
    }
  }
}

// Only the server's own name is served: a page in the user's browser that
// reaches 127.0.0.1 through a name of its own gets nothing.
TEST(PageServer, AnswersOnlyItsOwnHost) {
  Serving s;
  const std::string port = std::to_string(s.port());
  const std::string other = std::to_string(s.port() == 65535 ? 1025 : s.port() + 1);
  struct Case {
    std::string request;
    bool served;
  };
  const std::string tail = " HTTP/1.1\r\n";
  const Case cases[] = {
      {"GET /" + tail + "Host: 127.0.0.1:" + port + "\r\n\r\n", true},
      {"GET /" + tail + "Host: localhost:" + port + "\r\n\r\n", true},
      {"GET /" + tail + "Host: LocalHost:" + port + "\r\n\r\n", true},
      {"GET /" + tail + "Host:    127.0.0.1:" + port + "   \r\n\r\n", true},
      {"GET /" + tail + "Host: evil.example.com\r\n\r\n", false},
      {"GET /" + tail + "Host: evil.example.com:" + port + "\r\n\r\n", false},
      {"GET /" + tail + "Host: 127.0.0.1\r\n\r\n", false},
      {"GET /" + tail + "Host: localhost\r\n\r\n", false},
      {"GET /" + tail + "Host: 127.0.0.1:" + other + "\r\n\r\n", false},
      {"GET /" + tail + "Host: 127.0.0.1:0" + port + "\r\n\r\n", false},
      {"GET /" + tail + "Host: localhost:" + port + ".evil.com\r\n\r\n", false},
      {"GET /" + tail + "Host: localhost.:" + port + "\r\n\r\n", false},
      {"GET /" + tail + "Host: [::1]:" + port + "\r\n\r\n", false},
      {"GET /" + tail + "Host: 2130706433:" + port + "\r\n\r\n", false},
      {"GET /" + tail + "Host: \r\n\r\n", false},
      {"GET /" + tail + "\r\n", false},  // none
      {"GET / HTTP/1.0\r\n\r\n", false}, // none, older protocol
      {"GET /" + tail + "Host: 127.0.0.1:" + port + "\r\nHost: evil.example.com\r\n\r\n", false},
      {"GET /" + tail + "Host: evil.example.com\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", false},
      // The absolute form names its own host, whatever the Host says.
      {"GET http://evil.example.com/" + tail + "Host: 127.0.0.1:" + port + "\r\n\r\n", false},
      {"GET http://127.0.0.1:" + port + "/" + tail + "Host: 127.0.0.1:" + port + "\r\n\r\n", false},
      {"GET /icon.png" + tail + "Host: evil.example.com\r\n\r\n", false},
      {"POST /.veq/record" + tail + "Host: evil.example.com\r\nContent-Length: 2\r\n\r\n{}", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.request);
    RawClient client(s.port());
    ASSERT_TRUE(client.send(c.request));
    if (c.served)
      expect_whole(client.read(), kHtml, &kPage);
    else
      expect_refused(client, 403);
  }
}

// Requests sent together on one connection are all answered, in order; a
// refused one ends the connection and nothing after it is answered.
TEST(PageServer, AnswersPipelinedRequestsInOrder) {
  Serving s;
  RawClient c(s.port());
  ASSERT_TRUE(c.send(s.get("/") + s.get("/icon.png") + s.get("/x", "", "HEAD") +
                     s.get("/last", "Connection: close\r\n")));
  expect_whole(c.read(), kHtml, &kPage);
  expect_whole(c.read(), "image/png", &kIcon);
  expect_whole(c.read(/*head_only=*/true), kHtml, nullptr);
  expect_whole(c.read(), kHtml, &kPage);
  EXPECT_TRUE(c.closed());

  RawClient d(s.port());
  ASSERT_TRUE(d.send(s.get("/") + "GET / HTTP/1.1\r\nHost: evil.example.com\r\n\r\n" + s.get("/")));
  expect_whole(d.read(), kHtml, &kPage);
  expect_refused(d, 403);
}

// Heads and bodies past their caps are refused (431, 413) and the
// connection ends; inside the caps, the connection stays usable.
TEST(PageServer, CapsHeadsAndBodies) {
  veq::ServerLimits limits;
  limits.head_bytes = 4096;
  limits.header_fields = 20;
  limits.page_body_bytes = 1000;
  Serving s(limits);
  const auto fields = [](int n) {
    std::string f;
    for (int i = 0; i < n; ++i)
      f += "X-F" + std::to_string(i) + ": v\r\n";
    return f;
  };
  struct Case {
    const char *name;
    std::string request;
    int status; // 200: served, and the connection goes on
  };
  const std::string host = "Host: " + s.host() + "\r\n";
  const Case cases[] = {
      {"head within the cap", s.get("/", "X-Big: " + std::string(3000, 'a') + "\r\n"), 200},
      {"one long field", s.get("/", "X-Big: " + std::string(5000, 'a') + "\r\n"), 431},
      {"a long target", s.get("/" + std::string(5000, 'a')), 431},
      {"fields at the count", s.get("/", fields(19)), 200},
      {"fields past the count", s.get("/", fields(21)), 431},
      {"body within the cap",
       "POST / HTTP/1.1\r\n" + host + "Content-Length: 1000\r\n\r\n" + std::string(1000, 'b'), 200},
      {"declared body past the cap",
       "POST / HTTP/1.1\r\n" + host + "Content-Length: 1001\r\n\r\n" + std::string(1001, 'b'), 413},
      {"declared body of 500 MB",
       "POST / HTTP/1.1\r\n" + host + "Content-Length: 524288000\r\n\r\n", 413},
      {"chunked body past the cap",
       "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n400\r\n" +
           std::string(1024, 'c') + "\r\n0\r\n\r\n",
       413},
      {"endless chunk size",
       "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n" + std::string(100, 'f') +
           "\r\n",
       400},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(s.port());
    ASSERT_TRUE(client.send(c.request));
    if (c.status == 200) {
      expect_whole(client.read(), kHtml, &kPage);
      ASSERT_TRUE(client.send(s.get("/icon.png")));
      expect_whole(client.read(), "image/png", &kIcon);
    } else {
      expect_refused(client, c.status);
    }
  }
}

long status_kb(const char *key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0)
      return std::atol(line.c_str() + std::string(key).size());
  return -1;
}

// Sends head and then filler until the server stops taking it (or `total`
// bytes went out); returns how much went out.
std::size_t flood(RawClient &c, const std::string &head, std::size_t total, char fill) {
  if (!c.send(head))
    return 0;
  const std::string chunk(1 << 20, fill);
  std::size_t sent = head.size();
  while (sent < total && c.send(chunk))
    sent += chunk.size();
  return sent;
}

// Hundreds of megabytes of header or body never land in the process: its
// peak memory stays where it was, and the server still serves.
TEST(PageServer, SwollenRequestsDoNotGrowTheProcess) {
  Serving s;
  // Warm up the workers and the allocator before the peak is measured.
  expect_whole(s.ask(s.get("/")), kHtml, &kPage);
  {
    std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak (VmHWM)
  }
  const long before = status_kb("VmHWM:");
  ASSERT_GT(before, 0);
  const std::string host = "Host: " + s.host() + "\r\n";
  struct Case {
    const char *name;
    std::string head;
    std::size_t total;
    char fill;
  };
  const Case cases[] = {
      {"300 MB of one header", "GET / HTTP/1.1\r\n" + host + "X-Big: ", 300u << 20, 'h'},
      {"300 MB of header lines", "GET / HTTP/1.1\r\n" + host, 300u << 20, '\n'},
      {"500 MB chunked body",
       "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n1F400000\r\n", 500u << 20,
       'b'},
      {"500 MB body, length not declared up front",
       "POST / HTTP/1.1\r\n" + host + "Content-Length: 524288000\r\n\r\n", 500u << 20, 'b'},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(s.port());
    const std::size_t sent = flood(client, c.head, c.total, c.fill);
    // The server stopped reading long before the end.
    EXPECT_LT(sent, c.total);
  }
  const long after = status_kb("VmHWM:");
  EXPECT_LT(after - before, 16 * 1024)
      << "peak grew from " << before << " kB to " << after << " kB";
  expect_whole(s.ask(s.get("/")), kHtml, &kPage);
}

// A head that does not arrive in time ends its connection; the time starts
// again for each request on a kept connection.
TEST(PageServer, HeadsHaveADeadline) {
  veq::ServerLimits limits;
  limits.head_deadline = std::chrono::milliseconds(300);
  Serving s(limits);
  RawClient idle(s.port());
  EXPECT_TRUE(idle.closed());

  RawClient slow(s.port());
  ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\nHost: "));
  EXPECT_TRUE(slow.closed());

  RawClient kept(s.port());
  ASSERT_TRUE(kept.send(s.get("/")));
  expect_whole(kept.read(), kHtml, &kPage);
  EXPECT_TRUE(kept.closed());
}

// A hundred and twenty connections dribbling their heads a byte at a time
// hold no worker: fresh requests for the page are answered meanwhile, each
// within 2 seconds (a liveness bound; on loopback it takes milliseconds).
TEST(PageServer, SlowHeadsDoNotHoldUpThePage) {
  Serving s;
  const std::string head = s.get("/");
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 120; ++i) {
    slow.push_back(std::make_unique<RawClient>(s.port()));
    ASSERT_TRUE(slow.back()->ok());
  }
  std::atomic<bool> done{false};
  std::thread dribble([&] {
    for (std::size_t at = 0; !done && at + 1 < head.size(); ++at) {
      for (auto &c : slow)
        c->send(head.substr(at, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto res = s.ask(head);
    const auto took = std::chrono::steady_clock::now() - start;
    expect_whole(res, kHtml, &kPage);
    EXPECT_LT(took, std::chrono::seconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  done = true;
  dribble.join();
}

// A connection in the middle of a request's body: the server has read its
// head (it asked for the body) and waits for the rest.
std::unique_ptr<RawClient> mid_body(const Serving &s) {
  auto c = std::make_unique<RawClient>(s.port());
  EXPECT_TRUE(c->send(s.get("/", "Content-Length: 10\r\nExpect: 100-continue\r\n", "POST")));
  const auto go_on = c->read();
  EXPECT_TRUE(go_on && go_on->status == 100);
  EXPECT_TRUE(c->send("12345"));
  return c;
}

// Connections that send nothing hold no place a new one needs: at the cap,
// the oldest idle one is closed to make room, so the page is answered long
// before any of them reaches its deadline. Connections in the middle of a
// request keep their places and are answered in full.
TEST(PageServer, IdleConnectionsMakeRoomForNewOnes) {
  veq::ServerLimits limits;
  limits.connections = 4;
  // Longer than the client's wait for an answer (RawClient's 20 s): had the
  // request waited for a deadline, the client would give up first.
  limits.head_deadline = std::chrono::minutes(2);
  limits.page_body_deadline = std::chrono::minutes(2);
  Serving s(limits);
  std::vector<std::unique_ptr<RawClient>> busy, idle;
  for (int i = 0; i < 2; ++i)
    busy.push_back(mid_body(s));
  // A kept connection that had its answer, then forty that never send a byte.
  RawClient kept(s.port());
  ASSERT_TRUE(kept.send(s.get("/")));
  expect_whole(kept.read(), kHtml, &kPage);
  for (int i = 0; i < 40; ++i)
    idle.push_back(std::make_unique<RawClient>(s.port()));
  for (int i = 0; i < 3; ++i)
    expect_whole(s.ask(s.get("/")), kHtml, &kPage);
  // The oldest idle ones went first; the ones mid-request are answered whole.
  EXPECT_TRUE(idle.front()->closed());
  for (auto &c : busy) {
    ASSERT_TRUE(c->send("67890"));
    expect_whole(c->read(), kHtml, &kPage);
  }
}

// When every place holds a request under way, a new connection waits its
// turn and is served once one of them ends.
TEST(PageServer, ConnectionsBeyondTheLimitWaitTheirTurn) {
  veq::ServerLimits limits;
  limits.connections = 4;
  limits.page_body_deadline = std::chrono::milliseconds(500);
  Serving s(limits);
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 4; ++i)
    held.push_back(mid_body(s));
  // Served once the first of them reaches its deadline.
  expect_whole(s.ask(s.get("/")), kHtml, &kPage);
  for (auto &c : held)
    EXPECT_TRUE(c->closed());
}

// A Transfer-Encoding the server does not read is refused (400, and the
// connection ends): what follows is never taken for another request.
TEST(PageServer, RefusesFramingItDoesNotRead) {
  Serving s;
  const std::string host = "Host: " + s.host() + "\r\n";
  const std::string smuggled = s.get("/icon.png");
  struct Case {
    const char *name;
    std::string head;
  };
  const Case cases[] = {
      {"an unknown coding", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: xchunked\r\n"},
      {"a coding other than chunked", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip\r\n"},
      {"chunked, then another", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked, gzip\r\n"},
      {"another, then chunked", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip, chunked\r\n"},
      {"chunked twice", "POST / HTTP/1.1\r\n" + host +
                            "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"},
      {"chunked beside a length", "POST / HTTP/1.1\r\n" + host +
                                      "Transfer-Encoding: chunked\r\nContent-Length: " +
                                      std::to_string(smuggled.size()) + "\r\n"},
      {"chunked in HTTP/1.0", "POST / HTTP/1.0\r\n" + host + "Transfer-Encoding: chunked\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(s.port());
    ASSERT_TRUE(client.send(c.head + "\r\n" + smuggled));
    expect_refused(client, 400);
  }
  // Chunked alone, in any case of its letters, is read as it always was.
  RawClient chunked(s.port());
  ASSERT_TRUE(chunked.send("POST / HTTP/1.1\r\n" + host +
                           "Transfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n" + smuggled));
  expect_whole(chunked.read(), kHtml, &kPage);
  expect_whole(chunked.read(), "image/png", &kIcon);
}

// ------------------------------------------------------------------ "/.veq/"

// Routes that admit the token "t0k" alone and echo what they were given.
class EchoRoutes : public veq::VeqRoutes {
public:
  bool admit(const veq::VeqRequest &r) override {
    ++admitted;
    EXPECT_TRUE(r.body.empty());
    return r.token == "t0k";
  }
  veq::VeqResponse handle(const veq::VeqRequest &r) override {
    ++handled;
    if (r.target == "/.veq/throw")
      throw std::runtime_error("no");
    if (r.target == "/.veq/wait") {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return released; });
    }
    if (r.target.rfind("/.veq/pieces", 0) == 0) {
      // "first" at once, then, once released, an empty piece and "third"; or a failure.
      const bool fails = r.target == "/.veq/pieces-fail";
      auto n = std::make_shared<int>(0);
      return {201, "text/plain", "first|", [this, n, fails](std::string &out) {
                if (++*n == 1) {
                  std::unique_lock lock(mu);
                  cv.wait(lock, [&] { return released; });
                  return true;
                }
                if (fails)
                  throw std::runtime_error("the disk failed");
                out += "third";
                return false;
              }};
    }
    return {201, "application/json",
            "{\"m\":\"" + r.method + "\",\"t\":\"" + r.target + "\",\"o\":\"" + r.origin +
                "\",\"c\":\"" + r.content_type + "\",\"n\":" + std::to_string(r.body.size()) + "}"};
  }
  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  std::atomic<int> admitted{0}, handled{0};
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
};

// Only a server with a store marks its page so: a page without its token must then
// not run on local storage.
TEST(VeqRoutes, ThePageSaysWhetherItsServerHoldsAStore) {
  Serving plain;
  const auto head = plain.ask(plain.get("/", "", "HEAD"), /*head_only=*/true);
  expect_whole(head, kHtml, nullptr);
  EXPECT_EQ(head->header("X-Veq-Store"), "");
  EchoRoutes routes;
  Serving with({}, &routes);
  for (const auto *m : {"GET", "HEAD"}) {
    SCOPED_TRACE(m);
    const auto page = with.ask(with.get("/", "", m), /*head_only=*/std::string_view(m) == "HEAD");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->header("X-Veq-Store"), "1");
  }
  const auto icon = with.ask(with.get("/icon.png"));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->header("X-Veq-Store"), "");
}

TEST(VeqRoutes, WithoutRoutesEverythingUnderThePrefixIsRefused) {
  Serving s;
  for (const auto *m : {"GET", "POST", "HEAD", "PUT"}) {
    SCOPED_TRACE(m);
    RawClient c(s.port());
    ASSERT_TRUE(c.send(s.get("/.veq/record", "X-Veq-Token: t0k\r\n", m)));
    expect_refused(c, 403);
  }
}

TEST(VeqRoutes, ReachOnlyAdmittedRequestsOfTheOwnHostAndOriginWithinTheirCap) {
  EchoRoutes routes;
  veq::ServerLimits limits;
  limits.veq_body_bytes = 1 << 20;
  Serving s(limits, &routes);
  const std::string origin = "Origin: http://127.0.0.1:" + std::to_string(s.port()) + "\r\n";
  const std::string big(600 * 1024, 'x'); // over the page's cap, under this one
  struct Case {
    const char *name;
    std::string request;
    int status;
    std::string body; // of a 201
  };
  const auto post = [&](const std::string &headers, const std::string &body) {
    return "POST /.veq/commit?x=1 HTTP/1.1\r\nHost: " + s.host() + "\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string json = "Content-Type: application/json\r\n";
  const std::string token = "X-Veq-Token: t0k\r\n";
  const Case cases[] = {
      {"read", s.get("/.veq/record", token), 201,
       R"({"m":"GET","t":"/.veq/record","o":"","c":"","n":0})"},
      {"commit from the own origin", post(token + origin + json, "{}"), 201,
       R"({"m":"POST","t":"/.veq/commit?x=1","o":"http://127.0.0.1:)" + std::to_string(s.port()) +
           R"(","c":"application/json","n":2})"},
      {"a body larger than a page's", post(token + json, big), 201,
       R"({"m":"POST","t":"/.veq/commit?x=1","o":"","c":"application/json","n":614400})"},
      {"no token", post(json, "{}"), 403, ""},
      {"wrong token", post("X-Veq-Token: t0K\r\n" + json, "{}"), 403, ""},
      {"two tokens", post(token + token + json, "{}"), 403, ""},
      {"foreign origin", post(token + "Origin: http://evil.example.com\r\n" + json, "{}"), 403, ""},
      {"origin by name",
       post(token + "Origin: http://localhost:" + std::to_string(s.port()) + "\r\n" + json, "{}"),
       403, ""},
      {"null origin", post(token + "Origin: null\r\n" + json, "{}"), 403, ""},
      {"two origins", post(token + origin + origin + json, "{}"), 403, ""},
      {"body past the cap", post(token + json, std::string((1 << 20) + 1, 'x')), 413, ""},
      {"the routes fail", s.get("/.veq/throw", token), 500, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int handled = routes.handled;
    RawClient client(s.port());
    ASSERT_TRUE(client.send(c.request));
    if (c.status == 201) {
      const auto res = client.read();
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 201);
      EXPECT_EQ(res->body, c.body);
      EXPECT_EQ(res->header("Content-Type"), "application/json");
      EXPECT_EQ(res->header("Cache-Control"), "no-store");
    } else {
      expect_refused(client, c.status);
      if (c.status != 500) {
        EXPECT_EQ(routes.handled, handled);
      }
    }
  }
}

// A refused head is answered at once: its body is never waited for, so a
// request without the token cannot make the host hold a large body.
TEST(VeqRoutes, ARefusedHeadIsAnsweredWithoutReadingItsBody) {
  EchoRoutes routes;
  Serving s({}, &routes);
  RawClient c(s.port());
  ASSERT_TRUE(c.send(s.get("/.veq/commit", "Content-Length: 100000000\r\n", "POST")));
  expect_refused(c, 403);

  // An admitted one that asks first is told to go on.
  RawClient d(s.port());
  ASSERT_TRUE(
      d.send(s.get("/.veq/commit",
                   "X-Veq-Token: t0k\r\nExpect: 100-continue\r\nContent-Length: 2\r\n", "POST")));
  const auto go_on = d.read();
  ASSERT_TRUE(go_on);
  EXPECT_EQ(go_on->status, 100);
  ASSERT_TRUE(d.send("{}"));
  const auto res = d.read();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 201);
}

// A body under "/.veq/" nested deeper than any record is refused (400) as
// it arrives, long before its end and without reaching the routes; the
// process keeps no memory of it. Brackets inside strings are text.
TEST(VeqRoutes, DeeplyNestedBodiesAreRefusedAsTheyArrive) {
  EchoRoutes routes;
  Serving s({}, &routes);
  const auto post = [&](const std::string &body) {
    RawClient c(s.port());
    EXPECT_TRUE(c.send(s.get("/.veq/commit",
                             "X-Veq-Token: t0k\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\n",
                             "POST") +
                       body));
    const auto res = c.read();
    return res ? res->status : 0;
  };
  const auto nested = [](std::size_t depth, const char *inner = "") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
  };
  EXPECT_EQ(post(nested(veq::kJsonDepthLimit)), 201);
  EXPECT_EQ(post("{\"a\":" + nested(veq::kJsonDepthLimit - 1) + "}"), 201);
  EXPECT_EQ(post(nested(4, ("\"" + std::string(10000, '[') + "\\\"[{\"").c_str())), 201);
  const int handled = routes.handled;
  EXPECT_EQ(post(nested(veq::kJsonDepthLimit + 1)), 400);
  EXPECT_EQ(post("{\"a\":" + nested(veq::kJsonDepthLimit) + "}"), 400);
  EXPECT_EQ(routes.handled, handled);

  {
    std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak (VmHWM)
  }
  const long before = status_kb("VmHWM:");
  RawClient c(s.port());
  const std::size_t total = 64u << 20;
  const std::size_t sent = flood(
      c, s.get("/.veq/commit", "X-Veq-Token: t0k\r\nContent-Length: " + std::to_string(total) + "\r\n", "POST"),
      total, '[');
  EXPECT_LT(sent, total);
  const auto res = c.read();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_LT(status_kb("VmHWM:") - before, 16 * 1024);
  EXPECT_EQ(routes.handled, handled);
}

// While the routes block (a commit waiting for the disk), the page is
// still served.
TEST(VeqRoutes, ABlockedRouteDoesNotHoldUpThePage) {
  EchoRoutes routes;
  Serving s({}, &routes);
  RawClient waiting(s.port());
  ASSERT_TRUE(waiting.send(s.get("/.veq/wait", "X-Veq-Token: t0k\r\n")));
  while (routes.handled == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  expect_whole(s.ask(s.get("/")), kHtml, &kPage);
  routes.release();
  const auto res = waiting.read();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 201);
}

// An answer made in pieces: the first is on its way before the next is made, the whole
// comes chunked, and the connection goes on to the next request. One whose making fails
// midway ends the connection without the answer's end. A client of HTTP/1.0 gets it whole.
TEST(VeqRoutes, AnAnswerInPiecesGoesOutAsEachIsMade) {
  const std::string token = "X-Veq-Token: t0k\r\n";
  {
    EchoRoutes routes;
    Serving s({}, &routes);
    RawClient c(s.port());
    ASSERT_TRUE(c.send(s.get("/.veq/pieces", token) + s.get("/.veq/x", token)));
    ASSERT_TRUE(c.received("first|"));
    routes.release();
    const auto res = c.read();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 201);
    EXPECT_EQ(res->header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(res->header("Cache-Control"), "no-store");
    EXPECT_EQ(res->body, "first|third");
    const auto next = c.read();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 201);
  }
  {
    EchoRoutes routes;
    Serving s({}, &routes);
    routes.release();
    RawClient c(s.port());
    ASSERT_TRUE(c.send(s.get("/.veq/pieces-fail", token)));
    EXPECT_FALSE(c.read());
    RawClient old(s.port());
    ASSERT_TRUE(old.send("GET /.veq/pieces HTTP/1.0\r\nHost: " + s.host() + "\r\n" + token + "\r\n"));
    const auto res = old.read();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "first|third");
    EXPECT_EQ(res->header("Content-Length"), "11");
  }
}

// The listener is bound to 127.0.0.1 itself, not to every address: the socket's own
// address says so, and another loopback address (127.0.0.2, still this machine) is
// refused. Traffic stays on the loopback range.
TEST(PageServer, IsBoundToLoopbackOnly) {
  Serving s;
  bool found = false;
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", s.port());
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
  EXPECT_TRUE(found) << "no listener on port " << s.port();

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in a = loopback(s.port(), 0x7f000002);
  EXPECT_NE(::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a), 0);
  ::close(fd);
  expect_whole(s.ask(s.get("/")), kHtml, &kPage);
}

} // namespace
