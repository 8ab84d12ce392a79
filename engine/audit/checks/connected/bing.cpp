// The Bing AI Performance section: citations by day, uncited key pages and
// topics, grounding queries that cite another page than the one whose title
// targets them, the citation share, and the Bing total of the search
// appearance summary.
#include <algorithm>
#include <cmath>
#include <map>

#include "checks/connected/run.h"
#include "checks/connected/title_index.h"
#include "core/number_text.h"
#include "core/text.h"

namespace checks::connected {

namespace {

namespace tx = core::text;

// The result for an absent export: nothing judged, 1 not checkable, and the export named as what
// is needed.
CheckResult missing(const std::string& what) {
  return CheckResult{{}, 0, 1, "Bing AI Performance " + what + " (that export not added)"};
}

std::string cell(const Json& row, const char* name) { return text_of(row, name).value_or(""); }

}  // namespace

// Reads the four exports first, then gives each rule a result from its own export, so one missing
// export leaves the other rules working. The addition to TE-031 comes last and changes a result
// that must already be in r.R.
void bing(Run& r) {
  base::Crawl& c = r.c;
  auto [ok, why] = c.source_status("bing");
  r.why = why;
  // What the rules read of the four exports, row by row in table order.
  // A grounding query: 88 bytes beside its texts' bytes.
  struct Query {
    std::string text, page;  // the query; the cited page's normal form
    std::optional<double> share;
    double citations;
  };
  // An empty citation count means the cell could not be read, which the rules below keep apart
  // from a true 0.
  std::vector<std::pair<std::string, std::optional<double>>> aip, ait, aid;  // key, citations
  std::vector<Query> aiq;
  if (ok) {
    auto citations = [&](std::string_view kind, auto& out) {
      c.each_source("bing", kind, {"citations"},
                    [&](std::string_view k, const Json& row) { out.emplace_back(k, num(row, {"citations"})); });
    };
    citations("ai_page", aip);
    c.each_source("bing", "ai_query", {"page", "url", "citation share", "citations"},
                  [&](std::string_view k, const Json& row) {
                    std::string given = cell(row, "page");
                    // The cited page may stand under either column name; "url" is read only when
                    // "page" is empty.
                    if (given.empty()) given = cell(row, "url");
                    // The page is normalized so that it can be compared with the crawl's URLs in
                    // TE-006.
                    aiq.push_back({std::string(k), base::normalize(given), num(row, {"citation share"}),
                                   num(row, {"citations"}).value_or(0)});
                  });
    citations("ai_topic", ait);
    citations("ai_day", aid);
  }
  // A usable source with no rows in any of the four exports is treated like a missing one, only
  // with its own reason.
  if (!ok || (aip.empty() && aiq.empty() && ait.empty() && aid.empty())) {
    if (ok) r.why = "Bing Webmaster Tools AI Performance (its CSV export, not added)";
    r.fill(BING(), 1, r.why);
    return;
  }

  std::vector<std::string> keys;
  for (const auto& [k, row] : aid) keys.push_back(k);
  // Maps each date text to its day; a text missing from the result could not be read as a date.
  const std::map<std::string, Day> dated = day_of(keys);
  std::vector<std::pair<Day, double>> days;
  for (const auto& [k, n] : aid) {
    auto d = dated.find(k);
    if (d == dated.end()) continue;
    // Days without a readable count are dropped, so the 56 needed below are days that have a
    // figure.
    if (n) days.emplace_back(d->second, *n);
  }
  // The two windows are counted from the end of the list, so it has to be in date order.
  std::sort(days.begin(), days.end());

  // Two windows of 28 days are compared, so fewer than 56 days cannot be judged.
  if (days.size() < 56) {
    r.put("CO-002", CheckResult{{}, 0, 1,
                                "56 days of Bing AI Performance (" + std::to_string(days.size()) + " read from the export" +
                                    (!aid.empty() && dated.empty() ? ", its dates in no format Vekra reads" : "") + ")"});
  } else {
    const size_t n = days.size();
    double a = 0, b = 0;
    // Takes the last 28 entries, and the next loop the 28 before them; with gaps in the export
    // they span more than 28 calendar days.
    for (size_t i = n - 28; i < n; ++i) a += days[i].second;
    for (size_t i = n - 56; i < n - 28; ++i) b += days[i].second;
    CheckResult res{{}, 1, 0, "Bing AI Performance by day"};
    // The first condition also protects the division below. A fall must exceed 30%: 60 citations
    // after 100 is under 70 and is reported as -40%.
    if (b != 0 && a < 0.7 * b)
      res.findings.push_back({r.home, "Bing AI citations: " + tx::whole_thousands(a) + " in the last 28 days, " + tx::whole_thousands(b) +
                                          " in the 28 before (" + tx::format_f((a / b - 1) * 100, 0) + "%)"});
    r.put("CO-002", std::move(res));
  }

  if (aip.empty()) {
    r.put("CO-028", missing("cited pages"));
  } else {
    std::unordered_map<std::string, std::optional<double>> cited;
    // Keys are normalized to match the key pages; if two rows give the same address, the later one
    // counts.
    for (const auto& [k, n] : aip) cited[std::string(r.norm(k))] = n;
    // Key pages that are in the export with a count that cannot be read. They are neither judged
    // nor reported as 0.
    std::set<std::string> unread;
    for (const auto& u : r.key_pages) {
      auto it = cited.find(u);
      if (it != cited.end() && !it->second) unread.insert(u);
    }
    CheckResult res;
    for (const auto& u : r.key_pages) {
      if (unread.count(u)) continue;
      auto it = cited.find(u);
      // Absence from the export counts as 0 citations. Reading the count is valid only because
      // pages without one were skipped just above.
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
    // One entry per topic, the last row winning, and in alphabetical order for the findings.
    std::map<std::string, std::optional<double>> own;
    for (const auto& [k, n] : ait) own[k] = n;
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
    // The indexable pages in ascending URL order, ties going to the first.
    std::vector<const std::string*> pages;
    for (const auto& u : c.indexable()) pages.push_back(&u);
    std::sort(pages.begin(), pages.end(), [](const auto* a, const auto* b) { return *a < *b; });
    std::vector<std::string_view> title_of;
    for (const auto* u : pages) {
      const auto p = c.resp(*u);
      // A page without a response gets an empty title rather than no entry, so that position i
      // means the same page in both lists.
      title_of.push_back(p ? std::string_view(p->title) : std::string_view());
    }
    const TitleIndex titles(title_of);
    std::vector<const Query*> queries;
    // Sorts pointers and leaves aiq in table order; aiq must not change while they are in use.
    for (const auto& q : aiq) queries.push_back(&q);
    std::sort(queries.begin(), queries.end(), [](const auto* a, const auto* b) { return a->text < b->text; });
    CheckResult t6{{}, 0, 0, "Bing AI Performance grounding queries with the cited page"};
    for (const auto* q : queries) {
      const std::string& page = q->page;
      if (page.empty()) continue;
      ++t6.pages_judged;
      const std::vector<std::string> words = distinct_words(q->text);
      // The fewest shared words that make a finding: at least 2 and at
      // least 0.6 times the query's words.
      size_t bar = 2;
      while (static_cast<double>(bar) < 0.6 * static_cast<double>(words.size())) ++bar;
      // For 3 words the bar stays at 2, as 0.6 * 3 = 1.8; for 4 words it is 3, as 0.6 * 4 = 2.4.
      // No title reaching the bar means no finding.
      auto best = titles.best(words, bar);
      if (!best) continue;
      // The index found by TitleIndex is a position in pages, from which the titles were listed.
      const std::string& url = *pages[best->first];
      if (url != page)
        t6.findings.push_back(
            {page, "Bing cites this page for \"" + q->text + "\", which " + url + " targets by its title"});
    }
    // What remains are the queries without a cited page.
    t6.pages_not_checkable = static_cast<int64_t>(aiq.size()) - t6.pages_judged;
    r.put("TE-006", std::move(t6));

    struct Share {
      const std::string* query;
      double share, citations;
    };
    std::vector<Share> share;
    for (const auto& q : aiq)
      if (q.share) share.push_back({&q.text, *q.share, q.citations});
    // Most citations first, then by query text; rows equal in both keep their table order.
    std::stable_sort(share.begin(), share.end(), [](const Share& a, const Share& b) {
      return a.citations != b.citations ? a.citations > b.citations : *a.query < *b.query;
    });
    if (share.empty()) {
      r.put("TE-017", CheckResult{{}, 0, 1, "Bing AI Performance grounding queries (no Citation share column in the export)"});
    } else {
      std::vector<std::string> items;
      // Names at most six queries, those with the most citations.
      for (size_t i = 0; i < share.size() && i < 6; ++i)
        items.push_back("\"" + *share[i].query + "\" " + tx::format_g(share[i].share) + "%");
      // An observation and not a fault: whenever shares exist there is exactly one finding, placed
      // on the home page.
      r.put("TE-017", CheckResult{{{r.home, "Bing citation share by grounding query (observational, Bing says): " +
                                                tx::join(items, ", ")}},
                                  1, 0, "Bing AI Performance grounding queries"});
    }
  }

  // The search appearance summary gains the Bing citation total.
  if (!aid.empty())
    for (auto& [id, v] : r.R) {
      // Only a TE-031 that holds a CheckResult with a finding is extended; otherwise it is left as
      // it was.
      if (id != "TE-031") continue;
      auto* res = std::get_if<CheckResult>(&v);
      if (!res || res->findings.empty()) break;
      double total = 0;
      for (const auto& [d, n] : days) total += n;
      // The new text is built from the first finding before the list is replaced, and that one
      // finding is all that remains.
      res->findings = {{r.home, res->findings[0].detail + "; Bing AI citations " + tx::whole_thousands(total) + " over " +
                                    std::to_string(days.size()) + " days"}};
      break;
    }
}

}  // namespace checks::connected
