/*
 * Compares two crawl records of one URL and lists what differs, each entry with both values and a
 * short message. Status and redirect target are compared for every pair; title, canonical, robots,
 * H1 and size only once both answers are 200 and the content type is HTML. Records are read
 * through helpers that turn a missing key into null, so incomplete records can be compared too.
 */
#include <cmath>
#include <cstdio>
#include <optional>

#include "vekra_pagechanges/vekra_pagechanges.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_pagechanges {

namespace {

// A value as text for the text-equality of the rules: null or absent is "".
core::Json at(const core::Json& r, const char* key) {
  auto it = r.find(key);
  return it == r.end() ? core::Json(nullptr) : *it;
}

// Null equals "", so a field that goes from absent to empty is no change; the number 5 and the
// text "5" still differ.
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

// "none" counts as well, because in robots rules it stands for noindex and nofollow together.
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
  // Matching the start of the type lets "text/html; charset=utf-8" through.
  if (!ok200 || text_of(at(c, "ctype")).rfind("text/html", 0) != 0) return out;

  const core::Json pt = at(p, "title"), ct = at(c, "title");
  if (!text_equal(pt, ct)) out.push_back({"title", pt, ct, "title changed"});

  const std::string pc = text_of(at(p, "canonical")), cc = text_of(at(c, "canonical"));
  if (pc != cc) {
    // A canonical that was removed or now names u itself is a plain change; only another address
    // counts as away.
    const bool away = !cc.empty() && cc != u;
    out.push_back({away ? "canonical_away" : "canonical", pc, cc,
                   away ? "canonical changed away from this URL" : "canonical changed"});
  }

  // The meaning is compared, not the text: going from "noindex" to "noindex, nofollow" adds no
  // entry.
  const bool pn = noindex(p), cn = noindex(c);
  if (pn != cn)
    out.push_back({cn ? "noindex_gained" : "noindex_lost", at(p, "robots"), at(c, "robots"), "meta robots changed"});

  const core::Json ph = at(p, "h1"), ch = at(c, "h1");
  if (!text_equal(ph, ch)) out.push_back({"h1", ph, ch, "H1 changed"});

  const core::Json pz = at(p, "size"), cz = at(c, "size");
  // A zero old size would divide by zero. From 1000 to 1350, d is 0.35, reported as "+35%" if that
  // exceeds SIZE_CHANGE.
  if (pz.is_number() && pz.get<double>() != 0 && cz.is_number()) {
    const double d = (cz.get<double>() - pz.get<double>()) / pz.get<double>();
    if (std::fabs(d) > SIZE_CHANGE) out.push_back({"size", pz, cz, "HTML size changed by " + percent(d)});
  }
  return out;
}

}  // namespace vekra_pagechanges
