/*
 * Builds workbooks from small crawls written as JSON and checks what comes out. Apart from the AI
 * sheet test, a crawl goes into packs under a run name, the run path and the packer go to build or
 * build_html, and the returned record or the saved file is then compared. Files are read back
 * against an expected JSON file, through a dump of their cells, or with the engine's own xlsx
 * reader. The fixture gives a test its own folders and resets the module's settings around it. An
 * earlier crawl must be added to the same runs folder as the crawl that names it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"
#include "core/xlsx.h"
#include "tests/support/test_env.h"
#include "vekra_xlsx/vekra_xlsx.h"
#include "vekra_xlsx/packs_test.h"
#include "vekra_xlsx/workbook/saved_test.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

// source takes a web address or plain words; the tests use both, and the address is expected back
// as a link on the Summary. judged is the divisor for a check's coverage, and zero is a value the
// tests pass on purpose.
Json check(const std::string& id, const std::string& title, const Json& judged, const std::string& grp = "",
           const std::string& source = "crawl") {
  return {{"check_id", id}, {"title", title}, {"pages_judged", judged}, {"grp", grp},
          {"acceptance", "Rule of " + id}, {"source", source}};
}
// The default severity, review, ranks below fail and above advisory and optional in the Summary's
// order, so a test that needs another rank has to pass it.
Json finding(const std::string& id, const std::string& url, const std::string& sev = "review") {
  return {{"check_id", id}, {"url", url}, {"severity", sev}, {"evidence", "seen on " + url}};
}
std::string u(int i) { return "https://shop.test/p" + std::to_string(i); }

class Build : public ::testing::Test {
 protected:
  // init changes settings that outlive a test, such as the list cap of 3 set further down.
  // Resetting them both before and after keeps such a cap from changing the row counts of the next
  // test in the same process.
  void SetUp() override { vekra_xlsx::init(std::nullopt, std::nullopt); }
  void TearDown() override { vekra_xlsx::init(std::nullopt, std::nullopt); }
  // GoogleTest makes a new Build object for each test, so these initialisers run again for each
  // one.
  fs::path runs = vekra_test::fresh_dir("runs");
  fs::path out = vekra_test::fresh_dir("out");
  vekra_test::Packs packs;
};

// A crawl whose checks exercise the Summary's order, coverages and change
// colours, compared with an earlier crawl.
Json summary_crawl() {
  // compared_with names a run folder, not a path. The build looks for it beside the run being
  // built, so the earlier crawl has to be added as "before" under the same parent.
  Json d = {{"site", "https://shop.test/"}, {"fetched_on", "Friday, June 7, 2024, 2:03 PM CDT"},
            {"changes", {{"compared_with", "before"}}}, {"pages", Json::array()}, {"findings", Json::array()}};
  // Clicks are null except on page 3, so a missing figure and a real one stand side by side. The
  // z, y and x addresses flagged further down belong to no page listed here, yet they still count
  // as flags.
  for (int i = 0; i < 12; ++i) d["pages"].push_back({{"url", u(i)}, {"status", 200}, {"content_type", "text/html"},
                                                     {"inlinks", i}, {"clicks", i == 3 ? Json(10) : Json(nullptr)}});
  // The judged counts set up the coverages: IN-2 has 3 flagged of 4, ON-3 has 0 judged and so no
  // usable divisor, and SE-4 has 3 flagged of 2, more than the whole. ZZ-6 with its title is 32
  // characters long, one more than Excel allows in a sheet name.
  d["checks"] = Json::array({
      check("AA-1", "Worth a look with many", 10, "links"),
      check("IN-2", "Must fix with few", 4, "indexation", "https://help.test/in-2"),
      check("ON-3", "O'Brien's title", 0, "page_signals", "plain words"),
      check("SE-4", "Over judged", 2, "security", "HTTPS://caps.test"),
      check("SE-5", "Quiet", 100, "security"),
      check("ZZ-6", "Change exactly half a point", 1000, ""),
      check("ZZ-7", "Change just above", 10000, ""),
      check("ZZ-8", "Change just below", 10000, ""),
  });
  auto& f = d["findings"];
  // The unknown severity word must not lift AA-1 into the first group: it is expected after IN-2,
  // although it has 6 URLs to IN-2's 3.
  for (int i = 0; i < 6; ++i) f.push_back(finding("AA-1", u(i), i == 0 ? "unknown-word" : "review"));
  // One fail beside two optional findings is enough to put IN-2 first, so a check is ranked by the
  // worst of its findings and not by the first or the commonest.
  for (int i = 0; i < 3; ++i) f.push_back(finding("IN-2", u(i), i == 2 ? "fail" : "optional"));
  f.push_back(finding("ON-3", u(1), "advisory"));
  f.push_back(finding("ON-3", u(1), "advisory"));  // the same URL twice counts once
  for (int i = 0; i < 3; ++i) f.push_back(finding("SE-4", u(i), "advisory"));
  for (int i = 0; i < 10; ++i) f.push_back(finding("ZZ-6", "https://shop.test/z" + std::to_string(i), "optional"));
  for (int i = 0; i < 151; ++i) f.push_back(finding("ZZ-7", "https://shop.test/y" + std::to_string(i), "optional"));
  for (int i = 0; i < 49; ++i) f.push_back(finding("ZZ-8", "https://shop.test/x" + std::to_string(i), "optional"));
  return d;
}
// SE-4 was judged on 0 pages here, so its earlier coverage has no divisor. IN-2 and ON-3 are left
// out, which gives the comparison two flagged checks that the earlier crawl does not know.
Json before_crawl() {
  // ZZ-6: 5 of 1000 before, 10 of 1000 now: +0.005. ZZ-7: 100 of 10000
  // before, 151 of 10000 now: +0.0051. ZZ-8: 100 before, 49 now: -0.0051.
  Json d = {{"checks", Json::array({check("AA-1", "t", 10), check("ZZ-6", "t", 1000), check("ZZ-7", "t", 10000),
                                    check("ZZ-8", "t", 10000), check("SE-4", "t", 0)})},
            {"findings", Json::array()}};
  // The three ZZ checks sit exactly on half a percentage point and just past it in both
  // directions, so a changed comparison sign or an early rounding at that limit would show in the
  // result.
  for (int i = 0; i < 5; ++i) d["findings"].push_back(finding("ZZ-6", "https://shop.test/z" + std::to_string(i)));
  for (int i = 0; i < 100; ++i) d["findings"].push_back(finding("ZZ-7", "https://shop.test/old" + std::to_string(i)));
  for (int i = 0; i < 100; ++i) d["findings"].push_back(finding("ZZ-8", "https://shop.test/old" + std::to_string(i)));
  d["findings"].push_back(finding("AA-1", u(0)));
  return d;
}

TEST_F(Build, SummaryOrdersChecksAndComparesWithTheEarlierCrawl) {
  packs.add(runs, "before", before_crawl());
  const std::string run = packs.add(runs, "now", summary_crawl());
  // A trailing separator on the run still finds the compared crawl beside it.
  Json r = vekra_xlsx::build(run + "/", {.out = out.string(), .name = "summary.xlsx"}, packs.packer());
  EXPECT_EQ(r["compared_with"], "before");
  EXPECT_EQ(r["site"], "shop.test");
  EXPECT_EQ(r["flags"], 7);  // a check without findings has no row
  // Rows count findings, not distinct URLs: ON-3 adds 2 for one URL flagged twice. The sum is 224.
  EXPECT_EQ(r["rows"], 6 + 3 + 2 + 3 + 10 + 151 + 49);
  EXPECT_EQ(r["listed"], r["rows"]);  // under the cap All flags lists them all, with no note
  EXPECT_EQ(r["left_out"], 0);
  EXPECT_EQ(r["file"], (out / "summary.xlsx").string());
  // Must Fix first whatever the URL counts, then more URLs first.
  std::vector<std::string> order;
  // An entry holds a row, a sheet title and a label, in that order, and _upload in drive.cpp
  // relies on these positions. Severity outranks the count: SE-4 with 3 advisory URLs comes before
  // ZZ-7 with 151 optional ones. The last title is cut to 31 characters, the limit for a sheet
  // name.
  for (const Json& l : r["links"]["summary"]) order.push_back(l[1]);
  EXPECT_EQ(order, (std::vector<std::string>{"IN-2 Must fix with few", "AA-1 Worth a look with many",
                                             "SE-4 Over judged", "ON-3 O'Brien's title", "ZZ-7 Change just above",
                                             "ZZ-8 Change just below", "ZZ-6 Change exactly half a poin"}));
  auto back = vekra_test::read_back(r["file"].get<std::string>(), "summary_compared.json");
  EXPECT_EQ(back.code, 0) << back.problems;

  // The compared crawl gone: no comparison, and no message.
  fs::remove_all(runs / "before");
  // The run is the same and still names "before", so the removed folder alone makes the
  // difference.
  Json again = vekra_xlsx::build(run, {.out = out.string(), .name = "alone.xlsx"}, packs.packer());
  EXPECT_EQ(again["compared_with"], "");
  auto alone = vekra_test::read_back(again["file"].get<std::string>(), "", 3);
  ASSERT_EQ(alone.code, 0) << alone.problems;
  // Row 0 is the header, so this is the first check. Its comparison cells must be empty rather
  // than zero, because a zero would say that nothing had changed.
  const Json& row = alone.dump["sheet"]["Summary"]["rows"][1];
  EXPECT_TRUE(row[4].is_null() && row[5]["v"].is_null() && row[6]["v"].is_null()) << row;
}

TEST_F(Build, CheckSheetsListTheMostClickedFirstUpToTheCap) {
  // A cap of 3 lies below IN-1's 5 findings and exactly at IN-2's 3, so both sides of the limit
  // are tried. It has to be set before build runs.
  vekra_xlsx::init(std::string("3"), std::nullopt);
  Json d = {{"site", "http://shop.test/shop/"}, {"changes", {{"compared_with", "before"}}}, {"pages", Json::array()}};
  // Page 2 has the most clicks and page 1 by far the most inlinks, so an order by clicks can be
  // told apart from one by inlinks.
  for (int i = 0; i < 6; ++i)
    d["pages"].push_back({{"url", u(i)}, {"status", i == 4 ? 404 : 200}, {"title", "Page " + std::to_string(i)},
                          {"depth", 1}, {"inlinks", i == 1 ? 500 : 2}, {"clicks", i == 2 ? 10 : i == 1 ? 3 : 0}});
  d["checks"] = Json::array({check("IN-1", "Five flags", 5, "indexation", "https://help.test/in-1"),
                             check("IN-2", "Three flags", 3, "indexation", "plain source")});
  d["findings"] = Json::array();
  // Page 9 has no entry in pages, so the lists also have to cope with a flagged URL that has no
  // title, status or clicks.
  for (int i : {0, 1, 2, 4, 9}) d["findings"].push_back(finding("IN-1", u(i), i == 4 ? "fail" : "review"));
  for (int i : {3, 5, 0}) d["findings"].push_back(finding("IN-2", u(i)));
  // IN-1 goes from 1 flagged of 5 to 5 of 5, while IN-2 has no earlier figure at all.
  Json before = {{"checks", Json::array({check("IN-1", "t", 5)})}, {"findings", Json::array({finding("IN-1", u(2))})}};
  packs.add(runs, "before", before);
  const std::string run = packs.add(runs, "now", d);
  Json r = vekra_xlsx::build(run, {.out = out.string(), .name = "cap"}, packs.packer());
  EXPECT_EQ(r["rows"], 8);  // the cap does not apply to the count
  // All flags lists 3 of IN-1's 5 and IN-2's 3, and says so below its rows.
  EXPECT_EQ(r["listed"], 6);
  // IN-1 has 5 findings and 3 are listed, which leaves 2 out; IN-2 loses none. Listed and left out
  // add up to the 8 rows.
  EXPECT_EQ(r["left_out"], 2);
  // The values are the rows of the links back to the Summary. Both sheets list three flags, but
  // the capped one is a row longer, so its link is in row 7 instead of row 6.
  EXPECT_EQ(r["links"]["back"], Json::parse(R"({"IN-1 Five flags": 7, "IN-2 Three flags": 6})"));
  EXPECT_EQ(r["file"], (out / "cap").string());  // a name is used unchanged
  auto back = vekra_test::read_back(r["file"].get<std::string>(), "check_sheets_cap.json");
  EXPECT_EQ(back.code, 0) << back.problems;

  // Brief mode keeps the overview sheets, and no link to a sheet it dropped.
  Json b = vekra_xlsx::build(run, {.out = out.string(), .name = "brief.xlsx", .brief = true}, packs.packer());
  // The record keeps these rows in brief mode although the check sheets are dropped, so an entry
  // here does not prove that its sheet is in the file.
  EXPECT_EQ(b["links"]["back"], r["links"]["back"]);
  EXPECT_EQ(b["listed"], 0);  // brief mode drops the All flags sheet
  EXPECT_EQ(b["left_out"], 8);
  auto brief = vekra_test::read_back(b["file"].get<std::string>(), "", 4);
  ASSERT_EQ(brief.code, 0) << brief.problems;
  EXPECT_EQ(brief.dump["sheets"], Json::parse(R"(["Summary", "HTML Pages", "Rendering and AI Visibility"])"));
  // The dump gives a bare string for a plain cell and an object with a link key for a linked one,
  // so comparing with a string also shows that the link is gone.
  EXPECT_EQ(brief.dump["sheet"]["Summary"]["rows"][1][1], "Five flags");  // no link, the default font
  EXPECT_EQ(brief.dump["sheet"]["Summary"]["rows"][1][10]["link"], "https://help.test/in-1");
}

TEST_F(Build, TicketsAndPageGroups) {
  Json d = {{"site", "https://shop.test/"}, {"pages", Json::array()}, {"findings", Json::array()}};
  // Pages 0 and 1 are Product, 2 and 3 are Blog. A finding carries no group of its own; its URL
  // leads to one through this list.
  for (int i = 0; i < 4; ++i) d["pages"].push_back({{"url", u(i)}, {"group", i < 2 ? "Product" : "Blog"}});
  d["checks"] = Json::array({check("IN-1", "Fail check", 10, "indexation"), check("ON-2", "Review check", 10, "page_signals"),
                             check("ON-3", "Quiet check", 10, "page_signals")});
  // A ticket's share of its group is the group's pages its check flagged,
  // each once, of them all: ON-2 flags both Product pages (100%), IN-1 one
  // of them, twice, and a style sheet the group's ticket counts among its
  // URLs but that is no page of the group (50%, not 45 URLs of 2 pages).
  d["findings"] = Json::array({finding("IN-1", u(0), "review"), finding("IN-1", u(3), "fail"),
                               finding("ON-2", u(1)), finding("ON-2", u(0)), finding("IN-1", u(0), "review"),
                               finding("IN-1", "https://shop.test/site.css", "review")});
  // Empty has a null page count and so no share to work out. The groups Gone and Listed appear in
  // tickets but not here.
  d["templates"] = Json::array({{{"name", "Product"}, {"pages", 2}}, {{"name", "Blog"}, {"pages", 2}},
                                {{"name", "Empty"}, {"pages", nullptr}}});
  // Between them the entries cover a null, an empty and an absent summary, a severity word outside
  // the usual four, null urls, a closed state, a check without findings and groups that templates
  // does not name.
  d["tickets"] = Json::array({
      {{"key", "ON-2|Product"}, {"check_id", "ON-2"}, {"template", "Product"}, {"severity", "review"}, {"urls", 27},
       {"state", "open"}, {"summary", nullptr}},
      {{"key", "IN-1|Blog"}, {"check_id", "IN-1"}, {"template", "Blog"}, {"severity", "review"}, {"urls", 89},
       {"state", "open"}, {"summary", "Blog pages lack a canonical"}},
      {{"key", "IN-1|Product"}, {"check_id", "IN-1"}, {"template", "Product"}, {"severity", "serious"}, {"urls", 45},
       {"state", "open"}, {"summary", ""}},
      {{"key", "IN-1|Empty"}, {"check_id", "IN-1"}, {"template", "Empty"}, {"severity", "fail"}, {"urls", nullptr},
       {"state", "open"}},
      {{"key", "IN-1|Gone"}, {"check_id", "IN-1"}, {"template", "Gone"}, {"severity", "fail"}, {"urls", 5},
       {"state", "closed"}},
      {{"key", "ON-3|Blog"}, {"check_id", "ON-3"}, {"template", "Blog"}, {"severity", "fail"}, {"urls", 5},
       {"state", "open"}},
      {{"key", "ON-2|Listed"}, {"check_id", "ON-2"}, {"template", "Listed"}, {"severity", "optional"}, {"urls", 3},
       {"state", "open"}},
  });
  const std::string run = packs.add(runs, "now", d);
  // The example of a group no finding falls in comes from the ticket's URL list.
  fs::create_directories(fs::path(run) / "tickets");
  // The file name is the ticket's key with its bar turned into an underscore, the same rule that
  // makes IN-1|Blog into IN-1_Blog.md below.
  core::fs::write_atomic(fs::path(run) / "tickets" / "ON-2_Listed.urls.txt", "  https://shop.test/listed \nhttps://x\n");
  Json r = vekra_xlsx::build(run, {.out = out.string(), .pack = "files", .name = "tickets.xlsx"}, packs.packer());
  auto back = vekra_test::read_back(r["file"].get<std::string>(), "tickets.json");
  EXPECT_EQ(back.code, 0) << back.problems;
  // Without pack the ticket file cells hold bare names. With pack set to "files" the same names
  // become links under files/, as the brief workbook below shows.
  Json plain = vekra_xlsx::build(run, {.out = out.string(), .name = "plain.xlsx"}, packs.packer());
  auto p = vekra_test::read_back(plain["file"].get<std::string>(), "", 3);
  ASSERT_EQ(p.code, 0) << p.problems;
  // IN-1|Blog leads although it is second in the input and its own severity is review. It has the
  // most URLs, 89, and the fail ticket whose urls is null does not pass it.
  EXPECT_EQ(p.dump["sheet"]["Tickets"]["rows"][1][10], "IN-1_Blog.md");
  EXPECT_EQ(p.dump["sheet"]["Tickets"]["rows"][1][11], "IN-1_Blog.urls.txt");

  // Brief: the Ticket and Flag cells lose their links to the dropped sheets;
  // example URLs and the ticket files keep theirs.
  Json brief = vekra_xlsx::build(run, {.out = out.string(), .pack = "files", .name = "brief.xlsx", .brief = true},
                                 packs.packer());
  auto b = vekra_test::read_back(brief["file"].get<std::string>(), "", 3);
  ASSERT_EQ(b.code, 0) << b.problems;
  EXPECT_EQ(b.dump["sheets"],
            Json::parse(R"(["Summary", "Tickets", "By Page Group", "HTML Pages", "Rendering and AI Visibility"])"));
  const Json& t = b.dump["sheet"]["Tickets"]["rows"][1];
  EXPECT_EQ(t[3], "Blog pages lack a canonical");
  // Page 3 is the one Blog page that IN-1 flags, so this example comes from the findings and needs
  // no URL list file.
  EXPECT_EQ(t[9]["link"], "https://shop.test/p3");
  EXPECT_EQ(t[10]["link"], "files/IN-1_Blog.md");
  EXPECT_EQ(b.dump["sheet"]["By Page Group"]["rows"][1][1], "Fail check");
}

TEST_F(Build, ACrawlWithoutFlagsAndTheFileName) {
  // A null site puts the word crawl into the file name where a host would stand. The pack has no
  // pages, findings or tickets key, so the build must take a missing list as an empty one.
  Json d = {{"site", nullptr}, {"checks", Json::array({check("IN-1", "Quiet", 3)})}};
  const std::string run = packs.add(runs, "now", d);
  // The last folder does not exist yet, so the build has to create its destination.
  const fs::path downloads = vekra_test::fresh_dir("downloads") / "not yet";
  ::setenv("VEKRA_DOWNLOADS", downloads.c_str(), 1);
  Json r = vekra_xlsx::build(run, {}, packs.packer());
  ::unsetenv("VEKRA_DOWNLOADS");
  const std::string name = fs::path(r["file"].get<std::string>()).filename().string();
  EXPECT_EQ(fs::path(r["file"].get<std::string>()).parent_path(), downloads);
  // These 18 characters end just before the date. The crawl gives no date to expect, so the next
  // check compares the length of the whole name instead of its text.
  EXPECT_EQ(name.substr(0, 18), "All flags - crawl ");
  EXPECT_EQ(name.size(), std::string("All flags - crawl - 2024-06-07.xlsx").size());
  EXPECT_EQ(r["flags"], 0);
  EXPECT_EQ(r["rows"], 0);
  EXPECT_EQ(r["links"], Json::parse(R"({"summary": [], "back": {}})"));
  auto back = vekra_test::read_back(r["file"].get<std::string>(), "no_flags.json");
  EXPECT_EQ(back.code, 0) << back.problems;

  // A crawl that cannot be packed, and a finding without a severity, save nothing.
  EXPECT_THROW(vekra_xlsx::build((runs / "missing").string(), {.out = out.string()}, packs.packer()), core::Error);
  // The check list stays as it was and built well above, so the finding without a severity is what
  // makes this pack fail.
  d["findings"] = Json::array({{{"check_id", "IN-1"}, {"url", u(1)}}});
  const std::string bad = packs.add(runs, "bad", d);
  EXPECT_THROW(vekra_xlsx::build(bad, {.out = out.string(), .name = "bad.xlsx"}, packs.packer()), core::Error);
  // The error alone is not enough: a workbook left behind could be taken for a finished one.
  EXPECT_FALSE(fs::exists(out / "bad.xlsx"));
}

// A crawl that ended before its checks (its pack has no checks at all) is
// told on the Summary sheet: its empty flag list is no clean site. A crawl
// whose checks ran and flagged nothing has no such line.
TEST_F(Build, TheSummarySaysWhenTheChecksDidNotRun) {
  // Flattens the Summary into its cell texts, so the checks below can look for a sentence without
  // depending on its row or column. The name serves both as run name and as file name, so it has
  // to differ between calls.
  const auto summary_texts = [&](const Json& d, const std::string& name) {
    const std::string run = packs.add(runs, name, d);
    const Json r = vekra_xlsx::build(run, {.out = out.string(), .name = name + ".xlsx"}, packs.packer());
    std::vector<std::string> texts;
    for (const auto& sheet : core::xlsx::read(core::fs::read_file(r["file"].get<std::string>()), name))
      if (sheet.title == "Summary")
        for (const auto& row : sheet.rows)
          for (const auto& c : row.cells) texts.push_back(c.text);
    return texts;
  };
  // This pack has no checks key, while the next one has a check that flagged nothing. Neither has
  // findings, so an empty flag list cannot be what decides whether the line appears.
  const auto unchecked = summary_texts({{"site", "https://shop.test/"}}, "unchecked");
  EXPECT_NE(std::find(unchecked.begin(), unchecked.end(), std::string(vekra_xlsx::CHECKS_NOT_RUN)), unchecked.end());
  const auto clean = summary_texts({{"site", "https://shop.test/"}, {"checks", Json::array({check("IN-1", "Quiet", 3)})}},
                                   "clean");
  EXPECT_EQ(std::find(clean.begin(), clean.end(), std::string(vekra_xlsx::CHECKS_NOT_RUN)), clean.end());
  // A tickets step that did not finish: the Summary says so, for the Tickets
  // sheet that is not there.
  const std::string said = "The tickets step did not finish: run the checks again.";
  // The text under said is expected word for word in a cell of its own, and must be absent from
  // the workbook whose pack has no failed_step.
  const auto failed = summary_texts({{"site", "https://shop.test/"},
                                     {"checks", Json::array({check("IN-1", "Quiet", 3)})},
                                     {"failed_step", {{"step", "tickets"}, {"said", said}}}},
                                    "failed");
  EXPECT_NE(std::find(failed.begin(), failed.end(), said), failed.end());
  EXPECT_EQ(std::find(clean.begin(), clean.end(), said), clean.end());
}

// The tickets a crawl keeps from an earlier run, when its tickets step (or
// its checks) did not finish, make no Tickets sheet: its Summary says the
// step failed. The same pack with every step finished has the sheet.
TEST_F(Build, AFailedStepsTicketsMakeNoTicketsSheet) {
  // Builds the same pack, with its one open ticket, for each case and returns the sheet titles.
  // Only failed_step and the names differ, so a missing Tickets sheet cannot come from the ticket
  // itself.
  const auto titles = [&](const Json& failed, const std::string& name) {
    Json d = {{"site", "https://shop.test/"},
              {"checks", Json::array({check("IN-1", "Loud", 3)})},
              {"findings", Json::array({finding("IN-1", u(1), "fail")})},
              {"tickets", Json::array({{{"key", "T-1"},
                                        {"check_id", "IN-1"},
                                        {"template", "home"},
                                        {"severity", "fail"},
                                        {"urls", 61},
                                        {"state", "open"},
                                        {"summary", "Loud on 61 pages"}}})}};
    // A null leaves the key out altogether instead of storing a null under it.
    if (!failed.is_null()) d["failed_step"] = failed;
    const std::string run = packs.add(runs, name, d);
    const Json r = vekra_xlsx::build(run, {.out = out.string(), .name = name + ".xlsx"}, packs.packer());
    std::vector<std::string> sheets;
    for (const auto& sheet : core::xlsx::read(core::fs::read_file(r["file"].get<std::string>()), name))
      sheets.push_back(sheet.title);
    return sheets;
  };
  struct Case {
    const char* name;
    Json failed;
    bool sheet;
  } cases[] = {
      {"tickets failed", {{"step", "tickets"}, {"said", "The tickets step did not finish."}}, false},
      {"checks failed", {{"step", "checks"}, {"said", "The checks did not finish."}}, false},
      {"all finished", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The step is read only where no sheet is expected, because the finished case holds null and
    // has no step to index. The names come out as tickets-tickets, tickets-checks and
    // tickets-kept, so the cases share no run and no file.
    const auto t = titles(c.failed, std::string("tickets-") + (c.sheet ? "kept" : c.failed["step"].get<std::string>()));
    EXPECT_EQ(std::find(t.begin(), t.end(), "Tickets") != t.end(), c.sheet);
  }
}

TEST_F(Build, HtmlPagesSelectionAndTheHtmlWorkbook) {
  Json d = {{"site", "https://shop.test/"}, {"pages", Json::array()}};
  auto& p = d["pages"];
  // Three of the six pages are expected to count. They vary the status (a number, text, a
  // redirect, none) and the content type (with a charset, XHTML, capitals). The canonical of b
  // differs from its URL by trailing slashes, while those of a and c name another page.
  p.push_back({{"url", "https://shop.test/b"}, {"status", 200}, {"content_type", "text/html; charset=utf-8"},
               {"title", "Bee"}, {"canonical", "https://shop.test/b//"}, {"inlinks", 4}, {"clicks", 0},
               {"group", "Product"}, {"in_sitemap", "Yes"}, {"size", "1200"}, {"ms", 12.7}, {"depth", 1}});
  p.push_back({{"url", "https://shop.test/a"}, {"status", 200}, {"content_type", "application/xhtml+xml"},
               {"title", "Ay"}, {"canonical", "https://shop.test/other"}, {"inlinks", 4}});
  p.push_back({{"url", "https://shop.test/c"}, {"status", "200"}, {"content_type", "text/html"},
               {"robots", "NOINDEX, follow"}, {"canonical", "https://shop.test/other"}, {"inlinks", 9}});
  p.push_back({{"url", "https://shop.test/caps"}, {"status", 200}, {"content_type", "TEXT/HTML"}});
  p.push_back({{"url", "https://shop.test/moved"}, {"status", 301}, {"content_type", "text/html"}});
  p.push_back({{"url", "https://shop.test/none"}, {"content_type", "text/html"}});
  // The finding on page c has no severity. build throws on such a finding, but build_html is
  // expected to finish.
  d["findings"] = Json::array({finding("IN-1", "https://shop.test/b", "fail"), finding("IN-1", "https://shop.test/b", "advisory"),
                               {{"check_id", "IN-2"}, {"url", "https://shop.test/c"}}});
  const std::string run = packs.add(runs, "now", d);
  // The folder is new and the name is empty, so build_html has to create the one and make the
  // other from the site's host.
  Json r = vekra_xlsx::build_html(run, (out / "new folder").string(), "", packs.packer());
  EXPECT_EQ(r, Json({{"file", (out / "new folder" / "HTML Pages - shop.test.xlsx").string()}, {"html_pages", 3},
                     {"site", "shop.test"}}));
  auto back = vekra_test::read_back(r["file"].get<std::string>(), "html_pages.json");
  EXPECT_EQ(back.code, 0) << back.problems;
}

TEST_F(Build, SeventyThousandPagesAndAnOverlongTitle) {
  Json d = {{"site", "https://big.test/"}, {"pages", Json::array()}};
  // The title grows past 40,000 characters, more than the 32,767 an Excel cell can hold. Its first
  // letter takes two bytes in UTF-8, so a cut that counts bytes would give another length.
  std::string title;
  while (core::text::length(title) < 40000) title += "Überlang ";
  // Page 0 has the most inlinks as well as the long title, and is expected in the first row below
  // the header.
  for (int i = 0; i < 70000; ++i)
    d["pages"].push_back({{"url", "https://big.test/p" + std::to_string(i)}, {"status", 200},
                          {"content_type", "text/html"}, {"inlinks", 70000 - i}, {"title", i == 0 ? title : "t"}});
  const std::string run = packs.add(runs, "big", d);
  Json r = vekra_xlsx::build_html(run, out.string(), "big.xlsx", packs.packer());
  EXPECT_EQ(r["html_pages"], 70000);
  auto back = vekra_test::read_back(r["file"].get<std::string>(), "", 2);
  ASSERT_EQ(back.code, 0) << back.problems;
  const Json& s = back.dump["sheet"]["HTML Pages"];
  // Excel allows 65,530 links on a sheet, so the remaining 4,470 pages keep their URL as text
  // without a link.
  EXPECT_EQ(s["links"], 65530);
  // The dump was asked for 2 rows and counts the others: 70,003 rows less 2 is 70,001.
  EXPECT_EQ(s["more_rows"], 70000 + 3 - 2);  // every page has its row, and the note follows
  const Json& first = s["rows"][1];
  EXPECT_EQ(core::text::length(first[1].get<std::string>()), 32767u);
  EXPECT_EQ(first[2], static_cast<int64_t>(core::text::length(title)));  // the length of the whole title
}

TEST_F(Build, TheAiSheet) {
  Json d = {{"pages", Json::array()}, {"bot_view", {{"robots_only", {{{"name", "CCBot"}, {"what", "Common Crawl"},
                                                                      {"robots_of", 1200}, {"robots_allowed", 1200}}}}}}};
  // 980 pages are server and 20 partial, or 98% and 2%. The 20 all fall in Shop, so Blog has 600
  // of 600 and Shop 380 of 400.
  for (int i = 0; i < 1000; ++i)
    d["pages"].push_back({{"url", "https://s.test/" + std::to_string(i)}, {"status", 200}, {"content_type", "text/html"},
                          {"render_need", i < 980 ? "server" : "partial"}, {"group", i < 600 ? "Blog" : "Shop"}});
  vekra_xlsx::Workbook wb;
  vekra_xlsx::aivis_sheet(wb, vekra_pack::Stream::of(d));
  // One page of 1,000 is 0.1%, a share that whole percents would show as zero. It lies in Blog,
  // which drops to 599 of 600. GPTBot is allowed 300 of 1,200, or 25%, beside CCBot's full 1,200.
  d["pages"][0]["render_need"] = "javascript";
  d["bot_view"]["agents"] = {{{"name", "GPTBot"}, {"assistant", "ChatGPT"}, {"robots_of", 1200}, {"robots_allowed", 300},
                              {"gets_page", 20}, {"sampled", 20}}};
  d["bot_view"]["checked_on"] = "June 7, 2024";
  vekra_xlsx::Workbook wb2;
  // aivis_sheet returns a reference to the sheet it added, so the title can still be changed
  // before saving.
  vekra_xlsx::aivis_sheet(wb2, vekra_pack::Stream::of(d)).title = "Second";
  // Adding a sheet and removing it again must leave a workbook that saves and reads back without
  // problems.
  wb.add_sheet("Second");
  wb.remove("Second");
  const fs::path a = out / "ai1.xlsx", b = out / "ai2.xlsx";
  wb.save(a.string());
  wb2.save(b.string());
  auto one = vekra_test::read_back(a, "aivis_first.json");
  EXPECT_EQ(one.code, 0) << one.problems;
  auto two = vekra_test::read_back(b, "aivis_second.json");
  EXPECT_EQ(two.code, 0) << two.problems;
}

}  // namespace
