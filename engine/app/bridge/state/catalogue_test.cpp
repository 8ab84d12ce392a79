// The crawl catalogue: which folders yield records, each state and the
// tests that decide it, the record of an unreadable crawl, and the order.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/bridge/state/catalogue.h"
#include "app/bridge/state/test_support.h"
#include "core/fs.h"
#include "tests/support/crawl_folders.h"
#include "vekra_library/vekra_library.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::CrawlFolder;
using vekra_test::Preset;

// A finished crawl of a.test: started at 1000, finished at 1000 (the
// reopened tests count from there), its ledger written.
CrawlFolder finished(const fs::path& runs, const std::string& name, double started = 1000) {
  // The crawl is complete as it leaves this helper: start, start time, finish time and ledger are
  // all set. A test then overrides single settings, so whatever it changes is what decides the
  // outcome.
  CrawlFolder f(runs, name);
  f.set("start", "https://www.A.test/").set("started_at", core::json::float_repr(started)).set("finished_at", "1000");
  f.ledger({{"start", "https://a.test/"}, {"completeness_score", 91.5}});
  return f;
}

// Asks the catalogue for one folder and expects exactly one record. EXPECT does not end the test,
// so an empty list gives a null value here instead of an index past the end of the vector.
Json only(const std::string& name) {
  auto list = bridge::crawls(name);
  EXPECT_EQ(list.size(), 1u) << name;
  return list.empty() ? Json() : list[0];
}

// Collects the keys in the order the record holds them. The result is compared with a vector, so a
// key that moves fails the test just as a missing or added one does.
std::vector<std::string> keys(const Json& r) {
  std::vector<std::string> k;
  for (auto it = r.begin(); it != r.end(); ++it) k.push_back(it.key());
  return k;
}

// Folders are added in two rounds: first entries that must yield nothing, then one proper crawl
// and one without a start address. The list has to grow from none to exactly one.
TEST(Crawls, WhichFoldersAreListed) {
  state_test::Runs r;
  EXPECT_TRUE(bridge::crawls().empty());
  fs::create_directories(r.dir / "_icons");
  fs::create_directories(r.dir / "no-database");
  core::fs::write_atomic(r.dir / "a-plain-file", "x");
  // This folder and the next hold a complete crawl with a page, so nothing but the first character
  // of their names can keep them out.
  finished(r.dir, ".hidden").pages("https://a.test/", 1);
  finished(r.dir, "_cache").pages("https://a.test/", 1);
  EXPECT_TRUE(bridge::crawls().empty());

  finished(r.dir, "a.test-1").pages("https://a.test/", 1);
  CrawlFolder nostart(r.dir, "nostart");  // no start address: no host, not listed
  nostart.set("started_at", "5");
  EXPECT_EQ(bridge::crawls().size(), 1u);
  EXPECT_EQ(bridge::crawls("a.test-1").size(), 1u);
  // Asking for a folder by name does not get round the rules of the full listing, and a name that
  // does not exist gives an empty list, not an error.
  EXPECT_TRUE(bridge::crawls("_cache").empty());
  EXPECT_TRUE(bridge::crawls(".hidden").empty());
  EXPECT_TRUE(bridge::crawls("missing").empty());
}

// Fills as many settings as a plain finished crawl can carry, then checks the record's keys in
// order and their values one by one.
TEST(Crawls, AFinishedCrawlsRecord) {
  state_test::Runs r;
  // 1709651100 is 15:05 UTC on March 5, 2024, which is 9:05 in Chicago in winter, the same time as
  // in the folder name.
  auto f = finished(r.dir, "a.test-20240305-0905", 1709651100);
  // The grade is text that does not parse as JSON; the record must give null for it and still be a
  // full record.
  f.set("agent", "googlebot").set("rps", "1.5").set("max_pages", "200").set("grade", "not json");
  // "other" is not an option the record knows and must be dropped, while known options that are
  // absent here come out as null.
  f.set("crawl_options", R"({"exclude": ["/x/"], "max_depth": 3, "other": true})");
  // Just the step and the minutes of a stall reach the record; "last" and "at" are left behind.
  f.set("stalled", R"([{"step": "rendering", "minutes": 15, "last": "…", "at": 1}])");
  f.pages("https://a.test/", 3, 1709651200).response("https://a.test/style.css", 200, "text/css", 1709651201);
  f.url("https://a.test/q", "html", "queued", "link");
  // The finish moves from 1000 to a time after the last response at 1709651201. Left at 1000, the
  // responses would lie past the finish and the crawl would count as interrupted.
  f.set("finished_at", "1709652000");
  Json rec = only("a.test-20240305-0905");
  EXPECT_EQ(keys(rec),
            (std::vector<std::string>{
                "run",  "host",         "start",    "kind",    "label",   "started_at",    "finished_at",
                "urls", "html200",      "findings", "checks",  "left",    "fetched_on",    "tickets",
                "open", "grade",        "quality",  "access",  "agent",   "fetch",         "rps",
                "opts", "completeness", "state",    "flagged", "stalled", "stopped_stage", "checks_stopped"}));
  EXPECT_EQ(rec["host"], "a.test");
  EXPECT_EQ(rec["start"], "https://www.A.test/");
  EXPECT_EQ(rec["kind"], "crawl");
  EXPECT_EQ(rec["label"], "Vekra crawl of March 5 at 9:05 AM");
  // The time shown is that of the start: the pages are stamped 1709651200, which would read 9:06.
  EXPECT_EQ(rec["fetched_on"], "Tuesday, March 5, 2024, 9:05 AM CST");
  EXPECT_EQ(rec["finished_at"], 1709652000);
  // Three pages and the stylesheet make 4. The queued address is not among them; it is counted in
  // "left" instead.
  EXPECT_EQ(rec["urls"], 4);
  EXPECT_EQ(rec["html200"], 3);
  EXPECT_EQ(rec["left"], 1);
  EXPECT_EQ(rec["grade"], nullptr);
  EXPECT_EQ(rec["agent"], "googlebot");
  EXPECT_EQ(rec["fetch"], "http");
  EXPECT_EQ(rec["rps"], 1.5);
  // "max" comes from the max_pages setting, turned from text into a number, and the other keys
  // from crawl_options.
  EXPECT_EQ(rec["opts"], Json::parse(R"({"include": null, "exclude": ["/x/"], "max_depth": 3, "skip": null,
                                         "drop_params": null, "follow_nofollow": null, "max": 200})"));
  EXPECT_EQ(rec["completeness"], 91.5);
  EXPECT_EQ(rec["state"], "done");
  EXPECT_EQ(rec["findings"], nullptr);  // no checks ran
  EXPECT_EQ(rec["flagged"], nullptr);
  EXPECT_EQ(rec["stalled"], Json::parse(R"([{"step": "rendering", "minutes": 15}])"));
  EXPECT_EQ(rec["stopped_stage"], nullptr);
  EXPECT_EQ(rec["checks_stopped"], false);
}

// A setting that is missing or does not parse must cost the record one value, not the whole
// record. Each case stores its settings in a folder of its own and looks at a single key.
TEST(Crawls, OptionalSettingsFallBack) {
  state_test::Runs r;
  // A rate must be a number above zero, so "0" and "fast" both give null, and a page limit of
  // "12.5" is not taken. Stalls fall back to an empty list rather than null, and list entries that
  // are no objects are dropped.
  struct Case {
    Json settings;
    // For stopped_stage, a stored stage wins. Without one, a stop by the user gives "crawling"
    // even where the text says "during rendering", and a stop by the disk gives null.
    const char* key;
    Json want;
  } cases[] = {
      {{{"rps", "0"}}, "rps", nullptr},
      {{{"rps", "fast"}}, "rps", nullptr},
      {{{"max_pages", "12.5"}}, "opts", nullptr},
      {{{"crawl_options", "{not json"}}, "opts", nullptr},
      {{{"stalled", "[1, 2]"}}, "stalled", Json::array()},
      {{{"stalled", "nope"}}, "stalled", Json::array()},
      {{{"stalled", R"([{"step": "checks"}])"}}, "stalled", Json::parse(R"([{"step": "checks", "minutes": null}])")},
      {{{"access", "oops"}}, "access", nullptr},
      {{{"access", "{}"}}, "access", Json::object()},
      {{{"stopped", "by the user during rendering"}}, "stopped_stage", "crawling"},
      {{{"stopped", "by the disk: full"}}, "stopped_stage", nullptr},
      {{{"stopped", "by the user"}, {"stopped_stage", "checks"}}, "stopped_stage", "checks"},
      {{{"checks_stopped", "by the user"}}, "checks_stopped", true},
      {{{"checks_stopped", ""}}, "checks_stopped", false},
  };
  int i = 0;
  for (const auto& c : cases) {
    // All cases share one crawls folder, so each needs a name of its own for the lookup to find
    // its record.
    const std::string name = "c" + std::to_string(++i);
    auto f = finished(r.dir, name);
    f.pages("https://a.test/", 1);
    // The values are read as strings because the settings table holds text; a case written with a
    // bare number would throw here.
    for (const auto& [k, v] : c.settings.items()) f.set(k, v.get<std::string>());
    EXPECT_EQ(only(name)[c.key], c.want) << c.settings.dump();
  }
}

// Each case starts from the same finished crawl, whose finish time is 1000, and changes just what
// its state depends on. Neighbouring cases often differ in one detail, which shows where the
// border between two states runs.
TEST(Crawls, StateTests) {
  state_test::Runs r;
  struct Case {
    const char* name;
    // Runs after the crawl has been set up as finished, so it can overrule settings and remove
    // files. A response at 1001 still counts as part of the crawl and one at 1001.5 as a new
    // fetch: one second past the finish is allowed.
    std::function<void(CrawlFolder&)> make;
    const char* state;
  } cases[] = {
      {"reopened-late", [](CrawlFolder& f) { f.response("https://a.test/", 200, "text/html", 1001.5); }, "interrupted"},
      {"reopened-not", [](CrawlFolder& f) { f.response("https://a.test/", 200, "text/html", 1001); }, "done"},
      {"resumed-waiting",
       [](CrawlFolder& f) {
         // The response at 990 lies before the finish, so the late-response test cannot decide
         // this case. What decides is the resume at 1500 together with an address still waiting.
         f.response("https://a.test/", 200, "text/html", 990).set("resumed_at", "1500");
         // Without this queued page the same resumed crawl is done, as the next case shows.
         f.url("https://a.test/q", "html", "queued");
       },
       "interrupted"},
      {"resumed-nothing-waits",
       [](CrawlFolder& f) { f.response("https://a.test/", 200, "text/html", 990).set("resumed_at", "1500"); }, "done"},
      {"import-refetched",
       [](CrawlFolder& f) { f.set("mode", "import").response("https://a.test/", 200, "text/html", 5000); }, "done"},
      {"finished-unreadable",
       [](CrawlFolder& f) { f.set("finished_at", "soon").response("https://a.test/", 200, "text/html", 5000); }, "done"},
      {"no-ledger",
       [](CrawlFolder& f) {
         // The ledger was written during set-up and is taken away again. The finish time is still
         // stored, so the missing ledger alone makes the crawl interrupted.
         fs::remove(f.dir / "ledger.json");
         f.response("https://a.test/", 200, "text/html", 990);
       },
       "interrupted"},
      {"all-403",
       [](CrawlFolder& f) {
         // Every response is a 403 and there is no good page, which is enough for "blocked"
         // without any stored verdict.
         for (int i = 0; i < 3; ++i) f.response("https://a.test/" + std::to_string(i), 403, "text/html", 990);
       },
       "blocked"},
      {"403-and-a-page",
       [](CrawlFolder& f) {
         for (int i = 0; i < 2; ++i) f.response("https://a.test/" + std::to_string(i), 403, "text/html", 990);
         // One page that was read outweighs the two refusals. Its content type carries a charset,
         // so the type must be recognised with parameters behind it.
         f.response("https://a.test/ok", 200, "text/html; charset=utf-8", 990);
       },
       "done"},
      // 301 is an integer status below 400: not every response is bad.
      {"403-and-a-301",
       [](CrawlFolder& f) {
         for (int i = 0; i < 2; ++i) f.response("https://a.test/" + std::to_string(i), 403, "text/html", 990);
         f.response("https://a.test/moved", 301, "text/html", 990);
       },
       "done"},
      {"failed-fetches",
       [](CrawlFolder& f) { f.response("https://a.test/", nullptr, "", 990).response("https://a.test/2", "err", "", 990); },
       "blocked"},
      {"recorded-verdict",
       [](CrawlFolder& f) {
         // A 200 that is no HTML page would not make a crawl blocked by its status; the verdict
         // stored under "access" does.
         f.response("https://a.test/", 200, "application/pdf", 990).set("access", R"({"code": "waf", "status": 403})");
       },
       "blocked"},
      {"import-all-403",
       [](CrawlFolder& f) { f.set("mode", "import").response("https://a.test/", 403, "text/html", 990); }, "done"},
      {"empty", [](CrawlFolder&) {}, "empty"},
      {"stopped-by-user",
       [](CrawlFolder& f) { f.pages("https://a.test/", 1, 990).set("stopped", "by the user during crawling"); }, "stopped"},
      {"stopped-by-site",
       [](CrawlFolder& f) {
         // Both a stop and a page limit are recorded, and the stop decides: the state is
         // "stopped", not "limit".
         f.pages("https://a.test/", 1, 990).set("stopped", "by the site: 429").set("capped", "stopped at the page limit of 1");
       },
       "stopped"},
      {"stopped-other",
       [](CrawlFolder& f) { f.pages("https://a.test/", 1, 990).set("stopped", "because"); }, "done"},
      {"capped",
       [](CrawlFolder& f) { f.pages("https://a.test/", 1, 990).set("capped", "stopped at the page limit of 1"); }, "limit"},
      {"running",
       [](CrawlFolder& f) {
         // A lone 403 would read as blocked, but a live job comes first: while it runs, the crawl
         // is running.
         f.response("https://a.test/", 403, "text/html", 990).job();
       },
       "running"},
  };
  for (const auto& c : cases) {
    auto f = finished(r.dir, c.name);
    c.make(f);
    Json rec = only(c.name);
    EXPECT_EQ(rec["state"], c.state) << c.name;
    // Some keys exist in certain states and are absent, not null, in the others. These checks tie
    // each such key to its states, so a reader of the record can rely on its presence.
    EXPECT_EQ(rec.contains("flagged"), rec["state"] != "blocked") << c.name;
    EXPECT_EQ(rec.contains("steps"), rec["state"] == "interrupted" || rec["state"] == "stopped" ||
                                         rec["state"] == "limit")
        << c.name;
    EXPECT_EQ(rec.contains("blocked_status"), rec["state"] == "blocked") << c.name;
    EXPECT_EQ(rec.contains("saving"), rec["state"] == "running") << c.name;
    // The finish time only ends a crawl that is not running or fetched again, and only when it is a number.
    const bool ended =
        rec["state"] != "running" && rec["state"] != "interrupted" && c.name != std::string("finished-unreadable");
    EXPECT_EQ(rec["finished_at"], ended ? Json(1000) : Json(nullptr)) << c.name;
    // Most of these folders still hold the ledger with its 91.5, but that score belongs to the
    // earlier finish and must not be shown for a crawl that has to go on.
    if (rec["state"] == "interrupted") {
      EXPECT_EQ(rec["completeness"], nullptr) << c.name;
    }
  }
}

// Covers both ways to a blocked record: a verdict worked out from the responses, and one stored by
// the crawl itself.
TEST(Crawls, BlockedRecordCarriesTheVerdict) {
  state_test::Runs r;
  auto f = finished(r.dir, "b");
  // Two 403s stand against one 503 in the next line, so the status named in the record is the more
  // frequent one.
  f.response("https://a.test/1", 403, "text/html", 990).response("https://a.test/2", 403, "text/html", 990);
  f.response("https://a.test/3", 503, "text/html", 990);
  // A finding is stored, yet the blocked record must show null for findings rather than a count.
  f.exec("CREATE TABLE findings(check_id TEXT, url TEXT); INSERT INTO findings VALUES('X', 'u')");
  Json rec = only("b");
  EXPECT_EQ(rec["state"], "blocked");
  EXPECT_EQ(rec["blocked_status"], 403);
  EXPECT_EQ(rec["findings"], nullptr);
  EXPECT_EQ(rec["tickets"], nullptr);
  // Ends the test here if no verdict was made, since the lines below look inside it. No "access"
  // setting was stored, so this one comes from the responses.
  ASSERT_TRUE(rec["access"].is_object());
  EXPECT_EQ(rec["access"]["status"], 403);
  EXPECT_TRUE(rec["access"].contains("head"));
  EXPECT_TRUE(rec["access"].contains("steps"));

  // A recorded verdict is described with the start address.
  auto g = finished(r.dir, "g");
  g.set("access", R"({"code": "refused", "status": 403, "next": []})").response("https://a.test/", 200, "image/png", 990);
  Json rg = only("g");
  EXPECT_EQ(rg["state"], "blocked");
  // The search is case-sensitive, and the capital A stands in the stored start address but not in
  // the ledger, so the text must have been built from the setting.
  EXPECT_NE(rg["access"]["text"].get<std::string>().find("A.test"), std::string::npos) << rg["access"].dump();
}

// A user can stop a crawl during its checks just as the checks finish. The progress file then
// tells whether they got through, and this test varies that file and the number of checks.
TEST(Crawls, ChecksTicketsAndTheStopDuringChecks) {
  state_test::Runs r;
  // Makes a crawl stopped during its checks. `checks` is the number of checks recorded as run, and
  // a null `progress` leaves the progress file out.
  auto make = [&](const std::string& name, int checks, const char* progress) {
    auto f = finished(r.dir, name);
    f.pages("https://a.test/", 2, 990).set("stopped", "by the user during checks").set("stopped_stage", "checks");
    f.set("checks_stopped", "by the user");
    f.exec("CREATE TABLE findings(check_id TEXT, url TEXT, evidence TEXT, severity TEXT)");
    f.exec("CREATE TABLE checks_run(check_id TEXT, state TEXT, needs TEXT)");
    f.exec("CREATE TABLE tickets(key TEXT, check_id TEXT, state TEXT)");
    // Every check is marked 'flagged' here, but findings exist for T1 and T2 alone. The record's
    // "flagged" is 2, so it counts checks with findings and not these marks.
    for (int i = 0; i < checks; ++i) f.db().run("INSERT INTO checks_run VALUES(?, 'flagged', '')", "T" + std::to_string(i));
    if (checks) f.exec("INSERT INTO findings VALUES('T1', 'u1', '', ''), ('T1', 'u2', '', ''), ('T2', 'u1', '', '')");
    f.exec("INSERT INTO tickets VALUES('k1', 'T1', 'open'), ('k2', 'T2', 'closed')");
    if (progress) f.file("checks_progress.json", progress);
  };
  make("done-after-all", 40, R"({"st": "done", "n": 40})");
  make("still-running", 40, R"({"st": "running"})");
  make("no-progress-file", 40, nullptr);
  make("bad-progress-file", 40, "{");
  make("no-checks", 0, R"({"st": "done"})");

  Json done = only("done-after-all");
  // The finished checks lift the stop: the state becomes done and checks_stopped false, although
  // the settings still hold the stop. The stage remains in the record.
  EXPECT_EQ(done["state"], "done");
  EXPECT_EQ(done["checks_stopped"], false);
  EXPECT_EQ(done["stopped_stage"], "checks");
  EXPECT_EQ(done["checks"], 40);
  EXPECT_EQ(done["findings"], 3);
  EXPECT_EQ(done["flagged"], 2);
  EXPECT_EQ(done["tickets"], 2);
  EXPECT_EQ(done["open"], 1);
  EXPECT_TRUE(done.contains("steps"));  // made while the state was still stopped
  // A progress file that is absent, broken or says anything but "done" proves nothing, so the stop
  // stands.
  for (const char* n : {"still-running", "no-progress-file", "bad-progress-file"}) {
    EXPECT_EQ(only(n)["state"], "stopped") << n;
    EXPECT_EQ(only(n)["checks_stopped"], true) << n;
  }
  // No check ran: findings, checks and flagged are null, and the stop stays.
  Json none = only("no-checks");
  // The progress file says "done" here too, but without a single recorded check that is not
  // believed.
  EXPECT_EQ(none["state"], "stopped");
  EXPECT_EQ(none["checks"], nullptr);
  EXPECT_EQ(none["findings"], nullptr);
  EXPECT_EQ(none["flagged"], nullptr);
}

// A crawl whose checks or tickets step did not finish is never "done": it
// is "failed" and names the step; one stopped during its checks stays
// stopped, finished checks or not.
TEST(Crawls, AStepOfTheChecksThatDidNotFinish) {
  state_test::Runs r;
  struct Case {
    const char* name;
    const char* step;
    // This field and the two after it are optional; a null pointer means the setting or file is
    // not written.
    const char* capped;
    const char* stopped;
    const char* progress;
    const char* want_state;
  } cases[] = {
      {"tickets-failed", "tickets", nullptr, nullptr, nullptr, "failed"},
      {"checks-failed", "checks", nullptr, nullptr, nullptr, "failed"},
      {"at-limit", "tickets", "max_pages", nullptr, nullptr, "failed"},
      {"stopped-in-checks", "checks", nullptr, "by the user during checks", R"({"st": "done"})", "stopped"},
  };
  // All folders are made first and read in a second loop, so the crawls lie side by side when each
  // is looked up.
  for (const auto& c : cases) {
    auto f = finished(r.dir, c.name);
    f.pages("https://a.test/", 2, 990).set("failed_step", c.step);
    f.exec("CREATE TABLE checks_run(check_id TEXT, state TEXT, needs TEXT)");
    f.exec("INSERT INTO checks_run VALUES('T1', 'clean', '')");
    f.exec("CREATE TABLE findings(check_id TEXT, url TEXT, evidence TEXT, severity TEXT)");
    if (c.capped) f.set("capped", c.capped);
    // The three settings belong together: they are what a stop by the user during the checks
    // leaves behind.
    if (c.stopped) f.set("stopped", c.stopped).set("stopped_stage", "checks").set("checks_stopped", "by the user");
    if (c.progress) f.file("checks_progress.json", c.progress);
    // The tickets of an earlier run are still stored.
    f.exec("CREATE TABLE tickets(key TEXT, check_id TEXT, template TEXT, severity TEXT, urls INTEGER, state TEXT)");
    f.exec("INSERT INTO tickets VALUES('T-1', 'T1', 'home', 'fail', 61, 'open')");
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json rec = only(c.name);
    EXPECT_EQ(rec["state"], c.want_state);
    EXPECT_EQ(rec["failed_step"], c.step);
    // No count of them stands beside the failed step as the crawl's.
    EXPECT_TRUE(rec["tickets"].is_null()) << rec["tickets"];
    EXPECT_TRUE(rec["open"].is_null()) << rec["open"];
  }
  // Without the mark a crawl is done as before, and the record has no such key.
  auto done = finished(r.dir, "no-mark");
  done.pages("https://a.test/", 2, 990);
  done.exec("CREATE TABLE tickets(key TEXT, check_id TEXT, template TEXT, severity TEXT, urls INTEGER, state TEXT)");
  done.exec("INSERT INTO tickets VALUES('T-1', 'T1', 'home', 'fail', 61, 'open')");
  done.close();
  EXPECT_EQ(only("no-mark")["state"], "done");
  EXPECT_FALSE(only("no-mark").contains("failed_step"));
  // The same single ticket is counted here, which shows that the nulls above come from the mark
  // and not from the table.
  EXPECT_EQ(only("no-mark")["tickets"], 1);
}

// The setting tells how far rendering was when it stopped, and the rendered table how far it is
// now; the record has to combine the two.
TEST(Crawls, RenderArithmetic) {
  state_test::Runs r;
  auto f = finished(r.dir, "r");
  f.pages("https://a.test/", 1, 990).set("render", "stopped: 40 of 100 (the user)");
  f.exec("CREATE TABLE rendered(url TEXT, state TEXT)");
  // Rows 0 to 54 are rendered and 55 and 56 timed out, so 55 count as done.
  for (int i = 0; i < 57; ++i) f.db().run("INSERT INTO rendered VALUES(?, ?)", std::to_string(i), i < 55 ? "rendered" : "timeout");
  // The stop at 40 of 100 left 60 to do; with the 55 now rendered the total is 60 + 55 = 115.
  // Counting the two timeouts as well would give 117.
  EXPECT_EQ(only("r")["render"], Json::parse(R"({"done": 55, "of": 115, "stopped": true})"));

  auto g = finished(r.dir, "g");
  // This text holds no "stopped: N of M", so the record has no render key. The rendered table
  // exists, so its absence is not the reason.
  g.pages("https://a.test/", 1, 990).set("render", "sample of 10 pages").exec("CREATE TABLE rendered(url TEXT, state TEXT)");
  EXPECT_FALSE(only("g").contains("render"));
}

// An import is dated by its export, not by the start time stored with it. A date that parses is
// written out with "CT", and one that does not is passed on untouched.
TEST(Crawls, ImportsShowTheExportDate) {
  state_test::Runs r;
  struct Case {
    const char* date;  // nullptr: unset
    const char* fetched_on;
  } cases[] = {
      {"2024-11-30 17:45:00", "Saturday, November 30, 2024, 5:45 PM CT"},
      {"2024-03-04 09:05:00", "Monday, March 4, 2024, 9:05 AM CT"},
      {"2024-02-30 10:00:00", "2024-02-30 10:00:00"},  // no such day: shown as given
      {"30 November 2024", "30 November 2024"},
      {nullptr, "date not in the export"},
  };
  int i = 0;
  for (const auto& c : cases) {
    const std::string name = "i" + std::to_string(++i);
    auto f = finished(r.dir, name);
    f.set("mode", "import").set("source", "Other SEO Spider").pages("https://a.test/", 1, 990);
    if (c.date) f.set("export_date", c.date);
    Json rec = only(name);
    EXPECT_EQ(rec["fetched_on"], c.fetched_on);
    EXPECT_EQ(rec["kind"], "import");
    // An import has nothing waiting and no steps to go on with.
    EXPECT_EQ(rec["left"], 0);
    EXPECT_EQ(rec["source"], "Other SEO Spider");
    // The raw text is kept beside the written-out date, and an unset date is null here although
    // fetched_on carries a sentence.
    EXPECT_EQ(rec["export_date"], c.date ? Json(c.date) : Json(nullptr));
    EXPECT_FALSE(rec.contains("steps"));
  }
}

// What a sample chose not to fetch still counts as left, so the record shows how much of the site
// it does not cover.
TEST(Crawls, SampleCrawlsCountWhatTheSamplePassedOver) {
  state_test::Runs r;
  auto f = finished(r.dir, "s");
  f.set("mode", "sample").pages("https://a.test/", 1, 990);
  // These two addresses make up the 2 expected below: one waiting, one passed over with the reason
  // "sample".
  f.url("https://a.test/q", "html", "queued").url("https://a.test/s1", "html", "skipped", "link", "sample");
  // Skipped for another reason, so it must not be counted.
  f.url("https://a.test/s2", "html", "skipped", "link", "robots");
  Json rec = only("s");
  EXPECT_EQ(rec["kind"], "sample");
  EXPECT_EQ(rec["left"], 2);
}

// Each folder fails to read in a different way, and the record must be pieced together from what
// remains: the folder name, the ledger and the job file.
TEST(Crawls, UnreadableCrawls) {
  state_test::Runs r;
  // The folder name gives 2024-01-01 9:00 in Chicago, which is 1704121200, while the preset is
  // given 1700000000. The two differ, so the expected start time shows which one was used.
  vekra_test::preset(r.dir, "bad.test-20240101-0900", Preset::Unreadable, "bad.test", 1700000000);
  finished(r.dir, "ok").pages("https://a.test/", 1);
  // No database and no start address to be found: not listed.
  fs::create_directories(r.dir / "gone");
  core::fs::write_atomic(r.dir / "gone" / "crawl.sqlite", "garbage");
  // A database without a urls table.
  auto nourls = finished(r.dir, "nourls");
  nourls.exec("DROP TABLE urls").close();
  // The job is alive: the crawl is running, whatever its database says.
  vekra_test::preset(r.dir, "live.test-20240101-0900", Preset::Unreadable, "live.test", 1700000100);
  // Borrows a live job file from a scratch folder. That folder is removed again before the
  // listing, or it could appear there as a crawl.
  CrawlFolder(r.dir, "tmp-job").job().close();
  fs::copy_file(r.dir / "tmp-job" / "job.json", r.dir / "live.test-20240101-0900" / "job.json");
  fs::remove_all(r.dir / "tmp-job");

  auto list = bridge::crawls();
  // Records are looked up by folder name, since this test is not about their order.
  std::map<std::string, Json> by;
  for (const auto& rec : list) by[rec["run"]] = rec;
  EXPECT_EQ(by.size(), 4u);
  EXPECT_FALSE(by.count("gone"));
  Json bad = by["bad.test-20240101-0900"];
  // Its time is the crawl's, from its folder's name (9:00 in Chicago), not
  // its file's; its damage is told in the readers' sentence.
  Json want = Json::parse(R"({"run": "bad.test-20240101-0900", "host": "bad.test", "start": "https://bad.test/",
      "kind": "crawl", "label": "Vekra crawl, not readable now", "started_at": 1704121200.0, "finished_at": null,
      "urls": 0, "html200": 0, "findings": null, "checks": null, "tickets": null, "open": null, "grade": null,
      "completeness": null, "state": "interrupted", "fetched_on": "", "saving": false})");
  // The path depends on where the test runs, so this sentence is added to the expected record
  // afterwards.
  want["damaged"] = "The crawl database " + (r.dir / "bad.test-20240101-0900" / "crawl.sqlite").string() +
                    " is damaged (file is not a database): crawl the site again, or put back a copy of its crawl "
                    "folder.";
  // Compares the whole record, so an extra key fails the test as well as a wrong value.
  EXPECT_EQ(bad, want);
  EXPECT_FALSE(by["live.test-20240101-0900"].contains("damaged"));  // a running job's database is its own
  // A missing table makes the crawl unreadable, but the file itself is whole, so the record must
  // not call it damaged.
  EXPECT_FALSE(by["nourls"].contains("damaged"));
  EXPECT_EQ(by["nourls"]["label"], "Vekra crawl, not readable now");
  EXPECT_EQ(by["nourls"]["host"], "a.test");  // from its ledger
  EXPECT_EQ(by["live.test-20240101-0900"]["label"], "Vekra crawl running");
  EXPECT_EQ(by["live.test-20240101-0900"]["state"], "running");
  EXPECT_EQ(by["ok"]["state"], "done");
}

// A crawl whose database was damaged after the crawl (its file changed last)
// keeps its crawl's place in the list, and is told as damaged, however it
// came to be damaged; a folder name without a time falls back on the file's.
TEST(Crawls, ADamagedDatabaseIsListedByItsCrawlsTimeAndToldAsDamaged) {
  for (const auto& d : vekra_test::db_damages()) {
    SCOPED_TRACE(d.name);
    state_test::Runs r;
    finished(r.dir, "a-20240301-0900", 1709305200).pages("https://a.test/", 1).close();  // 2024-03-01 09:00 CST
    CrawlFolder old = finished(r.dir, "a-20240201-0930", 1706801400);                   // 2024-02-01 09:30 CST
    // The database is closed before it is harmed, so its content is in the file and no open
    // connection works on it.
    old.pages("https://a.test/", 300).close();
    // The harm comes after the March crawl was written, which makes this the more recently changed
    // file. Ordering by file time would put February before March.
    d.harm(old.db_path());
    CrawlFolder plain = finished(r.dir, "plain", 1000);
    plain.pages("https://a.test/", 300).close();
    d.harm(plain.db_path());
    // Must follow the harm, which writes to the file and would move its time again.
    vekra_test::set_mtime(plain.db_path(), 1600000000);

    testing::internal::CaptureStderr();
    auto list = bridge::crawls();
    testing::internal::GetCapturedStderr();
    // Stops here on a wrong count, because the lines below index the list.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["run"], "a-20240301-0900");
    EXPECT_EQ(list[1]["run"], "a-20240201-0930");
    EXPECT_EQ(list[2]["run"], "plain");
    EXPECT_FALSE(list[0].contains("damaged"));
    for (size_t i : {1u, 2u}) {
      const std::string said = list[i].value("damaged", std::string());
      // Searching backwards from position 0 can match at the very beginning and nowhere else, so
      // this checks that the sentence starts with these words.
      EXPECT_EQ(said.rfind("The crawl database " + (r.dir / list[i]["run"].get<std::string>() / "crawl.sqlite").string() +
                               " is damaged (",
                           0),
                0u)
          << said;
      EXPECT_NE(said.find(d.why), std::string::npos) << said;
    }
    // The crawl's own start time where the settings still read, else its name's.
    EXPECT_EQ(list[1]["started_at"].get<double>(), 1706801400.0);
    // This name has no time in it, so the file time set above is expected, not the 1000 that was
    // stored.
    EXPECT_EQ(list[2]["started_at"].get<double>(), 1600000000.0);
  }
}

// A crawl whose counts read but one page of its findings holds other bytes
// (an overflow page of a long evidence, which no count reads) is told as
// damaged by the listing too, in the same words as one that does not read.
// A crawl found whole is remembered with its file's identity and checked
// again once its file changes; a folder gone leaves the record.
TEST(Crawls, DamageWhereTheCountsDoNotLookIsToldAtTheListing) {
  state_test::Runs r;
  const std::string old_data = bridge::ctx().DATA;
  const fs::path data = vekra_test::fresh_dir("catalogue-checked");
  // The data folder is global state. A fresh one makes sure no earlier check is remembered, and
  // the old one is put back at the end.
  bridge::ctx().DATA = data.string();
  const std::string marker = "EVIDENCE-MARKER-";
  CrawlFolder a = finished(r.dir, "a-20240301-0900", 1709305200);
  a.pages("https://a.test/", 3).exec("CREATE TABLE findings(check_id TEXT, url TEXT, evidence TEXT, severity TEXT)");
  // Each evidence is 6000 + 17 + 6000 = 12,017 characters. SQLite keeps what does not fit a page
  // in a chain of overflow pages; with 4096-byte pages the marker in the middle lands in one of
  // those.
  for (int i = 0; i < 4; ++i)
    a.exec("INSERT INTO findings VALUES('c', 'https://a.test/p0', '" + std::string(6000, 'x') + marker +
           std::to_string(i) + std::string(6000, 'y') + "', 'review')");
  a.close();
  finished(r.dir, "b-20240201-0900", 1706799600).pages("https://a.test/", 2).close();

  // Makes a new listing at each call, including the check of files not yet known to be whole.
  auto listed = [] {
    std::map<std::string, Json> by;
    for (auto& c : bridge::crawls()) by[c["run"].get<std::string>()] = c;
    return by;
  };
  auto by = listed();
  ASSERT_EQ(by.size(), 2u);
  EXPECT_FALSE(by["a-20240301-0900"].contains("damaged"));
  // Both crawls passed the check, so both are remembered under "whole".
  const Json first = core::json::parse(core::fs::read_file(data / "crawl-checks.json"));
  EXPECT_TRUE(first["whole"].contains("a-20240301-0900")) << first;
  EXPECT_TRUE(first["whole"].contains("b-20240201-0900")) << first;

  // One overflow page of a's findings overwritten with other bytes.
  const fs::path db = r.dir / "a-20240301-0900" / "crawl.sqlite";
  std::string bytes = core::fs::read_file(db);
  const size_t at = bytes.find(marker + "2");
  // Without the marker there would be no valid offset to work out the page from.
  ASSERT_NE(at, std::string::npos);
  // The page size stands in the file's header (bytes 16 and 17, 1 for 65536).
  size_t page = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
  if (page == 1) page = 65536;
  // Integer division rounds down to the start of the page: with 4096-byte pages, offset 30,000
  // gives 7 * 4096 = 28,672.
  const size_t from = at / page * page;
  // Fills the page with a fixed pattern, so each run does the same damage. An overflow page begins
  // with the number of the next one, so the chain is broken along with the text.
  for (size_t i = from; i < from + page; ++i) bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
  // The file keeps its size, so the earlier result has to be dropped because of the file's changed
  // time or inode.
  core::fs::write_atomic(db, bytes);

  by = listed();
  // The counts still read: the record is the crawl's own, not an unreadable one's.
  EXPECT_EQ(by["a-20240301-0900"]["urls"], 3);
  EXPECT_NE(by["a-20240301-0900"]["label"], "Vekra crawl, not readable now");
  const std::string said = by["a-20240301-0900"].value("damaged", std::string());
  EXPECT_EQ(said.rfind("The crawl database " + db.string() + " is damaged (SQLite's check finds: ", 0), 0u) << said;
  EXPECT_FALSE(by["b-20240201-0900"].contains("damaged"));
  // Told again at every listing while it stays damaged; the folder removed
  // leaves the record.
  EXPECT_TRUE(listed()["a-20240301-0900"].contains("damaged"));
  fs::remove_all(r.dir / "b-20240201-0900");
  // The records are not needed here; this listing is made for its effect on crawl-checks.json.
  listed();
  const Json last = core::json::parse(core::fs::read_file(data / "crawl-checks.json"));
  // Neither crawl is left: one is damaged and so not whole, the other no longer exists.
  EXPECT_EQ(last, Json::parse(R"({"whole": {}})")) << last;
  bridge::ctx().DATA = old_data;
}

// One good crawl lies among six whose databases open but whose values cannot be used. Each bad
// folder must cost its own record and nothing else.
TEST(Crawls, ADamagedFolderIsListedAsUnreadableAndTheRestStays) {
  state_test::Runs r;
  finished(r.dir, "a-20240101-0900").pages("https://a.test/", 1);
  // JSON cut off in the middle; the next folder has a ledger that parses but is a list instead of
  // an object.
  finished(r.dir, "a-20240102-0900").pages("https://a.test/", 1).file("ledger.json", "{\"start\": ");
  finished(r.dir, "a-20240103-0900").pages("https://a.test/", 1).file("ledger.json", "[1, 2]");
  finished(r.dir, "a-20240104-0900").pages("https://a.test/", 1).set("started_at", "yesterday");
  finished(r.dir, "a-20240105-0900").pages("https://a.test/", 1).set("crawl_options", "[\"x\"]");
  // The bracket of the IPv6 host is not closed, so the address cannot be split into its parts.
  finished(r.dir, "a-20240106-0900").pages("https://a.test/", 1).set("start", "https://[::1/");
  // The verdict is an object, but its "next" is a number where a list is expected, so describing
  // it fails.
  finished(r.dir, "a-20240107-0900").pages("https://a.test/", 1).set("access", R"({"code": "waf", "next": 5})");

  testing::internal::CaptureStderr();
  auto list = bridge::crawls();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(list.size(), 7u);
  std::map<std::string, Json> by;
  for (const auto& rec : list) by[rec["run"]] = rec;
  EXPECT_EQ(by["a-20240101-0900"]["state"], "done");
  for (int d = 2; d <= 7; ++d) {
    const std::string name = "a-2024010" + std::to_string(d) + "-0900";
    EXPECT_EQ(by[name]["label"], "Vekra crawl, not readable now") << name;
    // 18 is the number of keys of the unreadable record without "damaged". The database files are
    // whole, so that key must not appear.
    EXPECT_EQ(by[name].size(), 18u) << name;
    EXPECT_NE(err.find("crawl " + name + " listed as not readable: "), std::string::npos) << err;
  }
  // Six bad folders and six line ends: one note of one line for each, and none for the good crawl.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 6) << err;
  // The damaged ledger's start comes from the newest readable ledger of the stem.
  EXPECT_EQ(by["a-20240102-0900"]["start"], "https://a.test/");
}

// A crawl whose database holds SQL of its own (a settings or responses
// table replaced by a view over an endless query, a trigger planted on a
// table, a table replaced by a view with an INSTEAD OF trigger) is listed as
// not readable, without being asked for anything, and the crawls beside it
// are listed as ever.
TEST(Crawls, ACrawlWithSqlOfItsOwnIsNotReadableAndTheOthersAreListed) {
  state_test::Runs r;
  // The recursion has no end condition, so a count over it runs on without a result.
  const std::string endless = "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) ";
  finished(r.dir, "a.test-1", 1000).pages("https://a.test/", 2).close();
  const struct {
    const char* name;
    std::string sql;
    // The words the note on standard error must use for what was found, including the name of the
    // object.
    const char* found;
  } hostile[] = {
      {"b.test-1", "DROP TABLE settings; CREATE VIEW settings(key, value) AS " + endless + "SELECT 'k' || n, n FROM c",
       R"(a view named "settings")"},
      {"b.test-2", "ALTER TABLE responses RENAME TO r0; CREATE VIEW responses AS " + endless + "SELECT r0.* FROM r0, c",
       R"(a view named "responses")"},
      {"b.test-3",
       "CREATE TABLE checks_run(check_id TEXT); CREATE TRIGGER planted AFTER INSERT ON checks_run BEGIN "
       "DELETE FROM responses; END",
       R"(a trigger named "planted" on "checks_run")"},
      {"b.test-4",
       "CREATE TABLE kept(key TEXT); CREATE VIEW tickets AS SELECT * FROM kept; CREATE TRIGGER takes INSTEAD OF "
       "INSERT ON tickets BEGIN INSERT INTO kept VALUES(NEW.key); END",
       R"(a view named "tickets")"},
  };
  for (const auto& h : hostile) {
    // Started at 2000, these crawls are newer than a.test-1 at 1000 and come before it in the
    // list, so none of them may hold up what follows.
    CrawlFolder f = finished(r.dir, h.name, 2000);
    // The foreign SQL runs last because the steps before it still write to the tables it replaces.
    // The ledger names b.test, which is where the host in the record comes from.
    f.pages("https://b.test/", 1).ledger({{"start", "https://b.test/"}}).exec(h.sql).close();
  }
  testing::internal::CaptureStderr();
  const auto list = bridge::crawls();
  const std::string err = testing::internal::GetCapturedStderr();
  std::map<std::string, Json> by;
  for (const auto& rec : list) by[rec["run"]] = rec;
  ASSERT_EQ(by.size(), 5u);
  EXPECT_EQ(by["a.test-1"]["state"], "done");
  EXPECT_EQ(by["a.test-1"]["urls"], 2);
  for (const auto& h : hostile) {
    EXPECT_EQ(by[h.name]["label"], "Vekra crawl, not readable now") << h.name;
    EXPECT_EQ(by[h.name]["host"], "b.test") << h.name;
    // A page was stored in each of them, so 0 shows that the count was not taken from the
    // database.
    EXPECT_EQ(by[h.name]["urls"], 0) << h.name;
    EXPECT_NE(err.find(std::string("crawl ") + h.name + " listed as not readable: its database holds " + h.found +
                       ", which Vekra never makes"),
              std::string::npos)
        << err;
  }
  auto responses = core::sqlite::open_ro((r.dir / "b.test-3" / "crawl.sqlite").string());
  // The planted trigger deletes all responses upon an insert into checks_run. The response is
  // still there, so listing the crawl did not set it off.
  EXPECT_EQ(responses.scalar<int64_t>("SELECT count(*) FROM responses"), 1);
}

TEST(Crawls, NewestFirstAndEqualTimesInNameOrder) {
  state_test::Runs r;
  // The folders are made in neither name nor time order. Crawl c is the newest at 3000, and the
  // other three share 2000, so their names must decide.
  for (const char* n : {"d", "b", "c", "a"}) finished(r.dir, n, std::string(n) == "c" ? 3000 : 2000).pages("https://a.test/", 1);
  auto list = bridge::crawls();
  std::vector<std::string> runs;
  for (const auto& rec : list) runs.push_back(rec["run"]);
  EXPECT_EQ(runs, (std::vector<std::string>{"c", "a", "b", "d"}));
}

// A crawl that is saving is still in the state "running"; the separate flag tells the two apart.
TEST(Crawls, RunningAndSavingCrawls) {
  state_test::Runs r;
  vekra_test::preset(r.dir, "run.test-1", Preset::Running, "run.test", 1700000000);
  vekra_test::preset(r.dir, "save.test-1", Preset::Saving, "save.test", 1700000000);
  Json run = only("run.test-1"), save = only("save.test-1");
  EXPECT_EQ(run["state"], "running");
  EXPECT_EQ(run["saving"], false);
  EXPECT_EQ(save["state"], "running");
  EXPECT_EQ(save["saving"], true);
  EXPECT_EQ(run["left"], 1);
  // Steps describe a crawl that has ended early, so a running one has none even though a page is
  // waiting.
  EXPECT_FALSE(run.contains("steps"));
}

// The counts must follow the check library and not the raw rows, so the test installs a small
// library with an alias, a guess and a retired check.
TEST(Crawls, RetiredGuessedAndAliasChecksAsTheLibraryCountsThem) {
  state_test::Runs r;
  auto data = vekra_test::fresh_dir("checks-data");
  core::fs::write_atomic(data / "library.json", R"({"aliases": {"OLD": "P"},
      "checks": {"P": {"title": "P"}, "Q": {"title": "Q"}, "G": {"title": "G", "guess": true}}})");
  core::fs::write_atomic(data / "retired.json", R"({"ids": ["R"]})");
  // The library is global to the process. It has to be loaded before the crawl is listed, and is
  // loaded again without this folder right afterwards, so later tests do not see these checks.
  vekra_library::init(data);
  auto f = finished(r.dir, "lib");
  f.pages("https://a.test/", 2, 990);
  f.exec("CREATE TABLE findings(check_id TEXT, url TEXT, evidence TEXT, severity TEXT)");
  f.exec("CREATE TABLE checks_run(check_id TEXT, state TEXT, needs TEXT)");
  f.exec("CREATE TABLE tickets(key TEXT, check_id TEXT, state TEXT)");
  f.exec("INSERT INTO checks_run VALUES('P', 'flagged', ''), ('OLD', 'flagged', ''), ('Q', 'flagged', ''),"
         "('G', 'flagged', ''), ('R', 'flagged', '')");
  // Of these seven rows three count. OLD on u1 repeats what P already flags there, and the rows of
  // G and R fall away.
  f.exec("INSERT INTO findings VALUES('P', 'u1', '', ''), ('OLD', 'u1', '', ''), ('OLD', 'u2', '', ''),"
         "('Q', 'u1', '', ''), ('G', 'u1', '', ''), ('R', 'u1', '', ''), ('R', 'u2', '', '')");
  f.exec("INSERT INTO tickets VALUES('k1', 'P', 'open'), ('k2', 'G', 'open'), ('k3', 'R', 'open'), ('k4', 'Q', 'closed')");
  f.close();
  Json rec = only("lib");
  vekra_library::init();
  // Retired R is hidden on the read-only connection; the guess G is left
  // out; OLD folds into P and adds only the URL P does not flag.
  EXPECT_EQ(rec["findings"], 3);  // P u1, P u2 (from OLD), Q u1
  // Five checks were run: OLD merges into P, and G and R are left out, which leaves P and Q.
  EXPECT_EQ(rec["checks"], 2);    // P, Q
  EXPECT_EQ(rec["flagged"], 2);
  EXPECT_EQ(rec["tickets"], 2);   // P and Q: R retired, G a guess
  EXPECT_EQ(rec["open"], 1);
  // Nothing was written to the crawl database.
  auto db = core::sqlite::open_ro(f.db_path().string());
  // Counts views stored in the file's own schema. A temporary view belongs to its connection,
  // stands in another table and would be gone by now.
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM sqlite_master WHERE type='view'"), 0);
}

}  // namespace
