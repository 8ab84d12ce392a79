#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "core/fs.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_dataimport/vekra_dataimport.h"

using namespace vekra_dataimport;
namespace fs = std::filesystem;

namespace {

struct Site {
  fs::path root = vekra_test::fresh_dir("kept");
  Services s{(root / "data").string(), {}};
  double t = 1'700'000'000;
  Site() {
    s.clock = [this] { return t; };
  }
  std::string crawl(const std::string& name, bool source_pages = false,
                    const std::string& start = "https://www.site.test/") {
    const fs::path run = root / name;
    vekra_test::CrawlFixture f(run, start);
    if (source_pages) f.source_page("https://www.site.test/old", "Search Console");
    f.finish();
    return run.string();
  }
  std::string file(const std::string& name, const std::string& body) {
    const fs::path p = root / "in" / name;
    fs::create_directories(p.parent_path());
    core::fs::write_atomic(p, body);
    return p.string();
  }
};

std::string setting(const std::string& run, const std::string& key) {
  auto db = core::sqlite::open_ro(run + "/crawl.sqlite");
  return db.scalar<std::string>("SELECT value FROM settings WHERE key=?", key).value_or("<none>");
}

long long count(const std::string& run, const std::string& sql) {
  auto db = core::sqlite::open_ro(run + "/crawl.sqlite");
  return db.scalar<long long>(sql).value_or(-1);
}

std::string pages_csv(int n, const std::string& prefix = "p") {
  std::string out = "Top pages,Clicks,Impressions,CTR,Position\n";
  for (int i = 0; i < n; ++i) out += "https://www.site.test/" + prefix + std::to_string(i) + ",1,10,10%,2\n";
  return out;
}

}  // namespace

TEST(Kept, SiteKeysAndHosts) {
  EXPECT_EQ(site_key("WWW.Site.TEST"), "site.test");
  EXPECT_EQ(site_key("www.www.site.test"), "www.site.test");
  EXPECT_EQ(site_key("site.test:8080"), "site.test_8080");
  EXPECT_EQ(site_key(std::nullopt), "");
  EXPECT_EQ(host_of("Site.Test"), "site.test");
  EXPECT_EQ(host_of("https://www.site.test:8443/a?b"), "site.test:8443");
  EXPECT_EQ(host_of("http://127.0.0.1:8081/"), "127.0.0.1:8081");
  EXPECT_EQ(host_of("https://site.test:443/"), "site.test");
  EXPECT_EQ(host_of("//site.test/x"), "site.test");
  EXPECT_EQ(host_of("site.test/a//b"), "");
  EXPECT_EQ(host_of(""), "");
}

TEST(Kept, StatusTextsAtTheExportsCap) {
  Site site;
  const std::string run = site.crawl("cap", true);
  struct Case {
    int pages;
    const char* status;
    const char* capped;
  };
  const Case cases[] = {
      {999,
       "imported from pages.csv: 999 pages with clicks and impressions (no URL Inspection: Search Console has "
       "no export of it)",
       "<none>"},
      {1000,
       "imported from pages.csv: 1,000 pages with clicks and impressions (no URL Inspection: Search Console "
       "has no export of it); the export stops at Search Console's 1,000 rows",
       "1"},
      {1001,
       "imported from pages.csv: 1,001 pages with clicks and impressions (no URL Inspection: Search Console "
       "has no export of it)",
       "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages);
    for (const auto& f : kept(site.s, "www.site.test")) forget(site.s, "www.site.test", f.value("id", ""));
    site.t += 10;
    const Json r = add(site.s, run, site.file("pages.csv", pages_csv(c.pages)));
    EXPECT_EQ(r.value("ok", false), true);
    EXPECT_EQ(setting(run, "source_gsc"), c.status);
    EXPECT_EQ(setting(run, "source_gsc_capped"), c.capped);
    EXPECT_EQ(setting(run, "source_gsc_failed"), "query-page,page-device,appearance,inspection");
    EXPECT_EQ(setting(run, "source_gsc_file"), "pages.csv");
    EXPECT_EQ(setting(run, "gsc_days"), "90");
    EXPECT_EQ(count(run, "SELECT count(*) FROM source_rows WHERE source='gsc' AND kind='page'"), c.pages);
    // The Search Console pages replace the ones an earlier application wrote.
    EXPECT_EQ(count(run, "SELECT count(*) FROM source_pages WHERE source='Search Console'"), c.pages);
  }
}

TEST(Kept, AddKeepsForgetRemovesAndApplyMerges) {
  Site site;
  const std::string run = site.crawl("merge");
  EXPECT_THROW(add(site.s, run, site.file("none.csv", "a,b\n1,2\n")), Refusal);
  try {
    add(site.s, run, site.file("none.csv", "a,b\n1,2\n"));
  } catch (const Refusal& e) {
    EXPECT_STREQ(e.what(),
                 "nothing to import from none.csv: none.csv: no column names Vekra knows in its first 15 lines");
  }
  const Json a = add(site.s, run, site.file("Pages (Mai 2024) \xC3\xA9.CSV", pages_csv(3)));
  EXPECT_TRUE(a.value("id", "").ends_with("-Pages-Mai-2024-.CSV")) << a;
  EXPECT_EQ(a.value("id", "").size(), 15u + 20u);
  const fs::path folder = fs::path(kept_dir(site.s, "www.site.test")) / a.value("id", "");
  EXPECT_TRUE(fs::exists(folder / "file.csv"));
  // Another file of the same name in the same second gets a folder of its own.
  const Json b = add(site.s, run, site.file("Pages (Mai 2024) \xC3\xA9.CSV", pages_csv(2, "q")));
  EXPECT_EQ(b.value("id", ""), a.value("id", "") + "-2");
  ASSERT_EQ(kept(site.s, "site.test").size(), 2u);
  // The newer import's page rows replace the older one's whole.
  EXPECT_EQ(count(run, "SELECT count(*) FROM source_rows WHERE source='gsc' AND kind='page'"), 2);
  // A meta.json a crash left half-written is no kept import, and forget removes it.
  core::fs::write_atomic(fs::path(kept_dir(site.s, "site.test")) / b.value("id", "") / "meta.json", "{\"id\": ");
  EXPECT_EQ(kept(site.s, "site.test").size(), 1u);
  const Json f = forget(site.s, "www.site.test", "../x/" + b.value("id", ""), run);
  EXPECT_EQ(f.value("ok", false), true);
  EXPECT_EQ(count(run, "SELECT count(*) FROM source_rows WHERE source='gsc' AND kind='page'"), 3);
  EXPECT_THROW(forget(site.s, "www.site.test", b.value("id", "")), Refusal);
  // When the last import's file is gone the source is removed, not "imported from : ".
  fs::remove(folder / "file.csv");
  EXPECT_EQ(vekra_dataimport::apply(site.s, run).dump(), R"({"gsc":"removed"})");
  EXPECT_EQ(setting(run, "source_gsc"), "<none>");
  EXPECT_EQ(count(run, "SELECT count(*) FROM source_rows WHERE source='gsc'"), 0);
  EXPECT_EQ(vekra_dataimport::apply(site.s, run), Json::object());
}

TEST(Kept, ApplyWritesInOneShortTransaction) {
  Site site;
  const std::string run = site.crawl("busy");
  add(site.s, run, site.file("pages.csv", pages_csv(5)));
  add(site.s, run,
      site.file("landing.csv", "Landing page,Session default channel group,Sessions\n/a,Organic Search,4\n"));
  // Another process holds the write lock for a moment; apply waits for it and
  // then writes both sources.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    auto db = core::sqlite::open_rw(run + "/crawl.sqlite");
    db.exec("BEGIN IMMEDIATE");
    db.exec("INSERT INTO settings VALUES('other_writer', '1')");
    char c = 'x';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    usleep(300'000);
    db.exec("COMMIT");
    _exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const Json applied = vekra_dataimport::apply(site.s, run);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(setting(run, "other_writer"), "1");
  EXPECT_TRUE(applied.contains("gsc"));
  EXPECT_EQ(applied.value("ga4", ""), "imported from landing.csv: 1 organic landing pages");
  EXPECT_EQ(setting(run, "source_ga4_failed"), "landing-ai,daily-organic,views,scroll");
}

// A site is named by its host and a port other than 80 and 443, as the
// engine names crawls: a staging server on another port of the same host is
// another site and never receives the first one's imports.
TEST(Kept, ImportsAreKeptForTheServerTheyWereAddedFor) {
  Site site;
  const std::string a = site.crawl("port-a", false, "http://127.0.0.1:8081/");
  const std::string b = site.crawl("port-b", false, "http://127.0.0.1:8082/");
  const std::string landing =
      site.file("landing.csv", "Landing page,Session default channel group,Sessions\n/a,Organic Search,4\n");
  const Json r = add(site.s, a, landing);
  EXPECT_EQ(r.value("host", ""), "127.0.0.1:8081");
  EXPECT_TRUE(fs::is_directory(fs::path(site.s.data_dir) / "imports" / "127.0.0.1_8081"));
  EXPECT_EQ(count(a, "SELECT count(*) FROM source_rows WHERE key='http://127.0.0.1:8081/a'"), 1);
  EXPECT_EQ(vekra_dataimport::apply(site.s, b), Json::object());
  EXPECT_EQ(count(b, "SELECT count(*) FROM source_rows"), 0);
  EXPECT_EQ(kept(site.s, "127.0.0.1:8082").size(), 0u);
  EXPECT_EQ(kept(site.s, "127.0.0.1:8081").size(), 1u);
}

// A source the user names is kept: a file whose columns are another
// source's is refused with a sentence, and the rows that source stored
// stay as they were.
TEST(Kept, ANamedSourceIsKeptOrTheFileRefused) {
  Site site;
  const std::string run = site.crawl("named");
  add(site.s, run,
      site.file("gsc.csv", "Top pages,Clicks,Impressions,CTR,Position\nhttps://www.site.test/,1234,5000,24.68%,3.1\n"));
  const std::string dashboard = site.file("clarity.csv",
                                          "Page URL,Sessions,Pages per session,Scroll depth,Active time spent\n"
                                          "https://www.site.test/,321,1.5,33.75%,45\n"
                                          "https://www.site.test/a,12,1.1,50%,30\n");
  // A Search Console export with Analytics 4 named.
  const std::pair<std::string, std::string> cases[] = {
      {"ga4", site.file("gsc2.csv", "Page,Clicks,Impressions\nhttps://www.site.test/,9,99\n")}};
  for (const auto& [source, path] : cases) {
    SCOPED_TRACE(source);
    EXPECT_THROW(add(site.s, run, path, source), Refusal);
    EXPECT_EQ(count(run, "SELECT count(*) FROM source_rows WHERE source='gsc'"), 1);
    EXPECT_EQ(count(run, "SELECT count(*) FROM source_rows WHERE source='gsc' AND data LIKE '%1234%'"), 1);
    EXPECT_EQ(kept(site.s, "site.test").size(), 1u);
  }
  // Clarity's pages table with its friction columns: every count as the file holds it.
  add(site.s, run,
      site.file("friction.csv",
                "URL,Sessions,Dead clicks,Rage clicks,Quick backs,Excessive scrolling,Script errors,Scroll depth\n"
                "https://www.site.test/,40,2,1,3,1,0,55%\n"),
      std::string("clarity"));
  auto db = core::sqlite::open_ro(run + "/crawl.sqlite");
  const Json page = core::json::parse(
      db.scalar<std::string>("SELECT data FROM source_rows WHERE source='clarity' AND kind='page'").value_or("null"));
  EXPECT_EQ(page.value("excessive", -1.0), 1.0) << page;
  EXPECT_EQ(page.value("quickback", -1.0), 3.0) << page;
  EXPECT_EQ(page.value("dead", -1.0), 2.0) << page;
  EXPECT_EQ(count(run, "SELECT count(*) FROM source_rows WHERE source='gsc' AND data LIKE '%1234%'"), 1);

  // A Clarity file kept, by an earlier version, as Search Console data under
  // the source Clarity: read again, it gives Search Console nothing, and the
  // status still names it with its dates and days.
  const fs::path old = fs::path(kept_dir(site.s, "site.test")) / "20000101-000000-clarity.csv";
  fs::create_directories(old);
  fs::copy_file(dashboard, old / "file.csv");
  core::fs::write_atomic(old / "meta.json", core::json::dumps(Json{{"id", "20000101-000000-clarity.csv"},
                                                                   {"file", "clarity.csv"},
                                                                   {"added", 1},
                                                                   {"sources", {"gsc"}},
                                                                   {"found", Json::array()},
                                                                   {"source", "clarity"},
                                                                   {"traffic", nullptr},
                                                                   {"days", 28},
                                                                   {"dates", {"2023-01-01", "2023-01-28"}},
                                                                   {"map", Json::object()}}));
  vekra_dataimport::apply(site.s, run);
  EXPECT_EQ(count(run, "SELECT count(*) FROM source_rows WHERE source='gsc' AND kind='page'"), 1);
  EXPECT_EQ(count(run, "SELECT count(*) FROM source_rows WHERE source='gsc' AND data LIKE '%1234%'"), 1);
  EXPECT_EQ(setting(run, "source_gsc_file"), "clarity.csv, gsc.csv");
  EXPECT_EQ(setting(run, "source_gsc"),
            "imported from clarity.csv, gsc.csv, 2023-01-01 to 2023-01-28: 1 pages with clicks and impressions (no "
            "URL Inspection: Search Console has no export of it)");
  EXPECT_EQ(setting(run, "gsc_days"), "28");

  // A Clarity export without its friction columns is read for what it
  // holds (a site of its own: a later Clarity import replaces an earlier
  // one's pages): its pages keep their sessions and scroll depth, and their
  // friction is none.
  Site other;
  const std::string dash = other.crawl("dash");
  const Json added =
      add(other.s, dash, other.file("clarity.csv", core::fs::read_file(dashboard)), std::string("clarity"));
  EXPECT_EQ(added["applied"], (Json{{"clarity", "imported from clarity.csv: 2 pages with visits"}})) << added;
  auto after = core::sqlite::open_ro(dash + "/crawl.sqlite");
  const Json a = core::json::parse(
      after
          .scalar<std::string>("SELECT data FROM source_rows WHERE source='clarity' AND kind='page' AND key LIKE '%/a'")
          .value_or("null"));
  ASSERT_TRUE(a.is_object()) << added;
  EXPECT_EQ(a.value("sessions", -1.0), 12.0) << a;
  EXPECT_EQ(a.value("scroll", -1.0), 50.0) << a;
  EXPECT_TRUE(a.contains("friction") && a["friction"].is_null()) << a;
  EXPECT_FALSE(a.contains("dead_pct")) << a;
}

// Imports added within one second apply in the order they were added, not
// in the order of their folder names: the newer one's pages replace the
// older one's.
TEST(Kept, ImportsOfOneSecondApplyInTheOrderAdded) {
  Site site;
  const std::string run = site.crawl("same-second");
  // Added first (its folder name sorts last): pages without click columns.
  add(site.s, run,
      site.file("zz-visits.csv",
                "Page URL,Sessions,Pages per session,Scroll depth,Active time spent\n"
                "https://www.site.test/,321,1.5,33.75%,45\n"
                "https://www.site.test/a,12,1.1,50%,30\n"),
      std::string("clarity"));
  // Added second, in the same second: the same pages with their dead clicks.
  add(site.s, run,
      site.file("friction.csv",
                "URL,Sessions,Dead clicks,Rage clicks,Quick backs,Excessive scrolling,Script errors,Scroll depth\n"
                "https://www.site.test/,40,12,1,3,1,0,55%\n"
                "https://www.site.test/a,8,2,0,0,0,0,20%\n"),
      std::string("clarity"));
  const Json list = kept(site.s, "site.test");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].value("file", ""), "zz-visits.csv");
  EXPECT_EQ(list[1].value("file", ""), "friction.csv");
  EXPECT_EQ(setting(run, "source_clarity_file"), "zz-visits.csv, friction.csv");
  auto db = core::sqlite::open_ro(run + "/crawl.sqlite");
  for (const auto& [page, dead] :
       {std::pair("https://www.site.test/", 12.0), std::pair("https://www.site.test/a", 2.0)}) {
    SCOPED_TRACE(page);
    const Json row = core::json::parse(
        db.scalar<std::string>("SELECT data FROM source_rows WHERE source='clarity' AND kind='page' AND key=?", page)
            .value_or("null"));
    EXPECT_EQ(row.value("dead", -1.0), dead) << row;
  }

  // An import kept before the order of adding was written (no "seq") goes
  // before a later one of the same second.
  const fs::path old = fs::path(kept_dir(site.s, "site.test")) / "99999999-999999-old.csv";
  fs::create_directories(old);
  Json meta = list[0];
  meta["id"] = old.filename().string();
  meta["file"] = "old.csv";
  meta.erase("seq");
  core::fs::write_atomic(old / "meta.json", core::json::dumps(meta));
  const Json again = kept(site.s, "site.test");
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0].value("file", ""), "old.csv");
  EXPECT_EQ(again[2].value("file", ""), "friction.csv");
}
