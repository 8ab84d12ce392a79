// Schedule records, the `schedule` word and its answer, over a data folder
// of the test's own and a stand-in systemctl.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/schedule/schedule.h"
#include "app/bridge/schedule/schedule_test_support.h"
#include "app/bridge/schedule/timing.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/time.h"
#include "tests/support/test_env.h"

namespace {

using bridge::schedule::schedules;
using core::Json;
namespace fs = std::filesystem;
using namespace sched_test;

// The local zone of these tests.
struct Chicago : Zone {
  // Naming the zone fixes the offset between the wall times written in these tests and the seconds
  // they compare: UTC-6 in January, whatever the machine is set to.
  Chicago() : Zone("America/Chicago") {}
};

// Sets the five fields the tests need and leaves the rest of the Civil at its defaults.
core::time::Civil wall(int y, int mo, int d, int h, int mi) {
  core::time::Civil c;
  c.year = y, c.month = mo, c.day = d, c.hour = h, c.minute = mi;
  return c;
}
// Reads the wall time in the zone that TZ names at the moment of the call, so a Chicago must be
// alive first. In that zone 2026-01-05 10:00 is 16:00 UTC, or 1767628800 seconds.
double at(int y, int mo, int d, int h, int mi) { return *core::time::from_local(wall(y, mo, d, h, mi)); }

// A data folder, a stand-in systemctl and a Word whose clock the test sets.
struct Fixture {
  // Stays ahead of `clock`: members are built in the order of declaration, and the initializer of
  // `clock` calls at(), which needs the zone already set. Being first, it is also undone last.
  Chicago zone;
  // From here until the fixture goes, PATH holds nothing but the tools' folder, so a program
  // started by bare name is found there or not at all.
  Tools tools{"sched-tools"};
  // The fresh folder is the parent. `data` itself does not exist yet, which lets a test check that
  // an action created nothing.
  fs::path data = vekra_test::fresh_dir("sched-data") / "data";
  fs::path home = vekra_test::fresh_dir("sched-home");
  // Takes its value from `home`, so it has to be declared after it. With XDG_CONFIG_HOME unset
  // below, the unit files land in `home`/.config/systemd/user.
  EnvVar home_var{"HOME", home.string()};
  EnvVar xdg{"XDG_CONFIG_HOME", std::nullopt};
  // Unset, so that the job is managed as usual; tests of the other case set it again in an inner
  // scope.
  EnvVar no_launchd{"VEKRA_NO_LAUNCHD", std::nullopt};
  EnvVar appimage{"APPIMAGE", std::nullopt};
  // The tests count from this moment: with a daily 06:00 rule today's run has passed and the next
  // one is at 06:00 on the 6th.
  double clock = at(2026, 1, 5, 10, 0);  // a Monday
  Json jobs = Json::array();
  std::vector<std::pair<pid_t, int>> signals;
  int started = 0;
  // Its callbacks, set below, hold `this`, so the fixture has to stay where it was built. The
  // EnvVar members cannot be copied, which keeps the whole fixture from being copied too.
  bridge::schedule::Word w;

  Fixture() {
    tools.add("systemctl");
    w.agent.data = data.string();
    w.agent.program = vekra_test::engine_bin();
    w.agent.home = fs::path(vekra_test::engine_bin()).parent_path().string();
    w.agent.ctl_timeout = 5;
    // Reads `jobs` at the time of the call, so a test may fill it after the fixture is built. The
    // same goes for `clock` below.
    w.running = [this] { return jobs; };
    // Records the group and the signal and sends nothing, so a made-up group number in a test can
    // hit no process.
    w.signal = [this](pid_t g, int s) { signals.emplace_back(g, s); };
    w.start_run = [this] { ++started; };
    w.now = [this] { return clock; };
  }
  Json call(const std::string& action, const std::string& arg = "", const std::string& body = "") {
    return schedules(action, arg, body, w);
  }
  // Parses the file itself and does not go through load(), which may re-align a record and write
  // it back.
  Json stored() { return core::json::parse(core::fs::read_file(data / "schedules.json")); }
  // Turns an ExitRequest into its message and gives a fixed text when nothing was thrown, so a
  // missing refusal shows up as a plain mismatch. An exception of another type passes through and
  // fails the test. The body comes before the argument here, the reverse of call().
  std::string refusal(const std::string& action, const std::string& body, const std::string& arg = "") {
    try {
      call(action, arg, body);
    } catch (const core::ExitRequest& e) {
      return e.what();
    }
    return "(no refusal)";
  }
};

// The URL has a port so that the tests can see it kept in the record's host. The fixed id lets
// later calls name the record.
const char* DAILY = R"({"url":"http://127.0.0.1:8080/","every":"daily","time":"06:00","id":"a"})";

// Several bodies break more than one rule, and the message tells which check came first: `every`,
// then the time, then the URL, then the id. The URL and id cases use "7:05", so an hour of one
// digit passes the time check while "7:5" does not.
TEST(ScheduleWord, PutRefusesInTheOrderOfItsChecks) {
  Fixture f;
  struct Case {
    const char* name;
    const char* body;
    const char* says;
  } cases[] = {
      {"every first, though all three are bad", R"({"every":"hourly","time":"x","url":"ftp://a"})",
       "choose daily, weekly, every N weeks or monthly"},
      {"no every", R"({"time":"06:00","url":"http://a/"})", "choose daily, weekly, every N weeks or monthly"},
      {"one digit after the colon", R"({"every":"daily","time":"7:5","url":"http://a/"})",
       "choose a time, for example 06:00"},
      {"no colon", R"({"every":"daily","time":"07","url":"http://a/"})", "choose a time, for example 06:00"},
      {"hour past 23", R"({"every":"daily","time":"25:00","url":"http://a/"})",
       "choose a time of day from 00:00 to 23:59, for example 06:00"},
      {"minute past 59", R"({"every":"daily","time":"23:60","url":"http://a/"})",
       "choose a time of day from 00:00 to 23:59, for example 06:00"},
      {"a bad time before a bad url", R"({"every":"daily","time":"24:00","url":"ftp://a/"})",
       "choose a time of day from 00:00 to 23:59, for example 06:00"},
      {"another scheme", R"({"every":"daily","time":"7:05","url":"ftp://a/"})",
       "the start URL must begin with http:// or https://"},
      {"nothing after the slashes", R"({"every":"daily","time":"7:05","url":"http://"})",
       "the start URL must begin with http:// or https://"},
      {"a port but no host", R"({"every":"daily","time":"7:05","url":"http://:8080"})",
       "the start URL must begin with http:// or https://"},
      {"an id that is no plain name", R"({"every":"daily","time":"7:05","url":"http://a/","id":"a/b:c"})",
       "a schedule id is 1 to 64 letters, digits, \"_\" or \"-\""},
  };
  // The cases share one fixture, so the two checks after the loop cover them all: a single put
  // that got as far as writing or calling systemctl would show there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.refusal("put", c.body), c.says);
  }
  EXPECT_FALSE(fs::exists(f.data / "schedules.json")) << "a refused put writes nothing";
  EXPECT_TRUE(f.tools.calls().empty()) << "nor touches the job";
}

TEST(ScheduleWord, PutWritesTheRecordInstallsTheJobAndAnswersTheNextTime) {
  Fixture f;
  Json a = f.call("put", "", DAILY);
  ASSERT_EQ(a["schedules"].size(), 1u);
  const Json& r = a["schedules"][0];
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.items()) keys.push_back(k);
  // Compares the names as a sequence, so the order of the members counts as well as their
  // presence. A new member of the record has to be added here at its place.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "host", "url", "every", "day", "time", "args", "label", "on",
                                            "notify", "kind", "audit", "last", "created", "n", "anchor", "next"}));
  // The clock stands at 10:00 on the 5th, so a daily 06:00 gives the 6th.
  EXPECT_EQ(r["next"], at(2026, 1, 6, 6, 0)) << "06:00 has passed today";
  EXPECT_EQ(r["host"], "127.0.0.1:8080");
  EXPECT_EQ(a["agent"], (Json{{"installed", true}, {"error", ""}}));
  // The order matters to systemd: it has to reload before it can enable a unit file that was just
  // written.
  EXPECT_EQ(f.tools.calls(),
            (std::vector<std::string>{"--user daemon-reload", "--user enable --now vekra-scheduler.timer"}));
  EXPECT_TRUE(fs::exists(f.home / ".config/systemd/user/vekra-scheduler.timer"));
  // Formatting the parsed file again must give the same bytes, so the file on disk is in the form
  // that file_text() writes.
  EXPECT_EQ(core::fs::read_file(f.data / "schedules.json"), bridge::schedule::file_text(f.stored()));

  // Deleting the last record removes the job and its units.
  f.tools.clear();
  // The id comes as the argument here, while postpone and skip take it in the body.
  a = f.call("delete", "a");
  EXPECT_TRUE(a["schedules"].empty());
  EXPECT_EQ(a["agent"], (Json{{"installed", false}}));
  // The reverse of the installation: the timer is disabled while systemd still knows its unit, and
  // the reload comes after that.
  EXPECT_EQ(f.tools.calls(),
            (std::vector<std::string>{"--user disable --now vekra-scheduler.timer", "--user daemon-reload"}));
  EXPECT_FALSE(fs::exists(f.home / ".config/systemd/user/vekra-scheduler.timer"));
  EXPECT_FALSE(fs::exists(f.home / ".config/systemd/user/vekra-scheduler.service"));
}

// A put with a known id takes the old record out and appends the new one, so a, b becomes b, a.
// What belongs to the schedule's history stays (`created`, `last`), and what belonged to the old
// timing goes (`skipped`, `moved`).
TEST(ScheduleWord, PutOfAKnownIdKeepsCreatedAndLastAndMovesItLast) {
  Fixture f;
  f.call("put", "", DAILY);
  f.call("put", "", R"({"url":"http://b.test/","every":"daily","time":"07:00","id":"b"})");
  Json list = f.stored();
  // These members are written straight to the file, since a put does not fill them in with such
  // values.
  list[0]["last"] = {{"ok", true}};
  list[0]["skipped"] = {1.0};
  list[0]["moved"] = {{"to", 5}};
  bridge::schedule::write_list(f.data / "schedules.json", list);
  const double created = list[0]["created"].get<double>();
  // Moves the clock so that a `created` taken afresh would differ from the kept one by 100
  // seconds.
  f.clock += 100;
  f.call("put", "", R"({"url":"http://127.0.0.1:8080/","every":"daily","time":"08:00","id":"a"})");
  list = f.stored();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["id"], "a");
  EXPECT_EQ(list[1]["created"], created);
  EXPECT_EQ(list[1]["last"], (Json{{"ok", true}}));
  EXPECT_FALSE(list[1].contains("skipped"));
  EXPECT_FALSE(list[1].contains("moved"));
}

// Calls build_record() directly, without the word. The bodies name no time of day, and a record is
// built from them all the same.
TEST(ScheduleRecords, BuildingARecordCleansAndBoundsTheRequest) {
  Chicago zone;
  const double now = at(2026, 1, 5, 10, 0);
  // Numbers out of range are moved to the nearest bound: n 20 becomes 12, a cap of 0.1 becomes 0.5
  // and one of 80 becomes 50. A zero cap or compUrls gives the default instead, 3.0 or 500. A null
  // `on` means off, while a missing one means on.
  struct Case {
    const char* name;
    const char* body;
    // The one member of the built record that the case compares; the others are not looked at,
    // except the id.
    const char* member;
    Json want;
  } cases[] = {
      {"args led by another URL", R"({"url":"http://a/","every":"daily","args":["http://b/","--max","9"]})", "args",
       Json::array({"http://a/", "--max", "9"})},
      {"empty args", R"({"url":"http://a/","every":"daily","args":[]})", "args", Json::array({"http://a/"})},
      {"a label with runs of blanks", R"({"url":"http://a/","every":"daily","label":"  a   b\nc  "})", "label",
       "a b c"},
      {"a label of 100",
       R"({"url":"http://a/","every":"daily","label":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"})",
       "label", std::string(80, 'x')},
      {"n 1", R"({"url":"http://a/","every":"daily","n":1})", "n", 2},
      {"n 0", R"({"url":"http://a/","every":"daily","n":0})", "n", 2},
      {"n 20", R"({"url":"http://a/","every":"daily","n":20})", "n", 12},
      {"on null", R"({"url":"http://a/","every":"daily","on":null})", "on", false},
      {"on missing", R"({"url":"http://a/","every":"daily"})", "on", true},
      {"an odd kind", R"({"url":"http://a/","every":"daily","kind":"GSC"})", "kind", "crawl"},
      {"an empty audit", R"({"url":"http://a/","every":"daily","audit":{}})", "audit", nullptr},
      {"audit bounds", R"({"url":"http://a/","every":"daily","audit":{"cap":0.1,"compUrls":10,"x":1}})", "audit",
       Json{{"comps", Json::array()}, {"secondary", Json::array()}, {"cap", 0.5}, {"market", true}, {"compUrls", 50}}},
      {"audit defaults", R"({"url":"http://a/","every":"daily","audit":{"cap":0,"compUrls":0,"market":0}})", "audit",
       Json{
           {"comps", Json::array()}, {"secondary", Json::array()}, {"cap", 3.0}, {"market", false}, {"compUrls", 500}}},
      {"audit tops", R"({"url":"http://a/","every":"daily","audit":{"cap":80,"compUrls":9000}})", "audit",
       Json{{"comps", Json::array()},
            {"secondary", Json::array()},
            {"cap", 50.0},
            {"market", true},
            {"compUrls", 5000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The null pointer says there is no earlier record to take values from. The last argument
    // supplies the end of the id, which makes the id predictable.
    Json r =
        bridge::schedule::build_record(core::json::parse(c.body), nullptr, now, [] { return std::string("beef"); });
    EXPECT_EQ(r[c.member], c.want);
    // The id is "s", the time in milliseconds and the supplied ending: 1767628800 seconds gives
    // 1767628800000, then "beef".
    EXPECT_EQ(r["id"], "s1767628800000beef");
  }
  Json many = core::json::parse(R"({"url":"http://a/","every":"daily","audit":{"comps":[]}})");
  // Sixteen entries, one more than is kept, with the first of them 130 characters long. The result
  // shows both limits at once: 15 entries, and the long one cut to 120.
  for (int i = 0; i < 16; ++i) many["audit"]["comps"].push_back(i == 0 ? std::string(130, 'c') : std::to_string(i));
  Json r = bridge::schedule::build_record(many, nullptr, now);
  EXPECT_EQ(r["audit"]["comps"].size(), 15u);
  EXPECT_EQ(r["audit"]["comps"][0], std::string(120, 'c'));
  // A `day` that is no number is an error and is not replaced by a default, unlike the odd values
  // in the table above.
  EXPECT_THROW(bridge::schedule::build_record(core::json::parse(R"({"url":"http://a/","every":"daily","day":"x"})"),
                                              nullptr, now),
               core::Error);
}

// The anchor fixes which weeks a series of every n weeks falls in. Building it again from the
// earlier record keeps that phase when the time of day changes, and starts a new one when n
// changes from 3 to 4.
TEST(ScheduleRecords, AWeeksSeriesKeepsItsAnchorOnlyWhileEveryAndNStay) {
  Chicago zone;
  const double now = at(2026, 1, 5, 10, 0);
  Json body = core::json::parse(R"({"url":"http://a/","every":"weeks","n":3,"time":"06:00","id":"w"})");
  Json first = bridge::schedule::build_record(body, nullptr, now);
  EXPECT_EQ(first["anchor"], first["next"]) << "a new series starts at its first due time";
  // A value that no calculation from `now` would give, so finding it in a new record proves it was
  // carried over from `first`.
  first["anchor"] = 1234.0;
  body["time"] = "07:00";
  EXPECT_EQ(bridge::schedule::build_record(body, &first, now)["anchor"], 1234.0) << "a new time keeps the series";
  body["n"] = 4;
  EXPECT_NE(bridge::schedule::build_record(body, &first, now)["anchor"], 1234.0) << "a new n starts another";
}

// load() corrects a future `next` that does not fit the record's rule, as after an edit by hand. A
// `next` of 0 or in the past is left as it is, because it means a run is due and moving it would
// lose that run.
TEST(ScheduleRecords, LoadingReAlignsOnlyRecordsOffTheirRule) {
  Chicago zone;
  const double now = at(2026, 1, 5, 10, 0);
  const double six = at(2026, 1, 6, 6, 0);
  // The tolerance lies between the two near misses: 30 seconds off 06:00 stays, 90 seconds off
  // goes back to 06:00. A postponed record is off its rule on purpose and is left alone, as its
  // `moved.to` equals its `next`. Without `every` there is no rule to align to.
  struct Case {
    const char* name;
    Json rec;
    Json next_after;
  } cases[] = {
      {"due at once", {{"every", "daily"}, {"time", "06:00"}, {"next", 0}}, 0},
      {"in the past", {{"every", "daily"}, {"time", "06:00"}, {"next", now - 5000}}, now - 5000},
      {"30 s after an occurrence", {{"every", "daily"}, {"time", "06:00"}, {"next", six + 30}}, six + 30},
      {"90 s after an occurrence", {{"every", "daily"}, {"time", "06:00"}, {"next", six + 90}}, six},
      {"a rule changed by hand", {{"every", "daily"}, {"time", "09:00"}, {"next", six}}, at(2026, 1, 6, 9, 0)},
      {"postponed",
       {{"every", "daily"}, {"time", "06:00"}, {"next", six + 999}, {"moved", {{"to", six + 999}}}},
       six + 999},
      {"no every", {{"time", "06:00"}, {"next", six + 999}}, six + 999},
  };
  const fs::path file = vekra_test::fresh_dir("sched-load") / "schedules.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bridge::schedule::write_list(file, Json::array({c.rec}));
    const std::string before = core::fs::read_file(file);
    Json list = bridge::schedule::load(file, now);
    EXPECT_EQ(list[0]["next"], c.next_after);
    // Follows from the case itself: the expected `next` differs from the given one exactly where a
    // correction is wanted. Comparing the file's bytes then shows whether load() wrote it.
    const bool moved = c.rec["next"] != c.next_after;
    EXPECT_EQ(core::fs::read_file(file) != before, moved) << "the file is written back only when a record moved";
    EXPECT_EQ(bridge::schedule::read_list(file), list);
  }
  // Both kinds of unusable file must throw and not pass for an empty list: first valid JSON with a
  // `next` that is no number, then JSON that breaks off.
  core::fs::write_atomic(file, R"([{"id":"x","next":"soon"}])");
  EXPECT_THROW(bridge::schedule::load(file, now), core::Error);
  core::fs::write_atomic(file, "[{");
  EXPECT_ANY_THROW(bridge::schedule::load(file, now));
}

// The limits are inclusive: 60 seconds from now is accepted and 59 refused, 31622400 seconds (366
// days of 86400) accepted and one more refused. `hours` is turned into seconds, so 0.01 makes 36
// and is too soon; with neither member the delay is one hour.
TEST(ScheduleWord, PostponeAcceptsAMinuteToAYear) {
  Fixture f;
  f.call("put", "", DAILY);
  const double now = f.clock;
  struct Case {
    const char* name;
    // `until` may be a number or a string holding one; the 366 days case sends the string.
    std::string body;
    std::optional<double> to;  // none: refused
    const char* says;
  } cases[] = {
      {"59 s", R"({"id":"a","until":)" + core::json::float_repr(now + 59) + "}", std::nullopt,
       "choose a time later than now"},
      {"36 s as hours", R"({"id":"a","hours":0.01})", std::nullopt, "choose a time later than now"},
      {"60 s", R"({"id":"a","until":)" + core::json::float_repr(now + 60) + "}", now + 60, ""},
      {"one hour by default", R"({"id":"a"})", now + 3600, ""},
      {"366 days", R"({"id":"a","until":")" + core::json::float_repr(now + 31622400) + R"("})", now + 31622400, ""},
      {"366 days and a second", R"({"id":"a","until":)" + core::json::float_repr(now + 31622401) + "}", std::nullopt,
       "choose a time within a year"},
      {"no such id", R"({"id":"zz"})", std::nullopt, "no such schedule"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.to) {
      EXPECT_EQ(f.refusal("postpone", c.body), c.says);
      continue;
    }
    // The cases work on the same record one after another, and an accepted postponement replaces
    // the one before it.
    Json a = f.call("postpone", "", c.body);
    EXPECT_EQ(a["schedules"][0]["next"], *c.to);
    // `from` is read back from the file, so this checks that the answer and the file agree on it,
    // while `to` and `at` are checked against the case and the clock.
    EXPECT_EQ(a["schedules"][0]["moved"], (Json{{"from", f.stored()[0]["moved"]["from"]}, {"to", *c.to}, {"at", now}}));
  }
  EXPECT_TRUE(f.signals.empty()) << "nothing runs, nothing is signalled";
}

TEST(ScheduleWord, SkipsAreKeptAscendingAndTheTenLatestStay) {
  Fixture f;
  f.call("put", "", DAILY);
  std::vector<double> due;
  for (int i = 0; i < 11; ++i) {
    // Notes the occurrence that the next line is about to skip. The eleven skips take the 6th to
    // the 16th, which leaves the 17th as `next`.
    due.push_back(f.stored()[0]["next"].get<double>());
    f.call("skip", "", R"({"id":"a"})");
  }
  const Json rec = f.stored()[0];
  // From the second entry on: the 7th to the 16th, ten in all, with the earliest first.
  EXPECT_EQ(rec["skipped"], Json(std::vector<double>(due.begin() + 1, due.end()))) << "the 11th drops the oldest";
  EXPECT_EQ(rec["next"], at(2026, 1, 17, 6, 0)) << "eleven days skipped from the 6th";
  // A postponed record skipped: the postponement goes, the rule resumes after it.
  f.call("postpone", "", R"({"id":"a","hours":100})");
  // The postponement put the run 100 hours after the clock, at 14:00 on the 9th.
  f.call("skip", "", R"({"id":"a"})");
  EXPECT_FALSE(f.stored()[0].contains("moved"));
}

// Uses the real list of running crawls and real signals on two sleeping processes. Both job files
// name the scheduler and the schedule's host; they differ in their start time, which decides
// whether the process number can still be that of the crawl.
TEST(ScheduleWord, SkipWhileTheScheduledCrawlRunsStopsItsProcessGroup) {
  Fixture f;
  // PATH holds the tools' folder alone, so ps cannot be found by name without this link.
  f.tools.link("ps", "/bin/ps");
  f.call("put", "", DAILY);
  // A stand-in crawl of the schedule's site, started by the scheduler.
  const fs::path runs = vekra_test::fresh_dir("sched-runs");
  // The context outlives this test, so the old folder is put back on the last line. The checks in
  // between are EXPECTs, which do not leave the function early the way an ASSERT would.
  const std::string old_runs = bridge::ctx().RUNS;
  bridge::ctx().RUNS = runs.string();
  core::process::Options o;
  o.argv = {"/bin/sleep", "300"};
  o.new_group = true;
  o.stdout_to = core::process::Stream::Null;
  core::process::Child crawl(o);
  fs::create_directories(runs / "127.0.0.1_8080-1");
  core::fs::write_atomic(runs / "127.0.0.1_8080-1" / "job.json", core::json::dumps(Json{{"pid", crawl.pid()},
                                                                                        {"pgid", crawl.pgid()},
                                                                                        {"started", core::time::now()},
                                                                                        {"by", "scheduler"},
                                                                                        {"host", "127.0.0.1:8080"}}));
  // Replaces the fixture's recording stubs, for this step needs the job files to be read and the
  // signal to arrive.
  f.w.running = [] { return bridge::running(); };
  f.w.signal = [](pid_t g, int s) { core::process::signal_group(g, s); };
  // A job file from before this boot whose process number now names another
  // living process is no running crawl: nothing is signalled.
  core::process::Child other(o);
  fs::create_directories(runs / "127.0.0.1_8080-0");
  core::fs::write_atomic(runs / "127.0.0.1_8080-0" / "job.json", core::json::dumps(Json{{"pid", other.pid()},
                                                                                        {"pgid", other.pgid()},
                                                                                        {"started", 1000.0},
                                                                                        {"by", "scheduler"},
                                                                                        {"host", "127.0.0.1:8080"}}));
  // Its occurrence is due: the skip is the stop, and next stays.
  Json list = f.stored();
  // Ten seconds before the Word's clock, so the occurrence counts as due while its crawl is
  // running.
  list[0]["next"] = f.clock - 10;
  bridge::schedule::write_list(f.data / "schedules.json", list);
  Json a = f.call("skip", "", R"({"id":"a"})");
  // The answer is built after the stop: the stand-in ends at once, and an
  // ended process counts as gone even before it is reaped, so the crawl may
  // or may not be listed; the one with the recycled number never is.
  EXPECT_LE(a["running"].size(), 1u);
  for (const auto& j : a["running"]) EXPECT_EQ(j.value("run", ""), "127.0.0.1_8080-1");
  // A negative result is the number of the signal that ended the process, so this shows that it
  // was ended by SIGTERM and did not run out its 300 seconds.
  EXPECT_EQ(crawl.wait(), -SIGTERM);
  EXPECT_FALSE(other.poll()) << "a recycled process number is left alone";
  // Stopping the crawl is all this skip does: the due time is not moved on and no skipped time is
  // recorded.
  EXPECT_EQ(f.stored()[0]["next"], f.clock - 10);
  EXPECT_FALSE(f.stored()[0].contains("skipped"));
  bridge::ctx().RUNS = old_runs;
}

// Running a schedule sets its `next` to 0, which makes it due, and then asks for one run. An
// unknown id or a record that is off is refused before that, so `started` is still 0 after both.
TEST(ScheduleWord, RunMakesAnOnRecordDueAndStartsTheRunOnce) {
  Fixture f;
  f.call("put", "", DAILY);
  f.call("put", "", R"({"url":"http://b.test/","every":"daily","time":"07:00","id":"off","on":false})");
  // Forgets the systemctl calls made by the two puts, so that the list at the end holds those of
  // the run.
  f.tools.clear();
  EXPECT_EQ(f.refusal("run", "", "nope"), "no such schedule");
  EXPECT_EQ(f.refusal("run", "", "off"), "this schedule is switched off: switch it on, then run it");
  EXPECT_EQ(f.started, 0);
  Json a = f.call("run", "a");
  EXPECT_EQ(f.started, 1);
  EXPECT_EQ(a["schedules"][0]["id"], "a") << "due at once sorts first";
  EXPECT_EQ(f.stored()[0]["next"], 0);
  EXPECT_EQ(f.tools.calls(), (std::vector<std::string>{"--user is-enabled vekra-scheduler.timer",
                                                       "--user is-active vekra-scheduler.timer"}))
      << "run touches no job; the answer asks whether it is on";
}

// The window asks `due` when it opens and while it is open: where no system
// job runs the schedules, a run whose time passed while nothing ran it
// starts now instead of being dropped; where the job runs, the job starts it.
TEST(ScheduleWord, DueStartsTheRunOfAPassedScheduleOnlyWhereNoSystemJobRunsIt) {
  struct Case {
    const char* name;
    const char* enabled_code;  // is-enabled's exit code
    const char* active_code;   // is-active's exit code
    bool no_launchd;
    // Seconds added to the clock: -7 * 3600 is 03:00 today, and 20 * 3600 is 06:00 tomorrow. Zero
    // is due already.
    std::optional<double> next;  // from the clock; none: the record has no `next`
    bool on;
    std::vector<std::string> started;
  } cases[] = {
      {"no job, a run 7 hours late", "1", "0", false, -7 * 3600, true, {"a"}},
      {"the timer linked but refused its start", "0", "3", false, -60, true, {"a"}},
      {"no job, a record with no next", "1", "0", false, std::nullopt, true, {"a"}},
      {"no job, due this very second", "1", "0", false, 0, true, {"a"}},
      {"no job, the next run tomorrow at 06:00", "1", "0", false, 20 * 3600, true, {}},
      {"no job, a late run switched off", "1", "0", false, -3600, false, {}},
      {"the timer runs: it starts the late run", "0", "0", false, -3600, true, {}},
      {"the job is left to the user", "1", "0", true, -3600, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Declared after the fixture, so it is undone first and gives back the fixture's unset state
    // before the fixture restores the state from outside.
    EnvVar off("VEKRA_NO_LAUNCHD", c.no_launchd ? std::optional<std::string>("1") : std::nullopt);
    f.tools.set("code", "is-enabled", c.enabled_code);
    f.tools.set("code", "is-active", c.active_code);
    Json rec = {{"id", "a"},        {"host", "a.test"}, {"url", "http://a.test/"},
                {"every", "daily"}, {"time", "06:00"},  {"on", c.on}};
    if (c.next) rec["next"] = f.clock + *c.next;
    // The record is written without a put, so the folder has to be made here.
    fs::create_directories(f.data);
    bridge::schedule::write_list(f.data / "schedules.json", Json::array({rec}));
    const std::string before = core::fs::read_file(f.data / "schedules.json");
    Json a = f.call("due");
    std::vector<std::string> started;
    for (const auto& id : a["started"]) started.push_back(id);
    EXPECT_EQ(started, c.started);
    // Each case has a new fixture, so the count starts from 0.
    EXPECT_EQ(f.started, c.started.empty() ? 0 : 1) << "one run takes every passed record";
    EXPECT_EQ(core::fs::read_file(f.data / "schedules.json"), before) << "due writes nothing";
    EXPECT_EQ(a["schedules"].size(), 1u) << "and answers as every action does";
  }
}

TEST(ScheduleWord, TheAnswerSortsByNextAndReportsTheJob) {
  Fixture f;
  Json a = f.call("get");
  EXPECT_EQ(a, (Json{{"running", Json::array()},
                     {"schedules", Json::array()},
                     {"agent", {{"installed", true}, {"skipped", false}}},
                     {"now", f.clock}}));
  EXPECT_FALSE(fs::exists(f.data)) << "a listing creates nothing";
  f.tools.set("code", "is-enabled", "1");
  EXPECT_EQ(f.call("get")["agent"], (Json{{"installed", false}, {"skipped", false}}));
  {
    EnvVar off("VEKRA_NO_LAUNCHD", "1");
    EXPECT_EQ(f.call("get")["agent"], (Json{{"installed", false}, {"skipped", true}}));
    // The record is stored as usual and the job alone is passed over: the listing's "skipped"
    // takes the place of the "error" that a put answers with otherwise.
    EXPECT_EQ(f.call("put", "", DAILY)["agent"], (Json{{"installed", false}, {"skipped", true}}));
  }
  const double t1 = at(2026, 1, 7, 6, 0), t2 = at(2026, 1, 8, 6, 0);
  // Replaces the record from the put above. The records are out of order on purpose, and t1 and t2
  // are both occurrences of the daily 06:00 rule.
  bridge::schedule::write_list(f.data / "schedules.json",
                               Json::array({{{"id", "t2"}, {"every", "daily"}, {"time", "06:00"}, {"next", t2}},
                                            {{"id", "z"}, {"every", "daily"}, {"time", "06:00"}},
                                            {{"id", "t1"}, {"every", "daily"}, {"time", "06:00"}, {"next", t1}},
                                            {{"id", "t1b"}, {"every", "daily"}, {"time", "06:00"}, {"next", t1}}}));
  f.jobs = Json::array({{{"run", "x"}, {"scheduled", false}}, {{"run", "y"}, {"scheduled", true}}});
  a = f.call("get");
  std::vector<std::string> order;
  for (const auto& s : a["schedules"]) order.push_back(s["id"]);
  // A record without `next` sorts as the earliest. t1 and t1b are due at the same time and keep
  // the order they have in the file.
  EXPECT_EQ(order, (std::vector<std::string>{"z", "t1", "t1b", "t2"}));
  EXPECT_EQ(a["running"], Json::array({{{"run", "y"}, {"scheduled", true}}}))
      << "a crawl started by hand is not listed";
}

}  // namespace
