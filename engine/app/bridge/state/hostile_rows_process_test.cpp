// Crawls copied into the crawls folder whose rows Vekra never writes, met by
// the engine program as a user runs it: check records of megabytes of text
// (read by every reader within a bounded memory, each showing only what it
// shows), a page record without an address (left out and counted, the
// crawl read), and a start time that is no number (refused in a sentence
// that names the crawl and the setting, as the crawl's fault).
#include <gtest/gtest.h>

#include <filesystem>

#include "core/fs.h"
#include "core/json.h"
#include "app/bridge/state/engine_world_test_support.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

// The hostile crawls are read under a memory limit: a reader may take long.
struct World : bridge_test::EngineWorld {
  using EngineWorld::EngineWorld;
  core::process::Result engine(const std::vector<std::string>& args, int64_t limit = 0,
                               const std::string& input = "{}") const {
    return EngineWorld::engine(args, limit, input, 600);
  }
  // One call of the agent server's tool.
  core::process::Result tool(const std::string& name, const Json& arguments, int64_t limit = 0) const {
    const Json call = {{"jsonrpc", "2.0"},
                       {"id", 1},
                       {"method", "tools/call"},
                       {"params", {{"name", name}, {"arguments", arguments}}}};
    return engine({"vekra_mcp", "serve", "--runs", runs.string()}, limit, core::json::dumps_compact(call) + "\n");
  }
};

std::string last_line(const std::string& out) {
  const std::string s = core::text::strip(out);
  const size_t at = s.rfind('\n');
  return at == std::string::npos ? s : s.substr(at + 1);
}

TEST(HostileRows, ReadersOfCheckRecordsOfMegabytesStayWithinTheirMemory) {
  if (vekra_test::address_sanitizer) GTEST_SKIP() << "no address-space limit holds a sanitizer build";
  // 300 check records of 2 MB of text each: a crawl database of 600 MB,
  // which a reader that read the records whole would hold twice over.
  World w("hostile-texts");
  const std::string run = "shop.test-20260102-0001";
  vekra_test::whole_crawl(w.runs / run);
  {
    auto db = core::sqlite::open_rw((w.runs / run / "crawl.sqlite").string());
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO checks_run(check_id, title, acceptance, source, pages_judged, pages_not_checkable, findings) "
        "SELECT 'ZZ-' || i, 'check ' || i, printf('%.*c', 2000000, 'x'), 'a source', 1, 0, 0 FROM n");
  }
  ASSERT_GT(fs::file_size(w.runs / run / "crawl.sqlite"), uint64_t{560} << 20);
  constexpr int64_t LIMIT = int64_t{500} << 20;
  const std::vector<std::vector<std::string>> readers = {
      {"crawl-data", run}, {"vekra_cli", "pages", run}, {"vekra_cli", "findings", run}, {"xlsx", "build", run}};
  for (const auto& r : readers) {
    SCOPED_TRACE(core::text::join(r, " "));
    const auto ran = w.engine(r, LIMIT);
    EXPECT_FALSE(ran.timed_out);
    EXPECT_EQ(ran.code, 0) << ran.out.substr(0, 4000);
  }
  // What the pack shows of a check's text: its first characters.
  const auto pack = w.engine({"crawl-data", run}, LIMIT);
  ASSERT_EQ(pack.code, 0);
  EXPECT_NE(pack.out.find("\"ZZ-1\""), std::string::npos);
  EXPECT_LT(pack.out.size(), size_t{8} << 20);
  // The agent server's catalogue of the checks.
  const auto listed = w.tool("checks_catalogue", {{"crawl_id", run}, {"flagged_only", false}}, LIMIT);
  ASSERT_EQ(listed.code, 0) << listed.out.substr(0, 4000);
  EXPECT_NE(listed.out.find("ZZ-300"), std::string::npos) << listed.out.substr(0, 4000);
}

TEST(HostileRows, APageRecordWithoutAnAddressIsLeftOutAndCounted) {
  World w("hostile-no-url");
  const std::string run = "shop.test-20260102-0002";
  vekra_test::whole_crawl(w.runs / run);
  {
    auto db = core::sqlite::open_rw((w.runs / run / "crawl.sqlite").string());
    db.exec("INSERT INTO responses(url, status, content_type, size) VALUES(NULL, 200, 'text/html', 10)");
  }
  const auto pack = w.engine({"crawl-data", run});
  ASSERT_EQ(pack.code, 0) << pack.out;
  const Json d = core::json::parse(pack.out.substr(pack.out.find('{')));
  EXPECT_EQ(d["pages_without_url"], 1);
  for (const Json& p : d["pages"]) EXPECT_TRUE(p["url"].is_string()) << p.dump();
  const auto workbook = w.engine({"xlsx", "build", run});
  ASSERT_EQ(workbook.code, 0) << workbook.out;
  EXPECT_NE(workbook.out.find("\"pages_without_url\": 1"), std::string::npos) << workbook.out;
}

TEST(HostileRows, AStartTimeThatIsNoNumberIsTheCrawlsFaultInOneSentence) {
  World w("hostile-started");
  const std::string run = "shop.test-20260102-0003";
  vekra_test::whole_crawl(w.runs / run);
  {
    auto db = core::sqlite::open_rw((w.runs / run / "crawl.sqlite").string());
    db.exec("UPDATE settings SET value = 'yesterday' WHERE key = 'started_at'");
  }
  const std::string sentence = "The crawl " + run +
                               " can't be read: its setting started_at holds \"yesterday\", which is not a number, so "
                               "the crawl was changed outside Vekra; delete that crawl folder or put back a copy "
                               "Vekra made.";
  // (The vekra words find crawls through the catalogue, which lists this
  // one as not readable now.)
  for (const std::vector<std::string>& r :
       std::vector<std::vector<std::string>>{{"crawl-data", run}, {"xlsx", "build", run}}) {
    SCOPED_TRACE(core::text::join(r, " "));
    const auto ran = w.engine(r);
    EXPECT_NE(ran.code, 0) << ran.out;
    EXPECT_NE(ran.out.find(sentence), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find("ValueError"), std::string::npos) << ran.out;
  }
  const auto summary = w.tool("crawl_summary", {{"crawl_id", run}});
  ASSERT_EQ(summary.code, 0) << summary.out;
  const Json answer = core::json::parse(last_line(summary.out));
  const Json& result = answer["result"];
  EXPECT_EQ(result["isError"], true) << summary.out;
  const std::string text = result["content"][0]["text"].get<std::string>();
  EXPECT_NE(text.find(sentence), std::string::npos) << text;
  EXPECT_EQ(text.find("internal"), std::string::npos) << text;
}

}  // namespace
