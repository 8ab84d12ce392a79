// Links in the answers: whether the answers that name the brand link to the
// site and which site pages an engine's own search found without the answer
// citing them (CO-004), and the other sites the answers cite (CO-027).
#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "checks/answer_engines/rules.h"
#include "core/text.h"
#include "core/url.h"

namespace checks::answer_engines {

namespace tx = core::text;

namespace {

// The page key of a URL: cleaned, its network location replaced by the
// start URL's when it is on the site, then in the crawl's normal form (the
// joined text when that is empty). Site addresses that differ only by
// "www.", port, letter case of the host or utm_ parameters get one key.
class PageKey {
 public:
  PageKey(const Run& r) : r_(r), start_(core::url::split(r.c.start())) {}
  std::string operator()(const std::string& u) const {
    const std::string cleaned = clean(u);
    std::string joined = cleaned;
    if (auto p = core::url::split(cleaned)) {
      if (r_.site.mine(u)) {
        p->has_authority = start_ && start_->has_authority;
        p->has_userinfo = start_ && start_->has_userinfo;
        p->userinfo = start_ ? start_->userinfo : "";
        p->host = start_ ? start_->host : "";
        p->has_port = start_ && start_->has_port;
        p->port = start_ ? start_->port : "";
      }
      if (p->query && p->query->empty()) p->query.reset();
      if (p->fragment && p->fragment->empty()) p->fragment.reset();
      joined = core::url::join(*p);
    }
    std::string key = base::normalize(joined);
    return key.empty() ? joined : key;
  }

 private:
  const Run& r_;
  std::optional<core::url::Parts> start_;
};

}  // namespace

void rule_co004(Run& r) {
  std::string detail = "answers that name the brand link to the site in " + tallies(r, true);
  std::vector<const Answer*> searched;
  for (const auto& a : r.ans)
    if (a.searched) searched.push_back(&a);
  if (searched.empty()) {
    r.put("CO-004", judged_result({{r.home, detail}}, r.n, r.needs));
    return;
  }
  const PageKey page(r);
  std::set<std::string> all_cited;
  std::map<std::string, std::vector<const Answer*>> not_cited;
  for (const Answer* a : searched) {
    std::unordered_set<std::string> mine_cited;
    for (const auto& u : a->citations())
      if (r.site.mine(u)) mine_cited.insert(page(u));
    all_cited.insert(mine_cited.begin(), mine_cited.end());
    for (const auto& f : a->found()) {
      std::string k = page(f);
      // A page this same answer cites is not listed; one another answer
      // cites still is.
      if (!r.site.mine(k) || mine_cited.count(k)) continue;
      not_cited[k].push_back(a);
    }
  }
  detail += "; the site's pages their web searches returned: " + std::to_string(all_cited.size()) + " cited, " +
            std::to_string(not_cited.size()) + " found by the search, not cited";
  std::vector<base::Finding> out = {{r.home, detail}};
  for (const auto& [k, list] : not_cited) {
    std::vector<std::string> who;
    for (size_t i = 0; i < list.size() && i < 3; ++i)
      who.push_back(list[i]->engine() + " to \"" + tx::cut(list[i]->prompt(), 60) + "\"");
    std::string d = "found by the search, not cited, in " + tx::join(who, "; ");
    if (list.size() >= 4) d += " and " + std::to_string(list.size() - 3) + " more";
    out.push_back({k, d + ": the search retrieved it, which does not mean the model read it"});
  }
  r.put("CO-004", judged_result(std::move(out), r.n, r.needs + "; search results kept beside the citations"));
}

void rule_co027(Run& r) {
  std::vector<std::pair<std::string, int64_t>> third;  // host -> count, in first-counted order
  std::unordered_map<std::string, size_t> at;
  std::unordered_set<std::string> pages;
  int64_t total = 0;
  for (const auto& a : r.ans)
    for (const auto& u : a.citations()) {
      if (r.site.mine(u)) continue;
      std::string host = core::url::hostname(u);
      if (host.empty()) host = "(no host)";
      auto [it, fresh] = at.emplace(host, third.size());
      if (fresh) third.emplace_back(host, 0);
      ++third[it->second].second;
      ++total;
      pages.insert(u);
    }
  if (third.empty()) {
    r.put("CO-027", judged_result({}, r.n, r.needs));
    return;
  }
  // Highest counts first; among equal counts the host counted first.
  std::stable_sort(third.begin(), third.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> top;
  for (size_t i = 0; i < third.size() && i < 4; ++i)
    top.push_back(third[i].first + " (" + std::to_string(third[i].second) + ")");
  const std::string detail = "the answers cite other sites " + std::to_string(total) + " times (" +
                             std::to_string(pages.size()) + " pages), most often " + tx::join(top, ", ") +
                             ": is the brand on them?";
  r.put("CO-027", judged_result({{r.home, detail}}, r.n, r.needs));
}

}  // namespace checks::answer_engines
