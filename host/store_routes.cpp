// The store's routes. See store_routes.hpp.

#include "store_routes.hpp"
#include "route_guard.hpp"

#include "platform.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>

namespace veq {
namespace {


std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

// The value of name=… in the query, as sent (backup names need no decoding).
std::string_view query_value(std::string_view target, std::string_view name) {
  const auto q = target.find('?');
  if (q == std::string_view::npos)
    return {};
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const auto pair = rest.substr(0, amp);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
        pair[name.size()] == '=')
      return pair.substr(name.size() + 1);
    if (amp == std::string_view::npos)
      break;
    rest = rest.substr(amp + 1);
  }
  return {};
}

VeqResponse error_answer(StoreError error) {
  const int status = error == StoreError::stale ? 409 : error == StoreError::invalid ? 400 : 503;
  return {status, "application/json",
          nlohmann::json{{"error", std::string(error_name(error))}}.dump()};
}

} // namespace

bool StoreRoutes::admit(const VeqRequest &r) {
  if (token_.empty() || !same_secret(r.token, token_))
    return false;
  const auto path = path_of(r.target);
  if (r.method == "POST")
    return path == "/.veq/commit" && is_json(r.content_type);
  if (r.method != "GET")
    return false;
  return path == "/.veq/state" || path == "/.veq/record" || path == "/.veq/backups" ||
         path == "/.veq/backup";
}

VeqResponse StoreRoutes::handle(const VeqRequest &r) {
  if (!admit(r) || (r.method == "GET" && !r.body.empty()))
    return {403, "", ""};
  const auto path = path_of(r.target);
  if (path == "/.veq/commit") {
    const auto done = store_.commit(r.body);
    if (done.error != StoreError::none)
      return error_answer(done.error);
    return {200, "application/json", done.answer};
  }
  if (path == "/.veq/record") {
    StoreError error = StoreError::none;
    auto pieces = store_.read_in_pieces(error);
    if (!pieces)
      return error_answer(error);
    return {200, "application/x-ndjson", "", std::move(pieces)};
  }
  if (path == "/.veq/state")
    return {200, "application/json", store_.state()};
  if (path == "/.veq/backups") {
    auto list = nlohmann::json::array();
    for (const auto &b : store_.backups()) {
      nlohmann::json row = {{"name", b.name}, {"size", b.size}};
      // An earlier version's backup says nothing of itself: its fields are null.
      row["reason"] = b.reason.empty() ? nlohmann::json() : nlohmann::json(b.reason);
      row["made"] = b.made ? nlohmann::json(b.made) : nlohmann::json();
      row["shop"] = b.holds ? nlohmann::json(b.holds->shop) : nlohmann::json();
      row["sales"] = b.holds ? nlohmann::json(b.holds->sales) : nlohmann::json();
      row["products"] = b.holds ? nlohmann::json(b.holds->products) : nlohmann::json();
      row["last_sale"] = b.holds && b.holds->last_sale ? nlohmann::json(*b.holds->last_sale)
                                                       : nlohmann::json();
      list.push_back(std::move(row));
    }
    return {200, "application/json", list.dump()};
  }
  auto text = store_.backup(query_value(r.target, "name"));
  if (!text)
    return {404, "application/json", R"({"error":"missing"})"};
  return {200, "application/json", std::move(*text)};
}

std::string random_token() {
  unsigned char bytes[16];
  if (!platform::random_bytes(bytes, sizeof bytes))
    std::terminate(); // no token at all is better than a guessable one
  std::string out;
  for (const unsigned char b : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  return out;
}

std::optional<std::string> token_from(const char *text) {
  if (!text)
    return std::nullopt;
  const std::string_view t(text);
  if (t.size() < 16 || t.size() > 64)
    return std::nullopt;
  for (const char c : t)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-'))
      return std::nullopt;
  return std::string(t);
}

} // namespace veq
