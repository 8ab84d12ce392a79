/*
 * Builds one SiteRun for the crawl and passes it through the site rules in a fixed order, then
 * moves the collected results out of it. The rules share its decisions, crawl date, home address,
 * review cycle and link counts, and hand in their results through put(). A missing decision
 * becomes need() and a wrongly shaped one wrong_form(); both count as one page not checkable,
 * without a finding. The two review-date rules are rows of one table here.
 */
#include "checks/reading/site.h"

#include <limits>

#include "checks/reading/site_state.h"
#include "core/url.h"

namespace checks::reading {

namespace site_rules {

// The pointer leads into D, so it is good only while D stays unchanged. A key written as null
// still gives a pointer; nullptr means the key is absent.
const Json* SiteRun::decision(std::string_view key) const {
  auto it = D.find(key);
  return it == D.end() ? nullptr : &*it;
}

CheckResult need(std::string_view what) {
  return {{}, 0, 1,
          "your written decision (" + std::string(what) +
              "; not written: decisions.json beside the crawl, the app has no place to write it yet)"};
}

namespace {

std::string kind_of(const Json& v) {
  if (v.is_string()) return "a text";
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number()) return "a number";
  if (v.is_array()) return "a list";
  if (v.is_object()) return "an object";
  return "null";
}

}  // namespace

CheckResult wrong_form(std::string_view key, const Json& value, std::string_view expected) {
  // An array can be refused for its items, so [1, "a"] is described by its bad item, while a list
  // of texts where one text was expected reads "a list".
  const std::string held = value.is_array() && !text_list(value) ? "a list with an item that is not a text" : kind_of(value);
  return {{}, 0, 1,
          "your written decision in a form this check reads (decisions.json: \"" + std::string(key) + "\" is " +
              held + "; write " + std::string(expected) + ")"};
}

// Both counts are 0, so the rule is neither judged nor left open, unlike need(), which counts 1 as
// not checkable.
CheckResult not_applicable(std::string_view why) { return {{}, 0, 0, "not applicable: " + std::string(why)}; }

std::string as_written(const Json& v) { return v.is_string() ? v.get<std::string>() : core::json::dumps(v); }

bool text_list(const Json& v) {
  if (!v.is_array()) return false;
  for (const auto& item : v)
    if (!item.is_string()) return false;
  return true;
}

std::string robots_text(base::Crawl& c, const std::string& u) {
  std::string t;
  if (const auto r = c.resp(u)) t = r->robots;
  for (const auto& v : c.x_robots(u)) t += " " + v;
  return core::text::lower(t);
}

namespace {

// review_cycle_days: a whole number of days written as digits (a JSON
// integer or a text of digits); 365 otherwise. A number past the range
// saturates, so every date is then in time.
long long review_cycle(const Json* v) {
  std::string t = "365";
  if (v && !records_nothing(*v)) {
    if (v->is_string())
      t = v->get<std::string>();
    else if (v->is_number_unsigned())
      t = std::to_string(v->get<uint64_t>());
    else if (v->is_number_integer())
      t = std::to_string(v->get<int64_t>());
    else
      t = "-";
  }
  // Without this an empty text would skip the loop and give a cycle of 0 days.
  if (t.empty()) return 365;
  long long n = 0;
  for (char ch : t) {
    // One character that is not a digit drops the whole value: "90 days" and "-5" both give 365,
    // as does the "-" set above for other JSON types.
    if (ch < '0' || ch > '9') return 365;
    const int d = ch - '0';
    // Tested before multiplying, because signed overflow is undefined. With n at
    // 922337203685477580, a next digit 7 still fits exactly and 8 saturates.
    if (n > (std::numeric_limits<long long>::max() - d) / 10) return std::numeric_limits<long long>::max();
    n = n * 10 + d;
  }
  return n;
}

}  // namespace

void review_dates(SiteRun& s) {
  struct Row {
    std::string_view id, key, what, label;
  };
  static constexpr Row ROWS[] = {
      {"CO-010", "faq_review", "when the FAQ was last reviewed against real questions, with its date", "FAQ review"},
      {"CO-033", "ai_review", "how and when AI-assisted pages got a human review, with its date",
       "human review of AI-assisted pages"},
  };
  for (const auto& row : ROWS) {
    const Json* v = s.decision(row.key);
    if (!v) {
      s.put(row.id, need(row.what));
      continue;
    }
    CheckResult r{{}, 1, 0, "your written decision (decisions.json)"};
    if (auto st = review_state(*v, s.cycle, s.today))
      r.findings.push_back({s.home, std::string(row.label) + ": " + *st + " (decisions.json; review cycle " +
                                        std::to_string(s.cycle) + " days, review_cycle_days changes it)"});
    s.put(row.id, std::move(r));
  }
}

}  // namespace site_rules

SiteResults site(base::Crawl& c, Ai&, const std::optional<std::string>&, const KeySet& keys,
                 const PageFactsMap& V) {
  using namespace site_rules;
  SiteRun s(c, keys, V);
  const std::string& start = c.start();
  s.home = base::normalize(start);
  if (s.home.empty()) s.home = start;
  s.D = decisions(c);
  s.today = crawl_date(c);
  s.robots_url = core::url::resolve(start, "/robots.txt").value_or(s.home);
  s.key_pages.assign(keys.begin(), keys.end());
  // Reads D, so it must follow the assignment of s.D.
  s.cycle = review_cycle(s.decision("review_cycle_days"));

  co_001(s);
  review_dates(s);
  co_025(s);
  te_044(s);
  te_046(s);
  in_117(s);
  te_048(s);
  ai_policy(s);
  // Has to run before co_040, which reads the link counts this rule stores in s.ul.
  li_018(s);
  co_040(s);
  in_086(s);
  in_113(s);
  te_002(s);
  te_003(s);
  te_007(s);
  te_018(s);
  te_030(s);
  co_031(s);
  return std::move(s.R);
}

}  // namespace checks::reading
