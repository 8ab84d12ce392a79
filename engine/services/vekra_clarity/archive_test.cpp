/*
 * Tests the daily archive by running pulls against a fake Clarity and then comparing the files on
 * disk, the returned JSON and the requests the fake recorded. Each test builds its own World,
 * which carries the clock, the stored tokens, the data folder and the fake service. Moving w.now
 * changes the day the code sees, and queued faults make chosen requests fail. Expected texts are
 * compared whole in many places, so member order and number format count as well as values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "core/fs.h"
#include "vekra_clarity/clarity_test_support.h"

namespace {

using clarity_test::day_at;
using clarity_test::Json;
using clarity_test::World;
using vekra_test::fakes::Clarity;
using vekra_test::fakes::Reply;
namespace vc = vekra_clarity;
namespace fs = std::filesystem;

// Sorted, because the directory iterator promises no order. It throws when the folder does not
// exist, so callers use it after a successful pull.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Query strings in the order the fake recorded them, so a test can check the span and dimensions
// of successive exports.
std::vector<std::string> days_asked(const Clarity& c) {
  std::vector<std::string> out;
  for (const auto& r : c.exports()) out.push_back(r.query);
  return out;
}

Json file_json(const fs::path& p) { return Json::parse(core::fs::read_file(p)); }

// Follows one site over two days: a first pull, a repeat on the same day, a pull on the next day
// and a forced one.
TEST(ClarityPull, TheFirstPullAsksForThreeDaysAndLaterOnesForOne) {
  World w;
  w.connect("site.test");
  w.clarity.answer(Clarity::blocks_for("https://site.test", 4));
  w.clarity.by_device(Clarity::blocks_for("https://site.test", 4, true));
  w.clarity.citations(Json::parse(R"([{"pageUrl": "https://site.test/p1", "citations": 2}])"));
  // The host is spelled differently from the connected one on purpose; token, folder and result
  // must all come out as site.test.
  const Json first = vc::pull(w.sv, "www.Site.test");
  EXPECT_EQ(
      core::json::dumps(first),
      R"({"ok": true, "host": "site.test", "pages": 4, "days": 3, "capped": false, "ai": {"cited": 1, "bots": 0, )"
      R"("said": {"bots": "no AI bot requests (Bot Activity needs a CDN connected in Clarity, Settings, AI )"
      R"J(Visibility)"}}})J");
  // The first pull covers three days, so its file carries the -3d suffix, and the AI answer lies
  // beside it.
  EXPECT_EQ(names_in(w.site_dir()), (std::vector<std::string>{"2026-03-10-3d.json", "ai.json"}));
  const Json day = file_json(w.site_dir() / "2026-03-10-3d.json");
  EXPECT_EQ(day["date"], "2026-03-10");
  EXPECT_EQ(day["days"], 3);
  EXPECT_EQ(day["pulled_at"], day_at(0));
  // Four pages with two devices each.
  EXPECT_EQ(day["devices"].size(), 8u);
  EXPECT_EQ(day["rows"], 12);
  EXPECT_TRUE(day["fields"].contains("Traffic"));
  // The same day: answered from the archive, Clarity not asked.
  EXPECT_EQ(core::json::dumps(vc::pull(w.sv, "site.test")), R"({"ok": true, "host": "site.test", "already": true})");
  // Still the two exports of the first pull, by URL and by URL and device; the repeat added none.
  EXPECT_EQ(w.clarity.exports().size(), 2u);
  w.now = day_at(1);
  // The record of the day before is now in the archive, so one day is enough.
  EXPECT_EQ(vc::pull(w.sv, "site.test")["days"], 1);
  // 50000 seconds into the day is 13:53:20 UTC, still 2026-03-11, so an unforced pull would answer
  // "already".
  w.now = day_at(1, 50000);
  EXPECT_EQ(vc::pull(w.sv, "site.test", true)["days"], 1);  // forced: replaces that day's file
  EXPECT_EQ(days_asked(w.clarity),
            (std::vector<std::string>{"numOfDays=3&dimension1=URL", "numOfDays=3&dimension1=URL&dimension2=Device",
                                      "numOfDays=1&dimension1=URL", "numOfDays=1&dimension1=URL&dimension2=Device",
                                      "numOfDays=1&dimension1=URL", "numOfDays=1&dimension1=URL&dimension2=Device"}));
  // The forced pull wrote to the same name, so no fourth file appears; the new pulled_at below
  // shows that the content changed.
  EXPECT_EQ(names_in(w.site_dir()), (std::vector<std::string>{"2026-03-10-3d.json", "2026-03-11.json", "ai.json"}));
  EXPECT_EQ(file_json(w.site_dir() / "2026-03-11.json")["pulled_at"], day_at(1, 50000));
}

TEST(ClarityPull, TheDayIsTheUtcDay) {
  World w;
  const char* old = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("TZ", "Etc/GMT+6", 1);  // six hours behind UTC
  ::tzset();
  // 5.5 hours after midnight UTC on 2026-03-11; code that used local time would still say
  // 2026-03-10.
  w.now = day_at(1, 5.5 * 3600);  // 23:30 there on 2026-03-10
  EXPECT_EQ(vc::today_text(w.sv), "2026-03-11");
  // The time zone belongs to the whole process, so it is put back for the tests that run
  // afterwards.
  if (old) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

// Separates the two export requests: losing the first ends the pull, losing the second costs the
// per-device figures and nothing else.
TEST(ClarityPull, AFailedExportWritesNothingAndAFailedDeviceAnswerOnlyLosesDevices) {
  World w;
  w.connect("site.test");
  w.clarity.answer(Clarity::blocks_for("https://site.test", 2));
  // One queued reply, so it meets the first export of the pull.
  w.clarity.fault("/export", {Reply::of(429)});
  try {
    vc::pull(w.sv, "site.test");
    FAIL() << "no error";
  } catch (const vc::ClarityError& e) {
    EXPECT_EQ(std::string(e.what()), vc::SAID[3].second);
  }
  // The folder is created at the first write, and the failed pull never got that far, nor to the
  // AI lists.
  EXPECT_FALSE(fs::exists(w.site_dir()));
  EXPECT_TRUE(w.clarity.ai_requests("/citations/pages").empty());
  // The replies are used in order: the good answer goes to the request by URL, the 500 to the one
  // by device.
  w.clarity.fault("/export",
                  {Reply::of(200, core::json::dumps(Clarity::blocks_for("https://site.test", 2))), Reply::of(500)});
  EXPECT_EQ(vc::pull(w.sv, "site.test")["pages"], 2);
  // An empty object rather than a missing member, so readers of a record can rely on "devices"
  // being there.
  EXPECT_EQ(file_json(w.site_dir() / "2026-03-10-3d.json")["devices"], Json::object());
}

// Calls keep directly, without a pull, to reach row counts and hosts that the fake's usual answers
// do not give.
TEST(ClarityKeep, RowsCappedAndPagesOfTheSite) {
  World w;
  auto answer = [](int rows, const std::string& site) {
    Json info = Json::array();
    for (int i = 0; i < rows; ++i) info.push_back(Json{{"URL", site + "/p" + std::to_string(i)}, {"sessions", 1}});
    // The bare string stands for a malformed block; it must add no row, or 999 would turn into
    // 1000.
    return Json::array({Json{{"metricName", "Traffic"}, {"information", info}}, "odd"});
  };
  // The two sides of the limit: 999 rows are not capped, 1000 are.
  EXPECT_EQ(vc::keep(w.sv, "site.test", answer(999, "https://site.test"))["capped"], false);
  const Json capped = vc::keep(w.sv, "site.test", answer(1000, "https://site.test"));
  EXPECT_EQ(capped["rows"], 1000);
  EXPECT_EQ(capped["capped"], true);
  // Pages all on another host are kept; devices only of the site.
  const Json other = vc::keep(w.sv, "site.test", answer(3, "https://other.test"), 2, 5.0, "test",
                              Clarity::blocks_for("https://other.test", 1, true));
  EXPECT_EQ(other["pages"].size(), 3u);
  EXPECT_EQ(other["devices"], Json::object());
  EXPECT_EQ(other["pulled_at"], 5.0);
  EXPECT_EQ(other["source"], "test");
  // A span other than one day goes into the name, here -2d.
  EXPECT_TRUE(fs::exists(w.site_dir() / "2026-03-10-2d.json"));
  const Json www = vc::keep(w.sv, "www.site.test", answer(1, "https://site.test"), 1, std::nullopt, "api",
                            Clarity::blocks_for("https://www.site.test", 1, true));
  EXPECT_EQ(www["devices"].size(), 2u);  // a leading www. lies on the site either way
}

// Of the files laid out here, just the record that keep wrote may come back from the archive.
TEST(ClarityArchive, OnlyDayFilesAreReadAndOddOnesArePassedOver) {
  World w;
  // Even an empty answer makes a dated record, which is the one readable file of this test.
  vc::keep(w.sv, "site.test", Json::array());
  const fs::path d = w.site_dir();
  // The first three are turned away by name: two start with a letter and one does not end in
  // .json. The other four pass that filter and fail in read_day, for broken JSON, an array, a
  // missing date and a byte that is not UTF-8.
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"ai.json", "{}"},
           {"notes.json", R"({"date": "2026-03-09"})"},
           {"2026-03-09.json.bak", R"({"date": "2026-03-09"})"},
           {"2026-03-08.json", "{broken"},
           {"2026-03-07.json", "[1, 2]"},
           {"2026-03-06.json", R"({"days": 1})"},
           {"2026-03-05.json", "{\"date\": \"2026-03-05\", \"x\": \"\xFF\"}"}})
    core::fs::write_atomic(d / name, text);
  const Json a = vc::archive(w.sv, "site.test");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0]["date"], "2026-03-10");
  EXPECT_TRUE(vc::pulled_today(w.sv, "site.test"));
  // The same file no longer counts once the clock has moved to the next day.
  w.now = day_at(1);
  EXPECT_FALSE(vc::pulled_today(w.sv, "site.test"));
}

TEST(ClarityArchive, SiteKeysAndHostsThatNameNoSite) {
  const std::vector<std::pair<std::string, std::string>> keys = {{"WWW.Site.TEST:8080", "site.test"},
                                                                 {"a b.test", "a_b.test"},
                                                                 {"caf\xC3\xA9.test", "caf_.test"},
                                                                 {"x/../y", "x_.._y"}};
  for (const auto& [host, key] : keys) EXPECT_EQ(vc::site_key(host), key) << host;
  World w;
  // A project stored under the empty host must not make the empty host pullable.
  w.connect("");
  for (const char* host : {"", ".", "..", "www..", ":80"}) {
    SCOPED_TRACE(host);
    EXPECT_FALSE(vc::arch_dir(w.sv, host));
    EXPECT_EQ(vc::archive(w.sv, host), Json::array());
    EXPECT_THROW(vc::pull(w.sv, host), vc::ClarityError);
    EXPECT_THROW(vc::keep(w.sv, host, Json::array()), vc::ClarityError);
  }
  // The refusals come before any request or write, so neither an export nor the clarity folder may
  // exist.
  EXPECT_TRUE(w.clarity.exports().empty());
  EXPECT_FALSE(fs::exists(w.data / "clarity"));
}

TEST(ClarityPullAll, OneSitesFailureIsItsRecordAndTheOthersArePulled) {
  World w;
  w.clarity.answer(Clarity::blocks_for("https://a.test", 1));
  w.connect("a.test", "ka");
  // Empties what connect stored, so that the list written below is the one pull_all reads.
  w.secrets.items[std::string(vc::ITEM)].clear();
  // Five entries give four results, because the one with an empty host is skipped without a
  // record.
  Json list = Json::parse(R"([
    {"name": "A", "key": "ka", "host": "a.test"},
    {"name": "none", "key": "kn", "host": ""},
    {"name": "refused", "key": "unknown", "host": "b.test"},
    {"name": "unwritable", "key": "ka", "host": "c.test"},
    {"name": "odd answer", "key": "ka", "host": "d.test"}])");
  ASSERT_TRUE(vc::tokens_write(w.sv, list));
  // c.test's archive folder cannot be made: a file stands in its place.
  fs::create_directories(w.data / "clarity");
  // pull for c.test gets its answers and then fails at the write, which is an error other than
  // ClarityError; pull_all must catch that kind too.
  core::fs::write_atomic(w.data / "clarity" / "c.test", "x");
  const Json out = vc::pull_all(w.sv);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0]["ok"], true);
  // The key "unknown" is not one the fake accepts, so the record carries the sentence for a
  // refused key.
  EXPECT_EQ(core::json::dumps(out[1]),
            R"({"ok": false, "host": "b.test", "error": ")" + std::string(vc::SAID[0].second) + "\"}");
  EXPECT_EQ(out[2]["ok"], false);
  EXPECT_EQ(out[2]["host"], "c.test");
  EXPECT_EQ(out[3]["ok"], true);  // pulled after the failures
}

// Mixes two good pages with a number as a block, an "information" that is no list, and an address
// that cannot be parsed. The pull must still succeed with the two pages.
TEST(ClarityPullAll, AnOddAnswerCostsOnlyItsBlocks) {
  World w;
  w.connect("a.test", "ka");
  Json odd = Clarity::blocks_for("https://a.test", 2);
  odd.push_back(42);
  odd.push_back(Json{{"metricName", "Traffic"}, {"information", true}});
  odd.push_back(
      Json{{"metricName", "Traffic"}, {"information", Json::array({Json{{"URL", "https://[bad"}, {"sessions", 1}}})}});
  w.clarity.answer(odd);
  const Json out = vc::pull_all(w.sv);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["pages"], 2);
}

// Checks the request bodies as sent, then the file, then two ways of having nothing kept.
TEST(ClarityAiPull, TheRangeAndTheKeptAnswer) {
  World w;
  w.connect("site.test");
  w.clarity.citations(Json::parse(R"([{"pageUrl": "https://site.test/a", "citations": 2}])"));
  w.clarity.bots(Json::parse(R"([{"path": "/a", "count": 3}])"));
  const Json s = vc::ai_pull(w.sv, "site.test", "tok-1");
  EXPECT_EQ(core::json::dumps(s), R"({"cited": 1, "bots": 1, "said": {}})");
  // The default range is 28 days: from 2026-03-10 back to 2026-02-10, with the time of day
  // unchanged.
  const Json c = Json::parse(w.clarity.ai_requests("/citations/pages")[0].body);
  EXPECT_EQ(core::json::dumps(c["filters"]),
            R"({"date": {"start": "2026-02-10T10:15:30.000Z", "end": "2026-03-10T10:15:30.000Z"}})");
  // The bot list takes the same range without ".000Z", plus its bot type.
  const Json b = Json::parse(w.clarity.ai_requests("/bot-activity/paths")[0].body);
  EXPECT_EQ(core::json::dumps(b["filters"]),
            R"({"date": {"start": "2026-02-10T10:15:30", "end": "2026-03-10T10:15:30"}, "botType": "AIBots"})");
  const Json kept = vc::ai_kept(w.sv, "site.test");
  EXPECT_EQ(kept["from"], "2026-02-10");
  EXPECT_EQ(kept["to"], "2026-03-10");
  EXPECT_EQ(kept["pulled_at"], day_at(0));
  EXPECT_EQ(vc::ai_kept(w.sv, "never.test"), Json::object());
  // A broken file must read like a missing one, as an empty object and not an error.
  core::fs::write_atomic(w.site_dir() / "ai.json", "{broken");
  EXPECT_EQ(vc::ai_kept(w.sv, "site.test"), Json::object());
}

// A refused list keeps what the last pull read of it; with both refused the
// file stays as it was.
TEST(ClarityAiPull, AFailedListKeepsItsEarlierEntries) {
  World w;
  w.connect("site.test");
  w.clarity.citations(Json::parse(R"([{"pageUrl": "https://site.test/a", "citations": 2}])"));
  w.clarity.bots(Json::parse(R"([{"path": "/a", "count": 3}])"));
  vc::ai_pull(w.sv, "site.test", "tok-1");
  w.now = day_at(1);
  // The second day's bot answer differs from the first, so the test can tell replaced entries from
  // carried-over ones.
  w.clarity.bots(Json::parse(R"([{"path": "/b", "count": 1}])"));
  w.clarity.fault("/citations/pages", {Reply::of(429)});
  const Json s = vc::ai_pull(w.sv, "site.test", "tok-1");
  EXPECT_EQ(s["said"]["citations"], vc::SAID[3].second);
  Json kept = vc::ai_kept(w.sv, "site.test");
  // The citations are those of the first day; counts are summed as doubles, hence 2.0.
  EXPECT_EQ(core::json::dumps(kept["cited"]), R"({"https://site.test/a": {"citations": 2.0}})");
  EXPECT_EQ(core::json::dumps(kept["bots"]), R"({"/b": {"requests": 1.0}})");
  const std::string before = core::fs::read_file(w.site_dir() / "ai.json");
  w.now = day_at(2);
  w.clarity.fault("/citations/pages", {Reply::of(429)});
  // The body matters: a 403 mentioning "verify" is reported as an unverified domain and not with
  // the general sentence for that status.
  w.clarity.fault("/bot-activity/paths", {Reply::of(403, "verify the domain")});
  const Json both = vc::ai_pull(w.sv, "site.test", "tok-1");
  // The counts returned are those of the kept entries, though both requests failed.
  EXPECT_EQ(both["cited"], 1);
  EXPECT_TRUE(both["said"]["bots"].get<std::string>().find("not verified") != std::string::npos);
  // Compared as text, so a changed pulled_at alone would fail the test.
  EXPECT_EQ(core::fs::read_file(w.site_dir() / "ai.json"), before);
}

// Two pulls of one site at once spend one day's requests, not two.
TEST(ClarityPull, TwoPullsAtOnceAskClarityOnce) {
  World w;
  w.connect("site.test");
  w.clarity.answer(Clarity::blocks_for("https://site.test", 1));
  Json a, b;
  // Whichever thread gets the site's lock first does the asking; the other waits and then finds
  // today's record.
  std::thread t1([&] { a = vc::pull(w.sv, "site.test"); });
  std::thread t2([&] { b = vc::pull(w.sv, "site.test"); });
  t1.join();
  t2.join();
  EXPECT_EQ(w.clarity.exports().size(), 2u);  // one pull: by URL, and by URL and device
  // Exactly one of the two answers says "already"; which one is left to the scheduler.
  EXPECT_NE(a.contains("already"), b.contains("already"));
}

}  // namespace
