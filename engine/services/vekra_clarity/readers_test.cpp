/*
 * Drives the vekra_clarity readers against a World whose archive the tests fill themselves.
 * day_file writes day records into the site folder, window merges the recent ones, get turns them
 * into the figures of one host, and crawl copies pages, devices, cited pages and bot requests into
 * a crawl database. The crawl tests build that database with crawl_folder and read it back through
 * setting and rows_of. Expected JSON is mostly compared as dumped text, so the order of keys and
 * the float form are part of what is checked.
 */
#include <gtest/gtest.h>

#include "core/fs.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/support/out_capture.h"
#include "vekra_clarity/clarity_test_support.h"

namespace {

using clarity_test::day_at;
using clarity_test::Json;
using clarity_test::World;
using vekra_test::fakes::Clarity;
namespace vc = vekra_clarity;
namespace fs = std::filesystem;

// 2026-03-10 plus offset days, "YYYY-MM-DD".
std::string date(int offset) {
  // The offset is added to a day count, not to the day of the month, so month ends come out right:
  // date(-28) is 2026-02-10.
  const auto d = core::time::civil_from_days(core::time::days_from_civil(2026, 3, 10) + offset);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

// A day file written as keep writes it.
void day_file(const World& w, int offset, const Json& pages, int days = 1, bool capped = false,
              const Json& devices = Json::object()) {
  const std::string d = date(offset);
  Json rec = {{"date", d},       {"days", days},       {"pulled_at", day_at(offset)}, {"source", "api"},
              {"pages", pages},  {"devices", devices}, {"fields", Json::object()},    {"rows", 1},
              {"capped", capped}};
  // The span is part of the name, so a 1-day and a 3-day record of the same date lie side by side,
  // while a second record of the same date and span replaces the first.
  const std::string name = days == 1 ? d + ".json" : d + "-" + std::to_string(days) + "d.json";
  fs::create_directories(w.site_dir());
  core::fs::write_atomic(w.site_dir() / name, core::json::dumps(rec));
}

Json page(double sessions) { return Json{{"https://site.test/a", Json{{"sessions", sessions}}}}; }

// Pins which records count: those dated within the 28 dates that end at the latest record. "from"
// is the date of the earliest used record minus its own span, so a lone 1-day record of date(0)
// starts at date(-1).
TEST(ClarityWindow, DaysPickedByTheLatestRecord) {
  {
    World w;
    EXPECT_EQ(core::json::dumps(vc::window(w.sv, "site.test")), R"({"pages": {}, "devices": {}, "days": 0})");
  }
  struct Case {
    const char* name;
    // A file at -28 is 28 days before the latest at 0 and drops out. The one at -27 stays, and
    // with its 1-day span "from" becomes date(-28).
    std::vector<std::pair<int, int>> files;  // (day offset, days)
    std::string from, to;
    int days, pulls;
  } cases[] = {
      {"one 1-day record", {{0, 1}}, date(-1), date(0), 1, 1},
      {"a 3-day record and 27 days after it", {}, date(-3), date(27), 28, 28},
      {"28 days back is out, 27 in", {{-28, 1}, {-27, 1}, {0, 1}}, date(-28), date(0), 2, 2},
      {"gaps are not filled",
       {{-25, 1}, {-20, 1}, {-13, 1}, {-12, 1}, {-9, 1}, {-7, 1}, {-5, 1}, {-3, 1}, {-1, 1}, {0, 1}},
       date(-26),
       date(0),
       10,
       10},
      {"the latest record decides, not today", {{-70, 1}, {-60, 1}}, date(-71), date(-60), 2, 2},
  };
  // The 3-day record at 0 lies exactly 27 days before the latest at 27, so it is just inside. It
  // moves "from" back to date(-3), yet the expected "days" is 28, the number of files, and not 3 +
  // 27 = 30.
  cases[1].files.push_back({0, 3});
  for (int i = 1; i <= 27; ++i) cases[1].files.push_back({i, 1});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    for (auto [off, days] : c.files) day_file(w, off, page(10), days);
    const Json win = vc::window(w.sv, "site.test");
    EXPECT_EQ(win["from"], c.from);
    EXPECT_EQ(win["to"], c.to);
    EXPECT_EQ(win["days"], c.days);
    EXPECT_EQ(win["pulls"], c.pulls);
    // Each file holds the same page, so the page's own "days" must equal the number of records
    // used.
    EXPECT_EQ(win["pages"]["https://site.test/a"]["days"], c.pulls);
  }
}

// Counts add up over the records, while averages such as scroll are weighted by sessions. One
// capped record is enough to mark the whole window as capped.
TEST(ClarityWindow, PagesAndDevicesMergeOverTheUsedRecords) {
  World w;
  day_file(w, 0, Json{{"https://site.test/a", {{"sessions", 100}, {"scroll", 50}}}});
  day_file(
      w, 1,
      Json{{"https://site.test/a", {{"sessions", 300}, {"scroll", 70}}}, {"https://site.test/b", {{"sessions", 5}}}}, 1,
      true, Json{{"https://site.test/a|pc", {{"sessions", 3}}}});
  // A record with zero sessions and no scroll figure must leave both the sum and the weighted
  // average as they were.
  day_file(w, 2, Json{{"https://site.test/a", {{"sessions", 0}}}});
  const Json win = vc::window(w.sv, "site.test");
  EXPECT_EQ(win["pages"]["https://site.test/a"]["sessions"], 400);
  // (100 * 50 + 300 * 70) / 400 = 65, where a plain mean of the two days would give 60.
  EXPECT_EQ(win["pages"]["https://site.test/a"]["scroll"], 65.0);
  EXPECT_EQ(win["pages"]["https://site.test/b"]["days"], 1);
  EXPECT_EQ(win["devices"]["https://site.test/a|pc"]["days"], 1);
  EXPECT_EQ(win["capped"], true);
}

// Checks the rankings, the session threshold and the daily series in one archive. The 119 older
// records, the 1-day record of date(0) and the 3-day one of the same date make the 121 pulls.
TEST(ClarityGet, WorstTopAndDaySums) {
  World w;
  w.connect("site.test", "k", "My site");
  // 120 one-day records, then the pages of the latest one.
  for (int i = -119; i < 0; ++i) day_file(w, i, Json{{"https://site.test/old", {{"sessions", 2}, {"dead", 0}}}});
  Json pages = Json::object();
  // p4 and p5 share the value 5 on purpose: equal friction must keep a stable order, p4 before p5.
  const double pct[] = {1, 2, 3, 4, 5, 5, 7, 8, 9, 10};
  for (int i = 0; i < 10; ++i)
    pages["https://site.test/p" + std::to_string(i)] = Json{{"sessions", 100}, {"dead_pct", pct[i]}, {"rage", 1}};
  // These three probe the 30-session minimum. "edge" just reaches it, but its friction of 0.5
  // ranks below the ten p pages. "few" has 29 sessions and "none" has no count, so their high
  // percentages must not put them in the worst list.
  pages["https://site.test/edge"] = Json{{"sessions", 30}, {"dead_pct", 0.5}};
  pages["https://site.test/few"] = Json{{"sessions", 29}, {"dead_pct", 50}};
  pages["https://site.test/none"] = Json{{"dead_pct", 60}};
  day_file(w, 0, pages);
  day_file(w, 0, Json{{"https://site.test/x", {{"sessions", 1000}}}}, 3);  // counts in pulls, not in per_day
  const Json g = vc::get(w.sv, "www.site.test");
  EXPECT_EQ(g["host"], "site.test");
  EXPECT_EQ(g["connected"], true);
  EXPECT_EQ(g["name"], "My site");
  EXPECT_EQ(g["pulls"], 121);
  EXPECT_EQ(g["today"], true);
  EXPECT_EQ(g["min_sessions"], 30);
  std::vector<std::string> worst, top;
  for (const Json& e : g["worst"]) worst.push_back(e["url"].get<std::string>().substr(18));
  for (const Json& e : g["top"]) top.push_back(e["url"].get<std::string>().substr(18));
  EXPECT_EQ(worst, (std::vector<std::string>{"p9", "p8", "p7", "p6", "p4", "p5", "p3", "p2", "p1", "p0"}));
  // x leads with its 1000 sessions from the 3-day record. The p pages tie at 100 and keep their
  // order, and the limit of ten cuts off p9.
  EXPECT_EQ(top, (std::vector<std::string>{"x", "p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"}));
  // Friction is the sum of the percentages: dead 10.0 plus rage 1.0, the latter worked out from 1
  // rage click in 100 sessions. A missing quickback counts as 0.0, but missing averages stay null.
  EXPECT_EQ(core::json::dumps(g["worst"][0]),
            R"({"url": "https://site.test/p9", "sessions": 100, "friction": 11.0, "dead_pct": 10.0, "rage_pct": 1.0, )"
            R"("quickback_pct": 0.0, "scroll": null, "engagement": null})");
  // Of the 120 dates on file the series keeps the last 90, oldest first, so index 0 is date(-89)
  // and index 89 is date(0).
  ASSERT_EQ(g["per_day"].size(), 90u);
  EXPECT_EQ(g["per_day"][0]["date"], date(-89));
  // 10 * 100 + 30 + 29 = 1059 sessions. The 1000 of the 3-day record are left out, since they
  // cannot be put on one date, and "dead" stays 0 because the pages gave only a percentage.
  EXPECT_EQ(core::json::dumps(g["per_day"][89]),
            R"({"date": ")" + date(0) + R"(", "sessions": 1059, "dead": 0, "rage": 10, "quickback": 0})");
  EXPECT_EQ(core::json::dumps(g["per_day"][88]),
            R"({"date": ")" + date(-1) + R"(", "sessions": 2, "dead": 0, "rage": 0, "quickback": 0})");
}

// A connected site without day files gets the full set of keys, with null dates, zero counts and
// empty lists, so a caller need not test for absent members.
TEST(ClarityGet, NothingKeptIsNoFailure) {
  World w;
  w.connect("site.test", "k", "Fresh");
  EXPECT_EQ(core::json::dumps(vc::get(w.sv, "site.test")),
            R"({"host": "site.test", "connected": true, "name": "Fresh", "pulls": 0, "today": false, "from": null, )"
            R"("to": null, "days": 0, "capped": false, "pages": 0, "sessions": 0, "min_sessions": 30, "worst": [], )"
            R"("top": [], "per_day": []})");
}

// A crawl folder with a crawl database of a start address.
fs::path crawl_folder(const std::string& name, const std::string& start, bool timed = true) {
  const fs::path run = vekra_test::fresh_dir(name);
  auto db = core::sqlite::open_rw((run / "crawl.sqlite").string(), true);
  db.exec("CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT)");
  db.run("INSERT INTO settings VALUES('start', ?)", start);
  // Both table shapes must be accepted by the writer: with timed false there is no fetched_at
  // column to fill.
  db.exec(timed ? "CREATE TABLE source_rows(source TEXT, kind TEXT, key TEXT, data TEXT, fetched_at REAL)"
                : "CREATE TABLE source_rows(source TEXT, kind TEXT, key TEXT, data TEXT)");
  // Naming the columns lets this insert fit either shape. The row belongs to another source and
  // serves to show that writing Clarity rows leaves it alone.
  db.exec("INSERT INTO source_rows(source, kind, key, data) VALUES('gsc', 'page', 'https://site.test/', '{}')");
  return run;
}

std::string setting(const fs::path& run, const std::string& key) {
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  // The fallback text makes a setting that was never written differ from one stored as empty.
  return db.scalar<std::string>("SELECT value FROM settings WHERE key=?", key).value_or("<none>");
}

std::vector<std::string> rows_of(const fs::path& run, const std::string& kind) {
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  std::vector<std::string> out;
  // Sorting by rowid returns the keys in the order they were inserted, so tests can compare the
  // order as well as the content.
  for (auto& r : db.query("SELECT key FROM source_rows WHERE source='clarity' AND kind=? ORDER BY rowid", kind))
    out.push_back(std::get<std::string>(r[0]));
  return out;
}

// Follows one full crawl: the missing day is read, the rows and two settings are written, and the
// progress lines are printed. A second crawl then has to work from the archive alone.
TEST(ClarityCrawl, RowsStatusAndTheLinesInOrder) {
  World w;
  w.connect("site.test");
  w.clarity.answer(Clarity::blocks_for("https://site.test", 3));
  w.clarity.by_device(Clarity::blocks_for("https://site.test", 3, true));
  w.clarity.citations(Json::parse(R"([{"pageUrl": "https://site.test/p1", "citations": 4}])"));
  w.clarity.bots(
      Json::parse(R"([{"path": "/p2?x=1&utm_source=a", "count": 2}, {"path": "https://site.test/p0", "count": 1}])"));
  // Four earlier days are already kept, so just one day is left to read and the archive ends at
  // five. The oldest, date(-4), has a span of one day, hence the date(-5) in the status line.
  for (int i = -4; i < 0; ++i) day_file(w, i, Json{{"https://site.test/p0", {{"sessions", 1}}}});
  const fs::path run = crawl_folder("clarity-crawl", "https://www.site.test/start", false);
  vekra_test::OutCapture out;
  const Json r = vc::crawl(w.sv, run.string());
  EXPECT_EQ(core::json::dumps(r), R"({"ok": true, "host": "site.test", "pages": 3})");
  const std::string line = "site.test: 3 pages with visits, 5 days (" + date(-5) + " to " + date(0) +
                           "); read 1 day from Clarity; only 5 days archived so far; AI Visibility " + date(-28) +
                           " to " + date(0) + ": 1 pages cited in AI answers, 2 URLs requested by AI bots";
  EXPECT_EQ(setting(run, "source_clarity"), line);
  EXPECT_EQ(setting(run, "source_clarity_ai"),
            R"({"from": ")" + date(-28) + R"(", "to": ")" + date(0) + R"(", "said": {}})");
  // Each request said first, the status line last.
  const auto lines = core::text::split(core::text::rstrip(out.text()), "\n");
  ASSERT_GE(lines.size(), 5u);
  // rfind with position 0 is a prefix test. The bound i + 1 leaves out the last line, which is the
  // status line.
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("  Clarity: asking", 0), 0u) << lines[i];
  EXPECT_EQ(lines.back(), line);
  // Ties the output to the fake's own request log: one line for each export, citation and bot
  // request, plus the status line.
  EXPECT_EQ(lines.size(), 1 + w.clarity.exports().size() + w.clarity.ai_requests("/citations/pages").size() +
                              w.clarity.ai_requests("/bot-activity/paths").size());
  EXPECT_EQ(rows_of(run, "page"),
            (std::vector<std::string>{"https://site.test/p0", "https://site.test/p1", "https://site.test/p2"}));
  EXPECT_EQ(rows_of(run, "device").size(), 6u);
  EXPECT_EQ(rows_of(run, "cited"), (std::vector<std::string>{"https://site.test/p1"}));
  EXPECT_EQ(rows_of(run, "ai_bot"), (std::vector<std::string>{"https://www.site.test/p2?x=1", "https://site.test/p0"}));
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  EXPECT_EQ(db.columns_of("source_rows").size(), 4u);  // no column added
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM source_rows WHERE source='gsc'"), 1);
  // Closed first, so that this read handle is not open while the second crawl writes to the same
  // database.
  db.close();
  // A second run the same day replaces the rows and reads nothing.
  const size_t asked = w.clarity.exports().size();
  vc::crawl(w.sv, run.string());
  EXPECT_EQ(w.clarity.exports().size(), asked);
  EXPECT_EQ(rows_of(run, "page").size(), 3u);
  EXPECT_EQ(setting(run, "source_clarity").find("read 1 day"), std::string::npos);
}

// Two ways to end with ok false: no token for the host, and a token whose project returns no
// pages. Either way the reason is stored in the crawl's settings, and the silent first case prints
// nothing.
TEST(ClarityCrawl, TheNotConnectedPaths) {
  World w;
  const fs::path run = crawl_folder("clarity-crawl-none", "https://site.test/");
  {
    vekra_test::OutCapture out;
    EXPECT_EQ(core::json::dumps(vc::crawl(w.sv, run.string())), R"({"ok": false, "host": "site.test"})");
    EXPECT_EQ(out.text(), "");
  }
  EXPECT_EQ(setting(run, "source_clarity"),
            "not connected: no Microsoft Clarity project is connected for site.test (Settings, Connections)");
  w.connect("site.test");  // the stand-in answers no pages
  // With nothing archived the crawl reads 3 days, against 1 day in the test above where the days
  // before were kept. The extra "said" member carries that text and is absent without a token.
  EXPECT_EQ(core::json::dumps(vc::crawl(w.sv, run.string())),
            R"({"ok": false, "host": "site.test", "said": "read 3 days from Clarity"})");
  EXPECT_EQ(setting(run, "source_clarity"),
            "not connected: Microsoft Clarity has no visits archived for site.test yet (read 3 days from Clarity)");
  EXPECT_TRUE(rows_of(run, "page").empty());
}

// A folder without crawl.sqlite has to end in an ExitRequest, and the attempt must not leave a new
// empty database behind.
TEST(ClarityCrawl, AFolderWithoutACrawlDatabaseGetsNone) {
  World w;
  const fs::path run = vekra_test::fresh_dir("clarity-crawl-empty");
  EXPECT_THROW(vc::crawl(w.sv, run.string()), core::ExitRequest);
  EXPECT_FALSE(fs::exists(run / "crawl.sqlite"));
}

TEST(ClarityCrawl, WriteRowsStampsOneTimeWhenTheColumnExists) {
  const fs::path run = crawl_folder("clarity-rows", "https://site.test/");
  auto db = core::sqlite::open_rw((run / "crawl.sqlite").string());
  // Calls the writer directly with a fixed time. Null devices and an empty cited map add no rows,
  // so one page and one bot entry make the two rows counted below.
  vc::write_rows(db, Json{{"https://site.test/", {{"sessions", 1}}}}, "line", nullptr,
                 Json{{"cited", Json::object()}, {"bots", Json{{"https://site.test/b", {{"requests", 1}}}}}}, 1234.5);
  EXPECT_EQ(db.scalar<double>("SELECT fetched_at FROM source_rows WHERE kind='ai_bot'"), 1234.5);
  EXPECT_EQ(db.scalar<std::string>("SELECT data FROM source_rows WHERE source='clarity' AND kind='page'"),
            R"({"sessions": 1})");
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM source_rows WHERE source='clarity'"), 2);
}

}  // namespace
