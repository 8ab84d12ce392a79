// The search data archive against loopback stand-ins of Search Console's
// search-analytics query, the Analytics Data API's runReport and Google's
// token endpoint, each answering from the test's tables and recording every
// body; the day is the test's own clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>

#include "app/bridge/archive/archive.h"
#include "app/bridge/archive/requests.h"
#include "app/bridge/base/base.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "core/base64.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"
#include "core/url.h"
#include "tests/farm/test_server.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bridge::archive::Env;
using core::Json;
namespace ar = bridge::archive;

// Turns a stop into its sentence so that a test can compare it. Only core::ExitRequest is caught:
// other exceptions pass through and fail the test. A stop without a message gives "", and a call
// that returns normally gives "<no stop>", which matches none of the expected sentences.
std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const core::ExitRequest& e) {
    return e.message.value_or("");
  }
  return "<no stop>";
}

// Seconds since the epoch at 12:00 UTC of the given date. Midday stays half a day away from either
// date change, so day arithmetic on this clock doesn't tip over at a boundary.
double noon(int y, int m, int d) { return static_cast<double>(core::time::days_from_civil(y, m, d)) * 86400 + 43200; }

// The stand-ins of Google's APIs speak TLS under a test CA, as the real
// ones do; the token endpoint is a plain loopback address.
struct Tls {
  // Must be declared before cert: members are built in declaration order, and cert is issued by
  // this authority.
  vekra_test::farm::TestCa ca;
  vekra_test::farm::CertFiles cert;
  Tls() : ca(vekra_test::fresh_dir("archive-ca")), cert(ca.issue("google", {"google.test"})) {}
};
// Builds the authority and its certificate on first use and hands the same pair to each World, so
// the keys are made once per test program.
Tls& tls() {
  static Tls t;
  return t;
}

// One test's private environment: folders, clock, sign-in state, connections and both servers. The
// constructor points env at the servers, the code under test sends its requests there, and
// answer() replies from the functions and faults the test has set. The closures in env and in the
// servers hold `this`, so a World must stay where it was built.
struct World {
  fs::path root;
  Env env;
  vekra_test::farm::TestServer server{tls().cert};
  vekra_test::farm::TestServer token;  // also the plain stand-in of the engine process
  // Guards faults, which a test fills while a server takes from it. The answer functions aren't
  // covered, so a test sets them before the call that makes requests.
  std::mutex mu;
  // Answers by request body; a member "status" answers that status instead.
  std::function<Json(const Json& body)> gsc = [](const Json&) { return Json::object(); };
  // The default answer has no "rows" member at all, which is how a test that only looks at request
  // bodies gets by without data.
  std::function<Json(const Json& body)> ga4 = [](const Json&) { return Json::object(); };
  std::function<std::string(const Json& body)> ga4_text;  // a whole answer as text (large pages)
  // Statuses waiting to be given, by request key. The key is the service, the dimensions joined by
  // commas and, for Search Console, the type if the body has one, as in "gsc:date:discover".
  // "gsc:*" and "ga4:*" match any request of their service. Each status is used once; a negative
  // one drops the connection.
  std::map<std::string, std::deque<int>> faults;          // "gsc:page", "ga4:date,sessionDefaultChannelGroup"
  // Many expected numbers rest on this date: the 17-month window runs from 2022-11 to 2024-03,
  // data ends on 13 March, and only February and March still count as recent.
  double clock = noon(2024, 3, 15);
  // Read at each look-up of the token, so a test can sign out and in again between two calls on
  // the same World.
  bool signed_in = true;

  explicit World(const std::string& name) : root(vekra_test::fresh_dir("archive-" + name)) {
    env.data = (root / "data").string();
    env.runs = (root / "runs").string();
    // Made here because connections(), called at the end of this constructor, writes into it. The
    // data folder isn't made, so tests can see what the archive creates itself.
    fs::create_directories(env.runs);
    // The host name must be the one the certificate was issued for, or the TLS check would refuse
    // the connection.
    const std::string base = "https://google.test:" + std::to_string(server.port());
    env.google.endpoints = vekra_sources::endpoints_from(
        {{"VEKRA_GSC_ENDPOINT", base},
         {"VEKRA_GA4_ENDPOINT", base},
         {"VEKRA_GOOGLE_TOKEN_ENDPOINT", "http://127.0.0.1:" + std::to_string(token.port())}});
    env.google.prepare = [port = server.port()](core::http::Request& req) {
      req.resolve.push_back("google.test:" + std::to_string(port) + ":127.0.0.1");
      req.ca_file = tls().ca.ca_file().string();
    };
    env.google.data_dir = env.data;
    // Stands in for the secret store. It answers nothing when signed out or asked for another
    // item, and otherwise gives the Base64 text of a JSON store with two accounts. Their refresh
    // tokens differ, so the access token that reaches a server shows which account was used.
    env.google.secrets.get = [this](const std::string& item) -> std::optional<std::string> {
      if (!signed_in || item != "vekra-google-token") return std::nullopt;
      Json store{{"accounts",
                  Json{{"a@x.test", Json{{"client_id", "cid"}, {"client_secret", "cs"}, {"refresh_token", "rt-a"}}},
                       {"b@x.test", Json{{"client_id", "cid"}, {"client_secret", "cs"}, {"refresh_token", "rt-b"}}}}},
                 {"default", "a@x.test"}};
      return core::base64::encode(core::json::dumps(store));
    };
    env.now = [this] { return clock; };
    env.wait = 20;
    // Both servers share one handler. In-process tests use the second for tokens only, while the
    // engine process sends all its requests there.
    server.otherwise([this](vekra_test::farm::Exchange& ex) { answer(ex); });
    token.otherwise([this](vekra_test::farm::Exchange& ex) { answer(ex); });
    connections(Json{{"site.test", Json{{"gsc", "sc-domain:site.test"}, {"ga4", "123"}, {"account", ""}}}});
  }

  // Replaces the whole connections file, so a site that isn't passed is gone afterwards. Tests
  // call it again midway to change what is connected.
  void connections(const Json& sites) {
    core::fs::write_atomic(fs::path(env.runs) / "_connections.json", core::json::dumps(Json{{"sites", sites}}));
  }

  // Answers one request. A token request is settled first, then a waiting fault for the request's
  // key, then ga4_text for Analytics, and last the gsc or ga4 function. Because tokens come before
  // faults, a fault never disturbs the sign-in.
  void answer(vekra_test::farm::Exchange& ex) {
    const auto& rq = ex.request();
    auto reply = [&](int status, const std::string& body) {
      ex.respond(status, body, {{"Content-Type", "application/json"}});
    };
    if (rq.path == "/token") {
      std::string rt;
      for (auto& [k, v] : core::url::form_pairs(rq.body, true))
        if (k == "refresh_token") rt = v;
      // The access token carries the refresh token's name: "rt-b" becomes "at-rt-b". The tests on
      // accounts read it back from the Authorization header.
      reply(200, core::json::dumps(Json{{"access_token", "at-" + rt}}));
      return;
    }
    const Json body = core::json::parse(rq.body);
    std::string key;
    // A path that isn't a search-analytics query is taken as an Analytics report, so a wrong
    // address would show up as a wrong kind of answer or body, not as a 404.
    const bool is_gsc = rq.path.find("/searchAnalytics/query") != std::string::npos;
    std::vector<std::string> dims;
    if (is_gsc) {
      for (const auto& d : body["dimensions"]) dims.push_back(d.get<std::string>());
      // Search Console sends dimensions as plain strings, Analytics as objects with a "name". A
      // web request has no "type", so {"page"} gives "gsc:page" and the same request for images
      // gives "gsc:page:image"; a fault on one leaves the other alone.
      key = "gsc:" + core::text::join(dims, ",") + (body.contains("type") ? ":" + body["type"].get<std::string>() : "");
    } else {
      for (const auto& d : body["dimensions"]) dims.push_back(d["name"].get<std::string>());
      key = "ga4:" + core::text::join(dims, ",");
    }
    {
      // Held for the fault look-up only and released before the answer functions run, so such a
      // function could itself call fault() without locking up.
      std::lock_guard lock(mu);
      // The exact key goes before the wildcard, so a fault set for one request is used up before a
      // general one.
      for (const std::string& k : {key, std::string(is_gsc ? "gsc:*" : "ga4:*")}) {
        auto it = faults.find(k);
        // A queue that has been emptied counts as no fault, so the request after the last fault
        // gets its normal answer.
        if (it == faults.end() || it->second.empty()) continue;
        const int s = it->second.front();
        it->second.pop_front();
        // No HTTP answer is sent at all: the client sees a lost connection, which it must treat
        // differently from a refusal with a status.
        if (s < 0) {
          ex.reset();
          return;
        }
        reply(s, core::json::dumps(Json{{"error", Json{{"code", s}, {"message", "stand-in refusal"}}}}));
        return;
      }
    }
    // The text is sent as it is. Building and dumping 100,000 rows as Json for each page would
    // cost far more than joining strings.
    if (!is_gsc && ga4_text) {
      reply(200, ga4_text(body));
      return;
    }
    Json a = is_gsc ? gsc(body) : ga4(body);
    if (a.contains("status")) {
      reply(a["status"].get<int>(), "{}");
      return;
    }
    reply(200, core::json::dumps(a));
  }

  // Appends, so several calls or statuses for one key are given in the order they were queued, one
  // to each matching request.
  void fault(const std::string& key, std::vector<int> statuses) {
    std::lock_guard lock(mu);
    for (int s : statuses) faults[key].push_back(s);
  }

  // The bodies sent to paths holding `part`, in order.
  std::vector<Json> bodies(const std::string& part) const {
    // Reads the TLS server only. Token requests and the engine process's requests go to the other
    // server and aren't counted here.
    std::vector<Json> out;
    for (const auto& r : server.requests())
      if (r.path.find(part) != std::string::npos) out.push_back(core::json::parse(r.body));
    return out;
  }
  // The Authorization headers of the requests whose path holds `part`, in order. A request without
  // the header gives "", so the list stays in step with bodies().
  std::vector<std::string> auths(const std::string& part) const {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      if (r.path.find(part) != std::string::npos) out.push_back(r.headers.get("Authorization").value_or(""));
    return out;
  }

  std::string gsc_dir(const std::string& key = "site.test") const { return ar::archive_dir(env, "gsc", key); }
  std::string ga4_dir(const std::string& key = "site.test") const { return ar::archive_dir(env, "ga4", key); }
  // Makes the parent folder first, so a test can place files in an archive before the archive code
  // has run.
  void write(const std::string& path, const std::string& text) const {
    fs::create_directories(fs::path(path).parent_path());
    core::fs::write_atomic(path, text);
  }
};

Json rows_of(const Json& body, int64_t n) {
  (void)body;
  // Only the number of rows matters to the paging tests. Keys restart at "k0" on each page, and n
  // = 0 gives an empty "rows" array, as a page past the end would.
  Json rows = Json::array();
  for (int64_t i = 0; i < n; ++i) rows.push_back(Json{{"keys", Json::array({"k" + std::to_string(i)})}, {"clicks", 1}});
  return Json{{"rows", rows}};
}

// A small Search Console property: every month has two pages, one day row
// dated its first day, one search, Discover without data and empty types.
Json gsc_site(const Json& body) {
  // Row dates come from the request's own start, so each month gets data inside its own range and
  // the same body always brings the same answer.
  const std::string d0 = body["startDate"];
  std::string dims;
  for (const auto& d : body["dimensions"]) dims += (dims.empty() ? "" : ",") + d.get<std::string>();
  // Must come before the checks on dimensions: typed requests use the same dimensions as web ones
  // and would otherwise get web rows.
  if (body.contains("type")) return Json{{"rows", Json::array()}};
  if (dims == "page")
    return Json{{"rows", Json::array({Json{{"keys", {"https://site.test/a"}},
                                           {"clicks", 10},
                                           {"impressions", 100},
                                           {"ctr", 0.1},
                                           {"position", 2.25}},
                                      Json{{"keys", {"https://site.test/b"}},
                                           {"clicks", 5},
                                           {"impressions", 50},
                                           {"ctr", 0.1},
                                           {"position", 7.25}}})}};
  // Equal to the sum of the two pages above, 10 + 5 clicks and 100 + 50 impressions, so a month's
  // totals agree whichever table they are taken from.
  if (dims == "date") return Json{{"rows", Json::array({Json{{"keys", {d0}}, {"clicks", 15}, {"impressions", 150}}})}};
  if (dims == "query,page")
    return Json{
        {"rows",
         Json::array({Json{
             {"keys", {"shoes", "https://site.test/a"}}, {"clicks", 10}, {"impressions", 100}, {"position", 3.25}}})}};
  if (dims == "country")
    return Json{
        {"rows", Json::array({Json{{"keys", {"usa"}}, {"clicks", 15}, {"impressions", 150}, {"position", 2.45}}})}};
  // Dimensions without a table, such as devices, succeed with no rows, which is different from a
  // failed request.
  return Json{{"rows", Json::array()}};
}

// ---- store ---------------------------------------------------------------------

TEST(ArchiveStore, KeysOfHosts) {
  // Letters are lowered, ":" becomes "_" and characters outside the allowed set are dropped. The
  // dot cases come after the dropping: "./." loses its slash, becomes ".." and so gives "", since
  // "." or ".." as a folder name would lead to the folder itself or its parent. The result is cut
  // to 253 characters.
  struct Case {
    const char* name;
    std::optional<std::string> host;
    std::string key;
  } cases[] = {
      {"port", "Shop.Example:8443", "shop.example_8443"},
      {"www stays", "www.Site.test", "www.site.test"},
      {"letters outside the set", "M\u00fcnster.example", "mnster.example"},
      {"space and slash", "a b/c", "abc"},
      {"null", std::nullopt, ""},
      {"empty", "", ""},
      {"one dot", ".", ""},
      {"two dots", "..", ""},
      {"dots around a removed character", "./.", ""},
      {"long", std::string(300, 'a'), std::string(253, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ar::archive_key(c.host), c.key);
  }
  World w("keys");
  // An empty key leaves the source's own folder, with no site folder below it.
  EXPECT_EQ(ar::archive_dir(w.env, "gsc", ""), (fs::path(w.env.data) / "gsc").string());
}

TEST(ArchiveStore, TheTrackedFileOfABareHostIsTheOneTheDataSourcesRead) {
  Env e;
  // dfs_searches_file takes no Env, so this one must share the bridge context's data folder for
  // the two paths to be comparable.
  e.data = bridge::ctx().DATA;
  for (const std::string host : {"site.test", "Shop.Example:8443"}) {
    SCOPED_TRACE(host);
    // Two separate ways to the same file. The host with capitals and a port makes both sides
    // normalise it alike; if they drifted apart, the data sources would read a file that the
    // archive never writes.
    EXPECT_EQ(bridge::dfs_searches_file(host),
              (fs::path(ar::archive_dir(e, "gsc", ar::archive_key(host))) / "tracked.json").string());
  }
}

TEST(ArchiveStore, ListsOnlyReadableMonthFilesInNameOrder) {
  World w("listing");
  const std::string d = w.ga4_dir();
  // `extra` is pasted as raw text before the closing brace, so a case can add members such as an
  // "empty" of an unusual type.
  auto month = [](const std::string& m, const std::string& extra = "") {
    return "{\"month\": \"" + m + "\"" + extra + "}";
  };
  // Written before January on purpose, so the order of the result can't come from the order of
  // writing.
  w.write(d + "/2024-02.json", month("2024-02"));
  // A month needs two digits. This file holds valid JSON, so only its name keeps it out of the
  // list.
  w.write(d + "/2024-1.json", month("2024-1"));
  w.write(d + "/2024-01.json", month("2024-01", ", \"empty\": false"));
  w.write(d + "/notes.json", month("notes"));
  w.write(d + "/tracked.json", month("tracked"));
  w.write(d + "/2024-03.json.tmp", month("2024-03"));
  w.write(d + "/2024-01.json.bak", month("bak"));
  // "empty" is judged by truth value: true and a filled object hide the month, while false, 0 and
  // an empty array leave it listed.
  w.write(d + "/2024-04.json", month("2024-04", ", \"empty\": true"));
  w.write(d + "/2024-05.json", month("2024-05", ", \"empty\": 0"));
  // A file cut off in the middle is skipped without an error, as is the next one, whose JSON
  // starts with a byte order mark.
  w.write(d + "/2024-06.json", "{\"month\": \"2024-06\", ");
  w.write(d + "/2024-07.json", "\xEF\xBB\xBF" + month("2024-07"));
  w.write(d + "/2024-08.json", month("2024-08", ", \"empty\": []"));
  w.write(d + "/2024-09.json", month("2024-09", ", \"empty\": {\"a\": [1]}"));
  // The inner "month" and "empty" belong to a nested object. A light reader that matched names at
  // any depth would take the wrong month or drop the file.
  w.write(d + "/2024-10.json", "{\"x\": {\"month\": \"inner\", \"empty\": true}, \"month\": \"2024-10\"}");
  auto [key, months] = ar::archive_months(w.env, "ga4", "Site.Test");
  EXPECT_EQ(key, "site.test");
  std::vector<std::string> got;
  for (const auto& m : months) got.push_back(m["month"]);
  EXPECT_EQ(got, (std::vector<std::string>{"2024-01", "2024-02", "2024-05", "2024-08", "2024-10"}));
  // The reports' light reading chooses the same months.
  auto [hkey, heads] = ar::archive_heads(w.env, "ga4", "Site.Test");
  EXPECT_EQ(hkey, "site.test");
  std::vector<std::string> light;
  for (const auto& h : heads) light.push_back(h.month.get<std::string>());
  EXPECT_EQ(light, got);
  // Valid JSON that isn't an object is a different case from a torn file: both readers throw
  // instead of skipping it.
  w.write(d + "/2024-11.json", "[1, 2]");
  EXPECT_THROW(ar::archive_months(w.env, "ga4", "site.test"), core::Error);
  EXPECT_THROW(ar::archive_heads(w.env, "ga4", "site.test"), core::Error);

  auto [k2, none] = ar::archive_months(w.env, "gsc", "other.test");
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(fs::exists(w.gsc_dir("other.test"))) << "listing never makes a folder";
}

TEST(ArchiveStore, MonthWindows) {
  // Data ends two days before today, so on 1 March 2024 the window reaches 28 February. A month's
  // end is its last day or that date, whichever is earlier. n counts the current month: 17 months
  // on 1 March 2024 go back to November 2022.
  struct Case {
    const char* name;
    core::time::Date today;
    int n;
    std::string first_key;
    std::string key;  // the month looked at
    std::string end;
    // A month is recent while today is less than 35 days after its last day: for January that
    // holds on 5 March (34 days) and not on 6 March. It has started once its first day isn't after
    // the last day with data, which for March is the case from the 3rd.
    bool recent, started;
  } cases[] = {
      {"17 months on 1 March", {2024, 3, 1}, 17, "2022-11", "2024-03", "2024-02-28", true, false},
      {"15 months on 1 March", {2024, 3, 1}, 15, "2023-01", "2024-03", "2024-02-28", true, false},
      {"the month before on the 1st", {2024, 3, 1}, 17, "2022-11", "2024-02", "2024-02-28", true, true},
      {"the month before on the 2nd", {2024, 3, 2}, 17, "2022-11", "2024-02", "2024-02-29", true, true},
      {"the current month on the 3rd", {2024, 3, 3}, 17, "2022-11", "2024-03", "2024-03-01", true, true},
      {"34 days after its last day", {2024, 3, 5}, 17, "2022-11", "2024-01", "2024-01-31", true, true},
      {"35 days after its last day", {2024, 3, 6}, 17, "2022-11", "2024-01", "2024-01-31", false, true},
      {"across a year", {2024, 1, 20}, 17, "2022-09", "2023-12", "2023-12-31", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto win = ar::month_window(c.today, c.n);
    // Stops the case here on a wrong size, because front() below needs at least one month.
    ASSERT_EQ(win.size(), static_cast<size_t>(c.n));
    EXPECT_EQ(win.front().key, c.first_key);
    auto it = std::find_if(win.begin(), win.end(), [&](const auto& m) { return m.key == c.key; });
    ASSERT_NE(it, win.end());
    EXPECT_EQ(it->end, c.end);
    EXPECT_EQ(it->recent, c.recent);
    EXPECT_EQ(it->started, c.started);
  }
}

TEST(ArchiveStore, PropertiesAreEncodedWholeInTheAddress) {
  // The property is a single path segment, so ":" and "/" must be encoded too; a bare slash would
  // split the address. Letters outside ASCII are encoded by their UTF-8 bytes (ü is %C3%BC) and a
  // space is %20, not "+", while "~" and "_" stay as they are.
  struct Case {
    std::string property, encoded;
  } cases[] = {
      {"sc-domain:site.test", "sc-domain%3Asite.test"},
      {"https://site.test/shop/", "https%3A%2F%2Fsite.test%2Fshop%2F"},
      {"https://m\u00fcnster.test/a b~_", "https%3A%2F%2Fm%C3%BCnster.test%2Fa%20b~_"},
  };
  World w("encode");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property);
    EXPECT_EQ(ar::encode_property(c.property), c.encoded);
    ar::GscRequests rq{w.env, ar::gsc_url(w.env, c.property), {}};
    rq.query("2024-01-01", "2024-01-31", {"page"}, 1);
    // Checks the path that arrived, which shows that the HTTP client neither decodes the property
    // nor encodes it a second time.
    EXPECT_EQ(w.server.requests().back().path, "/webmasters/v3/sites/" + c.encoded + "/searchAnalytics/query");
  }
}

TEST(ArchiveStore, SetupStopsAndTheConnectedFlag) {
  World w("setup");
  // An empty string and the number 0 both count as no property chosen.
  w.connections(Json{{"site.test", Json{{"gsc", ""}, {"ga4", 0}}}, {"www.site.test", Json{{"gsc", "sc-domain:x"}}}});
  EXPECT_EQ(message_of([&] { ar::gsc_archive(w.env, "pull", "site.test"); }),
            "choose the site's Google Search Console property in Settings, Connections");
  EXPECT_TRUE(fs::is_directory(w.gsc_dir())) << "the archive folder is made first";
  EXPECT_EQ(message_of([&] { ar::ga4_archive(w.env, "pull", "site.test"); }),
            "choose the site's Google Analytics property in Settings, Connections");
  // Reading works without a connection: "get" returns an empty listing where "pull" stops.
  Json got = ar::gsc_archive(w.env, "get", "site.test");
  EXPECT_EQ(got["property"], "");
  EXPECT_EQ(got["connected"], false);
  EXPECT_EQ(got["months"], Json::array());
  // A host with "www." keeps it, so it finds the entry stored under it only.
  EXPECT_EQ(ar::gsc_archive(w.env, "get", "www.site.test")["connected"], true);
  // The property is still chosen, so this shows that "connected" needs both a property and a
  // sign-in.
  w.signed_in = false;
  EXPECT_EQ(ar::gsc_archive(w.env, "get", "www.site.test")["connected"], false);
  EXPECT_EQ(message_of([&] { ar::gsc_archive(w.env, "pull", "www.site.test"); }),
            "connect Google in Settings, Connections");
  // The stops come before any request: nothing has been asked of Search Console up to here.
  EXPECT_EQ(w.bodies("searchAnalytics").size(), 0u);

  // A property stored as a number is taken as its digits in text. An entry that is null is an
  // error, not an unconnected site.
  w.connections(Json{{"n.test", Json{{"ga4", 456789}}}, {"bad.test", nullptr}});
  EXPECT_EQ(ar::ga4_archive(w.env, "get", "n.test")["property"], "456789");
  EXPECT_THROW(ar::ga4_archive(w.env, "get", "bad.test"), core::Error);
  // An unreadable connections file is treated as if nothing had been chosen, so the user gets the
  // same sentence as for a missing property.
  w.write((fs::path(w.env.runs) / "_connections.json").string(), "{not json");
  EXPECT_EQ(message_of([&] { ar::ga4_archive(w.env, "pull", "n.test"); }),
            "choose the site's Google Analytics property in Settings, Connections");
}

// ---- periods and sums --------------------------------------------------------------

std::vector<Json> kept(std::initializer_list<const char*> names) {
  std::vector<Json> out;
  for (const char* n : names) out.push_back(Json{{"month", n}});
  return out;
}
std::vector<std::string> names_of(const std::vector<Json>& ms) {
  std::vector<std::string> out;
  for (const auto& m : ms) out.push_back(m["month"]);
  return out;
}

TEST(ArchivePeriods, PeriodAndThePeriodBefore) {
  using V = std::vector<std::string>;
  // Six months in a row, so the expected names can be counted off by hand: the last n are the
  // current period and up to n before them the previous one.
  const auto six = kept({"2024-01", "2024-02", "2024-03", "2024-04", "2024-05", "2024-06"});
  struct Case {
    const char* name;
    std::vector<Json> months;
    // 0 takes all kept months and leaves no previous period; a negative number takes none. With 4
    // of 6 months the previous period is just the 2 that remain.
    long long n;
    // The last month to look at. Later months are cut off before counting: with "2024-04" and n =
    // 2 the period is March and April. A month that isn't kept is ignored, and the newest months
    // are used.
    Json to;
    V cur, prev;
  } cases[] = {
      {"three", six, 3, nullptr, {"2024-04", "2024-05", "2024-06"}, {"2024-01", "2024-02", "2024-03"}},
      {"four, a shorter previous",
       six,
       4,
       nullptr,
       {"2024-03", "2024-04", "2024-05", "2024-06"},
       {"2024-01", "2024-02"}},
      {"cut to the months up to to", six, 3, "2024-02", {"2024-01", "2024-02"}, {}},
      {"all", six, 0, nullptr, {"2024-01", "2024-02", "2024-03", "2024-04", "2024-05", "2024-06"}, {}},
      {"to in the middle", six, 2, "2024-04", {"2024-03", "2024-04"}, {"2024-01", "2024-02"}},
      {"to not kept", six, 1, "2023-01", {"2024-06"}, {"2024-05"}},
      {"negative", six, -2, nullptr, {}, {}},
      {"no months", {}, 3, "2024-01", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [cur, prev] = ar::period(c.months, c.n, c.to);
    EXPECT_EQ(names_of(cur), c.cur);
    EXPECT_EQ(names_of(prev), c.prev);
  }
  // A kept month without its "month" member is an error instead of being passed over.
  EXPECT_THROW(ar::period({Json{{"from", "x"}}}, 1, nullptr), core::Error);
}

TEST(ArchivePeriods, SumsRanksAndCuts) {
  // Rows are key, clicks, impressions and position. Clicks and impressions are summed by key, the
  // rate is clicks by impressions, and the position is weighted by impressions: (2.0 × 100 + 4.0 ×
  // 300) / 400 = 3.5. A row without a position adds nothing above the line but still counts below
  // it: 5.0 × 100 / 200 = 2.5.
  struct Case {
    const char* name;
    Json rows;
    // Having no previous period leaves the last column out. An empty one adds it with zeros, and a
    // key found only in the previous period, like "z", adds no row.
    std::optional<Json> prev;
    long long top;
    Json want;
    // The number of different keys before the cut: with three keys and a top of 2, two rows come
    // back and the count is 3.
    long long count;
  } cases[] = {
      {"two months of one key", Json::parse(R"([["p",10,100,2.0],["p",30,300,4.0]])"), std::nullopt, 5000,
       Json::parse(R"([["p",40,400,0.1,3.5]])"), 1},
      {"a row without position still divides", Json::parse(R"([["p",10,100,5.0],["p",0,100]])"), std::nullopt, 5000,
       Json::parse(R"([["p",10,200,0.05,2.5]])"), 1},
      {"no impressions", Json::parse(R"([["p",0,0,3.0]])"), std::nullopt, 5000, Json::parse(R"([["p",0,0,0,null]])"),
       1},
      {"an empty previous period gives zeros", Json::parse(R"([["a",1,10,1.0]])"), Json::array(), 5000,
       Json::parse(R"([["a",1,10,0.1,1.0,0]])"), 1},
      {"previous clicks by key", Json::parse(R"([["a",1,10,1.0],["b",5,10,1.0]])"),
       Json::parse(R"([["a",2,5],["a",3,5],["z",9,9]])"), 5000,
       Json::parse(R"([["b",5,10,0.5,1.0,0],["a",1,10,0.1,1.0,5]])"), 2},
      {"ties by impressions then first seen", Json::parse(R"([["a",1,1,1.0],["b",1,5,1.0],["c",1,5,1.0]])"),
       std::nullopt, 2, Json::parse(R"([["b",1,5,0.2,1.0],["c",1,5,0.2,1.0]])"), 3},
      {"the rate by its exact value", Json::parse(R"([["p",1,800,1.0]])"), std::nullopt, 5000,
       Json::parse(R"([["p",1,800,0.0013,1.0]])"), 1},
      {"no rows", Json::array(), std::nullopt, 5000, Json::array(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer carries the difference between no previous period (null) and a previous period
    // without rows.
    auto [rows, count] = ar::agg(c.rows, 1, c.prev ? &*c.prev : nullptr, c.top);
    // Compared as text, so the order of rows counts and a whole number isn't taken as equal to a
    // fraction: 1 and 1.0 differ here.
    EXPECT_EQ(core::json::dumps(rows), core::json::dumps(c.want));
    EXPECT_EQ(count, c.count);
  }
  // More keys than the default cut of 5000. Clicks rise with i, so the last key added must come
  // out first.
  Json many = Json::array();
  for (int i = 0; i < 6000; ++i) many.push_back(Json::array({"k" + std::to_string(i), i, i}));
  auto [rows, count] = ar::agg(many);
  EXPECT_EQ(rows.size(), 5000u);
  EXPECT_EQ(count, 6000);
  EXPECT_EQ(rows[0][0], "k5999");
  // A row without impressions, or with clicks held as text, is an error; neither is counted as
  // zero.
  EXPECT_THROW(ar::agg(Json::parse(R"([["p",1]])")), core::Error);
  EXPECT_THROW(ar::agg(Json::parse(R"([["p","1",2]])")), core::Error);
}

TEST(ArchivePeriods, RoundingGoesByTheExactValue) {
  // Half values go to the even digit, but only if the stored double is exactly half. 2.25 is exact
  // and gives 2.2. The double nearest to 2.45 lies slightly above it and gives 2.5, as 0.00125
  // gives 0.0013. For whole numbers, 12.5 becomes 12 and 13.5 becomes 14.
  struct Case {
    double x;
    int d;
    double want;
  } cases[] = {{0.00125, 4, 0.0013}, {2.25, 1, 2.2}, {2.45, 1, 2.5}, {3.25, 1, 3.2}, {12.5, 0, 12}, {13.5, 0, 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(ar::detail::rounded(Json(c.x), c.d).get<double>(), c.want);
  }
  EXPECT_TRUE(ar::detail::rounded(Json(3), 1).is_number_integer()) << "whole numbers stay whole";
}

// ---- Search Console requests -----------------------------------------------------------

TEST(ArchiveGscRequests, PagesOf25000Rows) {
  // A page with fewer than 25,000 rows is the last. A full one doesn't tell whether more follow,
  // so exactly 25,000 rows cost a second request that comes back empty. pages_max ends it
  // regardless: of 130,000 rows, four pages bring 100,000.
  struct Case {
    const char* name;
    int64_t total;
    int pages_max;
    std::vector<int64_t> starts;
    size_t rows;
  } cases[] = {
      {"one short page", 24999, 4, {0}, 24999},
      {"a full page asks once more", 25000, 4, {0, 25000}, 25000},
      {"one page at most", 25000, 1, {0}, 25000},
      {"four full pages", 130000, 4, {0, 25000, 50000, 75000}, 100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w("gsc-pages");
    w.gsc = [total = c.total](const Json& body) {
      const int64_t start = body["startRow"];
      // What is left after startRow, held between 0 and one page: with 25,000 rows in total, the
      // request starting at 25,000 gets none.
      return rows_of(body, std::max<int64_t>(0, std::min<int64_t>(25000, total - start)));
    };
    ar::GscRequests rq{w.env, ar::gsc_url(w.env, "sc-domain:site.test"), {}};
    EXPECT_EQ(rq.query("2024-01-01", "2024-01-31", {"page"}, c.pages_max).size(), c.rows);
    std::vector<int64_t> starts;
    for (const auto& b : w.bodies("searchAnalytics")) starts.push_back(b["startRow"]);
    EXPECT_EQ(starts, c.starts);
  }
}

TEST(ArchiveGscRequests, BodiesFailuresAndBreakdowns) {
  World w("gsc-bodies");
  ar::GscRequests rq{w.env,
                     ar::gsc_url(w.env, "sc-domain:site.test"),
                     {{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}}};
  rq.query("2024-01-01", "2024-01-31", {"page"}, 1);
  rq.query("2024-01-01", "2024-01-31", {"page"}, 1, "image");
  auto b = w.bodies("searchAnalytics");
  // The text comparison fixes the order of members too. A web request asks for final data with
  // "dataState"; the typed one below has "type" and no "dataState".
  EXPECT_EQ(
      core::json::dumps(b[0]),
      R"({"startDate": "2024-01-01", "endDate": "2024-01-31", "dimensions": ["page"], "rowLimit": 25000, "startRow": 0, "dataState": "final"})");
  EXPECT_EQ(
      core::json::dumps(b[1]),
      R"({"startDate": "2024-01-01", "endDate": "2024-01-31", "dimensions": ["page"], "rowLimit": 25000, "startRow": 0, "type": "image"})");
  EXPECT_EQ(w.auths("searchAnalytics")[0], "Bearer t");

  w.gsc = gsc_site;
  auto x = rq.extras("2024-01-01", "2024-01-31");
  ASSERT_TRUE(x);
  EXPECT_EQ(core::json::dumps((*x)["countries"]), R"([["usa", 15, 150, 2.5]])");
  EXPECT_EQ((*x)["v"], 2);
  // Discover has no "queries" member at all, while news has one even though its answer was empty.
  // A reader can so tell a table that was never asked for from one without rows.
  EXPECT_FALSE((*x)["types"]["discover"].contains("queries"));
  EXPECT_TRUE((*x)["types"]["news"].contains("queries"));

  w.fault("gsc:date:googleNews", {503});
  EXPECT_FALSE(rq.extras("2024-01-01", "2024-01-31")) << "the last of 16 requests failing loses the rest";
  // discover() reports even a 403 as a missing result, while query() below throws it with its
  // status for the caller to judge.
  w.fault("gsc:date:discover", {403});
  EXPECT_FALSE(rq.discover("2024-01-01", "2024-01-31"));
  w.fault("gsc:page", {403});
  try {
    rq.query("2024-01-01", "2024-01-31", {"page"});
    // Reached only if query() returned without throwing.
    FAIL();
  } catch (const vekra_sources::HttpError& e) {
    EXPECT_EQ(e.status, 403);
  }
}

// ---- Search Console month archive ---------------------------------------------------------

std::string python_sums(const std::string& folder) {
  // Adds up the kept files with Python's own JSON reader, apart from the code under test. It
  // prints the number of month files, the clicks of the last three and those of the three before,
  // taken from the day rows. File names sort by date, so the slices are the newest months.
  const std::string cmd =
      "python3 -c \"import json,glob,sys; fs=sorted(glob.glob(sys.argv[1]+'/[0-9][0-9][0-9][0-9]-[0-9][0-9].json'));"
      " ms=[json.load(open(f,encoding='utf-8')) for f in fs]; print(len(ms), sum(r[1] for m in ms[-3:] for r in "
      "m['days']),"
      " sum(r[1] for m in ms[-6:-3] for r in m['days']))\" '" +
      folder + "'";
  std::string out;
  // If the command can't be started the result is empty text, which fails the comparison in the
  // caller.
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return core::text::strip(out);
}

TEST(ArchiveGscPull, AFirstPullWritesTheWindowAndASecondOnlyTheRecentMonths) {
  World w("gsc-pull");
  w.gsc = gsc_site;
  Json got = ar::gsc_archive(w.env, "pull", "site.test");
  // The folder starts out empty, so all 17 months of the window count as new.
  EXPECT_EQ(got["new"], 17);
  ASSERT_EQ(got["months"].size(), 17u);
  EXPECT_EQ(got["months"][0]["month"], "2022-11");
  EXPECT_EQ(
      core::json::dumps(got["months"][16]),
      R"({"month": "2024-03", "from": "2024-03-01", "to": "2024-03-13", "complete": false, "pages": 2, "clicks": 15, "impressions": 150, "queries": 1})");
  // February is complete and still recent: a month can be kept in full and yet be fetched again by
  // the next pull.
  EXPECT_EQ(got["months"][15]["complete"], true);
  EXPECT_EQ(core::json::dumps(got["top_queries"]), R"([["shoes", 10, 100, 3.2]])");
  EXPECT_EQ(got["top_month"], "2024-03");
  // One day row from each of the 17 months, joined into one list.
  EXPECT_EQ(got["days"].size(), 17u);
  EXPECT_EQ(got["discover_read"], true);
  EXPECT_EQ(got["connected"], true);

  // The written form: one line, ", " and ": ", members in the pull's order.
  const std::string text = core::fs::read_text(w.gsc_dir() + "/2024-02.json");
  EXPECT_EQ(text.find('\n'), std::string::npos);
  const Json m = core::json::parse(text);
  EXPECT_EQ(text, core::json::dumps(m));
  std::vector<std::string> keys;
  for (const auto& [k, v] : m.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"countries", "devices", "appearance", "types", "v", "month", "from", "to",
                                            "complete", "property", "discover", "pages", "days", "queries"}));
  EXPECT_EQ(core::json::dumps(m["pages"]),
            R"([["https://site.test/a", 10, 100, 0.1, 2.2], ["https://site.test/b", 5, 50, 0.1, 7.2]])");

  // Another reader's view of the files equals the report's sums.
  Json rep = ar::gsc_report(w.env, Json{{"host", "site.test"}, {"months", 3}});
  // Both periods have three months of 15 clicks, so the text expected from Python is "17 45 45".
  EXPECT_EQ(python_sums(w.gsc_dir()),
            "17 " + core::json::dumps(rep["totals"]["clicks"]) + " " + core::json::dumps(rep["prev"]["clicks"]));
  EXPECT_EQ(rep["totals"]["clicks"], 45);
  // Three months of 10 clicks and 100 impressions, then the previous period's 30 clicks as the
  // last column.
  EXPECT_EQ(rep["pages"][0], Json::parse(R"(["https://site.test/a", 30, 300, 0.1, 2.2, 30])"));

  const size_t before = w.bodies("searchAnalytics").size();
  Json again = ar::gsc_archive(w.env, "pull", "site.test");
  EXPECT_EQ(again["new"], 2) << "on 15 March only February and March are recent";
  // The difference in requests shows that the 15 older months cost nothing at all, not merely that
  // they aren't counted as new.
  EXPECT_EQ(w.bodies("searchAnalytics").size() - before, 40u) << "two months of 20 requests";
}

TEST(ArchiveGscPull, KeptMonthsGetWhatTheyLack) {
  World w("gsc-upgrade");
  w.gsc = gsc_site;
  const std::string d = w.gsc_dir();
  // This month has neither "discover" nor the breakdowns, so the pull must add both. The next file
  // has "discover" and "v": 2 and lacks nothing the pull would fetch, even though its pages are
  // empty.
  w.write(
      d + "/2023-05.json",
      R"({"month": "2023-05", "from": "2023-05-01", "to": "2023-05-31", "complete": true, "pages": [], "days": [], "queries": []})");
  w.write(d + "/2023-06.json",
          R"({"month": "2023-06", "from": "2023-06-01", "to": "2023-06-30", "discover": [], "v": 2, "pages": []})");
  w.fault("gsc:date:discover", {503});  // the oldest month's Discover (2022-11 is fetched first)
  Json got = ar::gsc_archive(w.env, "pull", "site.test");
  const Json may = core::json::parse(core::fs::read_text(d + "/2023-05.json"));
  std::vector<std::string> keys;
  for (const auto& [k, v] : may.items()) keys.push_back(k);
  // What was missing is added behind the members already there, whose order doesn't change.
  EXPECT_EQ(keys, (std::vector<std::string>{"month", "from", "to", "complete", "pages", "days", "queries", "discover",
                                            "countries", "devices", "appearance", "types", "v"}));
  // Byte for byte as written by the test: a month that lacks nothing isn't written again.
  EXPECT_EQ(core::fs::read_text(d + "/2023-06.json"),
            R"({"month": "2023-06", "from": "2023-06-01", "to": "2023-06-30", "discover": [], "v": 2, "pages": []})");
  // Two of the 17 window months were already there, which leaves 15 to fetch; the upgraded May
  // counts as new too.
  EXPECT_EQ(got["new"], 16) << "15 fetched months and one upgraded";
  // A failed Discover request doesn't cost the month. It is written without the member, the same
  // gap that made the pull complete May above.
  EXPECT_FALSE(core::json::parse(core::fs::read_text(d + "/2022-11.json")).contains("discover"));
}

TEST(ArchiveGscPull, RefusalsOfTheOldestMonth) {
  // Only a 400 for the oldest month is passed over and the pull goes on. The other statuses stop
  // it at once with the status and the property in the sentence.
  struct Case {
    int status;
    std::string stop;  // empty: the pull goes on
  } cases[] = {
      {400, ""},
      {403, "Google Search Console answered 403 for sc-domain:site.test"},
      {404, "Google Search Console answered 404 for sc-domain:site.test"},
      {429, "Google Search Console answered 429 for sc-domain:site.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    World w("gsc-refused");
    w.gsc = gsc_site;
    // One fault on the first page request of the pull, which is the one for the oldest month,
    // November 2022.
    w.fault("gsc:page", {c.status});
    if (c.stop.empty()) {
      Json got = ar::gsc_archive(w.env, "pull", "site.test");
      EXPECT_EQ(got["new"], 16) << "the gone month is skipped and every newer one archived";
      EXPECT_FALSE(fs::exists(w.gsc_dir() + "/2022-11.json"));
      EXPECT_TRUE(fs::exists(w.gsc_dir() + "/2022-12.json"));
    } else {
      EXPECT_EQ(message_of([&] { ar::gsc_archive(w.env, "pull", "site.test"); }), c.stop);
      EXPECT_TRUE(fs::is_empty(w.gsc_dir())) << "nothing newer was fetched";
    }
  }
}

TEST(ArchiveGscPull, ATornMonthIsFetchedAgain) {
  World w("gsc-torn");
  w.gsc = gsc_site;
  ar::gsc_archive(w.env, "pull", "site.test");
  // May 2023 is long past being recent, so only its damaged content can make the pull fetch it
  // again.
  const std::string f = w.gsc_dir() + "/2023-05.json";
  const std::string whole = core::fs::read_text(f);
  w.write(f, whole.substr(0, whole.size() / 2));
  w.write(w.gsc_dir() + "/2021-01.json", "{\"month\": ");  // torn and out of the window: skipped
  Json got = ar::gsc_archive(w.env, "pull", "site.test");
  EXPECT_EQ(core::fs::read_text(f), whole);
  // February and March because they are recent, and the torn May.
  EXPECT_EQ(got["new"], 3);
  EXPECT_EQ(got["months"].size(), 17u);
  // Looks at the names in the folder itself, because a leftover temporary file wouldn't show in
  // the list of months.
  for (const auto& e : fs::directory_iterator(w.gsc_dir()))
    EXPECT_TRUE(ar::is_month_name(e.path().filename().string())) << "no temporary is left: " << e.path();
}

TEST(ArchiveGscPull, EachPullUsesItsOwnSitesAccount) {
  World w("gsc-accounts");
  // Only the first site names an account, and it isn't the default one, so mixing up the two sites
  // would show in the tokens.
  w.connections(Json{{"a.test", Json{{"gsc", "sc-domain:a.test"}, {"account", "b@x.test"}}},
                     {"b.test", Json{{"gsc", "sc-domain:b.test"}}}});
  ar::gsc_archive(w.env, "pull", "a.test");
  ar::gsc_archive(w.env, "pull", "b.test");
  for (const auto& a : w.auths("sc-domain%3Aa.test")) EXPECT_EQ(a, "Bearer at-rt-b");
  auto b = w.auths("sc-domain%3Ab.test");
  ASSERT_FALSE(b.empty());
  for (const auto& a : b) EXPECT_EQ(a, "Bearer at-rt-a") << "the site without an account uses the default one";
}

// ---- Analytics requests and month archive --------------------------------------------------------

TEST(ArchiveGa4Requests, OffsetPaging) {
  // The next offset is the number of rows received so far, not a multiple of the limit. In the
  // last case the first answer brings 15 rows of the 20 asked for; 15 is still below limit ×
  // pages_max = 20, so a request from offset 15 follows, and 35 rows end it.
  struct Case {
    const char* name;
    long long limit, pages_max;
    // The total that the answer claims. Without it there is no sign of more rows, so one page is
    // all that is asked for.
    std::optional<long long> row_count;
    std::vector<long long> page_sizes;  // rows each answer brings, by request
    std::vector<long long> offsets;
    size_t rows;
  } cases[] = {
      {"250,000 rows in three pages", 100000, 3, 250000, {100000, 100000, 50000}, {0, 100000, 200000}, 250000},
      {"400,000 rows stop at 300,000",
       100000,
       3,
       400000,
       {100000, 100000, 100000, 100000},
       {0, 100000, 200000},
       300000},
      {"no rowCount: one page", 100000, 3, std::nullopt, {5, 5}, {0}, 5},
      {"15 of 40, then 20", 20, 1, 40, {15, 20}, {0, 15}, 35},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w("ga4-pages");
    // Shared, so the count goes on even if the function object is copied on its way into World.
    auto served = std::make_shared<size_t>(0);
    w.ga4_text = [&c, served](const Json&) {
      // Past the end of the list the last size is repeated, so a request too many shows as an
      // extra offset below instead of an exception inside the server.
      const long long n = c.page_sizes.at(std::min(*served, c.page_sizes.size() - 1));
      ++*served;
      std::string out = "{\"rows\": [";
      for (long long i = 0; i < n; ++i)
        out += std::string(i ? "," : "") +
               "{\"dimensionValues\":[{\"value\":\"/p\"}],\"metricValues\":[{\"value\":\"3\"}]}";
      out += "]";
      if (c.row_count) out += ", \"rowCount\": " + std::to_string(*c.row_count);
      return out + "}";
    };
    ar::Ga4Requests rq{w.env, ar::ga4_url(w.env, "123"), {}};
    auto rows = rq.report("2024-01-01", "2024-01-31", {"pagePath"}, {"screenPageViews"}, Json(), c.limit, c.pages_max);
    EXPECT_EQ(rows.size(), c.rows);
    std::vector<long long> offsets;
    for (const auto& b : w.bodies(":runReport")) offsets.push_back(b["offset"]);
    EXPECT_EQ(offsets, c.offsets);
  }
}

TEST(ArchiveGa4Requests, BodiesAndBreakdowns) {
  World w("ga4-bodies");
  ar::Ga4Requests rq{w.env, ar::ga4_url(w.env, "123"), {}};
  // The extra members are laid over the body, so "limit" becomes 7 instead of 50. The filter
  // argument is put in after them and wins over the "dimensionFilter" from extra.
  rq.report("2024-01-01", "2024-01-31", {"landingPage"}, {"sessions"}, Json{{"filter", 1}}, 50, 1,
            Json{{"orderBys", Json::array()}, {"dimensionFilter", "from extra"}, {"limit", 7}});
  // An empty filter object counts as no filter and must not be sent.
  rq.report("2024-01-01", "2024-01-31", {"x"}, {"y"}, Json::object(), 50, 1, Json::object());
  auto b = w.bodies(":runReport");
  EXPECT_EQ(
      core::json::dumps(b[0]),
      R"({"dateRanges": [{"startDate": "2024-01-01", "endDate": "2024-01-31"}], "dimensions": [{"name": "landingPage"}], "metrics": [{"name": "sessions"}], "limit": 7, "offset": 0, "orderBys": [], "dimensionFilter": {"filter": 1}})");
  EXPECT_FALSE(b[1].contains("dimensionFilter"));
  EXPECT_EQ(w.server.requests().back().path, "/v1beta/properties/123:runReport");

  w.ga4 = [](const Json& body) {
    const std::string d = body["dimensions"][0]["name"];
    auto row = [](const char* v, std::vector<const char*> ms) {
      Json mv = Json::array();
      // Metric values are texts here, as the Data API sends numbers in quotes, so the code under
      // test has to convert them.
      for (auto m : ms) mv.push_back(Json{{"value", m}});
      return Json{{"dimensionValues", Json::array({Json{{"value", v}}})}, {"metricValues", mv}};
    };
    // The two durations lie exactly on a half and are rounded to the even number: 12.5 gives 12
    // and 13.5 gives 14. The count of views below is cut off instead: "7.9" gives 7.
    if (d == "landingPage")
      return Json{{"rows", Json::array({row("/a", {"1", "1", "12.5", "1"}), row("/b", {"1", "1", "13.5", "1"})})},
                  {"rowCount", 2}};
    if (d == "pagePath") return Json{{"rows", Json::array({row("/a", {"7.9"})})}, {"rowCount", 1}};
    // Devices, browsers and languages get an answer without rows, which must become empty lists
    // and not a failure.
    return Json::object();
  };
  auto x = rq.extras("2024-01-01", "2024-01-31");
  ASSERT_TRUE(x);
  EXPECT_EQ(
      core::json::dumps(*x),
      R"({"v": 2, "landing_all": [["/a", 1, 1, 12, 1], ["/b", 1, 1, 14, 1]], "views": [["/a", 7]], "devices": [], "browsers": [], "languages": []})");
  // One refused request out of the set is enough to lose the whole result, so a month never gets
  // only part of its breakdowns.
  w.fault("ga4:pagePath", {403});
  EXPECT_FALSE(rq.extras("2024-01-01", "2024-01-31"));
}

// An Analytics property with traffic from June 2023 on.
Json ga4_site(const Json& body) {
  const std::string d0 = body["dateRanges"][0]["startDate"];
  std::string dims;
  for (const auto& d : body["dimensions"]) dims += (dims.empty() ? "" : ",") + d["name"].get<std::string>();
  auto row = [](std::vector<std::string> ds, std::vector<std::string> ms) {
    Json dv = Json::array(), mv = Json::array();
    for (auto& v : ds) dv.push_back(Json{{"value", v}});
    for (auto& v : ms) mv.push_back(Json{{"value", v}});
    return Json{{"dimensionValues", dv}, {"metricValues", mv}};
  };
  // Dates written year first sort like text, so a plain string comparison is enough.
  if (d0 < "2023-06-01") {
    // The quiet months answer with a row of zeros instead of no rows, so the code under test must
    // look at the numbers to see that a month is empty.
    if (dims == "date,sessionDefaultChannelGroup")
      return Json{{"rows", Json::array({row({d0.substr(0, 4) + d0.substr(5, 2) + "01", "Direct"}, {"0", "0", "0"})})},
                  {"rowCount", 1}};
    return Json::object();
  }
  // Analytics writes dates without dashes, as in "20240305"; the archive is expected to put them
  // back.
  const std::string day = d0.substr(0, 4) + d0.substr(5, 2) + "05";
  // Two channels on one day, which must be added up, a count with a fraction, and a row whose date
  // is "(other)" and can't be turned into a date.
  if (dims == "date,sessionDefaultChannelGroup")
    return Json{
        {"rows", Json::array({row({day, "Organic Search"}, {"10", "5", "1"}), row({day, "Direct"}, {"4.9", "2", "0"}),
                              row({"(other)", "Direct"}, {"1", "1", "0"})})},
        {"rowCount", 3}};
  // Only the landing request with a filter has rows; the one without falls through to the empty
  // answer. The two pages tie on sessions, which tests how ties are ordered.
  if (dims == "landingPage" && body.contains("dimensionFilter"))
    return Json{{"rows", Json::array({row({"/b"}, {"120", "60", "12.5", "3", "0.41666"}),
                                      row({"/a"}, {"120", "60", "13.5", "3", "0.5"})})},
                {"rowCount", 2}};
  if (dims == "sessionDefaultChannelGroup")
    return Json{{"rows", Json::array({row({"Organic Search"}, {"10", "5", "1"})})}, {"rowCount", 1}};
  if (dims == "sessionSource,sessionMedium")
    return Json{{"rows", Json::array({row({"chatgpt.com", "referral"}, {"3", "1"})})}, {"rowCount", 1}};
  return Json::object();
}

TEST(ArchiveGa4Pull, WindowDayTableAndEmptyMarkers) {
  World w("ga4-pull");
  w.ga4 = ga4_site;
  Json got = ar::ga4_archive(w.env, "pull", "site.test");
  EXPECT_EQ(got["new"], 10) << "June 2023 to March 2024";
  ASSERT_EQ(got["months"].size(), 10u);
  EXPECT_EQ(got["months"][0]["month"], "2023-06");
  // A month without traffic leaves a small file marked "empty". It isn't listed, but it tells the
  // next pull that the month was already asked for.
  const Json marker = core::json::parse(core::fs::read_text(w.ga4_dir() + "/2023-01.json"));
  EXPECT_EQ(
      core::json::dumps(marker),
      R"({"month": "2023-01", "from": "2023-01-01", "to": "2023-01-31", "complete": true, "property": "123", "empty": true})");
  const Json march = core::json::parse(core::fs::read_text(w.ga4_dir() + "/2024-03.json"));
  // 5 March adds up its two channels: 10 + 4 sessions (4.9 is cut off), 10 of them organic, 5 + 2
  // engaged and 1 key event. "(other)" stays as it is and sorts before the digits.
  EXPECT_EQ(core::json::dumps(march["days"]), R"j([["(other)", 1, 0, 1, 0], ["2024-03-05", 14, 10, 7, 1]])j");
  // The file keeps the rows in the order they were answered, /b first. The listing's top pages,
  // checked below, put /a first although both have 120 sessions.
  EXPECT_EQ(core::json::dumps(march["landing"]), R"([["/b", 120, 60, 12, 3, 0.4167], ["/a", 120, 60, 14, 3, 0.5]])");
  EXPECT_EQ(march["to"], "2024-03-13");
  EXPECT_EQ(march["complete"], false);
  EXPECT_EQ(core::json::dumps(got["top_pages"][0]), R"(["/a", 120, 60, 14, 3, 0.5])");
  EXPECT_EQ(got["top_month"], "2024-03");
  EXPECT_EQ(core::json::dumps(got["channels"]), R"([["Organic Search", 10, 5, 1]])");
  // Sums over the day rows including "(other)": 14 + 1 = 15 sessions and 7 + 1 = 8 engaged.
  // "pages" counts the landing rows.
  EXPECT_EQ(
      core::json::dumps(got["months"][9]),
      R"({"month": "2024-03", "from": "2024-03-01", "to": "2024-03-13", "complete": false, "pages": 2, "sessions": 15, "organic": 10, "engaged": 8, "key_events": 1})");

  const size_t before = w.bodies(":runReport").size();
  Json again = ar::ga4_archive(w.env, "pull", "site.test");
  EXPECT_EQ(again["new"], 2);
  EXPECT_EQ(w.bodies(":runReport").size() - before, 20u) << "markers and kept months ask nothing";
}

TEST(ArchiveGa4Pull, RefusalsStopWithTheirSentences) {
  // Unlike Search Console, a 400 stops this pull as well. 400 and 404 share one explanation, 403
  // has its own, and another status is given without one.
  struct Case {
    int status;
    std::string stop;
  } cases[] = {
      {400,
       "Google Analytics answered 400 for property 123: it does not exist, or the Google Analytics Data API is off for "
       "it"},
      {403, "Google Analytics answered 403 for property 123: no access to it with this Google account"},
      {404,
       "Google Analytics answered 404 for property 123: it does not exist, or the Google Analytics Data API is off for "
       "it"},
      {429, "Google Analytics answered 429 for property 123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    World w("ga4-refused");
    w.ga4 = ga4_site;
    // The day table is the request a refusal is set on; the empty folder afterwards shows that not
    // even the oldest month was written.
    w.fault("ga4:date,sessionDefaultChannelGroup", {c.status});
    EXPECT_EQ(message_of([&] { ar::ga4_archive(w.env, "pull", "site.test"); }), c.stop);
    EXPECT_TRUE(fs::is_empty(w.ga4_dir()));
  }
}

// ---- reports ----------------------------------------------------------------------------

TEST(ArchiveReports, SearchConsolePreviousPeriodGates) {
  World w("gsc-report");
  const std::string d = w.gsc_dir();
  // Writes a month by hand. With v2 it also gets countries and an image table; without, it has
  // only the web tables.
  auto month = [&](const std::string& m, bool v2) {
    Json o = Json::object();
    if (v2) {
      o["countries"] = Json::parse(R"([["usa", 1, 10, 2.0]])");
      o["types"] = Json{{"image", Json{{"pages", Json::parse(R"([["/i", 2, 20, 5.0]])")},
                                       {"days", Json::parse("[[\"" + m + "-01\", 2, 20]]")}}}};
      o["v"] = 2;
    }
    o["month"] = m;
    o["from"] = m + "-01";
    o["to"] = m + "-28";
    o["complete"] = true;
    o["pages"] = Json::parse(R"([["/a", 3, 30, 0.1, 4.0]])");
    o["days"] = Json::parse("[[\"" + m + "-01\", 3, 30]]");
    o["queries"] = Json::parse(R"([["q", "/a", 3, 30, 4.0]])");
    w.write(d + "/" + m + ".json", core::json::dumps(o));
  };
  // The only month without breakdowns. With two-month periods it falls into the previous one, next
  // to February, which has them.
  month("2024-01", false);
  month("2024-02", true);
  month("2024-03", true);
  month("2024-04", true);
  // The number of months may come as text.
  Json web = ar::gsc_report(w.env, Json{{"host", "site.test"}, {"months", "2"}});
  EXPECT_EQ(web["months"], Json::parse(R"(["2024-03", "2024-04"])"));
  EXPECT_EQ(web["prev"]["months"], Json::parse(R"(["2024-01", "2024-02"])"));
  EXPECT_EQ(web["pages"][0], Json::parse(R"(["/a", 6, 60, 0.1, 4.0, 6])"));
  // Five columns instead of six. February has countries but January doesn't, so a comparison would
  // set two months against one.
  EXPECT_EQ(web["countries"][0].size(), 5u) << "a previous month without breakdowns: no previous clicks there";
  EXPECT_EQ(web["types"], Json::parse(R"(["image"])"));
  EXPECT_EQ(web["extras"], 2);

  // 2.7 is cut to 2 months. January has no image table, so the whole previous period is left out
  // for this type, days included.
  Json image = ar::gsc_report(w.env, ar::spec_of(R"({"host": "site.test", "months": 2.7, "type": "image"})"));
  EXPECT_TRUE(image["prev"].is_null());
  EXPECT_EQ(image["prev_days"], Json::array());
  // The image tables of March and April: 2 + 2 clicks and 20 + 20 impressions. The web rows for /a
  // must not appear.
  EXPECT_EQ(image["pages"][0], Json::parse(R"(["/i", 4, 40, 0.1, 5.0])"));
  EXPECT_EQ(image["totals"], Json::parse(R"({"clicks": 4, "impressions": 40, "ctr": 0.1, "position": 5.0})"));
  EXPECT_FALSE(image.contains("countries"));

  // With no month chosen the report is cut down to the host, an empty "months" and the list of
  // kept ones.
  Json shortform = ar::gsc_report(w.env, Json{{"host", "site.test"}, {"months", -1}});
  EXPECT_EQ(core::json::dumps(shortform),
            R"({"host": "site.test", "months": [], "kept": ["2024-01", "2024-02", "2024-03", "2024-04"]})");
  // An empty spec is taken as an empty object; an array in its place, or months that aren't a
  // number, throw.
  EXPECT_EQ(core::json::dumps(ar::gsc_report(w.env, ar::spec_of(""))), R"({"host": "", "months": [], "kept": []})");
  EXPECT_THROW(ar::spec_of("[1]"), core::Error);
  EXPECT_THROW(ar::gsc_report(w.env, Json{{"host", "site.test"}, {"months", "three"}}), core::Error);
}

TEST(ArchiveReports, AnalyticsAiAssistantsRow) {
  // The row is added only if no channel is already named for AI, and "AI" has to be a word of its
  // own: the letters in "Paid" don't count.
  struct Case {
    const char* name;
    std::string channel;
    bool appended;
  } cases[] = {{"a word containing ai", "Paid Search", true}, {"its own AI channel", "Chat AI", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w("ga4-report");
    auto month = [&](const std::string& m, bool with_views) {
      Json o{
          {"month", m},
          {"from", m + "-01"},
          {"to", m + "-28"},
          {"complete", true},
          {"property", "123"},
          {"days", Json::parse("[[\"" + m + "-01\", 7, 2, 3, 1]]")},
          {"channels", Json::array({Json::array({c.channel, 7, 3, 1})})},
          {"sources",
           Json::parse(
               R"([["PERPLEXITY.AI", "referral", 2, 1], ["news.example", "referral", 4, 0], ["chatgpt.com", "referral", 1, null]])")},
          {"landing", Json::parse(R"([["/a", 5, 2, 10, 1, 0.5]])")}};
      // Only February gets "views", so the report has a current table and nothing to compare it
      // with.
      if (with_views) o["views"] = Json::parse(R"([["/a", 9]])");
      w.write(w.ga4_dir() + "/" + m + ".json", core::json::dumps(o));
    };
    month("2024-01", false);
    month("2024-02", true);
    Json r = ar::ga4_report(w.env, Json{{"host", "site.test"}, {"months", 1}});
    // Names are matched without regard to case but returned as stored. news.example isn't an
    // assistant and stays out, although it has the most sessions.
    EXPECT_EQ(r["ai_sources"], Json::parse(R"(["PERPLEXITY.AI", "chatgpt.com"])"));
    // 3 engaged of 7 sessions is 0.42857, kept to four places.
    EXPECT_EQ(r["totals"]["engagement_rate"], 0.4286);
    // Null says that the figure is unknown. A zero would claim that the page had no views in
    // January.
    EXPECT_TRUE(r["views"][0][2].is_null()) << "the previous month has no views";
    EXPECT_EQ(r["channels"][0][4], 7);
    EXPECT_EQ(r["channels"].size(), c.appended ? 2u : 1u);
    if (c.appended) {
      // Summed from the two assistant sources: 2 + 1 sessions, and 1 key event, as null adds
      // nothing. Sources don't hold engaged sessions, so that column is null. The last 3 is
      // January's sum.
      EXPECT_EQ(core::json::dumps(r["channels"][1]), R"(["AI Assistants", 3, null, 1, 3])");
    }
    // None of the months has the table of all landing pages, so the report says so and shows the
    // organic one in its place.
    EXPECT_EQ(r["landing_all"], false);
    EXPECT_EQ(r["landing"], r["organic"]);
  }
}

// ---- tracked searches --------------------------------------------------------------------

Json list(std::initializer_list<std::string> qs) {
  Json a = Json::array();
  for (const auto& q : qs) a.push_back(q);
  return a;
}

TEST(ArchiveTracked, PutNormalisesAndLimits) {
  World w("tracked-put");
  // Case is lowered, runs of spaces and tabs become one space and the ends are trimmed. That makes
  // three of the entries the same search, and the blank one is dropped.
  Json got = ar::tracked(w.env, "put", "site.test", R"(["Running  Shoes", "running shoes", "   ", "RUNNING\tSHOES "])");
  EXPECT_EQ(got["queries"], list({"running shoes"}));
  EXPECT_EQ(core::json::dumps(got["days"]), R"({"running shoes": []})");
  EXPECT_EQ(got["max"], 25);
  EXPECT_TRUE(got["pulled"].is_null());

  // 26 different searches, one over the limit.
  Json many = Json::array();
  for (int i = 0; i < 26; ++i) many.push_back("q" + std::to_string(i));
  EXPECT_EQ(message_of([&] { ar::tracked(w.env, "put", "site.test", core::json::dumps(many)); }),
            "25 tracked searches at most for one property");
  // Drops one to get 25, then adds five that differ from others only in case. The list is
  // accepted, so the limit is counted after duplicates are merged.
  many.erase(many.end() - 1);
  for (int i = 0; i < 5; ++i) many.push_back("Q" + std::to_string(i));
  EXPECT_EQ(ar::tracked(w.env, "put", "site.test", core::json::dumps(many))["queries"].size(), 25u);
  EXPECT_EQ(message_of([&] { ar::tracked(w.env, "put", "site.test", "{}"); }), "a list of searches");
  EXPECT_THROW(ar::tracked(w.env, "put", "site.test", "[nope"), std::exception);
  // The spaces go first and the cut to 200 comes after; the other way round, only 198 letters
  // would be left.
  EXPECT_EQ(ar::tracked(w.env, "put", "site.test", "[\"  " + std::string(250, 'x') + "\"]")["queries"][0],
            std::string(200, 'x'));
  // An empty body clears the list and isn't an error.
  EXPECT_EQ(ar::tracked(w.env, "put", "site.test", "")["queries"], Json::array());

  // A search that stays keeps its history; one that goes loses it.
  w.write(
      w.gsc_dir() + "/tracked.json",
      R"({"queries": ["a", "c"], "days": {"a": [["2024-01-01", 1, 2, 3.0]], "c": [["2024-01-01", 1, 2, 3.0]]}, "pulled": 5.5})");
  // "A" finds the history stored under "a", "c" is dropped with its history and "b" starts empty.
  // The time of the last pull isn't touched by a put.
  got = ar::tracked(w.env, "put", "site.test", R"(["A", "b"])");
  EXPECT_EQ(core::json::dumps(got["days"]), R"({"a": [["2024-01-01", 1, 2, 3.0]], "b": []})");
  EXPECT_EQ(got["pulled"], 5.5);
}

TEST(ArchiveTracked, GetWritesNothingAndSuggests) {
  World w("tracked-get");
  // A strong search in the older month that must not be suggested: only the newest month is looked
  // at.
  w.write(w.gsc_dir() + "/2024-01.json", R"({"month": "2024-01", "queries": [["old", "/a", 1, 100, 5.0]]})");
  // Positions from 4 to 20 are wanted, both ends included, so 3.9 and 20.1 fall out. "Shoes" and
  // "shoes" are merged: 3 clicks, 20 impressions and (4.0 × 10 + 6.0 × 10) / 20 = 5.0. "never" has
  // no impressions and therefore no average position. More impressions come first.
  w.write(w.gsc_dir() + "/2024-02.json",
          R"({"month": "2024-02", "queries": [["Shoes", "/a", 1, 10, 4.0], ["shoes", "/b", 2, 10, 6.0],
              ["four", "/a", 0, 5, 4.0], ["twenty", "/a", 0, 5, 20.0], ["near", "/a", 0, 50, 3.9],
              ["far", "/a", 0, 50, 20.1], ["tracked one", "/a", 0, 50, 8.0], ["never", "/a", 3, 0, 9.0]]})");
  Json got = ar::tracked(w.env, "get", "site.test");
  // Reading must not leave a file behind, since the site has no list until one is put.
  EXPECT_FALSE(fs::exists(w.gsc_dir() + "/tracked.json"));
  EXPECT_EQ(got["queries"], Json::array());
  EXPECT_EQ(
      core::json::dumps(got["suggest"]),
      R"([{"query": "tracked one", "clicks": 0, "impressions": 50, "position": 8.0}, {"query": "shoes", "clicks": 3, "impressions": 20, "position": 5.0}, {"query": "four", "clicks": 0, "impressions": 5, "position": 4.0}, {"query": "twenty", "clicks": 0, "impressions": 5, "position": 20.0}])");
  got = ar::tracked(w.env, "put", "site.test", R"(["Tracked One"])");
  EXPECT_EQ(got["suggest"].size(), 3u) << "a tracked search is never suggested";
  // When the newest month can't be read there are no suggestions; February isn't used in its
  // place.
  w.write(w.gsc_dir() + "/2024-03.json", "not json");
  EXPECT_EQ(ar::tracked(w.env, "get", "site.test")["suggest"], Json::array());
  // Only characters with a meaning in the pattern get a backslash. Space, "-" and "/" stay as they
  // are.
  EXPECT_EQ(ar::gsc_regex_escape("size (a+b)? a-b/c d"), "size \\(a\\+b\\)\\? a-b/c d");
  EXPECT_EQ(ar::gsc_regex_escape("\\.^$|?*+()[]{}"), "\\\\\\.\\^\\$\\|\\?\\*\\+\\(\\)\\[\\]\\{\\}");
}

TEST(ArchiveTracked, PullMergesTheWindow) {
  World w("tracked-pull");
  w.clock = noon(2024, 6, 20);
  // A history of 50 days, from 1 May to 19 June, so the request window overlaps its end.
  Json days = Json::array();
  for (int64_t d = core::time::days_from_civil(2024, 5, 1); d <= core::time::days_from_civil(2024, 6, 19); ++d)
    days.push_back(Json::array({ar::date_text(core::time::civil_from_days(d)), 1, 1, 9.0}));
  // Two of the searches have no entry in "days", and their dots and plus signs must be escaped in
  // the request.
  w.write(w.gsc_dir() + "/tracked.json", core::json::dumps(Json{{"queries", list({"running shoes", "a.b", "c+d"})},
                                                                {"days", Json{{"running shoes", days}}},
                                                                {"pulled", nullptr}}));
  // The rows test the merge: newest first, one in another case, one without a position, and one
  // for a search that isn't tracked.
  w.gsc = [](const Json&) {
    return Json::parse(R"({"rows": [
      {"keys": ["2024-06-18", "Running Shoes"], "clicks": 4, "impressions": 40, "position": 7.25},
      {"keys": ["2024-06-10", "running shoes"], "clicks": 1, "impressions": 10},
      {"keys": ["2024-06-10", "other"], "clicks": 9, "impressions": 90, "position": 1.0}]})");
  };
  Json got = ar::tracked(w.env, "pull", "site.test");
  auto bodies = w.bodies("searchAnalytics");
  ASSERT_EQ(bodies.size(), 1u);
  // One request covers the three searches. The pattern is anchored at both ends, so longer
  // searches that merely contain one don't match, and "all" asks for fresh days that aren't final
  // yet.
  EXPECT_EQ(
      core::json::dumps(bodies[0]),
      R"({"startDate": "2024-06-06", "endDate": "2024-06-20", "dimensions": ["date", "query"], "rowLimit": 25000, "dataState": "all", "dimensionFilterGroups": [{"filters": [{"dimension": "query", "operator": "includingRegex", "expression": "^(running shoes|a\\.b|c\\+d)$"}]}]})");
  const Json& h = got["days"]["running shoes"];
  // 31 days of May and 5 of June. The old rows from 6 to 19 June are replaced by the window's
  // answer, even on days for which it brought nothing.
  EXPECT_EQ(h.size(), 36u + 2u) << "May 1 to June 5 kept, then the window's two rows";
  EXPECT_EQ(h[35][0], "2024-06-05");
  // The rows are back in date order, and a missing position is stored as 0.
  EXPECT_EQ(core::json::dumps(h[36]), R"(["2024-06-10", 1, 10, 0])");
  EXPECT_EQ(core::json::dumps(h[37]), R"(["2024-06-18", 4, 40, 7.2])");
  EXPECT_EQ(got["days"]["a.b"], Json::array());
  EXPECT_EQ(got["pulled"], w.clock);
  const Json file = core::json::parse(core::fs::read_text(w.gsc_dir() + "/tracked.json"));
  EXPECT_EQ(file["property"], "sc-domain:site.test");

  World first("tracked-first");
  first.clock = noon(2024, 6, 20);
  ar::tracked(first.env, "put", "site.test", R"(["x"])");
  ar::tracked(first.env, "pull", "site.test");
  // Without a history to continue from, the pull reaches back 480 days from 20 June 2024 instead
  // of two weeks.
  EXPECT_EQ(first.bodies("searchAnalytics")[0]["startDate"], "2023-02-26") << "480 days back without histories";
}

TEST(ArchiveTracked, PullStopsLeaveTheFileAndAListPutMeanwhileSurvives) {
  World w("tracked-stops");
  EXPECT_EQ(message_of([&] { ar::tracked(w.env, "pull", "site.test"); }), "no tracked searches: choose some first");
  ar::tracked(w.env, "put", "site.test", R"(["shoes"])");
  const std::string before = core::fs::read_text(w.gsc_dir() + "/tracked.json");
  // The list is stored and a property is chosen, so this failure comes from Google and not from
  // the setup.
  w.fault("gsc:date,query", {403});
  EXPECT_EQ(message_of([&] { ar::tracked(w.env, "pull", "site.test"); }),
            "Google Search Console answered 403 for sc-domain:site.test");
  // Unchanged to the byte, so a failed pull loses neither the history nor the time of the last
  // good one.
  EXPECT_EQ(core::fs::read_text(w.gsc_dir() + "/tracked.json"), before);

  // A list put while the pull waits for Google is the list that stays.
  w.gsc = [&w](const Json&) {
    // Runs inside the server's answer, while the pull is still waiting. It would hang if the pull
    // held a lock over the request that a put needs as well.
    ar::tracked(w.env, "put", "site.test", R"(["shoes", "boots"])");
    return Json::parse(
        R"({"rows": [{"keys": ["2024-03-14", "shoes"], "clicks": 1, "impressions": 2, "position": 3.0}]})");
  };
  Json got = ar::tracked(w.env, "pull", "site.test");
  EXPECT_EQ(got["queries"], list({"shoes", "boots"}));
  // The rows are merged into the list as it is after the answer: "shoes" gets its day, and
  // "boots", which the request didn't ask for, stays empty.
  EXPECT_EQ(core::json::dumps(got["days"]), R"({"shoes": [["2024-03-14", 1, 2, 3.0]], "boots": []})");
  EXPECT_EQ(core::json::parse(core::fs::read_text(w.gsc_dir() + "/tracked.json"))["queries"], list({"shoes", "boots"}));
}

TEST(ArchiveTracked, RefreshWhenDue) {
  struct Case {
    const char* name;
    // Seconds before the test's clock, not a time of day. A refresh is due 72,000 seconds (20
    // hours) after the last pull. A negative value puts that pull in the future, which isn't due
    // unless forced.
    Json pulled;
    bool force;
    bool pulls;
  } cases[] = {
      {"71,999 s ago", 71999, false, false},
      {"72,001 s ago", 72001, false, true},
      {"forced", 10, true, true},
      {"never pulled", nullptr, false, true},
      {"the clock set back", -1000, false, false},
      {"the clock set back, forced", -1000, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w("tracked-refresh");
    Json file{{"queries", list({"shoes"})},
              {"days", Json{{"shoes", Json::array()}}},
              {"pulled", c.pulled.is_null() ? Json() : Json(w.clock - c.pulled.get<double>())}};
    w.write(w.gsc_dir() + "/tracked.json", core::json::dumps(file));
    // Starts with a member of its own, as a caller's record would; the refresh adds "tracked" only
    // when it pulled.
    Json last = Json{{"ok", true}};
    ar::tracked_refresh(w.env, "site.test", last, c.force);
    EXPECT_EQ(w.bodies("searchAnalytics").size(), c.pulls ? 1u : 0u);
    EXPECT_EQ(last.contains("tracked"), c.pulls);
    EXPECT_FALSE(last.contains("tracked_error"));
  }

  World w("tracked-refresh-stops");
  Json last = Json::object();
  ar::tracked_refresh(w.env, "site.test", last, true);
  EXPECT_EQ(last, Json::object()) << "no tracked searches: nothing asked, nothing noted";
  ar::tracked(w.env, "put", "site.test", R"(["shoes"])");
  w.signed_in = false;
  // Not forced, but due because the list was never pulled. The stop is noted in the record and not
  // thrown, so the caller's own work can go on.
  ar::tracked_refresh(w.env, "site.test", last, false);
  EXPECT_EQ(core::json::dumps(last), R"({"tracked_error": "connect Google in Settings, Connections"})");
  w.signed_in = true;
  // The sentence names the property, so 250 characters make it longer than the 200 that are kept.
  w.connections(Json{{"site.test", Json{{"gsc", std::string(250, 'p')}}}});
  w.fault("gsc:date,query", {403});
  last = Json::object();
  ar::tracked_refresh(w.env, "site.test", last, true);
  EXPECT_EQ(last["tracked_error"].get<std::string>().size(), 200u);
  // A dropped connection isn't a stop with a sentence: it is thrown on, and the record stays
  // empty.
  w.fault("gsc:date,query", {-1});
  last = Json::object();
  EXPECT_ANY_THROW(ar::tracked_refresh(w.env, "site.test", last, true)) << "a lost connection reaches the caller";
  EXPECT_EQ(last, Json::object());
}

}  // namespace

// ---- the command words, run as a user runs them -----------------------------------------------

namespace {

// Runs the built engine program with the World's folders and returns its exit code and output. The
// process has its own clock, the system's, so w.clock has no effect on it and tests must not
// expect fixed months.
core::process::Result engine(const World& w, std::vector<std::string> args, std::optional<std::string> in = {}) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.timeout = 120;
  // The engine program reaches the same stand-ins over plain loopback HTTP.
  const std::string base = "http://127.0.0.1:" + std::to_string(w.token.port());
  // The folders are those of the World, so connections() and write() reach the process too, and
  // with the secrets setting it reads the sign-in from the secrets.json that the test writes.
  o.env = {{"VEKRA_DATA", w.env.data},
           {"VEKRA_RUNS", w.env.runs},
           {"VEKRA_SECRETS_FILE", "1"},
           {"VEKRA_GSC_ENDPOINT", base},
           {"VEKRA_GA4_ENDPOINT", base},
           {"VEKRA_GOOGLE_TOKEN_ENDPOINT", base},
           {"VEKRA_GOOGLE_ACCOUNT", std::nullopt}};
  o.stdin_data = std::move(in);
  return core::process::run(o);
}

}  // namespace

TEST(ArchiveWords, PullReportAndTrackAsTheEngine) {
  World w("words");
  // Stores the same text that World's secret store would return, so the process signs in with the
  // same two accounts.
  w.write((fs::path(w.env.data) / "secrets.json").string(),
          core::json::dumps(Json{{"vekra-google-token", *w.env.google.secrets.get("vekra-google-token")}}));
  w.gsc = [](const Json& body) {
    std::string dims;
    for (const auto& d : body["dimensions"]) dims += (dims.empty() ? "" : ",") + d.get<std::string>();
    // The row is dated on the request's last day, so it lies inside the window whatever day the
    // test is run.
    if (dims == "date,query")
      return Json{
          {"rows", Json::array({Json{
                       {"keys", {body["endDate"], "Shoes"}}, {"clicks", 2}, {"impressions", 20}, {"position", 5.5}}})}};
    // "boots" at position 8.0 can be suggested later, while "shoes" at 3.25 is too high up. Typed
    // requests are left to gsc_site, which answers them without rows.
    if (dims == "query,page" && !body.contains("type"))
      return Json{
          {"rows",
           Json::array({Json{{"keys", {"shoes", "/a"}}, {"clicks", 10}, {"impressions", 100}, {"position", 3.25}},
                        Json{{"keys", {"boots", "/b"}}, {"clicks", 1}, {"impressions", 40}, {"position", 8.0}}})}};
    return gsc_site(body);
  };
  w.ga4 = ga4_site;

  auto first = engine(w, {"gscarchive", "pull", "site.test"});
  ASSERT_EQ(first.code, 0) << first.err;
  const Json a = core::json::parse(first.out);
  // On the first two days of a month the current one has no data yet, so 16 months is the least to
  // expect.
  EXPECT_GE(a["months"].size(), 16u);
  EXPECT_EQ(a["new"], a["months"].size());
  auto second = engine(w, {"gscarchive", "pull", "site.test"});
  ASSERT_EQ(second.code, 0) << second.err;
  // Three at most: early in a month, the month before last can still be less than 35 days past its
  // end.
  EXPECT_LE(core::json::parse(second.out)["new"].get<int>(), 3) << "only the recent months are fetched again";

  auto rep = engine(w, {"gscarchive", "report", R"({"host": "site.test", "months": 3})"});
  ASSERT_EQ(rep.code, 0) << rep.err;
  const Json r = core::json::parse(rep.out);
  EXPECT_EQ(r["totals"]["clicks"], 45);
  EXPECT_EQ(r["pages"][0].size(), 6u) << "pages carry the previous period's clicks";
  // Three months of 10 clicks in each period, with the position 3.25 stored as 3.2 in every month.
  EXPECT_EQ(r["queries"][0], Json::parse(R"(["shoes", 30, 300, 0.1, 3.2, 30])"));

  auto ga = engine(w, {"ga4archive", "pull", "site.test"});
  ASSERT_EQ(ga.code, 0) << ga.err;
  EXPECT_FALSE(core::json::parse(ga.out)["months"].empty());
  auto garep = engine(w, {"ga4archive", "report", R"({"host": "site.test", "months": 2})"});
  ASSERT_EQ(garep.code, 0) << garep.err;
  EXPECT_EQ(core::json::parse(garep.out)["ai_sources"][0], "chatgpt.com");

  // The list goes in through standard input, not as an argument.
  auto put = engine(w, {"tracked", "put", "site.test"}, R"(["Shoes"])");
  ASSERT_EQ(put.code, 0) << put.err;
  auto pull = engine(w, {"tracked", "pull", "site.test"});
  ASSERT_EQ(pull.code, 0) << pull.err;
  const Json p = core::json::parse(pull.out);
  // The answer says "Shoes" and the list holds "shoes", so the row counts only if case is ignored.
  ASSERT_EQ(p["days"]["shoes"].size(), 1u);
  EXPECT_EQ(p["days"]["shoes"][0][3], 5.5);
  auto get = engine(w, {"tracked", "get", "site.test"});
  ASSERT_EQ(get.code, 0) << get.err;
  // Suggestions come from the month files that the first pull of this test wrote, so the order of
  // the steps matters.
  EXPECT_EQ(core::json::parse(get.out)["suggest"][0]["query"], "boots");

  // Done last, because it takes away the connection that the earlier steps need.
  w.connections(Json::object());
  auto stop = engine(w, {"gscarchive", "pull", "site.test"});
  // A stop gives exit code 1, the bare sentence with a line break on standard error, and nothing
  // on standard output, where a caller expects JSON.
  EXPECT_EQ(stop.code, 1);
  EXPECT_EQ(stop.out, "");
  EXPECT_EQ(stop.err, "choose the site's Google Search Console property in Settings, Connections\n");
}
