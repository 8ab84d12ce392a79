// Stand-ins of the outside services the data sources ask, on one loopback
// server (tests/farm's TestServer on 127.0.0.1), reached through the
// endpoint variables (env()): Google's OAuth authorization, token and
// user-info endpoints, Search Console's search-analytics query and URL
// Inspection, the Analytics Data API's runReport and Bing Webmaster Tools'
// GetUserSites, GetPageStats and GetQueryStats. The real services are never
// asked. Every request is recorded whole by the TestServer (server()), and
// notes() keeps what the stand-ins judged of them ("verifier matched").
//
// Faults on any route: fault(path, steps) answers the next requests to that
// path (the part before "?", or a prefix ending in "*") with the steps in
// order (a status, a delay before the answer, a hold until the server
// stops, a connection reset, a body that is no JSON); then the route
// answers as usual again. A report of one route is named "gsc:" with its
// dimensions ("gsc:query,page", "gsc:discover:page"), "ga4:" with its name
// ("ga4:views") or "bing:" with its method ("bing:GetPageStats").
//
// Thread-safety: the setters may be called from the test's thread while the
// server answers on its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "tests/farm/test_server.h"

namespace vekra_test::fakes {

struct Step {
  enum Kind { Status, Delay, Hold, Reset, NotJson } kind = Status;
  int status = 200;  // Status: this status with a short JSON error (200: answer as usual)
  std::chrono::milliseconds delay{0};
  static Step status_(int s) { return Step{Status, s, {}}; }
  static Step delay_(std::chrono::milliseconds d) { return Step{Delay, 200, d}; }
  static Step hold() { return Step{Hold, 0, {}}; }
  static Step reset() { return Step{Reset, 0, {}}; }
  static Step not_json() { return Step{NotJson, 200, {}}; }
};

class GoogleBing {
 public:
  GoogleBing();
  farm::TestServer& server() { return server_; }
  std::string base() const;
  // VEKRA_..._ENDPOINT -> this server, for every endpoint variable.
  std::map<std::string, std::string> env() const;

  void fault(const std::string& path, std::vector<Step> steps);

  // ---- OAuth ----
  // The address the user "signs in" with (user-info's email).
  void account(const std::string& email);
  void userinfo_fails(bool fails);
  // Google's refusal on its consent screen ("access_denied"); "" for none.
  void refuse(const std::string& error);
  // The sign-in's token answer leaves out the refresh token (true).
  void withhold_refresh_token(bool withheld);
  // Refresh tokens the token endpoint takes (the sign-in adds its own).
  void allow_refresh(const std::string& token);
  std::vector<std::string> notes() const;

  // ---- Search Console ----
  // Rows generated for a report, named by its dimensions joined by ","
  // ("page", "query,page"); a report without a count has no rows.
  void gsc_rows(const std::string& dims, int64_t count, const std::string& site = "https://site.test");
  // The rows of a report given whole (each with keys and figures).
  void gsc_rows(const std::string& dims, core::Json rows);

  // ---- Analytics 4 ----
  // rowCount of a report (landing-organic, landing-ai, daily-organic,
  // scroll, views, landing-country) and whether its answers say rows were
  // grouped under "(other)".
  void ga4_rows(const std::string& report, int64_t count, bool other = false);
  void ga4_rows(const std::string& report, core::Json rows);

  // ---- Bing ----
  void bing_key(const std::string& key, std::vector<std::string> sites);
  void bing_stats(const std::string& method, core::Json rows);

 private:
  void answer(farm::Exchange& ex);
  void route(farm::Exchange& ex, const std::string& path);
  bool take_step(farm::Exchange& ex, const std::string& path);

  farm::TestServer server_;
  mutable std::mutex mu_;
  std::map<std::string, std::deque<Step>> faults_;
  std::string email_ = "owner@example.test";
  bool userinfo_fails_ = false;
  std::string refuse_;
  bool refresh_withheld_ = false;
  std::map<std::string, std::string> challenges_;  // code -> challenge
  std::map<std::string, std::string> code_email_;  // code -> account
  std::set<std::string> refresh_;
  std::map<std::string, std::string> access_;  // access token -> account
  int serial_ = 0;
  std::vector<std::string> notes_;
  std::map<std::string, std::pair<int64_t, std::string>> gsc_counts_;
  std::map<std::string, core::Json> gsc_given_;
  std::map<std::string, std::pair<int64_t, bool>> ga4_counts_;
  std::map<std::string, core::Json> ga4_given_;
  std::map<std::string, std::vector<std::string>> bing_keys_;
  std::map<std::string, core::Json> bing_stats_;
};

}  // namespace vekra_test::fakes
