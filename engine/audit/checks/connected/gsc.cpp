// The Search Console section: pages with clicks against the crawl, devices,
// impressions, URL Inspection, the key pages in the indexes and the search
// appearances.
#include <algorithm>
#include <functional>
#include <map>

#include "checks/connected/run.h"
#include "core/fs.h"
#include "core/number_text.h"
#include "core/text.h"

namespace checks::connected {

namespace {

namespace tx = core::text;

// Turns the stored Search Console reports into findings and puts a result for each rule into the
// run. The entry point reads the page, device and inspection reports and the live probes into one
// shared Gsc, keyed by normalised URL, then derives the sorted pages with clicks and what is known
// of each. Only then do the rule functions run on that state; shared helpers take a condition or a
// text function from them and do the looping and counting. When the source is not available, no
// report is read and the section's rules are filled with the reason.
struct Live {
  std::optional<int64_t> status;
  std::string redirect_to;
};

// What the rules read of a row of the page report or of the page and
// device report: the clicks as a number and as stored (null when absent),
// the impressions as a number.
struct Clicks {
  double clicks = 0, impressions = 0;
  // Kept beside the number because the messages print the clicks from the stored value, while
  // comparisons use the double.
  Json stored;
  explicit Clicks(const Json& row)
      : clicks(field(row, "clicks")), impressions(field(row, "impressions")), stored(stored_of(row)) {}
  static Json stored_of(const Json& row) {
    if (!row.is_object()) return nullptr;
    auto it = row.find("clicks");
    return it == row.end() ? Json(nullptr) : *it;
  }
};

// The state the rule functions share. It refers to the run and the crawl without owning them, so
// both must outlive it. search_console builds it by position, so a member added or moved here has
// to be matched in that initialiser.
struct Gsc {
  Run& r;
  base::Crawl& c;
  std::unordered_map<std::string, Clicks> pages;
  // Page, then device name in upper case, then that row's clicks. Being ordered, it lets the
  // device rules list their findings by page without a sort.
  std::map<std::string, std::map<std::string, Clicks>> dev;
  std::map<std::string, Json> insp;
  // Answers of the live probes, used for pages with clicks that the crawl has no response for.
  std::unordered_map<std::string, Live> live;
  std::set<std::string> gfailed;
  std::string grefused;
  std::vector<std::string> with_clicks;
  // What the crawl knows of each page of with_clicks (same order), read
  // once for the rules that walk them.
  struct Known {
    // True only for a page the crawl itself has a response for; known below is also true when just
    // a live probe answered.
    bool fetched = false;
    std::string_view canonical;  // the stored canonical of a fetched page
    bool known = false;
    std::optional<int64_t> status;
  };
  std::vector<Known> seen;
  // The inspected pages, taken from the keys of insp and therefore in sorted order.
  std::vector<std::string> checked;

  const Clicks* page_row(const std::string& u) const {
    auto it = pages.find(u);
    return it == pages.end() ? nullptr : &it->second;
  }
  double clicks(const std::string& u) const {
    const Clicks* row = page_row(u);
    return row ? row->clicks : 0;
  }
  // The clicks as stored, with commas ("0" when absent).
  std::string clicks_text(const std::string& u) const {
    const Clicks* row = page_row(u);
    return row ? stored_commas(row->stored) : "0";
  }
  bool known(const std::string& u) const { return c.resp(u) || live.count(u); }
  // The crawl's own response wins over a live probe. An empty result means that no status is at
  // hand, which callers must keep apart from a status that is an error.
  std::optional<int64_t> status(const std::string& u) const {
    if (const auto p = c.resp(u)) return p->status;
    auto it = live.find(u);
    if (it != live.end()) return it->second.status;
    return std::nullopt;
  }
};

// Reads ledger.json's count of addresses still queued or being fetched; 0
// on any failure.
int64_t left_of(const std::string& run) {
  try {
    const Json ledger = core::json::parse(core::fs::read_text(run + "/ledger.json"));
    const Json& states = member(ledger, "states");
    int64_t n = 0;
    // Adds the two states that still wait for an answer: 12 queued and 3 fetching give 15. A state
    // the ledger does not list adds nothing.
    for (const char* k : {"queued", "fetching"}) {
      auto it = states.find(k);
      if (it == states.end()) continue;
      if (!it->is_number()) return 0;  // a count that is no number
      n += static_cast<int64_t>(it->get<double>());
    }
    return n;
  } catch (const std::exception&) {
    return 0;
  }
}

// Runs one condition over the pages with clicks and words the findings. It walks with_clicks and
// seen by the same index, so the two must have equal length and order before it is called.
CheckResult traffic(const Gsc& g, const std::function<bool(const std::string&, const Gsc::Known&)>& cond,
                    const std::string& label) {
  CheckResult res;
  for (size_t i = 0; i < g.with_clicks.size(); ++i) {
    const std::string& u = g.with_clicks[i];
    const Gsc::Known& k = g.seen[i];
    // A page with neither a crawl response nor a live answer cannot be judged; it is counted
    // apart, so it does not pass as a page without the problem.
    if (!k.known) {
      ++res.pages_not_checkable;
      continue;
    }
    ++res.pages_judged;
    if (cond(u, k)) res.findings.push_back({u, label + ", " + g.clicks_text(u) + " clicks in Search Console"});
  }
  res.needs = "Search Console clicks + the crawl (" + g.r.why + ")";
  return res;
}

// Finds pages with clicks on the other device and none on the wanted one. A device without a row
// counts as 0 clicks, the same as a row that says 0.
CheckResult device(const Gsc& g, const std::string& want, const std::string& other) {
  CheckResult res;
  auto clicks_on = [](const std::map<std::string, Clicks>& m, const std::string& d) -> const Clicks* {
    auto it = m.find(d);
    return it == m.end() ? nullptr : &it->second;
  };
  for (const auto& [u, m] : g.dev) {
    const Clicks* o = clicks_on(m, other);
    const Clicks* w = clicks_on(m, want);
    const double oc = o ? o->clicks : 0;
    const double wc = w ? w->clicks : 0;
    // The message reads o without a null check. That holds because a missing row gives oc 0, which
    // stays below the floor as long as MIN_DEVICE_CLICKS is above zero.
    if (oc >= MIN_DEVICE_CLICKS && wc == 0)
      res.findings.push_back(
          {u, "0 " + tx::lower(want) + " clicks, " + stored_commas(o->stored) + " " + tx::lower(other) + " clicks"});
  }
  res.pages_judged = static_cast<int64_t>(g.dev.size());
  res.needs = "Search Console clicks by device, pages with " + std::to_string(MIN_DEVICE_CLICKS) +
              " or more clicks on the other device (" + g.r.why + ")";
  return res;
}

const Json& ix(const Json& rec) { return member(rec, "indexStatusResult"); }

// Flattens the detected items, group by group, into "type: message" texts in stored order. Only
// issues of severity ERROR are kept, so warnings do not reach the rules that call this.
std::vector<std::string> rich_errors(const Json& rec) {
  std::vector<std::string> out;
  for (const auto& group : list_of(member(rec, "richResultsResult"), "detectedItems"))
    for (const auto& item : list_of(group, "items"))
      for (const auto& issue : list_of(item, "issues"))
        if (text_of(issue, "severity").value_or("") == "ERROR")
          out.push_back(text_of(group, "richResultType").value_or("") + ": " +
                        text_of(issue, "issueMessage").value_or(""));
  return out;
}

using TextFn = std::function<std::string(const std::string&, const Json&)>;

// Applies a text function to the inspected pages of a pool. An empty text means no finding, but
// the page still counts as judged; a page without an inspection record is skipped uncounted.
CheckResult verdicts(const Gsc& g, const TextFn& fn, const std::vector<std::string>& pool) {
  CheckResult res;
  for (const auto& u : pool) {
    auto it = g.insp.find(u);
    if (it == g.insp.end()) continue;
    ++res.pages_judged;
    std::string t = fn(u, it->second);
    if (!t.empty()) res.findings.push_back({u, std::move(t)});
  }
  // Counts against all indexable pages, not the pool. Inspected pages need not be indexable, so
  // the difference can fall below zero: 3 indexable and 5 judged would give -2, which is held at
  // 0.
  res.pages_not_checkable = std::max<int64_t>(0, static_cast<int64_t>(g.c.indexable().size()) - res.pages_judged);
  res.needs = "Search Console URL Inspection of " + std::to_string(g.checked.size()) + " pages (" + g.r.why + ")";
  return res;
}

// Falls back to the raw verdict when it has no label, so the message still names it.
std::string label_of(const std::string& verdict) {
  auto l = verdict_label(verdict);
  return l ? std::string(*l) : verdict;
}

// Puts the rules that rest on clicks, devices and impressions. Most go through traffic and so need
// g.seen filled; the robots.txt, orphan and impressions rules loop themselves because they count
// their judged pages differently.
void traffic_rules(Gsc& g) {
  Run& r = g.r;
  base::Crawl& c = g.c;
  r.put("OR-003", traffic(
                      g,
                      [&](const std::string& u, const Gsc::Known& k) {
                        // A page known only from a live probe has no canonical here, and an absent
                        // canonical points nowhere else, so both leave before the comparison.
                        if (!k.fetched || k.status != 200 || k.canonical.empty()) return false;
                        // Compared in the crawl's normal form, so a self-canonical that
                        // differs in host case or default port is no finding.
                        return norm_or(k.canonical) != u;
                      },
                      "canonicalized"));

  CheckResult o4;
  for (const auto& u : g.with_clicks)
    if (c.internal(u) && c.disallowed(u))
      o4.findings.push_back({u, "disallowed by robots.txt, " + g.clicks_text(u) + " clicks in Search Console"});
  // Every page with clicks counts as judged: the robots.txt test needs no answer from the page, so
  // pages with an unknown status are not set aside.
  o4.pages_judged = static_cast<int64_t>(g.with_clicks.size());
  o4.needs = "Search Console clicks + robots.txt (" + r.why + ")";
  r.put("OR-004", std::move(o4));

  r.put("OR-005", traffic(
                      g, [&](const std::string&, const Gsc::Known& k) { return k.status == 403; }, "answers 403"));
  r.put(
      "OR-008",
      traffic(
          g, [&](const std::string& u, const Gsc::Known& k) { return k.status == 200 && c.is_html(u) && c.noindex(u); },
          "noindex"));
  r.put("OR-009", traffic(
                      g,
                      [&](const std::string&, const Gsc::Known& k) {
                        // A missing status becomes 0 and falls outside the range. 403 is left to
                        // OR-005, so one page is not reported by both rules: 404 and 410 land
                        // here, 403 there.
                        const int64_t s = k.status.value_or(0);
                        return s >= 400 && s < 500 && s != 403;
                      },
                      "answers 4xx"));
  r.put("OR-014", traffic(
                      g,
                      [&](const std::string&, const Gsc::Known& k) {
                        const int64_t s = k.status.value_or(0);
                        return s >= 300 && s < 400;
                      },
                      "redirects"));

  // Orphan pages: judged only on a full link graph of a finished crawl.
  const int64_t left = left_of(c.run);
  const std::string partial = base::partial_graph(c);
  const int64_t wc = static_cast<int64_t>(g.with_clicks.size());
  // With links missing, a partial graph or addresses still waiting, a page could look unlinked
  // just because its linking page was not read. The rule then reports itself as not checkable
  // instead of listing orphans.
  if (c.has_links() && partial.empty() && left == 0) {
    CheckResult o12;
    // Normalised like the page keys, so the start page is recognised and left out; it may well
    // have no internal link to it.
    const std::string start = base::normalize(c.start());
    for (size_t i = 0; i < g.with_clicks.size(); ++i) {
      const std::string& u = g.with_clicks[i];
      // An empty status still allows a finding, as the page has clicks and no known error. Any
      // status other than 200 rules it out, which leaves redirects and errors to the rules above.
      const std::optional<int64_t>& s = g.seen[i].status;
      if (c.internal(u) && c.inlinks(u) == 0 && u != start && (!s || *s == 200))
        o12.findings.push_back({u, "no internal link reaches it, " + g.clicks_text(u) + " clicks in Search Console"});
    }
    o12.pages_judged = wc;
    o12.needs = "Search Console clicks + links (" + r.why + ")";
    r.put("OR-012", std::move(o12));
  } else {
    const std::string reason =
        left ? " (this crawl stopped with " + tx::group_thousands(left) +
                   " addresses not fetched: the pages that link to them may be among them)"
             : " (" + partial + ")";
    // With no clicked page the count is still 1, so the result does not read as though nothing was
    // left unchecked.
    r.put("OR-012", CheckResult{{}, 0, wc ? wc : 1, "links of a full crawl" + reason});
  }

  if (g.gfailed.count("page-device")) {
    // Both device rules rest on the same report, so when it failed they share one result.
    CheckResult shared{{}, 0, wc ? wc : 1, "Search Console clicks by device (" + g.grefused + ") (" + r.why + ")"};
    r.put("OR-018", shared);
    r.put("OR-010", shared);
  } else {
    r.put("OR-018", device(g, "DESKTOP", "MOBILE"));
    r.put("OR-010", device(g, "MOBILE", "DESKTOP"));
  }

  const auto& idx = c.indexable();
  std::vector<std::string> sorted_idx(idx.begin(), idx.end());
  // Findings follow this order, so the copy is sorted unless the crawl's list already is.
  if (!std::is_sorted(sorted_idx.begin(), sorted_idx.end())) std::sort(sorted_idx.begin(), sorted_idx.end());
  // A capped export proves nothing about a page it lacks. Judging it would report indexable pages
  // beyond the cap as missing, so the whole rule is set aside.
  if (setting_set(c, "source_gsc_capped")) {
    const int64_t ni = static_cast<int64_t>(idx.size());
    r.put("OR-022", CheckResult{{}, 0, ni ? ni : 1,
                                "every page of Search Console's page report (the imported export stops at its 1,000 "
                                "rows: export with the API, BigQuery or Looker Studio for all of them) (" +
                                    r.why + ")"});
  } else {
    CheckResult o22;
    for (const auto& u : sorted_idx) {
      // No row and a row with 0 impressions are treated alike.
      const Clicks* row = g.page_row(u);
      if (!row || row->impressions == 0)
        o22.findings.push_back({u, "indexable, not in Search Console's page report for the date range (on a large "
                                   "site Search Console can leave out pages with few impressions)"});
    }
    o22.pages_judged = static_cast<int64_t>(idx.size());
    o22.needs = "Search Console impressions (" + r.why + ")";
    r.put("OR-022", std::move(o22));
  }
}

void inspection_rules(Gsc& g) {
  Run& r = g.r;
  base::Crawl& c = g.c;
  // The inspected pages that are also indexable. OR-007, OR-016 and OR-025 use this narrower pool,
  // since a page kept out of the index on purpose is no finding there; the AMP and rich result
  // rules take every inspected page.
  std::vector<std::string> wanted;
  for (const auto& u : g.checked)
    if (c.is_indexable(u)) wanted.push_back(u);

  r.put("OR-001", verdicts(g, [](const std::string&, const Json& rec) -> std::string {
          const Json& amp = member(rec, "ampResult");
          if (text_of(amp, "verdict").value_or("") != "FAIL") return "";
          std::vector<std::string> msgs;
          for (const auto& issue : list_of(amp, "issues"))
            if (text_of(issue, "severity").value_or("") == "ERROR") msgs.push_back(text_of(issue, "issueMessage").value_or(""));
          return "AMP verdict FAIL: " + tx::cut(tx::join(msgs, "; "), 180);
        }, g.checked));
  r.put("OR-015", verdicts(g, [](const std::string&, const Json& rec) -> std::string {
          if (text_of(member(rec, "richResultsResult"), "verdict").value_or("") != "FAIL") return "";
          return "rich result verdict FAIL: " + tx::cut(tx::join(rich_errors(rec), "; "), 180);
        }, g.checked));
  r.put("OR-007", verdicts(g, [](const std::string&, const Json& rec) -> std::string {
          // Reports any verdict that is present and not PASS. It overlaps with OR-016, which
          // accepts only FAIL and NEUTRAL: a FAIL page appears in both, a PARTIAL one only here.
          const std::string v = text_of(ix(rec), "verdict").value_or("");
          if (v.empty() || v == "PASS") return "";
          return "indexable, but URL Inspection says " + label_of(v) + ": " +
                 text_of(ix(rec), "coverageState").value_or("");
        }, wanted));
  r.put("OR-016", verdicts(g, [](const std::string&, const Json& rec) -> std::string {
          const std::string v = text_of(ix(rec), "verdict").value_or("");
          if (v != "FAIL" && v != "NEUTRAL") return "";
          return "not on Google (" + label_of(v) + "): " + text_of(ix(rec), "coverageState").value_or("");
        }, wanted));
  r.put("OR-017", verdicts(g, [](const std::string&, const Json& rec) -> std::string {
          if (text_of(ix(rec), "verdict").value_or("") != "PASS") return "";
          const bool amp = text_of(member(rec, "ampResult"), "verdict").value_or("") == "FAIL";
          // Read without regard to the rich result verdict, so an indexed page with a single ERROR
          // issue is reported here even when OR-015, which asks for FAIL, passes it.
          const std::vector<std::string> rich = rich_errors(rec);
          if (!amp && rich.empty()) return "";
          std::vector<std::string> parts;
          if (amp) parts.push_back("AMP errors");
          if (!rich.empty()) parts.push_back("rich result errors: " + tx::cut(rich[0], 100));
          return "on Google, with " + tx::join(parts, "; ");
        }, g.checked));
  r.put("OR-025", verdicts(g, [](const std::string&, const Json& rec) -> std::string {
          const std::string user = text_of(ix(rec), "userCanonical").value_or("");
          const std::string google = text_of(ix(rec), "googleCanonical").value_or("");
          // Needs both canonicals, and compares them normalised so that a mere difference in
          // spelling is no finding. The message shows them as stored.
          if (user.empty() || google.empty() || base::normalize(user) == base::normalize(google)) return "";
          return "you declare " + user + ", Google chose " + google;
        }, wanted));
}

// Judges the key pages against Google's inspection and, when its statistics are at hand, Bing's.
// Bing is optional: without it the rule still runs on Google alone and says so in its needs text.
void key_page_rule(Gsc& g) {
  Run& r = g.r;
  base::Crawl& c = g.c;
  auto [okb, whyb] = c.source_status("bing");
  std::unordered_map<std::string, double> bpages;  // page -> its impressions
  if (okb)
    c.each_source("bing", "page", {"impressions"}, [&](std::string_view k, const Json& row) {
      bpages[std::string(r.norm(k))] = field(row, "impressions");
    });
  // An available source that yields no rows is treated as unavailable. Otherwise every inspected
  // key page would be reported for having no Bing impressions.
  if (okb && bpages.empty()) {
    okb = false;
    whyb = "Bing Webmaster Tools page statistics (none read: no API key, or Bing refused it)";
  }
  // A plain copy for the lambda below, because okb is a structured binding, which lambdas could
  // not capture before C++20.
  const bool use_bing = okb;
  auto te014 = [&](const std::string& u, const Json& rec) -> std::string {
    std::vector<std::string> bits;
    const std::string v = text_of(ix(rec), "verdict").value_or("");
    // Unlike OR-007, a missing verdict counts as not indexed here. The text in brackets falls back
    // from the coverage state to the verdict and then to "None".
    if (v != "PASS") {
      std::string state = text_of(ix(rec), "coverageState").value_or("");
      if (state.empty()) state = text_of(ix(rec), "verdict").value_or("");
      if (state.empty()) state = "None";
      // The severity step below searches the finished detail for the words "not indexed in
      // Google". Change them in both places, or findings about Google would be lowered to review.
      bits.push_back("not indexed in Google (" + state + ")");
    }
    if (use_bing) {
      auto it = bpages.find(u);
      if (it == bpages.end() || it->second == 0)
        bits.push_back(
            "no Bing impressions in Bing's page statistics (they count traffic, not the index: check it in Bing's "
            "URL Inspection)");
    }
    return bits.empty() ? "" : "key page: " + tx::join(bits, "; ");
  };
  std::vector<std::string> pool;
  for (const auto& u : r.key_pages)
    if (g.insp.count(u)) pool.push_back(u);
  CheckResult v = verdicts(g, te014, pool);
  // A key page whose only problem is Bing is a finding to review.
  for (auto& f : v.findings)
    if (f.detail.find("not indexed in Google") == std::string::npos) f.severity = "review";
  // Replaces the count verdicts made against the indexable pages, since this rule is about key
  // pages only: 5 key pages with 3 inspected leave 2 not checkable.
  v.pages_not_checkable = static_cast<int64_t>(r.key_pages.size()) - v.pages_judged;
  v.needs += use_bing ? "; Bing Webmaster Tools page statistics" : "; Bing not judged: " + whyb;
  v.needs += "; Perplexity is not sampled";
  r.put("TE-014", std::move(v));
}

// Reports the site's search appearances as one finding on the home page. A failed query gives a
// result that is not checkable, while an empty report counts as judged with no finding.
void appearance_rule(Gsc& g) {
  Run& r = g.r;
  const auto& ap = g.c.source("gsc", "appearance", {"impressions", "clicks"});
  if (g.gfailed.count("appearance")) {
    r.put("TE-031", CheckResult{{}, 0, 1, "Search Console search appearance (" + g.grefused + ") (" + r.why + ")"});
    return;
  }
  CheckResult res{{}, 1, 0, "Search Console search appearance (" + r.why + ")"};
  if (!ap.empty()) {
    // Pointers into the report, so that sorting moves no JSON; ap has to stay in place while they
    // are used.
    std::vector<const std::pair<std::string, Json>*> rows;
    for (const auto& item : ap) rows.push_back(&item);
    // Most impressions first, and equal ones keep the report's order. The loop below then takes at
    // most five.
    std::stable_sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) {
      return field(a->second, "impressions") > field(b->second, "impressions");
    });
    std::vector<std::string> items;
    const Json zero = 0;
    for (size_t i = 0; i < rows.size() && i < 5; ++i) {
      const Json& row = rows[i]->second;
      auto stored = [&](const char* k) {
        // A row that is no object, a missing member and a null one all print as zero.
        auto it = row.is_object() ? row.find(k) : row.end();
        return it == row.end() || it->is_null() ? stored_commas(zero) : stored_commas(*it);
      };
      items.push_back(rows[i]->first + " " + stored("impressions") + " impressions and " + stored("clicks") +
                      " clicks");
    }
    res.findings.push_back({r.home, "search appearances in the date range: " + tx::join(items, ", ")});
  }
  r.put("TE-031", std::move(res));
}

}  // namespace

// The section's entry point. The reports are read first, then with_clicks, seen and checked are
// derived from them, and the rules run last. r.why is set before the early return because the
// rules quote it in their texts.
void search_console(Run& r) {
  base::Crawl& c = r.c;
  auto [ok, why] = c.source_status("gsc");
  r.why = why;
  if (!ok) {
    r.fill(GSC(), r.html_or_1, why);
    return;
  }
  Gsc g{r, c, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  g.gfailed = names_of(c, "source_gsc_failed");
  g.grefused = setting_set(c, "source_gsc_file") ? "not in the imported file" : "Search Console refused the query";
  c.each_source("gsc", "page", {"clicks", "impressions"}, [&](std::string_view k, const Json& row) {
    // Replaces on a repeated key, so when two rows normalise to one URL the later row stands and
    // their clicks are not added up.
    g.pages.insert_or_assign(std::string(r.norm(k)), Clicks(row));
  });
  c.each_source("gsc", "page_device", {"clicks"}, [&](std::string_view k, const Json& row) {
    // The key is a URL, a bar and a device. Splitting at the last bar keeps a bar inside the URL:
    // "/x|y|mobile" gives "/x|y" and, after upper-casing, "MOBILE". Without a bar the device is
    // empty and matches neither device rule.
    const size_t bar = k.rfind('|');
    const std::string_view url = bar == std::string_view::npos ? k : k.substr(0, bar);
    const std::string_view dev = bar == std::string_view::npos ? "" : k.substr(bar + 1);
    g.dev[std::string(r.norm(url))].insert_or_assign(tx::upper(dev), Clicks(row));
  });
  c.each_source("gsc", "inspection", {"indexStatusResult", "ampResult", "richResultsResult"},
                [&](std::string_view k, const Json& row) { g.insp[std::string(r.norm(k))] = row; });
  for (const auto& p : c.probes()) {
    // A probe without a status, or with status 0, is left out, so its page stays unknown and is
    // counted as not checkable unless the crawl has a response for it.
    if (p.purpose != "search console page" || !p.status || *p.status == 0) continue;
    g.live[std::string(r.norm(p.url))] = Live{p.status, p.redirect_to.value_or("")};
  }
  for (const auto& [u, row] : g.pages)
    if (row.clicks > 0) g.with_clicks.push_back(u);
  // The pages come from an unordered map, so sorting fixes the order of the findings. It must
  // happen before seen is filled, which follows this order entry by entry.
  std::sort(g.with_clicks.begin(), g.with_clicks.end());
  for (const auto& u : g.with_clicks) {
    const auto p = c.resp(u);
    g.seen.push_back({p.has_value(), p ? p->canonical : std::string_view(), g.known(u), g.status(u)});
  }
  for (const auto& [u, rec] : g.insp) g.checked.push_back(u);

  traffic_rules(g);
  inspection_rules(g);
  key_page_rule(g);
  appearance_rule(g);
}

}  // namespace checks::connected
