// The progress steps of an unfinished crawl.
#include <algorithm>
#include <charconv>
#include <tuple>

#include "app/bridge/state/catalogue.h"
#include "core/regex.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace bridge {

namespace {

bool has(const std::vector<std::string>& tables, std::string_view name) {
  return std::find(tables.begin(), tables.end(), name) != tables.end();
}

}  // namespace

// Keys starting with p count pages and those with r other resources; d is finished and q waiting.
// A closing s marks pages that came from a sitemap.
core::Json steps(core::sqlite::Db& db, const core::Json& st, const std::vector<std::string>& tables) {
  int64_t pd = 0, pds = 0, pql = 0, pqs = 0, rd = 0, rq = 0;
  for (const auto& g : vekra_crawldb::crawler::groups(db)) {
    const std::string& state = g.state;
    // "held" still counts as waiting and "failed" as done. A state in neither group, such as
    // "skipped", is left out of the totals.
    bool waiting = state == "queued" || state == "fetching" || state == "held";
    bool done = state == "fetched" || state == "failed";
    if (!waiting && !done) continue;
    const bool from_sitemap = g.from_sitemap;
    const int64_t n = g.n;
    if (g.html) {
      if (done) (from_sitemap ? pds : pd) += n;
      else (from_sitemap ? pqs : pql) += n;
    } else {
      (done ? rd : rq) += n;
    }
  }

  // Early means the second URL found came from a sitemap. The origins then say nothing useful
  // apart, so both kinds are added up under pd and pql.
  bool early = false;
  if (is_set(st, "from_sitemaps") || is_set(st, "sample")) {
    auto second = vekra_crawldb::crawler::second_found_from(db);
    early = second && *second == "sitemap";
  }
  if (early) {
    pd += pds;
    pql += pqs;
    pds = pqs = 0;
  }

  int64_t sm = 0, files = 0;
  // Without the table both counts stay 0, which also rules out the merge below.
  if (has(tables, "sitemap_entries")) {
    std::tie(sm, files) = vekra_crawldb::pages::sitemap_tally(db);
  }

  core::Json out = {{"pd", pd}, {"pds", pds}, {"pql", pql}, {"pqs", pqs}, {"rd", rd},
                    {"rq", rq}, {"sm", sm}, {"files", files}};

  if (is_set(st, "render") && has(tables, "rendered")) {
    int64_t done = vekra_crawldb::stages::rendered_count(db);
    static const core::regex::Regex stopped_at("stopped: ([0-9]+) of ([0-9]+)");
    const std::string note = setting_text(st, "render");
    core::Json render = {{"done", done}, {"of", nullptr}, {"stopped", false}};
    if (auto m = stopped_at.match(note)) {
      int64_t first = 0, second = 0;
      auto a = m->view(1), b = m->view(2);
      if (std::from_chars(a.data(), a.data() + a.size(), first).ec == std::errc() &&
          std::from_chars(b.data(), b.data() + b.size(), second).ec == std::errc()) {
        // With 55 rendered now and "stopped: 40 of 100", 60 were left, so "of" is 55 + 100 - 40 =
        // 115. A number too large for int64_t leaves "of" null.
        render["of"] = done + second - first;
        render["stopped"] = true;
      }
    }
    out["render"] = render;
  }

  out["early"] = early;
  out["not_read"] = setting_text(st, "sitemaps_not_read");

  // Skipped when early, or links_done would undo the fold above.
  if (!early && sm > 0 && (is_set(st, "links_done") || out["pqs"].get<int64_t>() >= out["pql"].get<int64_t>())) {
    out["pqs"] = pqs + pql;
    out["pql"] = 0;
  }
  return out;
}

}  // namespace bridge
