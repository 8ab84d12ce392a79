#include "vekra_crawl/finish.h"
#include "tests/support/out_capture.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

#include "core/errors.h"
#include "core/fs.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/support/small_drive.h"
#include "tests/support/test_env.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawldb/vekra_crawldb.h"

using namespace vekra_crawl;
namespace fs = std::filesystem;

namespace {

using Captured = vekra_test::OutCapture;

struct Folder {
  explicit Folder(const std::string& name) : dir(vekra_test::fresh_dir(name)), st((dir / "crawl.sqlite").string()) {
    st.setting("started_at", "1000.0");
    st.setting("finished_at", "1012.25");
  }
  void page(const std::string& url, const std::string& state, int status, const std::string& title = "",
            const std::string& body = "") {
    st.write("INSERT INTO urls(url, kind, depth, state) VALUES(?, 'html', 0, ?)", url, state);
    if (!status) return;
    const std::string hash = body.empty() ? "" : vekra_bodies::sha1_hex(body);
    st.write("INSERT INTO responses(url, status, content_type, size, ms, title, body_hash) VALUES(?,?,?,?,?,?,?)",
             url, status, "text/html; charset=utf-8", static_cast<int64_t>(body.size()), 12, title, hash);
    if (!hash.empty()) st.write("INSERT OR IGNORE INTO bodies_raw VALUES(?, ?)", hash, core::sqlite::Blob{body});
  }
  std::string file(const std::string& name) { return core::fs::read_file(dir / name); }
  fs::path dir;
  Store st;
  Process p;
};

// A crawl as its fetch passes leave it: pages with bodies, links between
// them, no links' target index.
void fill(Folder& f, int pages, int links) {
  for (int i = 0; i < pages; ++i) {
    const std::string url = "https://site.test/p/" + std::to_string(i);
    f.page(url, "fetched", 200, "Page " + std::to_string(i), "<html>page " + std::to_string(i) + "</html>");
    for (int k = 0; k < links; ++k)
      f.st.write("INSERT INTO links(src, dst, anchor) VALUES(?, ?, 'a')", url,
                 "https://site.test/p/" + std::to_string((i * 31 + k * 7) % pages));
  }
  f.st.drop_link_index();
  f.st.commit();
}

ino_t inode_of(const fs::path& p) {
  struct stat s {};
  return ::stat(p.c_str(), &s) == 0 ? s.st_ino : 0;
}

long long count_of(const fs::path& db, const std::string& table) {
  return core::sqlite::open_ro(db.string()).scalar<int64_t>("SELECT count(*) FROM " + table).value_or(-1);
}

bool has_link_index(const fs::path& db) {
  return core::sqlite::open_ro(db.string())
      .scalar<std::string>("SELECT name FROM sqlite_master WHERE type='index' AND name='links_dst'")
      .has_value();
}

}  // namespace

// The compaction writes a copy beside the database and puts it in its
// place: the file is a new one, whole, with the index; nothing is left
// beside it (a crashed compaction's part file and its journal included);
// the crawler's connection reads and writes the new file, not the old one.
TEST(Finish, TheCompactCopyReplacesTheDatabase) {
  Folder f("finish_replace");
  fill(f, 40, 5);
  const fs::path db = f.dir / "crawl.sqlite";
  // Left by a compaction killed before its rename: the next one must not
  // read them, play the journal back into its copy, or leave them.
  core::fs::write_atomic(f.dir / "crawl.sqlite.part", "half a copy");
  core::fs::write_atomic(f.dir / "crawl.sqlite.part-journal", std::string(4096, '\xd9'));
  const ino_t before = inode_of(db);
  {
    Captured out;
    finish(f.st, f.p, f.dir.string(), "https://site.test/");
  }
  EXPECT_NE(inode_of(db), before);
  EXPECT_EQ(core::sqlite::open_ro(db.string()).scalar<std::string>("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(count_of(db, "links"), 200);
  EXPECT_EQ(count_of(db, "responses"), 40);
  EXPECT_TRUE(has_link_index(db));
  for (const char* left : {"crawl.sqlite.part", "crawl.sqlite.part-journal", "crawl.sqlite-journal"})
    EXPECT_FALSE(fs::exists(f.dir / left)) << left;
  f.st.setting("after", "the finish");
  f.st.commit();
  EXPECT_EQ(core::sqlite::open_ro(db.string()).scalar<std::string>("SELECT value FROM settings WHERE key='after'"),
            "the finish");
}

// A crawler killed inside the compaction, its copy complete but not yet in
// place, leaves the database as it was: whole, every row there, and read
// as before; the part file is no database anyone opens. The next finish
// compacts it and clears the leftover.
TEST(Finish, AKillBeforeTheReplaceLeavesTheDatabaseWhole) {
  Folder f("finish_killed");
  fill(f, 60, 10);
  const fs::path db = f.dir / "crawl.sqlite";
  const ino_t before = inode_of(db);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    f.st.before_replace = [] { ::_exit(9); };
    std::FILE* devnull = std::fopen("/dev/null", "w");
    core::out::set_stream(devnull);
    try {
      finish(f.st, f.p, f.dir.string(), "https://site.test/");
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 9) << "the seam before the replace was not reached";
  EXPECT_TRUE(fs::exists(f.dir / "crawl.sqlite.part"));
  EXPECT_EQ(inode_of(db), before);
  EXPECT_EQ(core::sqlite::open_ro(db.string()).scalar<std::string>("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(count_of(db, "links"), 600);
  EXPECT_EQ(count_of(db, "responses"), 60);
  EXPECT_EQ(count_of(db, "urls"), 60);
  {
    Store again(db.string());
    Captured out;
    finish(again, f.p, f.dir.string(), "https://site.test/");
  }
  EXPECT_NE(inode_of(db), before);
  EXPECT_EQ(count_of(db, "links"), 600);
  EXPECT_TRUE(has_link_index(db));
  EXPECT_FALSE(fs::exists(f.dir / "crawl.sqlite.part"));
}

// A disk that fills during the compaction (every file of the crawl saved,
// only the compacted copy finds no room): the finish ends, the database as
// it was, whole, no copy left beside it, and the crawl says it was not
// compacted; the next finish with room compacts it and clears the mark.
TEST(Finish, ADiskThatFillsDuringTheCompactionIsSaidAndLeavesTheCrawlWhole) {
  Folder made("finish_compact_full");
  fill(made, 300, 40);
  made.st.commit();
  const fs::path drive = vekra_test::fresh_dir("finish_compact_full_drive") / "crawl";
  const fs::path built = made.dir / "crawl.sqlite";
  const int rc = vekra_test::on_small_drive(drive, 8 << 20, [&] {
    fs::copy_file(built, drive / "crawl.sqlite");
    const auto db_size = fs::file_size(drive / "crawl.sqlite");
    {
      // Fill the drive, then give back room for the crawl's files but not
      // for a copy of its database.
      core::fs::File filler(::open((drive / "filler").c_str(), O_WRONLY | O_CREAT, 0644), drive / "filler");
      const std::string block(4096, 'f');
      try {
        for (int i = 0; i < 4096; ++i) filler.write(block);
      } catch (const std::system_error&) {
      }
    }
    fs::resize_file(drive / "filler", fs::file_size(drive / "filler") - std::min<uintmax_t>(db_size / 2, 160 * 1024));
    Store st((drive / "crawl.sqlite").string());
    Process p;
    try {
      std::FILE* devnull = std::fopen("/dev/null", "w");
      core::out::set_stream(devnull);
      finish(st, p, drive.string(), "https://site.test/");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "finish: %s\n", e.what());
      return 1;
    }
    if (st.setting(NOT_COMPACTED).value_or("") != "the disk filled") return 2;
    if (fs::exists(drive / "crawl.sqlite.part") || fs::exists(drive / "crawl.sqlite.part-journal")) return 3;
    auto db = core::sqlite::open_ro((drive / "crawl.sqlite").string());
    if (db.scalar<std::string>("PRAGMA integrity_check") != "ok") return 4;
    if (db.scalar<int64_t>("SELECT count(*) FROM links") != 12000) return 5;
    if (!fs::exists(drive / "ledger.json") || !fs::exists(drive / "pages.csv")) return 6;
    // Room again: the next finish compacts and the mark goes.
    fs::remove(drive / "filler");
    const ino_t before = inode_of(drive / "crawl.sqlite");
    Store again((drive / "crawl.sqlite").string());
    finish(again, p, drive.string(), "https://site.test/");
    if (inode_of(drive / "crawl.sqlite") == before) return 7;
    return again.setting(NOT_COMPACTED).value_or("").empty() ? 0 : 8;
  });
  if (rc == vekra_test::SMALL_DRIVE_UNAVAILABLE) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(rc, 0);
}

TEST(Finish, GoldenLedgerAndPages) {
  Folder f("finish_golden");
  f.page("https://site.test/", "fetched", 200, "Home", "<html>home</html>");
  f.page("https://site.test/b", "fetched", 200, "Say \"hi\", then\nbye", "<html>b</html>");
  f.page("https://site.test/gone", "failed", 0);
  f.st.write("INSERT INTO urls(url, kind, depth, state) VALUES('https://site.test/app.js', 'resource', 1, 'fetched')");
  f.st.write("INSERT INTO links(src, dst) VALUES('https://site.test/', 'https://site.test/b'), "
             "('https://site.test/b', 'https://site.test/b')");
  for (const char* u : {"https://site.test/b", "https://site.test/caf\xC3\xA9", "https://site.test/s.xml"})
    f.st.write("INSERT INTO sitemap_entries VALUES('https://site.test/sitemap.xml', ?)", u);
  f.st.setting("user_agent", "VekraBot/test");
  // As the fetch passes leave it: without the links' target index.
  f.st.drop_link_index();
  f.st.commit();
  Captured out;
  finish(f.st, f.p, f.dir.string(), "https://site.test/");
  // The index is back, after the compaction, and each URL's link figures
  // made from the whole links.
  EXPECT_TRUE(f.st.db.scalar<std::string>("SELECT name FROM sqlite_master WHERE type='index' AND name='links_dst'"));
  EXPECT_TRUE(vekra_crawldb::links::counts_hold(f.st.db));
  EXPECT_EQ(f.st.db.scalar<int64_t>("SELECT unique_inlinks FROM link_counts WHERE url='https://site.test/b'"), 2);
  const std::string ledger = f.file("ledger.json");
  EXPECT_EQ(ledger,
            "{\n"
            " \"start\": \"https://site.test/\",\n"
            " \"user_agent\": \"VekraBot/test\",\n"
            " \"mode\": \"full\",\n"
            " \"states\": {\n"
            "  \"failed\": 1,\n"
            "  \"fetched\": 3\n"
            " },\n"
            " \"html_200\": 2,\n"
            " \"html_failed\": 1,\n"
            " \"sitemap_urls\": 2,\n"
            " \"sitemap_only\": [\n"
            "  \"https://site.test/caf%C3%A9\"\n"
            " ],\n"
            " \"crawl_only\": [\n"
            "  \"https://site.test/\"\n"
            " ],\n"
            " \"completeness_score\": 0.5,\n"
            " \"bodies\": 2,\n"
            " \"bodies_raw_bytes\": 31,\n"
            " \"bodies_zst_bytes\": " +
                std::to_string(fs::file_size(f.dir / "bodies.zst")) +
                ",\n"
                " \"dictionary\": false,\n"
                " \"roundtrip_failures\": 0,\n"
                " \"seconds\": 12.2\n"
                "}");
  EXPECT_EQ(f.file("pages.csv"),
            "url,status,content_type,size,ms,redirect_to,title,description,canonical,robots,h1,inlinks,render_need,"
            "render_why\r\n"
            "https://site.test/,200,text/html; charset=utf-8,17,12,,Home,,,,,0,,\r\n"
            "https://site.test/b,200,text/html; charset=utf-8,14,12,,\"Say \"\"hi\"\", then\nbye\",,,,,2,,\r\n");
  // Every body reads back; the raw table is gone and the database compacted.
  vekra_bodies::RawBodies rb(f.dir);
  EXPECT_EQ(rb.get(vekra_bodies::sha1_hex("<html>home</html>")), "<html>home</html>");
  EXPECT_FALSE(f.st.db.scalar<std::string>("SELECT name FROM sqlite_master WHERE name='bodies_raw'"));
  EXPECT_FALSE(fs::exists(f.dir / "saving"));
  const std::string text = out.text();
  EXPECT_NE(text.find("@SAVE\thtml\t0\t2\n"), std::string::npos);
  EXPECT_NE(text.find("@SAVE\tledger\t0\t0\n@SAVE\tcompact\t0\t0\n@SAVE\tdone\t0\t0\n{\n \"start\""), std::string::npos)
      << text;
  EXPECT_EQ(text.find("sitemap_only"), std::string::npos);
  EXPECT_TRUE(text.ends_with(" \"seconds\": 12.2\n}\n"));
}

TEST(Finish, ModesScoresAndResume) {
  {
    // Stopped with URLs queued: no compaction; sample mode: no score.
    Folder f("finish_sample");
    f.page("https://site.test/", "fetched", 200, "", "x");
    f.page("https://site.test/q", "queued", 0);
    f.st.setting("stopped", "by the user after 1 fetched");
    f.st.setting("mode", "sample");
    f.st.setting("resources_skipped", "0");
    f.st.write("INSERT INTO sitemap_entries VALUES('s', 'https://site.test/other')");
    f.st.commit();
    Captured out;
    finish(f.st, f.p, f.dir.string(), "https://site.test/");
    const core::Json l = core::json::parse(f.file("ledger.json"));
    EXPECT_TRUE(l["completeness_score"].is_null());
    EXPECT_EQ(l["sample"], core::Json::object());
    EXPECT_EQ(l["sitemap_only"], core::Json::array());
    EXPECT_EQ(l["sitemap_urls"], 1);
    EXPECT_EQ(l["resources_skipped"], 0);
    std::vector<std::string> keys;
    for (const auto& [k, v] : l.items()) keys.push_back(k);
    EXPECT_EQ(keys[10], "sample");
    EXPECT_EQ(keys[16], "resources_skipped");
    EXPECT_EQ(out.text().find("@SAVE\tcompact"), std::string::npos);
  }
  {
    // Watch mode: lists empty, the score without sitemap pages; nothing at all
    // fetched gives 0.0; sections filter the sitemap URLs.
    Folder f("finish_watch");
    f.st.setting("mode", "watch");
    f.st.setting("sections", "/blog/,/shop");
    for (const char* u : {"https://site.test/blog/a", "https://site.test/shop/b", "https://site.test/about"})
      f.st.write("INSERT INTO sitemap_entries VALUES('s', ?)", u);
    f.st.commit();
    Captured out;
    finish(f.st, f.p, f.dir.string(), "https://site.test/");
    const std::string text = f.file("ledger.json");
    const core::Json l = core::json::parse(text);
    EXPECT_EQ(l["sitemap_urls"], 2);
    EXPECT_NE(text.find("\"completeness_score\": 0.0,"), std::string::npos);
    EXPECT_NE(text.find("\"states\": {},"), std::string::npos);
  }
  {
    // A resumed crawl adds its bytes to the earlier ledger's.
    Folder f("finish_resume");
    f.page("https://site.test/", "fetched", 200, "", "first body");
    f.st.commit();
    {
      Captured out;
      finish(f.st, f.p, f.dir.string(), "https://site.test/");
    }
    Store again((f.dir / "crawl.sqlite").string());
    again.write("INSERT INTO responses(url, status, body_hash) VALUES('https://site.test/2', 200, ?)",
                vekra_bodies::sha1_hex("second"));
    again.write("INSERT INTO bodies_raw VALUES(?, ?)", vekra_bodies::sha1_hex("second"), core::sqlite::Blob{"second"});
    again.commit();
    Captured out;
    finish(again, f.p, f.dir.string(), "https://site.test/");
    const core::Json l = core::json::parse(f.file("ledger.json"));
    EXPECT_EQ(l["bodies"], 2);
    EXPECT_EQ(l["bodies_raw_bytes"], 16);
    vekra_bodies::RawBodies rb(f.dir);
    EXPECT_EQ(rb.get(vekra_bodies::sha1_hex("first body")), "first body");
    EXPECT_EQ(rb.get(vekra_bodies::sha1_hex("second")), "second");
  }
}

TEST(Finish, CsvFields) {
  EXPECT_EQ(csv_field("plain text"), "plain text");
  EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
  EXPECT_EQ(csv_field("say \"x\""), "\"say \"\"x\"\"\"");
  EXPECT_EQ(csv_field("line\rbreak"), "\"line\rbreak\"");
  EXPECT_EQ(csv_field(""), "");
}

namespace {

// A full disk met while the finish writes the crawl's files: the crawl's
// stop note says the disk stopped it (so the interface and Resume treat it
// as the fetch's own full disk), a note of the disk's already there stays,
// and the failure goes on to the job; anything else is left alone.
TEST(Finish, AFullDiskWhileSavingIsTheCrawlsStopByTheDisk) {
  const struct {
    const char* name;
    std::function<void()> save;
    std::string note_before;
    std::string note_after;
  } cases[] = {
      {"the dictionary's write",
       [] { throw std::system_error(ENOSPC, std::generic_category(), "Cannot write /c/dict.zst.12.0.tmp"); }, "",
       "by the disk after 7 fetched: the crawl's files could not be saved (the drive is full); Resume saves them "
       "once the disk is mended"},
      {"the database's", [] { throw core::sqlite::Error("OperationalError", "database or disk is full", 13); }, "",
       "by the disk after 7 fetched: the crawl's files could not be saved (the drive is full); Resume saves them "
       "once the disk is mended"},
      {"a read-only folder",
       [] { throw std::system_error(EROFS, std::generic_category(), "Cannot write /c/bodies.zst"); }, "",
       "by the disk after 7 fetched: the crawl's files could not be saved (the drive is read-only); Resume saves "
       "them once the disk is mended"},
      {"after the fetch's own full disk",
       [] { throw std::system_error(ENOSPC, std::generic_category(), "Cannot write /c/bodies.zst"); },
       "by the disk after 3 fetched: the crawl database could not be written (x)",
       "by the disk after 3 fetched: the crawl database could not be written (x)"},
      {"another failure", [] { throw core::Error("ValueError", "bad"); }, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder f(std::string("finish_disk_") + std::to_string(&c - cases));
    if (!c.note_before.empty()) f.st.setting("stopped", c.note_before);
    f.st.commit();
    EXPECT_ANY_THROW(finish_noting_disk(f.st, 7, c.save));
    EXPECT_EQ(f.st.setting("stopped").value_or(""), c.note_after);
  }
  // A finish that works leaves the note as it was.
  Folder f("finish_disk_ok");
  finish_noting_disk(f.st, 7, [] {});
  EXPECT_EQ(f.st.setting("stopped"), std::nullopt);
}

}  // namespace
