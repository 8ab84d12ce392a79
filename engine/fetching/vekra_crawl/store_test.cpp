/*
 * Runs Store against real SQLite files and checks what ends up in them: the schema, the upgrade of
 * an older file, row forms, batch order, failed openings, a crash before the commit, and the text
 * forms of headers and links. The usual path is to write through a Store, commit, then look
 * through a second, read-only connection, which sees committed rows alone. Tests that query the
 * Store's own connection instead see its open transaction, and so need no commit. One test goes on
 * from the Store to the image sampler, which reads the rows just written.
 */
#include "vekra_crawl/store.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "core/json.h"
#include "core/sqlite.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/sampler.h"
#include "vekra_crawl/schema.h"
#include "vekra_crawl/urls.h"

using namespace vekra_crawl;
namespace sq = core::sqlite;

namespace {

// Tests pass different names, so that their databases stay apart. The file itself does not exist
// yet; opening it is the test's part.
std::string db_path(const std::string& name) { return (vekra_test::fresh_dir(name) / "crawl.sqlite").string(); }

// A table's columns as "name TYPE default pk" texts, from SQLite's catalogue.
std::vector<std::string> columns(sq::Db& db, const std::string& table) {
  std::vector<std::string> out;
  auto st = db.prepare("SELECT name, type, dflt_value, pk FROM pragma_table_info(?) ORDER BY cid");
  st.bind(1, table);
  while (st.step()) {
    std::string c = st.text(0) + " " + st.text(1);
    // dflt_value is NULL for a column declared without a default, otherwise the default's text:
    // `tries` comes out as "tries INT DEFAULT 0".
    if (!st.is_null(2)) c += " DEFAULT " + st.text(2);
    // pk is 0 outside the primary key and otherwise the column's place in it, counted from 1, so a
    // non-zero test covers composite keys too.
    if (st.int64(3)) c += " PK";
    out.push_back(c);
  }
  return out;
}

using Cols = std::vector<std::string>;

}  // namespace

TEST(CrawlSchema, EveryTableAsReadersExpect) {
  // The Store is opened and closed again with no commit() here, so the tables found below must
  // have been made lasting by the opening itself.
  const std::string path = db_path("schema");
  { Store s(path); }
  auto db = sq::open_ro(path);
  // The lists compare by position, so a column's place counts as well as its name and type.
  // Statements such as "INSERT OR REPLACE INTO headers VALUES(?,?)" name no columns and would put
  // values in the wrong ones if the order changed.
  const std::pair<const char*, Cols> tables[] = {
      {"settings", {"key TEXT PK", "value TEXT"}},
      {"urls",
       {"url TEXT PK", "kind TEXT", "depth INT", "discovered_from TEXT", "state TEXT", "reason TEXT",
        "tries INT DEFAULT 0"}},
      {"responses",
       {"url TEXT PK", "status INT", "content_type TEXT", "size INT", "ms INT", "redirect_to TEXT", "body_hash TEXT",
        "title TEXT", "description TEXT", "canonical TEXT", "robots TEXT", "h1 TEXT", "fetched_at REAL",
        "render_need TEXT", "render_why TEXT"}},
      {"links", {"src TEXT", "dst TEXT", "anchor TEXT", "rel TEXT", "pos TEXT"}},
      {"resources", {"page TEXT", "url TEXT"}},
      {"bodies_raw", {"hash TEXT PK", "body BLOB"}},
      {"ledger_events", {"ts REAL", "url TEXT", "state TEXT", "reason TEXT"}},
      {"headers", {"url TEXT PK", "headers TEXT"}},
      {"sitemaps",
       {"url TEXT PK", "status INT", "content_type TEXT", "size INT", "kind TEXT", "n_urls INT", "error TEXT",
        "source TEXT", "entity_locs TEXT"}},
      {"sitemap_entries", {"sitemap TEXT", "url TEXT"}},
      {"sitemap_lastmod", {"sitemap TEXT", "url TEXT", "lastmod TEXT"}},
      {"probes", {"url TEXT", "status INT", "redirect_to TEXT", "purpose TEXT", "content_type TEXT", "body BLOB"}},
      {"external",
       {"url TEXT PK", "status INT", "final_url TEXT", "final_status INT", "hops INT", "error TEXT",
        "content_type TEXT", "ms INT"}},
  };
  for (const auto& [name, want] : tables) EXPECT_EQ(columns(db, name), want) << name;

  // Exactly these tables: the crawl run creates via and rendered itself.
  std::vector<std::string> names;
  // The catalogue's rowid order is the order of creation here, so the list pins that too. The
  // automatic indexes of the TEXT primary keys have type 'index' and do not turn up.
  for (const auto& r : db.query("SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid"))
    names.push_back(std::get<std::string>(r[0]));
  EXPECT_EQ(names, (std::vector<std::string>{"settings", "urls", "responses", "links", "resources", "bodies_raw",
                                             "ledger_events", "headers", "sitemaps", "sitemap_entries",
                                             "sitemap_lastmod", "probes", "external"}));
  EXPECT_EQ(db.scalar<std::string>("SELECT tbl_name FROM sqlite_master WHERE type='index' AND name='links_dst'")
                .value_or(""),
            "links");
  // SQLite records only WAL mode in the file. The writer's choice among the rollback journal modes
  // belongs to its connection, so a new connection reports the default, "delete"; "wal" here would
  // mean that the file had been switched.
  EXPECT_EQ(db.scalar<std::string>("PRAGMA journal_mode").value_or(""), "delete");
}

TEST(CrawlSchema, OlderDatabasesGainTheLaterColumns) {
  const std::string path = db_path("migrate");
  {
    auto old = sq::open_rw(path, true);
    // This older form lacks links.pos, the two render columns of responses, and content_type and
    // ms of external. It has no bodies_raw table either. One row each in links and external shows
    // whether data outlives the upgrade.
    old.exec(
        "CREATE TABLE links(src TEXT, dst TEXT, anchor TEXT, rel TEXT);"
        "CREATE TABLE responses(url TEXT PRIMARY KEY, status INT, content_type TEXT, size INT, ms INT, redirect_to "
        "TEXT, body_hash TEXT, title TEXT, description TEXT, canonical TEXT, robots TEXT, h1 TEXT, fetched_at REAL);"
        "CREATE TABLE external(url TEXT PRIMARY KEY, status INT, final_url TEXT, final_status INT, hops INT, error "
        "TEXT);"
        "INSERT INTO links VALUES('https://e.com/', 'https://e.com/a', 'A', '');"
        "INSERT INTO external VALUES('https://o.com/', 200, 'https://o.com/', 200, 0, '');");
  }
  {
    Store s(path);
    s.commit();
  }
  // SQLite refuses to add a column that is already there, so this opening succeeds only if the
  // upgrade looks at the existing columns first.
  Store again(path);  // a second open changes nothing more
  auto& db = again.db;
  // ADD COLUMN appends, so an added column is the last one. An upgraded table matches a new one by
  // position only while later columns stand at the end of the schema's own list.
  EXPECT_EQ(columns(db, "links").back(), "pos TEXT");
  // 13 columns in the old table, plus render_need and render_why.
  EXPECT_EQ(columns(db, "responses").size(), 15u);
  EXPECT_EQ(columns(db, "external"),
            (Cols{"url TEXT PK", "status INT", "final_url TEXT", "final_status INT", "hops INT", "error TEXT",
                  "content_type TEXT", "ms INT"}));
  // Old rows keep their values; the new column reads as null (not recorded).
  auto rows = db.query("SELECT anchor, pos FROM links");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::get<std::string>(rows[0][0]), "A");
  EXPECT_TRUE(rows[0][1].is_null());
  EXPECT_TRUE(db.table_exists("bodies_raw"));  // back after a finish dropped it
}

TEST(CrawlStore, RowsReadBackInTheReadersForms) {
  const std::string path = db_path("forms");
  Store s(path);
  s.setting("start", "https://e.com/");
  s.setting("started_at", "1700000000.25");
  s.setting("mode", "full");
  s.setting("crawl_options", opts_json(Opts{}));
  EXPECT_EQ(s.add_url("https://e.com/", "html", 0, ""), 1);
  EXPECT_EQ(s.add_url("https://e.com/a", "html", 1, "https://e.com/"), 1);
  // The kind, depth and source all differ from the stored row's, so that an overwrite would show
  // in the checks on urls[1] below.
  EXPECT_EQ(s.add_url("https://e.com/a", "resource", 7, "elsewhere"), 0);  // present: untouched
  EXPECT_EQ(s.add_url("https://e.com/x.png", "resource", 2, "https://e.com/a"), 1);
  EXPECT_EQ(s.add_url("https://e.com/imported", "html", std::nullopt, ""), 1);
  s.set_state("https://e.com/", "fetched", "200");
  s.set_state("https://e.com/a", "failed", "ReadTimeout: timed out");
  // A second set_state without a reason: it clears the reason in `urls` and counts another try,
  // while the failure stays readable in ledger_events.
  s.set_state("https://e.com/a", "queued");
  // The crawl run's own statements, through the same transaction.
  s.write(
      "INSERT OR REPLACE INTO responses(url,status,content_type,size,ms,redirect_to,body_hash,title,description,"
      "canonical,robots,h1,fetched_at,render_need,render_why) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
      "https://e.com/", 200, "text/html", 5, 12, "", "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d", "Home", "", "", "",
      "Hi", now(), "server", "the content is in the HTML");
  // Going through parse and dumps gives the text dumps makes, spacing included, which the
  // comparison below relies on. Pairs rather than an object keep both set-cookie fields.
  s.write("INSERT OR REPLACE INTO headers VALUES(?,?)", "https://e.com/",
          core::json::dumps(core::Json::parse(R"([["content-type", "text/html"], ["set-cookie", "a"], ["set-cookie", "b"]])")));
  s.write("INSERT INTO links(src, dst, anchor, rel, pos) VALUES(?,?,?,?,?)", "https://e.com/", "https://e.com/a",
          "A", "", "menu");
  // Wrapped as a Blob so that it binds as bytes; SQLite would keep a plain string in this BLOB
  // column as text, and the typeof check at the end would fail.
  s.write("INSERT OR IGNORE INTO bodies_raw VALUES(?,?)", "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d",
          sq::Blob{"hello"});
  // Read on the writing connection, which sees its own uncommitted row.
  EXPECT_EQ(s.setting("start").value_or(""), "https://e.com/");
  EXPECT_FALSE(s.setting("missing"));

  // Nothing is visible to a reader before the commit.
  {
    auto ro = sq::open_ro(path);
    // The expected 0, not the fallback -1, says that the table is already in the file and just its
    // rows are pending. The read gets through because a rollback-journal writer lets readers in
    // until it starts to write the database file.
    EXPECT_EQ(ro.scalar<int64_t>("SELECT count(*) FROM urls").value_or(-1), 0);
  }
  s.commit();

  auto ro = sq::open_ro(path);
  // settings: text values.
  for (const auto& r : ro.query("SELECT typeof(value) FROM settings")) EXPECT_EQ(std::get<std::string>(r[0]), "text");
  // A quarter is exact in binary, so comparing the doubles for equality holds.
  EXPECT_EQ(ro.scalar<double>("SELECT CAST(value AS REAL) FROM settings WHERE key='started_at'").value_or(0),
            1700000000.25);
  // urls: insertion order by rowid, tries counted, reasons as given, depth
  // may be null.
  auto urls = ro.query("SELECT rowid, url, kind, depth, discovered_from, state, reason, tries FROM urls");
  // Five add_url calls, four rows: the repeated URL added none.
  ASSERT_EQ(urls.size(), 4u);
  EXPECT_EQ(std::get<int64_t>(urls[1][0]), 2);
  EXPECT_EQ(std::get<std::string>(urls[1][1]), "https://e.com/a");
  EXPECT_EQ(std::get<std::string>(urls[1][2]), "html");
  EXPECT_EQ(std::get<int64_t>(urls[1][3]), 1);
  EXPECT_EQ(std::get<std::string>(urls[1][5]), "queued");
  EXPECT_EQ(std::get<std::string>(urls[1][6]), "");
  // Two set_state calls on this URL, 'failed' and then 'queued', make 2: going back to the queue
  // counts as well.
  EXPECT_EQ(std::get<int64_t>(urls[1][7]), 2);
  // urls[2] is x.png, which set_state was not called for.
  EXPECT_EQ(std::get<int64_t>(urls[2][7]), 0);  // DEFAULT 0 for a new URL
  EXPECT_EQ(std::get<std::string>(urls[0][4]), "");
  EXPECT_TRUE(urls[3][3].is_null());
  // ledger_events: one row per set_state, real time stamps.
  auto ev = ro.query("SELECT typeof(ts), url, state, reason FROM ledger_events ORDER BY rowid");
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(std::get<std::string>(ev[0][0]), "real");
  EXPECT_EQ(std::get<std::string>(ev[0][3]), "200");
  EXPECT_EQ(std::get<std::string>(ev[1][3]), "ReadTimeout: timed out");
  // responses: integer status, real fetch time, the later columns in place.
  auto resp = ro.query("SELECT typeof(status), typeof(fetched_at), typeof(size), render_need FROM responses");
  ASSERT_EQ(resp.size(), 1u);
  EXPECT_EQ(std::get<std::string>(resp[0][0]), "integer");
  EXPECT_EQ(std::get<std::string>(resp[0][1]), "real");
  EXPECT_EQ(std::get<std::string>(resp[0][2]), "integer");
  EXPECT_EQ(std::get<std::string>(resp[0][3]), "server");
  // headers: the JSON array of pairs, repeats kept.
  EXPECT_EQ(ro.scalar<std::string>("SELECT headers FROM headers WHERE url='https://e.com/'").value_or(""),
            R"([["content-type", "text/html"], ["set-cookie", "a"], ["set-cookie", "b"]])");
  // rel='' does not match NULL in SQL, so a count of 1 also shows that the empty text was stored
  // as text.
  EXPECT_EQ(ro.scalar<int64_t>("SELECT count(*) FROM links WHERE dst='https://e.com/a' AND rel=''").value_or(0), 1);
  EXPECT_EQ(ro.scalar<std::string>("SELECT typeof(body) FROM bodies_raw").value_or(""), "blob");
}

TEST(CrawlStore, NextBatchOrders) {
  Store s(db_path("batch"));
  s.add_url("https://e.com/", "html", 0, "");
  s.add_url("https://e.com/a.css", "resource", 1, "https://e.com/");
  s.add_url("https://e.com/deep", "html", 3, "https://e.com/");
  s.add_url("https://e.com/b", "html", 1, "https://e.com/");
  s.add_url("https://e.com/c", "html", 1, "https://e.com/");
  // This URL and the next leave the queue, so three stay queued: a.css (resource, depth 1), deep
  // (page, depth 3) and b (page, depth 1), in that order of insertion.
  s.set_state("https://e.com/", "fetched", "200");
  s.set_state("https://e.com/c", "fetching");
  Opts pages;
  Opts depth;
  depth.order = "depth";
  using V = std::vector<std::string>;
  // Kind outranks depth here: b (1) and deep (3) come before a.css although a.css has depth 1. The
  // calls below can ask again for the same URLs because next_batch changes no state.
  EXPECT_EQ(s.next_batch(10, pages), (V{"https://e.com/b", "https://e.com/deep", "https://e.com/a.css"}));
  EXPECT_EQ(s.next_batch(2, pages), (V{"https://e.com/b", "https://e.com/deep"}));
  // By depth alone a.css and b tie at 1, and the earlier rowid puts a.css first.
  EXPECT_EQ(s.next_batch(10, depth), (V{"https://e.com/a.css", "https://e.com/b", "https://e.com/deep"}));
  EXPECT_EQ(s.next_batch(10, depth, true), (V{"https://e.com/b", "https://e.com/deep"}));
  EXPECT_TRUE(s.next_batch(0, pages).empty());

  // Each batch order reads an index of the queued rows; none sorts.
  for (const char* q :
       {"SELECT url FROM urls WHERE state='queued' AND kind='html' ORDER BY depth, rowid LIMIT 16",
        "SELECT url FROM urls WHERE state='queued' ORDER BY kind<>'html', depth, rowid LIMIT 16",
        "SELECT url FROM urls WHERE state='queued' ORDER BY depth, rowid LIMIT 16"}) {
    std::string plan;
    // The last column of EXPLAIN QUERY PLAN is the readable detail. SQLite names the index used
    // there, and writes "USE TEMP B-TREE" for a sort of its own.
    for (const auto& r : s.db.query(std::string("EXPLAIN QUERY PLAN ") + q))
      plan += std::get<std::string>(r.back()) + "; ";
    EXPECT_NE(plan.find("USING INDEX urls_queued"), std::string::npos) << q << " -> " << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << q << " -> " << plan;
  }
}

// A batch is marked in one statement: exactly its URLs leave the queue,
// whatever its size, and the next batches read on from the rest.
TEST(CrawlStore, MarkingABatchTakesExactlyItsUrlsOutOfTheQueue) {
  Store s(db_path("mark"));
  std::vector<std::string> all;
  for (int i = 0; i < 40; ++i) {
    all.push_back("https://e.com/p" + std::to_string(i));
    s.add_url(all.back(), "html", 1, "https://e.com/");
  }
  // Takes p5 out of the queue before the first batch, leaving 39 queued. It lies among the first
  // rows, so a marking that went by position instead of by URL would hit it.
  s.set_state(all[5], "fetched", "200");
  Opts pages;
  using V = std::vector<std::string>;
  for (const std::size_t n : {1, 16, 3}) {
    const V batch = s.next_batch(static_cast<long>(n), pages);
    ASSERT_EQ(batch.size(), n);
    s.mark_fetching(batch);
    // Earlier batches are still 'fetching', so the query is limited to this batch's URLs; the
    // batch goes in as one JSON array, which json_each turns into rows.
    V marked;
    for (const auto& r :
         s.db.query("SELECT url FROM urls WHERE state='fetching' AND url IN (SELECT value FROM json_each(?))",
                    core::json::dumps(core::Json(batch))))
      marked.push_back(std::get<std::string>(r[0]));
    EXPECT_EQ(marked.size(), n);
    // 40 is more than can be left, so this is the whole remaining queue and not just its head.
    const V next = s.next_batch(40, pages);
    for (const auto& u : batch) EXPECT_EQ(std::count(next.begin(), next.end(), u), 0) << u;
  }
  // An empty batch is allowed, and a URL with no row is passed over: neither changes the counts
  // below.
  s.mark_fetching({});
  s.mark_fetching({"https://e.com/not-queued"});
  // 1 + 16 + 3 = 20 marked, which leaves 40 - 1 - 20 = 19 queued.
  EXPECT_EQ(s.db.scalar<int64_t>("SELECT count(*) FROM urls WHERE state='fetching'").value_or(-1), 20);
  EXPECT_EQ(s.db.scalar<int64_t>("SELECT count(*) FROM urls WHERE state='queued'").value_or(-1), 19);
  EXPECT_EQ(s.db.scalar<std::string>("SELECT state FROM urls WHERE url=?", all[5]).value_or(""), "fetched");
}

TEST(CrawlStore, OpenFailuresNameThePath) {
  const auto dir = vekra_test::fresh_dir("badopen");
  // SQLite creates a missing file but not missing folders, so this opening has to fail.
  const std::string missing = (dir / "no" / "such" / "crawl.sqlite").string();
  try {
    Store s(missing);
    FAIL() << "opened";
  } catch (const core::Error& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
  const std::string junk = (dir / "crawl.sqlite").string();
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // Store opens it. They do not begin with SQLite's header, which is noticed at the first read of
  // the file rather than at the open call.
  std::ofstream(junk) << std::string(4096, 'x');
  // The braces matter: Store(junk) as a statement would declare a variable called junk instead of
  // opening the file.
  EXPECT_THROW(Store{junk}, core::Error);
}

TEST(ImageSample, InitFollowsFetchOrder) {
  Store s(db_path("imgsample"));
  const char* pages[] = {"https://e.com/blog/b", "https://e.com/blog/a", "https://e.com/blog/c", "https://e.com/x"};
  double t = 100;
  for (const char* u : pages) {
    s.add_url(u, "html", 1, "");
    // Times run against the order of insertion: b 100, a 99, c 98, x 97. Sampling by rowid would
    // therefore pick b rather than c.
    s.write("INSERT INTO responses(url, status, fetched_at) VALUES(?,?,?)", u, 200, t--);
  }
  s.write("UPDATE responses SET status=404 WHERE url='https://e.com/x'");
  Process p([](const char*) { return std::nullopt; });
  p.opts.sample_images = 1;
  // Left over from an earlier state; the exact comparison below fails unless sample_init clears
  // it.
  p.sample.pages.insert("stale");
  sample_init(p, s);
  // Fetch order: c (98), a (99), b (100); the 404 page is no sample page.
  EXPECT_EQ(p.sample.pages, (std::unordered_set<std::string>{"https://e.com/blog/c"}));
  EXPECT_EQ(p.sample.n["/blog/*"], 1);
}

// A journal forced to the disk ahead of the commit is still only a journal:
// a process that dies before its commit leaves a hot journal, and the next
// open rolls it back; a commit after it keeps every row.
TEST(CrawlStore, AJournalFlushedAheadCommitsNothing) {
  const std::string path = db_path("ahead");
  {
    Store s(path);
    s.add_url("https://e.com/", "html", 0, "");
    s.flush_ahead();  // no transaction open: nothing to do
    s.commit();
  }
  // The block above has closed its Store first: an SQLite connection must not be carried across a
  // fork, and a Store's thread would not exist in the child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Store s(path);
    for (int i = 0; i < 2000; ++i) {
      s.add_url("https://e.com/p" + std::to_string(i), "html", 1, "https://e.com/");
      if (i % 100 == 0) s.flush_ahead();
    }
    // The call only asks for the sync, so the pause that follows gives the Store's thread time to
    // do it. Ending by _exit skips the Store's destructor, which would otherwise tidy up the
    // transaction and its journal.
    s.flush_ahead();
    ::usleep(200'000);
    ::_exit(0);  // dies with the transaction open, as a killed crawl does
  }
  int status = 0;
  // The child has to be gone before the file is opened again: while its process held the write
  // lock, the journal would count as in use and not be rolled back.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  {
    // Must come before the next Store is opened, since that opening rolls the journal back and the
    // evidence is gone.
    std::ifstream journal(path + "-journal", std::ios::binary);
    ASSERT_TRUE(journal.good()) << "no hot journal";
  }
  {
    Store s(path);
    EXPECT_EQ(s.db.scalar<std::string>("PRAGMA integrity_check"), "ok");
    // The row committed before the fork is left; the child's 2000 are rolled back.
    EXPECT_EQ(s.db.scalar<int64_t>("SELECT count(*) FROM urls"), 1);
    for (int i = 0; i < 500; ++i) {
      s.add_url("https://e.com/q" + std::to_string(i), "html", 1, "https://e.com/");
      s.flush_ahead();
    }
    s.commit();
  }
  auto ro = sq::open_ro(path);
  EXPECT_EQ(ro.scalar<std::string>("PRAGMA integrity_check"), "ok");
  // 1 row from before the crash and 500 from after it.
  EXPECT_EQ(ro.scalar<int64_t>("SELECT count(*) FROM urls"), 501);
}

// The fields' text is what core::json::dumps makes of them as [name, value]
// pairs: the order kept, repeated names kept, every escape the same
// (quotes, back-slashes, control characters, non-ASCII and broken UTF-8).
TEST(CrawlStore, FieldsAreKeptAsTheirJsonText) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // The control-character value is given its length, 5 bytes. The broken value holds a byte that
  // UTF-8 does not use, a lead byte followed by "(" and a three-byte sequence cut after two.
  const Fields cases[] = {
      {},
      {{"Content-Type", "text/html; charset=utf-8"}},
      {{"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}, {"X-Empty", ""}},
      {{"X-Quote", "say \"hi\" \\ there"}, {"X-Ctl", std::string("a\x01\tb\x7f", 5)}},
      {{"X-Utf8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"}, {"X-Broken", "\xff\xc3(\xe2\x82"}},
  };
  for (const Fields& fields : cases) {
    core::http::Headers h;
    // Made an array from the start, so that the case without fields expects an empty array.
    core::Json want = core::Json::array();
    for (const auto& [name, value] : fields) {
      h.add(name, value);
      want.push_back({name, value});
    }
    EXPECT_EQ(fields_json(h), core::json::dumps(want));
  }
}

// A page's links go in many rows to a statement: whatever their count (one
// statement short of full, exactly full, full and a rest, several full), each
// row keeps its own texts in page order, an empty field stays '' (not NULL),
// and a later page's rows, through the same statements, are its own.
TEST(CrawlStore, PageLinksKeepTheirTextsAndOrderAtEveryCount) {
  const std::string path = db_path("links");
  Store s(path);
  long long expected = 0;
  for (const std::size_t n : {1u, 31u, 32u, 33u, 64u, 70u}) {
    const std::string src = "https://e.com/p" + std::to_string(n);
    // The cycles of 3, 2 and 5 rows mix empty and filled fields differently from row to row, so a
    // value bound to a neighbour's place shows. Row 0 has '', '' and "nav"; row 1 of the page of
    // 33 has "anchor 33.1", "nofollow" and "body".
    std::vector<std::string> texts;  // dst, anchor, rel, pos for each row
    for (std::size_t i = 0; i < n; ++i) {
      texts.push_back(src + "/to/" + std::to_string(i));
      texts.push_back(i % 3 == 0 ? "" : "anchor " + std::to_string(n) + "." + std::to_string(i));
      texts.push_back(i % 2 ? "nofollow" : "");
      texts.push_back(i % 5 ? "body" : "nav");
    }
    // LinkRow holds views, so the rows are made in a second loop, once `texts` has stopped
    // growing: a reallocation moves the strings, and views of short ones would dangle.
    std::vector<Store::LinkRow> rows;
    for (std::size_t i = 0; i < n; ++i)
      rows.push_back({texts[4 * i], texts[4 * i + 1], texts[4 * i + 2], texts[4 * i + 3]});
    s.add_links(src, rows);
    // The caller's texts may change once the call has returned.
    for (auto& t : texts) std::fill(t.begin(), t.end(), 'x');
    expected += static_cast<long long>(n);
  }
  s.commit();
  auto ro = sq::open_ro(path);
  // 1 + 31 + 32 + 33 + 64 + 70 = 231 rows.
  EXPECT_EQ(ro.scalar<int64_t>("SELECT count(*) FROM links").value_or(0), expected);
  // Counted in SQL, so that the answer does not depend on how text() shows a NULL.
  EXPECT_EQ(ro.scalar<int64_t>("SELECT count(*) FROM links WHERE src IS NULL OR dst IS NULL OR anchor IS NULL OR "
                               "rel IS NULL OR pos IS NULL")
                .value_or(-1),
            0);
  for (const std::size_t n : {1u, 31u, 32u, 33u, 64u, 70u}) {
    const std::string src = "https://e.com/p" + std::to_string(n);
    auto st = ro.prepare("SELECT dst, anchor, rel, pos FROM links WHERE src=? ORDER BY rowid");
    st.bind(1, src);
    std::size_t i = 0;
    while (st.step()) {
      SCOPED_TRACE(src + " row " + std::to_string(i));
      EXPECT_EQ(st.text(0), src + "/to/" + std::to_string(i));
      EXPECT_EQ(st.text(1), i % 3 == 0 ? "" : "anchor " + std::to_string(n) + "." + std::to_string(i));
      EXPECT_EQ(st.text(2), i % 2 ? "nofollow" : "");
      EXPECT_EQ(st.text(3), i % 5 ? "body" : "nav");
      ++i;
    }
    // The loop checks just the rows it gets; this catches a page with rows missing at its end.
    EXPECT_EQ(i, n) << src;
  }
}
