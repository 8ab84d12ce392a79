// Stand-ins of the four backlink providers on one loopback TestServer
// (tests/farm), at the paths the providers serve:
//
//   Ahrefs    POST /v3/batch-analysis/batch-analysis, "Authorization: Bearer
//             KEY"; "targets" by position
//   Majestic  GET /api/json?app_api_key=KEY&cmd=GetIndexItemInfo&...;
//             "DataTables.Results.Data" rows with the echoed "Item"
//   Moz       POST /jsonrpc, "x-moz-token: KEY"; JSON-RPC "results_by_site"
//   Semrush   GET /analytics/v1/?key=KEY&...&target=URL; CSV with ";"
//
// Each page's figures come from known(): a page it does not know is, for
// Ahrefs and Moz, answered with zeros (they answer by position), left out by
// Majestic, and "ERROR 50 :: NOTHING FOUND" for Semrush. A key other than
// the one set gets HTTP 401 (Majestic: its "InvalidAPIKey" code). fail_at
// makes the n-th request of the server (1-based) answer with a status
// instead. Every request is recorded by the server. Thread-safety: the
// setters may be called while the server answers.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.h"
#include "tests/farm/test_server.h"

namespace vekra_test::fakes {

class Backlinks {
 public:
  struct Figures {
    int rating = 0;
    int refdomains = 0;
    int backlinks = 0;
  };
  using Known = std::function<std::optional<Figures>(const std::string& url)>;
  // How Majestic writes back an asked URL (default: unchanged).
  using Echo = std::function<std::string(const std::string& url)>;

  explicit Backlinks(std::string key = "bl-key");
  farm::TestServer& server() { return server_; }
  // "http://127.0.0.1:PORT".
  std::string base() const;
  // VEKRA_AHREFS_ENDPOINT, VEKRA_MAJESTIC_ENDPOINT, VEKRA_MOZ_ENDPOINT and
  // VEKRA_SEMRUSH_ENDPOINT pointed here.
  std::map<std::string, std::string> env() const;

  void key(std::string k);
  void known(Known k);
  void echo(Echo e);
  // The n-th request answers with this status and body.
  void fail_at(int n, int status, std::string body = "failed");

 private:
  void answer(farm::Exchange& ex, const std::string& provider);
  farm::TestServer server_;
  mutable std::mutex mu_;
  std::string key_;
  Known known_;
  Echo echo_;
  int count_ = 0;
  std::map<int, std::pair<int, std::string>> fail_;
};

}  // namespace vekra_test::fakes
