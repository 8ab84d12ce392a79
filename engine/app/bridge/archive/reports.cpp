// The period reports over kept months: the choice of a period and the one
// before it, the sums by key, and the Search Console and Analytics reports.
#include <algorithm>
#include <set>
#include <unordered_map>

#include "app/bridge/archive/archive.h"
#include "core/errors.h"
#include "core/json_members.h"
#include "core/regex.h"
#include "core/text.h"

namespace bridge::archive {

using detail::at;
using detail::num;
using detail::sum;

// Gives index ranges into ks: the period is [first, end) and the one before it [prev, first). Ten
// months with n = 3 and no end month give end 10, first 7, prev 4. ks must run from oldest to
// newest.
PeriodSpan period_span(const std::vector<Json>& ks, long long n, const Json& to) {
  if (n < 0) return {};
  long long end = static_cast<long long>(ks.size());
  // The end month itself belongs to the period, hence the + 1: the third of ten gives end 3. A
  // name that is not kept leaves the end at the newest month.
  if (!to.is_null())
    if (auto it = std::find(ks.begin(), ks.end(), to); it != ks.end()) end = (it - ks.begin()) + 1;
  // Zero, or more months than there are, takes everything up to the end; the period before is then
  // empty.
  const long long len = n == 0 || n > end ? end : n;
  PeriodSpan s;
  s.end = static_cast<size_t>(end);
  s.first = static_cast<size_t>(end - len);
  // Clamped at the start of the list, so the earlier period may be shorter: four months with n = 3
  // give first 1 and prev 0, one month to compare with.
  s.prev = static_cast<size_t>(std::max(end - 2 * len, 0LL));
  return s;
}

std::pair<std::vector<Json>, std::vector<Json>> period(const std::vector<Json>& months, long long n, const Json& to) {
  std::vector<Json> ks;
  for (const auto& m : months) {
    // ks must match months index for index, because the span found on the names is applied to the
    // objects. A month without a name therefore raises an error instead of being skipped.
    if (!m.is_object() || !m.contains("month")) throw core::Error("KeyError", "a kept month without its month");
    ks.push_back(m["month"]);
  }
  const PeriodSpan s = period_span(ks, n, to);
  return {std::vector<Json>(months.begin() + s.first, months.begin() + s.end),
          std::vector<Json>(months.begin() + s.prev, months.begin() + s.first)};
}

namespace {

// Booleans pass as numbers; null and text raise an error that quotes the value.
void need_number(const Json& v) {
  if (!v.is_number() && !v.is_boolean())
    throw core::Error("TypeError", "a number was expected in a stored row, not " + core::json::dumps(v));
}

// A row shorter than n gives a shorter key rather than an error.
Json key_cols(const Json& row, size_t n) {
  if (!row.is_array()) throw core::Error("TypeError", "a stored row is not a list: " + core::json::dumps(row));
  Json k = Json::array();
  for (size_t i = 0; i < n && i < row.size(); ++i) k.push_back(row[i]);
  return k;
}

}  // namespace

// Groups rows of key columns, clicks, impressions and an optional position. Each result row holds
// the key, clicks, impressions, click rate and mean position, plus the earlier clicks when prev is
// given. The second value counts the groups before the cut; a negative top means no cut.
std::pair<Json, long long> agg(const Json& rows, size_t key_len, const Json* prev, long long top) {
  struct Acc {
    Json key;
    Json clicks = 0, impressions = 0;
    double weight = 0;
  };
  std::vector<Acc> order;
  // Holds indexes into order, not pointers, because the vector moves its elements as it grows.
  std::unordered_map<std::string, size_t> at_key;
  for (const auto& r : rows) {
    const Json& c = at(r, key_len);
    const Json& i = at(r, key_len + 1);
    need_number(c);
    need_number(i);
    // A missing position column reads as 0, while a stored null stays null; both add nothing to
    // the weight.
    Json pos = r.size() > key_len + 2 ? r[key_len + 2] : Json(0);
    if (!pos.is_null()) need_number(pos);
    Json key = key_cols(r, key_len);
    // The dumped JSON is the map key, so the text "1" and the number 1 stay apart. order.size() is
    // taken before the push, so it is the index of the group about to be added.
    auto [it, added] = at_key.try_emplace(core::json::dumps(key), order.size());
    if (added) order.push_back(Acc{std::move(key)});
    Acc& a = order[it->second];
    a.clicks = sum(a.clicks, c);
    a.impressions = sum(a.impressions, i);
    // Positions are summed times impressions and divided by the impressions later, so a row seen
    // often counts for more.
    a.weight += (core::json::truthy(pos) ? num(pos) : 0.0) * num(i);
  }
  std::unordered_map<std::string, Json> before;
  if (prev)
    for (const auto& r : *prev) {
      // The value is dropped: the call is there for its check of the row, on which the unchecked
      // r[key_len] below relies.
      at(r, key_len + 1);
      const Json& c = r[key_len];
      need_number(c);
      auto [it, added] = before.try_emplace(core::json::dumps(key_cols(r, key_len)), Json(0));
      it->second = sum(it->second, c);
    }
  Json out = Json::array();
  for (auto& a : order) {
    Json row = a.key;
    row.push_back(a.clicks);
    row.push_back(a.impressions);
    const double imp = num(a.impressions);
    // Without impressions the rate is 0 but the position is null, since there is no place to
    // report. Three clicks on 200 impressions give 0.015.
    row.push_back(imp != 0 ? Json(core::text::round_to(num(a.clicks) / imp, 4)) : Json(0));
    row.push_back(imp != 0 ? Json(core::text::round_to(a.weight / imp, 1)) : Json());
    if (prev) {
      auto it = before.find(core::json::dumps(a.key));
      // A key absent from the earlier period gets 0. Keys found only in the earlier period do not
      // appear in the result.
      row.push_back(it == before.end() ? Json(0) : it->second);
    }
    out.push_back(std::move(row));
  }
  // By clicks, then impressions; full ties keep the order in which the keys were first met.
  std::stable_sort(out.begin(), out.end(), [key_len](const Json& x, const Json& y) {
    const double cx = num(x[key_len]), cy = num(y[key_len]);
    if (cx != cy) return cx > cy;
    return num(x[key_len + 1]) > num(y[key_len + 1]);
  });
  // Taken before the cut, so a report can show 5000 rows and still state that there were 6200.
  const long long count = static_cast<long long>(out.size());
  if (top >= 0 && static_cast<long long>(out.size()) > top) out.erase(out.begin() + top, out.end());
  return {out, count};
}

namespace {

// The report request's `months` as a whole number (0 when absent or not true).
long long months_of(const Json& spec) {
  auto it = spec.find("months");
  // Zero, empty text and null all end up as 0, which period_span reads as every month up to the
  // end.
  if (it == spec.end() || !core::json::truthy(*it)) return 0;
  const Json& v = *it;
  if (v.is_boolean()) return 1;
  if (v.is_number_integer()) return v.get<long long>();
  // The fraction is cut off: 2.9 becomes 2.
  if (v.is_number()) return static_cast<long long>(v.get<double>());
  if (v.is_string())
    if (auto n = core::text::parse_int(core::text::strip(v.get<std::string>()))) return *n;
  throw core::Error("ValueError", "the report's months is a whole number of months, not " + core::json::dumps(v));
}

Json member_or_null(const Json& o, const char* k) {
  auto it = o.find(k);
  return it == o.end() ? Json() : *it;
}

// Tells months that hold the extras from those that do not; the reports use it to decide what can
// be compared.
bool v2(const Json& m) {
  auto it = m.find("v");
  return it != m.end() && it->is_number() && *it == 2;
}

Json month_names_of(const std::vector<Json>& ms) {
  Json k = Json::array();
  for (const auto& m : ms) k.push_back(m.at("month"));
  return k;
}

// A month without the member counts as incomplete. An empty list would give true, but both reports
// return before this call when the period has no months.
bool all_complete(const std::vector<Json>& ms) {
  return std::all_of(ms.begin(), ms.end(),
                     [](const Json& m) { return core::json::truthy(member_or_null(m, "complete")); });
}

// Arrays compare element by element, so the date in the first column decides the order.
Json sorted_days(Json d) {
  std::sort(d.begin(), d.end());
  return d;
}

// The kept months of a report: all their names, and the whole objects of
// the period and the period before only.
struct Chosen {
  std::string key;
  Json kept = Json::array();
  std::vector<Json> cur, prev;
};

// Picks the period from the heads alone and then reads only the files needed: with 17 kept months
// and a period of 3, at most six are loaded whole.
Chosen choose(const Env& env, const std::string& kind, const Json& spec) {
  std::optional<std::string> host;
  if (auto it = spec.find("host"); it != spec.end() && !it->is_null()) host = core::json::as_text(*it);
  auto [key, heads] = archive_heads(env, kind, host);
  Chosen c;
  c.key = key;
  std::vector<Json> ks;
  for (const auto& h : heads) {
    // Skipping the head would shift ks against heads, and the span's indexes would then point at
    // the wrong files.
    if (!h.has_month) throw core::Error("KeyError", "the kept month " + h.path + " has no month");
    ks.push_back(h.month);
    c.kept.push_back(h.month);
  }
  const PeriodSpan s = period_span(ks, months_of(spec), member_or_null(spec, "to"));
  // The file is read a second time here and may have changed since the heads were taken, so a
  // failed read stops the report rather than leaving a gap in the period.
  auto whole = [&](size_t i) {
    auto d = detail::read_json_file(heads[i].path);
    if (!d || !d->is_object())
      throw core::Error("OSError",
                        "the month file " + heads[i].path + " changed while it was read: ask for the report again");
    return std::move(*d);
  };
  // Both lists keep the order of the heads; the reports take front() and back() for the start and
  // end of the range.
  for (size_t i = s.prev; i < s.first; ++i) c.prev.push_back(whole(i));
  for (size_t i = s.first; i < s.end; ++i) c.cur.push_back(whole(i));
  return c;
}

// The reply when no month falls in the period: an empty months list, with the kept names so that
// the caller can offer another choice.
Json short_form(const Chosen& c) {
  Json s = Json::object();
  s["host"] = c.key;
  s["months"] = Json::array();
  s["kept"] = c.kept;
  return s;
}

// ---- Search Console -------------------------------------------------------------

struct GscPart {
  // For "web" the rows lie at the top level of the month; for other types they lie under types, by
  // name.
  std::string type;
  // The rows of month m for part k under the report's type, where they lie.
  const Json& part(const Json& m, const std::string& k) const {
    // Static, because part returns a reference that must outlive the call.
    static const Json none = Json::array();
    auto nonempty = [](const Json* v) { return v && core::json::truthy(*v); };
    if (type == "web") {
      const Json* v = core::json::find_member(m, k);
      return nonempty(v) ? *v : none;
    }
    const Json* types = core::json::find_member(m, "types");
    const Json* entry = types && types->is_object() ? core::json::find_member(*types, type) : nullptr;
    // Discover days have two homes. The entry under types wins when it has content; otherwise the
    // month's own discover list is used, as in months kept without the extras.
    if (type == "discover" && k == "days" && m.contains("discover")) {
      const Json* d = types && types->is_object() ? core::json::find_member(*types, "discover") : nullptr;
      if (!nonempty(d)) return m["discover"];
    }
    if (!nonempty(types) || !nonempty(entry) || !entry->is_object()) return none;
    const Json* v = core::json::find_member(*entry, k);
    return nonempty(v) ? *v : none;
  }
  // Calls f for each row of part k of the months, month after month.
  template <class F>
  void each(const std::vector<Json>& ms, const std::string& k, F&& f) const {
    for (const auto& m : ms) {
      const Json& p = part(m, k);
      if (!p.is_array()) continue;
      for (const auto& r : p) f(r);
    }
  }
  Json rows(const std::vector<Json>& ms, const std::string& k) const {
    Json out = Json::array();
    each(ms, k, [&](const Json& r) { out.push_back(r); });
    return out;
  }
  // Clicks and impressions come from the day rows, but the position comes from the page rows,
  // since day rows carry none. It is therefore weighted by the page impressions in w, not by the
  // total shown.
  Json tot(const std::vector<Json>& ms) const {
    Json clicks = 0, impressions = 0;
    each(ms, "days", [&](const Json& r) {
      clicks = sum(clicks, at(r, 1));
      impressions = sum(impressions, at(r, 2));
    });
    Json w = 0;
    double weighted = 0;
    const Json* first = nullptr;
    each(ms, "pages", [&](const Json& r) {
      // Points into the months themselves, which outlive this call; it is used below to see how
      // wide the rows are.
      if (!first) first = &r;
      w = sum(w, at(r, 2));
      // Web page rows end with the position, after the click rate; typed rows have it at index 3.
      const Json& pos = type == "web" ? at(r, r.size() - 1) : at(r, 3);
      weighted += num(r[2]) * (pos.is_null() ? 0.0 : num(pos));
    });
    Json o = Json::object();
    o["clicks"] = clicks;
    o["impressions"] = impressions;
    o["ctr"] = num(impressions) != 0 ? Json(core::text::round_to(num(clicks) / num(impressions), 4)) : Json(0);
    // Null when the pages have no impressions or the first row is too short to hold a position.
    o["position"] =
        num(w) != 0 && first && first->size() > 3 ? Json(core::text::round_to(weighted / num(w), 1)) : Json();
    return o;
  }
};

}  // namespace

Json gsc_report(const Env& env, const Json& spec_in) {
  const Json spec = spec_in.is_string() ? spec_of(spec_in.get<std::string>()) : spec_in;
  if (!spec.is_object()) throw core::Error("ValueError", "a report spec is a JSON object");
  GscPart g;
  if (auto it = spec.find("type"); it != spec.end() && core::json::truthy(*it)) g.type = core::json::as_text(*it);
  else g.type = "web";
  Chosen chosen = choose(env, "gsc", spec);
  if (chosen.cur.empty()) return short_form(chosen);
  const std::string& key = chosen.key;
  std::vector<Json>& cur = chosen.cur;
  std::vector<Json>& prev = chosen.prev;
  // Months without the extras hold no rows for these types, and comparing with them would show
  // false zeros. Web and Discover have rows outside the extras and keep their comparison. This
  // must come before the sums, which test prev.empty().
  if (g.type != "web" && g.type != "discover" && !std::all_of(prev.begin(), prev.end(), v2)) prev.clear();
  const bool web = g.type == "web";

  Json pages = Json::array();
  g.each(cur, "pages", [&](const Json& r) {
    // Brings both layouts to the form agg expects: key, clicks, impressions, position. The stored
    // click rate is left out, as agg works it out again from the sums.
    pages.push_back(Json::array({at(r, 0), at(r, 1), at(r, 2), web ? at(r, 4) : at(r, 3)}));
  });
  Json prev_pages;
  if (!prev.empty()) {
    prev_pages = Json::array();
    g.each(prev, "pages", [&](const Json& r) { prev_pages.push_back(Json::array({at(r, 0), at(r, 1), at(r, 2)})); });
  }
  // A null pointer leaves the comparison column out altogether, while an earlier period without
  // rows fills it with zeros.
  auto [pg, pg_n] = agg(pages, 1, prev.empty() ? nullptr : &prev_pages, 5000);
  Json queries = Json::array();
  g.each(cur, "queries", [&](const Json& r) {
    // The page at index 1 is dropped, so one search text that led to several pages becomes one
    // row: 5 clicks on one page and 3 on another give 8.
    queries.push_back(Json::array({at(r, 0), at(r, 2), at(r, 3), at(r, 4)}));
  });
  Json prev_queries;
  if (!prev.empty()) {
    prev_queries = Json::array();
    g.each(prev, "queries", [&](const Json& r) {
      prev_queries.push_back(Json::array({at(r, 0), at(r, 2), at(r, 3)}));
    });
  }
  auto [qs, qs_n] = agg(queries, 1, prev.empty() ? nullptr : &prev_queries, 5000);

  Json out = Json::object();
  out["host"] = key;
  out["type"] = g.type;
  out["months"] = month_names_of(cur);
  out["from"] = cur.front().at("from");
  out["to"] = cur.back().at("to");
  out["complete"] = all_complete(cur);
  if (prev.empty()) out["prev"] = nullptr;
  else {
    Json p = Json::object();
    p["months"] = month_names_of(prev);
    p["from"] = prev.front().at("from");
    p["to"] = prev.back().at("to");
    const Json t = g.tot(prev);
    // The earlier totals lie flat beside the months and range of prev, while the current ones
    // stand under totals.
    for (const auto& [k, v] : t.items()) p[k] = v;
    out["prev"] = std::move(p);
  }
  out["totals"] = g.tot(cur);
  out["days"] = sorted_days(g.rows(cur, "days"));
  out["prev_days"] = prev.empty() ? Json::array() : sorted_days(g.rows(prev, "days"));
  out["pages"] = std::move(pg);
  out["pages_n"] = pg_n;
  out["queries"] = std::move(qs);
  out["queries_n"] = qs_n;
  out["kept"] = chosen.kept;
  // The number of months in the period that hold the extras, which shows whether the breakdowns
  // cover all of it.
  out["extras"] = std::count_if(cur.begin(), cur.end(), v2);
  // A set, so a type found in several months is listed once, and the names come out sorted.
  std::set<std::string> types;
  for (const auto& m : cur) {
    const Json* t = core::json::find_member(m, "types");
    if (t && t->is_object())
      for (const auto& [name, e] : t->items()) {
        if (!e.is_object()) continue;
        const Json* d = core::json::find_member(e, "days");
        const Json* p = core::json::find_member(e, "pages");
        // An entry may exist with empty lists; a type is offered only when some month has days or
        // pages for it.
        if ((d && core::json::truthy(*d)) || (p && core::json::truthy(*p))) types.insert(name);
      }
    if (const Json* d = core::json::find_member(m, "discover"); d && core::json::truthy(*d)) types.insert("discover");
  }
  out["types"] = types;
  if (web) {
    // A web report may still have earlier months without the extras, so the breakdowns need their
    // own test. The check for empty is needed because all_of is true on an empty list.
    const bool prev_v2 = !prev.empty() && std::all_of(prev.begin(), prev.end(), v2);
    for (const char* k : {"countries", "devices", "appearance"}) {
      Json pr = prev_v2 ? g.rows(prev, k) : Json();
      // These rows were stored as key, clicks, impressions and position, so they go into agg as
      // they are.
      out[k] = agg(g.rows(cur, k), 1, prev_v2 ? &pr : nullptr, 500).first;
    }
  }
  return out;
}

// ---- Analytics 4 ----------------------------------------------------------------

namespace {

// Calls f for each row under key k of the months, month after month.
template <class F>
void ga4_each(const std::vector<Json>& ms, const std::string& k, F&& f) {
  for (const auto& m : ms) {
    const Json* v = core::json::find_member(m, k);
    // A month without the part, or with something other than a list there, adds no rows instead of
    // failing the report.
    if (!v || !core::json::truthy(*v) || !v->is_array()) continue;
    for (const auto& r : *v) f(r);
  }
}

Json ga4_rows(const std::vector<Json>& ms, const std::string& k) {
  Json out = Json::array();
  ga4_each(ms, k, [&](const Json& r) { out.push_back(r); });
  return out;
}

// Adds up columns 1 to 4 of the day rows; column 0 is the day. The rate is engaged over sessions,
// so 45 of 60 give 0.75, and no sessions give 0.
Json ga4_tot(const std::vector<Json>& ms) {
  Json s[4] = {0, 0, 0, 0};
  for (const auto& r : ga4_rows(ms, "days"))
    for (size_t i = 0; i < 4; ++i) {
      need_number(at(r, i + 1));
      s[i] = sum(s[i], r[i + 1]);
    }
  Json o = Json::object();
  o["sessions"] = s[0];
  o["organic"] = s[1];
  o["engaged"] = s[2];
  o["key_events"] = s[3];
  o["engagement_rate"] = num(s[0]) != 0 ? Json(core::text::round_to(num(s[2]) / num(s[0]), 4)) : Json(0);
  return o;
}

// The Analytics counterpart of agg: n_key key columns, cols summed columns, then the earlier
// period's sum of the first of these. The count is taken before the cut to top.
std::pair<Json, long long> summed(const std::vector<Json>& cur, const std::vector<Json>& prev, const std::string& k,
                                  size_t n_key = 1, size_t cols = 3, long long top = 5000) {
  struct Acc {
    Json key;
    std::vector<Json> sums;
  };
  std::vector<Acc> order;
  std::unordered_map<std::string, size_t> at_key;
  ga4_each(cur, k, [&](const Json& r) {
    Json key = key_cols(r, n_key);
    auto [it, added] = at_key.try_emplace(core::json::dumps(key), order.size());
    if (added) order.push_back(Acc{std::move(key), std::vector<Json>(cols, Json(0))});
    Acc& a = order[it->second];
    for (size_t i = 0; i < cols; ++i) {
      const size_t p = n_key + i;
      // A missing or non-numeric cell adds nothing, so rows of different widths can be summed
      // together and each result still has cols sums.
      if (r.size() > p && (r[p].is_number() || r[p].is_boolean())) a.sums[i] = sum(a.sums[i], r[p]);
    }
  });
  // Every earlier month must hold the part. If one of three lacks it, the comparison would be too
  // low, so the column becomes null: unknown rather than 0.
  const bool has_prev =
      !prev.empty() && std::all_of(prev.begin(), prev.end(), [&](const Json& m) { return m.contains(k); });
  std::unordered_map<std::string, Json> before;
  if (has_prev)
    ga4_each(prev, k, [&](const Json& r) {
      // Only the first summed column is compared, and here a value that is not a number raises an
      // error.
      const Json& v = at(r, n_key);
      need_number(v);
      auto [it, added] = before.try_emplace(core::json::dumps(key_cols(r, n_key)), Json(0));
      it->second = sum(it->second, v);
    });
  Json out = Json::array();
  for (auto& a : order) {
    Json row = a.key;
    for (auto& s : a.sums) row.push_back(s);
    if (has_prev) {
      auto it = before.find(core::json::dumps(a.key));
      row.push_back(it == before.end() ? Json(0) : it->second);
    } else {
      // Keeps the row width the same with and without a comparison, so callers can read that
      // column by a fixed index.
      row.push_back(nullptr);
    }
    out.push_back(std::move(row));
  }
  // Ranks by the first summed column alone; ties keep first-seen order.
  std::stable_sort(out.begin(), out.end(),
                   [n_key](const Json& x, const Json& y) { return num(x[n_key]) > num(y[n_key]); });
  const long long count = static_cast<long long>(out.size());
  if (top >= 0 && count > top) out.erase(out.begin() + top, out.end());
  return {out, count};
}

}  // namespace

Json ga4_report(const Env& env, const Json& spec_in) {
  const Json spec = spec_in.is_string() ? spec_of(spec_in.get<std::string>()) : spec_in;
  if (!spec.is_object()) throw core::Error("ValueError", "a report spec is a JSON object");
  Chosen chosen = choose(env, "ga4", spec);
  if (chosen.cur.empty()) return short_form(chosen);
  const std::string& key = chosen.key;
  const std::vector<Json>& cur = chosen.cur;
  const std::vector<Json>& prev = chosen.prev;
  auto [channels, channels_n] = summed(cur, prev, "channels", 1, 3, 5000);
  // Two key columns, two sums and the comparison, which is why the loop below reads r[2], r[3] and
  // r[4]. That loop sees the rows left after the cut to 500.
  auto [sources, sources_n] = summed(cur, prev, "sources", 2, 2, 500);
  // Built once, on the first call. The wildcards on both sides let match accept a source that has
  // one of the names anywhere in its text.
  static const core::regex::Regex ai(".*(" + std::string(vekra_sources::AI_SOURCES) + ").*", core::regex::IGNORECASE);
  // Whole word only, so a channel such as "Paid Search" does not count as an AI channel.
  static const core::regex::Regex ai_word("\\bai\\b", core::regex::IGNORECASE);
  Json ai_sources = Json::array();
  Json ai_sessions = 0, ai_events = 0, ai_prev = 0;
  for (const auto& r : sources) {
    if (!r[0].is_string()) throw core::Error("TypeError", "a stored source is not text: " + core::json::dumps(r[0]));
    const std::string s = r[0].get<std::string>();
    if (!ai.match(s)) continue;
    ai_sources.push_back(s);
    ai_sessions = sum(ai_sessions, r[2]);
    ai_events = sum(ai_events, r[3]);
    // Null here means that summed had no comparison for the sources.
    if (!r[4].is_null()) ai_prev = sum(ai_prev, r[4]);
  }
  if (!ai_sources.empty()) {
    bool has_ai_channel = false;
    for (const auto& c : channels) {
      if (!c[0].is_string())
        throw core::Error("TypeError", "a stored channel group is not text: " + core::json::dumps(c[0]));
      const std::string g = c[0].get<std::string>();
      if (ai_word.search(g)) has_ai_channel = true;
    }
    // The extra row is added only when no stored channel already names AI, so the group is not
    // listed twice. It follows the five columns of the other channels, with null for the second
    // sum, and stays last because the sorting is done.
    if (!has_ai_channel)
      channels.push_back(
          Json::array({"AI Assistants", ai_sessions, nullptr, ai_events, prev.empty() ? Json() : ai_prev}));
  }
  // One month without the mark switches the whole period to the narrower part, so that rows of the
  // two kinds are not mixed in one sum. The flag is also put in the reply, so the reader knows
  // which one was used.
  const bool landing_all = std::all_of(cur.begin(), cur.end(), v2);
  auto [landing, landing_n] = summed(cur, prev, landing_all ? "landing_all" : "landing", 1, 4, 5000);
  // Reads the "landing" part in either case, so when landing_all is false this list equals the one
  // above.
  auto [organic, organic_n] = summed(cur, prev, "landing", 1, 4, 5000);
  auto [views, views_n] = summed(cur, prev, "views", 1, 1, 5000);
  auto countries = summed(cur, prev, "countries", 1, 2, 300).first;

  Json out = Json::object();
  out["host"] = key;
  out["months"] = month_names_of(cur);
  out["from"] = cur.front().at("from");
  out["to"] = cur.back().at("to");
  out["complete"] = all_complete(cur);
  if (prev.empty()) out["prev"] = nullptr;
  else {
    Json p = Json::object();
    p["months"] = month_names_of(prev);
    p["from"] = prev.front().at("from");
    p["to"] = prev.back().at("to");
    const Json t = ga4_tot(prev);
    for (const auto& [k, v] : t.items()) p[k] = v;
    out["prev"] = std::move(p);
  }
  out["totals"] = ga4_tot(cur);
  out["days"] = sorted_days(ga4_rows(cur, "days"));
  out["prev_days"] = prev.empty() ? Json::array() : sorted_days(ga4_rows(prev, "days"));
  out["channels"] = std::move(channels);
  out["sources"] = std::move(sources);
  out["sources_n"] = sources_n;
  out["ai_sources"] = std::move(ai_sources);
  out["landing"] = std::move(landing);
  out["landing_n"] = landing_n;
  out["landing_all"] = landing_all;
  out["organic"] = std::move(organic);
  out["organic_n"] = organic_n;
  out["views"] = std::move(views);
  out["views_n"] = views_n;
  out["countries"] = std::move(countries);
  out["kept"] = chosen.kept;
  out["extras"] = std::count_if(cur.begin(), cur.end(), v2);
  // A part that no month of the period holds comes out as an empty list, so these members are
  // present in every full report.
  for (const char* k : {"devices", "browsers", "languages"}) out[k] = summed(cur, prev, k, 1, 3, 300).first;
  return out;
}

}  // namespace bridge::archive
