// The Analytics 4 section: organic landing pages (engagement, bounce, forms
// without key events), daily organic sessions, AI-referred visits, scroll
// depth and AI-referred engagement.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "checks/connected/forms.h"
#include "checks/connected/run.h"
#include "core/charset.h"
#include "core/number_text.h"
#include "core/text.h"

namespace checks::connected {

namespace {

namespace tx = core::text;

// One landing page's sums over its rows.
struct Landing {
  double sessions = 0, engaged = 0, duration = 0, key_events = 0, bounced = 0;
};

double bounce_rate(const Landing& e) { return e.sessions ? e.bounced / e.sessions : 0; }

// A landing table: page -> sums, in the order pages first occur; each
// page's URL is held once.
using Table = base::Crawl::Keyed<Landing>;

Table landing(Run& r, std::string_view kind) {
  Table t;
  r.c.each_source("ga4", kind, {"sessions", "engagedSessions", "userEngagementDuration", "keyEvents", "bounceRate"},
                  [&](std::string_view k, const Json& row) {
                    if (k.find("(not set)") != std::string_view::npos) return;
                    std::string_view cut = k;
                    cut = cut.substr(0, cut.find('?'));
                    cut = cut.substr(0, cut.find('#'));
                    // A key that does not normalise (a path) stays cut, so
                    // /a?x=1, /a#top and /a meet on one entry.
                    Landing& e = t.slot(std::string(r.norm(cut)));
                    const double s = field(row, "sessions");
                    e.sessions += s;
                    e.engaged += field(row, "engagedSessions");
                    e.duration += field(row, "userEngagementDuration");
                    e.key_events += field(row, "keyEvents");
                    e.bounced += field(row, "bounceRate") * s;
                  });
  return t;
}

double eng_time(const Landing& e) { return e.sessions ? e.duration / e.sessions : 0; }

double rate(const Table& t, double Landing::*k) {
  double sum = 0, sessions = 0;
  for (const auto& [u, e] : t) {
    sum += e.*k;
    sessions += e.sessions;
  }
  return sum / (sessions > 1 ? sessions : 1);
}

double er(const Landing& e) { return e.engaged / e.sessions; }

// The first "YYYY-MM-DD to YYYY-MM-DD" in the text: its second date.
std::optional<std::string> range_end(const std::string& why) {
  auto date_at = [&](size_t i) {
    if (i + 10 > why.size()) return false;
    for (size_t j = 0; j < 10; ++j) {
      const char ch = why[i + j];
      if (j == 4 || j == 7) {
        if (ch != '-') return false;
      } else if (ch < '0' || ch > '9') {
        return false;
      }
    }
    return true;
  };
  for (size_t i = 0; i + 24 <= why.size(); ++i)
    if (date_at(i) && why.compare(i + 10, 4, " to ") == 0 && date_at(i + 14)) return why.substr(i + 14, 10);
  return std::nullopt;
}

std::string day_key(const Day& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
  return buf;
}

// The form test of the key-events rule in the page pass. Most landing
// pages hold no form beyond a search form: their text says so without
// parsing them, and only the others are parsed and asked. A page answered
// by its text reads false where a page without a document is left out;
// the rule skips both alike, so only the pages that hold a form are kept.
class FormTest : public base::Collector {
 public:
  explicit FormTest(std::shared_ptr<std::vector<base::UrlId>> out) : out_(std::move(out)) {}
  std::any compute(base::PageView& v) override {
    const auto& raw = v.raw();
    if (!raw) return std::any();
    const core::charset::Codec* codec = core::charset::find_codec(v.encoding());
    if (codec && codec->name == "utf-8" && !may_hold_form(*raw)) return std::any(false);
    const base::DocPtr& d = v.doc();
    if (!d) return std::any();
    return std::any(holds_form(*d));
  }
  void commit(base::UrlId id, std::any&& value) override {
    if (value.has_value() && std::any_cast<bool>(value)) out_->push_back(id);
  }

 private:
  std::shared_ptr<std::vector<base::UrlId>> out_;
};

}  // namespace

void analytics(Run& r) {
  base::Crawl& c = r.c;
  auto [ok, why] = c.source_status("ga4");
  r.why = why;
  if (!ok) {
    r.fill(GA4(), r.html_or_1, why);
    return;
  }
  const std::set<std::string> failed = names_of(c, "source_ga4_failed");
  const std::string refused = setting_set(c, "source_ga4_file") ? "not in the imported file" : "GA4 refused the report";
  auto org = std::make_shared<Table>(landing(r, "landing_organic"));
  const Table ai = landing(r, "landing_ai");

  std::vector<std::string> land;
  int64_t few = 0;
  auto landed = std::make_shared<std::vector<std::string>>();
  for (const auto& [u, e] : *org) {
    if (e.sessions >= MIN_SESSIONS) land.push_back(u);
    if (e.sessions > 0 && e.sessions < MIN_SESSIONS) ++few;
    if (e.sessions > 0) landed->push_back(u);
  }
  std::sort(land.begin(), land.end());
  std::sort(landed->begin(), landed->end());
  const std::string land_needs =
      "GA4 organic landing pages with " + std::to_string(MIN_SESSIONS) + " or more sessions (" + why + ")";

  CheckResult o2{{}, static_cast<int64_t>(land.size()), few, land_needs};
  CheckResult o6 = o2;
  for (const auto& u : land) {
    const Landing& e = *org->find(u);
    if (eng_time(e) <= 10)
      o2.findings.push_back({u, tx::format_f(eng_time(e), 0) + " s average engagement over " + tx::whole_thousands(e.sessions) +
                                    " organic sessions"});
    if (bounce_rate(e) >= 0.8)
      o6.findings.push_back({u, "bounce rate " + tx::format_f(bounce_rate(e) * 100, 0) + "% over " +
                                    tx::whole_thousands(e.sessions) + " organic sessions"});
  }
  r.put("OR-002", std::move(o2));
  r.put("OR-006", std::move(o6));

  // OR-024 is judged after the page pass, on the forms the pass found.
  // Without a key event in any organic session it asks no page for a form,
  // so no page is read for one.
  double key_events = 0;
  for (const auto& [u, e] : *org) key_events += e.key_events;
  std::vector<std::string> form_pages;
  // What the rule reads of the landing pages that may hold a form (the HTML
  // ones), held to its resolution instead of the landing table and every
  // landing URL: the sessions of each page without a key event, in landing
  // order (16 bytes a page that has none), and the pages the pass finds a
  // form on (4 bytes each).
  struct Quiet {
    base::UrlId id;
    double sessions;
  };
  auto quiet = std::make_shared<std::vector<Quiet>>();
  if (key_events != 0)
    for (const auto& u : *landed)
      if (c.is_html(u)) {
        form_pages.push_back(u);
        const Landing& e = *org->find(u);
        if (e.key_events == 0) quiet->push_back({*c.id_of(u), e.sessions});
      }
  quiet->shrink_to_fit();
  const auto nl = static_cast<int64_t>(landed->size());
  auto forms = std::make_shared<std::vector<base::UrlId>>();
  base::detail::add_collector(c, std::make_shared<FormTest>(forms), form_pages);
  const std::string why024 = why;
  r.put("OR-024", base::later(c, [cp = &c, quiet, nl, forms, why024, key_events]() -> base::ResultValue {
          if (key_events == 0)
            return CheckResult{{}, 0, nl ? nl : 1,
                               "key events in GA4 (none in any organic session: mark the events that matter as key "
                               "events in GA4 Admin first) (" +
                                   why024 + ")"};
          CheckResult res;
          // Each listed page is committed once: every page kept is judged.
          std::sort(forms->begin(), forms->end());
          res.pages_judged = static_cast<int64_t>(forms->size());
          for (const auto& p : *quiet)
            if (std::binary_search(forms->begin(), forms->end(), p.id))
              res.findings.push_back({cp->url_of(p.id), tx::whole_thousands(p.sessions) +
                                                            " organic sessions, 0 key events, on a page with a form"});
          res.pages_not_checkable = nl - res.pages_judged;
          res.needs = "GA4 organic landing pages with a form (" + why024 + ")";
          return res;
        }));

  // Daily organic sessions, with the days GA4 leaves out (no sessions) put
  // back as zero days up to the end of the report's date range.
  std::map<std::string, double> daily;
  c.each_source("ga4", "daily_organic", {"sessions"},
                [&](std::string_view k, const Json& row) { daily[std::string(k)] = field(row, "sessions"); });
  if (!daily.empty()) {
    if (auto end_text = range_end(why)) {
      auto first = read_day("%Y%m%d", daily.begin()->first);
      auto end = read_day("%Y-%m-%d", *end_text);
      // A smallest key or an end date that is no date leaves the series as
      // it is.
      if (first && end)
        for (long d = days_from_civil(*first), e = days_from_civil(*end); d <= e; ++d)
          daily.emplace(day_key(civil_from_days(d)), 0.0);
    }
  }
  std::vector<double> days;
  for (const auto& [k, s] : daily) days.push_back(s);
  if (failed.count("daily-organic")) {
    r.put("OR-026", CheckResult{{}, 0, 1, "GA4 daily organic sessions (" + refused + ") (" + why + ")"});
  } else if (days.size() < 47) {
    r.put("OR-026",
          CheckResult{{}, 0, 1, "47 days of GA4 daily organic sessions (" + std::to_string(days.size()) + " read)"});
  } else {
    const size_t n = days.size();
    double last = 0, norm = 0;
    for (size_t i = n - 7; i < n; ++i) last += days[i];
    for (size_t i = n - 47; i < n - 7; ++i) norm += days[i];
    last /= 7;
    norm /= 40;
    CheckResult res{{}, 1, 0, "GA4 daily organic sessions (" + why + ")"};
    if (norm != 0 && last < DROP * norm)
      res.findings.push_back({r.home, "organic sessions averaged " + tx::whole_thousands(last) +
                                          " a day over the last 7 days, against " + tx::whole_thousands(norm) +
                                          " over the 40 before (" + tx::format_f((last / norm - 1) * 100, 0) + "%)"});
    r.put("OR-026", std::move(res));
  }

  if (failed.count("landing-ai")) {
    r.put("TE-004", CheckResult{{}, 0, 1, "GA4 sessions by source (" + refused + ") (" + why + ")"});
  } else if (ai.empty()) {
    r.put("TE-004", CheckResult{{}, 1, 0, "GA4 sessions by source (" + why + "): no AI-referred sessions"});
  } else {
    double sessions = 0;
    for (const auto& [u, e] : ai) sessions += e.sessions;
    r.put("TE-004",
          CheckResult{{{r.home, "AI-referred: " + tx::whole_thousands(sessions) + " sessions, engagement " +
                                    tx::format_f(rate(ai, &Landing::engaged) * 100, 0) + "%, " +
                                    tx::format_f(rate(ai, &Landing::key_events) * 100, 1) +
                                    " key events per 100 sessions; organic: engagement " +
                                    tx::format_f(rate(*org, &Landing::engaged) * 100, 0) + "%, " +
                                    tx::format_f(rate(*org, &Landing::key_events) * 100, 1) + " key events per 100 sessions"}},
                      1, 0, "GA4 sessions by source (" + why + ")"});
  }

  // Scroll depth: the share of a page's views that reach 90% of it.
  // page -> the member's number: a later row of a page replaces the earlier.
  auto by_page = [&](std::string_view kind, std::string_view member) {
    base::Crawl::Keyed<double> rows;
    c.each_source("ga4", kind, {member},
                  [&](std::string_view k, const Json& row) { rows.slot(std::string(r.norm(k))) = field(row, member); });
    return rows;
  };
  const auto scroll = by_page("scroll", "eventCount");
  const auto views = by_page("views", "screenPageViews");
  std::vector<std::pair<std::string, double>> sr;
  for (const auto& [u, v] : views) {
    if (v < 50) continue;
    const double* s = scroll.find(u);
    sr.emplace_back(u, (s ? *s : 0) / v);
  }
  double med = 0;
  if (!sr.empty()) {
    std::vector<double> rates;
    for (const auto& [u, v] : sr) rates.push_back(v);
    std::sort(rates.begin(), rates.end());
    const size_t m = rates.size();
    med = m % 2 ? rates[m / 2] : (rates[m / 2 - 1] + rates[m / 2]) / 2;
  }
  const int64_t nsr = static_cast<int64_t>(sr.size());
  double events = 0;
  for (const auto& [u, n] : scroll) events += n;
  if (failed.count("scroll") || failed.count("views")) {
    r.put("TE-027", CheckResult{{}, 0, nsr ? nsr : 1, "GA4 scroll events and views (" + refused + ") (" + why + ")"});
  } else if (events == 0) {
    r.put("TE-027", CheckResult{{}, 0, nsr ? nsr : 1,
                                "GA4 scroll events (none recorded: turn on the scroll event of enhanced measurement) (" +
                                    why + ")"});
  } else {
    std::sort(sr.begin(), sr.end());
    CheckResult res{{}, nsr, 0, "GA4 scroll events and views (" + why + ")"};
    if (med != 0)
      for (const auto& [u, v] : sr)
        if (v < med / 2)
          res.findings.push_back({u, tx::format_f(v * 100, 0) + "% of views reach 90% of the page, against " +
                                         tx::format_f(med * 100, 0) + "% for the site"});
    r.put("TE-027", std::move(res));
  }

  std::vector<std::string> both;
  for (const auto& [u, e] : ai) {
    const Landing* o = org->find(u);
    if (e.sessions >= MIN_COMPARE && o && o->sessions >= MIN_COMPARE) both.push_back(u);
  }
  std::sort(both.begin(), both.end());
  CheckResult t28{{}, static_cast<int64_t>(both.size()), 0,
                  "GA4 landing pages with " + std::to_string(MIN_COMPARE) + " or more sessions from each source (" +
                      why + ")"};
  for (const auto& u : both) {
    const double a = er(*ai.find(u)), o = er(*org->find(u));
    if (a < o - 0.2)
      t28.findings.push_back({u, tx::format_f(a * 100, 0) + "% of AI-referred sessions were engaged, " + tx::format_f(o * 100, 0) +
                                     "% of organic sessions"});
  }
  r.put("TE-028", std::move(t28));
}

}  // namespace checks::connected
