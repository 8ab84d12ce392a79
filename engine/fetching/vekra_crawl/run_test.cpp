/*
 * Checks the bookkeeping of a crawl without fetching anything: queue counters, printed lines, live
 * controls, and which URLs are admitted at what depth. A test builds a Scope, which opens a store
 * in a fresh folder and starts the counters, then calls the crawl and its store directly in place
 * of a fetch loop. Results are read back from three places: the crawl's own fields, the SQLite
 * rows and the captured output. The tests lean on the store keeping its writes in an open
 * transaction until a commit, and on the crawl seeing option changes made after it was built.
 */
#include <gtest/gtest.h>
#include "tests/support/out_capture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/out.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/run.h"
#include "vekra_crawl/urls.h"

namespace vekra_crawl {
namespace {

using Captured = vekra_test::OutCapture;

// A crawl scope over a fresh crawl folder, set up as far as the store, the
// counters and the accounting, without any network.
struct Scope {
  // Declared before the crawl, as is the loop, so that both outlive it: members are destroyed in
  // reverse order. The crawl works on this very object, which is why tests can still set proc.opts
  // once the Scope exists.
  Process proc;
  core::Loop loop;
  std::unique_ptr<Crawl> c;
  // The output folder is set before the store is opened, and the store is open before the counters
  // are installed on it. The live flag goes both into the run settings and onto the crawl itself.
  explicit Scope(const std::string& name, bool live = true) {
    RunSettings run;
    run.start = "https://site.test/";
    run.out = vekra_test::fresh_dir(name).string();
    run.live = live;
    c = std::make_unique<Crawl>(proc, run, loop);
    c->start = run.start;
    c->out = run.out;
    c->root_host = "site.test";
    c->live = live;
    c->open_store();
    c->install_counters();
    c->A = std::make_unique<vekra_acct::Acct>([](const std::string& s) { return address_group(s); });
    c->ctl_file = c->out + "/control.jsonl";
  }
  Store& st() { return *c->st; }
};

// Counts the urls table from scratch, as the reference for the running counters. A sum over no
// rows is NULL in SQL, so coalesce turns it into the 0 that std::get<int64_t> needs. A row with a
// NULL kind is neither 'html' nor <>'html': it counts in the total and, when queued, in the second
// number, but in none of the page or resource numbers.
std::vector<int64_t> part_query(Store& st) {
  auto row = st.db.query(
      "SELECT count(*), coalesce(sum(state='queued'),0), coalesce(sum(kind='html' AND state IN "
      "('fetched','failed')),0), coalesce(sum(kind='html' AND state='queued'),0), coalesce(sum(kind<>'html' AND "
      "state IN ('fetched','failed')),0), coalesce(sum(kind<>'html' AND state='queued'),0), coalesce(sum(kind='html' "
      "AND discovered_from='sitemap' AND state IN ('fetched','failed')),0), coalesce(sum(kind='html' AND "
      "discovered_from='sitemap' AND state='queued'),0) FROM urls")[0];
  std::vector<int64_t> v;
  for (auto& x : row) v.push_back(std::get<int64_t>(x));
  return v;
}

// Lists the counters in the column order of part_query, so the two vectors can be compared whole;
// a change to one order must be made in the other.
std::vector<int64_t> kept(Crawl& c) {
  auto q = c.counts();
  return {q.all, q.queued, q.pages_done, q.pages_queued, q.res_done, q.res_queued, q.sitemap_done, q.sitemap_queued};
}

TEST(CrawlRunCounts, TriggersKeepTheQueueCountsOfTheAggregateQuery) {
  Scope s("counts");
  Store& st = s.st();
  // Rows before the counters start are counted by the first aggregate.
  st.add_url("https://site.test/a", "html", 0, "");
  st.add_url("https://site.test/s1", "html", 1, "sitemap");
  // The Scope already installed counters on the empty table. Installing them again must start from
  // the two rows now present, without counting them twice.
  s.c->install_counters();
  EXPECT_EQ(kept(*s.c), part_query(st));
  // Every way a row changes: insert, ignored insert, state, kind, source,
  // NULL kind and state, delete, and a rolled-back transaction.
  st.add_url("https://site.test/a", "html", 0, "");
  st.add_url("https://site.test/x.png", "resource", 1, "https://site.test/a");
  st.add_url("https://site.test/s2", "html", 1, "sitemap");
  st.set_state("https://site.test/a", "fetched", "200");
  st.set_state("https://site.test/s1", "failed", "ReadTimeout: ");
  // 'fetching' is neither queued nor done, so the image leaves the resource queue here and returns
  // with the next write. The kind change after that moves it from the resource queue to the page
  // queue.
  st.write("UPDATE urls SET state='fetching' WHERE url=?", "https://site.test/x.png");
  st.write("UPDATE urls SET state='queued' WHERE url=?", "https://site.test/x.png");
  st.write("UPDATE urls SET kind='html' WHERE url=?", "https://site.test/x.png");
  st.write("UPDATE urls SET discovered_from='list' WHERE url=?", "https://site.test/s2");
  st.write("INSERT INTO urls(url,kind,depth,discovered_from,state) VALUES('https://site.test/n',NULL,0,NULL,NULL)");
  st.write("UPDATE urls SET state='queued' WHERE url='https://site.test/n'");
  EXPECT_EQ(kept(*s.c), part_query(st));
  // Fixes the point that the ROLLBACK below returns to; the delete and the 'held' update after it
  // are the part undone.
  st.commit();
  st.write("DELETE FROM urls WHERE url=?", "https://site.test/a");
  st.write("UPDATE urls SET state='held' WHERE state='queued'");
  EXPECT_EQ(kept(*s.c), part_query(st));
  st.db.exec("ROLLBACK");
  EXPECT_EQ(kept(*s.c), part_query(st));
  // Five rows are a, s1, x.png, s2 and n: the repeated insert of a added none, and the rollback
  // brought a back after its delete.
  EXPECT_EQ(kept(*s.c)[0], 5);
}

TEST(CrawlRunLines, QueueLineAndFieldsThatCannotSplitALine) {
  Scope s("said");
  s.st().add_url("https://site.test/", "html", 0, "");
  s.st().add_url("https://site.test/a.css", "resource", 1, "https://site.test/");
  // Set by hand, so the first number of the queue line differs from anything the table would give.
  s.c->done = 3;
  Captured cap;
  s.c->said("https://site.test/\tx", Said{.status = "200", .ctype = "text/html", .ms = "12", .size = "99",
                                          .depth = "0",
                                          .title = "  A\ttitle\nover\u00a0lines " + std::string(300, 'x'),
                                          .chg = "", .rn = "server"});
  const auto lines = core::text::splitlines(cap.text());
  ASSERT_EQ(lines.size(), 2u);
  const auto url = core::text::split(lines[0], "\t");
  ASSERT_EQ(url.size(), 10u) << lines[0];
  // The tab inside the URL became a space; left as it was, it would have made an eleventh field.
  EXPECT_EQ(url[6], "https://site.test/ x");
  // Leading blanks are dropped, and the tab, newline and no-break space each become one space. The
  // cut comes at 200 characters: 19 for "A title over lines " and 181 of the 300 x's.
  EXPECT_EQ(url[7], "A title over lines " + std::string(181, 'x'));
  // First done, 3, then eight numbers that follow the order of kept(): 2 rows, 2 queued, 0 pages
  // done, 1 page queued, 0 resources done, 1 resource queued, and 0 and 0 for the sitemap.
  EXPECT_EQ(lines[1], "@Q\t3\t2\t2\t0\t1\t0\t1\t0\t0");
}

TEST(CrawlRunLines, NumberForms) {
  EXPECT_EQ(rate_text(2.0), "2");
  EXPECT_EQ(rate_text(0.5), "0.5");
  EXPECT_EQ(rate_text(1.25), "1.25");
  EXPECT_EQ(grouped(1234567), "1,234,567");
  Scope s("speed", false);
  Captured cap;
  s.c->speed(0.5, "returned 429, wait 2 second(s)");
  EXPECT_EQ(cap.text(), "");  // not live: the ledger only
  EXPECT_EQ(s.st().db.scalar<std::string>("SELECT reason FROM ledger_events WHERE state='speed'").value_or(""),
            "0.5 per second: returned 429, wait 2 second(s)");
}

TEST(CrawlRunControls, AHalfWrittenLineWaitsForItsEnd) {
  Scope s("controls");
  Store& st = s.st();
  st.add_url("https://site.test/shop/a", "html", 1, "");
  st.add_url("https://site.test/shop/b.png", "resource", 1, "");
  st.add_url("https://site.test/blog/c", "html", 1, "");
  std::ofstream(s.c->ctl_file) << "{\"do\": \"exclude\", \"pattern\": \"old\", \"t\": 1}\n";  // before the start
  // Reading starts at the end of what is already there, so the earlier exclude of "old" is not
  // applied and prints no line.
  s.c->ctl_pos = static_cast<long long>(std::filesystem::file_size(s.c->ctl_file));
  Captured cap;
  {
    std::ofstream f(s.c->ctl_file, std::ios::app);
    // The bad line and the empty one are complete and pass without output. The third has no
    // newline yet, so the read position must stay at its beginning for the next call to see it
    // whole.
    f << "not json\n\n{\"do\": \"exclude\", \"pat";
  }
  s.c->apply_controls();
  EXPECT_EQ(cap.text(), "");
  {
    std::ofstream f(s.c->ctl_file, std::ios::app);
    f << "tern\": \"/shop/\", \"t\": 2}\n{\"do\": \"skip\", \"kind\": \"fonts\"}\n"
         "{\"do\": \"exclude\", \"pattern\": \"(\"}\n{\"do\": \"skip\", \"kind\": \"images\"}\n";
  }
  s.c->apply_controls();
  const auto lines = core::text::splitlines(cap.text());
  ASSERT_EQ(lines.size(), 5u) << cap.text();
  // The 2 counts the queued URLs under /shop/, the page and the image alike. The "fonts" line
  // prints nothing, so the line for the pattern "(" follows directly after this pair.
  EXPECT_EQ(lines[0], "@CTL\texclude\t/shop/\t2");
  EXPECT_EQ(lines[1], "  excluded /shop/ while crawling: 2 queued URLs left out");
  EXPECT_EQ(lines[2], "@CTL\texclude\t(\terror");
  // Zero, because b.png, the one image, was already skipped by the exclude before it.
  EXPECT_EQ(lines[3], "@CTL\tskip\timages\t0");
  EXPECT_EQ(st.db.scalar<int64_t>("SELECT count(*) FROM urls WHERE state='skipped' AND reason='excluded'"), 2);
  EXPECT_EQ(st.db.scalar<std::string>("SELECT state FROM urls WHERE url='https://site.test/blog/c'"), "queued");
  const auto changes = core::json::parse(*st.setting("live_changes"));
  // Just the two controls that took effect are recorded, not the failed pattern or the "fonts"
  // line.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0]["value"], "/shop/");
  EXPECT_EQ(changes[1]["do"], "skip");
  EXPECT_NE(st.setting("crawl_options")->find("/shop/"), std::string::npos);
  EXPECT_TRUE(st.db.autocommit());  // committed
  // A new URL that the exclude finds is no longer admitted.
  s.c->add("https://site.test/shop/d", "html", 1, "https://site.test/");
  EXPECT_EQ(st.db.scalar<int64_t>("SELECT count(*) FROM urls WHERE url='https://site.test/shop/d'"), 0);
}

TEST(CrawlRunAdmission, SectionsFolderLimitAndGrowth) {
  Scope s("admit");
  s.c->run.sections = {"/blog/", "/news/"};
  s.proc.opts.max_folder = 2;
  Crawl& c = *s.c;
  c.add("https://site.test/", "html", 0, "");
  c.add("https://site.test/blog/", "html", 0, "section");
  c.add("https://site.test/blog-old/", "html", 1, "x");
  c.add("https://site.test/blog/a", "html", 1, "x");
  c.add("https://site.test/blog/b", "html", 1, "x");
  c.add("https://site.test/blog/c", "html", 1, "x");        // over the folder limit
  c.add("https://site.test/other/i.png", "resource", 1, "x");  // resources ignore sections
  c.add("https://site.test/blog/a", "html", 1, "x");        // found again
  std::vector<std::string> urls;
  for (auto& r : s.st().db.query("SELECT url FROM urls ORDER BY rowid")) urls.push_back(std::get<std::string>(r[0]));
  // The site's root and /blog-old/ lie outside both sections; the trailing slash in "/blog/" keeps
  // the latter from matching.
  EXPECT_EQ(urls, (std::vector<std::string>{"https://site.test/blog/", "https://site.test/blog/a",
                                            "https://site.test/blog/b", "https://site.test/other/i.png"}));
  // Pages a and b fill the limit of 2. The section's own start page takes no place in it, and
  // finding a again does not count twice.
  EXPECT_EQ(c.per_folder["blog"], 2);
  EXPECT_EQ(c.G.found.total(), 4);
}

// A page found again by a shorter path takes the shorter depth; when it
// was stored already, so do the pages and files it leads to, down to the
// links a depth limit had cut.
TEST(CrawlRunAdmission, AShorterPathLowersTheDepthOfWhatItReaches) {
  Scope s("admit_depth");
  s.proc.opts.max_depth = 4;
  Crawl& c = *s.c;
  Store& st = s.st();
  const std::string site = "https://site.test";
  // What store_page leaves of a fetched page: its response, links and files.
  auto stored = [&](const std::string& path, long depth, const std::vector<Store::LinkRow>& links,
                    const std::vector<std::string>& files, const std::string& redirect = "") {
    const std::string u = site + path;
    st.write("INSERT INTO responses(url,status,content_type,redirect_to) VALUES(?,?,?,?)", u, redirect.empty() ? 200 : 301,
             "text/html", redirect.empty() ? "" : site + redirect);
    st.write("UPDATE urls SET state='fetched' WHERE url=?", u);
    st.add_links(u, links);
    // Nofollow links are stored as link rows but not offered to the crawl. Lowering depths later
    // must leave them out too, which /n checks.
    for (const auto& l : links)
      if (l.rel != "nofollow") c.add(std::string(l.dst), "html", depth + 1, u);
    for (const auto& f : files) {
      st.write("INSERT INTO resources VALUES(?,?)", u, site + f);
      c.add(site + f, "resource", depth + 1, u);
    }
    // A redirect target takes the depth of the page itself, not one more: /r comes in at 4, where
    // 5 would be over the limit.
    if (!redirect.empty()) c.add(site + redirect, "html", depth, u);
  };
  const std::string x = site + "/x", y = site + "/y", v = site + "/v", w = site + "/w", n = site + "/n";
  c.add(site + "/", "html", 0, "");
  c.add(v, "html", 1, site + "/");
  c.add(x, "html", 3, site + "/deep");  // first reached by a long path
  stored("/x", 3, {{y, "y", "", "body"}, {site + "/moved", "m", "", "body"}}, {"/i.png"});
  stored("/moved", 4, {}, {}, "/r");
  stored("/y", 4, {{v, "v", "", "body"}, {w, "w", "", "body"}, {n, "n", "nofollow", "body"}}, {});
  // Gives -1 for a URL that has no row, which tells "not admitted" from a real depth.
  auto depth = [&](const std::string& u) -> long {
    auto r = st.db.query("SELECT depth FROM urls WHERE url=?", u);
    return r.empty() ? -1 : static_cast<long>(std::get<int64_t>(r[0][0]));
  };
  EXPECT_EQ(depth(w), -1);  // beyond the depth limit
  EXPECT_EQ(depth(site + "/r"), 4);

  // From x at 1 the new depth spreads through the stored rows: y, i.png and moved go from 4 to 2,
  // and r follows moved to 2. By way of y, w would be at 3, now within the limit of 4, so it gets
  // its first row. v keeps its 1, which is shorter than 3.
  c.add(x, "html", 1, site + "/");  // the short path
  const std::map<std::string, long> want = {
      {x, 1}, {y, 2}, {site + "/i.png", 2}, {site + "/moved", 2}, {site + "/r", 2}, {v, 1}, {w, 3}, {n, -1}};
  for (const auto& [u, d] : want) EXPECT_EQ(depth(u), d) << u;
  // Found again by a path no shorter: nothing changes.
  c.add(x, "html", 2, site + "/other");
  c.add(y, "html", 5, site + "/other");
  EXPECT_EQ(depth(x), 1);
  EXPECT_EQ(depth(y), 2);
}

}  // namespace
}  // namespace vekra_crawl
