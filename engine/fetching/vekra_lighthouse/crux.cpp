// Chrome UX Report field data: the p75 values of the origin and of the
// measured pages, asked with the user's key or read from saved answers.
#include <algorithm>

#include "core/errors.h"
#include "core/fs.h"
#include "core/http.h"
#include "core/out.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_lighthouse/vekra_lighthouse.h"

namespace vekra_lighthouse {

namespace fs = std::filesystem;

namespace {

// Turns Chrome UX Report answers into database rows that hold the p75 values of one address. crux
// asks the service and saved_crux reads a folder of saved answers; both pass the record through
// metrics_of and write through write_row, inside one transaction that also notes in the settings
// where the data came from. They treat trouble differently: a question that fails becomes a row
// with an error state and the next one is asked, while one bad saved file throws and nothing is
// kept.
const Json& member_or_empty(const Json& o, const char* key) {
  // Static, because a reference to it is returned and must outlive the call.
  static const Json none = Json::object();
  auto it = o.find(key);
  if (it == o.end() || it->is_null() || (it->is_object() && it->empty())) return none;
  return *it;
}

// A member that must be an object: the service's answer of another shape
// is a failure of that question.
const Json& object_or_empty(const Json& o, const char* key) {
  const Json& v = member_or_empty(o, key);
  if (!v.is_object()) throw core::Error("ValueError", std::string("the answer's ") + key + " is not an object");
  return v;
}

void write_row(core::sqlite::Db& db, const std::string& key, const std::string& kind, const std::string& ff,
               const Json& metrics, const std::string& state) {
  vekra_crawldb::stages::put_crux(db, key, kind, ff, core::json::dumps(metrics), state, core::time::now());
}

// Every trace of the key taken out of a failure text, in the forms an
// address or a message may carry it.
std::string without_key(std::string text, const std::string& key, const std::string& encoded) {
  // The encoded form goes first because the plain key can be a part of it: the key ab% is encoded
  // as ab%25, and replacing ab% first would leave ***25 behind.
  for (const std::string* k : {&encoded, &key}) {
    // An empty text is found at every position, so the loop below would never end.
    if (k->empty()) continue;
    for (size_t at = text.find(*k); at != std::string::npos; at = text.find(*k, at)) text.replace(at, k->size(), "***");
  }
  return text;
}

}  // namespace

std::vector<std::string> json_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string n = e.path().filename().string();
    // The length is checked first, since size() - 5 would wrap round for a shorter name.
    if (n.size() >= 5 && n.compare(n.size() - 5, 5, ".json") == 0) names.push_back(std::move(n));
  }
  // A directory is listed in no fixed order; sorting settles the order in which files are read and
  // rows written.
  std::sort(names.begin(), names.end());
  return names;
}

Json metrics_of(const Json& record) {
  Json out = Json::object();
  const Json& metrics = object_or_empty(record, "metrics");
  for (auto it = metrics.begin(); it != metrics.end(); ++it) {
    const Json& m = it.value();
    // The value keeps the type the service sent, a number such as 2300 or a text such as "0.12". A
    // metric without a p75 stays in the result as null.
    Json p75 = nullptr;
    if (m.is_object()) {
      const Json& pct = object_or_empty(m, "percentiles");
      if (auto p = pct.find("p75"); p != pct.end()) p75 = *p;
    } else if (!m.is_null()) {
      throw core::Error("ValueError", "the answer's metric " + it.key() + " is not an object");
    }
    out[it.key()] = std::move(p75);
  }
  return out;
}

std::string crux_endpoint(const std::optional<std::string>& override_) {
  if (!override_ || override_->empty()) return std::string(CRUX_ENDPOINT);
  const std::string& e = *override_;
  const std::string lower = core::text::ascii_lower(e);
  const bool https = lower.rfind("https://", 0) == 0;
  const bool plain = lower.rfind("http://", 0) == 0;
  if (https || (plain && core::url::loopback_host(core::url::hostname(e)))) return e;
  throw core::Error("ValueError",
                    "VEKRA_CRUX_ENDPOINT must be an https:// address, or an http:// address on this computer "
                    "(localhost, 127.0.0.1 or [::1]), since the API key goes with every request: " + e);
}

// Puts together only the scheme, host and port, so user information, path and query fall away. The
// scheme is lowered, the host keeps its letter case.
std::string origin_of(const std::string& start) {
  auto p = core::url::split(start);
  if (!p) throw core::Error("ValueError", "the crawl's start address does not split: " + start);
  std::string out = core::text::ascii_lower(p->scheme) + "://" + p->host;
  if (p->has_port) out += ":" + p->port;
  return out;
}

// Asks about the origin first and then about each address, with one row per question whether it
// succeeds or not. The endpoint must carry no query of its own, since ?key= is appended to it.
void crux(core::sqlite::Db& db, const std::string& key, const std::vector<std::string>& urls,
          const std::string& origin, const std::string& endpoint) {
  const std::string encoded = core::text::percent_encode(key, "_.-~/");
  const std::string address = endpoint + "?key=" + encoded;
  std::vector<std::pair<std::string, std::string>> questions{{"origin", origin}};
  for (const auto& u : urls) questions.emplace_back("url", u);
  core::sqlite::Transaction tx(db);
  for (const auto& [kind, what] : questions) {
    Json metrics = Json::object();
    std::string state;
    try {
      core::http::Request req;
      req.method = "POST";
      req.url = address;
      req.headers.add("Content-Type", "application/json");
      req.body = core::json::dumps(Json{{kind, what}, {"formFactor", "PHONE"}});
      req.connect_timeout = 20;
      req.read_timeout = 20;
      // Following a redirect would take the question to an address that crux_endpoint has not
      // checked; unfollowed, it ends as a state such as "error 302".
      req.follow_redirects = false;
      core::http::Response r = core::http::request(req);
      if (r.status >= 200 && r.status < 300) {
        const Json answer = core::json::parse_nested(r.body, MAX_NESTING);
        if (!answer.is_object()) throw core::Error("ValueError", "the answer is not a JSON object");
        metrics = metrics_of(object_or_empty(answer, "record"));
        state = "ok";
      } else {
        state = r.status == 404 ? "no data" : "error " + std::to_string(r.status);
      }
    } catch (const std::exception& e) {
      metrics = Json::object();
      // The key is taken out before the cut, because a cut through the middle of it would leave a
      // piece that no longer matches.
      state = "error: " + core::text::cut(without_key(e.what(), key, encoded), 80);
    }
    write_row(db, what, kind, "PHONE", metrics, state);
  }
  // Written even when every question failed; the states of the rows tell how each one went.
  vekra_crawldb::settings::put(db, vekra_crawldb::settings::CRUX, "yes");
  tx.commit();
}

void saved_crux(core::sqlite::Db& db, const fs::path& folder) {
  core::sqlite::Transaction tx(db);
  long count = 0;
  for (const auto& name : json_names(folder)) {
    const Json answer = core::json::parse_nested(core::fs::read_file(folder / name), MAX_NESTING);
    if (!answer.is_object()) throw core::Error("ValueError", name + " is not a JSON object");
    const Json& record = object_or_empty(answer, "record");
    const Json& k = object_or_empty(record, "key");
    std::string key, kind;
    // A url member decides the kind even if an origin is there too. A value that is no text is
    // kept as its JSON form, and a key with neither member gives an origin row with an empty key.
    if (auto u = k.find("url"); u != k.end()) {
      key = u->is_string() ? u->get<std::string>() : core::json::dumps(*u);
      kind = "url";
    } else {
      auto o = k.find("origin");
      key = o == k.end() ? "" : o->is_string() ? o->get<std::string>() : core::json::dumps(*o);
      kind = "origin";
    }
    auto f = k.find("formFactor");
    const std::string ff = f == k.end() ? "PHONE" : f->is_string() ? f->get<std::string>() : core::json::dumps(*f);
    write_row(db, key, kind, ff, metrics_of(record), "ok");
    ++count;
  }
  vekra_crawldb::settings::put(db, vekra_crawldb::settings::CRUX, "saved answers");
  tx.commit();
  core::out::line(std::to_string(count) + " saved Chrome UX Report answers read from " + folder.string());
}

}  // namespace vekra_lighthouse
