/*
 * Answers for several Google and Bing services on one loopback server. answer() first offers a
 * request to take_step(); if no fault ends it there, route() picks the service by path, and the
 * report routes call take_step() again with the report's name. Setters and routes share the maps
 * under mu_, which is not recursive, so route() must not hold it when calling take_step(). A
 * sign-in runs through three routes: authorization stores a challenge under a code, the token
 * route trades code and verifier for tokens, and user-info finds the account by access token.
 */
#include "tests/fakes/google_bing.h"

#include <algorithm>

#include "core/base64.h"
#include "core/digest.h"
#include "core/text.h"
#include "core/url.h"

namespace vekra_test::fakes {

using core::Json;

namespace {

// The first value of a repeated field wins. Callers read with [], so a missing field comes back as
// an empty text.
std::map<std::string, std::string> form_of(const std::string& s) {
  std::map<std::string, std::string> m;
  for (auto& [k, v] : core::url::form_pairs(s, true))
    if (!m.count(k)) m[k] = v;
  return m;
}

void json_answer(farm::Exchange& ex, int status, const Json& body) {
  ex.respond(status, core::json::dumps(body), {{"Content-Type", "application/json"}});
}

// Names the report from its dimensions, in the order given, and the filter's field; the filter's
// value plays no part. landingPage filtered on sessionSource is landing-ai, and on another field
// or none it is landing-organic.
std::string ga4_report_of(const Json& body) {
  std::vector<std::string> dims;
  for (const auto& d : body.value("dimensions", Json::array())) dims.push_back(d.value("name", ""));
  std::string field;
  if (body.contains("dimensionFilter")) field = body["dimensionFilter"]["filter"].value("fieldName", "");
  if (dims == std::vector<std::string>{"landingPage"})
    return field == "sessionSource" ? "landing-ai" : "landing-organic";
  if (dims == std::vector<std::string>{"date"}) return "daily-organic";
  if (dims == std::vector<std::string>{"pagePath"}) return field == "eventName" ? "scroll" : "views";
  if (dims == std::vector<std::string>{"landingPage", "countryId"}) return "landing-country";
  return "unknown";
}

}  // namespace

GoogleBing::GoogleBing() {
  server_.otherwise([this](farm::Exchange& ex) { answer(ex); });
}

std::string GoogleBing::base() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

// Each variable gets the same bare address without a path, as route() tells the services apart by
// the path the client adds.
std::map<std::string, std::string> GoogleBing::env() const {
  std::map<std::string, std::string> e;
  for (const char* n : {"VEKRA_GOOGLE_AUTH_ENDPOINT", "VEKRA_GOOGLE_TOKEN_ENDPOINT", "VEKRA_GOOGLE_USERINFO_ENDPOINT",
                        "VEKRA_GSC_ENDPOINT", "VEKRA_GSC_INSPECT_ENDPOINT", "VEKRA_GA4_ENDPOINT", "VEKRA_BING_ENDPOINT",
                        "VEKRA_DFS_ENDPOINT"})
    e[n] = base();
  return e;
}

void GoogleBing::fault(const std::string& path, std::vector<Step> steps) {
  std::lock_guard lock(mu_);
  auto& q = faults_[path];
  for (auto& s : steps) q.push_back(s);
}

void GoogleBing::account(const std::string& email) {
  std::lock_guard lock(mu_);
  email_ = email;
}
void GoogleBing::userinfo_fails(bool fails) {
  std::lock_guard lock(mu_);
  userinfo_fails_ = fails;
}
void GoogleBing::refuse(const std::string& error) {
  std::lock_guard lock(mu_);
  refuse_ = error;
}
void GoogleBing::withhold_refresh_token(bool withheld) {
  std::lock_guard lock(mu_);
  refresh_withheld_ = withheld;
}
void GoogleBing::allow_refresh(const std::string& token) {
  std::lock_guard lock(mu_);
  refresh_.insert(token);
}
std::vector<std::string> GoogleBing::notes() const {
  std::lock_guard lock(mu_);
  return notes_;
}
void GoogleBing::gsc_rows(const std::string& dims, int64_t count, const std::string& site) {
  std::lock_guard lock(mu_);
  gsc_counts_[dims] = {count, site};
}
void GoogleBing::gsc_rows(const std::string& dims, Json rows) {
  std::lock_guard lock(mu_);
  gsc_given_[dims] = std::move(rows);
}
void GoogleBing::ga4_rows(const std::string& report, int64_t count, bool other) {
  std::lock_guard lock(mu_);
  ga4_counts_[report] = {count, other};
}
void GoogleBing::ga4_rows(const std::string& report, Json rows) {
  std::lock_guard lock(mu_);
  ga4_given_[report] = std::move(rows);
}
void GoogleBing::bing_key(const std::string& key, std::vector<std::string> sites) {
  std::lock_guard lock(mu_);
  bing_keys_[key] = std::move(sites);
}
void GoogleBing::bing_stats(const std::string& method, Json rows) {
  std::lock_guard lock(mu_);
  bing_stats_[method] = std::move(rows);
}

// True means the exchange is finished and the caller must stop; false means it goes on to its
// usual answer, perhaps after a delay. An exact name goes before a prefix, and an exact name whose
// queue has run out falls back to the prefixes.
bool GoogleBing::take_step(farm::Exchange& ex, const std::string& path) {
  Step s;
  {
    std::lock_guard lock(mu_);
    auto it = faults_.find(path);
    if (it == faults_.end() || it->second.empty()) {
      it = faults_.end();
      // Prefixes are tried in the map's sorted order, not by length: for /v1/userinfo, "/v1*"
      // comes before "/v1/user*" because "*" sorts before "/".
      for (auto f = faults_.begin(); f != faults_.end(); ++f) {
        const std::string& p = f->first;
        if (!p.empty() && p.back() == '*' && path.rfind(p.substr(0, p.size() - 1), 0) == 0 && !f->second.empty()) {
          it = f;
          break;
        }
      }
      if (it == faults_.end()) return false;
    }
    // The step is copied out and the lock released before the switch, so a delay or a hold does
    // not block the setters or other requests.
    s = it->second.front();
    it->second.pop_front();
  }
  switch (s.kind) {
    case Step::Status:
      // A 200 uses up its step and lets the route answer: steps 200 and 500 spare the first
      // request and fail the second.
      if (s.status == 200) return false;
      json_answer(ex, s.status, Json{{"error", Json{{"code", s.status}, {"message", "stand-in fault"}}}});
      return true;
    case Step::Delay:
      if (!ex.pause(s.delay)) return true;
      return false;
    case Step::Hold:
      ex.hold();
      return true;
    case Step::Reset:
      ex.reset();
      return true;
    case Step::NotJson:
      ex.respond(200, "<html>not json</html>", {{"Content-Type", "text/html"}});
      return true;
  }
  return false;
}

void GoogleBing::answer(farm::Exchange& ex) {
  const std::string path = ex.request().path;
  if (take_step(ex, path)) return;
  route(ex, path);
}

void GoogleBing::route(farm::Exchange& ex, const std::string& path) {
  const auto& req = ex.request();
  auto q = form_of(req.query);
  if (path == "/o/oauth2/v2/auth") {
    std::string redirect = q["redirect_uri"],
                state = q.count("state") ? "&state=" + core::url::quote(q["state"], "") : "";
    std::string err;
    std::string code;
    {
      std::lock_guard lock(mu_);
      err = refuse_;
      if (err.empty()) {
        // The account is fixed to the code here, so a later account() does not change a sign-in
        // under way. A refusal makes no code.
        code = "code-" + std::to_string(++serial_);
        challenges_[code] = q["code_challenge"];
        code_email_[code] = email_;
      }
    }
    // redirect_uri must come without a path or query of its own, since "/?" is added straight
    // after it.
    std::string to = redirect + "/?" + (err.empty() ? "code=" + code : "error=" + core::url::quote(err, "")) + state;
    ex.respond(302, "", {{"Location", to}});
    return;
  }
  if (path == "/token" && req.method == "POST") {
    auto f = form_of(req.body);
    std::lock_guard lock(mu_);
    if (f["grant_type"] == "authorization_code") {
      auto it = challenges_.find(f["code"]);
      std::string want = it == challenges_.end() ? "" : it->second;
      // The challenge must equal the URL-alphabet base64 of the verifier's SHA-256, as in PKCE's
      // S256 method. An authorization without a challenge stored an empty text, which no hash
      // equals, so its code cannot be redeemed. An unknown code gets the same refusal.
      std::string got =
          core::base64::encode(core::digest::sha256(f["code_verifier"]), core::base64::Alphabet::url, false);
      if (it == challenges_.end() || want != got) {
        notes_.push_back("verifier did not match");
        json_answer(ex, 400, Json{{"error", "invalid_grant"}, {"error_description", "Bad code verifier."}});
        return;
      }
      notes_.push_back("verifier matched");
      std::string email = code_email_[f["code"]];
      // A code works once: a second try finds no challenge and is refused. After a mismatch it
      // stays, so the right verifier can still redeem it.
      challenges_.erase(it);
      std::string rt = "rt-" + email + "-" + std::to_string(++serial_);
      std::string at = "at-" + std::to_string(++serial_);
      refresh_.insert(rt);
      access_[at] = email;
      Json token{{"access_token", at}, {"expires_in", 3599}, {"refresh_token", rt}};
      // Withholding touches only the answer; the token is in refresh_ already.
      if (refresh_withheld_) token.erase("refresh_token");
      json_answer(ex, 200, token);
      return;
    }
    if (f["grant_type"] == "refresh_token") {
      if (!refresh_.count(f["refresh_token"])) {
        notes_.push_back("refresh refused");
        json_answer(ex, 400,
                    Json{{"error", "invalid_grant"}, {"error_description", "Token has been expired or revoked."}});
        return;
      }
      notes_.push_back("refreshed");
      std::string at = "at-" + std::to_string(++serial_);
      // The new token belongs to the account set now, not to the one that signed in. The refresh
      // token stays usable and is not sent again.
      access_[at] = email_;
      json_answer(ex, 200, Json{{"access_token", at}, {"expires_in", 3599}});
      return;
    }
    json_answer(ex, 400, Json{{"error", "unsupported_grant_type"}});
    return;
  }
  if (path == "/v1/userinfo") {
    std::lock_guard lock(mu_);
    auto auth = req.headers.get("Authorization").value_or("");
    // The prefix test comes first so that substr(7) never starts past the end. Here the access
    // token is looked up; the Google report routes below read no Authorization header.
    if (userinfo_fails_ || auth.rfind("Bearer ", 0) != 0 || !access_.count(auth.substr(7))) {
      json_answer(ex, 401, Json{{"error", "invalid_token"}});
      return;
    }
    json_answer(ex, 200, Json{{"sub", "1"}, {"email", access_[auth.substr(7)]}, {"email_verified", true}});
    return;
  }
  auto ends = [&](std::string_view tail) {
    return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (path.rfind("/webmasters/v3/sites/", 0) == 0 && ends("/searchAnalytics/query")) {
    Json body = core::json::parse(req.body);
    std::vector<std::string> dims;
    for (const auto& d : body["dimensions"]) dims.push_back(d.get<std::string>());
    // The order of the dimensions counts: "query,page" and "page,query" are separate reports.
    // Discover gets its own names, such as "discover:page".
    std::string key = core::text::join(dims, ",");
    if (body.value("type", "") == "discover") key = "discover:" + key;
    if (take_step(ex, "gsc:" + key)) return;
    int64_t start = body.value("startRow", int64_t{0}), limit = body.value("rowLimit", int64_t{1000});
    Json rows = Json::array();
    // A unique_lock, because the generated branch lets go of mu_ early, after copying its count
    // and site.
    std::unique_lock lock(mu_);
    if (gsc_given_.count(key)) {
      const Json& all = gsc_given_[key];
      for (int64_t i = start; i < static_cast<int64_t>(all.size()) && i < start + limit; ++i) rows.push_back(all[i]);
    } else if (gsc_counts_.count(key)) {
      auto [count, site] = gsc_counts_[key];
      lock.unlock();
      // Built as text: a bench asks for millions of rows.
      std::string out = "{\"rows\": [";
      // A row depends on its index and the count alone, so pages join without gaps. With count 5,
      // startRow 3 and rowLimit 10 the rows are 3 and 4, with clicks 2 and 1 and impressions 4 and
      // 2, which fits the fixed ctr of 0.5.
      for (int64_t i = start; i < count && i < start + limit; ++i) {
        if (i > start) out += ", ";
        out += "{\"keys\": [";
        for (size_t d = 0; d < dims.size(); ++d) {
          if (d) out += ", ";
          std::string v;
          // Page addresses repeat after a million rows, so row 1000000 is /p/0 again. The values
          // go in unescaped, so site must hold nothing that JSON would escape.
          if (dims[d] == "page") v = site + "/p/" + std::to_string(i % 1000000);
          else if (dims[d] == "query") v = "query " + std::to_string(i);
          else if (dims[d] == "device") v = "MOBILE";
          else if (dims[d] == "country") v = "usa";
          else v = "AMP_BLUE_LINK";
          out += "\"" + v + "\"";
        }
        out += "], \"clicks\": " + std::to_string(count - i) + ", \"impressions\": " + std::to_string(2 * (count - i)) +
               ", \"ctr\": 0.5, \"position\": 3.5}";
      }
      out += "]}";
      ex.respond(200, out, {{"Content-Type", "application/json"}});
      return;
    }
    Json a = Json::object();
    if (!rows.empty()) a["rows"] = rows;
    a["responseAggregationType"] = "byPage";
    json_answer(ex, 200, a);
    return;
  }
  if (path == "/v1/urlInspection/index:inspect") {
    Json body = core::json::parse(req.body);
    json_answer(ex, 200,
                Json{{"inspectionResult",
                      Json{{"inspectionResultLink", "https://search.google.test/inspect"},
                           {"indexStatusResult", Json{{"verdict", "PASS"}, {"coverageState", "Submitted and indexed"}}},
                           {"url", body.value("inspectionUrl", "")}}}});
    return;
  }
  if (path.rfind("/v1beta/properties/", 0) == 0 && ends(":runReport")) {
    Json body = core::json::parse(req.body);
    std::string report = ga4_report_of(body);
    if (take_step(ex, "ga4:" + report)) return;
    int64_t offset = body.value("offset", int64_t{0}), limit = body.value("limit", int64_t{100000});
    std::vector<std::string> metrics;
    for (const auto& m : body["metrics"]) metrics.push_back(m["name"]);
    Json a = Json::object();
    Json headers = Json::array();
    for (const auto& m : metrics) headers.push_back(Json{{"name", m}, {"type", "TYPE_INTEGER"}});
    a["metricHeaders"] = headers;
    Json rows = Json::array();
    std::lock_guard lock(mu_);
    if (ga4_given_.count(report)) {
      // Rows given whole come back whole, whatever offset and limit say, and rowCount is their
      // number.
      rows = ga4_given_[report];
      a["rowCount"] = rows.size();
    } else if (ga4_counts_.count(report)) {
      auto [count, other] = ga4_counts_[report];
      // Rows are cut to the page, but rowCount below stays the full count: count 5, offset 4 and
      // limit 2 give the one row /p/4 and rowCount 5.
      for (int64_t i = offset; i < count && i < offset + limit; ++i) {
        Json dv = Json::array();
        for (const auto& d : body["dimensions"]) {
          std::string n = d["name"];
          std::string v = n == "date"        ? "2025030" + std::to_string(i % 10)
                          : n == "countryId" ? "US"
                                             : "/p/" + std::to_string(i);
          dv.push_back(Json{{"value", v}});
        }
        Json mv = Json::array();
        for (size_t m = 0; m < metrics.size(); ++m) mv.push_back(Json{{"value", "12"}});
        rows.push_back(Json{{"dimensionValues", dv}, {"metricValues", mv}});
      }
      a["rowCount"] = count;
      if (other) a["metadata"] = Json{{"dataLossFromOtherRow", true}};
    }
    if (!rows.empty()) a["rows"] = rows;
    a["kind"] = "analyticsData#runReport";
    json_answer(ex, 200, a);
    return;
  }
  if (path.rfind("/webmaster/api.svc/json/", 0) == 0) {
    std::string method = path.substr(24);
    if (take_step(ex, "bing:" + method)) return;
    std::lock_guard lock(mu_);
    auto key = q["apikey"];
    auto it = bing_keys_.find(key);
    if (it == bing_keys_.end()) {
      json_answer(ex, 401, Json{{"ErrorCode", 3}, {"Message", "ERROR!!! InvalidApiKey"}});
      return;
    }
    if (method == "GetUserSites") {
      Json d = Json::array();
      for (const auto& s : it->second) d.push_back(Json{{"Url", s}, {"IsVerified", true}});
      json_answer(ex, 200, Json{{"d", d}});
      return;
    }
    if (method == "GetPageStats" || method == "GetQueryStats") {
      std::string site = q["siteUrl"];
      // The site must match a listed one character for character, a trailing slash included.
      if (std::find(it->second.begin(), it->second.end(), site) == it->second.end()) {
        json_answer(ex, 400, Json{{"ErrorCode", 14}, {"Message", "ERROR!!! NotAuthorized"}});
        return;
      }
      // The rows are stored by method alone, so each site and key gets the same ones.
      json_answer(ex, 200, Json{{"d", bing_stats_.count(method) ? bing_stats_[method] : Json::array()}});
      return;
    }
  }
  // Also the end for a /token request that is not a POST and for a Bing method not handled above,
  // once its key has passed.
  ex.respond(404, "", {{"Content-Type", "text/plain"}});
}

}  // namespace vekra_test::fakes
