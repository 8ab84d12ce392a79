// Two crawls side by side: the redirect map from an old site to a new one
// (optionally checked against a later crawl) and the page-by-page
// difference report, each written as a CSV file to the Downloads folder.
#include "vekra_reports/vekra_reports.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/csv.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_reports {

namespace fs = std::filesystem;
using core::Json;
using core::json::truthy;
using vekra_paths::host_of;

std::vector<CrawlPage> crawl_pages(const std::string& runs, const std::string& run) {
  auto db = core::sqlite::open_ro((fs::path(report_folder(runs, run)) / "crawl.sqlite").string());
  std::vector<CrawlPage> out;
  // The columns are taken by number and fill CrawlPage in the order of its fields, so the query
  // and the struct have to change together. A missing status stays empty, while missing texts
  // become "".
  auto st = vekra_crawldb::pages::answers(db);
  while (st.step())
    out.push_back(CrawlPage{st.text(0), st.opt_int64(1), st.opt_text(2).value_or(""), st.opt_text(3).value_or(""),
                            st.opt_text(4).value_or(""), st.opt_text(5).value_or(""), st.opt_text(6).value_or(""),
                            st.opt_text(7).value_or(""), st.opt_text(8).value_or("")});
  return out;
}

std::string path_key(std::string_view url) {
  auto parts = core::url::split(url);
  std::string path = parts ? parts->path : std::string(url);
  std::string query = parts ? parts->query.value_or("") : std::string();
  while (!path.empty() && path.back() == '/') path.pop_back();
  // The root path has lost its only slash by now; "/" is put back so that "" and "/" share one
  // key.
  if (path.empty()) path = "/";
  if (!query.empty()) path += "?" + query;
  return path;
}

// A test of the beginning, so "text/html; charset=utf-8" passes too.
bool good_html(const CrawlPage& p) { return p.status && *p.status == 200 && p.ctype.rfind("text/html", 0) == 0; }

// "noindex" counts anywhere in the value, but "none" only when it is the whole value, so that the
// letters inside another word do not match.
bool noidx(const CrawlPage& p) {
  const std::string r = core::text::lower(p.robots);
  return r.find("noindex") != std::string::npos || core::text::strip(r) == "none";
}

// Turns text into the set of its telling words: "Our 2024 Red-Shoes page" gives red and shoes,
// because "our" and "page" are stop words and 2024 is only digits. A set, so repeats do not weigh
// more.
std::set<std::string> toks(std::string_view text) {
  static const std::unordered_set<std::string> STOPW = [] {
    std::unordered_set<std::string> s;
    for (auto& w : core::text::split(
             "a an and the of to in for on with by at from or is are be your our you we it this that www com html htm "
             "php aspx index page pages en us"))
      s.insert(w);
    return s;
  }();
  const std::string low = core::text::lower(text);
  std::set<std::string> out;
  std::string cur;
  auto flush = [&] {
    if (cur.size() >= 2 && !STOPW.count(cur) && !core::text::is_digits(cur)) out.insert(cur);
    cur.clear();
  };
  // Each byte other than a to z and 0 to 9 ends a word, the bytes of accented letters included.
  for (char c : low) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) cur.push_back(c);
    else flush();
  }
  // The last word has no separator after it and would be lost without this call.
  flush();
  return out;
}

// Shared words divided by all distinct words: {red, shoes} and {red, boots} share 1 of 3, which
// gives 0.33. An empty side gives 0, so two missing titles do not count as alike and nothing is
// divided by zero.
double sim(const std::set<std::string>& a, const std::set<std::string>& b) {
  if (a.empty() || b.empty()) return 0.0;
  size_t both = 0;
  for (const auto& w : a) both += b.count(w);
  return static_cast<double>(both) / static_cast<double>(a.size() + b.size() - both);
}

namespace {

// Unlike path_key it gives "" for a URL that cannot be split, so such a URL adds no words.
std::string url_path(const std::string& url) {
  auto p = core::url::split(url);
  return p ? p->path : std::string();
}

// nearbyint follows the current rounding mode, by default ties to even: 0.125 becomes 12.5, then
// 12, then 0.12.
double round2(double x) { return std::nearbyint(x * 100) / 100; }

}  // namespace

// Gives one row per old page, by the first rule that holds: the same path key, then the new page
// with the most similar words, then the nearest folder above it. The word index inv picks the few
// new pages worth scoring, so that not each old page is scored against each new one.
std::vector<RedirectMatch> match_redirects(const std::vector<CrawlPage>& old_pages,
                                           const std::vector<CrawlPage>& new_pages) {
  using Set = std::set<std::string>;
  std::unordered_map<std::string, std::string> bypath;
  // When new pages share a path key, the last one is the target.
  for (const auto& p : new_pages) bypath[path_key(p.url)] = p.url;
  std::unordered_map<std::string, size_t> odf;
  for (const auto& p : old_pages) {
    // Title and H1 are joined in one set first, so a word counts once per page however often it
    // stands there.
    Set u = toks(p.title);
    for (auto& w : toks(p.h1)) u.insert(w);
    for (const auto& w : u) ++odf[w];
  }
  // A word is common when it is on more than 20 pages and on more than a fifth of them: the limit
  // is 20 for 50 pages and 200 for 1000. The floor keeps small sites from losing their useful
  // words.
  const double old_limit = std::max(20.0, 0.2 * static_cast<double>(old_pages.size()));
  std::unordered_set<std::string> old_common;
  for (const auto& [w, n] : odf)
    if (static_cast<double>(n) > old_limit) old_common.insert(w);
  struct Feat {
    // The words of the URL path, the title and the H1, kept apart because each is scored by
    // itself.
    Set a, b, c;
  };
  std::unordered_map<std::string, Feat> feat;
  std::unordered_map<std::string, std::vector<std::string>> inv;
  for (const auto& p : new_pages) {
    Feat f{toks(url_path(p.url)), toks(p.title), toks(p.h1)};
    // Joined before f is moved into the map on the line below, after which f can no longer be
    // read.
    Set u = f.a;
    u.insert(f.b.begin(), f.b.end());
    u.insert(f.c.begin(), f.c.end());
    // A URL met again replaces its features but is not listed in inv again, as that would give it
    // two votes for one word.
    auto [it, fresh] = feat.insert_or_assign(p.url, std::move(f));
    (void)it;
    if (fresh)
      for (const auto& w : u) inv[w].push_back(p.url);
  }
  const double new_limit = std::max(20.0, 0.2 * static_cast<double>(new_pages.size()));
  std::unordered_set<std::string> common;
  for (const auto& [w, urls] : inv)
    if (static_cast<double>(urls.size()) > new_limit) common.insert(w);
  auto drop = [](Set& s, const std::unordered_set<std::string>& words) {
    for (auto it = s.begin(); it != s.end();) it = words.count(*it) ? s.erase(it) : std::next(it);
  };
  // Only the features lose the common words; inv keeps them. They cast no votes even so, since the
  // old page's words are cleared of them before the vote.
  for (auto& [u, f] : feat) {
    drop(f.a, common);
    drop(f.b, common);
    drop(f.c, common);
  }
  std::vector<const CrawlPage*> order;
  for (const auto& p : old_pages) order.push_back(&p);
  // Sorted by URL, so the rows do not depend on the order of the crawl.
  std::sort(order.begin(), order.end(), [](const CrawlPage* x, const CrawlPage* y) { return x->url < y->url; });
  std::vector<RedirectMatch> rows;
  for (const CrawlPage* p : order) {
    const std::string& url = p->url;
    // An equal path settles the match at once; titles and headings are not looked at.
    if (auto it = bypath.find(path_key(url)); it != bypath.end()) {
      rows.push_back({url, it->second, "same path", Json(1.0), "high", std::nullopt, std::nullopt});
      continue;
    }
    Set a0 = toks(url_path(url)), b0 = toks(p->title), c0 = toks(p->h1);
    // Words common on either site go, from the URL words as well, although old_common was counted
    // from titles and H1s alone.
    for (Set* s : {&a0, &b0, &c0}) {
      drop(*s, common);
      drop(*s, old_common);
    }
    Set all = a0;
    all.insert(b0.begin(), b0.end());
    all.insert(c0.begin(), c0.end());
    std::vector<std::pair<size_t, std::string>> voting;
    for (const auto& w : all) {
      auto it = inv.find(w);
      // A word that no new page has gets a number beyond any real count here, so it sorts behind
      // the words that can vote.
      voting.emplace_back(it == inv.end() ? size_t{1000000000} : it->second.size(), w);
    }
    // Rarest words first, as they tell most about a page. The set gave them in alphabetical order
    // and the stable sort keeps it among equals, so the result is repeatable.
    std::stable_sort(voting.begin(), voting.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    // Eight words and, further down, sixty candidates bound the work for one old page.
    if (voting.size() > 8) voting.resize(8);
    std::vector<std::string> first_order;
    std::unordered_map<std::string, size_t> votes;
    for (const auto& [df, w] : voting) {
      auto it = inv.find(w);
      if (it == inv.end()) continue;
      // One vote per word and page; first_order notes a page at its first vote, because the order
      // of the votes map is not fixed.
      for (const auto& u : it->second)
        if (votes[u]++ == 0) first_order.push_back(u);
    }
    // Most votes first; pages with equal votes stay in the order in which the rarer words brought
    // them up.
    std::stable_sort(first_order.begin(), first_order.end(),
                     [&](const std::string& x, const std::string& y) { return votes[x] > votes[y]; });
    if (first_order.size() > 60) first_order.resize(60);
    std::string best, how;
    double bs = 0.0;
    for (const auto& v : first_order) {
      const Feat& f = feat[v];
      const double s[3] = {sim(a0, f.a), sim(b0, f.b), sim(c0, f.c)};
      static const char* const NAMES[3] = {"URL words", "title", "H1"};
      // Only a strictly higher value takes over, so on a tie the URL words come before the title
      // and the title before the H1.
      int win = 0;
      for (int i = 1; i < 3; ++i)
        if (s[i] > s[win]) win = i;
      // Half the best likeness and half the mean of the three: 0.5, 1.0 and 0 give 0.5 + 0.25 =
      // 0.75, reported as "closest title". One strong field can carry a match, yet agreement of
      // all three ranks higher.
      const double score = 0.5 * s[win] + 0.5 * (s[0] + s[1] + s[2]) / 3;
      // On equal scores the earlier candidate stays, the one with at least as many votes. A score
      // of 0 is never taken.
      if (score > bs) {
        best = v;
        bs = score;
        how = NAMES[win];
      }
    }
    // The bands use the exact score and the row shows the rounded one, so 0.598 reads 0.6 but is
    // "medium".
    if (!best.empty() && bs >= 0.25) {
      rows.push_back({url, best, "closest " + how, Json(round2(bs)),
                      bs >= 0.6   ? "high"
                      : bs >= 0.4 ? "medium"
                                  : "low",
                      std::nullopt, std::nullopt});
      continue;
    }
    std::vector<std::string> segs;
    for (auto& s : core::text::split(core::text::strip(url_path(url), "/"), "/")) segs.push_back(s);
    // The root path strips to an empty text, which may split into one empty part; it has no folder
    // above it.
    if (segs.size() == 1 && segs[0].empty()) segs.clear();
    std::string target;
    // The last part goes before each look-up: /shop/red/shoe tries "/shop/red", "/shop" and then
    // "/", the home page. The keys of bypath have no slash at the end either. Even a folder found
    // this way keeps the confidence "none".
    while (!segs.empty() && target.empty()) {
      segs.pop_back();
      auto it = bypath.find("/" + core::text::join(segs, "/"));
      if (it != bypath.end()) target = it->second;
    }
    rows.push_back({url, target, target.empty() ? "no match" : "no match: closest folder", Json(0), "none",
                    std::nullopt, std::nullopt});
  }
  return rows;
}

namespace {

std::string labels_host(const std::vector<CrawlPage>& pages) { return pages.empty() ? "" : host_of(pages.front().url); }

std::string last_component(const std::string& run) {
  size_t cut = run.find_last_of("/\\");
  return cut == std::string::npos ? run : run.substr(cut + 1);
}

// A label as it goes into a file name: no folder separators, and no colon
// (a host's port, a run name), which not every file system takes.
std::string file_label(std::string s) {
  for (char& c : s)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  return s;
}

std::string status_text(const std::optional<int64_t>& s) { return s ? std::to_string(*s) : "None"; }

// Scores come in two kinds: a real number goes through float_repr, and the whole 0 of an unmatched
// row prints as "0".
std::string num_text(const Json& v) {
  if (v.is_number_float()) return core::json::float_repr(v.get<double>());
  return v.dump();
}

Json redirect_report(const std::string& runs, std::vector<RedirectMatch> rows, const std::string& a_label,
                     const std::string& b_label, const std::string& date, const fs::path& out_dir,
                     const Json& request) {
  // contains comes first because reading an absent key of a const object with [] is not allowed.
  const bool verified = request.contains("verify") && truthy(request["verify"]);
  Json live_counts = nullptr;
  if (verified) {
    std::unordered_map<std::string, const CrawlPage*> v;
    auto check = crawl_pages(
        runs, request["verify"].is_string() ? request["verify"].get<std::string>() : request["verify"].dump());
    // v points into check, so both live in this block and check must not change while the chains
    // are followed.
    for (const auto& p : check) v[p.url] = &p;
    live_counts = Json::object();
    for (auto& r : rows) {
      auto it = v.find(r.old_url);
      if (it == v.end()) {
        r.live = "not in the check crawl";
      } else {
        // Follows the redirects inside the check crawl. With /a to /b to /c, where /c answers 200,
        // hops is 2 and end is /c. A target the crawl does not hold empties end, and the limit of
        // 10 hops ends a circle.
        std::optional<std::string> end = r.old_url;
        int hops = 0;
        while (true) {
          auto at = v.find(*end);
          if (at == v.end()) {
            end.reset();
            break;
          }
          const CrawlPage& p = *at->second;
          const int64_t st = p.status.value_or(0);
          if (st >= 300 && st < 400 && !p.redirect_to.empty() && hops < 10) {
            end = p.redirect_to;
            ++hops;
            continue;
          }
          break;
        }
        // Tells the cases apart: "" when nothing redirects, null when the chain leaves the check
        // crawl, else the last URL. It stays unset for an old URL that the check crawl does not
        // hold.
        r.live_target = hops >= 1 ? (end ? Json(*end) : Json(nullptr)) : Json("");
        if (hops == 0) {
          r.live = "no redirect (status " + status_text(it->second->status) + ")";
        } else {
          // Slashes at the end do not matter, but host and query do. A row without a new URL
          // cannot be ok.
          const bool ok = end && !end->empty() && !r.new_url.empty() &&
                          core::text::rstrip(*end, "/") == core::text::rstrip(r.new_url, "/");
          r.live = std::string(ok ? "ok" : "goes elsewhere") + (hops > 1 ? ", " + std::to_string(hops) + " hops" : "");
        }
      }
      // Cut at the comma, so "ok, 2 hops" is counted under "ok". Without a comma the whole text is
      // the key, so each status of "no redirect" has its own count.
      const std::string key = r.live->substr(0, r.live->find(','));
      live_counts[key] = live_counts.value(key, 0) + 1;
    }
  }
  Json counts = Json::object();
  for (const auto& r : rows) counts[r.confidence] = counts.value(r.confidence, 0) + 1;
  // The date has no time of day, so a second report on the same labels and day replaces the first
  // file.
  const fs::path file =
      out_dir / ("redirect map " + file_label(a_label) + " to " + file_label(b_label) + " " + date + ".csv");
  // The byte order mark lets spreadsheet programs read the file as UTF-8.
  std::string csv(core::csv::BOM);
  std::vector<std::string> head = {"Old URL", "New URL", "Match", "Confidence", "Score"};
  if (verified) head.insert(head.end(), {"Live redirect", "Live target"});
  csv += core::csv::row(head);
  Json out_rows = Json::array();
  for (const auto& r : rows) {
    std::vector<std::string> cells = {r.old_url, r.new_url, r.how, r.confidence, num_text(r.score)};
    Json o = Json::object();
    o["old"] = r.old_url;
    o["new"] = r.new_url;
    o["how"] = r.how;
    o["score"] = r.score;
    o["confidence"] = r.confidence;
    if (verified) {
      if (r.live_target) o["live_target"] = *r.live_target;
      o["live"] = *r.live;
      cells.push_back(*r.live);
      // The JSON row keeps null and "" apart; in the CSV both become an empty cell.
      cells.push_back(r.live_target && r.live_target->is_string() ? r.live_target->get<std::string>() : "");
    }
    csv += core::csv::row(cells);
    out_rows.push_back(std::move(o));
  }
  core::fs::write_atomic(file, csv);
  Json ans = Json::object();
  ans["mode"] = "redirects";
  ans["rows"] = std::move(out_rows);
  ans["counts"] = std::move(counts);
  ans["file"] = file.string();
  ans["old"] = a_label;
  ans["new"] = b_label;
  ans["verified"] = verified;
  ans["live"] = std::move(live_counts);
  return ans;
}

Json diff_report(const std::vector<CrawlPage>& a_pages, const std::vector<CrawlPage>& b_pages,
                 const std::string& a_label, const std::string& b_label, const std::string& date,
                 const fs::path& out_dir) {
  // Maps each path key to one page of a crawl. HTML pages of any status and redirects of any type
  // take part; images, scripts and the like do not. The map points into the vector given, which
  // has to outlive it.
  auto side = [](const std::vector<CrawlPage>& pages) {
    std::map<std::string, const CrawlPage*> m;
    for (const auto& p : pages) {
      const int64_t st = p.status.value_or(0);
      if (p.ctype.rfind("text/html", 0) != 0 && !(st >= 300 && st < 400)) continue;
      auto& slot = m[path_key(p.url)];
      // On a shared path key the 200 HTML page speaks for the path, not a
      // redirect or an error met after it.
      if (slot && good_html(*slot) && !good_html(p)) continue;
      // Apart from the case above, the later page on a key wins.
      slot = &p;
    }
    return m;
  };
  auto A = side(a_pages), B = side(b_pages);
  // The sorted union of both key sets puts the rows in path order and brings up the pages found on
  // one side only.
  std::set<std::string> keys;
  for (auto& [k, v] : A) keys.insert(k);
  for (auto& [k, v] : B) keys.insert(k);
  std::vector<std::array<std::string, 4>> rows;
  Json counts = Json::object();
  long long paired = 0;
  auto add = [&](const std::string& path, const std::string& what, std::string a, std::string b) {
    // Counts each difference, also those the answer leaves out past its row limit.
    counts[what] = counts.value(what, 0) + 1;
    rows.push_back({path, what, std::move(a), std::move(b)});
  };
  // Canonicals are compared by path key, so the same path on the old and the new host is no
  // difference.
  auto canon = [](const CrawlPage& p) { return p.canonical.empty() ? std::string() : path_key(p.canonical); };
  for (const auto& k : keys) {
    auto ia = A.find(k);
    auto ib = B.find(k);
    if (ia == A.end() || ib == B.end()) {
      const bool in_b = ib != B.end();
      // The status goes into the column of the crawl that has the page; the other cell stays
      // empty.
      add(k, in_b ? "only in B" : "only in A", in_b ? "" : status_text(ia->second->status),
          in_b ? status_text(ib->second->status) : "");
      continue;
    }
    ++paired;
    const CrawlPage &a = *ia->second, &b = *ib->second;
    // Two missing statuses are equal, and a missing one differs from 200. The checks do not
    // exclude each other: one path can give up to six rows.
    if (a.status != b.status) add(k, "status", status_text(a.status), status_text(b.status));
    if (noidx(a) != noidx(b)) add(k, "noindex", noidx(a) ? "True" : "False", noidx(b) ? "True" : "False");
    if (canon(a) != canon(b)) add(k, "canonical", canon(a), canon(b));
    // The labels are also what the CSV code below tests to find the site's own text, so a field
    // added here has to be added there.
    const std::pair<const char*, std::string CrawlPage::*> texts[] = {
        {"title", &CrawlPage::title}, {"meta description", &CrawlPage::description}, {"H1", &CrawlPage::h1}};
    for (const auto& [what, field] : texts) {
      std::string x = core::text::strip(a.*field), y = core::text::strip(b.*field);
      if (x != y) add(k, what, x, y);
    }
  }
  const fs::path file =
      out_dir / ("compare " + file_label(a_label) + " and " + file_label(b_label) + " " + date + ".csv");
  std::string csv(core::csv::BOM);
  csv += core::csv::row({"Path", "Difference", core::csv::guard(a_label), core::csv::guard(b_label)});
  Json out_rows = Json::array();
  for (const auto& r : rows) {
    // Titles, descriptions and H1s are the site's own text: a spreadsheet
    // must not run them as formulas.
    const bool text = r[1] == "title" || r[1] == "meta description" || r[1] == "H1";
    csv += core::csv::row({r[0], r[1], text ? core::csv::guard(r[2]) : r[2], text ? core::csv::guard(r[3]) : r[3]});
    // The answer stops at 20000 rows while the file takes them all: of 25000 differences it holds
    // 20000, and total says 25000.
    if (out_rows.size() < 20000) out_rows.push_back(Json{{"path", r[0]}, {"what", r[1]}, {"a", r[2]}, {"b", r[3]}});
  }
  core::fs::write_atomic(file, csv);
  Json ans = Json::object();
  ans["mode"] = "diff";
  ans["rows"] = std::move(out_rows);
  ans["total"] = rows.size();
  ans["counts"] = std::move(counts);
  ans["paired"] = paired;
  ans["file"] = file.string();
  ans["a"] = a_label;
  ans["b"] = b_label;
  return ans;
}

}  // namespace

// Reads both crawls, picks the labels and hands over to one of the reports. An action other than
// "settings" and "redirects" gives the difference report.
Json site_compare(const std::string& runs, const std::string& action, const std::string& run, const Json& request) {
  if (!request.is_object() || !request.contains("other") || !truthy(request["other"]))
    throw core::ExitRequest("choose the other crawl");
  const std::string other =
      request["other"].is_string() ? request["other"].get<std::string>() : request["other"].dump();
  // Leaves before the pages of either crawl are read, as the settings comparison takes only the
  // run names.
  if (action == "settings") return compare_settings(runs, run, other);
  auto old_pages = crawl_pages(runs, run);
  auto new_pages = crawl_pages(runs, other);
  const fs::path out_dir = vekra_paths::downloads_dir();
  const std::string date = core::time::chicago_stamp(core::time::now(), "%Y-%m-%d");
  std::string a_label = labels_host(old_pages), b_label = labels_host(new_pages);
  // Two crawls of one host would carry the same label on both sides, so the run names take over.
  if (a_label == b_label) {
    a_label = last_component(run);
    b_label = last_component(other);
  }
  if (action == "redirects") {
    // Only 200 HTML pages can be matched. The labels were taken from the full lists, so this
    // choice does not change them.
    std::vector<CrawlPage> old_html, new_html;
    for (const auto& p : old_pages)
      if (good_html(p)) old_html.push_back(p);
    for (const auto& p : new_pages)
      if (good_html(p)) new_html.push_back(p);
    if (old_html.empty()) throw core::ExitRequest("the old crawl has no HTML page with status 200");
    if (new_html.empty()) throw core::ExitRequest("the new crawl has no HTML page with status 200");
    return redirect_report(runs, match_redirects(old_html, new_html), a_label, b_label, date, out_dir, request);
  }
  // Takes the full lists, since redirects and error pages are among the differences it reports.
  return diff_report(old_pages, new_pages, a_label, b_label, date, out_dir);
}

}  // namespace vekra_reports
