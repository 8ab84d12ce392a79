// The Core Web Vitals view: a property's field data from the Chrome UX
// Report, pulled for its origin and its most telling pages, kept as one
// snapshot file per pull in DATA/cwv/KEY with the history beside it, and
// answered with the field data its latest crawls stored.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <regex>
#include <set>

#include "app/bridge/views/common.h"
#include "core/fs.h"
#include "core/http.h"
#include "core/sqlite.h"
#include "core/sqlite_json.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_lighthouse/vekra_lighthouse.h"
#include "vekra_settings/vekra_settings.h"

namespace bridge::views {

namespace {

using detail::fs::path;
namespace fs = std::filesystem;

// Answers the Core Web Vitals view from files and crawl databases, and on the action "check" first
// asks the Chrome UX Report for new data. cwv() is the entry: pull() picks pages from the latest
// crawl, asks about them one after another, writes a snapshot and, when the stored history is old
// or of another origin, has cwv_history() fetch a new one. The answer is then read back from the
// property's folder, so pulling and showing meet in the files. Failed requests become rows with a
// state, and the API key is taken out of their messages.
constexpr size_t MAX_NESTING = 64;

// Eight digits, a dash, four digits and ".json" make 13 + 5 = 18 characters. The test keeps
// history.json, which lies in the same folder, out of the snapshots, and the fixed width lets
// cwv() sort the names as text to get them in order of time.
bool is_snapshot_name(const std::string& n) {
  if (n.size() != 18 || n.compare(13, 5, ".json") != 0 || n[8] != '-') return false;
  for (size_t i = 0; i < 13; ++i)
    if (i != 8 && !(n[i] >= '0' && n[i] <= '9')) return false;
  return true;
}

// The property's crawls the view counts: ordinary crawls of the key's host
// that are neither running nor cut short, newest first.
std::vector<Json> property_crawls(const Env& env, const std::string& key) {
  std::vector<Json> out;
  // Nothing is sorted here: the records keep the order env.crawls gives them, and pull() relies on
  // the front one being the latest.
  if (!env.crawls) return out;
  for (auto& r : env.crawls()) {
    if (detail::text_of(r, "host") != key || detail::text_of(r, "kind") != "crawl") continue;
    // A state that is missing or no string reads as "", which is none of the excluded ones, so
    // such a crawl counts.
    const std::string state = r.contains("state") && r["state"].is_string() ? r["state"].get<std::string>() : "";
    if (state == "running" || state == "interrupted" || state == "blocked") continue;
    out.push_back(std::move(r));
  }
  return out;
}

std::string crawl_db(const Env& env, const Json& rec) {
  return (fs::path(env.runs) / detail::text_of(rec, "run") / vekra_crawldb::FILE_NAME).string();
}

// scheme://host[:port]/ of a start address. Only an http or https address
// (in lower case, as the crawl keeps it) is cut; anything else stays as it is.
std::string origin_of(const std::string& start) {
  if (start.rfind("http://", 0) != 0 && start.rfind("https://", 0) != 0) return start;
  // The path and query are dropped and a given port is kept: a start at port 8443 with the path
  // /a?b=1 becomes scheme, host, ":8443" and "/".
  auto p = core::url::split(start);
  if (!p || p->host.empty()) return start;
  std::string out = p->scheme + "://" + p->host;
  if (p->has_port) out += ":" + p->port;
  return out + "/";
}

std::string without_key(std::string text, const std::string& key, const std::string& encoded) {
  for (const std::string* k : {&encoded, &key}) {
    // An empty key would be found at every position, so it is skipped.
    if (k->empty()) continue;
    // The search goes on 8 characters later, the length of "[masked]", so a key that happens to
    // occur inside that word cannot make the loop run forever.
    for (size_t at = text.find(*k); at != std::string::npos; at = text.find(*k, at + 8))
      text.replace(at, k->size(), "[masked]");
  }
  return text;
}

// One POST to the service. The answer's status, its JSON body when the
// status is a success; failures other than a status throw, their text with
// the key taken out.
struct Answer {
  int status = 0;
  Json body;
};
Answer ask(const std::string& address, const Json& body, double timeout, const std::string& key,
           const std::string& encoded) {
  try {
    core::http::Request req;
    req.method = "POST";
    req.url = address;
    req.headers.add("Content-Type", "application/json");
    req.body = core::json::dumps(body);
    req.connect_timeout = timeout;
    req.read_timeout = timeout;
    req.total_timeout = timeout;
    // A redirect comes back as its 3xx status and ends up as an error state; the address with the
    // key in it is not sent on to another place.
    req.follow_redirects = false;
    core::http::Response r = core::http::request(req);
    Answer a;
    a.status = r.status;
    if (r.status >= 200 && r.status < 300) {
      a.body = core::json::parse_nested(r.body, MAX_NESTING);
      if (!a.body.is_object()) throw core::Error("ValueError", "the answer is not a JSON object");
    }
    // A status outside 200 to 299 is returned, not thrown, with the body left null, so the callers
    // must look at the status first.
    return a;
  } catch (const std::exception& e) {
    // The address carries the key in its query: a failure names the
    // service without it.
    std::string text = e.what();
    const std::string bare = address.substr(0, address.find('?'));
    // The whole address goes first, so the message still names the service by its bare address.
    // without_key then catches the key where it stands alone, in plain or encoded form.
    for (size_t at = text.find(address); at != std::string::npos; at = text.find(address, at + bare.size()))
      text.replace(at, address.size(), bare);
    throw core::Error("RequestError", without_key(text, key, encoded));
  }
}

// 404 is an answer in its own right, that there is no data for the target; 500 gives "error 500".
// Failures without a status get "error: " and their text from failure_state.
std::string state_of_status(int status) { return status == 404 ? "no data" : "error " + std::to_string(status); }

std::string failure_state(const std::exception& e) { return "error: " + core::text::cut(e.what(), 80); }

// The record query's address with the key, and the history query's beside it.
std::string record_address(const Env& env) { return env.crux_endpoint; }
// An endpoint that ends in records:queryRecord has just that tail exchanged, so a path in front of
// it survives. Any other endpoint is reduced to scheme and host with port, followed by the usual
// /v1 path.
std::string history_address(const Env& env) {
  const std::string& e = env.crux_endpoint;
  static constexpr std::string_view tail = "records:queryRecord";
  if (e.size() >= tail.size() && e.compare(e.size() - tail.size(), tail.size(), tail) == 0)
    return e.substr(0, e.size() - tail.size()) + "records:queryHistoryRecord";
  auto p = core::url::split(e);
  std::string base = p ? p->scheme + "://" + core::url::netloc(*p) : e;
  return base + "/v1/records:queryHistoryRecord";
}

// Absent, null and empty members, an empty list among them, come back as the same empty object, so
// callers expecting a list must accept an object as "nothing there". The result refers into o or
// to the static value, so o has to outlive it.
const Json& member_or_empty(const Json& o, const char* key) {
  static const Json none = Json::object();
  auto it = o.find(key);
  if (it == o.end() || it->is_null() || (it->is_object() && it->empty()) || (it->is_array() && it->empty()))
    return none;
  return *it;
}

const Json& object_member(const Json& o, const char* key, const char* what) {
  const Json& v = member_or_empty(o, key);
  if (!v.is_object()) throw core::Error("ValueError", std::string("the history answer's ") + what + " is no object");
  return v;
}

// An absent part counts as 0: a date without its day ends in "-00" and does not fail the history.
double date_part(const Json& d, const char* key) {
  auto it = d.find(key);
  if (it == d.end() || it->is_null()) return 0;
  if (!it->is_number()) throw core::Error("ValueError", std::string("the history answer's ") + key + " is no number");
  return it->get<double>();
}

// Null and "NaN" become null and are not dropped, because the values are matched with the period
// ends by position. Numbers may also come as strings, so "0.05" becomes 0.05; other text fails.
Json p75_value(const Json& v) {
  if (v.is_null()) return nullptr;
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if (s == "NaN") return nullptr;
    auto n = core::text::parse_number(core::text::strip(s), true);
    if (!n) throw core::Error("ValueError", "the history answer holds a p75 value that is no number: " + s);
    if (std::isnan(*n)) return nullptr;
    return *n;
  }
  if (v.is_number() && !v.is_boolean()) return v.get<double>();
  throw core::Error("ValueError", "the history answer holds a p75 value that is no number");
}

// The pages of a pull: the template groups founded in link order, each
// holding up to per_group pages, then the most-linked pages.
struct Choice {
  std::vector<std::string> pages;
  std::vector<std::string> group_firsts;
  Json of_tpl = Json::object();
};
Choice choose_pages(const std::string& db_path, int per_group) {
  auto db = core::sqlite::open_ro(db_path);
  const auto rows = vekra_crawldb::views::linked_pages(db);
  db.close();
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  std::map<std::string, size_t> group_at;
  Choice c;
  for (const auto& r : rows) {
    if (r.tpl.empty()) continue;
    auto g = group_at.find(r.tpl);
    if (g == group_at.end()) {
      // With the groups used up, or per_group at 0, a page founds no group here. It can still be
      // chosen below as one of the most-linked.
      if (groups.size() >= static_cast<size_t>(CWV_GROUPS) || per_group <= 0) continue;
      g = group_at.emplace(r.tpl, groups.size()).first;
      groups.push_back({r.tpl, {}});
    }
    auto& members = groups[g->second].second;
    if (members.size() >= static_cast<size_t>(per_group)) continue;
    members.push_back(r.url);
    c.of_tpl[r.url] = r.tpl;
  }
  std::set<std::string> listed;
  auto add = [&](const std::string& u) {
    if (listed.insert(u).second) c.pages.push_back(u);
  };
  // With per_group 2 and the rows A1, B1, A2, A3, the groups are A with A1 and A2, and B with B1.
  // The pages start A1, A2, B1, and the linked rows then add just A3, as the others are listed
  // already.
  for (const auto& [tpl, members] : groups) {
    if (!members.empty()) c.group_firsts.push_back(members.front());
    for (const auto& u : members) add(u);
  }
  for (size_t i = 0; i < rows.size() && i < static_cast<size_t>(CWV_LINKED); ++i) add(rows[i].url);
  // The cut takes from the end, so the most-linked pages are given up before those of the groups.
  if (c.pages.size() > static_cast<size_t>(CWV_URLS)) c.pages.resize(CWV_URLS);
  return c;
}

void pull(const Env& env, const std::string& key, const fs::path& folder, const std::vector<Json>& crawls) {
  // A missing key and a refused endpoint both stop the pull here, before a request is made or a
  // snapshot written.
  const std::string api_key = env.secret ? env.secret(CRUX_KEY_ITEM).value_or("") : "";
  if (api_key.empty()) throw NoCruxKey();
  if (!env.crux_refused.empty()) throw core::Error("ValueError", env.crux_refused);
  const std::string fallback = "https://" + key + "/";
  std::string origin = fallback;
  if (!crawls.empty()) {
    // The latest crawl's start address decides scheme and port. Without a crawl or a start, https
    // and the key are used.
    const std::string start = detail::text_of(crawls.front(), "start");
    origin = origin_of(start.empty() ? fallback : start);
  }
  const int per_group = cwv_per_group(env, key);
  Choice choice;
  if (!crawls.empty()) choice = choose_pages(crawl_db(env, crawls.front()), per_group);

  const double at = detail::now_of(env);
  Json snap{{"at", at}, {"origin", origin}, {"rows", Json::array()}};
  const std::string encoded = core::text::percent_encode(api_key, "_.-~/");
  const std::string address = record_address(env) + "?key=" + encoded;
  // The origin is asked for both form factors, the pages for PHONE alone: 10 pages make 12
  // requests.
  std::vector<std::tuple<std::string, std::string, std::string>> questions{{"origin", origin, "PHONE"},
                                                                           {"origin", origin, "DESKTOP"}};
  for (const auto& u : choice.pages) questions.emplace_back("url", u, "PHONE");
  for (const auto& [kind, target, form] : questions) {
    Json metrics = Json::object();
    std::string state;
    // A failure is kept as this row's state and the loop goes on, so one bad page does not cost
    // the answers of the others.
    try {
      Answer a = ask(address, Json{{kind, target}, {"formFactor", form}}, env.crux_timeout, api_key, encoded);
      if (a.status >= 200 && a.status < 300) {
        // A success without a record, or with an empty one, is still "ok", with empty metrics.
        auto rec = a.body.find("record");
        if (rec != a.body.end() && !rec->is_null() && !(rec->is_object() && rec->empty()))
          metrics = vekra_lighthouse::metrics_of(*rec);
        state = "ok";
      } else {
        state = state_of_status(a.status);
      }
    } catch (const std::exception& e) {
      metrics = Json::object();
      state = failure_state(e);
    }
    std::string tpl;
    if (kind == "url")
      if (auto t = choice.of_tpl.find(target); t != choice.of_tpl.end()) tpl = t->get<std::string>();
    snap["rows"].push_back(Json{
        {"kind", kind}, {"key", target}, {"form", form}, {"metrics", metrics}, {"state", state}, {"template", tpl}});
  }
  // The clock is read again because the questions may take long. The file name and the history's
  // age go by the end of the pull, while the snapshot's "at" keeps its start.
  const double written = detail::now_of(env);
  core::fs::write_atomic(folder / (core::time::local_stamp(written, "%Y%m%d-%H%M") + ".json"), core::json::dumps(snap));

  const auto history = detail::read_json(folder / "history.json");
  bool due = !history || !history->is_object();
  if (!due) {
    // A history without a numeric "at" counts as written at time 0 and is therefore far too old.
    // One for another origin is replaced whatever its age.
    double hat = 0;
    if (auto it = history->find("at"); it != history->end() && it->is_number()) hat = it->get<double>();
    due = written - hat > CWV_HISTORY_AGE || detail::text_of(*history, "origin") != origin;
  }
  if (!due) return;
  // The snapshot is already on disk, so a malformed history answer that throws from here does not
  // lose it.
  Json fresh = cwv_history(env, api_key, origin, choice.group_firsts, choice.of_tpl);
  // An empty series means the service gave no usable answer, and the stored history is then kept.
  if (fresh.contains("series") && fresh["series"].is_array() && !fresh["series"].empty())
    core::fs::write_atomic(folder / "history.json", core::json::dumps(fresh));
}

}  // namespace

// Gives a number from 0 to 3, and 2 when the setting is absent, unreadable or of an unfit type.
// true counts as 1, 2.9 is cut to 2, "7" is held to 3 and -1 raised to 0.
int cwv_per_group(const Env& env, const std::string& key) {
  try {
    const Json st = vekra_settings::load(env.data);
    auto props = st.find("properties");
    if (props == st.end() || props->is_null() || (props->is_object() && props->empty())) return 2;
    if (!props->is_object()) return 2;
    auto entry = props->find(key);
    if (entry == props->end()) return 2;
    if (!entry->is_object()) return 2;
    auto v = entry->find("cwv_per_group");
    if (v == entry->end() || v->is_null()) return 2;
    long long n;
    if (v->is_boolean()) n = v->get<bool>() ? 1 : 0;
    else if (v->is_number_integer()) n = v->get<long long>();
    else if (v->is_number_float()) {
      const double d = v->get<double>();
      if (!std::isfinite(d)) return 2;
      // The value is clamped before the cast, since converting a double beyond the range of long
      // long is undefined.
      n = static_cast<long long>(std::trunc(std::clamp(d, -1e9, 1e9)));
    } else if (v->is_string()) {
      auto p = core::text::parse_int(core::text::strip(v->get<std::string>()));
      if (!p) return 2;
      n = *p;
    } else {
      return 2;
    }
    return static_cast<int>(std::clamp(n, 0LL, 3LL));
  } catch (const std::exception&) {
    return 2;
  }
}

Json cwv(const Env& env, const std::string& action, const std::string& host) {
  const std::string key = property_key(host);
  const fs::path folder = detail::area_dir(env, "cwv", key);
  core::fs::ensure_dir(folder);
  const auto crawls = property_crawls(env, key);
  // The pull has to come before the folder is read, so that the answer to a check already holds
  // the new snapshot. Its exceptions leave cwv() without an answer.
  if (action == "check") pull(env, key, folder, crawls);

  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string n = e.path().filename().string();
    if (is_snapshot_name(n)) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  std::vector<Json> snaps;
  for (const auto& n : names)
    if (auto s = detail::read_json(folder / n)) snaps.push_back(std::move(*s));
  Json snapshots = Json::array();
  // Damaged files were dropped above and do not use up places. With three more snapshots than the
  // limit, i starts at 3 and the newest remain, oldest first. The comparison guards the unsigned
  // subtraction from wrapping.
  for (size_t i = snaps.size() > CWV_SNAPSHOTS ? snaps.size() - CWV_SNAPSHOTS : 0; i < snaps.size(); ++i)
    snapshots.push_back(std::move(snaps[i]));

  // The field data each of the latest crawls stored for the origin. A crawl
  // whose database or row cannot be read, or whose metrics are no JSON, is
  // passed over.
  Json entries = Json::array();
  // The limit counts crawls looked at, not entries made: one that is passed over is not made up
  // for by an older crawl.
  for (size_t i = 0; i < crawls.size() && i < static_cast<size_t>(CWV_CRAWLS); ++i) {
    try {
      auto db = core::sqlite::open_ro(crawl_db(env, crawls[i]));
      auto row = vekra_crawldb::views::crux_origin(db);
      if (!row) continue;
      Json metrics = Json::object();
      // The column may hold text, NULL or another type. NULL and empty text keep the entry with
      // empty metrics; text that does not parse and other types skip the crawl.
      if (std::holds_alternative<std::string>(row->metrics)) {
        const std::string& t = std::get<std::string>(row->metrics);
        if (!t.empty()) metrics = core::json::try_parse(t);
        if (metrics.is_discarded()) continue;
      } else if (!row->metrics.is_null()) {
        continue;
      }
      entries.push_back(Json{{"run", detail::text_of(crawls[i], "run")},
                             {"at", core::sqlite::to_json(row->fetched_at)},
                             {"metrics", metrics},
                             {"state", core::sqlite::to_json(row->state)}});
    } catch (const core::sqlite::Error&) {
      continue;
    }
  }
  Json history = nullptr;
  if (auto h = detail::read_json(folder / "history.json")) history = std::move(*h);
  const bool has_key = env.secret && !env.secret(CRUX_KEY_ITEM).value_or("").empty();
  const int per_group = cwv_per_group(env, key);
  // "calls" is the upper bound of record queries in a pull: two for the origin plus the pages,
  // which CWV_URLS caps. Pages that are both grouped and most-linked are asked once, so a pull can
  // stay below it. "key" says just whether one is stored.
  return Json{{"host", key},
              {"snapshots", snapshots},
              {"crawls", entries},
              {"history", history},
              {"key", has_key},
              {"budget", Json{{"per_group", per_group},
                              {"calls", 2 + std::min(CWV_GROUPS * per_group + CWV_LINKED, CWV_URLS)},
                              {"limit_per_minute", CWV_LIMIT_PER_MINUTE}}}};
}

Json cwv_history(const Env& env, const std::string& key, const std::string& origin,
                 const std::vector<std::string>& urls, const Json& of_tpl, const Post& post) {
  // A given post takes the place of the HTTP request, so a refused endpoint matters just when
  // there is none.
  if (!post && !env.crux_refused.empty()) throw core::Error("ValueError", env.crux_refused);
  const std::string encoded = core::text::percent_encode(key, "_.-~/");
  const std::string address = history_address(env) + "?key=" + encoded;
  Json out{{"at", detail::now_of(env)}, {"origin", origin}, {"series", Json::array()}};
  std::vector<std::tuple<std::string, std::string, std::string>> asks{{"origin", origin, "PHONE"},
                                                                      {"origin", origin, "DESKTOP"}};
  for (const auto& u : urls) asks.emplace_back("url", u, "PHONE");
  Json metric_names = Json::array();
  for (const char* m : CRUX_METRICS) metric_names.push_back(m);
  bool answered = false;
  for (const auto& [kind, target, form] : asks) {
    std::string tpl;
    if (of_tpl.is_object())
      if (auto t = of_tpl.find(target); t != of_tpl.end() && t->is_string()) tpl = t->get<std::string>();
    Json item{{"kind", kind}, {"key", target}, {"form", form}};
    const Json body{{kind, target}, {"formFactor", form}, {"metrics", metric_names}, {"collectionPeriodCount", 40}};
    Json answer;
    try {
      if (post) {
        answer = post(body);
        if (!answer.is_null() && !answer.is_object())
          throw core::Error("ValueError", "the answer is not a JSON object");
      } else {
        Answer a = ask(address, body, env.crux_history_timeout, key, encoded);
        if (a.status < 200 || a.status >= 300) {
          item["state"] = state_of_status(a.status);
          item["template"] = tpl;
          // A 404 counts as an answer because it says there is no history for the target, while
          // another error status leaves that open.
          answered = answered || a.status == 404;
          out["series"].push_back(std::move(item));
          continue;
        }
        answer = std::move(a.body);
      }
    } catch (const std::exception& e) {
      item["state"] = failure_state(e);
      item["template"] = tpl;
      out["series"].push_back(std::move(item));
      continue;
    }
    const Json none = Json::object();
    // From here on a malformed answer is not caught: it throws out of the whole function, unlike a
    // failed request, which becomes one item of the series. A null answer from post reads as an
    // empty record and ends as "no data".
    const Json& record = answer.is_object() ? object_member(answer, "record", "record") : none;
    Json ends = Json::array();
    const Json& periods = member_or_empty(record, "collectionPeriods");
    if (!periods.is_object()) {
      if (!periods.is_array()) throw core::Error("ValueError", "the history answer's collectionPeriods is no list");
      for (const auto& p : periods) {
        if (!p.is_object()) throw core::Error("ValueError", "the history answer's collection period is no object");
        const Json& last = object_member(p, "lastDate", "lastDate");
        char buf[40];
        // Three ints of up to 11 characters, two dashes and the closing zero need 36 bytes, so 40
        // are enough.
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(date_part(last, "year")),
                      static_cast<int>(date_part(last, "month")), static_cast<int>(date_part(last, "day")));
        ends.push_back(buf);
      }
    }
    Json p75 = Json::object();
    const Json& metrics = object_member(record, "metrics", "metrics");
    for (auto it = metrics.begin(); it != metrics.end(); ++it) {
      if (!it->is_object())
        throw core::Error("ValueError", "the history answer's metric " + it.key() + " is no object");
      const Json& ts = object_member(*it, "percentilesTimeseries", "percentilesTimeseries");
      Json values = Json::array();
      const Json& list = member_or_empty(ts, "p75s");
      if (list.is_array())
        for (const auto& v : list) values.push_back(p75_value(v));
      else if (!list.is_object()) throw core::Error("ValueError", "the history answer's p75s is no list");
      p75[it.key()] = std::move(values);
    }
    // The state follows the period ends, not the metrics: an answer without periods is "no data"
    // even though it counts as answered.
    item["state"] = ends.empty() ? "no data" : "ok";
    item["ends"] = std::move(ends);
    item["p75"] = std::move(p75);
    item["template"] = tpl;
    answered = true;
    out["series"].push_back(std::move(item));
  }
  // If one target gets a 404 and the rest fail, the series stays whole; if all fail, it is
  // emptied, which tells pull() to leave the stored history as it is.
  if (!answered) out["series"] = Json::array();
  return out;
}

}  // namespace bridge::views
