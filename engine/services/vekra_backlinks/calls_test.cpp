// call and the four provider operations against loopback stand-ins.
#include <gtest/gtest.h>

#include <regex>

#include "core/errors.h"
#include "tests/fakes/backlinks.h"
#include "tests/farm/test_server.h"
#include "vekra_backlinks/vekra_backlinks.h"

namespace {

using core::Json;
namespace bl = vekra_backlinks;
namespace h = vekra_test::farm::handlers;
using vekra_test::farm::Exchange;
using vekra_test::farm::TestServer;

// A client whose waits are written down instead of slept.
struct Waits {
  // Seconds of each wait, in order, so a test can check both how many waits there were and how
  // long each was. The client's sleep captures `this`, so the Waits must outlive the client it
  // hands out.
  std::vector<double> seen;
  bl::Client client(const std::string& base = "") {
    bl::Client c;
    // One base serves all four providers. Tests of `call` itself leave it empty, because `call`
    // takes a whole URL and doesn't read the endpoints.
    c.endpoints = {base, base, base, base};
    // `call` sleeps for real only when this function is unset. A case that waits 5 and then 10
    // seconds would otherwise take 15.
    c.sleep = [this](double s) { seen.push_back(s); };
    return c;
  }
};

// The stop's sentence, or "" when fn returned.
template <class F>
std::string stop_of(F&& fn) {
  // Only ExitRequest is caught, so another exception leaves here and fails the test. A stop
  // without a message also gives "", the same as a normal return.
  try {
    fn();
  } catch (const core::ExitRequest& e) {
    return e.message.value_or("");
  }
  return "";
}

TEST(BacklinkCall, BuildsGetsAndPostsWithTheirHeaders) {
  TestServer s;
  s.on("/x", h::status(200, "ok", {{"Content-Type", "application/json"}}));
  Waits w;
  const auto c = w.client();
  EXPECT_EQ(bl::call(c, s.url("127.0.0.1", "/x?a=1")), "ok");
  // An empty object is still data: the optional holds a value, so this is a POST with the body {},
  // unlike the GET above.
  EXPECT_EQ(bl::call(c, s.url("127.0.0.1", "/x"), Json::object()), "ok");
  EXPECT_EQ(bl::call(c, s.url("127.0.0.1", "/x"), Json{{"q", "\xC3\xA9"}}, {{"Accept", "text/csv"}, {"X-K", "v"}}),
            "ok");
  const auto r = s.requests("/x");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].method, "GET");
  EXPECT_EQ(r[0].headers.get("Accept"), "application/json");
  EXPECT_FALSE(r[0].headers.has("Content-Type"));
  EXPECT_EQ(r[0].body, "");
  EXPECT_EQ(r[1].method, "POST");
  EXPECT_EQ(r[1].headers.get("Content-Type"), "application/json");
  EXPECT_EQ(r[1].body, "{}");
  // The caller's headers are set after the defaults, so text/csv replaces application/json.
  // Reading all values shows that the default isn't sent beside it.
  EXPECT_EQ(r[2].headers.get_all("Accept"), std::vector<std::string>{"text/csv"});
  EXPECT_EQ(r[2].headers.get("X-K"), "v");
  EXPECT_EQ(r[2].body, R"({"q": "\u00e9"})");
  EXPECT_TRUE(w.seen.empty());
}

TEST(BacklinkCall, RetriesWaitsAndStops) {
  // Longer than the 300 characters a message keeps, so the cut shows.
  const std::string long_body(350, 'x');
  std::string accented;
  // 320 letters of two bytes each. Cut at 300 characters, 600 bytes remain; a cut at 300 bytes
  // would leave only 150 letters.
  for (int i = 0; i < 320; ++i) accented += "\xC3\xA9";
  struct Case {
    const char* name;
    // Answers in the order of the requests. The last one is repeated when more requests come,
    // which is how a single 503 serves all three attempts.
    std::vector<vekra_test::farm::Handler> steps;
    // Each invalid byte comes back as its own U+FFFD, so \xff\xfe turns into two of them.
    std::string text;  // the returned text, when no stop
    std::string stop;
    // After a retried status the wait is 5 * (attempt + 1): 5, then 10. The third attempt is the
    // last, so there is no wait of 15. A Retry-After of 1 still leaves the first wait at 5.
    std::vector<double> waits;
    // One more than the number of waits in each row, since a wait is followed by exactly one new
    // request.
    int requests;
  } cases[] = {
      {"429, 503, then 200",
       {h::status(429, "slow down"), h::status(503, "busy"), h::status(200, "third")},
       "third",
       "",
       {5, 10},
       3},
      {"503 three times", {h::status(503, "busy now")}, "", "503 from 127.0.0.1: busy now", {5, 10}, 3},
      {"404 at once", {h::status(404, "no such page")}, "", "404 from 127.0.0.1: no such page", {}, 1},
      {"a 500 and then a 401",
       {h::status(500, "oops"), h::status(401, "refused")},
       "",
       "401 from 127.0.0.1: refused",
       {5},
       2},
      {"401 with a long body",
       {h::status(401, long_body)},
       "",
       "401 from 127.0.0.1: " + long_body.substr(0, 300),
       {},
       1},
      {"the body's first 300 characters, not bytes",
       {h::status(402, accented)},
       "",
       "402 from 127.0.0.1: " + accented.substr(0, 600),
       {},
       1},
      {"invalid UTF-8", {h::status(200, "a\xff\xfe b")}, "a\xEF\xBF\xBD\xEF\xBF\xBD b", "", {}, 1},
      {"Retry-After changes no wait", {h::retry_after(429, "1"), h::status(200, "ok")}, "ok", "", {5}, 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A new server for each case, so its hit count starts at zero and the sequence at its first
    // step.
    TestServer s;
    s.on("/p", h::sequence(k.steps));
    Waits w;
    std::string got;
    // `got` is assigned only when `call` returns. After a stop it stays empty, which is what the
    // rows with a stop expect as text.
    const std::string stop = stop_of([&] { got = bl::call(w.client(), s.url("127.0.0.1", "/p?key=SECRET")); });
    EXPECT_EQ(stop, k.stop);
    EXPECT_EQ(got, k.text);
    EXPECT_EQ(w.seen, k.waits);
    EXPECT_EQ(s.hits("/p"), k.requests);
    // The key sits in the query of the URL, and a stop for a status names the host alone.
    EXPECT_EQ(stop.find("SECRET"), std::string::npos);
  }
}

TEST(BacklinkCall, NoAnswerWaitsFiveSecondsTwice) {
  TestServer s;
  s.on("/held", [](Exchange& ex) { ex.hold(); });
  Waits w;
  // 0.2 seconds is both the connect and the read time-out, so the three attempts against the held
  // request end quickly. The first {} is an absent body, which keeps this a GET.
  const std::string stop = stop_of([&] { bl::call(w.client(), s.url("127.0.0.1", "/held?key=SECRET"), {}, {}, 0.2); });
  EXPECT_TRUE(stop.starts_with("no answer from 127.0.0.1: ")) << stop;
  EXPECT_EQ(stop.find("SECRET"), std::string::npos) << stop;
  // Without an answer the wait is a flat 5 seconds each time; only a retried status makes it grow
  // to 10.
  EXPECT_EQ(w.seen, (std::vector<double>{5, 5}));
  EXPECT_EQ(s.hits("/held"), 3);

  // A port nobody listens on; the host written in capitals, with a login.
  int port;
  {
    TestServer gone;
    // Taken while the server still lives; the end of this block frees the port, and connecting to
    // it then fails.
    port = gone.port();
  }
  Waits w2;
  const std::string refused =
      stop_of([&] { bl::call(w2.client(), "http://user:pw@LOCALHOST:" + std::to_string(port) + "/x?key=SECRET"); });
  // The message gives the host in lower case, without login or port, and goes on with the client's
  // description, from which the URL and its query were taken out.
  EXPECT_TRUE(refused.starts_with("no answer from localhost: ")) << refused;
  EXPECT_EQ(w2.seen, (std::vector<double>{5, 5}));
}

TEST(BacklinkCall, TheHostIsShownLowerCaseWithoutItsPort) {
  TestServer s;
  s.on("/p", h::status(403, "no"));
  Waits w;
  const std::string url = "http://LocalHost:" + std::to_string(s.port()) + "/p";
  EXPECT_EQ(stop_of([&] { bl::call(w.client(), url); }), "403 from localhost: no");
}

TEST(BacklinkCall, OtherFailuresAreTheClientsOwnWithoutTheUrl) {
  // A reset connection and a reply that isn't HTTP both reach the server, and neither kind is
  // among those `call` takes for no answer. It therefore rethrows them at once as a core::Error
  // instead of retrying or making a stop of them.
  for (const auto& handler : {h::reset(), h::raw("SSH-2.0-not-http\r\n\r\n")}) {
    TestServer s;
    s.on("/r", handler);
    Waits w;
    try {
      bl::call(w.client(), s.url("127.0.0.1", "/r?key=SECRET"));
      ADD_FAILURE() << "no failure";
    } catch (const core::ExitRequest&) {
      ADD_FAILURE() << "a stop";
    } catch (const core::Error& e) {
      // The kind survives the rethrow, so a caller can still tell the failures apart; only the
      // description is rewritten.
      EXPECT_FALSE(e.kind().empty());
      EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(w.seen.empty());
    // One hit and no wait: the request wasn't repeated.
    EXPECT_EQ(s.hits("/r"), 1);
  }
}

TEST(BacklinkEndpoints, MovedToLoopbackOrHttpsOnly) {
  const auto e = bl::endpoints_from({{"VEKRA_MOZ_ENDPOINT", "http://127.0.0.1:8123/ignored/path"},
                                     {"VEKRA_AHREFS_ENDPOINT", "https://ahrefs.example:9443"},
                                     {"VEKRA_SEMRUSH_ENDPOINT", ""}});
  // Only scheme, host and port are kept, because the operations add their own paths; /ignored/path
  // is dropped.
  EXPECT_EQ(e.moz, "http://127.0.0.1:8123");
  EXPECT_EQ(e.ahrefs, "https://ahrefs.example:9443");
  // An empty variable counts as unset and leaves the built-in address in place.
  EXPECT_EQ(e.semrush, bl::Endpoints{}.semrush);
  // Plain http is accepted for the loopback address above but refused for another host, since the
  // provider key would travel unencrypted.
  const std::string stop = stop_of([] {
    bl::endpoints_from({{"VEKRA_MAJESTIC_ENDPOINT", "http://majestic.example"}});
  });
  EXPECT_TRUE(stop.starts_with("VEKRA_MAJESTIC_ENDPOINT must be an https:// address")) << stop;
}

// ---- the provider operations --------------------------------------------------------

const std::vector<std::string> PAGES = {"https://site.test/a b", "https://site.test/x:y/"};

// One fake serves all four providers; for each the raw request is checked and then the figures
// read from the answer. The two pages hold a space, a colon and a trailing slash, so the encoding
// shows: JSON bodies carry them as they are, while in a query the space becomes + and the colon
// %3A.
TEST(BacklinkProviders, SendTheirRequestsAsTheServicesTakeThem) {
  vekra_test::fakes::Backlinks f("the-key");
  Waits w;
  const auto c = w.client(f.base());

  const auto a = bl::ahrefs(c, "the-key", PAGES);
  auto r = f.server().requests("/v3/batch-analysis/batch-analysis");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].method, "POST");
  EXPECT_EQ(r[0].headers.get("Authorization"), "Bearer the-key");
  EXPECT_EQ(
      r[0].body,
      R"({"select": ["url", "url_rating", "backlinks", "refdomains"], "targets": [{"url": "https://site.test/a b", )"
      R"("mode": "exact", "protocol": "both"}, {"url": "https://site.test/x:y/", "mode": "exact", "protocol": )"
      R"("both"}], "output": "json"})");
  EXPECT_EQ(a.at(PAGES[1]), (Json{{"rating", 1}, {"refdomains", 2}, {"backlinks", 3}}));

  const auto m = bl::majestic(c, "the-key", PAGES);
  r = f.server().requests("/api/json");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].method, "GET");
  EXPECT_EQ(r[0].query,
            "app_api_key=the-key&cmd=GetIndexItemInfo&items=2&datasource=fresh&item0=https%3A%2F%2Fsite.test%2Fa+b&"
            "item1=https%3A%2F%2Fsite.test%2Fx%3Ay%2F");
  EXPECT_EQ(r[0].body, "");
  // Compared as text, so the order of the fields is checked along with their values.
  EXPECT_EQ(m.at(PAGES[0]).dump(), R"({"rating":1,"citation_flow":2,"refdomains":2,"backlinks":3})");

  // Called twice so that there are two request ids to compare; each request must have its own.
  bl::moz(c, "the-key", PAGES);
  const auto z = bl::moz(c, "the-key", {PAGES[0]});
  r = f.server().requests("/jsonrpc");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].headers.get("x-moz-token"), "the-key");
  const Json one = Json::parse(r[0].body), two = Json::parse(r[1].body);
  // The form of a version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (const Json* b : {&one, &two}) EXPECT_TRUE(std::regex_match((*b)["id"].get<std::string>(), v4)) << (*b)["id"];
  EXPECT_NE(one["id"], two["id"]);
  EXPECT_EQ(one["jsonrpc"], "2.0");
  EXPECT_EQ(one["method"], "data.site.metrics.fetch.multiple");
  EXPECT_EQ(one["params"].dump(), R"({"data":{"site_queries":[{"query":"https://site.test/a b","scope":"url"},)"
                                  R"({"query":"https://site.test/x:y/","scope":"url"}]}})");
  EXPECT_EQ(z.at(PAGES[0]).dump(), R"({"rating":1,"domain_authority":40,"spam_score":1,"refdomains":2,"backlinks":3})");

  // From here on the fake knows no page whose URL ends in a slash, which is the second of PAGES,
  // and has 7, 8 and 9 for the others.
  f.known([](const std::string& u) -> std::optional<vekra_test::fakes::Backlinks::Figures> {
    if (u.ends_with("/")) return std::nullopt;
    return vekra_test::fakes::Backlinks::Figures{7, 8, 9};
  });
  const auto sm = bl::semrush(c, "the-key", PAGES);
  r = f.server().requests("/analytics/v1/");
  // Two requests for two pages: this provider is asked page by page, where the other three took
  // both pages in one request.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].query,
            "key=the-key&type=backlinks_overview&target=https%3A%2F%2Fsite.test%2Fa+b&target_type=url&"
            "export_columns=ascore%2Ctotal%2Cdomains_num");
  EXPECT_EQ(sm.at(PAGES[0]), (Json{{"rating", 7}, {"refdomains", 8}, {"backlinks", 9}}));
  // "Nothing found" is an answer about the page, so it gives a record of zeros and not a missing
  // one.
  EXPECT_EQ(sm.at(PAGES[1]), (Json{{"rating", 0}, {"refdomains", 0}, {"backlinks", 0}}));  // NOTHING FOUND
  EXPECT_TRUE(w.seen.empty());
}

TEST(BacklinkProviders, ReadTheirAnswersAndErrors) {
  const std::vector<std::string> two = {"https://s.test/1", "https://s.test/2"};
  struct Case {
    const char* name;
    const char* provider;
    std::string path;
    // Semrush uses one body per page; the others answer for both pages at once. A lone Semrush
    // body is repeated for the second page.
    std::vector<std::string> bodies;  // one per request
    // A figure the answer lacks is null, while a page without an entry has no record at all.
    // Ahrefs entries are matched by position: the target named "other" lands under the first URL,
    // and a third target for two pages is dropped. Majestic records go by the echoed item, here
    // with a slash that wasn't asked for. Semrush turns an empty or absent column into 0, so the
    // row 5;6 under error;total gives 6 backlinks and zeros.
    Json want;                        // the records by URL, when no stop
    // A provider's own message is cut to 200 characters, so 250 or 230 letters come back as 200.
    // "?" marks an answer on which the parser itself throws. For Semrush only ERROR in capitals at
    // the very start is a refusal; after a blank or in lower case it's read as CSV.
    std::string stop;
  } cases[] = {
      {"ahrefs with fewer targets",
       "ahrefs",
       "/v3/batch-analysis/batch-analysis",
       {R"({"targets": [{"url": "other", "url_rating": 5.5, "refdomains": 1}]})"},
       {{"https://s.test/1", {{"rating", 5.5}, {"refdomains", 1}, {"backlinks", nullptr}}}},
       ""},
      {"ahrefs with more targets",
       "ahrefs",
       "/v3/batch-analysis/batch-analysis",
       {R"({"targets": [{}, {"url_rating": 2}, {"url_rating": 3}]})"},
       {{"https://s.test/1", {{"rating", nullptr}, {"refdomains", nullptr}, {"backlinks", nullptr}}},
        {"https://s.test/2", {{"rating", 2}, {"refdomains", nullptr}, {"backlinks", nullptr}}}},
       ""},
      {"ahrefs without targets",
       "ahrefs",
       "/v3/batch-analysis/batch-analysis",
       {R"({"targets": null})"},
       Json::object(),
       ""},
      {"ahrefs with a list for an answer", "ahrefs", "/v3/batch-analysis/batch-analysis", {"[]"}, nullptr, "?"},
      {"majestic without a code, an echoed item and an empty one",
       "majestic",
       "/api/json",
       {R"({"DataTables": {"Results": {"Data": [{"Item": "https://s.test/2/", "TrustFlow": 9}, {"Item": ""}]}}})"},
       {{"https://s.test/2/",
         {{"rating", 9}, {"citation_flow", nullptr}, {"refdomains", nullptr}, {"backlinks", nullptr}}}},
       ""},
      {"majestic's code OK with empty levels",
       "majestic",
       "/api/json",
       {R"({"Code": "OK", "DataTables": {}})"},
       Json::object(),
       ""},
      {"majestic's refusal",
       "majestic",
       "/api/json",
       {R"({"Code": "InsufficientCredits", "ErrorMessage": ")" + std::string(250, 'm') + R"("})"},
       nullptr,
       "Majestic: InsufficientCredits: " + std::string(200, 'm')},
      {"majestic's code without a message", "majestic", "/api/json", {R"({"Code": 7})"}, nullptr, "Majestic: 7: "},
      {"moz with an empty error and a result without metrics",
       "moz",
       "/jsonrpc",
       {R"({"error": {}, "result": {"results_by_site": [{}]}})"},
       {{"https://s.test/1",
         {{"rating", nullptr},
          {"domain_authority", nullptr},
          {"spam_score", nullptr},
          {"refdomains", nullptr},
          {"backlinks", nullptr}}}},
       ""},
      {"moz's error message",
       "moz",
       "/jsonrpc",
       {R"({"error": {"code": -1, "message": ")" + std::string(230, 'e') + R"("}})"},
       nullptr,
       "Moz: " + std::string(200, 'e')},
      {"moz's error without a message",
       "moz",
       "/jsonrpc",
       {R"({"error": "quota spent"})"},
       nullptr,
       "Moz: quota spent"},
      {"semrush: ERROR after a blank is a CSV header line alone",
       "semrush",
       "/analytics/v1/",
       {"  ERROR 132 :: API UNITS BALANCE IS ZERO\n"},
       Json::object(),
       ""},
      {"semrush's error line",
       "semrush",
       "/analytics/v1/",
       {"ERROR 132 :: API UNITS BALANCE IS ZERO\n"},
       nullptr,
       "Semrush: ERROR 132 :: API UNITS BALANCE IS ZERO"},
      {"semrush: nothing found in lower case, then a header alone",
       "semrush",
       "/analytics/v1/",
       {"ERROR 50 :: nothing found", "ascore;total;domains_num\n"},
       {{"https://s.test/1", {{"rating", 0}, {"refdomains", 0}, {"backlinks", 0}}}},
       ""},
      {"semrush: an empty ascore, then 'error' in lower case read as CSV",
       "semrush",
       "/analytics/v1/",
       {"ascore;total;domains_num\r\n;12; 4 \r\n", "error;total\n\n5;6\n"},
       {{"https://s.test/1", {{"rating", 0}, {"refdomains", 4}, {"backlinks", 12}}},
        {"https://s.test/2", {{"rating", 0}, {"refdomains", 0}, {"backlinks", 6}}}},
       ""},
      {"semrush: a figure that is no number", "semrush", "/analytics/v1/", {"ascore;total\nx;1\n"}, nullptr, "?"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TestServer s;
    std::vector<vekra_test::farm::Handler> steps;
    for (const auto& b : k.bodies) steps.push_back(h::status(200, b, {{"Content-Type", "application/json"}}));
    s.on(k.path, h::sequence(steps));
    Waits w;
    const auto c = w.client("http://127.0.0.1:" + std::to_string(s.port()));
    bl::Metrics got;
    std::string stop, other;
    try {
      got = bl::FETCH(k.provider)(c, "k", two);
    } catch (const core::ExitRequest& e) {
      stop = e.message.value_or("");
    } catch (const std::exception& e) {
      other = e.what();
    }
    // The wording of that error isn't compared, only that there was one. `got` was never filled,
    // so the rest of the loop is skipped.
    if (k.stop == "?") {  // the parser's own error
      EXPECT_FALSE(other.empty()) << "no parser error";
      continue;
    }
    EXPECT_EQ(stop, k.stop);
    EXPECT_TRUE(other.empty()) << other;
    if (k.stop.empty()) {
      // The asked URLs go in first, in their own order, and then whatever else came back. This
      // keeps the comparison independent of the order in Metrics and still shows a record under an
      // unexpected URL, such as Majestic's echoed one.
      Json have = Json::object();
      for (const auto& u : two)
        if (got.count(u)) have[u] = got.at(u);
      for (const auto& [u, rec] : got)
        if (!have.contains(u)) have[u] = rec;
      EXPECT_EQ(have, k.want);
    }
  }
}

}  // namespace
