// One table's source rows: the filter sheet's dates, Search Console and Bing
// tables summed per key, Analytics 4 landing pages, days and views, Clarity's
// tables and Bing's AI Performance export; with the table's report.
#include <algorithm>
#include <cstdio>

#include "core/regex.h"
#include "core/text.h"
#include "vekra_clarity/vekra_clarity.h"
#include "vekra_dataimport/vekra_dataimport.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_dataimport {

// Finds or adds an entry while keeping the order in which keys were first seen. The index stores
// positions rather than pointers, so it stays right as the list grows. A new entry is an empty
// object, and ga4_rows() relies on that to know that it has to set the starting zeros.
Json& Keyed::operator[](const std::string& key) {
  auto it = index_.find(key);
  if (it != index_.end()) return items_[it->second].second;
  // The size is read before the item is appended, so it is exactly the position the new item will
  // have.
  index_.emplace(key, items_.size());
  items_.emplace_back(key, Json::object());
  return items_.back().second;
}

// Looks up without adding: an unknown key gives null and leaves the list as it was.
const Json* Keyed::find(const std::string& key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &items_[it->second].second;
}

// Adds an empty table for a source and kind not seen before. Callers therefore index with a pair
// only once they have something to store, or an empty table would be left in the result.
Keyed& Out::operator[](const Pair& p) {
  if (Keyed* k = find(p)) return *k;
  items_.emplace_back(p, Keyed{});
  return items_.back().second;
}

// A plain scan in order of insertion, enough for the handful of source and kind pairs an import
// holds.
Keyed* Out::find(const Pair& p) {
  for (auto& [k, v] : items_)
    if (k == p) return &v;
  return nullptr;
}

// Removes the whole table of a pair and keeps the order of the others. A pair that is not there
// changes nothing.
void Out::erase(const Pair& p) {
  items_.erase(std::remove_if(items_.begin(), items_.end(), [&](const auto& it) { return it.first == p; }),
               items_.end());
}

namespace {

using core::regex::Regex;

// The zero padding matters: it makes the order of the texts the order of the days, which the
// minimum and maximum searches below depend on.
std::string iso(const core::time::Date& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

// Expects the exact form that iso() writes, with the year at 0, the month at 5 and the day at 8.
// The parsed parts are dereferenced unchecked, so no other text may be passed in.
long long ordinal(const std::string& iso_date) {
  const int y = static_cast<int>(*core::text::parse_int(iso_date.substr(0, 4)));
  const int m = static_cast<int>(*core::text::parse_int(iso_date.substr(5, 2)));
  const int d = static_cast<int>(*core::text::parse_int(iso_date.substr(8, 2)));
  return core::time::days_from_civil(y, m, d);
}

// Counts a cell without a readable number as 0, so that it adds nothing to a sum.
double or0(std::optional<double> v) { return v.value_or(0.0); }

const Regex& web_start() {
  static const Regex re("https?://");
  return re;
}

// The reading of one table's cells through its column map.
struct Columns {
  // Both members are references, so the body and the map must outlive this object. The map must
  // also have an entry for every field, since lookups index it directly.
  const Body& body;
  const ColumnMap& map;
  const Opt& column(sv field) const { return map[field_index(field)]; }
  bool has(sv field) const {
    const auto& c = column(field);
    return c && !c->empty();
  }
  // A field with no column reads as an empty cell, the same as a row that is too short, so the
  // callers need no separate case for it.
  Cell cell(const Grid::Row& row, sv field) const {
    const auto& c = column(field);
    if (!c || c->empty()) return {};
    return body.get(row, *c);
  }
  std::string g(const Grid::Row& row, sv field) const { return std::string(cell(row, field).text); }
  std::string trimmed(const Grid::Row& row, sv field) const { return core::text::strip(cell(row, field).text); }
  // The columns that were read, for the report: field -> header.
  Json cols() const {
    Json out = Json::object();
    // The map and FIELDS() run in parallel, so position i gives both the field's name and the
    // header it was read from. The two filter fields are left out, as they describe the export and
    // not its figures.
    for (size_t i = 0; i < map.size(); ++i) {
      const sv f = FIELDS()[i].name;
      if (f == "filter" || f == "value" || !map[i] || map[i]->empty()) continue;
      out[std::string(f)] = *map[i];
    }
    return out;
  }
};

Json used_report(const std::string& name, const std::string& src, const std::string& kind, size_t rows,
                 const Json& columns, const std::string& what) {
  return Json{{"table", name}, {"used", true},       {"source", src}, {"kind", kind},
              {"rows", rows},  {"columns", columns}, {"what", what}};
}

// Reads the period an export covers from the rows whose filter name starts with "date", and
// returns it as a number of days and a pair of dates. When several such rows exist, the last one
// that can be read decides each value.
Json filter_sheet(const std::string& name, const Body& body, const Columns& c, Json& said) {
  std::optional<long long> days;
  Json dates = Json::array();
  static const Regex span(R"((\d+)\s*(day|month))");
  static const Regex date_text(R"(\d{4}-\d\d-\d\d|\w{3} \d{1,2}, \d{4}|\d{1,2}/\d{1,2}/\d{4})");
  for (const auto& row : body.rows()) {
    const std::string v = c.g(row, "value");
    const std::string fl = nh(c.g(row, "filter"));
    if (fl.rfind("date", 0) != 0) continue;
    const std::string low = core::text::lower(v);
    if (auto m = core::regex::search_or_none(span, low)) {
      // A month counts as 30 days: "Last 3 months" gives 90 and "Last 28 days" gives 28.
      if (auto n = core::text::parse_int(m->view(1))) days = *n * (m->view(2) == "month" ? 30 : 1);
    }
    std::vector<std::string> found;
    for (const auto& m : core::regex::finditer_or_none(date_text, v))
      if (auto d = day(m.view())) found.push_back(iso(*d));
    // Two explicit dates take precedence over a phrase in the same cell. The earliest and latest
    // are used, whatever order they were written in.
    if (found.size() >= 2) {
      const auto [lo, hi] = std::minmax_element(found.begin(), found.end());
      dates = Json::array({*lo, *hi});
      // Both end days count, hence the 1: from 2024-01-01 to 2024-01-28 is 28 days.
      days = ordinal(*hi) - ordinal(*lo) + 1;
    }
  }
  std::string what = "the export's filters";
  if (days && *days != 0) what += " (" + std::to_string(*days) + " days)";
  said.push_back(Json{{"table", name}, {"used", true}, {"what", what}});
  return Json{{"days", days ? Json(*days) : Json(nullptr)}, {"dates", dates}};
}

// The running sums of one key. pos is a weighted sum of positions and posw its total weight, so
// their quotient is the average. ctr keeps the first rate that was read, and zero says that the
// positions came from a sum that counts from 0.
struct Acc {
  double clicks = 0, impressions = 0, pos = 0, posw = 0;
  std::optional<double> ctr;
  bool zero = false;
};

// Sums the table's rows per key, then writes one entry per key to out. The result is the number of
// distinct keys, not of rows. An entry replaces one that an earlier table left under the same key;
// sums are formed within a table only.
size_t search_rows(const Body& body, const Columns& c, const std::string& src, const std::string& kind,
                   const Absu& absu, Out& out) {
  // Refused before anything is written, so an unknown kind leaves out untouched.
  if (kind != "page" && kind != "query_page" && kind != "page_device" && kind != "appearance" && kind != "query")
    throw core::Error("ValueError", "no search rows of the kind " + kind);
  // The hash map has no order of its own; this list keeps the keys as they first appeared, so the
  // output follows the table.
  std::vector<std::string> order;
  std::unordered_map<std::string, Acc> acc;
  std::unordered_map<std::string, std::string> page_of;
  const bool page_kind = kind == "page" || kind == "query_page" || kind == "page_device";
  for (const auto& row : body.rows()) {
    std::string u = c.trimmed(row, "url");
    const std::string q = c.trimmed(row, "query");
    std::string key;
    if (kind == "page") key = u;
    else if (kind == "query_page") key = q + "|" + u;
    else if (kind == "page_device") key = u + "|" + core::text::upper(c.trimmed(row, "device"));
    else if (kind == "appearance") key = c.trimmed(row, "appearance");
    else key = q;
    // A key made of nothing but separators comes from a row with all its key cells empty.
    if (core::text::strip(key, "|").empty()) continue;
    if (kind != "query" && kind != "appearance" && u.empty()) continue;
    // A page given as a path is made absolute, and the key is built again because it contains the
    // page. Without that, the entry would stay under the bare path.
    if (page_kind && !web_start().match(u)) {
      u = absu(u);
      if (kind == "page") key = u;
      else if (kind == "query_page") key = q + "|" + u;
      else key = u + "|" + core::text::upper(c.trimmed(row, "device"));
    }
    const double clicks = or0(num(c.cell(row, "clicks"))), imp = or0(num(c.cell(row, "impressions")));
    auto [it, fresh] = acc.try_emplace(key);
    if (fresh) {
      order.push_back(key);
      if (page_kind) page_of[key] = u;
    }
    Acc& a = it->second;
    a.clicks += clicks;
    a.impressions += imp;
    // A sum of positions is already a total over the impressions, so it is added as it is and the
    // impressions are its weight.
    if (c.has("sum_position")) {
      a.pos += or0(num(c.cell(row, "sum_position")));
      a.posw += imp;
      a.zero = true;
    } else if (c.has("position")) {
      if (auto p = num(c.cell(row, "position"))) {
        // An average position is weighed by its impressions: 10 at position 4 and 30 at position 8
        // give (40 + 240) / 40 = 7. A row with no impressions gets the weight 1, so that its
        // position is not lost.
        const double w = imp != 0 ? imp : 1;
        a.pos += *p * w;
        a.posw += w;
      }
    }
    if (c.has("ctr") && !a.ctr)
      if (auto r = num(c.cell(row, "ctr"))) a.ctr = r;
  }
  // Returning before out is indexed avoids leaving an empty table behind.
  if (order.empty()) return 0;
  Keyed& dest = out[{src, kind}];
  for (const auto& key : order) {
    const Acc& a = acc[key];
    Json d = Json{{"clicks", a.clicks}, {"impressions", a.impressions}};
    // Sums that count from 0 are moved to positions that count from 1: a sum of 30 over 10
    // impressions gives 30 / 10 + 1 = 4. Without any weight the entry has no position at all,
    // which also avoids a division by zero.
    if (a.posw != 0) d["position"] = core::text::round_to(a.pos / a.posw + (a.zero ? 1 : 0), 2);
    if (kind == "page" && src == "gsc") {
      // The rate is worked out again from the summed figures, since the rates of several rows
      // cannot be added: 5 clicks in 200 impressions give 0.025. The table's own rate serves only
      // when there are no impressions.
      if (a.impressions != 0) d["ctr"] = core::text::round_to(a.clicks / a.impressions, 4);
      else d["ctr"] = a.ctr && *a.ctr != 0 ? *a.ctr : 0.0;
    }
    dest[key] = std::move(d);
    // The page is remembered under kind and key, joined by a control character, so that a later
    // table of the same kind can still tell which page this key belongs to.
    if (page_kind && kind != "page") out.page_of[kind + "\x1F" + key] = page_of[key];
  }
  // Page totals from the searches by page or the clicks by device, rebuilt
  // from every entry of the kind so far; the page of a key is the page it
  // was read with, so a query holding "|" stays with its own page.
  if (src == "gsc" && (kind == "query_page" || kind == "page_device")) {
    Keyed totals;
    std::unordered_map<std::string, std::pair<double, double>> sums;
    std::vector<std::string> pages;
    for (const auto& [key, d] : dest.items()) {
      std::string page;
      // Keys with no remembered page are split by hand: after the first bar for a search by page,
      // before the last bar for a page by device. A key without a bar is taken whole in both
      // cases, as npos + 1 wraps round to 0.
      if (auto p = out.page_of.find(kind + "\x1F" + key); p != out.page_of.end()) page = p->second;
      else if (kind == "query_page") page = key.substr(std::min(key.find('|') + 1, key.size()));
      else page = key.substr(0, key.rfind('|'));
      auto [s, fresh] = sums.try_emplace(page, 0.0, 0.0);
      if (fresh) pages.push_back(page);
      s->second.first += d.value("clicks", 0.0);
      s->second.second += d.value("impressions", 0.0);
    }
    for (const auto& p : pages) {
      const auto [cl, im] = sums[p];
      totals[p] = Json{{"clicks", cl}, {"impressions", im}, {"ctr", im != 0 ? core::text::round_to(cl / im, 4) : 0.0}};
    }
    // The totals replace the earlier ones rather than adding to them. They were summed from all
    // entries of the kind, so adding would count the first table twice.
    out[{"gsc", "_pages_from_" + kind}] = std::move(totals);
  }
  return order.size();
}

// The traffic class of an Analytics 4 row: "ai", "organic", none, or what
// the user said when the table has neither a channel nor a source column.
Opt bucket(const Columns& c, const Grid::Row& row, const Opt& traffic) {
  static const Regex ai(AI_SOURCES, core::regex::IGNORECASE);
  static const Regex engines("google|bing|duckduckgo|yahoo|ecosia|yandex|baidu|naver|seznam", core::regex::IGNORECASE);
  const bool so = c.has("source"), ch = c.has("channel");
  const std::string source = c.g(row, "source");
  // Tested before the channel, so a visit from an assistant counts as "ai" even when the channel
  // column files it under something else.
  if (so && core::regex::search_or_none(ai, source)) return "ai";
  // Once there is a channel column it decides alone, and a channel other than organic search puts
  // the row in no class.
  if (ch) return nh(c.g(row, "channel")) == "organic search" ? Opt("organic") : std::nullopt;
  if (so) {
    // An engine's name is not enough, since paid visits carry it too: "google / organic" is
    // organic, "google / cpc" is not.
    if (core::regex::search_or_none(engines, source) && nh(source).find("organic") != std::string::npos)
      return "organic";
    return std::nullopt;
  }
  return traffic;
}

// A field that is not there yet starts from 0, and the new total is returned.
double add_to(Json& entry, const char* name, double v) {
  const double now = entry.value(name, 0.0) + v;
  entry[name] = now;
  return now;
}

// Adds each row straight into its entry in out, so unlike search_rows() several tables of the same
// kind build up one sum. The result counts the rows used, not the entries.
size_t ga4_rows(const Body& body, const Columns& c, const std::string& kind, const Opt& traffic, const Absu& absu,
                Out& out) {
  size_t got = 0;
  if (kind == "daily") {
    for (const auto& row : body.rows()) {
      const auto d = day(c.g(row, "date"));
      // Only organic sessions are kept by day; rows from assistants and rows without a readable
      // date are passed over.
      if (!d || bucket(c, row, traffic) != "organic") continue;
      char key[16];
      // Days are keyed without dashes, as in 20240131, unlike the ISO form used for the report's
      // dates.
      std::snprintf(key, sizeof key, "%04d%02d%02d", d->year, d->month, d->day);
      Json& e = out[{"ga4", "daily_organic"}][key];
      if (e.empty()) e = Json{{"sessions", 0.0}};
      add_to(e, "sessions", or0(num(c.cell(row, "sessions"))));
      ++got;
    }
  } else if (kind == "landing") {
    for (const auto& row : body.rows()) {
      const std::string u = c.trimmed(row, "url");
      const Opt b = bucket(c, row, traffic);
      if (u.empty() || (b != "organic" && b != "ai")) continue;
      const double s = or0(num(c.cell(row, "sessions")));
      const double engaged = or0(num(c.cell(row, "engaged")));
      // A total is taken as it is, while an average is multiplied by the row's sessions so that
      // rows can be added: 30 seconds over 20 sessions is 600.
      const double engagement = c.has("engagement_total") ? or0(secs(c.cell(row, "engagement_total")))
                                                          : or0(secs(c.cell(row, "engagement_avg"))) * s;
      const double key_events = or0(num(c.cell(row, "key_events")));
      std::optional<double> br = num(c.cell(row, "bounce"));
      // A value above 1 is read as a percentage, so 45 becomes 0.45; one from 0 to 1 is kept as a
      // share.
      if (br && *br > 1) *br /= 100;
      const std::string key = absu(u);
      const std::string kind_name = "landing_" + *b;
      Json& e = out[{"ga4", kind_name}][key];
      if (e.empty())
        e = Json{{"sessions", 0.0}, {"engagedSessions", 0.0}, {"userEngagementDuration", 0.0}, {"keyEvents", 0.0}};
      add_to(e, "sessions", s);
      add_to(e, "engagedSessions", engaged);
      add_to(e, "userEngagementDuration", engagement);
      add_to(e, "keyEvents", key_events);
      if (br) {
        // The rate is weighed by the sessions of the rows that gave one.
        double& w = out.bounce_weight[kind_name + "\x1F" + key];
        const double before = e.value("bounceRate", 0.0);
        // A running weighted mean: 0.4 over 100 sessions joined by 0.6 over 300 gives (40 + 180) /
        // 400 = 0.55. While there are no sessions to weigh by, the row's own rate is taken.
        e["bounceRate"] = w + s != 0 ? (before * w + *br * s) / (w + s) : *br;
        w += s;
      }
      ++got;
    }
  } else {
    // Views are summed over all traffic: no class is asked for, which is why one() does not
    // require one for this kind.
    for (const auto& row : body.rows()) {
      const std::string u = c.trimmed(row, "url");
      if (u.empty()) continue;
      Json& e = out[{"ga4", "views"}][absu(u)];
      if (e.empty()) e = Json{{"screenPageViews", 0.0}};
      add_to(e, "screenPageViews", or0(num(c.cell(row, "views"))));
      ++got;
    }
  }
  return got;
}

// Works in two passes, because the kind and the key function are chosen from all the rows
// together. The rows are first normalised into two parallel lists, one for that choice and one to
// store.
void bing_ai(const std::string& name, const Body& body, const Columns& c, Out& out, Json& said) {
  std::vector<Json> norm;
  std::vector<vekra_sources::Row> rows;
  norm.reserve(body.rows().size());
  for (const auto& row : body.rows()) {
    Json n = Json::object();
    for (const auto& h : body.names) {
      if (h.empty()) continue;
      n[nh(h)] = core::text::strip(body.get(row, h).text);
    }
    vekra_sources::Row r;
    for (auto it = n.begin(); it != n.end(); ++it) r.emplace_back(it.key(), it.value().get<std::string>());
    rows.push_back(std::move(r));
    norm.push_back(std::move(n));
  }
  auto [kind, key_of] = vekra_sources::ai_kind(rows);
  // Index i means the same row in both lists. When two rows give the same key, the later one
  // replaces the earlier.
  for (size_t i = 0; i < rows.size(); ++i) out[{"bing", kind}][key_of(rows[i])] = std::move(norm[i]);
  said.push_back(used_report(name, "bing", kind, rows.size(), c.cols(), std::string(LABEL("bing", kind))));
}

// Hands the rows to the Clarity parser as objects by header, then stores what it returns per page.
// Rows the parser leaves out are not counted, and a table that yields nothing is reported as not
// used.
void clarity(const std::string& name, const Body& body, const std::string& kind, Out& out, Json& said) {
  Json rows = Json::array();
  for (const auto& row : body.rows()) {
    Json r = Json::object();
    for (const auto& h : body.names) {
      r[h] = std::string(body.get(row, h).text);
    }
    rows.push_back(std::move(r));
  }
  size_t got = 0;
  // Whether the table holds any of the three figures friction is made of
  // (dead clicks, rage clicks, quick backs, as counts or as shares): without
  // them a page's friction is unknown, not 0.
  bool friction_figures = false;
  for (const auto& h : body.names) {
    const std::string f = vekra_clarity::low(Json(h));
    for (const auto& col : vekra_clarity::FLAT())
      if (col.figure == "dead" || col.figure == "rage" || col.figure == "quickback")
        for (std::string_view n : col.names) friction_figures = friction_figures || f == n;
    friction_figures = friction_figures || f == "deadpct" || f == "ragepct" || f == "quickbackpct";
  }
  if (kind == "cited") {
    const Json parsed = vekra_clarity::ai_parse(rows, Json::array());
    // The parser's answer may lack this part or hold something else there; the count then stays 0
    // and the table is reported as not used.
    if (auto it = parsed.find("cited"); it != parsed.end() && it->is_object())
      for (auto p = it->begin(); p != it->end(); ++p, ++got) out[{"clarity", "cited"}][p.key()] = p.value();
  } else {
    const Json pages = vekra_clarity::parse_flat(rows);
    for (auto p = pages.begin(); p != pages.end(); ++p, ++got) {
      Json m = vekra_clarity::merge(Json::array({p.value()}));
      // Shares the table states itself are put back over those that merge worked out, so the
      // table's own figures win.
      for (auto it = p.value().begin(); it != p.value().end(); ++it)
        if (it.key().ends_with("_pct")) m[it.key()] = it.value();
      const auto sessions = m.find("sessions");
      if (!friction_figures) {
        // The shares merge works out from counts the table does not have.
        for (const char* f : {"dead_pct", "rage_pct", "quickback_pct"}) m.erase(f);
        m["friction"] = nullptr;
      } else if (sessions != m.end() && sessions->is_number() && sessions->get<double>() != 0) {
        // Friction is the sum of the three shares, with a missing one counting as nothing: 2.5, 1
        // and 0.25 give 3.75. Without sessions it is null, because shares of no visits say
        // nothing.
        double sum = 0;
        for (const char* f : {"dead_pct", "rage_pct", "quickback_pct"})
          if (auto v = m.find(f); v != m.end() && v->is_number()) sum += v->get<double>();
        m["friction"] = core::text::round_to(sum, 2);
      } else {
        m["friction"] = nullptr;
      }
      out[{"clarity", "page"}][p.key()] = std::move(m);
    }
  }
  std::string what(LABEL("clarity", kind));
  if (kind != "cited" && !friction_figures)
    what += ", without friction figures (the table has no dead clicks, rage clicks or quick backs)";
  if (got > 0) said.push_back(used_report(name, "clarity", kind, got, Json::object(), what));
  else said.push_back(Json{{"table", name}, {"used", false}, {"why", "no row with a URL Vekra reads"}});
}

}  // namespace

// Reads one table under one verdict: the rows go to out, a line for the report to said, and a
// question for the user to needs. The returned object holds the period where one is known, and is
// empty otherwise.
Json one(const std::string& name, const Body& rows, const TableKind& k, const Opt& traffic, const Absu& absu, Out& out,
         Json& said, Json& needs) {
  Json ret = Json::object();
  if (!k.source && k.kind == "filters") return filter_sheet(name, rows, Columns{rows, k.columns}, said);
  // This return has to come before the columns are used: an unused verdict has an empty map, which
  // a lookup by field would run past.
  if (!k.source || !k.kind) {
    said.push_back(Json{{"table", name}, {"used", false}, {"why", k.why}});
    return ret;
  }
  const std::string& src = *k.source;
  const std::string& kind = *k.kind;
  const Columns c{rows, k.columns};
  const Json cols = c.cols();
  // The first and last day of the date column (ISO dates sort as text).
  std::string first_day, last_day;
  if (c.has("date"))
    for (const auto& row : rows.rows())
      if (auto d = day(c.cell(row, "date").text)) {
        std::string t = iso(*d);
        if (first_day.empty() || t < first_day) first_day = t;
        if (last_day.empty() || t > last_day) last_day = std::move(t);
      }
  // Taken out before the search branch below, since search_rows() throws for the kind "ai".
  if (src == "bing" && kind == "ai") {
    bing_ai(name, rows, c, out, said);
    return ret;
  }
  if (src == "clarity") {
    clarity(name, rows, kind, out, said);
    return ret;
  }
  size_t got = 0;
  if (src == "gsc" || src == "bing") {
    got = search_rows(rows, c, src, kind, absu, out);
  } else {
    // Sessions cannot be filed without a traffic class. When neither the table nor the user gives
    // one, the question is recorded and nothing is written to out.
    if ((kind == "landing" || kind == "daily") && !c.has("channel") && !c.has("source") && traffic != "organic" &&
        traffic != "ai") {
      needs.push_back(Json{{"table", name}, {"need", "traffic"}});
      said.push_back(Json{{"table", name},
                          {"used", false},
                          {"why", "which traffic it holds is not in the file: say Organic Search or AI assistants"},
                          {"columns", cols}});
      return ret;
    }
    got = ga4_rows(rows, c, kind, traffic, absu, out);
  }
  if (got > 0) {
    std::string w(LABEL(src, kind));
    if (w.empty()) w = kind == "landing" ? "landing pages" : kind;
    said.push_back(used_report(name, src, kind, got, cols, w));
  } else {
    said.push_back(
        Json{{"table", name}, {"used", false}, {"why", "no row with a value Vekra reads"}, {"columns", cols}});
  }
  // Left out when the table has no date column or none of its dates could be read.
  if (!first_day.empty()) ret["dates"] = Json::array({first_day, last_day});
  return ret;
}

}  // namespace vekra_dataimport
