// The Analytics 4 pull: six reports of the site's property, paged by offset.
#include "core/out.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_sources {

namespace settings = vekra_crawldb::settings;

namespace {

// Pulls reports for one property and date range, turns each row into a stored key with its
// metrics, and replaces the previous rows at the end. ga4 settles the token, dates and address
// first, since report reads them from the shared Ga4Pull, which also gathers the names of failed
// and lossy reports. The organic landing report decides whether the pull goes on; a later report
// that fails is left out and named. All requests come before the write transaction begins, so an
// exception while reading leaves the stored rows as they were.
struct Ga4Pull {
  Calls& calls;
  std::string d0, d1, url;
  Headers hdr;
  std::vector<std::string> failed, lossy;

  using Rows = std::vector<std::pair<std::vector<std::string>, Json>>;

  // (rows of all pages, null) or (none, the error map).
  std::pair<Rows, Json> report(const std::string& name, const std::vector<std::string>& dims,
                               const std::vector<std::string>& metrics, const Json& filt = Json(),
                               const Json& extra = Json()) {
    Rows rows;
    // Paging counts the rows received. With a rowCount of 250,000 and full pages the offsets are
    // 0, 100,000 and 200,000, and the loop ends once the offset reaches 250,000.
    int64_t offset = 0;
    for (;;) {
      Json body = Json::object();
      Json range = Json::object();
      range["startDate"] = d0;
      range["endDate"] = d1;
      body["dateRanges"] = Json::array({range});
      body["dimensions"] = Json::array();
      for (const auto& d : dims) body["dimensions"].push_back(Json{{"name", d}});
      body["metrics"] = Json::array();
      for (const auto& m : metrics) body["metrics"].push_back(Json{{"name", m}});
      body["limit"] = 100000;
      body["offset"] = offset;
      // A null or empty filter is left out of the body, so the report covers all traffic.
      if (filt.is_object() && !filt.empty()) body["dimensionFilter"] = filt;
      // Applied last, so an extra key replaces one of the same name set above.
      if (extra.is_object())
        for (const auto& [k, v] : extra.items()) body[k] = v;
      // The first page has the bare name, such as ga4-views, and later ones add their offset, as
      // in ga4-views-100000. Recorded answers are found by these names, so renaming a report
      // orphans its recordings.
      std::string rec = "ga4-" + name + (offset ? "-" + std::to_string(offset) : "");
      auto ans = calls.json(rec, url, body, hdr);
      // A failure on a later page also discards the pages already read, so a report is either
      // whole or absent. A missing answer or an empty error becomes the code "no answer", which
      // gives callers a non-null error to test.
      if (!ans || (ans->is_object() && ans->contains("error"))) {
        failed.push_back(name);
        if (ans && !(*ans)["error"].empty()) return {{}, (*ans)["error"]};
        return {{}, Json{{"code", "no answer"}}};
      }
      const Json& a = *ans;
      Json meta = a.contains("metadata") && a["metadata"].is_object() ? a["metadata"] : Json::object();
      // Noted as a warning only; the rows are still used, and the final status names the report.
      if (meta.contains("dataLossFromOtherRow") && meta["dataLossFromOtherRow"] == true) lossy.push_back(name);
      // Metric values carry no names of their own and are matched to these headers by position.
      std::vector<std::string> names;
      if (a.contains("metricHeaders") && a["metricHeaders"].is_array())
        for (const auto& h : a["metricHeaders"]) names.push_back(h.at("name").get<std::string>());
      size_t got = 0;
      if (a.contains("rows") && a["rows"].is_array()) {
        for (const auto& r : a["rows"]) {
          std::vector<std::string> dv;
          for (const auto& v : r.at("dimensionValues")) dv.push_back(v.at("value").get<std::string>());
          Json m = Json::object();
          const Json& mv = r.at("metricValues");
          // Stops at the shorter of the two lists, so a surplus header or value is ignored.
          for (size_t i = 0; i < names.size() && i < mv.size(); ++i) {
            const Json& v = mv[i].at("value");
            double d;
            if (v.is_number()) {
              d = v.get<double>();
            } else {
              // The API sends metric values as text, so "12.5" is parsed to 12.5. Text that is no
              // number throws and ends the whole pull, not just this report.
              auto n = core::text::parse_number(v.get<std::string>());
              if (!n)
                throw core::Error("ValueError", "could not convert string to float: '" + v.get<std::string>() + "'");
              d = *n;
            }
            m[names[i]] = d;
          }
          rows.emplace_back(std::move(dv), std::move(m));
          ++got;
        }
      }
      offset += static_cast<int64_t>(got);
      int64_t count = 0;
      if (a.contains("rowCount") && !a["rowCount"].is_null()) {
        if (!a["rowCount"].is_number()) throw core::Error("ValueError", "rowCount is no number");
        count = a["rowCount"].get<int64_t>();
      }
      // An empty page ends the loop even if rowCount promises more, which would otherwise repeat
      // the same offset forever. Without a rowCount the count is 0 and one page is read.
      if (got == 0 || offset >= count) return {rows, Json()};
    }
  }
};

Json str_filter(const char* field, Json string_filter) {
  return Json{{"filter", Json{{"fieldName", field}, {"stringFilter", std::move(string_filter)}}}};
}

}  // namespace

// The early exits for a missing property or sign-in change only the status; rows of an earlier
// pull stay.
void ga4(const Services& sv, core::sqlite::Db& db, const std::string&, const PullOptions& a, Calls& calls) {
  if (a.property.empty()) {
    setting(db, settings::SOURCE_GA4, "not connected: choose the site's GA4 property in Settings, Connections");
    return;
  }
  std::optional<std::string> token;
  // A token is fetched only when the calls really go out. Replayed answers or a replaced transport
  // need no sign-in, and the requests then carry no Authorization header.
  const bool live = !calls.recorded && calls.own_transport();
  if (live) {
    try {
      token = google_token(sv);
    } catch (const std::exception& e) {
      setting(db, settings::SOURCE_GA4,
              "not connected: Google did not answer the sign-in (" + core::text::cut(e.what(), 120) +
                  "); the next crawl asks again");
      return;
    }
    if (!token || token->empty()) {
      setting(db, settings::SOURCE_GA4,
              "not connected: connect Google in Settings, Connections, and choose the site's GA4 property");
      return;
    }
  }
  Ga4Pull p{calls, "", "", "", {}, {}, {}};
  if (token) p.hdr = {{"Authorization", "Bearer " + *token}};
  std::tie(p.d0, p.d1) = dates(a.days);
  p.url = sv.endpoints.ga4;
  // The address must contain {prop}: if find returned npos, replace would throw std::out_of_range.
  p.url.replace(p.url.find("{prop}"), 6, a.property);
  const std::string start = site_of(db);
  std::vector<std::tuple<std::string, std::string, Json>> kept;
  core::out::line("Google Analytics: reading property " + a.property + ", " + p.d0 + " to " + p.d1);

  const Json organic = str_filter("sessionDefaultChannelGroup", Json{{"value", "Organic Search"}});
  // FULL_REGEXP must match the whole source name, so the list is wrapped in .* on both sides to
  // find a listed name inside a longer one.
  const Json ai = str_filter("sessionSource",
                             Json{{"matchType", "FULL_REGEXP"}, {"value", ".*(" + std::string(AI_SOURCES) + ").*"}});
  const Json scroll = str_filter("eventName", Json{{"value", "scroll"}});
  const std::vector<std::string> landing = {"sessions", "engagedSessions", "userEngagementDuration", "keyEvents",
                                            "bounceRate"};
  auto page_url = [&](const std::string& v) { return core::url::resolve(start, v).value_or(v); };

  auto [first, err] = p.report("landing-organic", {"landingPage"}, landing, organic);
  // Without the main report the old rows are removed, unlike in the earlier exits, so they do not
  // stand beside a status that says not connected.
  if (!err.is_null()) {
    begin(db);
    vekra_crawldb::source_rows::clear(db, "ga4");
    const Json code = err.is_object() ? err.value("code", Json()) : Json();
    // The codes "no answer" and "time limit" read as a timeout; a numeric code such as 403 gives
    // "answered 403".
    std::string reason = code.is_string() && (code == "no answer" || code == "time limit")
                             ? "did not answer in time"
                             : "answered " + (code.is_string() ? code.get<std::string>() : core::json::dumps(code));
    setting(db, settings::SOURCE_GA4, "not connected: Google Analytics " + reason + " for property " + a.property);
    return;
  }
  // The rows are copied, not moved out, and first keeps its size for the count in the status.
  for (auto& [dv, m] : first) kept.emplace_back("landing_organic", page_url(dv.at(0)), m);
  struct Rep {
    const char* name;
    const char* kind;
    std::vector<std::string> dims, metrics;
    Json filt, extra;
  };
  // The first name goes into recordings and the failed list, the second is the kind stored with
  // each row. For the daily report keepEmptyRows asks for days with zero sessions too, so that
  // quiet days are not simply missing.
  const std::vector<Rep> rest = {
      {"landing-ai", "landing_ai", {"landingPage"}, landing, ai, Json()},
      {"daily-organic", "daily_organic", {"date"}, {"sessions"}, organic, Json{{"keepEmptyRows", true}}},
      {"scroll", "scroll", {"pagePath"}, {"eventCount"}, scroll, Json()},
      {"views", "views", {"pagePath"}, {"screenPageViews"}, Json(), Json()},
      {"landing-country", "landing_country", {"landingPage", "countryId"}, {"sessions", "keyEvents"}, organic, Json()},
  };
  for (const auto& r : rest) {
    auto [rows, e] = p.report(r.name, r.dims, r.metrics, r.filt, r.extra);
    // report has already added the name to the failed list, so skipping here loses no information.
    if (!e.is_null()) continue;
    for (auto& [dv, m] : rows) {
      // Checked before dv[0] and dv[1] are read below, since operator[] does no bounds check of
      // its own.
      if (dv.size() != r.dims.size())
        throw core::Error("ValueError", std::string("a row of the report ") + r.name + " has " +
                                            std::to_string(dv.size()) + " dimension values");
      std::string key;
      if (std::string(r.kind) == "daily_organic") key = dv[0];
      else if (std::string(r.kind) == "landing_country") key = page_url(dv[0]) + "|" + dv[1];
      else key = page_url(dv[0]);
      kept.emplace_back(r.kind, key, m);
    }
  }
  // Clearing and writing follow the last request, so the transaction is not held open while
  // waiting for the network.
  begin(db);
  vekra_crawldb::source_rows::clear(db, "ga4");
  for (const auto& [kind, key, data] : kept) put(db, "ga4", kind, key, data);
  std::string status = "property " + a.property + ", " + p.d0 + " to " + p.d1 + ": " +
                       core::text::group_thousands(static_cast<int64_t>(first.size())) + " organic landing pages";
  if (!p.lossy.empty()) status += " (GA4 grouped some rows as (other) in: " + core::text::join(p.lossy, ", ") + ")";
  setting(db, settings::SOURCE_GA4, status);
  // Written on success as well: an empty list replaces the names left by an earlier pull.
  setting(db, settings::SourceKeys("ga4").failed(), core::text::join(p.failed, ","));
}

}  // namespace vekra_sources
