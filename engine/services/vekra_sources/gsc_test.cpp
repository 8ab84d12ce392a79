// The Search Console pull against the stand-ins, on fixture crawls.
#include <gtest/gtest.h>

#include "core/fs.h"
#include "tests/farm/pki.h"
#include "tests/farm/test_server.h"
#include "vekra_sources/sources_test_support.h"

namespace {

using namespace sources_test;
using vekra_test::fakes::Step;

// Click-through rate and position are fixed, because the orders under test depend on clicks,
// impressions and URL alone.
Json page_row(const std::string& url, int clicks, int impressions) {
  return Json{
      {"keys", Json::array({url})}, {"clicks", clicks}, {"impressions", impressions}, {"ctr", 0.1}, {"position", 2.5}};
}

// Collects the startRow of each recorded request for one report, in the order received. The report
// is named by its dimensions joined with commas, such as "query,page".
std::vector<std::string> start_rows(World& w, const std::string& dims) {
  std::vector<std::string> out;
  for (const auto& r : w.fakes.server().requests()) {
    if (r.path.find("searchAnalytics") == std::string::npos) continue;
    Json b = core::json::parse(r.body);
    std::vector<std::string> d;
    for (const auto& x : b["dimensions"]) d.push_back(x);
    // The Discover report also asks for the dimension "page"; its "type" member keeps it from
    // being counted as the page report.
    if (core::text::join(d, ",") == dims && !b.contains("type"))
      out.push_back(std::to_string(b["startRow"].get<int64_t>()));
  }
  return out;
}

// Follows one complete pull: stored rows, both orders of pages, the probes and the final status.
TEST(Gsc, StoresSixKindsInspectionsAndProbes) {
  World w;
  w.signed_in();
  auto run = fixture_crawl("gsc-six");
  // Two pages tie at 9 clicks and differ in impressions, 90 against 99. The inspection keeps them
  // as listed, while the probes put the one with 99 first, so the two orders can be told apart.
  w.fakes.gsc_rows(
      "page",
      Json::array({page_row("https://site.test/p/1", 5, 50), page_row("https://site.test/new", 9, 90),
                   page_row("https://www.site.test/moved", 9, 99), page_row("https://blog.site.test/x", 1, 1)}));
  for (const char* dims : {"page,device", "query,page", "searchAppearance", "page,country", "discover:page"})
    w.fakes.gsc_rows(dims, 3);
  std::vector<std::string> probed;
  // Stands in for the request to the site and records the order of the calls. One page answers
  // with a redirect, so that the stored target can be checked too.
  w.sv.status = [&](const std::string& u) {
    probed.push_back(u);
    return u.find("moved") != std::string::npos ? std::make_pair(301, std::string("https://site.test/to"))
                                                : std::make_pair(200, std::string());
  };
  run_source(w, run, Source::gsc, {});
  for (const char* kind : {"page_device", "query_page", "appearance", "page_country", "discover_page"})
    EXPECT_EQ(count_of(run, "gsc", kind), 3) << kind;
  EXPECT_EQ(count_of(run, "gsc", "page"), 4);
  EXPECT_EQ(setting_of(run, "source_gsc_failed"), "");
  EXPECT_EQ(setting_of(run, "gsc_days"), "90");
  // Inspected: the clicked pages first (stable among equal clicks), then the crawl's pages by inlinks.
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  std::vector<std::string> inspected;
  for (auto& r : db.query("SELECT key FROM source_rows WHERE kind='inspection' ORDER BY rowid"))
    inspected.push_back(std::get<std::string>(r[0]));
  // An assertion that ends the test, since the lines below index up to element 4.
  ASSERT_GE(inspected.size(), 5u);
  EXPECT_EQ(inspected[0], "https://site.test/new");
  EXPECT_EQ(inspected[1], "https://www.site.test/moved");
  EXPECT_EQ(inspected[2], "https://site.test/p/1");
  EXPECT_EQ(inspected[3], "https://blog.site.test/x");
  EXPECT_EQ(inspected[4], "https://site.test/p/2");  // most inlinks of the crawl's pages
  auto body = core::json::parse(w.fakes.server().requests("/v1/urlInspection/index:inspect").at(0).body);
  // Compares the whole body, so a member added to the request would fail here. The property comes
  // from the crawl's host, as the options name none.
  EXPECT_EQ(body, (Json{{"inspectionUrl", "https://site.test/new"}, {"siteUrl", "sc-domain:site.test"}}));
  // Probed: listed, not fetched, on the site's host (www alike), most clicks and impressions first.
  EXPECT_EQ(probed, (std::vector<std::string>{"https://www.site.test/moved", "https://site.test/new"}));
  auto probes = db.query("SELECT url, status, redirect_to, purpose FROM probes WHERE purpose='search console page'");
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(std::get<int64_t>(probes[0][1]), 301);
  EXPECT_EQ(std::get<std::string>(probes[0][2]), "https://site.test/to");
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM source_pages WHERE source='Search Console'"), 4);
  std::string status = setting_of(run, "source_gsc");
  EXPECT_NE(status.find("sc-domain:site.test, "), std::string::npos);
  // The 6 inspections are the 4 listed pages and 2 more that come from the crawl alone.
  EXPECT_NE(status.find(": 4 pages with impressions (Google Search Console's top rows only; the queries it anonymizes "
                        "are never listed), 6 URL inspections, 2 pages not in the crawl asked for their status"),
            std::string::npos)
      << status;
  // The token went to every request, and no secret into the status.
  for (const auto& r : w.fakes.server().requests())
    if (r.path.find("searchAnalytics") != std::string::npos) {
      // A position of 0 means that the header starts with the text; a missing header becomes an
      // empty string and fails.
      EXPECT_EQ(r.headers.get("Authorization").value_or("").rfind("Bearer at-", 0), 0u);
    }
  EXPECT_EQ(status.find("rt-"), std::string::npos);
}

// Checks the paging at its boundary and that a failing report costs neither its earlier rows nor
// the other reports.
TEST(Gsc, AFullPageAsksForTheNextAndFailedReportsAreNamed) {
  World w;
  w.signed_in();
  auto run = fixture_crawl("gsc-pages");
  // Exactly one full page, so the pull cannot know that it was the last and asks again from row
  // 25,000.
  w.fakes.gsc_rows("page", 25000);
  // One row more than a page holds. The request for that last row is the one refused below, which
  // leaves 25,000 stored.
  w.fakes.gsc_rows("query,page", 25001);
  w.fakes.gsc_rows("page,device", 2);
  // The second page of query-page and every appearance request fail.
  w.fakes.fault("gsc:query,page", {Step::status_(200), Step::status_(403)});
  w.fakes.fault("gsc:searchAppearance", {Step::status_(403)});
  w.sv.status = [](const std::string&) { return std::make_pair(200, std::string()); };
  // A limit of 0 switches off inspection and probes alike, which keeps 25,000 pages from being
  // asked one by one.
  run_source(w, run, Source::gsc, {.inspect = 0});
  EXPECT_EQ(start_rows(w, "page"), (std::vector<std::string>{"0", "25000"}));
  EXPECT_EQ(count_of(run, "gsc", "page"), 25000);
  EXPECT_EQ(count_of(run, "gsc", "query_page"), 25000);  // the rows before the failure
  EXPECT_EQ(count_of(run, "gsc", "page_device"), 2);
  // The names stand in the order in which the reports are asked. Reports that answer without rows
  // are not failures and do not appear.
  EXPECT_EQ(setting_of(run, "source_gsc_failed"), "query-page,appearance");
  EXPECT_NE(setting_of(run, "source_gsc").find("25,000 pages with impressions"), std::string::npos);
  EXPECT_NE(setting_of(run, "source_gsc").find(", 0 URL inspections, 0 pages not in the crawl"), std::string::npos);
  EXPECT_EQ(w.fakes.server().hits("/v1/urlInspection/index:inspect"), 0);
}

// Each case ends the pull before any new row is published. What differs is the status text and
// whether the rows of an earlier pull survive.
TEST(Gsc, EarlyEnds) {
  struct Case {
    const char* name;
    std::function<void(World&)> set;
    vekra_sources::Calls::Options calls;
    std::string status;
    // True just for the missing account: that path returns without clearing, while a refused
    // sign-in or page report removes the old rows.
    bool rows_kept;
  };
  // The last case's clock adds 10 at each reading. Any two readings are thus at least 10 apart,
  // which is over the budget of 5, and no real waiting is needed.
  double now = 0;
  const std::vector<Case> cases = {
      {"no account",
       [](World&) {},
       {},
       "not connected: connect Google in Settings, Connections, and choose the site's Google Search Console property",
       true},
      {"token refused",
       [](World& w) {
         w.signed_in();
         Json s = vekra_sources::google_store(w.sv.secrets);
         // The account stays in the store but its refresh token is refused, so the sign-in throws
         // instead of returning no token.
         s["accounts"]["owner@example.test"]["refresh_token"] = "secret-revoked";
         vekra_sources::google_store_write(w.sv.secrets, s);
       },
       {},
       "not connected: Google did not answer the sign-in of the Google account (Google's token service answered 400 "
       "(invalid_grant)); the next crawl asks again",
       false},
      {"page refused",
       [](World& w) {
         w.signed_in();
         w.fakes.fault("gsc:page", {Step::status_(403)});
       },
       {},
       "not connected: Google Search Console answered 403 for sc-domain:site.test",
       false},
      {"time limit",
       [](World& w) { w.signed_in(); },
       {.budget = 5, .clock = [&now] { return now += 10; }},
       "not connected: Google Search Console did not answer in time for sc-domain:site.test; the next crawl asks again",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    auto run = fixture_crawl("gsc-early");
    {
      // The inner block closes this connection before the pull runs on the same database.
      auto db = core::sqlite::open_rw((run / "crawl.sqlite").string());
      db.exec(vekra_sources::SCHEMA());
      vekra_sources::put(db, "gsc", "page", "https://site.test/old", Json::object());
      // A row of another source under the same kind and key shows that the clearing is limited to
      // "gsc".
      vekra_sources::put(db, "bing", "page", "https://site.test/old", Json::object());
      vekra_sources::commit(db);
    }
    c.set(w);
    run_source(w, run, Source::gsc, {}, c.calls);
    EXPECT_EQ(setting_of(run, "source_gsc"), c.status);
    EXPECT_EQ(count_of(run, "gsc", "page"), c.rows_kept ? 1 : 0);
    EXPECT_EQ(count_of(run, "bing", "page"), 1);
  }
}

// Checks that silence, as opposed to an error, stops the inspection early and is named as a
// failure while the pull still finishes.
TEST(Gsc, InspectionStopsAfterThreeMissedAnswers) {
  World w;
  w.signed_in();
  auto run = fixture_crawl("gsc-quiet");
  Json rows = Json::array();
  // Clicks fall from 6 to 1, so the listed pages have a fixed order. With the crawl's own pages
  // the list comes to 9.
  for (int i = 0; i < 6; ++i) rows.push_back(page_row("https://site.test/listed/" + std::to_string(i), 6 - i, 1));
  w.fakes.gsc_rows("page", rows);
  // Nine resets cover three pages at three tries each; the count of 9 hits below shows that no
  // fourth page was asked.
  std::vector<Step> resets(9, Step::reset());
  w.fakes.fault("/v1/urlInspection/index:inspect", resets);
  w.sv.status = [](const std::string&) { return std::make_pair(200, std::string()); };
  // The reason for the stop is printed as progress and is not part of the stored status, so the
  // output has to be captured.
  testing::internal::CaptureStdout();
  // The pause does nothing, so the repeated tries take no real time.
  run_source(w, run, Source::gsc, {}, {.pause = [](double) {}});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(w.fakes.server().hits("/v1/urlInspection/index:inspect"), 9);
  EXPECT_NE(out.find("Google Search Console: URL Inspection stopped after 3 of 9 pages: Google did not answer 3 times "
                     "in a row"),
            std::string::npos)
      << out;
  // The reports succeeded and the probes ran, so the inspection is the only name.
  EXPECT_EQ(setting_of(run, "source_gsc_failed"), "inspection");
  EXPECT_NE(setting_of(run, "source_gsc").find(", 0 URL inspections"), std::string::npos);
}

// Sends the real status_of to a local server through the whole pull, and reads the results back
// from the probes table.
TEST(Gsc, PageStatusProbes) {
  // The probes' own limits are injected (a short bound for the hold).
  vekra_test::farm::TestServer site;
  using namespace vekra_test::farm::handlers;
  site.on("/301", redirect(301, "https://site.test/there"));
  site.on("/301-bare", status(301));
  site.on("/204", status(204));
  site.on("/410", status(410));
  site.on("/hold", [](vekra_test::farm::Exchange& ex) { ex.hold(); });
  const std::string host = "site.test:" + std::to_string(site.port());
  // Sends the test host to the local machine, so the URLs can carry the site's name without a name
  // lookup.
  const std::vector<std::string> resolve = {host + ":127.0.0.1"};
  struct Case {
    const char* path;
    int status;
    std::string location;
  };
  const Case cases[] = {{"/301", 301, "https://site.test/there"},
                        {"/301-bare", 301, ""},
                        {"/204", 204, ""},
                        {"/410", 410, ""},
                        {"/hold", 0, ""}};
  World w;
  w.signed_in();
  // The crawl starts on the same host as the listed pages; otherwise they would be passed over as
  // belonging to another site.
  auto run = fixture_crawl("gsc-probe", "http://" + host + "/");
  Json rows = Json::array();
  for (const auto& c : cases) rows.push_back(page_row("http://" + host + c.path, 1, 1));
  w.fakes.gsc_rows("page", rows);
  // Shorter than the 5 seconds given to status_of, so for the held page the outer wait ends first
  // and status 0 is stored.
  w.sv.probe_wait = 1;
  w.sv.status = [&](const std::string& u) { return vekra_sources::status_of(u, 5, resolve); };
  run_source(w, run, Source::gsc, {});
  EXPECT_NE(setting_of(run, "source_gsc").find(", 5 pages not in the crawl asked for their status"), std::string::npos);
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Looked up by URL, because equal clicks and impressions make the probes run in the order of
    // the URLs, not in that of the table.
    auto r = db.query("SELECT status, redirect_to FROM probes WHERE url=?", "http://" + host + c.path);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(std::get<int64_t>(r[0][0]), c.status);
    EXPECT_EQ(std::get<std::string>(r[0][1]), c.location);
  }
  EXPECT_EQ(site.requests("/301").at(0).headers.get("User-Agent").value_or(""), vekra_crawl::UA);
  EXPECT_EQ(site.hits("/there"), 0);  // redirects are not followed
}

TEST(Gsc, AnExpiredCertificateIsAFailedProbe) {
  vekra_test::farm::TestCa ca(vekra_test::fresh_dir("gsc-ca"));
  vekra_test::farm::TestServer tls(ca.issue("expired", {"expired.test"}, -30, -1));
  const std::string u = "https://expired.test:" + std::to_string(tls.port()) + "/";
  // The test authority is passed in, so an unknown issuer is not what makes the request fail. The
  // pull catches this exception and stores status 0.
  EXPECT_THROW(vekra_sources::status_of(u, 5, {"expired.test:" + std::to_string(tls.port()) + ":127.0.0.1"},
                                        ca.ca_file().string()),
               core::Error);
}

// Gives each kind of month file one example and checks which months are listed and which counts
// are stored.
TEST(Gsc, MonthFiles) {
  World w;
  auto folder = w.data / "gsc" / "site.test";
  fs::create_directories(folder);
  fs::create_directories(w.data / "gsc" / "www.site.test");  // a later candidate is not used
  // Builds the text of one month file. The member "empty" is written only on request, as the
  // reader treats its absence as not empty.
  auto month = [](const char* m, bool complete, Json pages, bool empty = false) {
    Json d = {{"month", m}, {"complete", complete}, {"property", "sc-domain:site.test"}, {"pages", pages}};
    if (empty) d["empty"] = true;
    return core::json::dumps(d);
  };
  // Three entries, three outcomes: the first has more values than the two counts read, the second
  // has null clicks and counts as 0, and the third is too short and is skipped.
  core::fs::write_atomic(folder / "2024-01.json",
                         month("2024-01", true,
                               Json::array({Json::array({"https://site.test/a", 3, 30, 0.1, 2.0}),
                                            Json::array({"https://site.test/b", nullptr, 5}),
                                            Json::array({"https://site.test/short", 1})})));
  // Not complete, so the month is missing from the list of months as well.
  core::fs::write_atomic(folder / "2024-02.json", month("2024-02", false, Json::array()));
  // Clicks given as text: "4" is read as 4 and stored as a number.
  core::fs::write_atomic(folder / "2024-03.json",
                         month("2024-03", true, Json::array({Json::array({"https://site.test/a", "4", 40})})));
  // Complete but marked empty, which keeps it out of the list. The 2024-07 file has no usable
  // entry either, yet it is listed, as it has no such mark.
  core::fs::write_atomic(folder / "2024-04.json", month("2024-04", true, Json::array(), true));
  core::fs::write_atomic(folder / "2024-05.json", "[\"not an object\"]");
  core::fs::write_atomic(folder / "2024-06.json", "{broken");
  core::fs::write_atomic(
      folder / "2024-07.json",
      month("2024-07", true, Json::array({Json::array({"https://site.test/c", "12x", 1}), "no list"})));
  // The name lacks the two-digit month and is passed over; if it were read, 2024-03 would be
  // listed twice.
  core::fs::write_atomic(folder / "2024-3.json", month("2024-03", true, Json::array()));
  core::fs::write_atomic(folder / "notes.txt", "x");
  auto run = fixture_crawl("gsc-months");
  auto db = core::sqlite::open_rw((run / "crawl.sqlite").string());
  db.exec(vekra_sources::SCHEMA());
  for (int pass = 0; pass < 2; ++pass) {  // a second call gives the same rows
    vekra_sources::archive_months(w.sv, db, "WWW.Site.TEST");
    vekra_sources::commit(db);
  }
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='gsc_months'"),
            "[\"2024-01\", \"2024-03\", \"2024-07\"]");
  auto rows = db.query("SELECT key, data, fetched_at FROM source_rows WHERE kind='page_month' ORDER BY rowid");
  // One row per page in the order first seen, /a before /b. The page with the count "12x" has no
  // row.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(std::get<std::string>(rows[0][1]), "{\"2024-01\": [3, 30], \"2024-03\": [4, 40]}");
  EXPECT_EQ(std::get<std::string>(rows[1][1]), "{\"2024-01\": [0, 5]}");
  // Archived rows carry no fetch time, unlike the rows staged from Google's answers.
  EXPECT_TRUE(rows[0][2].is_null());
  for (const char* bad : {"", ".", ".."}) {
    SCOPED_TRACE(bad);
    // A valid month file directly in the archive folder: if an empty host or "." were taken as a
    // folder name, it would be read and listed.
    core::fs::write_atomic(w.data / "gsc" / "2024-01.json", month("2024-01", true, Json::array()));
    vekra_sources::archive_months(w.sv, db, bad);
    EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='gsc_months'"), "[]");
  }
}

}  // namespace
