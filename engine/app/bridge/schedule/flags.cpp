// The flags of a crawl (its check summary folded by primary check id) and the
// comparison of two crawls' flags.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "app/bridge/schedule/schedule.h"
#include "app/bridge/state/values.h"
#include "core/errors.h"
#include "core/fs.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_library/vekra_library.h"

namespace bridge::schedule {

using core::Json;
namespace fs = std::filesystem;

namespace {

// A count of the summary: a number (a fraction cut off) or a decimal text;
// missing, null, 0 and "" count as 0.
long long count_of(const Json& rec, const char* key) {
  // The key may be absent, so it is looked up with find, which works on a const object where
  // indexing a missing key would not.
  auto it = rec.find(key);
  if (it == rec.end() || app_state::empty_value(*it)) return 0;
  const Json& v = *it;
  if (v.is_boolean()) return 1;
  if (v.is_number_integer()) return v.get<long long>();
  // NaN and infinity fail the finite test and fall through to the error at the end; 7.9 becomes 7.
  if (v.is_number_float() && std::isfinite(v.get<double>())) return static_cast<long long>(v.get<double>());
  // Blanks around the text are stripped first, so " 7 " counts as 7; a text that does not parse
  // reaches the throw below.
  if (v.is_string())
    if (auto n = core::text::parse_int(core::text::strip(v.get_ref<const std::string&>()))) return *n;
  throw core::Error("ValueError",
                    std::string("the check summary's ") + key + " is not a number: " + core::json::dumps(v));
}

// Either kind of slash ends a folder, so "x/after" and "x\\after" both give "after"; a name with
// no slash comes back whole.
std::string last_part(const std::string& name) {
  const size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// Relies on the shape flags_of builds, where slot 0 of each entry is its count of findings.
long long sum(const Json& flags) {
  long long s = 0;
  for (const auto& [id, t] : flags.items()) s += t[0].get<long long>();
  return s;
}

}  // namespace

// Maps each primary id to [findings, title, pages judged]. A folder without the summary file gives
// an empty object rather than an error, and issue_diff reads that as "cannot compare".
Json flags_of(const std::string& folder) {
  const fs::path file = fs::path(folder) / "checks_summary.json";
  Json out = Json::object();
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return out;
  const Json summary = core::json::parse(core::fs::read_text(file));
  if (!summary.is_array()) throw core::Error("TypeError", file.string() + " does not hold a list of checks");
  for (const auto& rec : summary) {
    if (!rec.is_object() || !rec.contains("check"))
      throw core::Error("KeyError", file.string() + " holds a check without its \"check\"");
    // The alias is resolved before the guess and retired tests, so those tests and the key of the
    // result all use the primary id.
    const std::string id = vekra_library::primary(app_state::text_of(rec["check"]));
    if (vekra_library::is_guess(id) || vekra_library::retired(id)) continue;
    const long long findings = count_of(rec, "findings");
    const long long judged = count_of(rec, "pages_judged");
    const std::string title =
        rec.contains("title") && !app_state::empty_value(rec["title"]) ? app_state::text_of(rec["title"]) : "";
    // Records that share a primary id are merged by the larger value of each count, not by adding.
    // With 2 findings on 40 pages and 5 findings on 30 pages the entry holds 5 and 40. The title
    // slot is written again by each record, so the last one's title is the one handed to the
    // library.
    Json cur = out.contains(id) ? out[id] : Json::array({0, "", 0});
    out[id] = Json::array({std::max(cur[0].get<long long>(), findings), vekra_library::title(id, title),
                           std::max(cur[2].get<long long>(), judged)});
  }
  return out;
}

// Both crawls are looked up directly under runs by the last part of their names, while
// "compared_with" returns prev exactly as it was passed.
Json issue_diff(const std::string& runs, const std::string& run, const std::string& prev) {
  const Json cur = flags_of((fs::path(runs) / last_part(run)).string());
  const Json was = flags_of((fs::path(runs) / last_part(prev)).string());
  Json out = Json::object();
  out["compared_with"] = prev;
  // One side without flags would make every check look new or fixed, so the answer stops at
  // "known": false and carries no lists.
  if (cur.empty() || was.empty()) {
    out["known"] = false;
    return out;
  }
  Json fresh = Json::array(), fixed = Json::array(), before = Json::object();
  for (const auto& [id, t] : cur.items()) {
    if (t[0].get<long long>() <= 0) continue;
    // A check is new when it has findings now and had none before, whether it was absent then or
    // present with 0. One that merely grew from 2 to 5 is not listed.
    if (!was.contains(id) || was[id][0].get<long long>() == 0) fresh.push_back({id, t[1], t[0]});
  }
  for (const auto& [id, t] : was.items()) {
    // Filled before the skip below, so "before" also holds checks that had 0 findings or are
    // absent now.
    before[id] = t[0];
    if (t[0].get<long long>() <= 0 || !cur.contains(id)) continue;
    const Json& now = cur[id];
    // Zero findings prove a fix only if enough pages were judged: at least four fifths of the
    // earlier number, in whole numbers to avoid fractions. With 100 pages before, 80 now gives 400
    // >= 400 and counts; 79 gives 395 and does not.
    if (now[0].get<long long>() == 0 && now[2].get<long long>() * 5 >= t[2].get<long long>() * 4)
      fixed.push_back({id, t[1], t[0]});
  }
  out["known"] = true;
  out["new"] = fresh;
  out["fixed"] = fixed;
  out["before"] = before;
  out["flags"] = sum(cur);
  out["was_flags"] = sum(was);
  // The previous crawl's flagged checks that were Must Fix there (a finding
  // of severity "fail"), so its Must Fix and Review counts come from its own
  // findings, not from the severities the checks have now.
  const fs::path db_file = vekra_crawldb::file_of(fs::path(runs) / last_part(prev));
  std::error_code ec;
  // Without a database "was_fix" is left out altogether, which differs from an empty list: that
  // means no flagged check had a failing finding.
  if (fs::is_regular_file(db_file, ec)) {
    auto db = vekra_crawldb::open_reading(db_file);
    std::set<std::string> failing;
    // The stored findings may carry alias ids, so they are folded to primary ids to match the keys
    // of was.
    for (const auto& id : vekra_crawldb::views::failing_checks(db)) failing.insert(vekra_library::primary(id));
    Json was_fix = Json::array();
    for (const auto& [id, t] : was.items())
      if (t[0].get<long long>() > 0 && failing.count(id)) was_fix.push_back(id);
    out["was_fix"] = was_fix;
  }
  return out;
}

}  // namespace bridge::schedule
