// The store's routes under "/.veq/", given only to the run's own page: the
// request must carry the run's token, and a body must be JSON. The server in
// front of them has already checked the Host and the Origin.
//
//   GET  /.veq/state            the store's state (revision, error, set-aside file)
//   GET  /.veq/record           the record with its row ids
//   POST /.veq/commit           one change (Store::commit)
//   GET  /.veq/backups          the automatic backups, newest first:
//                               [{"name","size","reason","made","shop","sales",
//                                 "products","last_sale"}…] (see BackupFile)
//   GET  /.veq/backup?name=…    one of them, as its JSON text
//
// Anything else under "/.veq/" is refused: 403 with no body, nothing written.
#pragma once

#include "page_server.hpp"
#include "store.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace veq {

class StoreRoutes : public VeqRoutes {
public:
  StoreRoutes(Store &store, std::string token) : store_(store), token_(std::move(token)) {}

  // Whether the head alone may go on: the run's token, a known route with its
  // method, and for a body JSON. Called before any byte of the body is read.
  bool admit(const VeqRequest &request) override;
  // The answer to an admitted request with its whole body.
  VeqResponse handle(const VeqRequest &request) override;

private:
  Store &store_;
  std::string token_;
};

// 128 random bits from the system, as 32 hex digits.
std::string random_token();
// The token a test names in VEQ_TOKEN: 16 to 64 characters of
// [A-Za-z0-9_-]; nothing for anything else.
std::optional<std::string> token_from(const char *text);

} // namespace veq
