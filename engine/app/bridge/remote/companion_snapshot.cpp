// The companion snapshot: every site's latest finished crawl and its change,
// vitals, clicks, tracked searches, next scheduled run, running crawl, and
// the newest alerts. Reads files and views only; writes nothing.
#include <algorithm>
#include <filesystem>

#include "app/bridge/base/base.h"
#include "app/bridge/lookups/lookups.h"
#include "app/bridge/lookups/site_lookups.h"
#include "app/bridge/remote/companion.h"
#include "app/bridge/remote/follow.h"
#include "app/bridge/schedule/schedule.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_settings/vekra_settings.h"

namespace bridge {

namespace fs = std::filesystem;
using core::Json;

namespace {

constexpr size_t ALERTS_MAX = 20;

// A missing or unreadable file gives a value of another type than expected, so the callers test
// for an array before using it.
Json read_json(const fs::path& p) { return core::json::try_parse(core::fs::try_read(p).value_or("")); }

bool text_in(const Json& rec, const char* key, std::initializer_list<const char*> values) {
  const std::string v = core::json::text_member(rec, key);
  for (const char* x : values)
    if (v == x) return true;
  return false;
}

const Json& required(const Json& rec, const char* key) {
  return core::json::required_member(rec, key, "crawl record");
}

// Goes through a running day count, so month ends and leap years come out right: "2024-03-10" less
// 28 is "2024-02-11". The zero-padded result lets dates be compared as text.
std::string day_minus(const std::string& date, int days) {
  const auto y = core::text::parse_int(date.substr(0, 4)), m = core::text::parse_int(date.substr(5, 2)),
             d = core::text::parse_int(date.substr(8, 2));
  if (date.size() < 10 || !y || !m || !d) throw core::Error("ValueError", "not a date: " + date);
  const auto c = core::time::civil_from_days(core::time::days_from_civil(int(*y), int(*m), int(*d)) - days);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", int(c.year), int(c.month), int(c.day));
  return buf;
}

double num(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }

// Sums clicks and impressions over the last 28 days and the 28 days before. With the newest day
// 2024-03-10 the windows are 02-12 to 03-10 and 01-15 to 02-11. No usable day gives null, and the
// caller then leaves the key out.
Json gsc_of(const Json& archive) {
  std::vector<Json> days;
  for (const auto& d : core::json::member(archive, "days"))
    if (d.is_array() && !d.empty()) days.push_back(d);
  if (days.empty()) return nullptr;
  std::stable_sort(days.begin(), days.end(),
                   [](const Json& a, const Json& b) { return a[0].get<std::string>() < b[0].get<std::string>(); });
  // The windows end at the newest day in the archive, not today, so days that have not arrived yet
  // do not look like a drop.
  const std::string to = days.back()[0];
  const std::string c0 = day_minus(to, 28), e0 = day_minus(to, 56);
  double clicks = 0, imp = 0, cb = 0, ib = 0;
  // Counts the days found in the earlier window. Below 20 of 28 its sums are given as null, since
  // a partly filled window would make the current one look like growth.
  int before = 0;
  for (const auto& d : days) {
    const std::string at = d[0];
    // Both windows leave out their start and include their end, so the day c0 belongs to the
    // earlier one and no day is counted twice.
    if (at > c0 && at <= to) clicks += num(d[1]), imp += num(d[2]);
    else if (at > e0 && at <= c0) cb += num(d[1]), ib += num(d[2]), ++before;
  }
  // Writes 12.0 as the integer 12 and leaves 12.5 as it is.
  auto whole = [](double x) { return x == static_cast<long long>(x) ? Json(static_cast<long long>(x)) : Json(x); };
  return Json{{"to", to},
              {"clicks", whole(clicks)},
              {"impressions", whole(imp)},
              {"clicks_before", before >= 20 ? whole(cb) : Json(nullptr)},
              {"impressions_before", before >= 20 ? whole(ib) : Json(nullptr)}};
}

// The mean of p[3] weighted by p[2]. A weight below 1 is raised to 1, which also keeps the divisor
// from being zero: values 4 with weight 10 and 10 with weight 0 give 50 / 11, rounded to 4.5. A
// mean of 0 is answered as null.
Json average(const std::vector<Json>& pts) {
  if (pts.empty()) return nullptr;
  double w = 0, s = 0;
  for (const auto& p : pts) {
    const double weight = std::max(num(p[2]), 1.0);
    s += num(p[3]) * weight;
    w += weight;
  }
  const double avg = core::text::round_to(s / w, 1);
  return avg == 0 ? Json(nullptr) : Json(avg);
}

// A query is either plain text or an object with the text under "q"; that text is also the key of
// its points in `days`. A query without points stays in the list with null averages and 0 clicks.
Json tracked_of(const Json& tracked) {
  Json out = Json::array();
  const Json& days = core::json::member(tracked, "days");
  for (const auto& q : core::json::member(tracked, "queries")) {
    const std::string text = q.is_string() ? q.get<std::string>() : core::json::text_member(q, "q");
    std::vector<Json> pts;
    const Json& list = days.is_object() ? core::json::member(days, text) : Json();
    if (list.is_array())
      for (const auto& p : list)
        if (p.is_array() && p.size() >= 4) pts.push_back(p);
    std::stable_sort(pts.begin(), pts.end(),
                     [](const Json& a, const Json& b) { return a[0].get<std::string>() < b[0].get<std::string>(); });
    const size_t n = pts.size();
    // The slices count points, not calendar days, so gaps stretch them. Ten points give the last
    // seven to `last` and the first three to `prev`; with five points `prev` is empty and its
    // average null.
    std::vector<Json> last(pts.begin() + (n > 7 ? n - 7 : 0), pts.end());
    std::vector<Json> prev(pts.begin() + (n > 14 ? n - 14 : 0), pts.begin() + (n > 7 ? n - 7 : 0));
    double clicks = 0;
    for (size_t i = n > 28 ? n - 28 : 0; i < n; ++i) clicks += num(pts[i][1]);
    out.push_back(Json{{"q", text},
                       {"pos", average(last)},
                       {"was", average(prev)},
                       {"clicks", clicks == static_cast<long long>(clicks) ? Json(static_cast<long long>(clicks))
                                                                           : Json(clicks)}});
  }
  return out;
}

}  // namespace

// One object for the process, created at first use. Callers get a reference to it, so views set
// there are seen by later snapshots that use the default argument.
CompanionViews& companion_views() {
  static CompanionViews v;
  return v;
}

// Failures are kept apart by part: settings, change, vitals, clicks, tracked searches and the
// running crawl each have a catch of their own and only lose their own keys. A crawl record
// without kind or state, or a schedule or recent alert that is not an object, ends the whole
// snapshot instead.
Json companion_snapshot(const CompanionViews& views) {
  Json props = Json::object();
  // Settings that cannot be loaded cost only the colours, which then are "".
  try {
    const Json s = vekra_settings::load(ctx().DATA);
    if (s.contains("properties") && s["properties"].is_object()) props = s["properties"];
  } catch (const std::exception&) {
  }
  Json schedules = read_json(fs::path(ctx().DATA) / "schedules.json");
  if (!schedules.is_array()) schedules = Json::array();

  Json properties = Json::array();
  for (const auto& site : sites()) {
    const std::string host = core::json::text_member(site, "host");
    const Json& crawls = core::json::member(site, "crawls");
    Json p = Json::object();
    p["host"] = host;
    p["color"] = props.contains(host) ? core::json::text_member(props[host], "color") : "";
    bool running = false;
    for (const auto& c : crawls)
      if (core::json::text_member(c, "state") == "running") running = true;
    p["running"] = running;
    // Set beforehand, so a site without a finished crawl has a null here and not a missing key.
    p["crawl"] = nullptr;
    p["icon"] = icon_small(host);

    // The first match is taken as the latest crawl and a later match as the one before it, so this
    // relies on the site's crawls being listed newest first.
    const Json* latest = nullptr;
    const Json* prev = nullptr;
    for (const auto& c : crawls) {
      // Runs ahead of the filters, so even a record that would be skipped must have both keys.
      required(c, "kind"), required(c, "state");
      if (!text_in(c, "kind", {"crawl", "sample", "sections", "list"})) continue;
      if (text_in(c, "state", {"running", "interrupted"})) continue;
      // The earlier crawl must be of the same kind, because a sample set against a full crawl
      // would show changes that come only from the pages covered. Blocked or empty crawls are
      // passed over as `prev`, yet one can still be `latest`; then no change is worked out.
      if (!latest) latest = &c;
      else if (!prev && c["kind"] == (*latest)["kind"] && !text_in(c, "state", {"blocked", "empty"})) prev = &c;
    }
    if (latest) {
      Json co = Json::object();
      for (const char* k : {"started_at", "kind", "state", "urls", "html200", "findings", "checks", "open"})
        co[k] = latest->contains(k) ? (*latest)[k] : Json(nullptr);
      if (prev && !text_in(*latest, "state", {"blocked", "empty"})) {
        // A summary that cannot be read leaves out the change of this site
        // only; every other site keeps its own.
        try {
          const Json now = schedule::flags_of((fs::path(ctx().RUNS) / core::json::text_member(*latest, "run")).string());
          const Json was = schedule::flags_of((fs::path(ctx().RUNS) / core::json::text_member(*prev, "run")).string());
          // If either side has no flags, no counts are given; against an empty side, whatever is
          // flagged would look new or resolved.
          if (!now.empty() && !was.empty()) {
            auto flagged = [](const Json& m, const std::string& id) {
              return m.contains(id) && m[id].is_array() && !m[id].empty() && num(m[id][0]) != 0;
            };
            // Counts ids that start or stop being flagged, not their sizes. With a:[3], b:[0] now
            // and b:[2] before, a is new and b resolved, one each; going from 3 to 9 counts as
            // neither.
            long long added = 0, resolved = 0;
            for (const auto& [id, _] : now.items())
              if (flagged(now, id) && !flagged(was, id)) ++added;
            for (const auto& [id, _] : was.items())
              if (flagged(was, id) && !flagged(now, id)) ++resolved;
            co["new"] = added;
            co["resolved"] = resolved;
          }
        } catch (const std::exception&) {
        }
      }
      p["crawl"] = co;
    }
    try {
      if (views.cwv) {
        const Json got = views.cwv(host);
        const Json& snaps = core::json::member(got, "snapshots");
        if (snaps.is_array() && !snaps.empty()) {
          // The last snapshot of the list is used as the current one.
          const Json& snap = snaps.back();
          for (const auto& row : core::json::member(snap, "rows")) {
            if (core::json::text_member(row, "kind") != "origin" || core::json::text_member(row, "form") != "PHONE")
              continue;
            const Json& m = core::json::member(row, "metrics");
            // The loop ends at the first phone row of the origin even if its metrics are empty;
            // the site then has no cwv key.
            if (core::json::truthy(m)) {
              Json at = snap.contains("at") && !snap["at"].is_null()         ? snap["at"]
                        : snap.contains("taken") && !snap["taken"].is_null() ? snap["taken"]
                                                                             : Json("");
              auto metric = [&](const char* k) { return m.contains(k) ? m[k] : Json(nullptr); };
              p["cwv"] = Json{{"at", at},
                              {"lcp", metric("largest_contentful_paint")},
                              {"inp", metric("interaction_to_next_paint")},
                              {"cls", metric("cumulative_layout_shift")}};
            }
            break;
          }
        }
      }
    } catch (const std::exception&) {
    }
    try {
      if (views.gsc_archive) {
        const Json g = gsc_of(views.gsc_archive(host));
        if (!g.is_null()) p["gsc"] = g;
      }
    } catch (const std::exception&) {
    }
    try {
      if (views.tracked) {
        const Json t = tracked_of(views.tracked(host));
        if (!t.empty()) p["tracked"] = t;
      }
    } catch (const std::exception&) {
    }
    std::optional<double> next;
    for (const auto& s : schedules) {
      if (!s.is_object()) throw core::Error("TypeError", "a schedule record is not an object");
      if (core::json::text_member(s, "host") != host) continue;
      // A schedule without an "on" key counts as on; only a false or empty value switches it off.
      if (s.contains("on") && !core::json::truthy(s["on"])) continue;
      const double n = num(core::json::member(s, "next"));
      // A missing, zero or non-numeric time means no planned run. Of the others the earliest is
      // kept.
      if (n != 0 && (!next || n < *next)) next = n;
    }
    if (next) p["next"] = *next;
    for (const auto& c : crawls) {
      if (core::json::text_member(c, "state") != "running") continue;
      try {
        // The site list may lag behind the crawl itself, so the state is asked again here, and a
        // crawl that has ended meanwhile adds no live part.
        Json f = follow_snapshot(core::json::text_member(c, "run"));
        if (!f.is_object()) f = Json::object();
        if (text_in(f, "state", {"running", "paused", "stopping"})) {
          Json live = Json::object();
          // Stored before it is filled, so the key exists even when the crawl reports none of the
          // values below.
          p["live"] = live;
          for (const char* k : {"fetched", "left", "html200", "phase", "stage", "state", "chk", "started_at"})
            if (f.contains(k) && !f[k].is_null()) p["live"][k] = f[k];
          const Json& chkt = core::json::member(f, "chkt");
          if (core::json::text_member(chkt, "st") == "prep" && core::json::truthy(core::json::member(chkt, "prep")))
            p["live"]["chkprep"] = chkt["prep"];
        }
      } catch (const std::exception&) {
      }
      // Only the first running crawl is looked at, also when its progress could not be read.
      break;
    }
    properties.push_back(p);
  }

  Json alerts = Json::array();
  const Json events = read_json(fs::path(ctx().DATA) / "alerts.json");
  if (events.is_array()) {
    const size_t n = events.size();
    // Walks back from the end, so the alerts stored last come first. With 25 events i runs from 25
    // down to 6, giving indexes 24 to 5, which are 20 alerts.
    for (size_t i = n; i > (n > ALERTS_MAX ? n - ALERTS_MAX : 0); --i) {
      const Json& e = events[i - 1];
      if (!e.is_object()) throw core::Error("TypeError", "an alert event is not an object");
      auto copy = [&](const char* k) { return e.contains(k) ? e[k] : Json(nullptr); };
      alerts.push_back(Json{{"ts", copy("ts")}, {"host", copy("host")}, {"text", copy("text")}, {"level", copy("level")}});
    }
  }
  Json doc = Json::object();
  doc["v"] = 1;
  doc["sent"] = core::time::now();
  // The view's version wins when one is set; otherwise the bridge's own is used.
  doc["app"] = views.app_version ? views.app_version() : app_version();
  doc["properties"] = properties;
  doc["alerts"] = alerts;
  return doc;
}

}  // namespace bridge
