// Progress and pace lines, stage lines and the growth report of the crawl
// run, with the exact queue counts they print.
#include <algorithm>

#include "core/json.h"
#include "core/out.h"
#include "core/text.h"
#include "vekra_crawl/run.h"
#include "vekra_crawl/urls.h"

namespace vekra_crawl {
namespace {

// The eight counts of the @Q line as one aggregate over urls. It runs once
// when the run starts; from then on triggers keep the TEMP row exact, so a
// progress line costs one row read instead of a pass over the table.
constexpr const char* COUNT_QUERY =
    "SELECT count(*), coalesce(sum(state='queued'),0), "
    "coalesce(sum(kind='html' AND state IN ('fetched','failed')),0), "
    "coalesce(sum(kind='html' AND state='queued'),0), "
    "coalesce(sum(kind<>'html' AND state IN ('fetched','failed')),0), "
    "coalesce(sum(kind<>'html' AND state='queued'),0), "
    "coalesce(sum(kind='html' AND discovered_from='sitemap' AND state IN ('fetched','failed')),0), "
    "coalesce(sum(kind='html' AND discovered_from='sitemap' AND state='queued'),0) FROM urls";

// Builds the UPDATE that a trigger runs. An empty sign leaves that row out, because an insert
// trigger has no OLD row and a delete trigger no NEW one. apply("+", "", "+1") begins "UPDATE
// qcount SET c0=c0+1,c1=c1+IFNULL(NEW.state='queued',0)".
std::string apply(const std::string& sign_new, const std::string& sign_old, const std::string& all) {
  // c1..c7 change by the NEW row's part and the OLD row's; c0 by `all`.
  std::string set = "c0=c0" + all;
  // The order must match the second to eighth columns of COUNT_QUERY, or the triggers would change
  // other counts than the first pass filled. The first column of each expression gets its row name
  // in front; later ones carry the placeholder "R.".
  const std::vector<std::string> exprs = {
      "state='queued'",
      "kind='html' AND R.state IN ('fetched','failed')",
      "kind='html' AND R.state='queued'",
      "kind<>'html' AND R.state IN ('fetched','failed')",
      "kind<>'html' AND R.state='queued'",
      "kind='html' AND R.discovered_from='sitemap' AND R.state IN ('fetched','failed')",
      "kind='html' AND R.discovered_from='sitemap' AND R.state='queued'"};
  for (size_t i = 0; i < exprs.size(); ++i) {
    std::string e = exprs[i];
    auto of = [&](const std::string& r) {
      std::string x = r + "." + e;
      // The search restarts from the front after each replacement and ends only because neither
      // "NEW." nor "OLD." contains "R.".
      for (size_t at; (at = x.find("R.")) != std::string::npos;) x.replace(at, 2, r + ".");
      // A comparison with NULL gives NULL, and adding that would turn the whole count into NULL;
      // such a row counts as 0 instead.
      return "IFNULL(" + x + ",0)";
    };
    set += ",c" + std::to_string(i + 1) + "=c" + std::to_string(i + 1);
    if (!sign_new.empty()) set += sign_new + of("NEW");
    if (!sign_old.empty()) set += sign_old + of("OLD");
  }
  return "UPDATE qcount SET " + set + ";";
}

}  // namespace

// The row is cleared and filled anew before the triggers are made, so a repeated call still leaves
// exactly one row. Table and triggers are temporary and belong to this connection: changes to urls
// made through another one are not counted.
void Crawl::install_counters() {
  st->db.exec("CREATE TEMP TABLE IF NOT EXISTS qcount(c0 INT, c1 INT, c2 INT, c3 INT, c4 INT, c5 INT, c6 INT, c7 INT)");
  st->db.exec("DELETE FROM qcount");
  st->db.exec(std::string("INSERT INTO qcount ") + COUNT_QUERY);
  st->db.exec("CREATE TEMP TRIGGER IF NOT EXISTS qcount_ins AFTER INSERT ON main.urls BEGIN " +
              apply("+", "", "+1") + " END");
  st->db.exec("CREATE TEMP TRIGGER IF NOT EXISTS qcount_del AFTER DELETE ON main.urls BEGIN " +
              apply("", "-", "-1") + " END");
  // The old row's part is taken off and the new one's added, so the total stays as it is. An html
  // row going from queued to fetched lowers c1 and c3 by one and raises c2 by one; an update that
  // changes nothing cancels out.
  st->db.exec("CREATE TEMP TRIGGER IF NOT EXISTS qcount_upd AFTER UPDATE OF state, kind, discovered_from ON "
              "main.urls BEGIN " +
              apply("+", "-", "") + " END");
}

// Needs install_counters() to have run on this connection, as the table exists only there. The
// fields are read by position, so the SELECT and the lines below must keep the same order.
QueueCounts Crawl::counts() {
  auto s = st->db.prepare_cached("SELECT c0,c1,c2,c3,c4,c5,c6,c7 FROM qcount");
  QueueCounts q;
  if (!s->step()) return q;
  q.all = s->int64(0);
  q.queued = s->int64(1);
  q.pages_done = s->int64(2);
  q.pages_queued = s->int64(3);
  q.res_done = s->int64(4);
  q.res_queued = s->int64(5);
  q.sitemap_done = s->int64(6);
  q.sitemap_queued = s->int64(7);
  return q;
}

std::string rate_text(double rps) { return core::text::format_g(rps, 6); }

std::string grouped(long long n) { return core::text::group_thousands(n); }

// The words are joined before the cut, so the limit of 200 applies to the tidied text and line
// breaks in a title do not reach the output line. The @DIFF fields go through here as well.
std::string title_field(const std::string& title) {
  std::string joined;
  for (const auto& w : core::text::split(title)) joined += (joined.empty() ? "" : " ") + w;
  return core::text::cut(joined, 200);
}

void Crawl::said(const std::string& url, const Said& s) {
  if (!live) return;
  QueueCounts q = counts();
  // With a sampler, the queue shown is what it still has due, not all queued rows; the other
  // counts still come from the table.
  long long queued = sampler ? sampler->due() : q.queued;
  // Clears only this local copy; the counters in the table run on.
  if (sitemap_seeded) q.sitemap_done = q.sitemap_queued = 0;
  core::out::tag("URL", {s.status, s.ctype, s.ms, s.size, s.depth, url, title_field(s.title), s.chg, s.rn});
  core::out::tag("Q", {std::to_string(done), std::to_string(queued), std::to_string(q.all),
                       std::to_string(q.pages_done), std::to_string(q.pages_queued), std::to_string(q.res_done),
                       std::to_string(q.res_queued), std::to_string(q.sitemap_done),
                       std::to_string(q.sitemap_queued)});
  if (prev)
    core::out::tag("CHG", {std::to_string(changes["changed"].size()), std::to_string(changes["new"].size())});
}

// The ledger gets each change of pace, also when no live lines are printed.
void Crawl::speed(double rps, const std::string& why) {
  st->write("INSERT INTO ledger_events VALUES(?,?,?,?)", now(), "", "speed",
            rate_text(rps) + " per second: " + why);
  if (live) core::out::tag("RATE", {rate_text(rps), why});
}

void Crawl::stage(const std::string& name, const std::string& state, const std::string& detail,
                  const std::string& how) {
  if (quiet_stages) return;
  std::vector<std::string> fields = {name, state, detail};
  if (!how.empty()) {
    // The empty fourth field holds its place, so that how is the fifth field whenever it is
    // present.
    fields.emplace_back("");
    fields.push_back(how);
  }
  core::out::tag("STAGE", fields);
}

// Reports what changed since the previous call: G.was holds the found and got counters as they
// stood then, and is renewed once the differences are taken. The queue figures are the current
// state, not a difference.
void Crawl::grow_report() {
  const double t = now();
  const double secs = t - G.at;
  G.at = t;
  // The queue by address group and by accounting class, in one pass.
  vekra_acct::Counter queued_groups, queued_classes;
  {
    auto s = st->db.prepare_cached("SELECT url, kind, depth FROM urls WHERE state='queued'");
    while (s->step()) {
      const std::string u = s->text(0), kind = s->text(1);
      queued_groups.add(grow_key(u, kind));
      // A depth of NULL is passed on as missing rather than as 0.
      queued_classes.add(vekra_acct::classify(u, kind, s->opt_int64(2)).cls);
    }
  }
  struct Row {
    std::string key;
    long long fresh, queued;
  };
  std::vector<Row> rows;
  std::set<std::string> seen;
  for (const auto& [key, n] : G.found.items()) {
    const long long fresh = n - G.was.first.get(key);
    // Groups with nothing new and nothing queued are left out. A group now at 12 that stood at 9
    // has 3 fresh.
    if (fresh > 0 || queued_groups.get(key) > 0) {
      rows.push_back({key, fresh, queued_groups.get(key)});
      seen.insert(key);
    }
  }
  // Adds the groups that have queued addresses but no entry in G.found; seen keeps the others from
  // being listed twice.
  for (const auto& [key, n] : queued_groups.items())
    if (!seen.count(key)) rows.push_back({key, 0, n});
  // Most new first, then longest queue: (3 new, 5 queued), (3, 9), (0, 40) come out as (3, 9), (3,
  // 5), (0, 40). Full ties keep the order in which they were added.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.fresh != b.fresh ? a.fresh > b.fresh : a.queued > b.queued;
  });
  long long new_total = G.found.total() - G.was.first.total();
  // A page fetched again after its answer was taken back does not add to got, since store_page()
  // counts it only the first time.
  long long got_total = G.got.total() - G.was.second.total();
  core::Json groups = core::Json::array();
  for (const auto& r : rows) {
    // The first bar splits the key: "html|/news" gives the kind "html" and the pattern "/news". A
    // key without one gets the kind "other" and is its own pattern.
    const auto bar = r.key.find('|');
    core::Json flags = core::Json::array();
    if (auto it = G.flags.find(r.key); it != G.flags.end())
      for (const auto& fl : it->second) flags.push_back(fl);
    groups.push_back({{"key", r.key},
                      {"kind", bar == std::string::npos ? "other" : r.key.substr(0, bar)},
                      {"new", r.fresh},
                      {"queued", r.queued},
                      {"flags", flags},
                      {"pattern", bar == std::string::npos ? r.key : r.key.substr(bar + 1)},
                      {"example", G.ex.count(r.key) ? G.ex[r.key] : ""},
                      {"depth", G.depth.count(r.key) ? G.depth[r.key] : 0}});
  }
  core::Json grow = {{"secs", static_cast<long long>(secs)}, {"new", new_total}, {"got", got_total},
                     {"groups", groups}};
  core::out::tag("GROW", {core::json::dumps(grow)});
  // Must follow the subtractions above, or every difference would be 0. The order is found, then
  // got, as first and second are read.
  G.was = {G.found, G.got};

  core::Json acct = A->report(queued_classes);
  core::Json hosts = core::Json::array();
  // These counts come from store_page(), which takes each offsite address once and stops adding at
  // its limit.
  for (const auto& [host, n] : p.offsite.hosts.items()) hosts.push_back({host, n});
  acct["offsite"] = {{"images", p.offsite.images}, {"files", p.offsite.files}, {"hosts", hosts}};
  // Written out once, so the printed line and the stored setting are the same text. The commit is
  // left to the caller.
  const std::string text = core::json::dumps(acct);
  core::out::tag("ACCT", {text});
  st->setting("acct", text);
}

}  // namespace vekra_crawl
