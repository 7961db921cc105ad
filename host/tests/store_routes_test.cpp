// The store's routes: only the run's token, a known route and a JSON body
// get through; everything else is 403 with no body and writes nothing.

#include "store_routes.hpp"
#include "test_support.hpp"

#include <nlohmann/json.hpp>

namespace veq {
namespace {

// Near misses are made from this token below: one with another last digit and one that is a
// character longer.
const std::string token = "run-token-0123456789";

// A request with the right token and the JSON type; the tests below spoil one field at a time.
VeqRequest request(std::string method, std::string target, std::string body = "") {
  return {std::move(method), std::move(target), token, "", "application/json", std::move(body)};
}

// A complete first commit, with base 0 for an empty store. Members and entries travel as JSON text
// inside strings, so the store receives the text itself and not a value to be encoded again.
const std::string commit_body =
    R"({"base":0,"keys":["v","sales"],"parts":{"v":"2"},"lists":{"sales":{"ins":["{\"id\":1}"]}}})";

TEST(StoreRoutes, RefusesAllButTheRunsOwnRequests) {
  test::TempDir dir;
  Store store(dir.path());
  StoreRoutes routes(store, token);
  auto no_token = request("POST", "/.veq/commit", commit_body);
  no_token.token.clear();
  auto wrong_token = request("POST", "/.veq/commit", commit_body);
  wrong_token.token = "run-token-0123456788";
  auto longer_token = request("POST", "/.veq/commit", commit_body);
  // Begins with the whole right token, so a comparison that stopped at the token's end would let
  // it in.
  longer_token.token = token + "x";
  auto text_body = request("POST", "/.veq/commit", commit_body);
  text_body.content_type = "text/plain";
  auto form_body = request("POST", "/.veq/commit", commit_body);
  form_body.content_type = "application/x-www-form-urlencoded";
  const VeqRequest refused[] = {
      no_token,
      wrong_token,
      longer_token,
      text_body,
      form_body,
      request("GET", "/.veq/commit"),
      request("PUT", "/.veq/commit", commit_body),
      request("POST", "/.veq/record", commit_body),
      request("GET", "/.veq/nothing"),
      request("DELETE", "/.veq/record"),
  };
  // admit and handle are both asked: the refusal has to hold in handle too, which gets the body
  // and could write.
  for (const auto &r : refused) {
    EXPECT_FALSE(routes.admit(r)) << r.method << " " << r.target << " " << r.content_type;
    const auto answer = routes.handle(r);
    EXPECT_EQ(answer.status, 403) << r.method << " " << r.target;
    EXPECT_EQ(answer.body, "");
  }
  // A body on a route that takes none is only seen once it has been read.
  const auto with_body = routes.handle(request("GET", "/.veq/record", "{}"));
  EXPECT_EQ(with_body.status, 403);
  EXPECT_EQ(with_body.body, "");
  // Several of the refused requests carried a good commit; the revision still at 0 shows that none
  // was carried out.
  EXPECT_EQ(nlohmann::json::parse(store.state())["rev"], 0);
  // A store without a token (none made for this run) answers nobody.
  StoreRoutes closed(store, "");
  auto empty = request("GET", "/.veq/state");
  // Here the request's token and the routes' token are both empty and so equal. A plain comparison
  // would admit it, so an empty token has to be refused on its own.
  empty.token.clear();
  EXPECT_FALSE(closed.admit(empty));
}

TEST(StoreRoutes, CommitReadAndBackups) {
  test::TempDir dir;
  Store store(dir.path());
  StoreRoutes routes(store, token);
  auto answer = routes.handle(request("POST", "/.veq/commit", commit_body));
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(nlohmann::json::parse(answer.body)["rev"], 1);
  answer = routes.handle(request("GET", "/.veq/record"));
  EXPECT_EQ(answer.status, 200);
  ASSERT_TRUE(answer.more);
  // The record arrives in pieces: more appends to the body and returns false with the last one, so
  // the loop needs no body of its own.
  while (answer.more(answer.body)) {
  }
  EXPECT_EQ(answer.body, "{\"set\":\"v\",\"to\":2}\n{\"add\":\"sales\",\"some\":[{\"id\":1}]}\n"
                         "{\"rev\":1,\"rows\":{\"sales\":[1]}}\n");
  // The same commit again builds on a revision that is gone.
  answer = routes.handle(request("POST", "/.veq/commit", commit_body));
  EXPECT_EQ(answer.status, 409);
  EXPECT_EQ(answer.body, R"({"error":"stale"})");
  // The day's backup is looked for only after settle; the commit's answer does not promise that
  // the backup is there yet.
  store.settle();
  answer = routes.handle(request("GET", "/.veq/backups"));
  const auto list = nlohmann::json::parse(answer.body);
  ASSERT_EQ(list.size(), 1u);
  // What it holds, for the owner to choose by.
  EXPECT_EQ(list[0]["reason"], "day");
  EXPECT_EQ(list[0]["sales"], 1);
  EXPECT_EQ(list[0]["products"], 0);
  // The one sale has no time of its own, so there is no last sale to name. Likewise products is 0
  // because the record has no such member.
  EXPECT_TRUE(list[0]["last_sale"].is_null());
  EXPECT_TRUE(list[0]["made"].is_number());
  answer = routes.handle(request("GET", "/.veq/backup?name=" + list[0]["name"].get<std::string>()));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, indent_json(R"({"v":2,"sales":[{"id":1}]})"));
  // A name that would lead out of the backups' folder is answered like a name that does not exist.
  EXPECT_EQ(routes.handle(request("GET", "/.veq/backup?name=../shop.db")).status, 404);
}

TEST(StoreRoutes, TokensFromTheSystemOrATest) {
  const auto a = random_token(), b = random_token();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  // The good ones sit on the limits, 16 and 64 characters, and use "-", "_", digits and letters of
  // both cases. The bad ones below have 15 or 65, or a character outside that set.
  for (const std::string &good :
       std::vector<std::string>{"abcdefghijklmnop", "A-_9A-_9A-_9A-_9", std::string(64, 'x')})
    EXPECT_EQ(token_from(good.c_str()), good);
  for (const std::string &bad :
       std::vector<std::string>{"", "short", "abcdefghijklmno", "abcdefghijklmnop!",
                                "abcdefgh ijklmnop", "abcdefghijklmnopé", std::string(65, 'x')})
    EXPECT_FALSE(token_from(bad.c_str())) << bad;
  // A null pointer, as getenv gives for a variable that is not set, counts as no token.
  EXPECT_FALSE(token_from(nullptr));
}

} // namespace
} // namespace veq
