// The Bing AI Performance section: citations by day, uncited key pages and
// topics, grounding queries that cite another page than the one whose title
// targets them, the citation share, and the Bing total of the search
// appearance summary.
#include <algorithm>
#include <cmath>
#include <map>

#include "checks/connected/run.h"
#include "core/number_text.h"
#include "core/text.h"

namespace checks::connected {

namespace {

namespace tx = core::text;

CheckResult missing(const std::string& what) {
  return CheckResult{{}, 0, 1, "Bing AI Performance " + what + " (that export not added)"};
}

// The indexable pages' title words, with the pages of each word, so that a
// query meets only the pages that share a word with it.
struct Titles {
  std::vector<const std::string*> pages;  // ascending URL order
  std::unordered_map<std::string, std::vector<uint32_t>> pages_of;  // word -> page indexes, ascending

  explicit Titles(base::Crawl& c) {
    std::vector<const std::string*> idx;
    for (const auto& u : c.indexable()) idx.push_back(&u);
    std::sort(idx.begin(), idx.end(), [](const auto* a, const auto* b) { return *a < *b; });
    pages = std::move(idx);
    for (uint32_t i = 0; i < pages.size(); ++i) {
      const base::Resp* p = c.resp(*pages[i]);
      std::vector<std::string> words = tx::split(tx::lower(p ? p->title : std::string()));
      std::sort(words.begin(), words.end());
      words.erase(std::unique(words.begin(), words.end()), words.end());
      for (auto& w : words) pages_of[std::move(w)].push_back(i);
    }
  }

  // The page that shares most words with the query's words (the first in
  // URL order among equals) and the number shared, when some page shares
  // at least two; pages sharing fewer never pass the rule's bar.
  std::optional<std::pair<uint32_t, size_t>> best(const std::vector<std::string>& words) const {
    std::vector<const std::vector<uint32_t>*> lists;
    for (const auto& w : words) {
      auto it = pages_of.find(w);
      if (it != pages_of.end()) lists.push_back(&it->second);
    }
    if (lists.size() < 2) return std::nullopt;
    // A page that shares two words or more is in some list other than the
    // longest: count over those, and look the longest up by search. The
    // counts are by page index in an array kept between queries (a query's
    // lists can hold a large share of the site's pages), cleared through
    // the pages it touched.
    std::sort(lists.begin(), lists.end(), [](const auto* a, const auto* b) { return a->size() < b->size(); });
    const std::vector<uint32_t>& longest = *lists.back();
    if (count_.size() != pages.size()) count_.assign(pages.size(), 0);
    touched_.clear();
    for (size_t i = 0; i + 1 < lists.size(); ++i)
      for (uint32_t p : *lists[i])
        if (count_[p]++ == 0) touched_.push_back(p);
    std::optional<std::pair<uint32_t, size_t>> top;
    for (uint32_t p : touched_) {
      const size_t shared = count_[p] + (std::binary_search(longest.begin(), longest.end(), p) ? 1 : 0);
      count_[p] = 0;
      if (shared < 2) continue;
      if (!top || shared > top->second || (shared == top->second && p < top->first)) top = {p, shared};
    }
    return top;
  }

 private:
  mutable std::vector<uint32_t> count_;    // by page index; zero between queries
  mutable std::vector<uint32_t> touched_;  // the pages whose count this query raised
};

std::string cell(const Json& row, const char* name) { return text_of(row, name).value_or(""); }

}  // namespace

void bing(Run& r) {
  base::Crawl& c = r.c;
  auto [ok, why] = c.source_status("bing");
  r.why = why;
  static const base::Crawl::Keyed<Json> none;
  const auto& aip = ok ? c.source("bing", "ai_page") : none;
  const auto& aiq = ok ? c.source("bing", "ai_query") : none;
  const auto& ait = ok ? c.source("bing", "ai_topic") : none;
  const auto& aid = ok ? c.source("bing", "ai_day") : none;
  if (!ok || (aip.empty() && aiq.empty() && ait.empty() && aid.empty())) {
    if (ok) r.why = "Bing Webmaster Tools AI Performance (its CSV export, not added)";
    r.fill(BING(), 1, r.why);
    return;
  }

  std::vector<std::string> keys;
  for (const auto& [k, row] : aid) keys.push_back(k);
  const std::map<std::string, Day> dated = day_of(keys);
  std::vector<std::pair<Day, double>> days;
  for (const auto& [k, row] : aid) {
    auto d = dated.find(k);
    if (d == dated.end()) continue;
    if (auto n = num(row, {"citations"})) days.emplace_back(d->second, *n);
  }
  std::sort(days.begin(), days.end());

  if (days.size() < 56) {
    r.put("CO-002", CheckResult{{}, 0, 1,
                                "56 days of Bing AI Performance (" + std::to_string(days.size()) + " read from the export" +
                                    (!aid.empty() && dated.empty() ? ", its dates in no format Vekra reads" : "") + ")"});
  } else {
    const size_t n = days.size();
    double a = 0, b = 0;
    for (size_t i = n - 28; i < n; ++i) a += days[i].second;
    for (size_t i = n - 56; i < n - 28; ++i) b += days[i].second;
    CheckResult res{{}, 1, 0, "Bing AI Performance by day"};
    if (b != 0 && a < 0.7 * b)
      res.findings.push_back({r.home, "Bing AI citations: " + tx::whole_thousands(a) + " in the last 28 days, " + tx::whole_thousands(b) +
                                          " in the 28 before (" + tx::format_f((a / b - 1) * 100, 0) + "%)"});
    r.put("CO-002", std::move(res));
  }

  if (aip.empty()) {
    r.put("CO-028", missing("cited pages"));
  } else {
    std::unordered_map<std::string, std::optional<double>> cited;
    for (const auto& [k, row] : aip) cited[norm_or(k)] = num(row, {"citations"});
    std::set<std::string> unread;
    for (const auto& u : r.key_pages) {
      auto it = cited.find(u);
      if (it != cited.end() && !it->second) unread.insert(u);
    }
    CheckResult res;
    for (const auto& u : r.key_pages) {
      if (unread.count(u)) continue;
      auto it = cited.find(u);
      if (it == cited.end() || *it->second == 0)
        res.findings.push_back({u, "key page with 0 Bing AI citations in the export's date range"});
    }
    res.pages_judged = static_cast<int64_t>(r.key_pages.size() - unread.size());
    res.pages_not_checkable = static_cast<int64_t>(unread.size());
    res.needs = "Bing AI Performance cited pages";
    if (!unread.empty())
      res.needs += " (" + std::to_string(unread.size()) +
                   " key pages with a citation count Vekra cannot read, such as a range)";
    r.put("CO-028", std::move(res));
  }

  if (ait.empty()) {
    r.put("CO-034", missing("topics"));
  } else {
    std::map<std::string, std::optional<double>> own;
    for (const auto& [k, row] : ait) own[k] = num(row, {"citations"});
    CheckResult res{{}, 0, 0, "Bing AI Performance topics with the site's own citations (approximate, Bing says)"};
    for (const auto& [t, n] : own) {
      if (!n) {
        ++res.pages_not_checkable;
        continue;
      }
      ++res.pages_judged;
      if (*n == 0) res.findings.push_back({r.home, "topic \"" + t + "\": 0 citations of the site in Bing's topic export"});
    }
    r.put("CO-034", std::move(res));
  }

  if (aiq.empty()) {
    r.put("TE-006", missing("grounding queries"));
    r.put("TE-017", missing("grounding queries"));
  } else {
    const Titles titles(c);
    std::vector<const std::pair<std::string, Json>*> queries;
    for (const auto& item : aiq) queries.push_back(&item);
    std::sort(queries.begin(), queries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    CheckResult t6{{}, 0, 0, "Bing AI Performance grounding queries with the cited page"};
    for (const auto* q : queries) {
      std::string given = cell(q->second, "page");
      if (given.empty()) given = cell(q->second, "url");
      const std::string page = base::normalize(given);
      if (page.empty()) continue;
      ++t6.pages_judged;
      std::vector<std::string> words = tx::split(tx::lower(q->first));
      std::sort(words.begin(), words.end());
      words.erase(std::unique(words.begin(), words.end()), words.end());
      auto best = titles.best(words);
      if (!best) continue;
      const std::string& url = *titles.pages[best->first];
      if (url != page && static_cast<double>(best->second) >= std::max(2.0, 0.6 * static_cast<double>(words.size())))
        t6.findings.push_back(
            {page, "Bing cites this page for \"" + q->first + "\", which " + url + " targets by its title"});
    }
    t6.pages_not_checkable = static_cast<int64_t>(aiq.size()) - t6.pages_judged;
    r.put("TE-006", std::move(t6));

    struct Share {
      const std::string* query;
      double share, citations;
    };
    std::vector<Share> share;
    for (const auto& [k, row] : aiq)
      if (auto s = num(row, {"citation share"})) share.push_back({&k, *s, num(row, {"citations"}).value_or(0)});
    std::stable_sort(share.begin(), share.end(), [](const Share& a, const Share& b) {
      return a.citations != b.citations ? a.citations > b.citations : *a.query < *b.query;
    });
    if (share.empty()) {
      r.put("TE-017", CheckResult{{}, 0, 1, "Bing AI Performance grounding queries (no Citation share column in the export)"});
    } else {
      std::vector<std::string> items;
      for (size_t i = 0; i < share.size() && i < 6; ++i)
        items.push_back("\"" + *share[i].query + "\" " + tx::format_g(share[i].share) + "%");
      r.put("TE-017", CheckResult{{{r.home, "Bing citation share by grounding query (observational, Bing says): " +
                                                tx::join(items, ", ")}},
                                  1, 0, "Bing AI Performance grounding queries"});
    }
  }

  // The search appearance summary gains the Bing citation total.
  if (!aid.empty())
    for (auto& [id, v] : r.R) {
      if (id != "TE-031") continue;
      auto* res = std::get_if<CheckResult>(&v);
      if (!res || res->findings.empty()) break;
      double total = 0;
      for (const auto& [d, n] : days) total += n;
      res->findings = {{r.home, res->findings[0].detail + "; Bing AI citations " + tx::whole_thousands(total) + " over " +
                                    std::to_string(days.size()) + " days"}};
      break;
    }
}

}  // namespace checks::connected
