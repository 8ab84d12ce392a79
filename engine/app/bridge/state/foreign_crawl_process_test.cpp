// Crawls copied straight into the crawls folder (from a shared drive, by
// hand) whose database holds SQL of its own, met by the engine program as a
// user runs it: the pages, the report, the pack, the workbook and the
// re-check refuse each at once in one sentence, run none of its SQL and
// write nothing, and the crawl beside them works as ever.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/bridge/state/engine_world_test_support.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// The engine over the test's folders; a reader held by the file's own SQL
// would spin until its time-out.
using World = bridge_test::EngineWorld;

// The SQL of the file's own that each crawl carries, and how the refusal
// names it.
struct Hostile {
  const char* run;
  std::string sql;
  const char* found;
};

std::vector<Hostile> hostile_crawls() {
  const std::string endless = "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) ";
  return {
      {"shop.test-20260101-0001",
       "DROP TABLE settings; CREATE VIEW settings(key, value) AS " + endless + "SELECT 'start', n FROM c",
       R"(a view named "settings")"},
      {"shop.test-20260101-0002",
       "ALTER TABLE responses RENAME TO r0; CREATE VIEW responses AS " + endless + "SELECT r0.* FROM r0, c",
       R"(a view named "responses")"},
      {"shop.test-20260101-0003",
       "CREATE TRIGGER planted AFTER INSERT ON checks_run BEGIN DELETE FROM responses; END; "
       "CREATE TRIGGER planted_too BEFORE UPDATE ON tickets BEGIN DELETE FROM urls; END",
       R"(a trigger named "planted" on "checks_run")"},
      {"shop.test-20260101-0004",
       "ALTER TABLE tickets RENAME TO kept; CREATE VIEW tickets AS SELECT * FROM kept; CREATE TRIGGER takes "
       "INSTEAD OF INSERT ON tickets BEGIN DELETE FROM responses; END",
       R"(a view named "tickets")"},
  };
}

std::string sentence(const fs::path& folder, const std::string& found) {
  return "The crawl in " + folder.string() + " can't be read: its database holds " + found +
         ", which Vekra never makes, so it did not come from Vekra; delete that crawl folder or put back a copy "
         "Vekra made.";
}

TEST(ForeignCrawl, EachReaderRefusesACrawlWithSqlOfItsOwnAndTheOtherCrawlWorks) {
  World w("foreign-crawls");
  const std::string good = "shop.test-20251231-0900";
  vekra_test::whole_crawl(w.runs / good);
  const auto hostile = hostile_crawls();
  for (const auto& h : hostile) {
    vekra_test::whole_crawl(w.runs / h.run);
    auto db = core::sqlite::open_rw((w.runs / h.run / "crawl.sqlite").string());
    db.exec(h.sql);
  }

  const std::vector<std::vector<std::string>> readers = {
      {"crawl-data"}, {"report", "pdf"}, {"report", "pack"}, {"xlsx", "build"}, {"recheck"}};
  for (const auto& h : hostile) {
    const fs::path folder = w.runs / h.run;
    const std::string before = core::fs::read_file(folder / "crawl.sqlite");
    for (const auto& r : readers) {
      std::vector<std::string> args = r;
      args.push_back(h.run);
      SCOPED_TRACE(std::string(h.run) + " " + core::text::join(args, " "));
      const auto ran = w.engine(args);
      EXPECT_FALSE(ran.timed_out);
      EXPECT_NE(ran.code, 0) << ran.out;
      // The sentence alone, as the last line: no failure report, no SQLite words.
      EXPECT_EQ(core::text::strip(ran.out).substr(core::text::strip(ran.out).rfind('\n') + 1),
                sentence(folder, h.found))
          << ran.out;
      EXPECT_EQ(ran.out.find("Error"), std::string::npos) << ran.out;
    }
    // Nothing ran or was written: the file is as it was copied in, and no
    // report, pack or workbook was made of it.
    EXPECT_TRUE(core::fs::read_file(folder / "crawl.sqlite") == before) << h.run;
    EXPECT_FALSE(fs::exists(folder / "job.json")) << h.run;
  }
  EXPECT_TRUE(fs::is_empty(w.downloads));

  // The crawl beside them: its pages, its workbook and its re-check.
  const auto pages = w.engine({"crawl-data", good});
  ASSERT_EQ(pages.code, 0) << pages.out;
  EXPECT_NE(pages.out.find("\"https://shop.test/\""), std::string::npos);
  const auto workbook = w.engine({"xlsx", "build", good});
  EXPECT_EQ(workbook.code, 0) << workbook.out;
  const auto recheck = w.engine({"recheck", good});
  EXPECT_EQ(recheck.code, 0) << recheck.out;
  EXPECT_NE(recheck.out.find("RESULT {"), std::string::npos) << recheck.out;
}

}  // namespace
