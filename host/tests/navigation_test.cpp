#include "navigation.hpp"

#include <gtest/gtest.h>

TEST(Navigation, TheWindowOpensOnlyItsOwnOrigin) {
  const char *own = "http://127.0.0.1:47021";
  const struct {
    const char *uri;
    bool open;
  } cases[] = {
      {"http://127.0.0.1:47021/", true},
      {"http://127.0.0.1:47021/?x=1#y", true},
      {"http://127.0.0.1:47021", true},
      {"blob:http://127.0.0.1:47021/4f1c-uuid", true},
      {"about:blank", true},
      {"http://127.0.0.1:47022/", false},
      {"http://127.0.0.1:470210/", false},
      {"http://127.0.0.1:47021@evil.example.com/", false},
      {"http://127.0.0.1:47021.evil.example.com/", false},
      {"http://localhost:47021/", false},
      {"https://127.0.0.1:47021/", false},
      {"file:///home/shop/VEQ-backup-2026-12-18.json", false},
      {"blob:http://127.0.0.1:47022/4f1c-uuid", false},
      {"data:text/html,<b>x</b>", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(veq::may_open(c.uri, own), c.open);
  }
  // A window bound to no origin (the test tools' own) opens anything.
  EXPECT_TRUE(veq::may_open("file:///etc/hostname", ""));
}
