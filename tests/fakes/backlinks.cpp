/*
 * Answers for four backlink providers from one loopback server, with the figures a test chooses.
 * The constructor ties each path to a provider name, and answer() writes the reply in that
 * provider's format. The setters and answer() share the key, the two callbacks and the planned
 * failures under mu_. A planned failure is looked up first, then the key is checked, and only then
 * are figures fetched.
 */
#include "tests/fakes/backlinks.h"

#include "core/url.h"

namespace vekra_test::fakes {

using core::Json;

// Both callbacks are set before the paths are registered, so the first request finds them
// callable. By default every URL has rating 1, refdomains 2 and backlinks 3. The handlers copy the
// provider name because the map is a temporary.
Backlinks::Backlinks(std::string key) : key_(std::move(key)) {
  known_ = [](const std::string&) { return std::optional<Figures>(Figures{1, 2, 3}); };
  echo_ = [](const std::string& u) { return u; };
  for (const auto& [path, provider] :
       std::map<std::string, std::string>{{"/v3/batch-analysis/batch-analysis", "ahrefs"},
                                          {"/api/json", "majestic"},
                                          {"/jsonrpc", "moz"},
                                          {"/analytics/v1/", "semrush"}})
    server_.on(path, [this, p = provider](farm::Exchange& ex) { answer(ex, p); });
}

std::string Backlinks::base() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

std::map<std::string, std::string> Backlinks::env() const {
  return {{"VEKRA_AHREFS_ENDPOINT", base()},
          {"VEKRA_MAJESTIC_ENDPOINT", base()},
          {"VEKRA_MOZ_ENDPOINT", base()},
          {"VEKRA_SEMRUSH_ENDPOINT", base()}};
}

void Backlinks::key(std::string k) {
  std::lock_guard l(mu_);
  key_ = std::move(k);
}
void Backlinks::known(Known k) {
  std::lock_guard l(mu_);
  known_ = std::move(k);
}
void Backlinks::echo(Echo e) {
  std::lock_guard l(mu_);
  echo_ = std::move(e);
}
// n counts the requests of all four providers together. A second call with the same n replaces the
// first, and an n already passed has no effect.
void Backlinks::fail_at(int n, int status, std::string body) {
  std::lock_guard l(mu_);
  fail_[n] = {status, std::move(body)};
}

void Backlinks::answer(farm::Exchange& ex, const std::string& provider) {
  std::unique_lock l(mu_);
  // Counted before the key check, so refused requests take a number too.
  const int n = ++count_;
  if (auto it = fail_.find(n); it != fail_.end()) {
    // Copied out of the map, since the entry may change once the lock is released.
    auto [status, body] = it->second;
    l.unlock();
    ex.respond(status, body, {{"Content-Type", "text/plain"}});
    return;
  }
  const std::string key = key_;
  const Known known = known_;
  const Echo echo = echo_;
  // known and echo run unlocked below, so a callback may itself call a setter without a deadlock.
  l.unlock();
  const auto& req = ex.request();
  std::map<std::string, std::string> q;
  for (auto& [k, v] : core::url::form_pairs(req.query, true)) q[k] = v;
  auto figures = [&](const std::string& u) { return known(u).value_or(Figures{}); };

  if (provider == "ahrefs") {
    if (req.headers.get("Authorization").value_or("") != "Bearer " + key) return ex.respond(401, "invalid key");
    Json targets = Json::array();
    const Json asked = Json::parse(req.body);
    for (const auto& t : asked["targets"]) {
      // An unknown page still gets a row of zeros, which keeps the answer in step with the asked
      // order.
      const Figures f = figures(t["url"].get<std::string>());
      targets.push_back(
          Json{{"url", t["url"]}, {"url_rating", f.rating}, {"backlinks", f.backlinks}, {"refdomains", f.refdomains}});
    }
    return ex.respond(200, Json{{"targets", targets}}.dump(), {{"Content-Type", "application/json"}});
  }
  if (provider == "majestic") {
    if (q["app_api_key"] != key)
      return ex.respond(200, R"({"Code": "InvalidAPIKey", "ErrorMessage": "The API key is not valid"})",
                        {{"Content-Type", "application/json"}});
    Json data = Json::array();
    // The URLs are read as item0 up to item(items - 1). The request must carry items as a number,
    // because stoi throws on empty text.
    const int items = std::stoi(q["items"]);
    for (int i = 0; i < items; ++i) {
      const std::string u = q["item" + std::to_string(i)];
      const auto f = known(u);
      // A skipped page shifts the later rows, so a client has to match by Item and not by
      // position.
      if (!f) continue;
      data.push_back(Json{{"Item", echo(u)},
                          {"TrustFlow", f->rating},
                          {"CitationFlow", f->rating + 1},
                          {"RefDomains", f->refdomains},
                          {"ExtBackLinks", f->backlinks}});
    }
    return ex.respond(200, Json{{"Code", "OK"}, {"DataTables", {{"Results", {{"Data", data}}}}}}.dump(),
                      {{"Content-Type", "application/json"}});
  }
  if (provider == "moz") {
    if (req.headers.get("x-moz-token").value_or("") != key) return ex.respond(401, R"({"message": "bad token"})");
    const Json rq = Json::parse(req.body);
    Json sites = Json::array();
    for (const auto& s : rq["params"]["data"]["site_queries"]) {
      const Figures f = figures(s["query"].get<std::string>());
      sites.push_back(Json{{"site_query", s},
                           {"site_metrics",
                            {{"page_authority", f.rating},
                             {"domain_authority", 40},
                             {"spam_score", 1},
                             {"root_domains_to_page", f.refdomains},
                             {"pages_to_page", f.backlinks}}}});
    }
    return ex.respond(200, Json{{"jsonrpc", "2.0"}, {"id", rq["id"]}, {"result", {{"results_by_site", sites}}}}.dump(),
                      {{"Content-Type", "application/json"}});
  }
  // Semrush.
  if (q["key"] != key)
    return ex.respond(200, "ERROR 120 :: WRONG KEY - ID NOT FOUND", {{"Content-Type", "text/plain"}});
  const auto f = known(q["target"]);
  if (!f) return ex.respond(200, "ERROR 50 :: NOTHING FOUND", {{"Content-Type", "text/plain"}});
  // The columns put backlinks before refdomains: the default figures give 1;3;2.
  ex.respond(200,
             "ascore;total;domains_num\r\n" + std::to_string(f->rating) + ";" + std::to_string(f->backlinks) + ";" +
                 std::to_string(f->refdomains) + "\r\n",
             {{"Content-Type", "text/plain"}});
}

}  // namespace vekra_test::fakes
