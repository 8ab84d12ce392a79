/*
 * Compares two records of one URL, the earlier `p` and the later `c`, and lists each difference
 * with its kind, both values and a short text. Status and redirect target are compared for any
 * pair; title, canonical, robots, H1 and size only when both statuses are the integer 200 and the
 * later content type starts with text/html.
 */
#include <cmath>
#include <cstdio>
#include <optional>

#include "core/json_members.h"
#include "vekra_pagechanges/vekra_pagechanges.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_pagechanges {

namespace {

// A record's member, null when absent.
using core::json::member;

// Text equality of the rules: null or absent is "".
bool text_equal(const core::Json& a, const core::Json& b) {
  // Only null is folded into ""; other values keep their JSON type, so 1 and "1" differ.
  auto norm = [](const core::Json& v) { return v.is_null() ? core::Json("") : v; };
  return norm(a) == norm(b);
}

// The signed whole percentage of d, as "+35%" or "-40%".
std::string percent(double d) {
  char buf[32];
  // The plus flag forces a sign, so 0.354 gives "+35%"; snprintf cuts an overlong number to fit
  // the buffer.
  std::snprintf(buf, sizeof buf, "%+.0f%%", d * 100.0);
  return buf;
}

}  // namespace

bool noindex(const core::Json& r) {
  const core::Json v = member(r, "robots");
  std::optional<std::string> text;
  if (v.is_string()) text = v.get<std::string>();
  const auto words = vekra_robots::robots_directives(text);
  // "none" stands for noindex and nofollow together, so it counts too.
  return words.count("noindex") || words.count("none");
}

std::vector<PageChange> page_changes(const std::string& u, const core::Json& p, const core::Json& c) {
  std::vector<PageChange> out;
  const core::Json ps = member(p, "status"), cs = member(c, "status");
  if (ps != cs) out.push_back({"status", ps, cs, "HTTP status changed"});
  const core::Json pr = member(p, "redirect_to"), cr = member(c, "redirect_to");
  if (!text_equal(pr, cr)) out.push_back({"redirect_target", pr, cr, "redirect target changed"});

  // The page facts below are compared only between two HTML answers.
  const bool ok200 = ps.is_number_integer() && ps.get<long long>() == 200 && cs.is_number_integer() &&
                     cs.get<long long>() == 200;
  if (!ok200 || core::json::text_member(c, "ctype").rfind("text/html", 0) != 0) return out;

  const core::Json pt = member(p, "title"), ct = member(c, "title");
  if (!text_equal(pt, ct)) out.push_back({"title", pt, ct, "title changed"});

  const std::string pc = core::json::text_member(p, "canonical"), cc = core::json::text_member(c, "canonical");
  if (pc != cc) {
    // A removed canonical is not "away": an empty `cc` is reported as a plain change.
    const bool away = !cc.empty() && cc != u;
    out.push_back({away ? "canonical_away" : "canonical", pc, cc,
                   away ? "canonical changed away from this URL" : "canonical changed"});
  }

  const bool pn = noindex(p), cn = noindex(c);
  // Verdicts are compared, not texts: going from "noindex" to "none" reports nothing.
  if (pn != cn)
    out.push_back(
        {cn ? "noindex_gained" : "noindex_lost", member(p, "robots"), member(c, "robots"), "meta robots changed"});

  const core::Json ph = member(p, "h1"), ch = member(c, "h1");
  if (!text_equal(ph, ch)) out.push_back({"h1", ph, ch, "H1 changed"});

  const core::Json pz = member(p, "size"), cz = member(c, "size");
  // The old size is the divisor, so zero is excluded. From 1000 to 1350, d is 0.35.
  if (pz.is_number() && pz.get<double>() != 0 && cz.is_number()) {
    const double d = (cz.get<double>() - pz.get<double>()) / pz.get<double>();
    if (std::fabs(d) > SIZE_CHANGE) out.push_back({"size", pz, cz, "HTML size changed by " + percent(d)});
  }
  return out;
}

}  // namespace vekra_pagechanges
