// The audit workbook built from pack documents and from a fixture crawl,
// saved, and read back by openpyxl, gnumeric and xmllint
// (testdata/sheet_check.py) against an expected dump per fixture
// (VEKRA_REBASELINE=1 rewrites them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/farm/farm.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/crawl_command.h"
#include "tests/support/test_env.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_library/vekra_library.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_sheet/vekra_sheet.h"
#include "vekra_templates/vekra_templates.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
namespace vs = vekra_sheet;

// 2025-03-08 00:30 UTC: still March 7 on the Central-time clock the tests run on.
constexpr double NOW = 1741393800;

// The outcome of one run of the checker script. problems is its standard error, which the tests
// print when the exit code is wrong. dump holds the parsed standard output only when no expected
// file was named and the script exited with 0; otherwise it stays JSON null, so a test asserts
// code before it indexes dump.
struct ReadBack {
  int code = 0;
  std::string problems;
  Json dump;
};

// Runs sheet_check.py on a saved workbook in one of two modes. With expected, the script compares
// against that file in testdata and the caller gets only the exit code and the complaints. Without
// it, the caller gets the dump to look into. A test that wants both calls this twice, as
// ASmallCrawlReadsBackAsExpected does.
ReadBack read_back(const fs::path& file, const std::string& expected = "", int rows = 60, bool big = false) {
  const fs::path dir = vekra_test::source_dir() / "engine/outputs/vekra_sheet/testdata";
  core::process::Options o;
  o.argv = {fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3", (dir / "sheet_check.py").string(),
            file.string()};
  if (!expected.empty()) {
    o.argv.push_back((dir / expected).string());
    // --write goes along only with a named expected file, so a rebaseline run does not change what
    // a plain dump call asks for.
    if (vekra_test::rebaseline()) o.argv.push_back("--write");
  }
  if (big) o.argv.push_back("--big");
  o.argv.push_back("--rows");
  o.argv.push_back(std::to_string(rows));
  o.timeout = 600;
  auto r = core::process::run(o);
  ReadBack b{r.code, r.err, nullptr};
  if (expected.empty() && r.code == 0) b.dump = core::json::parse(r.out);
  return b;
}

// A crawl folder that packs to a given document.
struct Packs {
  // Keyed by the normalized run path. Normalizing folds doubled slashes but keeps a trailing one:
  // "x/empty//" and "x/empty/" both become "x/empty/", while "x/empty" would be another key.
  std::map<std::string, Json> docs;
  // The returned function captures this, so the Packs object must outlive it and stay in place.
  // The lookup happens at the call, so documents added after packer() are found too. A folder that
  // was not added throws core::Error, standing in for a run without a crawl database.
  vekra_xlsx::Packer packer() {
    return [this](const std::string& run) {
      auto it = docs.find(fs::path(run).lexically_normal().string());
      if (it == docs.end()) throw core::Error("FileNotFoundError", "no crawl.sqlite in " + run);
      return vekra_pack::Stream::of(it->second);
    };
  }
  // The document stays in memory, but the folder is made for real, since a build without an output
  // folder writes to _exports beside it. The returned string is the path to hand to vs::build.
  // Adding the same name again replaces the document.
  std::string add(const fs::path& runs, const std::string& name, Json d) {
    const fs::path run = runs / name;
    fs::create_directories(run);
    docs[run.lexically_normal().string()] = std::move(d);
    return run.string();
  }
};

// Holds the three pieces of process-wide state a build depends on: the time zone, the check
// library and the limits given to vs::init. Tests change the last two in their bodies, and
// TearDown puts defaults back so that the next test in the same process does not inherit them.
class AuditBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The value is copied before setenv runs, because setenv may invalidate the pointer from
    // getenv. nullopt keeps "TZ was not set" apart from "TZ was empty", so TearDown can restore
    // either one exactly.
    old_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "America/Chicago", 1);
    tzset();
    lib_ = vekra_test::fresh_dir("sheet_lib");
    // The library file has to be on disk before init is pointed at its folder.
    core::fs::write_atomic(lib_ / "library.json", core::json::dumps(Json{{"checks", library_checks()}}));
    vekra_library::init(lib_);
    // The second argument limits the URLs sheet and the third the Flags sheet, both given as text.
    // With nullopt no fixture here is cut, not even the one with 70,000 URLs.
    vs::init(std::nullopt, std::nullopt, std::nullopt);
  }
  void TearDown() override {
    if (old_tz_)
      setenv("TZ", old_tz_->c_str(), 1);
    else
      unsetenv("TZ");
    // tzset makes the C library take up the restored TZ; without it, later local times could still
    // be worked out in Central time.
    tzset();
    vekra_library::init();
    vs::init(std::nullopt, std::nullopt, std::nullopt);
  }
  // Library entries with different gaps, to be joined with the records in shop_pack. IN-001 is
  // full on both sides. IN-002 has an empty category here and an empty title in the pack. PS-010
  // has no title or rule here and an empty acceptance in the pack. AC-100, RD-005, SE-001 and
  // SE-002 have no entry at all.
  static Json library_checks() {
    return {{"IN-001",
             {{"title", "Library title of IN-001"},
              {"category", "Indexability"},
              {"means", "Search engines may index another URL than this one."},
              {"fix", "Point the canonical at the page itself."},
              {"rule", "A library rule that the pack's acceptance overrides."}}},
            {"IN-002",
             {{"title", "Noindex on a linked page"},
              {"category", ""},
              {"means", "The page stays out of search results."},
              {"fix", "Remove the noindex when the page should be found."},
              {"rule", "A page with noindex that other pages link to."}}},
            {"PS-010", {{"category", "Content"}, {"means", "Results cut long titles."}, {"fix", "Shorten it."}}}};
  }
  fs::path lib_;
  std::optional<std::string> old_tz_;
};

// Fields in more are written last, so they would win over url and status. A null status is stored
// as a key with a null value, which is not the same as a missing key.
Json page(const std::string& url, const Json& status, const Json& more = Json::object()) {
  Json p = {{"url", url}, {"status", status}};
  for (auto& [k, v] : more.items()) p[k] = v;
  return p;
}

// A small crawl with every kind of row: HTML pages of two groups, a PDF, a
// redirect, errors, a URL without an answer; checks with and without pack
// records and library entries; twelve open tickets and two that are not open.
Json shop_pack() {
  // The counts in the tests come from here: 10 pages, 10 findings, 5 check records and 14 tickets,
  // of which 12 are open. Adding or removing an entry changes the cell sums in two tests and the
  // expected dump shop.json.
  Json d;
  d["site"] = "https://www.shop.test/";
  d["fetched_on"] = "Friday, March 7, 2025, 11:58 PM CST";
  d["ledger"] = {{"start", "https://www.shop.test/"}};
  d["rendering"] = {{"on", true}, {"pages", 3}};
  d["summary"] = {{"checks", 1234}};
  const Json html = "text/html; charset=utf-8";
  // The odd values are deliberate inputs: a canonical without the trailing slash of its page, one
  // with spaces around it, a title with markup and an entity, robots in capitals, a fractional ms,
  // a size of 0, and statuses that are null, 199 and the text "301".
  d["pages"] = {
      page("https://shop.test/", 200,
           {{"content_type", html},
            {"title", "Home of the shop, where every visitor starts"},
            {"description", "The shop's home page, with the newest products and the offers of the week, in short."},
            {"h1", "Shop"},
            {"canonical", "https://shop.test"},
            {"depth", 0},
            {"inlinks", 40},
            {"ms", 120},
            {"size", 1280},
            {"render_need", "server"},
            {"group", "t-3fa9b2c"}}),
      page("https://shop.test/blog/2024/post", 200,
           {{"content_type", html},
            {"title", "<script>alert(1)</script> & \"quoted\" &amp;"},
            {"robots", "NOINDEX, follow"},
            {"depth", 2},
            {"inlinks", 3},
            {"ms", 80},
            {"size", 1792},
            {"render_need", "javascript"},
            {"render_why", "the text is drawn by a script"},
            {"group", "Blog posts"}}),
      page("https://shop.test/blog/2025/next", 200,
           {{"content_type", html},
            {"title", "Next"},
            {"canonical", " https://shop.test/blog/2024/post "},
            {"depth", 3},
            {"inlinks", 2},
            {"ms", 300.5},
            {"size", 50},
            {"render_need", "partial"},
            {"group", "Blog posts"}}),
      page("https://shop.test/file.pdf", 200, {{"content_type", "application/pdf"}, {"size", 0}, {"inlinks", 1}}),
      page("https://shop.test/gone", 404, {{"content_type", html}, {"inlinks", 3}, {"group", "t-3fa9b2c"}}),
      page("https://shop.test/old", 301, {{"redirect_to", "https://shop.test/"}, {"inlinks", 12}}),
      page("https://shop.test/server-error", 503, {{"inlinks", 3}}),
      page("https://shop.test/silent", nullptr),
      page("https://shop.test/slow-start", 199),
      page("https://shop.test/text-status", "301")};
  // The first group has a generated-looking name and a full example address, the second a readable
  // name, and the third no pages and an example without a scheme. Only the first has a fail count.
  d["templates"] = {
      {{"name", "t-3fa9b2c"}, {"example", "https://shop.test/products/shoes/red-42"}, {"pages", 10}, {"fail", 2}},
      {{"name", "Blog posts"}, {"example", "https://shop.test/blog/2024/post"}, {"pages", 4}},
      {{"name", "Empty"}, {"example", "shop.test/relative"}, {"pages", 0}}};
  // SE-001 and SE-002 are left out here and occur only in findings and tickets, yet the Issues
  // sheet is expected to list them: 5 records plus these 2 make its 7 data rows. pages_judged is 0
  // for IN-002 and absent for RD-005, so both forms occur.
  d["checks"] = {{{"check_id", "AC-100"}, {"title", "Links without text"}, {"pages_judged", 4}},
                 {{"check_id", "IN-001"},
                  {"title", "Canonical names another URL"},
                  {"acceptance", "A page whose canonical names another URL."},
                  {"source", "https://developers.example/canonical"},
                  {"pages_judged", 8}},
                 {{"check_id", "IN-002"}, {"title", ""}, {"pages_judged", 0}, {"source", "see the guide"}},
                 {{"check_id", "PS-010"}, {"title", "Title too long"}, {"acceptance", ""}, {"pages_judged", 1}},
                 {{"check_id", "RD-005"}, {"title", "Redirect chain"}, {"category", "Redirects"}}};
  // 8 + 520 = 528 characters, so this evidence is long and also begins with markup.
  const std::string long_evidence = "<script>" + std::string(520, 'e');
  // Two findings are fail, four review, two advisory, one info and one optional. The list starts
  // with two review findings, so a sheet that kept this order would not put the fails first; the
  // flag cap test relies on that.
  d["findings"] = {{{"check_id", "AC-100"}, {"url", "/relative"}, {"severity", "review"}},
                   {{"check_id", "AC-100"}, {"url", "https://elsewhere.test/x"}, {"severity", "review"}},
                   {{"check_id", "IN-001"}, {"url", "https://shop.test/"}, {"severity", "review"}},
                   {{"check_id", "IN-001"},
                    {"url", "https://shop.test/blog/2025/next"},
                    {"severity", "fail"},
                    {"evidence", "canonical: https://shop.test/blog/2024/post"}},
                   {{"check_id", "IN-002"},
                    {"url", "https://shop.test/blog/2024/post"},
                    {"severity", "fail"},
                    {"evidence", long_evidence}},
                   {{"check_id", "PS-010"}, {"url", "https://shop.test/"}, {"severity", "advisory"}},
                   {{"check_id", "PS-010"}, {"url", "https://shop.test/blog/2024/post"}, {"severity", "review"}},
                   {{"check_id", "RD-005"}, {"url", "https://shop.test/old"}, {"severity", "advisory"}},
                   {{"check_id", "SE-001"}, {"url", "https://shop.test/"}, {"severity", "info"}},
                   {{"check_id", "SE-002"}, {"url", "https://shop.test/gone"}, {"severity", "optional"}}};
  // tk refers to a value inside d. Json keeps insertion order, and adding a key to such an object
  // can move the values it holds, so bot_view is set only after the last ticket has been appended.
  Json& tk = d["tickets"] = Json::array();
  // An empty tpl leaves the template field out, and null urls leave the urls field out. RD-005
  // with "" thus gets the key "RD-005|" and no template, and SE-002 on t-3fa9b2c has no URL count.
  auto ticket = [&](const char* cid, const char* tpl, const char* sev, const Json& urls, const char* state = "open") {
    Json t = {{"key", std::string(cid) + "|" + tpl}, {"check_id", cid}, {"severity", sev}, {"state", state}};
    if (*tpl) t["template"] = tpl;
    if (!urls.is_null()) t["urls"] = urls;
    tk.push_back(t);
  };
  // The order is mixed on purpose: a review ticket with 500 URLs comes before the fails, and two
  // fails share the count of 3, so the build's own ordering shows in the expected dump.
  ticket("PS-010", "Blog posts", "review", 500);
  ticket("IN-001", "t-3fa9b2c", "fail", 9);
  ticket("IN-002", "Blog posts", "fail", 3);
  ticket("IN-001", "Blog posts", "fail", 3);
  ticket("PS-010", "t-3fa9b2c", "review", 1);
  ticket("RD-005", "", "advisory", 1);
  ticket("SE-001", "Unknown template", "info", 2);
  ticket("SE-002", "t-3fa9b2c", "optional", nullptr);
  ticket("AC-100", "Blog posts", "review", 5);
  ticket("AC-100", "Empty", "review", 2);
  ticket("IN-002", "t-3fa9b2c", "fail", 8);
  ticket("RD-005", "Blog posts", "fail", 1);
  ticket("SE-001", "Blog posts", "fail", 99, "closed");
  // The state is compared as written: "Open" with a capital does not count, which leaves 14 - 2 =
  // 12 tickets.
  ticket("SE-002", "Blog posts", "fail", 99, "Open");
  d["bot_view"] = {{"agents",
                    {{{"name", "GPTBot"},
                      {"assistant", "ChatGPT"},
                      {"role", "training"},
                      {"robots_allowed", 3},
                      {"robots_of", 3},
                      {"gets_page", 2},
                      {"sampled", 2}}}},
                   {"checked_on", "March 7, 2025"}};
  return d;
}

TEST_F(AuditBuild, ASmallCrawlReadsBackAsExpected) {
  const fs::path runs = vekra_test::fresh_dir("sheet_shop");
  const fs::path data = vekra_test::fresh_dir("sheet_shop_data");
  core::fs::write_atomic(data / "crawl-settings.json", R"({"properties": {"shop.test": {"code": "SHOP"}}})");
  Packs packs;
  const std::string run = packs.add(runs, "20250307-2358-shop.test", shop_pack());
  vs::init(std::nullopt, "6", std::nullopt);  // 6 of the 10 URLs
  // No .out is given, so the workbook goes to _exports. The fixed .now keeps the date in the file
  // name, and with it the expected dump, the same on any day.
  const Json r = vs::build(run, {.version = "1.2.3", .data = data.string(), .now = NOW}, packs.packer());

  // The record, and the file in _exports beside the crawl folder under the
  // local date (still March 7 at 18:30 Central time).
  const std::string name = "SEO Audit - shop.test - 2025-03-07.xlsx";
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.items()) keys.push_back(k);
  // Compared as a list, so the order of the record's fields is checked along with their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "host", "crawled", "tickets", "urls", "urls_all", "flags",
                                            "flags_all", "cells", "sheets"}));
  EXPECT_EQ(r["name"], name);
  EXPECT_EQ(r["path"], (runs / "_exports" / name).string());
  EXPECT_EQ(r["host"], "shop.test");
  EXPECT_EQ(r["crawled"], "Friday, March 7, 2025, 11:58 PM CST");
  EXPECT_EQ(r["tickets"], 12);
  EXPECT_EQ(r["urls"], 6);
  EXPECT_EQ(r["urls_all"], 10);
  EXPECT_EQ(r["flags"], 10);
  EXPECT_EQ(r["flags_all"], 10);
  // Action Plan 13 x 15, Issues 8 x 11, URLs 7 x 17, Flags 11 x 6, Redirects & Errors 6 x 5.
  EXPECT_EQ(r["cells"], 13 * 15 + 8 * 11 + 7 * 17 + 11 * 6 + 6 * 5);
  EXPECT_EQ(r["sheets"], Json({"Overview", "Action Plan", "Issues", "URLs", "Flags", "Page Groups",
                               "Redirects & Errors", "Rendering & AI", "About"}));

  // The expected dump holds the tab order and colours, hidden gridlines, the
  // head rows (Roboto 9 bold 1E1B3A, 30 high), the notes by "Vekra", filters
  // and frozen panes, the rules in their order with their formulas, the card
  // merges, the list and date validations and the two charts.
  auto back = read_back(r["path"].get<std::string>(), "shop.json");
  ASSERT_EQ(back.code, 0) << back.problems;
  // A second run without an expected file, because the comparing run above returns no dump.
  auto dump = read_back(r["path"].get<std::string>());
  ASSERT_EQ(dump.code, 0) << dump.problems;
  const Json& s = dump.dump["sheet"];
  EXPECT_EQ(dump.dump["active"], "Overview");
  EXPECT_EQ(s["Overview"]["grid"], false);
  EXPECT_EQ(s["About"]["grid"], false);
  // For a tab with visible gridlines the dump is expected to have no grid key at all, rather than
  // the value true.
  EXPECT_FALSE(s["Issues"].contains("grid"));
  EXPECT_EQ(s["Action Plan"]["head_font"], "Roboto 9 b 1E1B3A");
  EXPECT_EQ(s["Action Plan"]["heights"]["1"], 30);
  EXPECT_EQ(s["Action Plan"]["comments"]["A1"][0], "Vekra");
  // The eighth ticket of the Fix First table opens row 9 of the Action Plan.
  EXPECT_EQ(s["Overview"]["rows"][21][8],
            Json({{"font", "4338CA"}, {"link", "#'Action Plan'!A9"}, {"v", "Open \u2192"}}));
  ASSERT_EQ(dump.dump["charts"].size(), 2u);
  EXPECT_EQ(dump.dump["charts"][0]["kind"], "pie");
  EXPECT_EQ(dump.dump["charts"][1]["grouping"], "stacked");
}

TEST_F(AuditBuild, AnEmptyCrawlAndAFailingAiSheet) {
  const fs::path runs = vekra_test::fresh_dir("sheet_empty");
  Packs packs;
  // No site and no lists; the AI sheet's summary fails on a crawler without
  // a name, so the workbook goes on without that tab.
  const std::string run = packs.add(runs, "empty/", {{"site", nullptr}, {"bot_view", {{"agents", {Json::object()}}}}});
  // The extra slash makes the path end in "//", which the packer normalizes to the stored key. An
  // empty .out must act like none at all and lead to _exports.
  const Json r = vs::build(run + "/", {.out = "", .now = NOW}, packs.packer());
  // Without a site the host is empty, and the file name takes the word "crawl" in its place.
  EXPECT_EQ(r["name"], "SEO Audit - crawl - 2025-03-07.xlsx");
  EXPECT_EQ(r["path"], (runs / "_exports" / r["name"].get<std::string>()).string());
  EXPECT_EQ(r["host"], "");
  EXPECT_EQ(r["crawled"], "");
  EXPECT_EQ(r["sheets"],
            Json({"Overview", "Action Plan", "Issues", "URLs", "Flags", "Page Groups", "Redirects & Errors", "About"}));
  // Just the head rows of the five counted sheets: 15 + 11 + 17 + 6 + 5 = 54 cells.
  EXPECT_EQ(r["cells"], 15 + 11 + 17 + 6 + 5);
  for (const char* k : {"tickets", "urls", "urls_all", "flags", "flags_all"}) EXPECT_EQ(r[k], 0) << k;
  auto back = read_back(r["path"].get<std::string>(), "empty.json");
  EXPECT_EQ(back.code, 0) << back.problems;

  // The same day again replaces the file.
  const Json again = vs::build(run, {.now = NOW}, packs.packer());
  EXPECT_EQ(again["path"], r["path"]);
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(runs / "_exports")) files += e.is_regular_file();
  // One file after two builds: the second took the same name instead of adding a numbered copy.
  EXPECT_EQ(files, 1u);

  // A host with a port and capitals stays whole in the record; its file
  // name takes the colon out.
  const std::string port = packs.add(runs, "port", {{"site", "http://www.Example.com:8080/shop/"}});
  // Neither "made" nor "here" exists yet, so the build has to create both levels.
  const fs::path out = vekra_test::fresh_dir("sheet_port_out") / "made" / "here";
  const Json p = vs::build(port, {.out = out.string(), .now = NOW}, packs.packer());
  EXPECT_EQ(p["host"], "Example.com:8080");
  EXPECT_EQ(p["name"], "SEO Audit - Example.com 8080 - 2025-03-07.xlsx");
  EXPECT_TRUE(fs::exists(out / p["name"].get<std::string>()));

  // A pack that cannot be read, or a record without a needed field, writes no file.
  EXPECT_THROW(vs::build((runs / "missing").string(), {.now = NOW}, packs.packer()), core::Error);
  // The finding has no severity. Missing evidence would not do for this case, since shop_pack has
  // findings without it that build well.
  const std::string bad = packs.add(runs, "bad", {{"findings", {{{"check_id", "X-1"}, {"url", "u"}}}}});
  const fs::path bad_out = vekra_test::fresh_dir("sheet_bad_out");
  EXPECT_THROW(vs::build(bad, {.out = bad_out.string(), .now = NOW}, packs.packer()), core::Error);
  // The folder existed before the build, so an empty folder shows that no half-written workbook
  // stayed behind.
  EXPECT_TRUE(fs::is_empty(bad_out));
}

TEST_F(AuditBuild, TheFlagCapKeepsTheMostPressingFlagsAndSaysSo) {
  const fs::path runs = vekra_test::fresh_dir("sheet_flagcap");
  Packs packs;
  const std::string run = packs.add(runs, "shop", shop_pack());
  // Only flags are limited here; all 10 URLs stay, hence 11 x 17 in the cell sum below.
  vs::init(std::nullopt, std::nullopt, "3");
  const Json r = vs::build(run, {.now = NOW}, packs.packer());
  EXPECT_EQ(r["flags"], 3);
  EXPECT_EQ(r["flags_all"], 10);
  EXPECT_EQ(r["cells"], 13 * 15 + 8 * 11 + 11 * 17 + 4 * 6 + 6 * 5);
  auto back = read_back(r["path"].get<std::string>(), "", 10);
  ASSERT_EQ(back.code, 0) << back.problems;
  const Json& flags = back.dump["sheet"]["Flags"];
  // The filter covers the head and the three kept flags, rows 1 to 4. The dump has six rows
  // because a blank row and the note follow, and those two are left out of both the filter and the
  // cell count.
  EXPECT_EQ(flags["filter"], "A1:F4");
  ASSERT_EQ(flags["rows"].size(), 6u);
  // A plain cut of the pack's list would start with AC-100. Sorted by severity, the three places
  // go to the two fails, IN-001 and IN-002, and then to one review flag.
  EXPECT_EQ(flags["rows"][1][2]["v"], "IN-001");
  EXPECT_EQ(flags["rows"][3][3]["v"], "Review");
  EXPECT_EQ(flags["rows"][4], Json::array());
  EXPECT_EQ(flags["rows"][5][0],
            Json({{"font", "i 6B6880"},
                  {"v",
                   "3 of 10 flags, Must Fix first: a Google Sheet holds 10 million cells. Every flag: the tickets' "
                   "URL files, the CSV tables or the All flags workbook."}}));
}

TEST_F(AuditBuild, SeventyThousandUrlsAndAnOverlongTitle) {
  const fs::path runs = vekra_test::fresh_dir("sheet_big");
  Json d = {{"site", "https://big.test/"}};
  Json& pages = d["pages"] = Json::array();
  const std::string long_title(40000, 't');
  // Numbers from 100000 up keep the addresses equally long, so their text order is also their
  // number order. Page 123 alone has inlinks, which brings it to the first data row, where a short
  // read back can see it.
  for (int i = 0; i < 70000; ++i) {
    Json p = {{"url", "https://big.test/p" + std::to_string(100000 + i)},
              {"status", 200},
              {"content_type", "text/html"},
              {"inlinks", i == 123 ? 5 : 0}};
    if (i == 123) p["title"] = long_title;
    pages.push_back(std::move(p));
  }
  Packs packs;
  const std::string run = packs.add(runs, "big", d);
  const Json r = vs::build(run, {.now = NOW}, packs.packer());
  EXPECT_EQ(r["urls"], 70000);
  // 70,000 URLs and the head row make 70001 x 17 = 1,190,017 cells; the head rows of the other
  // four counted sheets add 37.
  EXPECT_EQ(r["cells"], 15 + 11 + 70001 * 17 + 6 + 5);
  // With big set, the dump gives counts such as links and last_row, and its cells are bare values
  // instead of objects with a "v" field, as the row checks below show.
  auto back = read_back(r["path"].get<std::string>(), "", 3, true);
  ASSERT_EQ(back.code, 0) << back.problems;
  const Json& urls = back.dump["sheet"]["URLs"];
  // The first 65,530 URLs are links; the rest are plain text, every row kept.
  EXPECT_EQ(urls["links"], 65530);
  EXPECT_EQ(urls["last_row"], 70001);
  // Title Length counts the whole title; the cell holds what the format takes.
  const Json& row = urls["rows"][1];
  EXPECT_EQ(row[0], "https://big.test/p100123");
  EXPECT_EQ(row[5].get<std::string>().size(), 32767u);
  // 40000 against 32767 stored characters: the length has to be taken before the title is cut, not
  // from the cell.
  EXPECT_EQ(row[6], 40000);
}

TEST_F(AuditBuild, AFixtureCrawlThroughThePack) {
  // Replaces the three-entry library that SetUp loaded.
  vekra_library::init();  // the pack needs the shipped library
  const fs::path runs = vekra_test::fresh_dir("sheet_fixture");
  const fs::path run = runs / "20240607-1403-shop.test";
  vekra_test::whole_crawl(run);
  const Json doc = vekra_pack::pack(run.string()).doc;
  // This packer opens the crawl on disk, unlike the in-memory one of Packs. The document packed
  // just above serves only as the source of the expected counts.
  const Json r = vs::build(run.string(), {.now = NOW}, [](const std::string& p) { return vekra_pack::Stream::open(p); });
  EXPECT_EQ(fs::path(r["path"].get<std::string>()).parent_path(), runs / "_exports");
  EXPECT_EQ(r["urls_all"], doc["pages"].size());
  EXPECT_EQ(r["flags_all"], doc["findings"].size());
  size_t open = 0;
  // A ticket without a state counts as not open.
  for (const Json& t : doc["tickets"]) open += t.value("state", "") == "open";
  EXPECT_EQ(r["tickets"], open);
  EXPECT_EQ(r["sheets"].size(), 9u);
  auto back = read_back(r["path"].get<std::string>(), "", 30);
  ASSERT_EQ(back.code, 0) << back.problems;
  const Json& ov = back.dump["sheet"]["Overview"]["rows"];
  EXPECT_EQ(ov[4][1]["v"], "HTML PAGES");
  EXPECT_EQ(back.dump["sheets"], r["sheets"]);
  EXPECT_EQ(back.dump["charts"].size(), 2u);
  // Each Fix First row opens the Action Plan row of its ticket: the same issue.
  const Json& plan = back.dump["sheet"]["Action Plan"];
  // Without a ticket the loop below would pass and check nothing.
  ASSERT_GE(r["tickets"].get<int>(), 1);
  // The table shows ten tickets at most. For i = 0, Overview index 14 links to A2, which is index
  // 1 in the plan's dumped rows, because sheet rows count from 1 and the dump from 0.
  for (int i = 0; i < std::min(10, r["tickets"].get<int>()); ++i) {
    const Json& row = ov[14 + i];
    EXPECT_EQ(row[8]["link"], "#'Action Plan'!A" + std::to_string(i + 2));
    EXPECT_EQ(row[3]["v"], plan["rows"][i + 1][2]["v"]);
  }
  // The validations end at the last ticket's row: 12 tickets would give M2:M13.
  const std::string last = std::to_string(r["tickets"].get<int>() + 1);
  EXPECT_EQ(plan["validations"][0][0], "M2:M" + last);
  EXPECT_EQ(plan["validations"][2][1], "date");
}

TEST_F(AuditBuild, ACrawlOfTheSampleSite) {
  vekra_library::init();  // the crawl's checks and the pack need the shipped library
  vekra_test::farm::FarmOptions fo;
  const fs::path sample = vekra_test::source_dir() / "tests/sites/sample";
  // The files are keyed by their path below the sample folder, written with forward slashes on any
  // platform.
  for (const auto& e : fs::recursive_directory_iterator(sample))
    if (e.is_regular_file())
      fo.site_files[fs::relative(e.path(), sample).generic_string()] = core::fs::read_file(e.path());
  vekra_test::farm::Farm farm(vekra_test::fresh_dir("sheet_farm"), fo);
  const fs::path run = vekra_test::crawl_farm_site(farm, farm.https_url("site.test"), "sheet-sample");
  ASSERT_FALSE(run.empty());
  const Json doc = vekra_pack::pack(run.string()).doc;
  const Json r = vs::build(run.string(), {.now = NOW}, [](const std::string& p) { return vekra_pack::Stream::open(p); });

  // "SEO Audit - HOST - DATE.xlsx" in the crawls folder's _exports, nine tabs in order.
  EXPECT_EQ(fs::path(r["path"].get<std::string>()).parent_path(), run.parent_path() / "_exports");
  // The host goes through fname because the name in the file can differ from the one in the
  // record, as with Example.com:8080 above.
  EXPECT_EQ(r["name"], "SEO Audit - " + vekra_xlsx::fname(r["host"]) + " - 2025-03-07.xlsx");
  EXPECT_EQ(r["sheets"], Json({"Overview", "Action Plan", "Issues", "URLs", "Flags", "Page Groups",
                               "Redirects & Errors", "Rendering & AI", "About"}));
  // The counts match the crawl.
  size_t open = 0;
  for (const Json& t : doc.value("tickets", Json::array())) open += t.value("state", "") == "open";
  EXPECT_EQ(r["tickets"], open);
  EXPECT_EQ(r["urls_all"], doc["pages"].size());
  EXPECT_EQ(r["urls"], doc["pages"].size());
  EXPECT_EQ(r["flags_all"], doc.value("findings", Json::array()).size());
  EXPECT_EQ(r["flags"], r["flags_all"]);
  // Guards the equal counts above, which would also hold if the crawl had found nothing.
  EXPECT_GT(r["urls"].get<int>(), 3);

  auto back = read_back(r["path"].get<std::string>(), "", 40);
  ASSERT_EQ(back.code, 0) << back.problems;
  const Json& s = back.dump["sheet"];
  EXPECT_EQ(back.dump["sheets"], r["sheets"]);
  // The cards, the charts, the Fix First links into the Action Plan, the validations.
  const Json& ov = s["Overview"]["rows"];
  EXPECT_EQ(ov[4][1]["v"], "HTML PAGES");
  EXPECT_EQ(ov[8][7]["v"], "NEED JAVASCRIPT");
  EXPECT_GE(back.dump["charts"].size(), 1u);
  EXPECT_EQ(back.dump["charts"][0]["kind"], "pie");
  // The second chart is drawn only when there are flags to show.
  EXPECT_EQ(back.dump["charts"].size(), r["flags_all"].get<int>() > 0 ? 2u : 1u);
  if (open > 0) {
    EXPECT_EQ(ov[14][8]["link"], "#'Action Plan'!A2");
    EXPECT_EQ(s["Action Plan"]["validations"].size(), 3u);
  }
  EXPECT_EQ(s["URLs"]["rows"].size(), doc["pages"].size() + 1);
}

// One skeleton for the home page and thirty pages under /p/, the home page
// crawled first: the group is named "/p/…" in the stored example, in the
// pack's templates and in the workbook's Page Groups sheet.
TEST_F(AuditBuild, APageGroupIsNamedByTheAddressMostOfItsPagesShare) {
  vekra_library::init();  // the crawl's checks and the pack need the shipped library
  // The pages differ only in their text and in the number of list items, 30 on the home page and 2
  // on the others, and are expected to fall into one group all the same.
  auto body = [](const std::string& title, const std::vector<std::string>& links) {
    std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
                    "</title></head><body><main><h1>" + title + "</h1><p>Text.</p><ul>";
    for (const auto& l : links) h += "<li><a href=\"" + l + "\">" + l + "</a></li>";
    return h + "</ul></main></body></html>\n";
  };
  vekra_test::farm::FarmOptions fo;
  std::vector<std::string> all;
  for (int i = 1; i <= 30; ++i) all.push_back("/p/" + std::to_string(i) + ".html");
  fo.site_files["index.html"] = body("Home", all);
  for (int i = 1; i <= 30; ++i)
    fo.site_files["p/" + std::to_string(i) + ".html"] = body("Page " + std::to_string(i), {"/", all[i % 30]});
  vekra_test::farm::Farm farm(vekra_test::fresh_dir("sheet_groups_farm"), fo);
  const fs::path run = vekra_test::crawl_farm_site(farm, farm.https_url("site.test"), "sheet-groups");
  ASSERT_FALSE(run.empty());

  // Pairs of example address and page count, largest group first. The inner block closes the
  // statement and the database before the pack opens the same crawl.
  std::vector<std::pair<std::string, int64_t>> stored;
  {
    auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
    auto q = vekra_crawldb::stages::templates_by_pages(db);
    while (q.step()) stored.emplace_back(q.text(3), q.int64(2));
  }
  ASSERT_FALSE(stored.empty());
  // The home page and the thirty others. Had the home page, crawled first, stayed the example, the
  // pattern checked next would not contain /p/.
  EXPECT_EQ(stored[0].second, 31);
  EXPECT_EQ(vekra_templates::url_pattern(stored[0].first), "/p/\xe2\x80\xa6") << stored[0].first;
  const Json doc = vekra_pack::pack(run.string()).doc;
  EXPECT_EQ(doc["templates"][0]["example"], stored[0].first);

  const Json r = vs::build(run.string(), {.now = NOW}, [](const std::string& p) { return vekra_pack::Stream::open(p); });
  auto back = read_back(r["path"].get<std::string>(), "", 40);
  ASSERT_EQ(back.code, 0) << back.problems;
  const Json& groups = back.dump["sheet"]["Page Groups"]["rows"];
  ASSERT_GE(groups.size(), 2u) << groups.dump();
  // Row 0 is the head. The largest group comes next, with its name in the first column and its
  // page count in the third.
  EXPECT_EQ(groups[1][0]["v"], "/p/\xe2\x80\xa6") << groups.dump();
  EXPECT_EQ(groups[1][2]["v"], 31) << groups.dump();
}

}  // namespace
