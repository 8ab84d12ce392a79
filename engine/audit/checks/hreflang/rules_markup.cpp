// The rules over how a page writes its annotations and its language: markup
// placement, x-default and locale roots, html lang, regional fallbacks and
// locale twins.
#include <algorithm>
#include <set>

#include "checks/hreflang/analysis.h"

namespace checks::hreflang {

namespace {

// A path whose first folder is a locale prefix: prefix (group 1) and the rest
// from the slash on (group 2).
const core::regex::Regex& LOC() {
  // "/de-AT/shop/x" gives "de-AT" and "/shop/x", and "/de/" gives "de" and "/". "/de" does not
  // match, as group 2 needs the slash, and neither does "/shop/x", whose first folder is too long.
  static const core::regex::Regex re("^/([a-z]{2}(?:-[a-z]{2})?)(/.*)$", core::regex::IGNORECASE);
  return re;
}

bool locale_root(const std::string& url) {
  const std::string p = base::path_of(url);
  return LOCALE_ROOT().search(p).has_value();
}

// The empty check is needed because all_of is true for an empty range.
bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char ch) { return ch >= '0' && ch <= '9'; });
}

}  // namespace

void markup_rules(An& a, Results& R) {
  // HR-017: markup hrefs without a scheme.
  R.emplace_back("HR-017", a.per_page([&](uint32_t u) -> Ev {
    // The first relative href in record order is the one reported; later ones add nothing.
    for (auto [r, e] = a.recs(u); r != e; ++r)
      if (r->rel != NONE) return "relative hreflang href: " + a.F.rel_raw[r->rel];
    return {};
  }));
  // HR-019 judges every HTML page.
  R.emplace_back("HR-019", a.per_page(
                               [&](uint32_t u) -> Ev {
                                 const PageFacts* f = a.F.page(u);
                                 return f ? std::string(a.F.mis_text(*f)) : std::string();
                               },
                               &a.allhtml, "raw HTML"));
  // HR-020
  auto also_xdefault = [&](uint32_t u) -> Ev {
    // Works in three passes: collect the x-default targets, choose one that another code names
    // too, then gather that target's codes. With x-default and en both on /en, the evidence names
    // /en with "(en)".
    std::set<uint32_t> X;
    for (auto [r, e] = a.recs(u); r != e; ++r)
      if (r->target != NONE && a.code(*r).xdef) X.insert(r->target);
    if (X.empty()) return {};
    const std::string* T = nullptr;
    uint32_t tid = NONE;
    // Among several shared targets the smallest URL text wins, not the smallest id, so the
    // evidence does not depend on how ids were given out. T and tid change together.
    for (auto [r, e] = a.recs(u); r != e; ++r)
      if (r->target != NONE && !a.code(*r).xdef && X.count(r->target) && (!T || a.url(r->target) < *T))
        T = &a.url(r->target), tid = r->target;
    if (!T) return {};
    // The set sorts the codes and drops repeats, which keeps the message stable.
    std::set<std::string> codes;
    for (auto [r, e] = a.recs(u); r != e; ++r)
      if (r->target == tid && !a.code(*r).xdef) codes.insert(a.code_text(*r));
    return *T + " is the x-default and an alternate (" + join({codes.begin(), codes.end()}, ", ") + ")";
  };
  R.emplace_back("HR-020", a.per_page(also_xdefault));
  // HR-022
  R.emplace_back("HR-022", a.per_page([&](uint32_t u) -> Ev {
    int self_root = -1;  // asked once, only when an entry gets that far
    for (auto [r, e] = a.recs(u); r != e; ++r) {
      const uint32_t t = r->target;
      if (t == NONE || t == u || a.code(*r).xdef || !locale_root(a.url(t))) continue;
      if (self_root < 0) self_root = locale_root(a.url(u)) ? 1 : 0;
      // A page that is itself a locale root may point to other roots, so the whole page passes.
      // From /de/shoes an entry for /en/ is reported; from /de/ it is not.
      if (self_root == 1) return {};
      return "hreflang " + a.code_text(*r) + " points to the locale root " + a.url(t);
    }
    return {};
  }));
}

void lang_rules(An& a, Results& R) {
  // HR-026 and HR-031 judge every page with a parsed document.
  R.emplace_back("HR-026", a.pages_with_tree([&](uint32_t u) -> Ev {
    const std::string& L = a.html_lang(u);
    // A blank lang is left to HR-031, whose test is the exact opposite, so no page gets both
    // findings.
    if (core::text::strip(L).empty() || base::lang_ok(L)) return {};
    return "<html lang=\"" + L + "\"> is not a valid language tag";
  }));
  R.emplace_back("HR-031", a.pages_with_tree([&](uint32_t u) -> Ev {
    if (!core::text::strip(a.html_lang(u)).empty()) return {};
    return "<html> has no lang attribute, or an empty one";
  }));
  // HR-028
  R.emplace_back("HR-028", a.per_page([&](uint32_t u) -> Ev {
    // A page may name itself under several codes. Q takes the primary language of each and one
    // match is enough; first is kept only for the message.
    const Rec* first = nullptr;
    std::set<std::string_view> Q;
    for (auto [r, e] = a.recs(u); r != e; ++r)
      if (r->target == u && !a.code(*r).xdef) {
        if (!first) first = r;
        Q.insert(a.code(*r).primary);
      }
    if (!first) return {};
    const std::string& L = a.html_lang(u);
    if (core::text::strip(L).empty()) return {};
    // "de-AT" gives "de"; without a hyphen, find returns npos and substr takes the whole value.
    const std::string P = core::text::lower(L.substr(0, L.find('-')));
    if (Q.count(P)) return {};
    return "html lang " + L + ", self hreflang " + a.code_text(*first);
  }));
  // HR-029
  auto fallback = [&](uint32_t u) -> Ev {
    std::set<std::string_view> set;
    for (auto [r, e] = a.recs(u); r != e; ++r) set.insert(a.code(*r).folded);
    // Regional codes by language. From en-gb, en-us and de-de, en has two codes and is missing if
    // plain "en" is not in the set, while de has only one and is not judged.
    std::map<std::string, std::set<std::string_view>> regional;
    for (std::string_view x : set) {
      if (x == "x-default") continue;
      std::vector<std::string> parts = core::text::split(x, "-");
      if (parts.size() < 2) continue;
      const std::string& last = parts.back();
      // The last part counts as a region when it has two characters or only digits, so "es-419" is
      // filed under es and "zh-hant" is passed over.
      if (core::text::length(last) == 2 || digits(last)) regional[parts[0]].insert(x);
    }
    std::vector<std::string> missing;
    for (const auto& [lang, codes] : regional)
      if (codes.size() >= 2 && !set.count(lang)) missing.push_back(lang);
    if (missing.empty()) return {};
    return "regional codes and no " + join(missing, ", ") + " alone";
  };
  R.emplace_back("HR-029", a.per_page(fallback));
  // Locale twins among the indexable pages.
  for (uint32_t u : a.idx) {
    // This loop must finish before equiv is used. /de/shoes and /fr/shoes both go under "/shoes",
    // which then holds {"de", "fr"}; lower case makes /DE/ and /de/ one prefix.
    const std::string p = base::path_of(a.url(u));
    if (auto m = LOC().search(p)) a.by_rest[m->group(2)].insert(core::text::lower(m->view(1)));
  }
  // The other prefixes under which the rest of this page's path exists; empty when the path has no
  // locale prefix or no page shares the rest.
  auto equiv = [&](uint32_t u) {
    std::vector<std::string> out;
    const std::string p = base::path_of(a.url(u));
    auto m = LOC().search(p);
    if (!m) return out;
    auto it = a.by_rest.find(m->group(2));
    if (it == a.by_rest.end()) return out;
    const std::string own = core::text::lower(m->view(1));
    for (const auto& x : it->second)
      if (x != own) out.push_back(x);
    return out;
  };
  // HR-030 judges every indexable page.
  R.emplace_back("HR-030", a.per_page(
                               [&](uint32_t u) -> Ev {
                                 // A page with no facts is treated like one with an empty list:
                                 // both go on to the twin lookup.
                                 const PageFacts* f = a.ann(u);
                                 if (f && f->end > f->begin) return {};
                                 std::vector<std::string> twins = equiv(u);
                                 if (twins.empty()) return {};
                                 return "no hreflang, while the same page exists under /" + join(twins, ", /") + "/";
                               },
                               &a.idx, "raw HTML"));
}

}  // namespace checks::hreflang
