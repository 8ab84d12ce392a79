// Whole crawls of farm sites, run as the crawler process a user starts.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/farm/engine.h"
#include "tests/farm/farm.h"
#include "tests/farm/proc.h"
#include "tests/support/background.h"
#include "tests/support/test_env.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace {

namespace fs = std::filesystem;
using vekra_test::farm::Farm;
using vekra_test::farm::FarmOptions;

// The counts the tree test expects are written in terms of PAGES, so the size can change as long
// as it stays well above the 30 and 40 lines the background tests wait for: those stop a crawl
// partway and need pages left in the queue.
constexpr int PAGES = 300;

// A site of PAGES pages in a binary tree below page-1, with known links:
// a redirect, a page gone, a missing page, a page robots.txt keeps out,
// nofollow and off-site links, images and a style sheet with a url().
std::map<std::string, std::string> tree_site() {
  // Keys are paths below the site's root. The totals asserted in the tree test are worked out from
  // this map, so a link, page or image added here changes several of them at once.
  std::map<std::string, std::string> f;
  auto page = [](const std::string& title, const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
           "</title><link rel=\"stylesheet\" href=\"/style.css\"></head><body>" + body + "</body></html>\n";
  };
  std::string index;
  // Pages 2 to 10 are linked from here as well as from their parent in the tree, so the crawl
  // meets them at least twice and must still ask for each once.
  for (int i = 1; i <= 10; ++i) index += "<a href=\"/page-" + std::to_string(i) + ".html\">" + std::to_string(i) + "</a>";
  index += "<a href=\"/about.html\">About</a><a href=\"/old\">Old</a><a href=\"/gone\">Gone</a>"
           "<a href=\"/missing.html\">Missing</a><a href=\"/private/secret.html\">Secret</a>"
           "<img src=\"/img/logo.png\">";
  f["index.html"] = page("Home", index);
  f["about.html"] = page("About", "<a href=\"/\">Home</a>");
  f["private/secret.html"] = page("Secret", "");
  for (int i = 1; i <= PAGES; ++i) {
    std::string body = "<a href=\"/\">Home</a>";
    // Page i links to pages 2i and 2i+1 when they exist: page 7 links to 14 and 15, page 150 only
    // to 300, and pages from 151 on have no child. Each page but page 1 is thus the child of
    // exactly one page, which gives PAGES - 1 child links in all.
    for (int k : {2 * i, 2 * i + 1})
      if (k <= PAGES) body += "<a href=\"/page-" + std::to_string(k) + ".html\">child</a>";
    // These two links are on every tree page and must be recorded as links without ever becoming
    // URLs to fetch. With the home link they are the 3 links per page in the tree test's sum.
    body += "<a href=\"/nofollow.html\" rel=\"nofollow\">x</a><a href=\"https://other.test/\">other</a>";
    // The remainder runs from 0 to 4, so the 300 pages share five images, and each image must be
    // fetched once however many pages use it.
    body += "<img src=\"/img/p" + std::to_string(i % 5) + ".png\">";
    f["page-" + std::to_string(i) + ".html"] = page("Page " + std::to_string(i), body);
  }
  // No page names bg.png, so it can be found only by reading the url() in the style sheet.
  f["style.css"] = "body { background: url(/img/bg.png) }\n";
  // The hex escape ends at the P, which is no hex digit, so the first byte is 0x89. Seven images
  // and the style sheet make the 8 resources the tree test counts.
  for (const char* n : {"logo", "bg", "p0", "p1", "p2", "p3", "p4"}) f[std::string("img/") + n + ".png"] = "\x89PNG....";
  // The secret page exists and is linked from the home page, so if this rule were ignored it would
  // be fetched and counted, not just answered 404.
  f["robots.txt"] = "User-agent: *\nDisallow: /private/\n";
  f["sitemap.xml"] = "";  // the sitemap step finds a sitemap that lists nothing
  return f;
}

FarmOptions tree_options() {
  FarmOptions o;
  o.site_files = tree_site();
  return o;
}

// With nginx off, a test sets a handler for each path on the farm's own server. That lets answers
// change between requests, fail on purpose or run code while the crawler waits.
FarmOptions server_only() {
  FarmOptions o;
  o.nginx = false;
  return o;
}

// Here out is the crawl folder, while res.out is the text the process printed; lines() splits the
// latter.
struct Crawled {
  core::process::Result res;
  fs::path out;
  std::vector<std::string> lines() const { return core::text::splitlines(res.out); }
};

// Builds the command line and environment without starting anything, so crawl() and
// start_background() launch the crawler in the same way. The start URL and the folder come first,
// then the options a test adds.
core::process::Options crawler(const Farm& farm, const std::string& start, const fs::path& out,
                               const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
  std::vector<std::string> argv = {"vekra_crawl", start, out.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return vekra_test::farm::engine_options(farm, argv, {.env = std::move(env)});
}

// Returns only when the process has ended, so a test may open the folder's database straight away.
// The exit code is left for the caller to check.
Crawled crawl(const Farm& farm, const std::string& start, const fs::path& out, const std::vector<std::string>& args,
              std::map<std::string, std::string> env = {}) {
  return {core::process::run(crawler(farm, start, out, args, std::move(env))), out};
}

// A query that gives no value counts as -1, which no expected count equals, so a missing result
// cannot pass for a count of 0.
int64_t count(core::sqlite::Db& db, const std::string& sql) { return db.scalar<int64_t>(sql).value_or(-1); }

// Requests of the after-steps rather than of the page crawl: robots.txt,
// the site file probes and the sitemap guesses.
bool after_step_path(const std::string& path) {
  // The match is on the whole path. These six paths are left out of the asked-once checks but
  // still count among the distinct paths in the tree test: robots.txt is its 1 and the others its
  // last 5.
  for (const char* p : {"/robots.txt", "/llms.txt", "/.well-known/ard.json", "/.well-known/ai-catalog.json",
                        "/sitemap_index.xml", "/sitemap.xml"})
    if (path == p) return true;
  return false;
}
// The home page is asked by the crawl, as the http variant (on the TLS port,
// answered 400), as its Markdown version and once by the Accept-Language
// probe (it names no hreflang).
constexpr int HOME_ASKED = 4;

TEST(CrawlRunFarm, ATreeSiteIsCrawledOnceWithEveryLinkAndTheRightStates) {
  const fs::path dir = vekra_test::fresh_dir("tree");
  Farm farm(dir / "farm", tree_options());
  const std::string start = farm.https_url("site.test", "/");
  auto c = crawl(farm, start, dir / "crawl", {"--rps", "50"});
  ASSERT_EQ(c.res.code, 0) << c.res.out;
  auto db = core::sqlite::open_ro((c.out / "crawl.sqlite").string());
  // Drops the final slash, so that base + "/old" has a single one, as the stored URLs do.
  const std::string base = start.substr(0, start.size() - 1);

  // Every reachable page once: the tree, the home page, about, and the three
  // odd answers; the secret page skipped by robots.txt.
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE kind='html' AND state='fetched'"), PAGES + 5);
  // A crawl that ran to its end leaves nothing queued, marked as fetching, held or failed.
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE state NOT IN ('fetched','skipped')"), 0);
  EXPECT_EQ(db.scalar<std::string>("SELECT state || ' ' || reason FROM urls WHERE url=?", base + "/private/secret.html"),
            "skipped robots");
  EXPECT_EQ(db.scalar<int64_t>("SELECT status FROM responses WHERE url=?", base + "/old"), 301);
  EXPECT_EQ(db.scalar<std::string>("SELECT redirect_to FROM responses WHERE url=?", base + "/old"),
            base + "/about.html");
  EXPECT_EQ(db.scalar<int64_t>("SELECT status FROM responses WHERE url=?", base + "/gone"), 410);
  EXPECT_EQ(db.scalar<int64_t>("SELECT status FROM responses WHERE url=?", base + "/missing.html"), 404);
  // The links table does hold these targets, as the link counts further down show; only the table
  // of URLs to fetch must be without them.
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE url LIKE '%nofollow%' OR url LIKE '%other.test%'"), 0);
  // The resources: the sheet, the images of the pages and the sheet's url().
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE kind='resource' AND state='fetched'"), 8);
  EXPECT_EQ(count(db, "SELECT count(*) FROM responses WHERE url LIKE '%/img/bg.png'"), 1);
  // The finished folder: one stored body per distinct text answer, each
  // read back through the store; none for the images; the raw table gone.
  for (const char* name : {"bodies.zst", "bodies.index", "ledger.json", "pages.csv"})
    EXPECT_TRUE(fs::exists(c.out / name)) << name;
  EXPECT_FALSE(fs::exists(c.out / "saving"));
  EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_master WHERE name='bodies_raw'"), 0);
  // The links' target index, left out while pages were fetched, is back,
  // and so are each URL's link figures, made from the whole links.
  EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name='links_dst'"), 1);
  EXPECT_TRUE(vekra_crawldb::links::counts_hold(db));
  {
    vekra_bodies::RawBodies rb(c.out);
    // The pattern takes in text/css as well as text/html, so the style sheet's body is counted.
    // Answers with equal bodies share a hash and must share one stored body.
    EXPECT_EQ(static_cast<int64_t>(rb.size()),
              count(db, "SELECT count(DISTINCT body_hash) FROM responses WHERE content_type LIKE 'text/%'"));
    // The 300 tree pages differ by their titles; the home page, the about page and the style sheet
    // make the 3 more. It is a lower bound because the error and redirect answers may bring bodies
    // of their own.
    EXPECT_GE(static_cast<int64_t>(rb.size()), PAGES + 3);
    for (const auto& row : db.query("SELECT DISTINCT body_hash FROM responses WHERE content_type LIKE 'text/%'"))
      EXPECT_TRUE(rb.get(std::get<std::string>(row[0]))) << std::get<std::string>(row[0]);
    // An image's row may carry the hash of its body, but looking that hash up in the store must
    // find nothing.
    for (const auto& row : db.query("SELECT body_hash FROM responses WHERE content_type='image/png' AND body_hash<>''"))
      EXPECT_FALSE(rb.get(std::get<std::string>(row[0])));
  }
  // Every link recorded: home 15, about 1, each tree page 3 plus its children.
  const int64_t tree_links = 3 * PAGES + (PAGES - 1);
  // With 300 pages the tree has 900 + 299 = 1199 links. The home page's 15 are its ten page links
  // and the five named ones, and the about page has 1, so the table must hold 1215 rows.
  EXPECT_EQ(count(db, "SELECT count(*) FROM links"), 15 + 1 + tree_links);
  EXPECT_EQ(count(db, "SELECT count(*) FROM links WHERE rel='nofollow'"), PAGES);
  // Each URL asked once (robots.txt aside).
  std::map<std::string, int> asked;
  for (const auto& line : core::text::splitlines(farm.nginx().access_log())) {
    const auto q = line.find("\"GET ");
    if (q == std::string::npos) continue;
    // Cuts the path out of the request line: it starts five characters after the quote, past "GET
    // and its space, and ends at the next space. Lines with another method were skipped above, so
    // they do not add to the counts.
    asked[line.substr(q + 5, line.find(' ', q + 5) - q - 5)]++;
  }
  for (const auto& [path, n] : asked)
    if (!after_step_path(path)) {
      EXPECT_EQ(n, path == "/" ? HOME_ASKED : 1) << path;
    }
  // 305 pages, 8 resources, robots.txt and 5 after-step paths make 319 distinct paths. The secret
  // page is not among them, so a request for it would break this sum even though its own count
  // were 1.
  EXPECT_EQ(asked.size(), static_cast<size_t>(PAGES + 5 + 8 + 1 + 5));
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='links_done'"), "1");
  EXPECT_TRUE(db.scalar<std::string>("SELECT value FROM settings WHERE key='finished_at'").has_value());
  EXPECT_FALSE(db.scalar<std::string>("SELECT value FROM settings WHERE key='stopped'").has_value());
  EXPECT_NE(c.res.out.find("@SAVE\tdone\t0\t0\n"), std::string::npos);

  // The same site with a page limit stops there and holds the rest.
  auto m = crawl(farm, start, dir / "max", {"--rps", "50", "--max", "20"});
  ASSERT_EQ(m.res.code, 0) << m.res.out;
  auto mdb = core::sqlite::open_ro((m.out / "crawl.sqlite").string());
  // Batches overlap, so the drain loop subtracts both the pages done and those in flight from the
  // limit when it picks new URLs. With 17 done or in flight it takes at most 3 more, which is why
  // the total is exactly 20.
  EXPECT_EQ(count(mdb, "SELECT count(*) FROM responses"), 20);
  // What the limit left over must be moved out of the queue: it is marked held, as the next check
  // shows, not left as queued.
  EXPECT_EQ(count(mdb, "SELECT count(*) FROM urls WHERE state IN ('queued','fetching')"), 0);
  EXPECT_GT(count(mdb, "SELECT count(*) FROM urls WHERE state='held'"), 0);
  EXPECT_EQ(mdb.scalar<std::string>("SELECT value FROM settings WHERE key='capped'"),
            "stopped at the page limit of 20");
}

using vekra_test::Background;

// Starts the crawler and returns at once, so that a test can signal it or write to its folder
// while it works. The options' variables are laid over the farm's own and win where both set one;
// each must have a value, as it is dereferenced here. The log lies beside the crawl folder, as
// crawl.log next to crawl, not inside it.
Background start_background(const Farm& farm, const std::string& start, const fs::path& out,
                            const std::vector<std::string>& args, std::map<std::string, std::string> env) {
  auto o = crawler(farm, start, out, args, std::move(env));
  vekra_test::farm::Env e = farm.child_env();
  for (const auto& [k, v] : o.env) e[k] = *v;
  const fs::path log = out.string() + ".log";
  return {vekra_test::farm::spawn(o.argv, e, log), log};
}

TEST(CrawlRunFarm, TermKeepsWhatWasFetchedAndResumeFinishes) {
  const fs::path dir = vekra_test::fresh_dir("term");
  Farm farm(dir / "farm", tree_options());
  const std::string start = farm.https_url("site.test", "/");
  const fs::path out = dir / "crawl";
  const std::string origin = start.substr(0, start.size() - 1);
  // Holds paths without the origin, such as /page-7.html, because that is the form in which the
  // access log names them.
  std::set<std::string> stored_first;
  auto bg = start_background(farm, start, out, {"--rps", "20"}, {{"VEKRA_LIVE", "1"}});
  ASSERT_TRUE(bg.wait_lines("@URL\t", 30)) << bg.text();
  ::kill(bg.pid, SIGTERM);
  const int status = vekra_test::farm::wait_for(bg.pid, std::chrono::seconds(30));
  ASSERT_EQ(status, 0) << bg.text();

  int64_t fetched = 0;
  {
    // The inner scope ends this reader before the resume run opens the same database.
    auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
    EXPECT_EQ(db.scalar<std::string>("PRAGMA integrity_check"), "ok");
    const auto note = db.scalar<std::string>("SELECT value FROM settings WHERE key='stopped'").value_or("");
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix. The number of pages that follows depends on timing and is not pinned.
    EXPECT_EQ(note.rfind("by the user after ", 0), 0u) << note;
    fetched = count(db, "SELECT count(*) FROM urls WHERE state='fetched'");
    auto q = db.prepare("SELECT url FROM urls WHERE state='fetched'");
    while (q.step()) stored_first.insert(q.text(0).substr(origin.size()));
    // The bound is below the 30 lines waited for, because not every @URL line is a fetched page: a
    // URL that robots.txt blocks prints one too, and the secret page is among the first links.
    EXPECT_GE(fetched, 25);
    EXPECT_LT(fetched, PAGES);
    // State and answer must agree after the stop: each URL marked fetched has its one stored
    // answer, and no answer belongs to a URL in another state.
    EXPECT_EQ(count(db, "SELECT count(*) FROM responses"), fetched);
    // Rows marked for a batch that the stop cut short must not keep that mark.
    EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE state='fetching'"), 0);
    EXPECT_GT(count(db, "SELECT count(*) FROM urls WHERE state='queued'"), 0);
    // The index is left out while pages are fetched, so a stopped crawl has to put it back as a
    // finished one does.
    EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name='links_dst'"), 1);
    EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='sitemaps_not_read'"),
              "the crawl was stopped by the user before its sitemaps were read");
  }
  // Resume fetches the rest, and nothing stored before the stop again. A
  // request the stop cut short stored nothing, so resume may ask it once more.
  auto r = crawl(farm, start, out, {"--rps", "50", "--resume"});
  ASSERT_EQ(r.res.code, 0) << r.res.out;
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE kind='html' AND state='fetched'"), PAGES + 5);
  std::map<std::string, int> asked;
  for (const auto& line : core::text::splitlines(farm.nginx().access_log())) {
    const auto q = line.find("\"GET ");
    if (q != std::string::npos) asked[line.substr(q + 5, line.find(' ', q + 5) - q - 5)]++;
  }
  // The log covers both runs, so these are totals over the stop and the resume. The home page's
  // four requests must also not be repeated by the second run.
  for (const auto& [path, n] : asked) {
    if (after_step_path(path)) continue;
    if (path == "/" || stored_first.count(path))
      EXPECT_EQ(n, path == "/" ? HOME_ASKED : 1) << path;
    else
      EXPECT_TRUE(n == 1 || n == 2) << path << " asked " << n << " times";
  }
}

TEST(CrawlRunFarm, AnExcludeControlIsAnsweredWhileCrawling) {
  const fs::path dir = vekra_test::fresh_dir("ctl");
  Farm farm(dir / "farm", tree_options());
  const fs::path out = dir / "crawl";
  auto bg = start_background(farm, farm.https_url("site.test", "/"), out, {"--rps", "20"}, {{"VEKRA_LIVE", "1"}});
  // Once the queue holds more than the two batches taken ahead of it.
  ASSERT_TRUE(bg.wait_lines("@URL\t", 40)) << bg.text();
  {
    std::ofstream f(out / "control.jsonl", std::ios::app);
    // The pattern means tree pages whose number ends in an odd digit: page-13.html matches and
    // page-12.html does not. [.] matches a plain dot without a backslash, which JSON would need
    // doubled. The line ends with a newline and is flushed, so the crawler finds a whole record.
    f << "{\"do\": \"exclude\", \"pattern\": \"page-[0-9]*[13579][.]html\", \"t\": 1}\n" << std::flush;
  }
  // The drain loop applies controls between batches, so the answer may come only after the
  // requests in flight have made room for the next batch. The signal is sent after it, or the
  // crawl might stop with the control unread.
  ASSERT_TRUE(bg.wait_lines("@CTL\texclude\tpage-[0-9]*[13579][.]html\t", 1, 60)) << bg.text();
  ::kill(bg.pid, SIGTERM);
  ASSERT_EQ(vekra_test::farm::wait_for(bg.pid, std::chrono::seconds(30)), 0) << bg.text();
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  // This needs matching pages that were still waiting when the control was applied, which is why
  // the test first waits for a well-filled queue. The next check makes sure that nothing else was
  // excluded with them.
  EXPECT_GT(count(db, "SELECT count(*) FROM urls WHERE reason='excluded'"), 0);
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE reason='excluded' AND url NOT GLOB '*page-*[13579].html'"), 0);
}

TEST(CrawlRunFarm, RetriesFollowTheBudget) {
  const fs::path dir = vekra_test::fresh_dir("retry");
  Farm farm(dir / "farm", server_only());
  namespace h = vekra_test::farm::handlers;
  auto& srv = farm.server();
  srv.on("/", h::status(200, "<a href=/a>a</a><a href=/b>b</a><a href=/c>c</a><a href=/d>d</a>"));
  srv.on("/a", h::status(503, "busy"));
  srv.on("/b", h::status(500, "oops"));
  // The first request is refused with a Retry-After of one second and the second is answered, so
  // this is the one refused path here that recovers.
  srv.on("/c", h::sequence({h::retry_after(429, "1"), h::status(200, "<title>C</title>")}));
  srv.on("/d", h::reset());
  const std::string start = farm.server_url("site.test", "/");
  // The back-offs (15 s and more per refusal) pass a hundred times faster.
  auto c = crawl(farm, start, dir / "crawl", {"--rps", "50"}, {{"VEKRA_TEST_TIME_SCALE", "0.01"}});
  ASSERT_EQ(c.res.code, 0) << c.res.out;
  // A 503 is tried three times in all, a 500 only twice. The 429 is asked a second time and then
  // succeeds.
  EXPECT_EQ(srv.hits("/a"), 3);
  EXPECT_EQ(srv.hits("/b"), 2);
  EXPECT_EQ(srv.hits("/c"), 2);
  // A reset on a reused connection is asked again once by the HTTP client
  // itself, so the server may see more than the worker's three tries.
  EXPECT_GE(srv.hits("/d"), 3);
  auto db = core::sqlite::open_ro((c.out / "crawl.sqlite").string());
  const std::string base = start.substr(0, start.size() - 1);
  // Lists the reasons of a URL's retry events in the order they were written. An event stands for
  // a further try, so three tries give two events and the last outcome gives none.
  auto retries = [&](const std::string& path) {
    std::vector<std::string> r;
    for (auto& row : db.query("SELECT reason FROM ledger_events WHERE state='retry' AND url=? ORDER BY rowid",
                              base + path))
      r.push_back(std::get<std::string>(row[0]));
    return r;
  };
  EXPECT_EQ(retries("/a"), (std::vector<std::string>{"answered 503", "answered 503"}));
  EXPECT_EQ(retries("/b"), (std::vector<std::string>{"answered 500"}));
  EXPECT_EQ(retries("/c"), (std::vector<std::string>{"answered 429"}));
  EXPECT_EQ(retries("/d").size(), 2u);
  // Once the tries are used up, an error answer is still an answer: the URL counts as fetched,
  // with its 503 stored. Only /d, which never got an answer, ends as failed and without a row in
  // responses.
  EXPECT_EQ(db.scalar<std::string>("SELECT state || ' ' || tries FROM urls WHERE url=?", base + "/a"), "fetched 3");
  EXPECT_EQ(db.scalar<int64_t>("SELECT status FROM responses WHERE url=?", base + "/a"), 503);
  EXPECT_EQ(db.scalar<int64_t>("SELECT status FROM responses WHERE url=?", base + "/b"), 500);
  EXPECT_EQ(db.scalar<std::string>("SELECT title FROM responses WHERE url=?", base + "/c"), "C");
  // In SQLite, || gives NULL when either side is NULL, so the prefix can match only if a reason
  // was recorded. Its wording is left open.
  const auto failed = db.scalar<std::string>("SELECT state || ' ' || reason FROM urls WHERE url=?", base + "/d");
  EXPECT_EQ(failed.value_or("").rfind("failed ", 0), 0u) << failed.value_or("");
  EXPECT_EQ(count(db, "SELECT count(*) FROM responses WHERE url LIKE '%/d'"), 0);
}

// A write of the crawl database that fails while a page is stored (here the
// platform record, refused by a constraint the settings table gets while the
// home page is asked) stops the crawl with the reason in its stop note and
// keeps what it stored.
TEST(CrawlRunFarm, AFailedWriteStopsTheCrawlWithItsReasonAndKeepsWhatWasStored) {
  const fs::path dir = vekra_test::fresh_dir("unwritable");
  Farm farm(dir / "farm", server_only());
  auto& srv = farm.server();
  const fs::path out = dir / "crawl";
  // Planted only while no write of the crawler is open (a set-up step may
  // still hold one when it asks for the home page; the page pass does not).
  srv.on("/", [&](vekra_test::farm::Exchange& x) {
    try {
      // The zero time-out makes the attempt fail at once when the crawler holds the write lock,
      // instead of delaying its own request. The error is swallowed below, and a later request for
      // the home page tries again.
      auto db = core::sqlite::open_rw((out / "crawl.sqlite").string(), false, std::chrono::milliseconds(0));
      // Once the renamed table exists the constraint is in place, and a further request for the
      // home page must not repeat the renaming.
      if (!db.scalar("SELECT 1 FROM sqlite_master WHERE name='settings_before'"))
        db.exec(
            "BEGIN IMMEDIATE; ALTER TABLE settings RENAME TO settings_before; CREATE TABLE settings(key TEXT PRIMARY "
            "KEY, value TEXT, CONSTRAINT \"planted write failure\" CHECK (key <> 'platforms')); INSERT INTO settings "
            "SELECT * FROM settings_before; COMMIT");
    } catch (const core::sqlite::Error&) {
    }
    // The /wp-content/ path in the style sheet's address gives the crawler a platform to record,
    // and so triggers the refused write.
    x.respond(200, "<link rel=stylesheet href=/wp-content/themes/a.css><a href=/a>a</a><a href=/b>b</a>",
              {{"Content-Type", "text/html"}});
  });
  srv.on("/a", vekra_test::farm::handlers::status(200, "<title>A</title>"));
  srv.on("/b", vekra_test::farm::handlers::status(200, "<title>B</title>"));
  const std::string start = farm.server_url("site.test", "/");
  auto c = crawl(farm, start, out, {"--rps", "50"});
  // A safe stop is not a failed run, so the exit code is still 0.
  ASSERT_EQ(c.res.code, 0) << c.res.out;
  EXPECT_NE(c.res.out.find("the crawl database could not be written (CHECK constraint failed: planted write failure): "
                           "stopping safely"),
            std::string::npos)
      << c.res.out;
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<std::string>("PRAGMA integrity_check"), "ok");
  const auto note = db.scalar<std::string>("SELECT value FROM settings WHERE key='stopped'").value_or("");
  EXPECT_EQ(note,
            "by the disk after 1 fetched: the crawl database could not be written (CHECK constraint failed: planted "
            "write failure); "
            "Resume continues it once the disk is mended");
  // The home page's answer stays although the write that followed from it was refused, which
  // agrees with the "1 fetched" in the note.
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM responses WHERE url=?", start), 1);
  // The links and the style sheet wait for Resume.
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE state='queued'"), 3);
  // After the refused write the crawl must not ask for any further page, not even those already
  // queued.
  EXPECT_EQ(srv.hits("/a") + srv.hits("/b"), 0);
}

TEST(CrawlRunFarm, ASmallCrawlPrintsItsGoldenProgressLines) {
  const fs::path dir = vekra_test::fresh_dir("golden");
  Farm farm(dir / "farm", server_only());
  namespace h = vekra_test::farm::handlers;
  auto& srv = farm.server();
  // The tab inside the title checks that page text cannot split a tab-separated progress line: it
  // is printed as "Home page". The body is 76 bytes long, the number in the first golden line, so
  // any edit here changes that line too.
  srv.on("/", h::status(200, "<title>Home\tpage</title><a href=/a>a</a><a href=/old>old</a><img src=/i.png>"));
  srv.on("/a", h::status(200, "<title>A</title><a href=/>home</a>"));
  srv.on("/old", h::redirect(301, "/a"));
  srv.on("/i.png", h::status(200, "PNG", {{"Content-Type", "image/png"}}));
  srv.on("/robots.txt", h::status(200, "User-agent: *\nDisallow: /old\n", {{"Content-Type", "text/plain"}}));
  const std::string start = farm.server_url("site.test", "/");
  auto c = crawl(farm, start, dir / "crawl", {"--rps", "10"}, {{"VEKRA_LIVE", "1"}});
  ASSERT_EQ(c.res.code, 0) << c.res.out;
  const std::string base = start.substr(0, start.size() - 1);
  std::vector<std::string> got;
  for (auto line : c.lines()) {
    if (line.rfind("@URL\t", 0) != 0 && line.rfind("@Q\t", 0) != 0) continue;
    auto f = core::text::split(line, "\t");
    // A URL that was not asked has an empty time, which is kept, so the golden lines still tell it
    // from a fetched one.
    if (f[0] == "@URL" && !f[3].empty()) f[3] = "MS";  // the time varies
    std::string joined;
    // Only the first field goes without a tab before it. Later empty fields keep theirs, so the
    // golden lines also pin the number of fields.
    for (auto& x : f) joined += (joined.empty() ? "" : "\t") + x;
    size_t at;
    while ((at = joined.find(base)) != std::string::npos) joined.replace(at, base.size(), "BASE");
    got.push_back(joined);
  }
  const std::vector<std::string> golden = {
      "@URL\t200\ttext/html\tMS\t76\t0\tBASE/\tHome page\t\tserver",
      "@Q\t1\t3\t4\t1\t2\t0\t1\t0\t0",
      // /old is judged by robots.txt while /a still waits for its answer.
      "@URL\tblocked by robots.txt\t\t\t\t1\tBASE/old\t\t\t",
      "@Q\t1\t1\t4\t1\t0\t0\t1\t0\t0",
      "@URL\t200\ttext/html\tMS\t34\t1\tBASE/a\tA\t\tserver",
      "@Q\t2\t1\t4\t2\t0\t0\t1\t0\t0",
      "@URL\t200\timage/png\tMS\t3\t1\tBASE/i.png\t\t\t",
      "@Q\t3\t0\t4\t2\t0\t1\t0\t0\t0",
  };
  // Compares the order too: pages come before the image, and each @URL line is followed by the @Q
  // line for the state after it.
  EXPECT_EQ(got, golden) << c.res.out;
}

TEST(CrawlRunFarm, ACompareCrawlNamesEachChangedPage) {
  const fs::path dir = vekra_test::fresh_dir("compare");
  Farm farm(dir / "farm", server_only());
  namespace h = vekra_test::farm::handlers;
  auto& srv = farm.server();
  srv.on("/", h::status(200, "<title>Home</title><a href=/a>a</a><a href=/b>b</a>"));
  srv.on("/a", h::status(200, "<title>A</title><h1>First</h1>"));
  srv.on("/b", h::status(200, "<title>B</title>"));
  const std::string start = farm.server_url("site.test", "/");
  auto first = crawl(farm, start, dir / "first", {"--rps", "20"});
  ASSERT_EQ(first.res.code, 0) << first.res.out;

  // Changed only after the first crawl has ended, so the two crawls see different sites. The
  // heading stays the same, so the title must be the only difference reported for /a.
  srv.on("/a", h::status(200, "<title>A\n  again</title><h1>First</h1>"));
  srv.on("/b", h::redirect(301, "/c"));
  srv.on("/c", h::status(200, "<title>C</title>"));
  auto second = crawl(farm, start, dir / "second", {"--rps", "20", "--compare", (dir / "first").string()},
                      {{"VEKRA_LIVE", "1"}});
  ASSERT_EQ(second.res.code, 0) << second.res.out;

  const std::string base = start.substr(0, start.size() - 1);
  std::vector<std::string> diffs;
  std::map<std::string, std::string> chg;
  for (const auto& line : second.lines()) {
    auto f = core::text::split(line, "\t");
    if (f[0] == "@DIFF") diffs.push_back(line);
    // Field 6 is the URL and field 8 the list of changes, which is why shorter lines are passed
    // over.
    if (f[0] == "@URL" && f.size() > 8) chg[f[6]] = f[8];
  }
  // The new title's line break and spaces are folded to one space, since a record must stay on one
  // line. /b gives a line for each changed field, with an empty old redirect target. /c has no
  // earlier version to differ from, so it gets no @DIFF line and is marked new instead.
  EXPECT_EQ(diffs, (std::vector<std::string>{
                       "@DIFF\t" + base + "/a\ttitle\tA\tA again",
                       "@DIFF\t" + base + "/b\tstatus\t200\t301",
                       "@DIFF\t" + base + "/b\tredirect_target\t\t" + base + "/c",
                   }))
      << second.res.out;
  EXPECT_EQ(chg[base + "/"], "");
  EXPECT_EQ(chg[base + "/a"], "title");
  EXPECT_EQ(chg[base + "/b"], "status;redirect_target");
  EXPECT_EQ(chg[base + "/c"], "new");

  std::ifstream in(second.out / "changes.json");
  const auto doc = core::Json::parse(in);
  // Only the folder's name is recorded, not the path given to --compare.
  EXPECT_EQ(doc["compared_with"], "first");
  EXPECT_EQ(doc["changed"][base + "/b"], core::Json::array({"status", "redirect_target"}));
  // Unlike the @DIFF line, the JSON keeps the title as the page had it. In the raw string the \n
  // reaches the JSON parser as an escape and becomes a real line break there.
  EXPECT_EQ(doc["diff"][base + "/a"], core::Json::parse(R"([["title", "A", "A\n  again"]])"));
  EXPECT_EQ(doc["new"], core::Json::array({base + "/c"}));
}

}  // namespace
