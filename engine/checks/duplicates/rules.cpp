// The rules over the page facts: shared values, repeated H2 headings,
// identical pages and URL variants, and parameter order.
#include <algorithm>
#include <unordered_map>

#include "checks/duplicates/duplicates.h"
#include "core/regex.h"
#include "core/url.h"

namespace checks::duplicates {

namespace tx = core::text;

namespace {

// Groups of URLs by key, in the order their first URL was met.
class Groups {
 public:
  // Only the address of url is kept, so the string must outlive the Groups object; the rules pass
  // elements of idx, which stay in place during the call.
  void add(std::string key, const std::string& url) {
    // The size before insertion is the index the new group will get, so a fresh key and the
    // emplace_back below stay in step. For a known key the size is ignored and the stored index is
    // used.
    auto [it, fresh] = index_.emplace(std::move(key), groups_.size());
    if (fresh) groups_.emplace_back();
    groups_[it->second].push_back(&url);
  }
  const std::vector<std::vector<const std::string*>>& all() const { return groups_; }

 private:
  std::unordered_map<std::string, size_t> index_;
  std::vector<std::vector<const std::string*>> groups_;
};

// The other URLs of a group, joined with ", " and cut to 120 characters.
std::string others(const std::vector<const std::string*>& g, size_t skip) {
  std::string s;
  for (size_t i = 0; i < g.size(); ++i) {
    // Skipped by position: skip is the index of the page that the finding is about.
    if (i == skip) continue;
    if (!s.empty()) s += ", ";
    s += *g[i];
  }
  return tx::cut(s, 120);
}

// Sorting makes the text independent of parameter order, so b=2&a=1 and a=1&b=2 give the same key.
// The control characters mark where names and values end; without them the pairs (a, bc) and (ab,
// c) would read alike. Repeated pairs are kept.
std::string pairs_text(std::vector<std::pair<std::string, std::string>> pairs) {
  std::sort(pairs.begin(), pairs.end());
  std::string s;
  for (const auto& [k, v] : pairs) {
    s += k;
    s += '\x01';
    s += v;
    s += '\x02';
  }
  return s;
}

// Alternatives ending in $ must reach the end of the name, so "ref" is caught but "reference" is
// not, while utm_ also takes longer names such as utm_source.
const core::regex::Regex& tracking() {
  static const core::regex::Regex re("(utm_|gclid|fbclid|ref$|source$|sessionid|sid$)", core::regex::IGNORECASE);
  return re;
}

// Calls fn(url, facts) for the pages with a parsed document, in idx order,
// counting them as judged and the others as not checkable.
template <class Fn> void parsed_pages(const std::vector<std::string>& idx, const FactsMap& F, base::CheckResult& r,
                                      Fn fn) {
  for (const auto& u : idx) {
    const Facts* f = F.get(u);
    if (!f || !f->parsed) {
      ++r.pages_not_checkable;
      continue;
    }
    ++r.pages_judged;
    fn(u, *f);
  }
}

}  // namespace

// Groups pages by the value that key picks from their heads. Pages with an empty value or in
// later_page join no group, so missing titles are not reported as shared.
base::CheckResult shared(const std::vector<std::string>& idx, const FactsMap& F,
                         const std::unordered_set<std::string>& later_page, const HeadsFn& heads_of, const KeyFn& key,
                         std::string_view label) {
  Groups groups;
  std::unordered_map<const std::string*, std::string> value;  // URL -> its key (for the detail)
  for (const auto& u : idx) {
    const Facts* f = F.get(u);
    if (!f) continue;
    std::string v = key(heads_of(u, *f));
    if (v.empty() || later_page.count(u)) continue;
    groups.add(v, u);
    value[&u] = std::move(v);
  }
  base::CheckResult r;
  for (const auto& g : groups.all()) {
    if (g.size() < 2) continue;
    const std::string detail =
        std::string(label) + " shared by " + std::to_string(g.size()) + " HTML pages: " + tx::cut(value[g[0]], 80);
    for (const auto* u : g) r.findings.push_back({*u, detail});
  }
  // The whole size of later_page is subtracted, so it must hold only URLs from idx: 100 pages with
  // 12 later ones give 88 judged.
  r.pages_judged = static_cast<int64_t>(idx.size()) - static_cast<int64_t>(later_page.size());
  r.needs = "raw HTML (page 2 onwards of a paginated series left out)";
  return r;
}

// Works in two passes, because whether a heading is on other pages is known only after every page
// has been counted. A repeat within the page takes precedence over a heading shared with other
// pages.
base::CheckResult du001(const std::vector<std::string>& idx, const FactsMap& F) {
  // Pages by heading: lower-cased H2 text -> the pages carrying it.
  std::unordered_map<std::string_view, int64_t> pages_of;
  base::CheckResult r;
  parsed_pages(idx, F, r, [&](const std::string&, const Facts& f) {
    // The set makes a page count once per heading however often it repeats it, so pages_of holds
    // numbers of pages, not of headings.
    std::unordered_set<std::string_view> seen(f.h2.begin(), f.h2.end());
    for (auto h : seen) ++pages_of[h];
  });
  for (const auto& u : idx) {
    const Facts* f = F.get(u);
    if (!f || !f->parsed) continue;
    std::unordered_map<std::string_view, int> count;
    for (const auto& h : f->h2) ++count[h];
    std::optional<std::string_view> repeated, across;
    // Keeps the first match of each kind in heading order: for a, b, b, a the repeated heading is
    // a.
    for (std::string_view h : f->h2) {
      if (!repeated && count[h] > 1) repeated = h;
      if (!across && pages_of[h] >= 2) across = h;
    }
    if (repeated) {
      r.findings.push_back({u, "H2 \"" + tx::cut(*repeated, 60) + "\" twice on the page"});
    } else if (across) {
      // The page itself is in the count, so a heading on 3 pages is reported as also on 2 others.
      const int64_t n = pages_of[*across] - 1;
      r.findings.push_back({u, "H2 \"" + tx::cut(*across, 60) + "\" also on " + std::to_string(n) +
                                   " other HTML page" + (n == 1 ? "" : "s")});
    }
  }
  // idx ascends and each page has one finding at most: already sorted.
  r.needs = "raw HTML";
  return r;
}

base::CheckResult du003(const std::vector<std::string>& idx, const FactsMap& F) {
  Groups groups;
  base::CheckResult r;
  parsed_pages(idx, F, r, [&](const std::string& u, const Facts& f) {
    // Pages without words would all share the fingerprint of empty text and form one false group.
    // They are left out here but still count as judged, since parsed_pages counts before this
    // call.
    if (f.words) groups.add(std::string(f.text.begin(), f.text.end()), u);
  });
  for (const auto& g : groups.all()) {
    if (g.size() < 2) continue;
    for (size_t i = 0; i < g.size(); ++i)
      r.findings.push_back({*g[i], "same text as " + std::to_string(g.size() - 1) + " other HTML page" +
                                       (g.size() == 2 ? "" : "s") + ": " + others(g, i)});
  }
  r.needs = "raw HTML";
  return r;
}

std::string url_key(std::string_view url) {
  auto p = core::url::split(url);
  // A URL that cannot be split is its own key, with a prefix that keeps it apart from the keys
  // built below.
  if (!p) return std::string(1, '\x03') + std::string(url);
  std::string host = tx::lower(core::url::netloc(*p));
  if (host.rfind("www.", 0) == 0) host.erase(0, 4);
  std::string path = tx::rstrip(tx::lower(p->path), "/");
  // Stripping slashes empties the root path, so it is put back; an address with no path gets the
  // same key as one ending in "/".
  if (path.empty()) path = "/";
  std::vector<std::pair<std::string, std::string>> kept;
  if (p->query)
    for (auto& kv : core::url::form_pairs(*p->query, false))
      if (!tracking().match(kv.first)) kept.push_back(std::move(kv));
  return host + '\0' + path + '\0' + pairs_text(std::move(kept));
}

base::CheckResult du002(const std::vector<std::string>& idx, const FactsMap& F,
                        const std::function<std::string(const std::string&)>& hash_of) {
  Groups groups;
  for (const auto& u : idx) {
    const Facts* f = F.get(u);
    // The fingerprint from the page facts comes first; hash_of is asked only for pages that have
    // none, and a page with neither is left out of the groups.
    std::string print = f && f->tech ? tx::hex(*f->tech) : hash_of(u);
    if (print.empty()) continue;
    // Both parts must agree, so URL variants with different content are not reported, nor is equal
    // content at unrelated addresses.
    groups.add(url_key(u) + '\0' + print, u);
  }
  base::CheckResult r;
  for (const auto& g : groups.all()) {
    if (g.size() < 2) continue;
    for (size_t i = 0; i < g.size(); ++i) r.findings.push_back({*g[i], "same content as " + others(g, i)});
  }
  r.pages_judged = static_cast<int64_t>(idx.size());
  r.needs = "raw HTML (canonical, og:url, nonce and the page's own address left out)";
  return r;
}

base::CheckResult du012(const std::vector<std::string>& idx) {
  Groups groups;
  for (const auto& u : idx) {
    auto p = core::url::split(u);
    if (!p || !p->query) continue;
    auto post = core::url::form_pairs(*p->query, true);
    // A single parameter has no other order.
    if (post.size() < 2) continue;
    // Unlike url_key, host and path are taken as written and tracking parameters stay in, so pages
    // group only when they carry the same full set of pairs.
    groups.add(core::url::netloc(*p) + '\0' + p->path + '\0' + pairs_text(std::move(post)), u);
  }
  base::CheckResult r;
  for (const auto& g : groups.all()) {
    if (g.size() < 2) continue;
    for (size_t i = 0; i < g.size(); ++i)
      r.findings.push_back({*g[i], "same parameters in another order as " + others(g, i)});
  }
  r.pages_judged = static_cast<int64_t>(idx.size());
  r.needs = "URLs";
  return r;
}

}  // namespace checks::duplicates
