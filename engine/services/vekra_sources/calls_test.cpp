// The frame, the JSON caller and the source rows store.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/fs.h"
#include "core/time.h"
#include "tests/farm/test_server.h"
#include "vekra_sources/sources_test_support.h"

namespace {

using namespace sources_test;
using vekra_sources::Calls;

// A transport that plays answers in order and counts its calls.
struct Script {
  std::vector<std::function<Json()>> steps;
  int calls = 0;
  // The transport holds a pointer to this Script, so the Script has to stay in place while a Calls
  // uses it.
  vekra_sources::Transport bind() {
    return [this](const std::string&, const std::optional<Json>&, const vekra_sources::Headers&) {
      // The last step repeats once the others are used up, so a single step answers every try. The
      // list must not be empty: size() - 1 would wrap round and the index would run past the end.
      auto& s = steps[std::min<size_t>(calls, steps.size() - 1)];
      // Counted before the step runs, so a step that throws or hangs is counted as well.
      ++calls;
      return s();
    };
  }
};

Json status(int code) { return vekra_sources::error_answer(code, "refused"); }

// Three tries give two pauses, 2 x 3^0 = 2 and 2 x 3^1 = 6, because the last try returns before
// pausing. The cases without an explicit limit rely on the default number of tries.
TEST(Calls, RetriesPausesAndWhatComesBack) {
  struct Case {
    const char* name;
    std::vector<std::function<Json()>> steps;
    int tries_made;
    std::vector<double> pauses;
    Json code;  // null: a good answer
    // Left empty where the text is not checked, as for malformed JSON, whose wording is the
    // parser's.
    std::string message;
  };
  // A list, a refused connection and malformed JSON all become the code "no answer", which is in
  // the retry set, hence three tries each. 404 and "time limit" are outside it and end the
  // question at once.
  const std::vector<Case> cases = {
      {"503 three times", {[] { return status(503); }}, 3, {2, 6}, 503, "refused"},
      {"404 once", {[] { return status(404); }}, 1, {}, 404, "refused"},
      {"a list is no answer", {[] { return Json::array({1}); }}, 3, {2, 6}, "no answer", "no JSON in the answer"},
      {"an empty object is an answer", {[] { return Json::object(); }}, 1, {}, Json(), ""},
      {"503 then good",
       {[] { return status(503); },
        [] {
          return Json{{"rows", 1}};
        }},
       2,
       {2},
       Json(),
       ""},
      {"a refused connection",
       {[]() -> Json { throw core::Error("ConnectError", "Connection refused"); }},
       3,
       {2, 6},
       "no answer",
       "Connection refused"},
      {"malformed JSON", {[]() -> Json { return core::json::parse("{x"); }}, 3, {2, 6}, "no answer", ""},
      {"429 is retried, time limit is not",
       {[] { return status(429); }, [] { return vekra_sources::error_answer("time limit", "t"); }},
       2,
       {2},
       "time limit",
       "t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script s{c.steps};
    std::vector<double> pauses;
    // The pause only notes its seconds, so the test can compare them and does not sleep through
    // them.
    Calls calls({.http = s.bind(), .pause = [&](double p) { pauses.push_back(p); }});
    auto a = calls.json("q", "http://127.0.0.1:9/x");
    // An assertion that stops the test, because the lines below dereference the answer.
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(s.calls, c.tries_made);
    EXPECT_EQ(pauses, c.pauses);
    if (c.code.is_null()) {
      EXPECT_FALSE(a->contains("error"));
    } else {
      EXPECT_EQ((*a)["error"]["code"], c.code);
      if (!c.message.empty()) {
        EXPECT_EQ((*a)["error"]["message"], c.message);
      }
    }
  }
}

// Each try sleeps 1.5 s against a limit of 0.2 s. The time-out is a network failure to the caller,
// so it turns into "no answer" and is retried.
TEST(Calls, ATryPastItsLimitIsNoAnswerAndAskedAgain) {
  Script s{{[] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return Json::object();
  }}};
  Calls calls({.http = s.bind(), .wait = 0.2, .tries = 2, .pause = [](double) {}});
  auto a = calls.json("q", "u");
  // The script counts before it sleeps, so both tries show although neither has finished its
  // sleep.
  EXPECT_EQ(s.calls, 2);
  EXPECT_EQ((*a)["error"]["code"], "no answer");
  EXPECT_EQ((*a)["error"]["message"], "no whole answer in 0.2 s");
}

// The worker's exception crosses back to the calling thread, and json rethrows whatever is_network
// does not accept, so a programming error is not hidden as "no answer".
TEST(Calls, AFailureOfAnotherKindReachesTheCaller) {
  Script s{{[]() -> Json { throw std::logic_error("a bug in the transport"); }}};
  Calls calls({.http = s.bind(), .pause = [](double) {}});
  EXPECT_THROW(calls.json("q", "u"), std::logic_error);
}

// The deadline is set at construction: 100 + 1 = 101. The first try runs at 100, the pause of 2
// moves the clock to 102, and the look before the second try ends the question.
TEST(Calls, TheBudgetIsLookedAtBeforeEachTry) {
  double now = 100;
  Script s{{[] { return status(503); }}};
  std::vector<double> pauses;
  Calls calls({.http = s.bind(),
               .budget = 1,
               .pause =
                   [&](double p) {
                     pauses.push_back(p);
                     now += p;  // the pause spends the budget
                   },
               .clock = [&] { return now; }});
  auto first = calls.json("a", "u");  // asked at once, then the deadline passes during the pause
  EXPECT_EQ(s.calls, 1);
  EXPECT_EQ((*first)["error"]["code"], 503);  // the last try's answer
  // This question has no earlier answer to hand back, so it gets the "time limit" error instead.
  auto later = calls.json("b", "u");
  EXPECT_EQ(s.calls, 1);  // not sent
  Json want = vekra_sources::error_answer("time limit", "the step's time was up: not asked");
  EXPECT_EQ(*later, want);
  EXPECT_TRUE(calls.out_of_time());
  // A budget of 0 sets no deadline.
  Calls none({.http = s.bind(), .budget = 0, .clock = [&] { return now + 1e9; }});
  // With no deadline stored, even a clock 1e9 seconds ahead does not run out.
  EXPECT_FALSE(none.out_of_time());
}

TEST(Calls, ReplayAnswersFromTheFolderAndSendsNothing) {
  auto dir = vekra_test::fresh_dir("replay");
  core::fs::write_atomic(dir / "gsc-page-0.json", "[1, 2]");
  Script s{{[] { return Json::object(); }}};
  Calls calls({.recorded = dir.string(), .http = s.bind(), .budget = 1, .clock = [] { return 1e9; }});
  // A recording is returned as parsed, even a list, which a live answer would have turned into "no
  // answer".
  EXPECT_EQ(*calls.json("gsc-page-0", "u"), Json::array({1, 2}));
  // A transport of the caller's own means no token is asked for.
  EXPECT_FALSE(calls.own_transport());
  EXPECT_TRUE(Calls().own_transport());
  // A question without a recording gives no value at all, not an error object, so callers can tell
  // the two apart.
  EXPECT_FALSE(calls.json("gsc-page-25000", "u").has_value());
  EXPECT_EQ(s.calls, 0);
  core::fs::write_atomic(dir / "bad.json", "{");
  // A broken recording throws to the caller; the turning of parse errors into "no answer" belongs
  // to live tries only.
  EXPECT_THROW(calls.json("bad", "u"), core::json::ParseError);
}

TEST(Calls, TheBuiltInTransportReadsErrorBodies) {
  vekra_test::farm::TestServer srv;
  // The body ends in half a UTF-8 character. Error text is cut to its first 300 bytes before it is
  // made valid, so that byte is gone by then and exactly 300 x remain.
  srv.on("/long", vekra_test::farm::handlers::status(404, std::string(1000, 'x') + "\xC3", {}));
  srv.on("/ok", vekra_test::farm::handlers::status(200, "{\"a\": 1}", {{"Content-Type", "application/json"}}));
  auto err = Calls::_http(srv.url("127.0.0.1", "/long"), std::nullopt, {});
  EXPECT_EQ(err["error"]["code"], 404);
  EXPECT_EQ(err["error"]["message"].get<std::string>(), std::string(300, 'x'));
  // Passing a body is what makes the request a POST; the call above passes none and is a GET.
  auto ok = Calls::_http(srv.url("127.0.0.1", "/ok"), Json{{"q", "\xC3\xA9"}}, {{"Authorization", "Bearer t"}});
  EXPECT_EQ(ok, (Json{{"a", 1}}));
  auto r = srv.requests("/ok").at(0);
  EXPECT_EQ(r.method, "POST");
  // Pins the bytes sent: non-ASCII is escaped and a space follows the colon.
  EXPECT_EQ(r.body, "{\"q\": \"\\u00e9\"}");
  EXPECT_EQ(r.headers.get("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(r.headers.get("Authorization").value_or(""), "Bearer t");
}

TEST(Bounded, ValuesFailuresAndTheLimit) {
  EXPECT_EQ(vekra_sources::bounded([] { return Json(7); }, 5), Json(7));
  // A null result is a value like any other and must not be taken for a time-out.
  EXPECT_TRUE(vekra_sources::bounded([] { return Json(); }, 5).is_null());
  EXPECT_THROW(vekra_sources::bounded([]() -> Json { throw std::invalid_argument("bad value"); }, 5),
               std::invalid_argument);
  try {
    vekra_sources::bounded(
        [] {
          std::this_thread::sleep_for(std::chrono::seconds(2));
          return Json(1);
        },
        0.5);
    FAIL() << "no time-out";
  } catch (const vekra_sources::GoogleTimeout& e) {
    EXPECT_STREQ(e.what(), "no whole answer in 0.5 s");
    // Calls::json depends on this: a time-out that is_network did not accept would be rethrown
    // instead of retried.
    EXPECT_TRUE(vekra_sources::is_network(e));
  }
  EXPECT_EQ(vekra_sources::timeout_text(60), "no whole answer in 60 s");
  // Numbers keep six significant digits, as with %g, so 60 has no decimals and 1234567 turns to
  // exponent form.
  EXPECT_EQ(vekra_sources::timeout_text(1234567), "no whole answer in 1.23457e+06 s");
  EXPECT_EQ(vekra_sources::socket_timeout(60), 30);
  EXPECT_EQ(vekra_sources::socket_timeout(10), 10);
}

// Runs in a forked child because the thing tested is the end of a process. If exit waited for the
// worker, the child would last the full 60 s and leave the "worker-ended" file.
TEST(Bounded, AnAbandonedWorkerNeverKeepsTheProcessAlive) {
  auto marks = vekra_test::fresh_dir("bounded-exit");
  pid_t pid = ::fork();
  if (pid == 0) {
    try {
      vekra_sources::bounded(
          [marks] {
            std::this_thread::sleep_for(std::chrono::seconds(60));
            core::fs::write_atomic(marks / "worker-ended", "");
            return Json();
          },
          0.5);
    } catch (const vekra_sources::GoogleTimeout&) {
      // The child reports through files, since its memory is separate and a failed expectation
      // there would not reach the parent's test run.
      core::fs::write_atomic(marks / "timed-out", "");
    }
    // std::exit runs static destructors and exit handlers, so one that waited for the worker would
    // be noticed here; _exit would skip them.
    std::exit(0);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  EXPECT_EQ(WEXITSTATUS(st), 0);
  // Proves the child got to its end through the time-out, not by some other way out.
  EXPECT_TRUE(fs::exists(marks / "timed-out"));
  EXPECT_FALSE(fs::exists(marks / "worker-ended"));  // the process ended while the worker slept
}

TEST(Frame, ConstantsAndEndpoints) {
  EXPECT_TRUE(vekra_sources::in_retry(429));
  EXPECT_TRUE(vekra_sources::in_retry("no answer"));
  // The type counts too: the number 429 is retried, the text "429" is not.
  EXPECT_FALSE(vekra_sources::in_retry("429"));
  EXPECT_FALSE(vekra_sources::in_retry("time limit"));
  ASSERT_EQ(vekra_sources::DFS_KINDS().size(), 8u);
  EXPECT_EQ(vekra_sources::DFS_KINDS().back().second, "Google searches with the AI Overview, 3 per tracked search");
  // The script as the first crawls were written with it, byte for byte.
  EXPECT_EQ(vekra_sources::SCHEMA(),
            "\n"
            "CREATE TABLE IF NOT EXISTS source_rows(source TEXT, kind TEXT, key TEXT, data TEXT, fetched_at REAL);\n"
            "CREATE INDEX IF NOT EXISTS source_rows_kind ON source_rows(source, kind, key);\n"
            "CREATE TABLE IF NOT EXISTS source_pages(url TEXT, source TEXT);\n");

  auto e = vekra_sources::endpoints_from({{"VEKRA_GSC_ENDPOINT", "http://127.0.0.1:8123"},
                                          {"VEKRA_GA4_ENDPOINT", "https://ga.example.test:444"},
                                          {"VEKRA_BING_ENDPOINT", "http://[::1]:9"}});
  // Only the scheme, host and port are replaced; the path and its placeholders stay, because the
  // callers fill them in by name.
  EXPECT_EQ(e.gsc, "http://127.0.0.1:8123/webmasters/v3/sites/{site}/searchAnalytics/query");
  EXPECT_EQ(e.ga4, "https://ga.example.test:444/v1beta/properties/{prop}:runReport");
  EXPECT_EQ(e.bing, "http://[::1]:9/webmaster/api.svc/json/{method}?siteUrl={site}&apikey={key}");
  // An endpoint without a variable keeps its default.
  EXPECT_EQ(e.inspect, vekra_sources::Endpoints{}.inspect);
  for (const char* bad : {"http://example.test", "http://localhost:80", "ftp://127.0.0.1", "http://128.0.0.1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(vekra_sources::endpoints_from({{"VEKRA_GOOGLE_TOKEN_ENDPOINT", bad}}), core::ExitRequest);
  }
}

TEST(Rows, NamesAndPeriods) {
  const std::pair<std::string, std::string> safe_cases[] = {
      {"/blog/My Post!/", "blog-My-Post"},
      {"/a%20b", "a-20b"},
      {"\xC3\xA9/x", "x"},
      {"", ""},
      {std::string(100, 'a'), std::string(80, 'a')},
      {std::string(79, 'b') + "!c", std::string(79, 'b')},
  };
  // Runs of other characters become one "-", and the ends are trimmed. The last case shows the
  // trim comes after the cut at 80: 79 b's and "-" fill the 80, then the "-" goes.
  for (const auto& [in, want] : safe_cases) EXPECT_EQ(vekra_sources::safe(in), want) << in;
  const std::pair<const char*, const char*> names[] = {
      {"https://site.test/", "home"},     {"https://site.test", "home"},
      {"https://site.test/?q=1", "home"}, {"https://site.test/blog/my-post/?x=1#f", "blog-my-post"},
      {"plain text", "plain-text"},
  };
  for (auto [in, want] : names) EXPECT_EQ(vekra_sources::page_name(in), want) << in;
  vekra_sources::Day d{2025, 3, 10};
  // The period ends two days before the given day and counts both ends: 9 to 28 February is 20
  // days, 1 to 8 March is 8, together 28.
  EXPECT_EQ(vekra_sources::dates(28, d), std::make_pair(std::string("2025-02-09"), std::string("2025-03-08")));
  EXPECT_EQ(vekra_sources::dates(1, d), std::make_pair(std::string("2025-03-08"), std::string("2025-03-08")));
  // In the leap year 2024, two days before 1 March is 28 February; 28 + 31 + 31 days back from
  // there reach 1 December.
  EXPECT_EQ(vekra_sources::dates(90, vekra_sources::Day{2024, 3, 1}).first, "2023-12-01");
}

TEST(Rows, StoredForms) {
  auto dir = vekra_test::fresh_dir("rows");
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string(), true);
  // Made by hand because SCHEMA creates only the source tables, while setting and site_of need
  // this one.
  db.exec("CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT)");
  db.exec(vekra_sources::SCHEMA());
  // Without a start address stored, site_of throws and does not return an empty site.
  EXPECT_THROW(vekra_sources::site_of(db), core::Error);
  vekra_sources::put(db, "gsc", "page", "https://site.test/\xC3\xA9", Json{{"clicks", 3}, {"ctr", 0.5}});
  // The same row again on purpose: put does not replace, so two rows are expected below, and a
  // puller has to clear its kind first.
  vekra_sources::put(db, "gsc", "page", "https://site.test/\xC3\xA9", Json{{"clicks", 3}, {"ctr", 0.5}});
  vekra_sources::setting(db, vekra_crawldb::settings::SOURCE_GSC, "one");
  vekra_sources::setting(db, vekra_crawldb::settings::SOURCE_GSC, "two");
  vekra_sources::setting(db, vekra_crawldb::settings::START, "https://site.test/");
  vekra_sources::commit(db);
  auto rows = db.query("SELECT key, data, fetched_at FROM source_rows");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(std::get<std::string>(rows[0][1]), "{\"clicks\": 3, \"ctr\": 0.5}");
  EXPECT_NEAR(std::get<double>(rows[0][2]), core::time::now(), 60);
  // Settings, unlike source rows, are overwritten: the second value for the key is the one that
  // stays.
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='source_gsc'"), "two");
  EXPECT_EQ(vekra_sources::site_of(db), "https://site.test/");
}

}  // namespace
