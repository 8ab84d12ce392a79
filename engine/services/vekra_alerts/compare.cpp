// The crawl-to-crawl comparison: the watched pages, their inlinks among the
// watched pages, the findings on them, the completeness score and the
// sitemap URL count.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/errors.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_alerts/vekra_alerts.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_library/vekra_library.h"

namespace vekra_alerts {

namespace {

using core::Json;

// Keeps the column's SQLite type in the JSON value, so a NULL stays null and does not compare
// equal to an empty string. A blob falls into the default case and is read as text.
Json value_of(core::sqlite::Stmt& s, int i) {
  switch (s.type(i)) {
    case core::sqlite::Type::Integer: return s.int64(i);
    case core::sqlite::Type::Float: return s.real(i);
    case core::sqlite::Type::Null: return nullptr;
    default: return s.text(i);
  }
}

// The inlinks of the watched pages from the watched pages (plain links only;
// every row counts).
std::unordered_map<std::string, int64_t> inl(vekra_crawldb::Watched& w,
                                             const std::unordered_set<std::string>& watched) {
  std::unordered_map<std::string, int64_t> out;
  auto s = w.plain_links_out();
  while (s.step()) {
    if (s.type(1) == core::sqlite::Type::Null) continue;
    std::string dst = s.text(1);
    // A destination outside the watch list gets no entry; compare reads a missing entry as zero.
    if (watched.count(dst)) ++out[dst];
  }
  return out;
}

std::map<std::string, int64_t> findings_of(vekra_crawldb::Watched& w) {
  std::map<std::string, int64_t> out;
  auto s = w.findings_per_check();
  while (s.step()) out[s.type(0) == core::sqlite::Type::Null ? "" : s.text(0)] = s.int64(1);
  return out;
}

// "+20%" (signed) or "5%" (unsigned): a ratio as a whole percentage.
std::string percent(double d, bool sign) {
  char buf[32];
  std::snprintf(buf, sizeof buf, sign ? "%+.0f%%" : "%.0f%%", d * 100.0);
  return buf;
}

}  // namespace

std::string CrawlFolder::template_of(const std::string& url) {
  // The name is copied out before the drop, so it does not depend on what the drop releases.
  std::string name = vekra_templates::template_of_page(c_, url).name;
  c_.drop(url);  // the page's body and tree are not needed again
  return name;
}

std::vector<std::string> CrawlFolder::default_watch() {
  // The qualified name picks the free function; unqualified, the lookup would stop at this member,
  // which takes no arguments.
  return vekra_alerts::default_watch(
      {c_.db, c_.inlinks_all(), [this](std::string_view u) { return c_.is_indexable(u); }});
}

namespace {

Json ledger_of(CrawlFolder& f) { return core::json::load_file(f.run() + "/ledger.json"); }

// A ledger with a missing or null mode counts as "full" and so matches one that says so. A value
// that is not text is dumped to JSON, so two odd modes can still be compared as strings.
std::string mode_of(const Json& ledger) {
  auto it = ledger.find("mode");
  if (it == ledger.end() || it->is_null()) return "full";
  return it->is_string() ? it->get<std::string>() : core::json::dumps_compact(*it);
}

// Limits the inlinks rule to pages that answered 200 in both crawls and are HTML now. The content
// type is matched as a prefix, so "text/html; charset=UTF-8" passes, while a missing or null type
// becomes "" and does not.
bool html_gate(const Json& p, const Json& c) {
  auto is200 = [](const Json& r) {
    auto it = r.find("status");
    return it != r.end() && it->is_number_integer() && it->get<int64_t>() == 200;
  };
  auto ct = c.find("ctype");
  const std::string ctype = ct != c.end() && ct->is_string() ? ct->get<std::string>() : "";
  return is200(p) && is200(c) && ctype.rfind("text/html", 0) == 0;
}

}  // namespace

// Returns nothing when the crawl has no row for the URL, which compare treats differently from a
// row with null columns. The indexes follow the column order of the statement in pages::compared,
// so the two must change together.
std::optional<Json> page_record(core::sqlite::Db& db, const std::string& url) {
  auto s = vekra_crawldb::pages::compared(db, url);
  if (!s->step()) return std::nullopt;
  return Json{{"status", value_of(*s, 0)},    {"redirect_to", value_of(*s, 1)}, {"ctype", value_of(*s, 2)},
              {"title", value_of(*s, 3)},     {"canonical", value_of(*s, 4)},   {"robots", value_of(*s, 5)},
              {"h1", value_of(*s, 6)},        {"size", value_of(*s, 7)}};
}

// Sends differences to out.events and, per watched page, a state to out.coverage. The site-wide
// checks add a coverage entry only when their figures cannot be compared. P is the previous crawl
// and C the current one.
Comparison compare(CrawlFolder& P, CrawlFolder& C, const std::vector<std::string>& watch,
                   const std::string& crawl_id) {
  const double ts = core::time::now();
  Comparison out;
  auto ev = [&](const std::string& rule, const std::string& url, Json before, Json after, std::string evidence) {
    out.events.push_back(Json{{"crawl_id", crawl_id},
                              {"rule", rule},
                              {"url", url},
                              {"before", std::move(before)},
                              {"after", std::move(after)},
                              {"evidence", std::move(evidence)},
                              {"severity", fails(rule) ? "fail" : "review"},
                              {"ts", ts}});
  };
  auto not_comparable = [&](const std::string& key, std::string reason) {
    out.coverage[key] = Json{{"state", "not_comparable"}, {"reason", std::move(reason)}};
  };

  // Crawl states are read from the current crawl only; they explain why a page that was fetched
  // before has no record now.
  std::unordered_map<std::string, Json> state, reason;
  {
    auto s = vekra_crawldb::crawler::url_states(C.db());
    while (s.step()) {
      if (s.type(0) == core::sqlite::Type::Null) continue;
      std::string u = s.text(0);
      state[u] = value_of(s, 1);
      reason[u] = value_of(s, 2);
    }
  }

  // The set serves lookups; the loop below walks the vector, which keeps the caller's order and
  // its duplicates.
  const std::unordered_set<std::string> watched(watch.begin(), watch.end());
  vekra_crawldb::Watched pw(P.db(), watch), cw(C.db(), watch);
  const auto pin = inl(pw, watched), cin = inl(cw, watched);
  auto count_in = [](const std::unordered_map<std::string, int64_t>& m, const std::string& u) -> int64_t {
    auto it = m.find(u);
    return it == m.end() ? 0 : it->second;
  };

  for (const auto& u : watch) {
    const auto p = page_record(P.db(), u);
    // Without an earlier record there is nothing to compare against, so a newly fetched page
    // raises no event.
    if (!p) {
      not_comparable(u, "not fetched in the previous crawl");
      continue;
    }
    const auto c = page_record(C.db(), u);
    if (!c) {
      auto st = state.find(u);
      const Json s = st == state.end() ? Json(nullptr) : st->second;
      // Only a failed or skipped fetch proves the page was tried or passed over. Another state,
      // such as "queued", or no state at all falls to the not_comparable branch.
      if (s == "failed" || s == "skipped") {
        auto r = reason.find(u);
        const std::string why = r != reason.end() && r->second.is_string() ? r->second.get<std::string>() : "";
        // With an empty reason the text would end in a space; strip turns "skipped: " into
        // "skipped:".
        const std::string after(core::text::strip(s.get<std::string>() + ": " + why));
        ev("vanished", u, (*p)["status"], after, "fetched before, not reachable now");
        out.coverage[u] = Json{{"state", "changed"}, {"rules", Json::array({"vanished"})}};
      } else {
        not_comparable(u, "not in the current crawl");
      }
      continue;
    }
    Json fired = Json::array();
    for (auto& ch : page_changes(u, *p, *c)) {
      ev(ch.rule, u, ch.before, ch.after, ch.message);
      fired.push_back(ch.rule);
    }
    const int64_t a = count_in(pin, u), b = count_in(cin, u);
    // The floor of 4 keeps small counts quiet: 3 to 0 raises nothing, while 8 to 3 does. A page
    // that now answers 404 is already stopped by html_gate.
    if (html_gate(*p, *c) && a >= 4 && static_cast<double>(b) < static_cast<double>(a) * INLINK_DROP) {
      ev("inlinks", u, a, b, "inlinks from the watched pages dropped by more than half");
      fired.push_back("inlinks");
    }
    out.coverage[u] = fired.empty() ? Json{{"state", "unchanged"}} : Json{{"state", "changed"}, {"rules", fired}};
  }

  const int64_t pn = vekra_crawldb::stages::checks_count(P.db());
  const int64_t cn = vekra_crawldb::stages::checks_count(C.db());
  // A crawl without a checks run has no findings to show, and comparing it would make the other
  // crawl's findings look all new or all gone.
  if (pn == 0 || cn == 0) {
    not_comparable("site:findings",
                   "checks ran on " + std::to_string(pn) + " and " + std::to_string(cn) + " crawls of the 2");
  } else {
    const auto pf = findings_of(pw), cf = findings_of(cw);
    // The union of both sides is needed because a check may have findings in one crawl only; the
    // missing side then counts as 0.
    std::set<std::string> keys;
    for (const auto& [k, n] : pf) keys.insert(k);
    for (const auto& [k, n] : cf) keys.insert(k);
    for (const auto& k : keys) {
      if (vekra_library::is_guess(k)) continue;
      const int64_t a = pf.count(k) ? pf.at(k) : 0, b = cf.count(k) ? cf.at(k) : 0;
      // The ratio needs a nonzero base: 10 to 12 gives (12 - 10) / 10, printed as +20%. From zero
      // there is no ratio, so the branch below asks for at least 3 findings instead.
      if (a != 0 && static_cast<double>(b) > static_cast<double>(a) * (1 + FINDINGS_UP))
        ev("findings", "check:" + k, a, b,
           "findings of " + k + " on the watched pages up by " +
               percent(static_cast<double>(b - a) / static_cast<double>(a), true));
      else if (a == 0 && b >= 3)
        ev("findings", "check:" + k, 0, b, k + ": " + std::to_string(b) + " new findings on the watched pages");
    }
  }

  const Json pl = ledger_of(P), cl = ledger_of(C);
  const std::string pm = mode_of(pl), cm = mode_of(cl);
  // Scores are compared only between crawls of the same mode. The key itself must exist in both
  // ledgers, since at() throws without it; a null value is handled below.
  if (pm == cm) {
    const Json& ps = pl.at("completeness_score");
    const Json& cs = cl.at("completeness_score");
    // A sample crawl stores no score: that figure cannot be compared.
    if (!ps.is_number() || !cs.is_number())
      not_comparable("site:completeness",
                     std::string("no completeness score in the ") + (ps.is_number() ? "current" : "previous") +
                         " crawl");
    else if (cs.get<double>() < ps.get<double>() - COMPLETENESS_DROP)
      ev("completeness", "site", ps, cs, "completeness score dropped");
  } else {
    not_comparable("site:completeness", "previous crawl mode " + pm + ", current " + cm);
  }

  auto sp = pl.find("sitemap_urls"), sc = cl.find("sitemap_urls");
  // A previous count of 0 is left out because it would be the divisor below, but a current 0 is
  // allowed and reads as a loss of 100%. This check does not depend on the crawl modes.
  if (sp != pl.end() && sp->is_number() && sp->get<double>() != 0 && sc != cl.end() && sc->is_number()) {
    const double a = sp->get<double>(), b = sc->get<double>();
    // With 1000 URLs before, 950 stays quiet and 949 fires; 1 - 0.949 is 0.051, which prints as
    // 5%.
    if (b < a * (1 - SITEMAP_LOSS))
      ev("sitemap", "site", *sp, *sc, "the sitemaps lost " + percent(1 - b / a, false) + " of their URLs");
  }

  // Gives the events a fixed order by rule, then URL, and the stable sort leaves equal pairs, as
  // from a repeated watch entry, in the order they were raised. ev stores both members as strings,
  // which get_ref relies on.
  std::stable_sort(out.events.begin(), out.events.end(), [](const Json& x, const Json& y) {
    const auto& xr = x["rule"].get_ref<const std::string&>();
    const auto& yr = y["rule"].get_ref<const std::string&>();
    if (xr != yr) return xr < yr;
    return x["url"].get_ref<const std::string&>() < y["url"].get_ref<const std::string&>();
  });
  return out;
}

}  // namespace vekra_alerts
