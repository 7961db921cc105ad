#include "own_origin.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veq {
namespace {

TEST(OwnOrigin, OnlyTheHostsOwnSchemeHostAndPort) {
  const std::wstring origin = L"http://127.0.0.1:47021";
  const struct {
    const wchar_t *uri;
    bool ours;
  } cases[] = {
      {L"http://127.0.0.1:47021/", true},
      {L"http://127.0.0.1:47021", true},
      {L"http://127.0.0.1:47021/?x=1#sell", true},
      {L"http://127.0.0.1:47021#top", true},
      {L"blob:http://127.0.0.1:47021/6f1c2a8e-1d2b-4c3a-9a8b-7c6d5e4f3a2b", true},
      {L"http://127.0.0.1:47022/", false},  // another port
      {L"http://127.0.0.1:4702/", false},   // a shorter one
      {L"http://127.0.0.1:470210/", false}, // a longer one
      {L"http://localhost:47021/", false},  // the same server, another origin
      {L"https://127.0.0.1:47021/", false}, // another scheme
      {L"HTTP://127.0.0.1:47021/", false},  // not the browser's normal form
      {L"http://127.0.0.1:47021@evil.example/", false},
      {L"http://127.0.0.1:47021.evil.example/", false},
      {L"blob:https://evil.example/6f1c2a8e", false},
      {L"blob:blob:http://127.0.0.1:47021/x", false},
      {L"data:text/html,<p>x</p>", false},
      {L"about:blank", false},
      {L"file:///C:/Users/shop/Documents/x.html", false},
      {L"https://example.com/?u=http://127.0.0.1:47021/", false},
      {L"", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(is_own_origin<wchar_t>(c.uri, origin), c.ours)
        << std::string(c.uri, c.uri + wcslen(c.uri));
}

TEST(OwnOrigin, NoOriginAllowsNothing) {
  // The window without a port of its own shows the host's message page only.
  EXPECT_FALSE(is_own_origin<char>("http://127.0.0.1:47021/", ""));
  EXPECT_FALSE(is_own_origin<char>("", ""));
}

} // namespace
} // namespace veq
