// The search join (Search Console and Analytics 4 rows) and the AI join
// (Bing AI figures and each AI crawler's robots.txt verdict).
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/text.h"
#include "vekra_pack/detail.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_pack {

using namespace detail;

namespace {

// A figure that does not read: the row (for this page and step) is left out.
struct Unreadable {};

// A JSON number as it is, or a text that spells a decimal number; blank is
// `blank_as`. Infinities, NaN and texts of other forms do not read.
double number(const Json& v, double blank_as = 0) {
  if (blank(v)) return blank_as;
  double d = 0;
  if (v.is_number()) d = v.get<double>();
  else if (v.is_string()) {
    auto n = core::text::parse_number(v.get_ref<const std::string&>());
    if (!n) throw Unreadable{};
    d = *n;
  } else if (v.is_boolean()) d = 1;
  else throw Unreadable{};
  if (!std::isfinite(d)) throw Unreadable{};
  return d;
}

int64_t truncated(double d) {
  if (!std::isfinite(d) || std::fabs(d) > 9.2e18) throw Unreadable{};
  return static_cast<int64_t>(std::trunc(d));
}

// clicks and impressions of query rows: a number cut toward zero, or a text
// that spells a whole number.
int64_t whole_figure(const Json& v) {
  if (blank(v)) return 0;
  if (v.is_string()) {
    auto n = core::text::parse_int(v.get_ref<const std::string&>());
    if (!n) throw Unreadable{};
    return *n;
  }
  return truncated(number(v));
}

// A text without its trailing "/"s: a prefix of the text itself.
std::string_view stripped(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// Page URL -> matched data: exactly, then without trailing slashes, then
// without query, fragment and trailing slashes (the loose map's keys are
// never cut at "?" or "#"). Its keys point into the rows, which outlive it.
class Finder {
 public:
  explicit Finder(const Rows& rows) {
    exact_.reserve(rows.size());
    loose_.reserve(rows.size());
    for (const auto& [k, v] : rows) {
      exact_[k] = &v;
      loose_[stripped(k)] = &v;
    }
  }
  const Json* operator()(const std::string& url) const {
    if (auto it = exact_.find(url); it != exact_.end() && !blank(*it->second)) return it->second;
    if (auto it = loose_.find(stripped(url)); it != loose_.end() && !blank(*it->second)) return it->second;
    std::string_view cut(url);
    cut = cut.substr(0, cut.find('?'));
    cut = cut.substr(0, cut.find('#'));
    auto it = loose_.find(stripped(cut));
    return it == loose_.end() || blank(*it->second) ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string_view, const Json*> exact_, loose_;
};

// A copy: adding keys to the record may move its values.
std::optional<std::string> url_of(const Json& p) {
  const Json& u = member(p, "url");
  return u.is_string() ? std::optional<std::string>(u.get<std::string>()) : std::nullopt;
}

struct Query {
  std::string text;
  int64_t clicks, impressions;
  double position;
};

}  // namespace

// The rows each join matches pages against, and the figures of the pages
// it has seen.
struct detail::PageJoins::Impl {
  Rows gsc_page, inspection, organic, ai, views, bing;
  std::optional<Finder> find_pos, find_lists, find_inspection, find_organic, find_ai, find_views;
  // Query lists per page, as JSON stand-ins that the matcher works on.
  Rows lists;
  std::unordered_map<const Json*, std::vector<Query>> list_of;
  bool have_queries = false, have_ga4 = false;
  Json ga4_said;
  std::unordered_map<std::string_view, const Json*> bing_loose;
  std::optional<vekra_robots::Robots> rules;
  int64_t with_queries = 0, inspected = 0, with_sessions = 0, bing_pages = 0, html = 0;
  bool bing_impressions = false;
  std::array<int64_t, AI_AGENTS.size()> blocked{};
};

detail::PageJoins::PageJoins(core::sqlite::Db& db) : impl_(std::make_unique<Impl>()) {
  Impl& j = *impl_;
  j.gsc_page = source_rows(db, "gsc", "page");
  if (!j.gsc_page.empty()) j.find_pos.emplace(j.gsc_page);

  Rows rows = source_rows(db, "gsc", "query_page");
  j.have_queries = !rows.empty();
  std::vector<std::pair<std::string, std::vector<Query>>> by_page;
  std::unordered_map<std::string, size_t> at;
  for (const auto& [key, data] : rows) {
    const size_t bar = key.find('|');
    if (bar == std::string::npos || bar + 1 == key.size()) continue;
    Query q;
    try {
      q = {key.substr(0, bar), whole_figure(member(data, "clicks")), whole_figure(member(data, "impressions")),
           core::text::round_to(number(member(data, "position")), 1)};
    } catch (const Unreadable&) {
      continue;
    }
    std::string page = key.substr(bar + 1);
    auto [it, fresh] = at.try_emplace(page, by_page.size());
    if (fresh) by_page.emplace_back(std::move(page), std::vector<Query>{});
    by_page[it->second].second.push_back(std::move(q));
  }
  rows.clear();
  for (auto& [page, list] : by_page) j.lists.emplace_back(page, Json{{"n", static_cast<int64_t>(list.size())}});
  for (size_t i = 0; i < j.lists.size(); ++i) {
    std::vector<Query> list = std::move(by_page[i].second);
    std::stable_sort(list.begin(), list.end(), [](const Query& a, const Query& b) {
      if (a.clicks != b.clicks) return a.clicks > b.clicks;
      if (a.impressions != b.impressions) return a.impressions > b.impressions;
      return a.text < b.text;
    });
    j.list_of[&j.lists[i].second] = std::move(list);
  }
  if (j.have_queries) j.find_lists.emplace(j.lists);

  j.inspection = source_rows(db, "gsc", "inspection");
  if (!j.inspection.empty()) j.find_inspection.emplace(j.inspection);

  j.organic = source_rows(db, "ga4", "landing_organic");
  j.ai = source_rows(db, "ga4", "landing_ai");
  j.views = source_rows(db, "ga4", "views");
  j.have_ga4 = !(j.organic.empty() && j.ai.empty() && j.views.empty());
  if (j.have_ga4) {
    j.find_organic.emplace(j.organic);
    j.find_ai.emplace(j.ai);
    j.find_views.emplace(j.views);
    auto said = setting_value(db, "source_ga4");
    j.ga4_said = said ? Json(*said) : Json(nullptr);
  }

  j.bing = source_rows(db, "bing", "ai_page");
  for (const auto& [k, v] : j.bing) j.bing_loose[stripped(std::string_view(k).substr(0, k.find('#')))] = &v;

  const std::string text = setting_value(db, "robots_txt").value_or("");
  if (!text.empty()) j.rules.emplace(vekra_robots::Robots::from_setting(text));
}

detail::PageJoins::~PageJoins() = default;

void detail::PageJoins::search(Json& p) {
  Impl& j = *impl_;
  const std::optional<std::string> url = url_of(p);
  if (!url) return;
  // Average position.
  if (j.find_pos)
    if (const Json* m = (*j.find_pos)(*url)) {
      const Json& pos = member(*m, "position");
      if (!pos.is_null()) try {
          p["g_pos"] = core::text::round_to(number(pos), 1);
        } catch (const Unreadable&) {
        }
    }
  // The page's queries, most clicks first.
  if (j.find_lists)
    if (const Json* m = (*j.find_lists)(*url)) {
      const std::vector<Query>& list = j.list_of[m];
      p["g_queries"] = static_cast<int64_t>(list.size());
      p["g_query"] = list.front().text;
      Json top = Json::array();
      for (size_t i = 0; i < list.size() && i < static_cast<size_t>(TOP_QUERIES); ++i)
        top.push_back(Json::array({list[i].text, list[i].clicks, list[i].impressions, list[i].position}));
      p["g_q"] = std::move(top);
      ++j.with_queries;
    }
  // The index inspection.
  if (j.find_inspection)
    if (const Json* m = (*j.find_inspection)(*url)) {
      const Json& raw = member(*m, "indexStatusResult");
      const bool reads = blank(raw) || raw.is_object();  // an index status that does not read is left out
      const Json status = reads && !blank(raw) ? raw : Json::object();
      const Json& last = member(status, "lastCrawlTime");
      if (reads && (blank(last) || last.is_string())) {
        const Json& coverage = member(status, "coverageState");
        const Json& verdict = member(status, "verdict");
        p["g_verdict"] = !blank(coverage) ? coverage : !blank(verdict) ? verdict : Json("");
        p["g_pass"] = blank(verdict) ? Json("") : verdict;
        if (const Json& canon = member(status, "googleCanonical"); !blank(canon)) p["g_canonical"] = canon;
        if (!blank(last)) p["g_lastcrawl"] = core::text::cut(last.get_ref<const std::string&>(), 10);
        ++j.inspected;
      }
    }
  // Analytics.
  if (j.have_ga4) {
    if (const Json* m = (*j.find_organic)(*url)) {
      try {
        const double s = number(member(*m, "sessions"));
        const int64_t sessions = truncated(s), key_events = truncated(number(member(*m, "keyEvents")));
        double rate = 0;
        if (s != 0) rate = core::text::round_to(number(member(*m, "engagedSessions")) / s, 4);
        p["ga_sessions"] = sessions;
        p["ga_keyev"] = key_events;
        if (s != 0) p["ga_engrate"] = rate;
        ++j.with_sessions;
      } catch (const Unreadable&) {
      }
    }
    if (const Json* m = (*j.find_ai)(*url)) {
      try {
        p["ga_ai"] = truncated(number(member(*m, "sessions")));
      } catch (const Unreadable&) {
      }
    }
    if (const Json* m = (*j.find_views)(*url)) {
      try {
        const Json& spv = member(*m, "screenPageViews");
        p["ga_views"] = truncated(number(blank(spv) ? member(*m, "views") : spv));
      } catch (const Unreadable&) {
      }
    }
  }
}

void detail::PageJoins::search_head(Json& d) const {
  const Impl& j = *impl_;
  if (j.have_queries) d["gsc_queries"] = {{"pages", j.with_queries}, {"kept", TOP_QUERIES}};
  if (!j.inspection.empty()) d["gsc_inspected"] = j.inspected;
  if (j.have_ga4) d["ga4"] = {{"pages", j.with_sessions}, {"said", j.ga4_said}};
}

std::optional<double> export_number(const Json& x) {
  std::string s;
  if (x.is_null()) s = "";
  else if (x.is_string()) s = x.get<std::string>();
  else if (x.is_number_integer() || x.is_number_unsigned()) s = x.dump();
  else if (x.is_number_float()) s = core::json::float_repr(x.get<double>());
  else return std::nullopt;
  s.erase(std::remove(s.begin(), s.end(), ','), s.end());
  while (!s.empty() && s.back() == '%') s.pop_back();
  auto n = core::text::parse_number(s);
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

void detail::PageJoins::ai(Json& p) {
  Impl& j = *impl_;
  const std::optional<std::string> url = url_of(p);
  if (!j.bing.empty()) {
    if (url)
      if (auto it = j.bing_loose.find(stripped(*url)); it != j.bing_loose.end() && !blank(*it->second)) {
        const Json& data = *it->second;
        const Json& citations = member(data, "citations");
        const Json& count = member(data, "citation count");
        const Json& cited = !blank(citations) ? citations : !blank(count) ? count : member(data, "cited");
        if (auto n = export_number(cited); n && std::fabs(*n) < 9.2e18)
          p["bi_cited"] = static_cast<int64_t>(std::trunc(*n));
        for (auto f = data.begin(); f != data.end(); ++f) {
          if (f.key().find("impression") == std::string::npos) continue;
          if (auto n = export_number(f.value()); n && std::fabs(*n) < 9.2e18)
            p["bi_aiimpr"] = static_cast<int64_t>(std::trunc(*n));
          break;  // only the first such column counts
        }
      }
    if (p.contains("bi_cited") || p.contains("bi_aiimpr")) ++j.bing_pages;
    j.bing_impressions = j.bing_impressions || p.contains("bi_aiimpr");
  }
  // Each AI crawler's robots.txt verdict on an HTML page.
  if (j.rules) {
    const Json& status = member(p, "status");
    const Json& ctype = member(p, "content_type");
    const bool judged = status.is_number() && !status.is_boolean() && status.get<double>() == 200 &&
                        ctype.is_string() && ctype.get_ref<const std::string&>().rfind("text/html", 0) == 0;
    if (judged && url) {
      ++j.html;
      Json names = Json::array();
      for (size_t i = 0; i < AI_AGENTS.size(); ++i)
        if (!j.rules->allowed(*url, AI_AGENTS[i].token)) {
          names.push_back(std::string(AI_AGENTS[i].name));
          ++j.blocked[i];
        }
      if (!names.empty()) p["ai_blocked"] = std::move(names);
    }
  }
}

void detail::PageJoins::ai_head(Json& d) const {
  const Impl& j = *impl_;
  if (!j.bing.empty()) d["bing_ai"] = {{"pages", j.bing_pages}, {"impressions", j.bing_impressions}};
  if (j.rules) {
    Json agents = Json::array(), counts = Json::object();
    for (size_t i = 0; i < AI_AGENTS.size(); ++i) {
      agents.push_back(std::string(AI_AGENTS[i].name));
      counts[std::string(AI_AGENTS[i].name)] = j.blocked[i];
    }
    d["ai_robots"] = {{"agents", std::move(agents)}, {"blocked", std::move(counts)}, {"html", j.html}};
  }
}

void join_search(core::sqlite::Db& db, Json& d) {
  PageJoins j(db);
  for (Json& p : d["pages"]) j.search(p);
  j.search_head(d);
}

void join_ai(core::sqlite::Db& db, Json& d) {
  PageJoins j(db);
  for (Json& p : d["pages"]) j.ai(p);
  j.ai_head(d);
}

}  // namespace vekra_pack
