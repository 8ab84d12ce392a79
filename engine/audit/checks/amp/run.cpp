/*
 * Narrows the AMP URLs step by step: all that are named, those with a response, those that
 * answered 200 with HTML, and of these the ones whose canonical is another URL. Apart from AM-003,
 * a rule is a small function that returns a finding text or an empty string, and the list it runs
 * over decides what counts as judged. facts() reads single pages during the page pass that run()
 * starts; after() needs that finished table and joins it with statuses, canonicals, robots.txt and
 * indexability. The results are looked up by id, so after() must produce each id that EXPECT()
 * lists.
 */
#include <algorithm>
#include <map>
#include <set>

#include "checks/amp/amp.h"
#include "core/errors.h"
#include "core/text.h"

namespace checks::amp {

namespace {

using base::CheckResult;

// The upper bound is excluded: 500 to 600 takes 599 but not 600. The 0 that stands for no status
// falls outside each range used below.
bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v < hi; }

}  // namespace

// run() returns its results in the order of this list. after() builds them in another order, which
// does no harm because they are matched by id. A rule added here needs a result of the same id in
// after().
const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"HT-031", "<html amp>"},
      {"HT-032", "missing a canonical"},
      {"RE-016", "Error (5XX)"},
      {"RE-017", "Not Found (4XX)"},
      {"RE-018", "Redirect (3XX)"},
      {"RE-019", "AMP Page URL is Error"},
      {"RE-020", "AMP Page URL is Not Found"},
      {"RE-021", "AMP Page URL is Redirect"},
      {"ME-001", "which is noindex"},
      {"ME-002", "AMP Page URL is noindex"},
      {"AM-001", "canonicalized"},
      {"AM-002", "not indexable"},
      {"AM-003", "which is disallowed"},
      {"AM-004", "which is Forbidden"},
      {"AM-005", "AMP Page URL is disallowed"},
      {"AM-006", "AMP Page URL is Forbidden"},
      {"AM-008", "Indexable"},
      {"AM-009", "Missing Canonical to Non-AMP"},
      {"AM-010", "Return Link"},
      {"AM-011", "redirect loop"},
  };
  return t;
}

const base::GroupDef& group() {
  static const base::GroupDef g{EXPECT(), {}, run};
  return g;
}

Facts facts(const std::string& url, const base::Document& d, const std::function<bool(std::string_view)>& raw_has) {
  Facts f;
  auto html = base::xpath(d, "//html");
  // //link[translate(@rel,'AMPHTML','amphtml')='amphtml']/@href
  for (const auto& link : base::xpath(d, "//link[translate(@rel,'AMPHTML','amphtml')='amphtml']"))
    if (const auto href = link.get("href")) f.targets.push_back(base::normalize(*href, url));
  // A document without an html element keeps amp false but still gives its targets. If there are
  // several, the first one decides.
  if (!html.empty()) {
    static constexpr std::string_view BOLT = "\xE2\x9A\xA1";
    // The parsed tree is asked first and raw_has only when it shows neither name. The test of
    // raw_has itself comes before the calls, since calling an empty std::function throws.
    f.amp = html[0].has("amp") || html[0].has(BOLT) || (raw_has && (raw_has("amp") || raw_has(BOLT)));
  }
  return f;
}

base::GroupResults after(base::Crawl& c, const FactsTable& A) {
  // Gives 0 both when there is no response and when the response has no status, so callers need no
  // null check.
  auto status = [&](const std::string& u) -> int64_t {
    const auto r = c.resp(u);
    return r ? r->status.value_or(0) : 0;
  };
  // A URL without collected facts counts as not being an AMP page.
  auto is_amp = [&](const std::string& u) {
    const Facts* f = A.get(u);
    return f && f->amp;
  };
  // The canonical stored with the response wins; the first canonical of the Link header is used
  // only when that is empty. An empty result means the page has neither.
  auto canon = [&](const std::string& u) -> std::string {
    if (const auto r = c.resp(u); r && !r->canonical.empty()) return std::string(r->canonical);
    auto links = c.link_header(u, "canonical");
    return links.empty() ? std::string() : links.front().target;
  };
  // Sorting fixes the order in which pages enter refs, so the page that AM-008 quotes is the first
  // by URL on each run.
  std::vector<std::string> html = c.html();
  std::sort(html.begin(), html.end());

  // refs, amps, got, nc, ok.
  std::map<std::string, std::vector<std::string>> refs;
  // Turns page-to-target into target-to-pages. A page that names the same URL twice is entered
  // twice, but the URL stays one key and is judged once. Empty targets, which facts() keeps, are
  // dropped here.
  for (const auto& page : html)
    if (const Facts* f = A.get(page))
      for (const auto& t : f->targets)
        if (!t.empty()) refs[t].push_back(page);
  std::vector<std::string> amps, got, ok;
  // Map keys are unique and sorted, so the lists made from them, and the findings, follow URL
  // order.
  for (const auto& [t, _] : refs) amps.push_back(t);
  for (const auto& a : amps)
    if (c.resp(a)) got.push_back(a);
  // Named AMP URLs without a response. With 5 named and 4 answered, nc is 1.
  const int64_t nc = static_cast<int64_t>(amps.size() - got.size());
  for (const auto& a : got)
    if (status(a) == 200 && c.is_html(a)) ok.push_back(a);

  // Runs one rule over a list, with at most one finding per URL. The list size is the judged
  // count, and nc is the not-checkable count unless the caller gives another. With 5 URLs named, 4
  // answered and 3 of them 200 HTML, a rule over ok reports 3 judged and 1 not checkable.
  auto each = [&](const std::vector<std::string>& urls, auto fn, std::string needs = "responses",
                  std::optional<int64_t> n_nc = std::nullopt) {
    CheckResult r{{}, static_cast<int64_t>(urls.size()), n_nc.value_or(nc), std::move(needs)};
    for (const auto& u : urls)
      if (std::string d = fn(u); !d.empty()) r.findings.push_back({u, std::move(d)});
    return r;
  };

  base::GroupResults out;
  out.emplace_back("HT-031", each(ok, [&](const std::string& a) {
                     return is_amp(a) ? std::string() : "named by rel=amphtml, but its <html> has no amp attribute";
                   }, "raw HTML"));
  out.emplace_back("HT-032", each(ok, [&](const std::string& a) {
                     return canon(a).empty() ? std::string("AMP page without a canonical") : std::string();
                   }, "raw HTML + headers"));
  out.emplace_back("RE-019", each(got, [&](const std::string& a) {
                     const int64_t s = status(a);
                     return in_range(s, 500, 600) ? "AMP URL returns " + std::to_string(s) : std::string();
                   }));
  out.emplace_back("RE-020", each(got, [&](const std::string& a) {
                     const int64_t s = status(a);
                     return in_range(s, 400, 500) ? "AMP URL returns " + std::to_string(s) : std::string();
                   }));
  // The response can be followed without a null check because got holds only URLs that have one.
  out.emplace_back("RE-021", each(got, [&](const std::string& a) {
                     return in_range(status(a), 300, 400)
                                ? "AMP URL redirects to " + std::string(c.resp(a)->redirect_to)
                                : std::string();
                   }));
  // 403 also lies in the range of RE-020, so such a URL gets a finding from both rules.
  out.emplace_back("AM-006", each(got, [&](const std::string& a) {
                     return status(a) == 403 ? std::string("AMP URL returns 403") : std::string();
                   }));
  out.emplace_back("AM-011", each(got, [&](const std::string& a) {
                     const auto ch = c.chain(a);
                     if (ch.size() < 3) return std::string();
                     // A loop means that the last entry already stood earlier in the chain. The
                     // search leaves out the last entry and returns its position when nothing is
                     // found: a, b, a matches at the start, while a, b, c does not match.
                     if (std::find(ch.begin(), ch.end() - 1, ch.back()) == ch.end() - 1) return std::string();
                     return "redirect loop: " + core::text::join(ch, " -> ");
                   }));
  // robots.txt can judge a URL that was not fetched, so this runs over all named URLs with 0 not
  // checkable. URLs off the site are counted but get no finding.
  out.emplace_back("AM-005", each(amps, [&](const std::string& a) {
                     return c.internal(a) && c.disallowed(a) ? std::string("AMP URL disallowed for Googlebot")
                                                             : std::string();
                   }, "robots.txt", 0));
  out.emplace_back("ME-002", each(ok, [&](const std::string& a) {
                     return c.noindex(a) ? std::string("AMP URL is noindex") : std::string();
                   }, "raw HTML + headers"));

  // targets, tg, tnc.
  std::map<std::string, std::string> targets;
  // Pages with no canonical, or with themselves as canonical, are left out; HT-032 and AM-008 deal
  // with those.
  for (const auto& a : ok)
    if (std::string t = canon(a); !t.empty() && t != a) targets[a] = t;
  std::vector<std::string> tg;
  int64_t tnc = 0;
  for (const auto& [a, t] : targets) {
    tg.push_back(a);
    // Counted per AMP page: two AMP pages that share one unfetched canonical add 2.
    if (!c.resp(t)) ++tnc;
  }
  // The counterpart of each() for canonicals. Findings are filed under the AMP URL, not the
  // canonical. With 10 pairs, 1 canonical without a response and nc at 2, it reports 9 judged and
  // 3 not checkable.
  auto tgt = [&](auto fn) {
    CheckResult r{{}, static_cast<int64_t>(tg.size()) - tnc, nc + tnc, "responses"};
    for (const auto& a : tg) {
      const std::string& t = targets[a];
      // Keeps the findings within the judged pairs. Without it AM-002 would report an unfetched
      // canonical as not indexable, because its status reads as 0.
      if (!c.resp(t)) continue;
      if (std::string d = fn(a, t); !d.empty()) r.findings.push_back({a, std::move(d)});
    }
    return r;
  };
  out.emplace_back("RE-016", tgt([&](const std::string&, const std::string& t) {
                     const int64_t s = status(t);
                     return in_range(s, 500, 600) ? "canonical " + t + " returns " + std::to_string(s) : std::string();
                   }));
  out.emplace_back("RE-017", tgt([&](const std::string&, const std::string& t) {
                     const int64_t s = status(t);
                     return in_range(s, 400, 500) ? "canonical " + t + " returns " + std::to_string(s) : std::string();
                   }));
  out.emplace_back("RE-018", tgt([&](const std::string&, const std::string& t) {
                     return in_range(status(t), 300, 400) ? "canonical " + t + " redirects" : std::string();
                   }));
  out.emplace_back("AM-004", tgt([&](const std::string&, const std::string& t) {
                     return status(t) == 403 ? "canonical " + t + " returns 403" : std::string();
                   }));
  out.emplace_back("ME-001", tgt([&](const std::string&, const std::string& t) {
                     return status(t) == 200 && c.noindex(t) ? "canonical " + t + " is noindex" : std::string();
                   }));
  // Compares the canonical's own canonical with itself and goes no further. If the AMP page points
  // to /x and /x points to /y, the finding names both.
  out.emplace_back("AM-001", tgt([&](const std::string&, const std::string& t) {
                     if (status(t) != 200) return std::string();
                     const std::string ct = canon(t);
                     return !ct.empty() && ct != t ? "canonical " + t + " canonicalizes to " + ct : std::string();
                   }));
  // Wider than the rules before it: any status but 200 is enough, so a canonical that redirects is
  // reported here as well as by RE-018.
  out.emplace_back("AM-002", tgt([&](const std::string&, const std::string& t) {
                     return status(t) == 200 && c.is_indexable(t) ? std::string()
                                                                  : "canonical " + t + " is not indexable";
                   }));
  {
    // Built by hand because tgt() would skip canonicals without a response, while robots.txt can
    // judge those too. All pairs are therefore judged and none is not checkable.
    CheckResult r{{}, static_cast<int64_t>(tg.size()), 0, "robots.txt"};
    for (const auto& a : tg) {
      const std::string& t = targets[a];
      if (c.internal(t) && c.disallowed(t)) r.findings.push_back({a, "canonical " + t + " disallowed for Googlebot"});
    }
    out.emplace_back("AM-003", std::move(r));
  }

  // nonamp_refs; AM-008, AM-009, AM-010.
  std::map<std::string, std::vector<std::string>> nonamp_refs;
  // Keeps only references from pages that are not AMP pages themselves, so an AMP page that names
  // another one cannot cause AM-008.
  for (const auto& a : ok)
    for (const auto& page : refs[a])
      if (!is_amp(page)) nonamp_refs[a].push_back(page);
  out.emplace_back("AM-008", each(ok, [&](const std::string& a) {
                     auto it = nonamp_refs.find(a);
                     if (it == nonamp_refs.end() || it->second.empty()) return std::string();
                     const std::string ca = canon(a);
                     // A canonical to another URL ends the rule here. What remains is an AMP page
                     // with no canonical or with itself as canonical, and the text below tells the
                     // two apart.
                     if (!ca.empty() && ca != a) return std::string();
                     return std::string(!ca.empty() ? "AMP page canonical to itself" : "AMP page with no canonical (HT-032)") +
                            " while " + it->second.front() + " names it as its AMP version";
                   }, "raw HTML"));
  out.emplace_back("AM-009", tgt([&](const std::string&, const std::string& t) {
                     return c.is_html(t) && is_amp(t) ? "canonical " + t + " is another AMP page" : std::string();
                   }));
  // Both sides are normalized URLs out of the collected facts, so plain string equality is enough
  // to find the way back. Canonicals without facts or with a status other than 200 get no finding.
  out.emplace_back("AM-010", tgt([&](const std::string& a, const std::string& t) {
                     const Facts* f = A.get(t);
                     if (!f || status(t) != 200) return std::string();
                     if (std::find(f->targets.begin(), f->targets.end(), a) != f->targets.end()) return std::string();
                     return "canonical " + t + " has no rel=amphtml back to it";
                   }));
  return out;
}

base::GroupResults run(base::Crawl& c) {
  std::vector<std::string> pages = c.html();
  std::sort(pages.begin(), pages.end());
  auto A = base::collect<Facts>(
      c,
      [cp = &c](const std::string& u, const base::Document* d) -> std::optional<Facts> {
        // The inner function holds references to locals of this call. That works because facts()
        // only calls it before returning and does not keep it.
        return facts(u, *d, [&](std::string_view name) { return cp->html_attr(u, name).has_value(); });
      },
      pages);
  // The memo: filled on the first resolution, kept empty when after fails.
  auto memo = std::make_shared<std::map<std::string, CheckResult>>();
  // Each deferred result holds a copy of this function, but the copies share one memo through the
  // pointer. The crawl is held by reference and must outlive the results.
  auto results = [&c, A, memo]() -> const std::map<std::string, CheckResult>& {
    // after() finishes before the first entry is written, so an exception from it leaves the map
    // empty.
    if (memo->empty())
      for (auto& [id, v] : after(c, *A)) (*memo)[id] = base::resolve(v, id);
    return *memo;
  };
  base::GroupResults out;
  for (const auto& r : EXPECT()) {
    const std::string id(r.id);
    // The id is copied into the function because the loop variable is gone by the time a result is
    // resolved. at() throws if after() gave no result under that id.
    out.emplace_back(id, base::later(c, [results, id]() -> base::ResultValue { return results().at(id); }));
  }
  return out;
}

}  // namespace checks::amp
