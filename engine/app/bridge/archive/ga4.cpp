// The Analytics 4 month archive: runReport with offset paging, the five
// breakdown reports, the pull of the 15-month window into month files (a
// month without traffic kept as an empty marker), and the listing.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>

#include "app/bridge/archive/archive.h"
#include "app/bridge/archive/requests.h"
#include "core/errors.h"
#include "core/json_members.h"
#include "core/text.h"

namespace bridge::archive {

namespace fs = std::filesystem;
using detail::at;

namespace {

Json names_of(const std::vector<std::string>& names) {
  Json a = Json::array();
  for (const auto& n : names) a.push_back(Json{{"name", n}});
  return a;
}

// Takes the count as a number or as decimal text. Anything else, or text that does not parse,
// gives 0, which makes report() stop after the page in hand.
int64_t whole_count(const Json& v) {
  if (v.is_number()) return static_cast<int64_t>(v.get<double>());
  if (v.is_string()) return core::text::parse_int(v.get<std::string>()).value_or(0);
  return 0;
}

// Throws when the value object or its "value" member is missing, so a malformed cell fails the
// report instead of passing as blank text or zero.
std::string value_text(const Json& v) {
  if (!v.is_object() || !v.contains("value"))
    throw core::Error("KeyError", "an Analytics value without its value: " + core::json::dumps(v));
  return core::json::as_text(v["value"]);
}

// Toward zero; a value that is no finite number fails the call.
int64_t cut(double x) {
  // The test has to come before the cast: turning NaN or infinity into an integer is undefined in
  // C++.
  if (!std::isfinite(x)) throw core::Error("ValueError", "an Analytics figure is not a finite number");
  return static_cast<int64_t>(std::trunc(x));
}
// Rounds first and cuts afterwards, so 12.7 becomes 13 here but 12 through cut() alone. Used for
// the engagement duration, while counts go through cut().
int64_t whole(double x) { return cut(core::text::round_to(x, 0)); }

// The index is the position in the metric list given to report(), so reordering that list changes
// what each index means. A short row throws instead of being read past its end.
double metric(const ReportRow& r, size_t i) {
  if (i >= r.metrics.size()) throw core::Error("IndexError", "an Analytics row has fewer figures than asked for");
  return r.metrics[i];
}
const std::string& dim(const ReportRow& r, size_t i) {
  if (i >= r.dims.size()) throw core::Error("IndexError", "an Analytics row has fewer values than asked for");
  return r.dims[i];
}

// Yields a body fragment for report()'s extra argument. Sorting in descending order matters where
// the row limit is small: the rows cut off are then the smallest ones.
Json order_by(const char* metric_name) {
  return Json{{"orderBys", Json::array({Json{{"metric", Json{{"metricName", metric_name}}}, {"desc", true}}})}};
}

}  // namespace

// Collects rows page by page until a page is empty, the offset reaches rowCount, or limit *
// pages_max is reached. With limit 100000 and pages_max 3, a count of 250000 takes offsets 0,
// 100000 and 200000; a count of 400000 stops at 300000 and the remaining rows are dropped without
// an error.
std::vector<ReportRow> Ga4Requests::report(const std::string& d0, const std::string& d1,
                                           const std::vector<std::string>& dims,
                                           const std::vector<std::string>& metrics, const Json& filt, long long limit,
                                           long long pages_max, const Json& extra) const {
  std::vector<ReportRow> out;
  long long offset = 0;
  for (;;) {
    Json body = Json::object();
    body["dateRanges"] = Json::array({Json{{"startDate", d0}, {"endDate", d1}}});
    body["dimensions"] = names_of(dims);
    body["metrics"] = names_of(metrics);
    body["limit"] = limit;
    body["offset"] = offset;
    // Members of extra replace same-named ones set above, and a null extra adds nothing. The
    // filter is set afterwards, so it wins over a dimensionFilter in extra.
    if (extra.is_object())
      for (const auto& [k, v] : extra.items()) body[k] = v;
    if (filt.is_object() && !filt.empty()) body["dimensionFilter"] = filt;
    Json a = detail::post(env, url, body, headers);
    size_t got = 0;
    // An answer without a rows array leaves got at 0, which ends the loop below.
    if (auto it = a.find("rows"); it != a.end() && it->is_array()) {
      got = it->size();
      for (const auto& r : *it) {
        ReportRow row;
        if (auto d = r.find("dimensionValues"); d != r.end() && d->is_array())
          for (const auto& v : *d) row.dims.push_back(value_text(v));
        if (auto m = r.find("metricValues"); m != r.end() && m->is_array())
          for (const auto& v : *m) {
            auto x = core::text::parse_number(core::text::strip(value_text(v)), true);
            if (!x) throw detail::BadAnswer("an Analytics figure is not a number: " + core::json::dumps(v));
            row.metrics.push_back(*x);
          }
        out.push_back(std::move(row));
      }
    }
    // Advances by the rows received, not by the limit, so a page shorter than asked for does not
    // make the next request skip rows.
    offset += static_cast<long long>(got);
    const int64_t count = a.contains("rowCount") ? whole_count(a["rowCount"]) : 0;
    if (got == 0 || offset >= count || offset >= limit * pages_max) return out;
  }
}

// Gives all five breakdowns or none: a fetch failure in any of them discards those already built
// and returns nullopt, while other errors pass to the caller. ga4_pull relies on this to keep a
// month's main figures even when the breakdowns cannot be had.
std::optional<Json> Ga4Requests::extras(const std::string& d0, const std::string& d1) const {
  try {
    const Json by_sessions = order_by("sessions");
    Json o = Json::object();
    // ga4_pull tests for this same number to decide whether a kept month already has its
    // breakdowns, so the two places must change together.
    o["v"] = 2;
    Json landing = Json::array();
    for (const auto& r :
         report(d0, d1, {"landingPage"}, {"sessions", "engagedSessions", "userEngagementDuration", "keyEvents"}))
      landing.push_back(
          Json::array({dim(r, 0), cut(metric(r, 0)), cut(metric(r, 1)), whole(metric(r, 2)), cut(metric(r, 3))}));
    o["landing_all"] = std::move(landing);
    Json views = Json::array();
    for (const auto& r :
         report(d0, d1, {"pagePath"}, {"screenPageViews"}, Json(), 100000, 3, order_by("screenPageViews")))
      views.push_back(Json::array({dim(r, 0), cut(metric(r, 0))}));
    o["views"] = std::move(views);
    const std::vector<std::string> three = {"sessions", "engagedSessions", "keyEvents"};
    // One page only, so at most limit rows are kept. Each row becomes [name, sessions, engaged
    // sessions, key events], in the order of the list above.
    auto traffic = [&](const char* d, long long limit, const Json& extra) {
      Json rows = Json::array();
      for (const auto& r : report(d0, d1, {d}, three, Json(), limit, 1, extra))
        rows.push_back(Json::array({dim(r, 0), cut(metric(r, 0)), cut(metric(r, 1)), cut(metric(r, 2))}));
      return rows;
    };
    o["devices"] = traffic("deviceCategory", 20, Json());
    o["browsers"] = traffic("browser", 50, by_sessions);
    o["languages"] = traffic("language", 50, by_sessions);
    return o;
  } catch (const std::exception& e) {
    if (!detail::fetch_failure(e)) throw;
    return std::nullopt;
  }
}

namespace {

bool is_set(const Json& doc, const char* name) {
  auto it = doc.find(name);
  return it != doc.end() && core::json::truthy(*it);
}

// is_set must come first, since indexing a const Json by name requires the member to exist.
std::string set_text_or(const Json& doc, const char* name, const std::string& fallback) {
  return is_set(doc, name) ? core::json::as_text(doc[name]) : fallback;
}

std::string ga4_stop(int status, const std::string& property) {
  std::string m = "Google Analytics answered " + std::to_string(status) + " for property " + property;
  if (status == 403) m += ": no access to it with this Google account";
  else if (status == 400 || status == 404) m += ": it does not exist, or the Google Analytics Data API is off for it";
  return m;
}

// Turns "20240305" into "2024-03-05" and passes any other text through unchanged. Text in this
// form sorts by date, which keeps the day tables in calendar order.
std::string api_date(const std::string& d) {
  if (d.size() == 8 && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
  return d;
}

// Limits the landing report to organic sessions, unlike landing_all in extras(), which has no
// filter. The channel name must match the one compared in the daily tally of ga4_pull.
const Json& organic_filter() {
  static const Json f{{"filter", Json{{"fieldName", "sessionDefaultChannelGroup"},
                                      {"stringFilter", Json{{"value", "Organic Search"}}}}}};
  return f;
}

// Walks the month window and returns how many month files were written or extended; markers for
// empty months are not counted. Each month is written as soon as it is done, so when a later one
// throws, the earlier files stay and the next pull can pass over those that are complete and no
// longer recent.
int ga4_pull(const Env& env, const std::string& folder, const std::string& property, const Json& entry) {
  if (property.empty()) throw core::ExitRequest("choose the site's Google Analytics property in Settings, Connections");
  Ga4Requests rq{env, ga4_url(env, property), google_headers(env, entry)};
  int fresh = 0;
  for (const auto& w : month_window(today(env), GA4_MONTHS)) {
    const std::string path = (fs::path(folder) / (w.key + ".json")).string();
    // The error_code form does not throw. If the check itself fails, exists is false and the month
    // is treated as not yet stored.
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    // Only older months are reused. A recent one falls through and is fetched again even if its
    // file is good.
    if (exists && !w.recent) {
      auto doc = detail::read_json_file(path);
      if (doc && doc->is_object()) {
        if (is_set(*doc, "empty")) continue;
        if (auto v = doc->find("v"); v != doc->end() && v->is_number() && *v == 2) continue;
        // Asks for the dates stored in the file, so the added breakdowns cover the same days as
        // the figures already there. Only the members that extras() returns are replaced.
        if (auto x = rq.extras(set_text_or(*doc, "from", w.first), set_text_or(*doc, "to", w.end))) {
          for (auto& [k, v] : x->items()) (*doc)[k] = v;
          detail::write_json_file(path, *doc);
          ++fresh;
        }
        // Also reached when the breakdowns could not be fetched: the file is then unchanged, still
        // lacks the version, and is tried again on the next pull.
        continue;
      }
      // A kept month that does not parse (torn by a crash) is fetched again.
    }
    if (!w.started) continue;
    std::vector<ReportRow> daily, landing, channels, sources, countries;
    // Only HTTP errors become a message for the user that names the property; other exceptions
    // leave as they are.
    try {
      daily = rq.report(w.first, w.end, {"date", "sessionDefaultChannelGroup"},
                        {"sessions", "engagedSessions", "keyEvents"}, Json(), 100000, 3, Json{{"keepEmptyRows", true}});
      landing = rq.report(w.first, w.end, {"landingPage"},
                          {"sessions", "engagedSessions", "userEngagementDuration", "keyEvents", "bounceRate"},
                          organic_filter());
      channels = rq.report(w.first, w.end, {"sessionDefaultChannelGroup"}, {"sessions", "engagedSessions", "keyEvents"},
                           Json(), 50, 1);
      sources = rq.report(w.first, w.end, {"sessionSource", "sessionMedium"}, {"sessions", "keyEvents"}, Json(), 100, 1,
                          order_by("sessions"));
      countries =
          rq.report(w.first, w.end, {"country"}, {"sessions", "keyEvents"}, Json(), 50, 1, order_by("sessions"));
    } catch (const vekra_sources::HttpError& e) {
      throw core::ExitRequest(ga4_stop(e.status, property));
    }
    // Per day: all sessions, organic sessions, engaged sessions, key events. The listing reads the
    // stored rows in this same order.
    std::map<std::string, std::array<int64_t, 4>> table;
    for (const auto& r : daily) {
      if (r.dims.size() < 2 || r.metrics.size() < 3)
        throw core::Error("ValueError", "an Analytics day row lacks its date, channel or figures");
      // The zeros go in only with a day's first row; further channels add to it. Organic Search
      // with 40 sessions and Direct with 60 on one day give t[0] = 100 and t[1] = 40.
      auto& t = table.try_emplace(api_date(r.dims[0]), std::array<int64_t, 4>{0, 0, 0, 0}).first->second;
      const int64_t s = cut(r.metrics[0]);
      t[0] += s;
      t[2] += cut(r.metrics[1]);
      t[3] += cut(r.metrics[2]);
      if (r.dims[1] == "Organic Search") t[1] += s;
    }
    // Tests the sums rather than whether the table is empty, because keepEmptyRows can bring in
    // days whose figures are all zero.
    const bool traffic = std::any_of(table.begin(), table.end(), [](const auto& kv) { return kv.second[0] != 0; });
    // A recent month never gets a marker, since a marked month is skipped on later pulls and
    // traffic arriving afterwards would be missed.
    if (!traffic && landing.empty() && !w.recent) {
      if (!exists) {
        Json marker = Json::object();
        marker["month"] = w.key;
        marker["from"] = w.first;
        marker["to"] = w.end;
        marker["complete"] = true;
        marker["property"] = property;
        marker["empty"] = true;
        detail::write_json_file(path, marker);
      }
      continue;
    }
    // Fetched after the traffic check, so an empty month costs no further requests. Without the
    // breakdowns the month is still saved, but with no version, and a later pull adds them once it
    // is no longer recent.
    auto ext = rq.extras(w.first, w.end);
    Json doc = ext ? *ext : Json::object();
    doc["month"] = w.key;
    doc["from"] = w.first;
    doc["to"] = w.end;
    // True only when the fetched range reaches the last day of the month.
    doc["complete"] = w.end == w.last;
    doc["property"] = property;
    Json days = Json::array();
    for (const auto& [d, t] : table) days.push_back(Json::array({d, t[0], t[1], t[2], t[3]}));
    doc["days"] = std::move(days);
    // The column positions follow the metric lists requested above. The bounce rate is kept to
    // four decimals, so 0.43567 is stored as 0.4357.
    Json l = Json::array(), c = Json::array(), s = Json::array(), k = Json::array();
    for (const auto& r : landing)
      l.push_back(Json::array({dim(r, 0), cut(metric(r, 0)), cut(metric(r, 1)), whole(metric(r, 2)), cut(metric(r, 3)),
                               core::text::round_to(metric(r, 4), 4)}));
    for (const auto& r : channels)
      c.push_back(Json::array({dim(r, 0), cut(metric(r, 0)), cut(metric(r, 1)), cut(metric(r, 2))}));
    for (const auto& r : sources)
      s.push_back(Json::array({dim(r, 0), dim(r, 1), cut(metric(r, 0)), cut(metric(r, 1))}));
    for (const auto& r : countries) k.push_back(Json::array({dim(r, 0), cut(metric(r, 0)), cut(metric(r, 1))}));
    doc["landing"] = std::move(l);
    doc["channels"] = std::move(c);
    doc["sources"] = std::move(s);
    doc["countries"] = std::move(k);
    detail::write_json_file(path, doc);
    ++fresh;
  }
  return fresh;
}

}  // namespace

// Builds the listing from the files on disk. A "pull" runs first, so its new months are included;
// any other action only reads.
Json ga4_archive(const Env& env, const std::string& action, const std::optional<std::string>& host) {
  const std::string key = archive_key(host);
  const std::string folder = archive_dir(env, "ga4", key);
  fs::create_directories(folder);
  const Json entry = site_entry(env, key);
  const std::string property = ga4_property(entry);
  int fresh = 0;
  if (action == "pull") fresh = ga4_pull(env, folder, property, entry);

  // Keyed by date: a day found in two files appears once, with the row from the file read last,
  // and the output comes out in date order.
  std::map<std::string, Json> days;
  Json candidates = Json::array(), top_month, channels = Json::array();
  Json months = Json::array();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (is_month_name(e.path().filename().string())) names.push_back(e.path().filename().string());
  // Directory order is unspecified, and the loop below lets later files replace top pages and
  // channels, so the result depends on this sort.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    try {
      auto doc = detail::read_json_file((fs::path(folder) / name).string());
      if (!doc || !doc->is_object()) continue;
      Json& m = *doc;
      if (is_set(m, "empty")) continue;
      Json sums[4] = {0, 0, 0, 0};
      if (auto it = m.find("days"); it != m.end())
        for (const auto& r : *it) {
          days[at(r, 0).get<std::string>()] = Json::array({r[0], at(r, 1), at(r, 2), at(r, 3), at(r, 4)});
          for (size_t i = 0; i < 4; ++i) sums[i] = detail::sum(sums[i], r[i + 1]);
        }
      auto l = m.find("landing");
      // Counted before the move below, which would leave nothing to count.
      const size_t n_pages = l != m.end() && l->is_array() ? l->size() : 0;
      // The file's object is not read again: its rows move, not copy.
      if (is_set(m, "landing")) {
        // Overwritten by each file that has landing rows, so the top pages belong to the last such
        // month alone, and top_month names it.
        candidates = std::move(m["landing"]);
        top_month = m.at("month");
      }
      if (is_set(m, "channels")) channels = std::move(m["channels"]);
      Json e = Json::object();
      // at() throws when a member is missing. Such a file gets no entry in months, though the days
      // read from it above remain.
      e["month"] = m.at("month");
      e["from"] = m.at("from");
      e["to"] = m.at("to");
      e["complete"] = m.contains("complete") ? m["complete"] : Json(false);
      e["pages"] = n_pages;
      e["sessions"] = sums[0];
      e["organic"] = sums[1];
      e["engaged"] = sums[2];
      e["key_events"] = sums[3];
      months.push_back(std::move(e));
    } catch (const std::exception&) {
      continue;  // a file of another form: what it gave before the fault stays
    }
  }
  Json top = candidates;
  // Most sessions first, ties by page text: /b with 30, then /a and /c with 12 each. Sorting has
  // to precede the cut to 25, or busy pages could be lost.
  std::stable_sort(top.begin(), top.end(), [](const Json& x, const Json& y) {
    const double sx = detail::num(at(x, 1)), sy = detail::num(at(y, 1));
    if (sx != sy) return sx > sy;
    return core::json::as_text(x[0]) < core::json::as_text(y[0]);
  });
  if (top.size() > 25) top.erase(top.begin() + 25, top.end());

  Json out = Json::object();
  out["host"] = key;
  out["property"] = property;
  out["connected"] = connected(env, property);
  out["months"] = std::move(months);
  out["new"] = fresh;
  Json d = Json::array();
  for (auto& [k, r] : days) d.push_back(std::move(r));
  out["days"] = std::move(d);
  out["top_pages"] = std::move(top);
  out["top_month"] = top_month;
  out["channels"] = channels;
  return out;
}

}  // namespace bridge::archive
