// The Search Console month archive: the search-analytics queries with their
// paging, the Discover days and the breakdowns of a date range, the pull of
// the 17-month window into month files, and the listing of kept months.
#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <unordered_map>

#include "app/bridge/archive/archive.h"
#include "app/bridge/archive/requests.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/text.h"

namespace bridge::archive {

namespace fs = std::filesystem;
using detail::at;
using detail::rounded;

namespace {

// Serves both as the page size asked for and as the step of startRow in query, so the two must
// stay equal or pages would overlap or leave gaps.
constexpr int64_t ROW_LIMIT = 25000;

const Json& member_or_zero(const Json& row, const char* name) {
  static const Json zero = 0;
  auto it = row.find(name);
  return it == row.end() ? zero : *it;
}

// A row without keys cannot be stored under anything, so it raises an error that quotes the row.
const Json& key_of(const Json& row, size_t i) {
  auto it = row.find("keys");
  if (it == row.end()) throw core::Error("KeyError", "a Search Console row without keys: " + core::json::dumps(row));
  return at(*it, i);
}

// Four columns: key, clicks, impressions, position. The reports read the position of a typed page
// row at index 3, so the order is part of the file format.
Json value_row(const Json& r) {
  return Json::array({key_of(r, 0), member_or_zero(r, "clicks"), member_or_zero(r, "impressions"),
                      rounded(member_or_zero(r, "position"), 1)});
}
Json day_row(const Json& r) {
  return Json::array({key_of(r, 0), member_or_zero(r, "clicks"), member_or_zero(r, "impressions")});
}
// Five columns, with the two keys in the order of the dimensions asked for: query, then page.
// gsc_archive refuses a stored search row of another length.
Json search_row(const Json& r) {
  return Json::array({key_of(r, 0), key_of(r, 1), member_or_zero(r, "clicks"), member_or_zero(r, "impressions"),
                      rounded(member_or_zero(r, "position"), 1)});
}
// The click rate stands at index 3 and pushes the position to index 4, unlike value_row;
// GscPart::tot and gsc_report tell the two layouts apart by the type.
Json page_row(const Json& r) {
  return Json::array({key_of(r, 0), member_or_zero(r, "clicks"), member_or_zero(r, "impressions"),
                      rounded(member_or_zero(r, "ctr"), 4), rounded(member_or_zero(r, "position"), 1)});
}

Json rows_of(const std::vector<Json>& objs, Json (*make)(const Json&)) {
  Json out = Json::array();
  for (const auto& r : objs) out.push_back(make(r));
  return out;
}

}  // namespace

// ---- requests ----------------------------------------------------------------

std::vector<Json> GscRequests::query(const std::string& d0, const std::string& d1, const std::vector<std::string>& dims,
                                     int pages_max, const std::string& kind) const {
  std::vector<Json> out;
  for (int64_t start = 0;; start += ROW_LIMIT) {
    Json body = Json::object();
    body["startDate"] = d0;
    body["endDate"] = d1;
    body["dimensions"] = dims;
    body["rowLimit"] = ROW_LIMIT;
    body["startRow"] = start;
    // A named type is sent without dataState; only the plain web search query asks for final data.
    if (!kind.empty()) body["type"] = kind;
    else body["dataState"] = "final";
    Json a = detail::post(env, url, body, headers);
    int64_t got = 0;
    // A reply without a rows array counts as zero rows, which ends the paging below.
    if (auto it = a.find("rows"); it != a.end() && it->is_array()) {
      got = static_cast<int64_t>(it->size());
      for (auto& r : *it) out.push_back(std::move(r));
    }
    // A short page is the last one. With pages_max 4 the starts are 0, 25000, 50000 and 75000, and
    // the last returns even when full, since 75000 >= 25000 * 3. With pages_max 1 the first page
    // ends the loop.
    if (got < ROW_LIMIT || start >= ROW_LIMIT * (pages_max - 1)) return out;
  }
}

// An empty list means that the service answered with no Discover days; nullopt means that the
// fetch failed. gsc_pull then leaves the member out, so a later pull can ask again. Errors that
// are not fetch failures pass through.
std::optional<Json> GscRequests::discover(const std::string& d0, const std::string& d1) const {
  try {
    return rows_of(query(d0, d1, {"date"}, 1, "discover"), day_row);
  } catch (const std::exception& e) {
    if (!detail::fetch_failure(e)) throw;
    return std::nullopt;
  }
}

// All or nothing: one failed fetch drops every part gathered so far, so the mark v = 2 is not set
// on a partial set.
std::optional<Json> GscRequests::extras(const std::string& d0, const std::string& d1) const {
  try {
    Json o = Json::object();
    o["countries"] = rows_of(query(d0, d1, {"country"}, 1, ""), value_row);
    o["devices"] = rows_of(query(d0, d1, {"device"}, 1, ""), value_row);
    o["appearance"] = rows_of(query(d0, d1, {"searchAppearance"}, 1, ""), value_row);
    Json types = Json::object();
    for (const char* t : {"image", "video", "news", "discover", "googleNews"}) {
      Json e = Json::object();
      e["pages"] = rows_of(query(d0, d1, {"page"}, 1, t), value_row);
      e["days"] = rows_of(query(d0, d1, {"date"}, 1, t), day_row);
      const std::string ts = t;
      // Only these three types get search rows. For the others the member is absent, and
      // GscPart::part reads that as an empty list.
      if (ts == "image" || ts == "video" || ts == "news")
        e["queries"] = rows_of(query(d0, d1, {"query", "page"}, 1, t), search_row);
      types[t] = std::move(e);
    }
    o["types"] = std::move(types);
    // The mark that is_v2 tests here and v2 tests in the reports; it tells them that the
    // breakdowns and types are in the file.
    o["v"] = 2;
    return o;
  } catch (const std::exception& e) {
    if (!detail::fetch_failure(e)) throw;
    return std::nullopt;
  }
}

// ---- the pull ------------------------------------------------------------------

namespace {

std::string text_or(const Json& doc, const char* name, const std::string& fallback) {
  auto it = doc.find(name);
  return it != doc.end() && it->is_string() && !it->get<std::string>().empty() ? it->get<std::string>() : fallback;
}

bool is_v2(const Json& doc) {
  auto it = doc.find("v");
  return it != doc.end() && it->is_number() && *it == 2;
}

// Returns how many months were fetched whole or completed with the extras. A kept month that gains
// only its Discover days is written but not counted.
int gsc_pull(const Env& env, const std::string& folder, const std::string& property, const Json& entry) {
  if (property.empty())
    throw core::ExitRequest("choose the site's Google Search Console property in Settings, Connections");
  GscRequests rq{env, gsc_url(env, property), google_headers(env, entry)};
  int fresh = 0;
  for (const auto& w : month_window(today(env), GSC_MONTHS)) {
    const std::string path = (fs::path(folder) / (w.key + ".json")).string();
    std::error_code ec;
    // Kept months outside the recent span only get their missing parts; recent ones are fetched
    // again and overwritten. An error from exists reads as "not there", which also leads to a
    // fetch.
    if (fs::exists(path, ec) && !w.recent) {
      auto doc = detail::read_json_file(path);
      if (doc && doc->is_object()) {
        // The added parts must cover the same days as the rows already kept, so the file's own
        // range goes before the window's.
        const std::string from = text_or(*doc, "from", w.first), to = text_or(*doc, "to", w.end);
        if (!doc->contains("discover")) {
          if (auto d = rq.discover(from, to)) {
            (*doc)["discover"] = std::move(*d);
            // Written before the extras are tried, so the Discover days survive if the rest of the
            // pull stops.
            detail::write_json_file(path, *doc);
          }
        }
        if (!is_v2(*doc)) {
          if (auto x = rq.extras(from, to)) {
            // Lays the new members over the kept object; its pages, days and queries stay as they
            // were.
            for (auto& [k, v] : x->items()) (*doc)[k] = v;
            detail::write_json_file(path, *doc);
            ++fresh;
          }
        }
        // Reached even when a fill-in failed: the month's main rows are kept, and the missing
        // parts can be asked for at the next pull.
        continue;
      }
      // A kept month that does not parse (torn by a crash) is fetched again
      // while the service still holds it.
    }
    if (!w.started) continue;
    std::vector<Json> pages, days, queries;
    try {
      // Up to four requests, so at most 100000 page rows; days and search rows take one request
      // each. These three are required: without them no file is written for the month.
      pages = rq.query(w.first, w.end, {"page"}, 4, "");
      days = rq.query(w.first, w.end, {"date"}, 1, "");
      queries = rq.query(w.first, w.end, {"query", "page"}, 1, "");
    } catch (const vekra_sources::HttpError& e) {
      // A refused month (its data is gone at Google) does not keep the
      // newer months from being archived.
      if (e.status == 400) continue;
      // Any other status ends the whole pull. Months written earlier in the loop stay on disk.
      throw core::ExitRequest("Google Search Console answered " + std::to_string(e.status) + " for " + property);
    }
    // These two are optional: on a fetch failure the month is still written, without them.
    auto disc = rq.discover(w.first, w.end);
    auto ext = rq.extras(w.first, w.end);
    // The extras form the base and the month's own members are set over them.
    Json doc = ext ? *ext : Json::object();
    doc["month"] = w.key;
    doc["from"] = w.first;
    doc["to"] = w.end;
    // True only when the fetched range reaches the last day of the month.
    doc["complete"] = w.end == w.last;
    doc["property"] = property;
    if (disc) doc["discover"] = std::move(*disc);
    doc["pages"] = rows_of(pages, page_row);
    doc["days"] = rows_of(days, day_row);
    doc["queries"] = rows_of(queries, search_row);
    detail::write_json_file(path, doc);
    ++fresh;
  }
  return fresh;
}

// Rows summed per search text, ranked by clicks then impressions.
struct Searches {
  // First-seen order of the texts, which the hash map does not keep; it settles ties in the later
  // stable sort.
  std::vector<std::string> order;
  std::unordered_map<std::string, std::array<Json, 3>> acc;
  void add(const std::string& text, const Json& clicks, const Json& impressions, const Json& position) {
    auto [it, added] = acc.try_emplace(text, std::array<Json, 3>{Json(0), Json(0), Json(0.0)});
    if (added) order.push_back(text);
    auto& a = it->second;
    a[0] = detail::sum(a[0], clicks);
    a[1] = detail::sum(a[1], impressions);
    // Weights each position by its impressions, to be divided out in gsc_archive. Position 2 with
    // 100 impressions and 6 with 300 give 2000 / 400 = 5, not the plain mean 4. A null position
    // adds nothing.
    a[2] = detail::num(a[2]) + (position.is_null() ? 0.0 : detail::num(position)) * detail::num(impressions);
  }
};

}  // namespace

Json gsc_archive(const Env& env, const std::string& action, const std::optional<std::string>& host) {
  const std::string key = archive_key(host);
  const std::string folder = archive_dir(env, "gsc", key);
  // Made for a plain listing too, since directory_iterator throws on a folder that does not exist.
  fs::create_directories(folder);
  const Json entry = site_entry(env, key);
  const std::string property = gsc_property(entry);
  int fresh = 0;
  if (action == "pull") fresh = gsc_pull(env, folder, property, entry);

  // The listing, one month file at a time.
  std::map<std::string, Json> days, discover;
  // Set by the mere presence of the member, even an empty one, so that "no Discover days" differs
  // from "not fetched yet".
  bool discover_read = false;
  Json candidates;  // the search rows of the newest month that has some
  Json top_month;
  Json months = Json::array();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (is_month_name(e.path().filename().string())) names.push_back(e.path().filename().string());
  // The directory gives no fixed order. The loop lets later files replace earlier candidates, so
  // it needs the newest month last.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    try {
      auto doc = detail::read_json_file((fs::path(folder) / name).string());
      if (!doc || !doc->is_object()) continue;
      Json& m = *doc;
      if (auto it = m.find("days"); it != m.end())
        for (const auto& r : *it) days[at(r, 0).get<std::string>()] = Json::array({r[0], at(r, 1), at(r, 2)});
      if (auto it = m.find("discover"); it != m.end()) {
        discover_read = true;
        for (const auto& r : *it) discover[at(r, 0).get<std::string>()] = Json::array({r[0], at(r, 1), at(r, 2)});
      }
      auto q = m.find("queries");
      // Counted before the rows are moved out below, which leaves the member without them.
      const size_t n_queries = q != m.end() && q->is_array() ? q->size() : 0;
      if (q != m.end() && core::json::truthy(*q)) {
        candidates = std::move(*q);  // the file's object is not read again: its rows move, not copy
        top_month = m.at("month");
      }
      Json entry_m = Json::object();
      entry_m["month"] = m.at("month");
      entry_m["from"] = m.at("from");
      entry_m["to"] = m.at("to");
      entry_m["complete"] = m.contains("complete") ? m["complete"] : Json(false);
      Json clicks = 0, impressions = 0;
      size_t pages = 0;
      if (auto it = m.find("pages"); it != m.end() && it->is_array()) {
        pages = it->size();
        for (const auto& r : *it) {
          // The month's figures are sums over its page rows, not over its days.
          clicks = detail::sum(clicks, at(r, 1));
          impressions = detail::sum(impressions, at(r, 2));
        }
      }
      entry_m["pages"] = pages;
      entry_m["clicks"] = clicks;
      entry_m["impressions"] = impressions;
      entry_m["queries"] = n_queries;
      months.push_back(std::move(entry_m));
    } catch (const std::exception&) {
      continue;  // a file of another form: what it gave before the fault stays
    }
  }
  Searches s;
  if (candidates.is_array())
    for (const auto& r : candidates) {
      // Outside the per-file try above, so a bad row here ends the whole call. The unchecked r[2]
      // to r[4] below rely on this test.
      if (!r.is_array() || r.size() != 5)
        throw core::Error("ValueError", "a stored search row is not of five elements: " + core::json::dumps(r));
      s.add(core::json::as_text(r[0]), r[2], r[3], r[4]);
    }
  Json top = Json::array();
  for (const auto& t : s.order) {
    const auto& a = s.acc[t];
    const double imp = detail::num(a[1]);
    top.push_back(
        Json::array({t, a[0], a[1], imp != 0 ? Json(core::text::round_to(detail::num(a[2]) / imp, 1)) : Json()}));
  }
  std::stable_sort(top.begin(), top.end(), [](const Json& x, const Json& y) {
    const double cx = detail::num(x[1]), cy = detail::num(y[1]);
    if (cx != cy) return cx > cy;
    return detail::num(x[2]) > detail::num(y[2]);
  });
  // Cut only after the ranking, so these are the 25 highest.
  if (top.size() > 25) top.erase(top.begin() + 25, top.end());

  Json out = Json::object();
  out["host"] = key;
  out["property"] = property;
  out["connected"] = connected(env, property);
  out["months"] = std::move(months);
  out["new"] = fresh;
  Json d = Json::array(), dd = Json::array();
  for (auto& [k, r] : days) d.push_back(std::move(r));
  for (auto& [k, r] : discover) dd.push_back(std::move(r));
  out["days"] = std::move(d);
  out["top_queries"] = std::move(top);
  out["top_month"] = top_month;
  out["discover"] = std::move(dd);
  out["discover_read"] = discover_read;
  return out;
}

}  // namespace bridge::archive
