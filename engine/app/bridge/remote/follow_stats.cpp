// The live statistics of a crawl database and its failing URLs, read over
// the caller's read-only connection while the crawl may still be writing.
#include <algorithm>
#include <cmath>
#include <map>
#include <queue>
#include <utility>
#include <vector>

#include "app/bridge/base/constants.h"
#include "app/bridge/remote/follow.h"
#include "core/sqlite_json.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace bridge {

namespace {

// Exclusive upper bounds of the histogram buckets, with one open bucket past the last, so five
// edges give six counts. They must stay in ascending order, because follow_stats stops at the
// first edge above a value.
constexpr long long EDGES[] = {200, 500, 1000, 2000, 5000};
constexpr size_t SLOW_MAX = 10;
// Width of one pace bucket. With PACE_MAX buckets of 600 seconds the list spans 48 hours when no
// bucket is empty, and longer when some are, since empty ones are never stored.
constexpr long long PACE_SECS = 600;
constexpr size_t PACE_MAX = 288;
constexpr long long RANK_MAX = 20000;
constexpr long long DEEPEST_MAX = 12;

core::Json value_of(const core::sqlite::Stmt& s, int i) { return core::sqlite::to_json(s.value(i)); }

}  // namespace

std::string short_path(std::string_view url) {
  const auto p = core::url::split(url);
  if (!p) return std::string(url);
  std::string s = p->path;
  if (p->query && !p->query->empty()) s += "?" + *p->query;
  return s;
}

// Takes its own copy because it sorts it. An empty list gives null rather than zeros, so "nothing
// measured" stays distinct from "fast".
core::Json follow_stats(std::vector<long long> times) {
  if (times.empty()) return nullptr;
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  core::Json hist = core::Json::array();
  std::vector<long long> counts(std::size(EDGES) + 1, 0);
  for (long long t : times) {
    // A time equal to an edge moves past it: 200 passes the first edge, stops at 500 and counts in
    // the second bucket.
    size_t i = 0;
    while (i < std::size(EDGES) && t >= EDGES[i]) ++i;
    ++counts[i];
  }
  for (long long c : counts) hist.push_back(c);
  // Both percentiles are measured values picked by index, with no interpolation. Ten times give
  // index 5 for p50 and index 9 for p90.
  return core::Json{{"n", n},
                    {"p50", times[n / 2]},
                    {"p90", times[std::min(9 * n / 10, n - 1)]},
                    {"max", times.back()},
                    {"hist", hist}};
}

// One scan of the timings fills the time lists, the slow heap, the phase spans and the pace
// buckets together; the smaller queries follow. With early set, pages found through a sitemap
// count under "links".
core::Json follow_more(core::sqlite::Db& db, bool early) {
  std::vector<long long> html, res;
  using Pair = std::pair<long long, long long>;  // (time, row number)
  // A min-heap, so the top is the entry to give up next: the smallest time, and the lowest row
  // number among equal times.
  std::priority_queue<Pair, std::vector<Pair>, std::greater<>> slow;
  struct Span {
    std::string phase;
    double first, last;
    long long n;
  };
  std::vector<Span> spans;  // in the order the scan meets each phase
  std::map<long long, long long> pace;
  {
    auto s = vekra_crawldb::live::timings(db);
    while (s.step()) {
      const long long rowid = s.int64(0);
      const bool page = s.opt_text(1).value_or("") == "html";
      // A row without a time skips only this block and still counts in the phases and the pace
      // below.
      if (auto ms = s.opt_int64(3)) {
        (page ? html : res).push_back(*ms);
        if (page) {
          if (slow.size() < SLOW_MAX) slow.push({*ms, rowid});
          else if (*ms > slow.top().first) {
            // Reached only by a strictly slower page, so an equal time never displaces one already
            // kept.
            slow.pop();
            slow.push({*ms, rowid});
          }
        }
      }
      const auto at = s.opt_real(4);
      // Without a fetch time the row can't be placed in a phase or bucket, but its response time
      // has already been counted above.
      if (!at || *at == 0) continue;
      const char* phase = !page                                                 ? "resources"
                          : (!early && s.opt_text(2).value_or("") == "sitemap") ? "sitemaps"
                                                                                : "links";
      auto it = std::find_if(spans.begin(), spans.end(), [&](const Span& x) { return x.phase == phase; });
      // A new span starts with n at 0 because the lines below count this row for new and known
      // phases alike. The iterator is taken from insert, as growing the vector invalidates the old
      // one.
      if (it == spans.end()) it = spans.insert(spans.end(), Span{phase, *at, *at, 0});
      it->first = std::min(it->first, *at);
      it->last = std::max(it->last, *at);
      ++it->n;
      // Keyed by the bucket's start: 1199.9 falls in 600 and 1200.0 in 1200.
      ++pace[static_cast<long long>(std::floor(*at / PACE_SECS)) * PACE_SECS];
    }
  }
  std::vector<Pair> kept;
  while (!slow.empty()) {
    kept.push_back(slow.top());
    slow.pop();
  }
  // Slowest first, and the higher row number first among equal times.
  std::sort(kept.begin(), kept.end(), std::greater<>());
  core::Json slow_rows = core::Json::array();
  for (const auto& [ms, rowid] : kept) {
    // URL and status are looked up only for the few kept rows, not carried through the scan. A row
    // that yields no answer is left out.
    if (auto a = vekra_crawldb::live::answer_at(db, rowid))
      slow_rows.push_back(core::Json::array({short_path(a->first), core::sqlite::to_json(a->second), ms}));
  }
  core::Json edges = core::Json::array();
  for (long long e : EDGES) edges.push_back(e);
  core::Json out = core::Json::object();
  out["rt"] = core::Json{{"html", follow_stats(std::move(html))},
                         {"res", follow_stats(std::move(res))},
                         {"edges", edges},
                         {"slow", slow_rows}};
  core::Json depths = core::Json::array();
  {
    auto s = vekra_crawldb::live::pages_per_depth(db);
    while (s.step()) depths.push_back(core::Json::array({value_of(s, 0), s.int64(1)}));
  }
  out["depths"] = depths;
  core::Json deepest = core::Json::array();
  {
    auto s = vekra_crawldb::live::deepest_pages(db, DEEPEST_MAX);
    while (s.step()) deepest.push_back(core::Json::array({short_path(s.text(0)), value_of(s, 1)}));
  }
  out["deepest"] = deepest;
  core::Json stept = core::Json::object();
  // Times are rounded here but floored for the pace, so a fetch at 1199.9 shows as 1200 in its
  // phase and still counts in bucket 600.
  for (const auto& sp : spans)
    stept[sp.phase] = core::Json::array({static_cast<long long>(core::text::round_to(sp.first, 0)),
                                         static_cast<long long>(core::text::round_to(sp.last, 0)), sp.n});
  out["stept"] = stept;
  core::Json pace_rows = core::Json::array();
  // The map runs from oldest to newest, so skipping from the front keeps the latest buckets: 300
  // of them skip 12.
  const size_t skip = pace.size() > PACE_MAX ? pace.size() - PACE_MAX : 0;
  size_t i = 0;
  for (const auto& [start, n] : pace)
    if (i++ >= skip) pace_rows.push_back(core::Json::array({start, n}));
  out["pace"] = pace_rows;
  out["bad"] = follow_bad(db, short_path);
  return out;
}

// The caller's path function shapes the URLs that are shown, while lookups and host comparison use
// the full ones. A class with no rows gets no key at all.
core::Json follow_bad(core::sqlite::Db& db, const std::function<std::string(std::string_view)>& path) {
  auto one = [&](const std::string& u, const core::Json& sc, const std::optional<std::string>& kind,
                 const std::string& to) {
    const auto [n, from] = vekra_crawldb::live::linked_from(db, u);
    const std::string first = from ? path(*from) : "";
    std::string target = to;
    if (!target.empty()) {
      // A target is shortened only on the same host; a redirect to another host keeps its full
      // URL, since a bare path would hide the move.
      const auto a = core::url::split(target), b = core::url::split(u);
      if (a && b && core::url::netloc(*a) == core::url::netloc(*b)) target = path(target);
    }
    return core::Json::array({path(u), sc, kind.value_or("") == "html" ? "p" : "f", n, first, target});
  };
  core::Json out = core::Json::object();
  // The upper bound is excluded, so 400 belongs to "4" and not to "3".
  const std::pair<const char*, std::pair<int, int>> classes[] = {
      {"3", {300, 400}}, {"4", {400, 500}}, {"5", {500, 600}}};
  for (const auto& [key, bounds] : classes) {
    // This is the size of the whole class, while the rows below stop at BAD_MAX, so "n" can exceed
    // the length of "u".
    const long long n = vekra_crawldb::live::status_count(db, bounds.first, bounds.second);
    if (n == 0) continue;
    // Counting each URL's linking pages is slow on a large class: past
    // RANK_MAX the rows go in page-then-URL order.
    auto s = vekra_crawldb::live::status_rows(db, bounds.first, bounds.second, n <= RANK_MAX, BAD_MAX);
    core::Json rows = core::Json::array();
    while (s.step()) {
      // Only the redirect class shows a target; one stored with a 4xx or 5xx answer is ignored.
      const std::string to = std::string(key) == "3" ? s.opt_text(3).value_or("") : "";
      rows.push_back(one(s.text(0), value_of(s, 1), s.opt_text(2), to));
    }
    out[key] = core::Json{{"n", n}, {"u", rows}};
  }
  // These rows carry a null status even where the database holds one, such as 0.
  const long long nx = vekra_crawldb::live::unanswered_count(db);
  if (nx > 0) {
    auto s = vekra_crawldb::live::unanswered(db, BAD_MAX);
    core::Json rows = core::Json::array();
    while (s.step()) rows.push_back(one(s.text(0), nullptr, s.opt_text(1), ""));
    out["x"] = core::Json{{"n", nx}, {"u", rows}};
  }
  return out;
}

}  // namespace bridge
