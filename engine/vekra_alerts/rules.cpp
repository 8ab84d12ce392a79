/*
 * Compares two crawl records of one page and builds a crawl's default watch list. page_changes
 * reads both records through at(), which makes a missing key and a null the same, and appends one
 * entry per difference; the page facts are reached only past a status and content type gate.
 * default_watch joins three sources through one de-duplicating step, so a URL keeps the place of
 * its first source.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "core/errors.h"
#include "vekra_alerts/vekra_alerts.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_alerts {

namespace {

// A value as text for the text-equality of the rules: null or absent is "".
core::Json at(const core::Json& r, const char* key) {
  auto it = r.find(key);
  return it == r.end() ? core::Json(nullptr) : *it;
}

// Folds only null into empty text; other values keep JSON equality, so the number 5 and the text
// "5" differ.
bool text_equal(const core::Json& a, const core::Json& b) {
  auto norm = [](const core::Json& v) { return v.is_null() ? core::Json("") : v; };
  return norm(a) == norm(b);
}

std::string text_of(const core::Json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// The signed whole percentage of d, as "+35%" or "-40%".
std::string percent(double d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+.0f%%", d * 100.0);
  return buf;
}

}  // namespace

bool fails(std::string_view rule) { return std::find(FAIL.begin(), FAIL.end(), rule) != FAIL.end(); }

bool noindex(const core::Json& r) {
  const core::Json v = at(r, "robots");
  std::optional<std::string> text;
  if (v.is_string()) text = v.get<std::string>();
  const auto words = vekra_robots::robots_directives(text);
  return words.count("noindex") || words.count("none");
}

std::vector<PageChange> page_changes(const std::string& u, const core::Json& p, const core::Json& c) {
  std::vector<PageChange> out;
  const core::Json ps = at(p, "status"), cs = at(c, "status");
  if (ps != cs) out.push_back({"status", ps, cs, "HTTP status changed"});
  const core::Json pr = at(p, "redirect_to"), cr = at(c, "redirect_to");
  if (!text_equal(pr, cr)) out.push_back({"redirect_target", pr, cr, "redirect target changed"});

  // The page facts below are compared only between two HTML answers.
  const bool ok200 = ps.is_number_integer() && ps.get<long long>() == 200 && cs.is_number_integer() &&
                     cs.get<long long>() == 200;
  // The type test matches a prefix, so "text/html; charset=utf-8" passes.
  if (!ok200 || text_of(at(c, "ctype")).rfind("text/html", 0) != 0) return out;

  const core::Json pt = at(p, "title"), ct = at(c, "title");
  if (!text_equal(pt, ct)) out.push_back({"title", pt, ct, "title changed"});

  const std::string pc = text_of(at(p, "canonical")), cc = text_of(at(c, "canonical"));
  if (pc != cc) {
    // A canonical that was removed or now names u itself gets the plain rule; only another address
    // is canonical_away, which fails() ranks as fail.
    const bool away = !cc.empty() && cc != u;
    out.push_back({away ? "canonical_away" : "canonical", pc, cc,
                   away ? "canonical changed away from this URL" : "canonical changed"});
  }

  const bool pn = noindex(p), cn = noindex(c);
  // Compares the verdicts, not the texts: a reworded robots value that gives the same answer
  // records nothing.
  if (pn != cn)
    out.push_back({cn ? "noindex_gained" : "noindex_lost", at(p, "robots"), at(c, "robots"), "meta robots changed"});

  const core::Json ph = at(p, "h1"), ch = at(c, "h1");
  if (!text_equal(ph, ch)) out.push_back({"h1", ph, ch, "H1 changed"});

  const core::Json pz = at(p, "size"), cz = at(c, "size");
  // A previous size of zero is skipped, as it would be the divisor. From 1000 to 1350 d is 0.35
  // and "+35%" is recorded; 1000 to 1300 only equals the threshold and is not.
  if (pz.is_number() && pz.get<double>() != 0 && cz.is_number()) {
    const double d = (cz.get<double>() - pz.get<double>()) / pz.get<double>();
    if (std::fabs(d) > SIZE_CHANGE) out.push_back({"size", pz, cz, "HTML size changed by " + percent(d)});
  }
  return out;
}

std::vector<std::string> default_watch(const WatchSource& P) {
  const std::optional<std::string> start = vekra_crawldb::settings::get(P.db, vekra_crawldb::settings::START);
  if (!start) throw core::Error("KeyError", "the crawl has no start address in its settings");

  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto add = [&](const std::string& u) {
    if (seen.insert(u).second) out.push_back(u);
  };
  add(*start);

  // Most linked first; equal counts keep the map's own (URL) order.
  auto pairs = P.inlinks;
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  // Counts indexable pages, not additions: a start page among the 100 uses up a place, and the
  // list grows by 99.
  size_t kept = 0;
  for (const auto& [u, n] : pairs) {
    if (kept == 100) break;
    if (!P.is_indexable(u)) continue;
    ++kept;
    add(u);
  }

  std::vector<std::string> failing;
  auto s = P.db.prepare("SELECT url FROM findings WHERE severity='fail'");
  while (s.step()) failing.push_back(s.type(0) == core::sqlite::Type::Null ? "" : s.text(0));
  // One URL can have several fail findings; add() drops the repeats, and sorting makes the order
  // independent of the rows' order.
  std::sort(failing.begin(), failing.end());
  for (const auto& u : failing) add(u);
  return out;
}

}  // namespace vekra_alerts
