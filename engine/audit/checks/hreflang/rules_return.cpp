// The rules over the reciprocal set: return links, self references, the home
// page's x-default, targets that do not answer 200 or are not canonical, and
// where x-default annotations lead.
#include <algorithm>
#include <set>

#include "checks/hreflang/analysis.h"

namespace checks::hreflang {

void return_rules(An& a, Results& R) {
  // HR-032 (and IN-056B): alternates with an annotation list that do not
  // name the page back.
  auto returns = [&](uint32_t u) -> Ev {
    // Counts entries, not distinct targets: a page named under two codes counts twice.
    size_t n = 0;
    uint32_t first = NONE;
    for (auto [r, e] = a.recs(u); r != e; ++r) {
      const uint32_t t = r->target;
      // A target without an annotation list proves nothing about a return link, so it is skipped,
      // not counted as missing.
      if (t == NONE || t == u || !a.ann(t) || a.names(t, u)) continue;
      if (first == NONE) first = t;
      ++n;
    }
    if (first == NONE) return {};
    return std::to_string(n) + " hreflang targets do not link back, first " + a.url(first);
  };
  R.emplace_back("HR-032",
                 a.per_page_t(returns, "raw HTML of both pages", [&](uint32_t u) { return a.canonicalized(u); }));
  // Copies the result just added, so both identifiers report the same without judging the pages
  // twice. Nothing may be added to R between HR-032 and this line, as back() is whatever came
  // last.
  base::CheckResult shared = R.back().second;
  R.emplace_back("IN-056B", std::move(shared));
  // HR-033
  R.emplace_back("HR-033", a.per_page([&](uint32_t u) -> Ev {
    // A canonicalized page is excused from naming itself.
    if (a.canonicalized(u) || a.names(u, u)) return {};
    return "the hreflang set does not include the page itself";
  }));
  // HR-042
  auto self_only = [&](uint32_t u) -> Ev {
    size_t n = 0;
    // Stays true when no entry has a target, which is why n == 0 is tested separately below.
    bool only_self = true;
    std::set<std::string> codes;
    for (auto [r, e] = a.recs(u); r != e; ++r) {
      if (r->target == NONE) continue;
      ++n;
      only_self = only_self && r->target == u;
      codes.insert(a.code_text(*r));
    }
    if (n == 0 || a.canonicalized(u) || !only_self) return {};
    return std::string("the only hreflang entr") + (n == 1 ? "y is" : "ies are") + " " +
           join({codes.begin(), codes.end()}, ", ") + " to the page itself";
  };
  R.emplace_back("HR-042", a.per_page(self_only));
  // HR-034
  a.home = a.c.start().empty() ? std::string() : base::normalize(a.c.start());
  R.emplace_back("HR-034", a.per_page([&](uint32_t u) -> Ev {
    // a.home is the normalized start URL and is compared as text; without a start URL no page is
    // the home page.
    if (a.home.empty() || a.url(u) != a.home) return {};
    // Only the code is looked at, so an x-default entry satisfies the rule whatever its target.
    for (auto [r, e] = a.recs(u); r != e; ++r)
      if (a.code(*r).xdef) return {};
    return "home page hreflang set without x-default";
  }));
}

void target_state_rules(An& a, Results& R) {
  // HR-037
  auto non200 = [&](uint32_t u) -> Ev {
    // Each entry adds at most one item, from the first test that applies: disallowed, no response,
    // then status. worst_of turns the list into one finding.
    std::vector<Ev> bad;
    for (auto [r, e] = a.recs(u); r != e; ++r) {
      const uint32_t t = r->target;
      if (t == NONE || t == u) continue;
      if (a.internal(t) && a.disallowed(t)) {
        bad.emplace_back(a.url(t) + " is disallowed", "fail");
        continue;
      }
      if (a.failed(t)) {
        // The iterator is used without a check, so every URL that failed() accepts must have an
        // entry in a.states.
        auto it = a.states->find(a.url(t));
        bad.emplace_back(a.url(t) + " gave no response (" + core::text::cut(it->second.reason, 60) + ")", "fail");
        continue;
      }
      // A target that was not fetched has no status to judge and is passed over.
      if (!a.fetched(t)) continue;
      const int64_t s = a.status0(t);
      const bool redirect = s >= 300 && s <= 399;
      // An x-default may redirect here, because HR-040 follows its chain to the end; any other
      // code that redirects goes on to a.hop.
      if (a.status(t) == 200 || (a.code(*r).xdef && redirect)) continue;
      if (!redirect) bad.emplace_back(a.url(t) + " returns " + std::to_string(s), "fail");
      else bad.push_back(a.hop(t, r->code));
    }
    if (bad.empty()) return {};
    return worst_of(std::move(bad), " hreflang URLs not 200: ");
  };
  R.emplace_back("HR-037", a.per_page_t(non200));
  // HR-038
  auto noncanon_return = [&](uint32_t u) -> Ev {
    for (auto [r, e] = a.recs(u); r != e; ++r) {
      const uint32_t t = r->target;
      if (t == NONE || t == u || !a.ann(t) || !a.names(t, u)) continue;
      const std::string_view k = a.canon(t);
      // An empty canonical means there is none to disagree with, and one equal to the target's own
      // URL is fine.
      if (k.empty() || k == a.url(t)) continue;
      return "return link to " + a.url(t) + ", which canonicalizes to " + std::string(k);
    }
    return {};
  };
  R.emplace_back("HR-038", a.per_page_t(noncanon_return));
  // IN-071
  R.emplace_back("IN-071", a.per_page_t([&](uint32_t u) -> Ev {
    return a.tgt(
        u,
        [&](uint32_t t) {
          const std::string_view k = a.canon(t);
          return !k.empty() && k != a.url(t);
        },
        "are not canonical");
  }));
  // HR-040: where the x-default targets lead, then agreement across the set.
  auto xdef = [&](uint32_t u) -> Ev {
    for (auto [r, e] = a.recs(u); r != e; ++r) {
      const uint32_t t0 = r->target;
      if (!a.code(*r).xdef || t0 == NONE || !a.fetched(t0)) continue;
      const std::string& t0u = a.url(t0);
      // The last element is where the redirects end, so the chain must not be empty. t refers into
      // ch, which has to live as long as t is used.
      const std::vector<std::string> ch = a.c.chain(t0u);
      const std::string& t = ch.back();
      const std::string via = t != t0u ? "x-default " + t0u + " redirects to " + t + ", which" : "x-default " + t0u;
      // The end also appearing earlier means a loop, as in A, B, A. The search stops before the
      // last element, which would otherwise always match itself.
      if (std::find(ch.begin(), ch.end() - 1, t) != ch.end() - 1) return "x-default " + t0u + " redirects in a loop";
      const auto tr = a.c.resp(t);
      if (!tr) continue;
      // A missing status becomes 0, which is neither an error nor 200, so the entry is passed
      // over.
      const int64_t s = tr->status.value_or(0);
      if (s >= 400) return via + " returns " + std::to_string(s);
      if (s != 200) continue;
      // A redirect can end at a URL that no annotation or page named. It then has no id here and
      // the crawl is asked by text.
      uint32_t tid = a.U.find(t);
      if (tid != NONE ? a.noindex(tid) : a.c.noindex(t)) return via + " is noindex";
      if (!tr->canonical.empty() && tr->canonical != t) return via + " canonicalizes to " + std::string(tr->canonical);
    }
    // Reached only when no x-default target had a fault of its own. The lists are compared element
    // by element, so order and length count.
    const std::vector<uint32_t> mine = a.xd(u);
    std::vector<uint32_t> peers;
    for (auto [r, e] = a.recs(u); r != e; ++r) {
      const uint32_t t = r->target;
      if (t == NONE || t == u) continue;
      const PageFacts* p = a.ann(t);
      if (!p || p->end == p->begin || !a.names(t, u)) continue;
      peers.push_back(t);
    }
    // Sorting by URL text makes the peer reported first independent of ids. It also puts repeated
    // targets side by side, which unique needs; each text has one id, so equal texts are equal
    // ids.
    std::sort(peers.begin(), peers.end(), [&](uint32_t x, uint32_t y) { return a.url(x) < a.url(y); });
    peers.erase(std::unique(peers.begin(), peers.end()), peers.end());
    auto list = [&](const std::vector<uint32_t>& v) {
      if (v.empty()) return std::string("none");
      std::vector<std::string> s;
      for (uint32_t x : v) s.push_back(a.url(x));
      return join(s, ", ");
    };
    // Stops at the first peer that differs. If this page gives /en and the peer has no x-default,
    // the message reads /en here and "none" there.
    for (uint32_t p : peers) {
      const std::vector<uint32_t> theirs = a.xd(p);
      if (theirs != mine)
        return "x-default differs across the set: " + list(mine) + " here, " + list(theirs) + " on " + a.url(p);
    }
    return {};
  };
  R.emplace_back("HR-040", a.per_page_t(xdef));
}

}  // namespace checks::hreflang
