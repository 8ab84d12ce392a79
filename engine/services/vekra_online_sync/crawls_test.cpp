#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "core/digest.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/support/online_service.h"
#include "vekra_crawldb/tables.h"
#include "vekra_online_sync/sync_test_support.h"

namespace vekra_online_sync {
namespace {

namespace fs = std::filesystem;
using testing::fresh_setup;
using testing::Memory;
using testing::read;
using testing::write;
using vekra_test::OnlineService;

// Only core::ExitRequest, the refusal meant for the user, is turned into text. Any other exception
// passes through and fails the test, so a check on the wording also checks the kind of failure.
std::string message(const std::function<void()>& f) {
  try {
    f();
  } catch (const core::ExitRequest& e) {
    return e.what();
  }
  return "(no failure)";
}

struct Crawls {
  OnlineService svc{[](const Json& v) { return fp(v); }};
  std::shared_ptr<Memory> mem = std::make_shared<Memory>();
  vekra_online_sync::Setup s;
  std::vector<std::string> lines;
  // Holds this, so a fixture must not be copied or moved while its say is in use.
  Say say = [this](const std::string& l) { lines.push_back(l); };
  explicit Crawls(const std::string& name) : s(fresh_setup(name, mem)) {
    s.timeout = 5;
    mem->items["vekra-online-token"] = "tok-1";
    // Points the client at the local service's address, so no test leaves the machine.
    write(s.conf, "{\"server\": \"" + svc.base() + "\"}");
  }
  // A finished crawl: a live database (its write-ahead log open), the
  // ledger, a subfolder, a dot folder and the files that never travel.
  fs::path crawl(const std::string& run, int rows = 10) {
    const fs::path root = fs::path(s.runs) / run;
    fs::create_directories(root / "tickets" / "deep");
    // Kept in the fixture so that it stays open while push runs. New rows may then lie only in the
    // write-ahead log, which makes the snapshot matter. A second call of crawl replaces this
    // handle with one for the new run.
    db = core::sqlite::open_rw((root / "crawl.sqlite").string(), true);
    db.exec("PRAGMA journal_mode=WAL;");
    db.exec(std::string(vekra_crawldb::RESOURCES));
    for (int i = 0; i < rows; ++i) db.exec("INSERT INTO resources(page) VALUES ('row " + std::to_string(i) + "')");
    write(root / "ledger.json", "{}");
    write(root / "B.txt", std::string(3000, 'b'));
    write(root / "a.txt", "a");
    write(root / "_c.txt", "c");
    write(root / "tickets" / "t1.md", "ticket");
    write(root / "tickets" / "deep" / "z.csv", "z");
    // A dot file stays behind, whereas the file in the dot folder below travels: the name rule
    // covers files and not folders.
    write(root / ".hidden", "no");
    write(root / "x.sync.tmp", "no");
    write(root / ".dotdir" / "kept.txt", "yes");
    // A link inside the crawl has to be missing from the member list even though its target is a
    // regular file.
    fs::create_symlink(root / "a.txt", root / "link.txt");
    return root;
  }
  core::sqlite::Db db;
  int parts() const {
    return static_cast<int>(const_cast<OnlineService&>(svc).server().requests("/api/sync/upload").size());
  }
};

// The arguments go as a list, and the limit of 60 keeps a hanging tool from holding up the run.
core::process::Result runp(std::vector<std::string> argv) {
  core::process::Options o;
  o.argv = std::move(argv);
  o.timeout = 60;
  return core::process::run(o);
}

// Counts the parts alone: the GET that asks for the offset and the POST with done=1 go to the same
// path and are filtered out.
std::vector<std::string> part_offsets(OnlineService& svc) {
  std::vector<std::string> out;
  for (const auto& r : svc.server().requests("/api/sync/upload"))
    if (r.method == "POST" && r.query.find("done=1") == std::string::npos) {
      auto q = OnlineService::State::query(r.query);
      out.push_back(q["offset"]);
    }
  return out;
}

TEST(OnlineSyncCrawls, MembersTravelInCodePointOrderWithoutLeftOvers) {
  Crawls t("crawls-members");
  const fs::path root = t.crawl("r1");
  write(root / "crawl.sqlite-journal", "no");
  // By byte value 'B' (0x42) comes before '_' (0x5F) and 'a' (0x61). Files of a folder come before
  // its subfolders, so tickets/t1.md stands ahead of tickets/deep/z.csv.
  const std::vector<std::string> want = {"B.txt",       "_c.txt",           "a.txt",         "crawl.sqlite",
                                         "ledger.json", ".dotdir/kept.txt", "tickets/t1.md", "tickets/deep/z.csv"};
  EXPECT_EQ(members(root.string()), want);
  EXPECT_EQ(megabytes(1234567890), "1,234.6");
  EXPECT_EQ(megabytes(0), "0.0");
}

TEST(OnlineSyncCrawls, PushCutsPartsResumesAndPullRestoresEveryFile) {
  Crawls t("crawls-push");
  // Small enough that even this little crawl is cut into several parts.
  t.s.part = 4096;
  const fs::path root = t.crawl("example.com-1:2");
  Json r = push(t.s, "example.com-1:2", t.say);
  EXPECT_EQ(r["where"], "both");
  EXPECT_EQ(t.lines.front().rfind("STEP 1/2 sending example.com-1:2 to Vekra Online (", 0), 0u);
  EXPECT_EQ(t.lines.back(), "STEP 2/2 Vekra Online files the crawl");
  const std::string stream = t.svc.lock()->filed["example.com-1:2"];
  ASSERT_FALSE(stream.empty());
  // Rounds up, so a short last part counts: 8193 bytes give (8193 + 4095) / 4096 = 3 parts.
  const size_t k = (stream.size() + 4095) / 4096;
  EXPECT_EQ(part_offsets(t.svc).size(), k);
  // One progress line for each part, plus the two STEP lines.
  EXPECT_EQ(t.lines.size(), k + 2);
  for (const auto& rq : t.svc.server().requests("/api/sync/upload"))
    EXPECT_NE(rq.target.find("run=example.com-1%3A2"), std::string::npos);
  // GNU tar and python's tarfile read the stream, members in order.
  const fs::path tar = fs::path(t.s.data) / "stream.tar";
  write(tar, stream);
  auto listed = runp({"tar", "-tf", tar.string()});
  EXPECT_EQ(listed.out,
            "B.txt\n_c.txt\na.txt\ncrawl.sqlite\nledger.json\n.dotdir/kept.txt\ntickets/t1.md\ntickets/deep/z.csv\n");
  auto py = runp({"python3", "-c", "import tarfile,sys; print(' '.join(m.name for m in tarfile.open(sys.argv[1])))",
                  tar.string()});
  EXPECT_EQ(py.out, "B.txt _c.txt a.txt crawl.sqlite ledger.json .dotdir/kept.txt tickets/t1.md tickets/deep/z.csv\n");

  // The same crawl gives the same stream: a resume inside a part sends
  // that part whole from its own offset and none before it.
  t.svc.lock()->uploads["example.com-1:2"] = stream.substr(0, 4096 * 2 + 100);
  t.svc.lock()->filed.clear();
  // The service keeps its log of requests over the whole test, so the second push's parts are
  // those from this index on.
  const auto before = part_offsets(t.svc).size();
  push(t.s, "example.com-1:2", t.say);
  auto offsets = part_offsets(t.svc);
  EXPECT_EQ(offsets.at(before), "8192");
  EXPECT_EQ(offsets.size() - before, k - 2);
  // The digest sent at the finish covers the skipped parts as well, and the joined bytes must
  // equal the first stream exactly.
  EXPECT_EQ(t.svc.lock()->filed["example.com-1:2"], stream);
  // Past the end: no part, the finish still goes.
  t.svc.lock()->uploads["example.com-1:2"] = stream;
  t.lines.clear();
  push(t.s, "example.com-1:2", t.say);
  EXPECT_EQ(part_offsets(t.svc).size(), offsets.size());
  // Only the two STEP lines remain, since a skipped part reports no progress.
  EXPECT_EQ(t.lines.size(), 2u);

  // Pull into an empty crawls folder restores every file.
  Crawls there("crawls-pull-back");
  there.s.runs = (fs::path(t.s.runs).parent_path() / "runs-elsewhere").string();
  // Replaces the address the fixture wrote, so this pull reads from the first fixture's service
  // and not from its own empty one.
  write(there.s.conf, "{\"server\": \"" + t.svc.base() + "\"}");
  Json got = pull(there.s, "example.com-1:2", there.say);
  EXPECT_EQ(got["bytes"], static_cast<std::int64_t>(stream.size()));
  const fs::path back = fs::path(there.s.runs) / "example.com-1:2";
  for (const auto& m : members(root.string())) {
    // The database travels as a snapshot, so its bytes may differ from the live file, whose rows
    // can still be in the log. Its contents are compared through dumps instead.
    if (m == "crawl.sqlite") continue;
    EXPECT_EQ(read(back / m), read(root / m)) << m;
  }
  auto dump = [](const fs::path& db) { return runp({"sqlite3", db.string(), ".dump"}).out; };
  EXPECT_EQ(dump(back / "crawl.sqlite"), dump(root / "crawl.sqlite"));
  // Two failed dumps would both be empty and equal, so this makes sure that real rows came
  // through.
  EXPECT_NE(dump(back / "crawl.sqlite").find("row 9"), std::string::npos);
  EXPECT_FALSE(fs::exists(back / "crawl.sqlite-wal"));
  // A second pull finds crawl.sqlite in place and returns before any request.
  EXPECT_EQ(pull(there.s, "example.com-1:2", there.say)["already"], true);
}

TEST(OnlineSyncCrawls, ACrawlChangedBetweenAttemptsStillArrives) {
  Crawls t("crawls-changed");
  t.s.part = 4096;
  t.crawl("r1", 10);
  // The first attempt breaks off after two parts.
  int calls = 0;
  t.svc.server().on("/api/sync/upload", [&](vekra_test::farm::Exchange& ex) {
    ++calls;
    // The first call is the GET for the offset, the second and third are the parts at 0 and 4096,
    // and the fourth is the part at 8192, which gets the 500. Push does not retry a failed part,
    // so the message comes straight out.
    if (calls == 4) return ex.respond(500, "<html>down</html>");
    t.svc.answer(ex);
  });
  EXPECT_EQ(message([&] { push(t.s, "r1", t.say); }), "Vekra Online answered 500");
  // The crawl changes; the service keeps the old prefix, the digest fails,
  // and the push sends the whole stream once more.
  t.db.exec("BEGIN");
  // Enough new rows to change the database well beyond the parts the service already holds.
  for (int i = 0; i < 200; ++i) t.db.exec("INSERT INTO resources(page) VALUES ('" + std::string(200, 'm') + "')");
  t.db.exec("COMMIT");
  push(t.s, "r1", t.say);
  // Exactly one refusal: the resumed attempt joins an old prefix to a new tail and its digest
  // fails, then the whole stream is accepted.
  EXPECT_EQ(t.svc.lock()->finishes_refused, 1);
  const std::string filed = t.svc.lock()->filed["r1"];
  Crawls there("crawls-changed-back");
  write(there.s.conf, "{\"server\": \"" + t.svc.base() + "\"}");
  pull(there.s, "r1", there.say);
  auto out = runp({"sqlite3", (fs::path(there.s.runs) / "r1" / "crawl.sqlite").string(), "SELECT count(*) FROM resources"});
  // The 10 first rows and the 200 added ones, so the new state arrived and not a mixture.
  EXPECT_EQ(out.out, "210\n");
}

TEST(OnlineSyncCrawls, PushRefusals) {
  Crawls t("crawls-refusals");
  EXPECT_EQ(message([&] { push(t.s, "../x", t.say); }), "not a crawl name");
  EXPECT_EQ(message([&] { push(t.s, "none", t.say); }), "There is no crawl none on this Mac.");
  const fs::path root = t.crawl("r2");
  fs::remove(root / "ledger.json");
  EXPECT_EQ(message([&] { push(t.s, "r2", t.say); }),
            "This crawl is not finished: it goes to Vekra Online when it ends.");
  // Each of these refusals is made from the local folder alone, before the service is asked
  // anything.
  EXPECT_EQ(t.svc.server().requests().size(), 0u);
}

// A tar stream of hand-made members.
struct Member {
  // A regular file with a link stands for a hard link, AE_IFLNK for a symbolic one. For both,
  // tar_of writes no data.
  Member(std::string n, std::string d, unsigned t = AE_IFREG, std::string l = "")
      : name(std::move(n)), data(std::move(d)), type(t), link(std::move(l)) {}
  std::string name;
  std::string data;
  unsigned type;
  std::string link;
};
// Writes with libarchive directly and not through push, since push would never produce names such
// as "../x" or links.
std::string tar_of(const std::vector<Member>& ms) {
  std::string out;
  struct archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_open2(
      a, &out, nullptr,
      [](struct archive*, void* ctx, const void* d, size_t n) -> la_ssize_t {
        // The sink appends straight into out, so the string is complete only after the close below
        // has written the end-of-archive blocks.
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(d), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr, nullptr);
  for (const auto& m : ms) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.name.c_str());
    archive_entry_set_filetype(e, m.type);
    archive_entry_set_perm(e, 0644);
    if (m.type == AE_IFLNK) archive_entry_set_symlink(e, m.link.c_str());
    if (!m.link.empty() && m.type == AE_IFREG) archive_entry_set_hardlink(e, m.link.c_str());
    // Links must state size 0, as no data follows their header.
    archive_entry_set_size(e, m.type == AE_IFREG && m.link.empty() ? static_cast<la_int64_t>(m.data.size()) : 0);
    archive_write_header(a, e);
    if (m.type == AE_IFREG && m.link.empty()) archive_write_data(a, m.data.data(), m.data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

TEST(OnlineSyncCrawls, PullPassesOverMembersThatWouldLeaveTheCrawl) {
  Crawls t("crawls-hostile");
  // One member for each way a path is passed over: a parent step, an absolute path, backslashes as
  // separators, a symbolic link and a hard link. The last two are ordinary and have to arrive.
  t.svc.lock()->filed["r"] = tar_of({{"../x", "up"},
                                     {"/abs", "root"},
                                     {"a\\..\\..\\x", "backslashes"},
                                     {"s", "", AE_IFLNK, "/etc/passwd"},
                                     {"h", "", AE_IFREG, "/etc/passwd"},
                                     {"./crawl.sqlite", "db"},
                                     {"sub/ok.txt", "ok"}});
  pull(t.s, "r", t.say);
  const fs::path root = fs::path(t.s.runs) / "r";
  EXPECT_EQ(read(root / "crawl.sqlite"), "db");
  EXPECT_EQ(read(root / "sub" / "ok.txt"), "ok");
  std::vector<std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(t.s.runs)))
    all.push_back(e.path().lexically_relative(t.s.runs).generic_string());
  std::sort(all.begin(), all.end());
  // The full listing shows that nothing else was written and that the temporary folder was
  // renamed, not copied.
  EXPECT_EQ(all, (std::vector<std::string>{"r", "r/crawl.sqlite", "r/sub", "r/sub/ok.txt"}));
  EXPECT_FALSE(fs::exists(fs::path(t.s.runs).parent_path() / "x"));
}

TEST(OnlineSyncCrawls, PullRefusesNoCrawlAndAStreamPastItsSize) {
  Crawls t("crawls-pull-bad");
  // The stream is sound but its database lies in a subfolder, which does not make a crawl.
  t.svc.lock()->filed["sub"] = tar_of({{"deep/crawl.sqlite", "db"}});
  EXPECT_EQ(message([&] { pull(t.s, "sub", t.say); }), "Vekra Online sent no crawl");
  EXPECT_FALSE(fs::exists(fs::path(t.s.runs) / ".incoming-sub"));
  EXPECT_FALSE(fs::exists(fs::path(t.s.runs) / "sub"));

  t.svc.lock()->filed["big"] = tar_of({{"crawl.sqlite", std::string(3 << 20, 'x')}});
  // The bound becomes 1000 + 10 + 1048576 = 1049586 bytes, well below the 3 MiB of this stream.
  t.svc.lock()->stated_size = "1000";
  const std::string said = message([&] { pull(t.s, "big", t.say); });
  EXPECT_NE(said.find("sent more than"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(fs::path(t.s.runs) / ".incoming-big"));
  EXPECT_FALSE(fs::exists(fs::path(t.s.runs) / "big"));

  t.svc.lock()->stated_size = std::nullopt;
  t.s.disk_floor = std::int64_t{1} << 62;  // no disk is that large
  // Nine MiB, because free space is looked at only when the count passes a multiple of 8 MiB; a
  // smaller stream would never reach that check.
  t.svc.lock()->filed["full"] = tar_of({{"crawl.sqlite", std::string(9 << 20, 'x')}});
  EXPECT_NE(message([&] { pull(t.s, "full", t.say); }).find("nearly full"), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::path(t.s.runs) / ".incoming-full"));

  EXPECT_EQ(message([&] { pull(t.s, "missing", t.say); }), "Vekra Online holds no crawl missing.");
  EXPECT_EQ(message([&] { pull(t.s, std::string(161, 'a'), t.say); }), "not a crawl name");
}

// A pulled crawl whose database holds what Vekra never makes (SQL of its
// own that would run whenever the crawl is read, a table of another form)
// is refused in one sentence and nothing of it is filed.
TEST(OnlineSyncCrawls, PullRefusesACrawlDatabaseVekraDidNotMake) {
  Crawls t("crawls-pull-foreign");
  // A recursion with no end condition: reading all of the view would never finish. The refusal
  // therefore has to come from the schema alone, without running the view.
  const std::string endless = "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) ";
  const struct {
    std::string sql;
    const char* found;
  } cases[] = {
      {"DROP TABLE settings; CREATE VIEW settings(key, value) AS " + endless + "SELECT 'k' || n, n FROM c", R"(a view named "settings")"},
      {std::string(vekra_crawldb::CHECKS_RUN) + "; CREATE TRIGGER planted AFTER INSERT ON checks_run BEGIN DELETE FROM "
           "settings; END",
       R"(a trigger named "planted" on "checks_run")"},
      {"DROP TABLE settings; CREATE TABLE settings(key TEXT, value TEXT, CHECK (length(value) < 9))",
       R"(the table "settings" in a form Vekra never wrote)"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.found);
    const std::string run = "foreign-" + std::to_string(++n);
    const fs::path file = vekra_test::fresh_dir("pull-foreign-" + std::to_string(n)) / "crawl.sqlite";
    {
      // The inner block closes the database before its bytes are read into the tar stream, so the
      // file is complete by then.
      auto db = core::sqlite::open_rw(file.string(), true);
      // Starts from the real settings table, so that the one change made by c.sql is what gets the
      // crawl refused.
      db.exec(std::string(vekra_crawldb::SETTINGS) + "; INSERT INTO settings VALUES('start', 'https://a.test/')");
      db.exec(c.sql);
    }
    t.svc.lock()->filed[run] = tar_of({{"crawl.sqlite", read(file)}, {"ledger.json", "{}"}});
    EXPECT_EQ(message([&] { pull(t.s, run, t.say); }),
              "Vekra Online sent the crawl " + run + " with a database Vekra did not make (it holds " + c.found +
                  "): nothing was brought; push the crawl to Vekra Online again from the Vekra that made it.");
    EXPECT_FALSE(fs::exists(fs::path(t.s.runs) / run));
    // Neither the crawl nor its temporary folder may remain after the refusal.
    EXPECT_FALSE(fs::exists(fs::path(t.s.runs) / (".incoming-" + run)));
  }
}

TEST(OnlineSyncCrawls, TheListJoinsBothSides) {
  Crawls t("crawls-list");
  t.crawl("b-both");
  t.crawl("Z-here");
  // Without its ledger the crawl is still listed, but as not done.
  fs::remove(fs::path(t.s.runs) / "Z-here" / "ledger.json");
  // This folder is skipped for its leading underscore, the next one because it has no
  // crawl.sqlite.
  write(fs::path(t.s.runs) / "_hidden" / "crawl.sqlite", "x");
  write(fs::path(t.s.runs) / "logonly" / "crawl.log", "x");
  {
    auto st = t.svc.lock();
    // The stated size of 1 differs from the local one on purpose, to show that the local size wins
    // for a crawl held on both sides.
    st->records["b-both"] = Json{{"run", "b-both"}, {"host", "b.com"}, {"urls", 5}, {"state", "ready"}, {"bytes", 1}};
    // A record with nothing but its name must still give a full row, with size 0 and done true.
    st->records["c-online"] = Json{{"run", "c-online"}};
  }
  Json rows = crawls(t.s);
  ASSERT_EQ(rows.size(), 3u);
  // Rows are ordered by byte value, so the capital Z comes before the small b.
  EXPECT_EQ(rows[0]["run"], "Z-here");
  EXPECT_EQ(rows[0]["where"], "mac");
  EXPECT_EQ(rows[0]["done"], false);
  EXPECT_EQ(rows[0]["host"], "");
  EXPECT_EQ(rows[1]["where"], "both");
  EXPECT_EQ(rows[1]["host"], "b.com");
  EXPECT_GT(rows[1]["bytes"].get<std::int64_t>(), 1);
  EXPECT_EQ(rows[2]["where"], "online");
  EXPECT_EQ(rows[2]["done"], true);
  EXPECT_EQ(rows[2]["bytes"], 0);
}

}  // namespace
}  // namespace vekra_online_sync
