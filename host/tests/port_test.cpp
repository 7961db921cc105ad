#include "port.hpp"

#include "page_server.hpp"
#include "test_support.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace veq::test;

namespace {

// In the cases, R stands for a remembered port outside the range and F for
// the first port of the range; the range here has 4 ports.
struct PortCase {
  const char *name;
  std::optional<std::string> file;  // port.txt before, nothing: no file
  std::vector<std::string> busy;    // "R", "F", "F+1", "range"
  std::string chosen;               // "R", "F" or "F+1"; "" for none
  std::optional<std::string> after; // port.txt after, nothing: no file
};

std::string expand(std::string s, int r, int f) {
  s = std::regex_replace(s, std::regex("F\\+1"), std::to_string(f + 1));
  s = std::regex_replace(s, std::regex("R"), std::to_string(r));
  s = std::regex_replace(s, std::regex("F"), std::to_string(f));
  return s;
}

TEST(PickPort, ChoosesAndRemembersAsTabled) {
  const std::vector<PortCase> cases = {
      {"no file, range free", std::nullopt, {}, "F", "F"},
      {"text", "abc", {}, "F", "F"},
      {"1024 is refused", "1024", {}, "F", "F"},
      {"80", "80", {}, "F", "F"},
      {"-5", "-5", {}, "F", "F"},
      {"70000", "70000", {}, "F", "F"},
      {"empty file", "", {}, "F", "F"},
      {"number then text", "R x", {}, "F", "F"},
      {"blanks around a free port", " \tR \r\n", {}, "R", " \tR \r\n"},
      {"no file, first of range busy", std::nullopt, {"F"}, "F+1", "F+1"},
      {"no file, whole range busy", std::nullopt, {"range"}, "", std::nullopt},
      {"remembered port and whole range busy", "R", {"R", "range"}, "", "R"},
      // Another program listens on the remembered port: this run moves, but
      // the file keeps the port under which the shop's record is stored.
      {"remembered port busy", "R", {"R"}, "F", "R"},
      {"remembered port and first of range busy", "R", {"R", "F"}, "F+1", "R"},
  };
  const int first = free_ports(4);
  const int remembered = free_ports(1) == first ? first + 10 : free_ports(1);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir.path() / "port.txt";
    if (c.file)
      spill(file, expand(*c.file, remembered, first));

    std::vector<std::unique_ptr<Listener>> busy;
    for (const auto &b : c.busy) {
      if (b == "range") {
        for (int p = first; p < first + 4; ++p)
          busy.push_back(std::make_unique<Listener>(p));
      } else {
        busy.push_back(std::make_unique<Listener>(std::stoi(expand(b, remembered, first))));
      }
    }
    for (const auto &l : busy)
      ASSERT_TRUE(l->ok());

    const auto held = veq::pick_port(dir.path(), {first, 4});
    if (c.chosen.empty()) {
      EXPECT_FALSE(held);
    } else {
      ASSERT_TRUE(held);
      EXPECT_EQ(held->port(), std::stoi(expand(c.chosen, remembered, first)));
      // The chosen port is held from the moment it is chosen: no other
      // program can start listening on it in between.
      EXPECT_FALSE(Listener(held->port()).ok());
      EXPECT_FALSE(Listener(held->port(), /*shared=*/true).ok());
    }
    const auto after = slurp(file);
    if (c.after)
      EXPECT_EQ(after, expand(*c.after, remembered, first));
    else
      EXPECT_FALSE(after.has_value());
  }
}

TEST(PickPort, UnreadableFolderStillGivesAPort) {
  TempDir dir;
  const int first = free_ports(2);
  // A data folder that is not there (it could not be made) is read from and
  // written to in vain; the first free port is still chosen.
  const auto held = veq::pick_port(dir.path() / "missing", {first, 2});
  ASSERT_TRUE(held);
  EXPECT_EQ(held->port(), first);
}

// The listener binds exclusively: a port that a sharing socket listens on
// cannot be held, and while ours is held and served on no sharing socket
// can join it. The very listener chosen is the one that serves.
TEST(LoopbackListener, RefusesToShareAPortAndServesOnTheSocketItHeld) {
  const int port = free_ports(1);
  {
    Listener sharing(port, /*shared=*/true);
    ASSERT_TRUE(sharing.ok());
    EXPECT_FALSE(veq::LoopbackListener::open(port));
  }
  auto held = veq::LoopbackListener::open(port);
  ASSERT_TRUE(held);
  ASSERT_EQ(held->port(), port);
  EXPECT_FALSE(Listener(port, /*shared=*/true).ok());

  {
    veq::PageServer server("page", "icon", std::move(*held));
    std::thread serving([&] { server.serve(); });
    EXPECT_FALSE(Listener(port, /*shared=*/true).ok());
    EXPECT_FALSE(veq::LoopbackListener::open(port));

    // One request, closed by the server, leaves a connection of this port in
    // TIME_WAIT; the next start must still be able to hold the port.
    RawClient client(port);
    ASSERT_TRUE(client.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nConnection: close\r\n\r\n"));
    const auto res = client.read();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "page");
    EXPECT_TRUE(client.closed());
    server.stop();
    serving.join();
  }
  EXPECT_TRUE(veq::LoopbackListener::open(port));
}

} // namespace
