// The comparison of crawls side by side: per crawl its host and start, how
// its URLs answered, the HTML pages lacking a title, description or first
// heading, their median response time, the pages that need scripts, the
// failing and flagged pages and, from its check summary, the checks to fix
// or review. Retired checks and guess checks count nowhere.
#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "app/bridge/base/names.h"
#include "app/bridge/views/common.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/sqlite.h"
#include "core/sqlite_json.h"
#include "core/text.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_library/vekra_library.h"

namespace bridge::views {

namespace {

namespace fs = std::filesystem;

std::string last_component(const std::string& name) {
  const size_t at = name.find_last_of("/\\");
  return at == std::string::npos ? name : name.substr(at + 1);
}

Json optional_count(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

// The check summary folded into groups by primary check. A flagged group is
// Must Fix when the crawl database holds a finding of severity "fail" for it
// (`failing`, by primary id, as every screen counts), or, for a crawl whose
// database holds no findings, when the summary gives its check that severity.
void fold_summary(const fs::path& file, Json& entry, const std::optional<std::set<std::string>>& failing) {
  const Json summary = core::json::parse(core::fs::read_file(file));
  if (!summary.is_array()) throw core::Error("ValueError", file.string() + " is not a list of checks");
  struct Group {
    double findings = 0;
    std::optional<std::string> severity;
    bool ran = false;
  };
  std::vector<std::string> order;
  std::map<std::string, Group> groups;
  for (const auto& e : summary) {
    if (!e.is_object() || !e.contains("check"))
      throw core::Error("KeyError", file.string() + " holds a check entry without its check");
    const std::string check =
        e["check"].is_string() ? e["check"].get<std::string>() : core::json::scalar_text(e["check"]);
    if (vekra_library::is_guess(check) || vekra_library::retired(check)) continue;
    const std::string primary = vekra_library::primary(check);
    auto [g, fresh] = groups.try_emplace(primary);
    if (fresh) order.push_back(primary);
    if (auto f = e.find("findings"); f != e.end() && f->is_number()) g->second.findings += f->get<double>();
    auto sev = e.find("severity");
    std::optional<std::string> s;
    if (sev != e.end() && !sev->is_null())
      s = sev->is_string() ? sev->get<std::string>() : core::json::scalar_text(*sev);
    if (check == primary || !g->second.severity || g->second.severity->empty()) g->second.severity = s;
    const std::string state = detail::text_of(e, "state");
    if (state != "cant" && state != "na") g->second.ran = true;
  }
  int64_t fix = 0, review = 0;
  Json flagged = Json::object();
  std::vector<std::string> ran;
  for (const auto& id : order) {
    const Group& g = groups[id];
    if (g.ran) ran.push_back(id);
    if (g.findings == 0) continue;
    const bool fail = failing ? failing->count(id) > 0 : g.severity && *g.severity == "fail";
    (fail ? fix : review) += 1;
    flagged[id] = fail ? "fix" : "rev";
  }
  std::sort(ran.begin(), ran.end());
  entry["fix"] = fix;
  entry["review"] = review;
  entry["checks"] = order.size();
  entry["flagged"] = flagged;
  entry["ran"] = ran;
}

Json compare_one(const Env& env, const std::string& name) {
  const fs::path folder = fs::path(env.runs) / last_component(name);
  const fs::path file = folder / vekra_crawldb::FILE_NAME;
  std::error_code ec;
  if (!fs::exists(file, ec)) return Json{{"run", name}, {"missing", true}};
  auto db = core::sqlite::open_ro(file.string());
  vekra_library::hide_retired(db);
  const auto settings = vekra_crawldb::settings::texts(db);
  std::string start, started;
  for (const auto& [k, v] : settings) {
    if (k == "start") start = v.value_or("");
    if (k == "started_at") started = v.value_or("");
  }
  double started_at = 0;
  if (!started.empty()) {
    auto n = core::text::parse_number(core::text::strip(started), true);
    if (!n) throw core::Error("ValueError", "the crawl " + name + " has a start time that is no number: " + started);
    started_at = *n;
  }
  auto guesses = vekra_library::guess_ids();
  std::vector<std::string> leave_out(guesses.begin(), guesses.end());
  std::sort(leave_out.begin(), leave_out.end());
  const auto f = vekra_crawldb::views::figures(db, leave_out);
  std::optional<std::set<std::string>> failing;
  if (f.pages_flagged && *f.pages_flagged > 0) {
    failing.emplace();
    for (const auto& id : vekra_crawldb::views::failing_checks(db)) failing->insert(vekra_library::primary(id));
  }
  db.close();
  Json entry{{"run", name},
             {"host", start.empty() ? std::string() : host_of(start)},
             {"started_at", started_at},
             {"urls", f.urls},
             {"html", f.html},
             {"c2", f.c2},
             {"c3", f.c3},
             {"c4", f.c4},
             {"c5", f.c5},
             {"no_title", f.no_title},
             {"no_desc", f.no_desc},
             {"no_h1", f.no_h1},
             {"ms_median", core::sqlite::to_json(f.ms_median)},
             {"js_pages", optional_count(f.js_pages)},
             {"pages_fail", optional_count(f.pages_fail)},
             {"pages_flagged", optional_count(f.pages_flagged)}};
  if (fs::exists(folder / "checks_summary.json", ec)) fold_summary(folder / "checks_summary.json", entry, failing);
  return entry;
}

}  // namespace

Json sites_compare(const Env& env, const std::vector<std::string>& runs) {
  Json sites = Json::array();
  for (const auto& name : runs)
    if (!name.empty()) sites.push_back(compare_one(env, name));
  return Json{{"sites", sites}};
}

}  // namespace bridge::views
