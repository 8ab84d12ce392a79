#include <gtest/gtest.h>

#include "core/base64.h"
#include "tests/fakes/cloudflare.h"
#include "tests/fakes/paid.h"
#include "tests/fakes/seogets.h"
#include "vekra_connect/connect_test_support.h"

namespace {

using connect_test::answer_of;
using connect_test::Reply;
using connect_test::World;
using core::Json;
namespace vc = vekra_connect;
using Clarity = vekra_test::fakes::Clarity;

// key_test hands over its answer by throwing it, so the call is wrapped in answer_of, which gives
// the answer back as JSON. The empty default host means that the key is tested without a site.
Json test(World& w, const std::string& service, const std::string& host = "") {
  return answer_of([&] { vc::key_test(w.sv, service, host); });
}
// Answers come in two shapes: ok with said, and ok false with error from fail_of below. Since ok
// false occurs in both, a test fixes the member that carries the sentence as well as the sentence.
// Whole objects are compared, so an extra member such as level also fails the test.
Json said(bool ok, const std::string& s) { return Json{{"ok", ok}, {"said", s}}; }
Json fail_of(const std::string& m) { return Json{{"ok", false}, {"error", m}}; }

TEST(KeyTest, TheFrameRefusesUnknownServicesAndMissingKeys) {
  World w;
  EXPECT_EQ(test(w, ""), fail_of("unknown service "));
  EXPECT_EQ(test(w, "jira"), fail_of("unknown service jira"));
  EXPECT_EQ(test(w, "openai"), fail_of("No API key saved."));
  EXPECT_EQ(w.stand.server().requests().size(), 0u);
  EXPECT_EQ(test(w, "cloudflare"), fail_of("No API key saved."));
}

// The Cloudflare token goes through the Cloudflare logs module, which reads
// it from the same store, against its stand-in.
TEST(KeyTest, CloudflareThroughItsModule) {
  World w;
  vekra_test::fakes::Cloudflare cf;
  cf.token("cf-good", "tid-1");
  cf.token("cf-off", "tid-2", "disabled");
  cf.zone("z-1", "site.test", "active", "acc-1");
  w.sv.cloudflare.api = cf.api();
  w.sv.cloudflare.data = w.data.string();
  w.sv.cloudflare.env_token = [] { return std::optional<std::string>(); };
  w.sv.cloudflare.secret = w.sv.sources.secrets.get;
  w.store("vekra-cloudflare", "cf-good");
  EXPECT_EQ(test(w, "cloudflare"), said(true, "Connected."));
  EXPECT_EQ(test(w, "cloudflare", "https://www.site.test/a"),
            said(true, "Connected. site.test is in the zone site.test. Turn on its logs to read crawler requests."));
  EXPECT_EQ(test(w, "cloudflare", "other.test"),
            (Json{{"ok", true},
                  {"level", "warn"},
                  {"said",
                   "Connected. other.test is not a zone of the Cloudflare account this token reads (or the "
                   "token lacks Zone Read)"}}));
  // Once a saved state names zone z-1 for site.test, the same question gets another sentence: the
  // logs count as turned on, so the hint to turn them on goes away.
  vekra_cloudflare::save_state(w.sv.cloudflare, Json{{"site.test", {{"zone_id", "z-1"}}}});
  EXPECT_EQ(test(w, "cloudflare", "site.test"),
            said(true, "Connected. site.test is in the zone site.test and its crawler requests are logged."));
  w.store("vekra-cloudflare", "cf-off");
  EXPECT_EQ(test(w, "cloudflare", "site.test"), fail_of("API token is disabled."));
  w.store("vekra-cloudflare", "cf-unknown");
  EXPECT_EQ(test(w, "cloudflare"), fail_of("Cloudflare: Authentication error (10000)"));
}

// The SEO Gets key goes through the SEO Gets client's own connection test,
// run in this process against its stand-in.
TEST(KeyTest, SeoGetsAnswersWithItsConnectionTest) {
  World w;
  vekra_test::fakes::SeoGets sg("sg-good");
  sg.pages({Json::array({Json{{"name", "query"}, {"description", "Search data"}}})});
  w.sv.zuvurar.url = sg.url();
  EXPECT_EQ(test(w, "zuvurar"), fail_of("No API key saved."));
  EXPECT_EQ(sg.server().hits("/mcp"), 0);
  w.store("vekra-seogets-key", "sg-good");
  EXPECT_EQ(test(w, "zuvurar"), said(true, "Connected to SEO Gets MCP: 1 tool."));
  sg.pages({});
  EXPECT_EQ(test(w, "zuvurar"),
            (Json{{"ok", true},
                  {"level", "warn"},
                  {"said", "Connected, but the key opens no tools. MCP is on the Core and Pro plans of SEO Gets."}}));
  w.store("vekra-seogets-key", "sg-old");
  EXPECT_EQ(test(w, "zuvurar"),
            fail_of("SEO Gets refused the MCP key (HTTP 401). Make a new one in SEO Gets, Settings, API & MCP Keys."));
}

TEST(KeyTest, EachProbeReadsItsServicesAnswer) {
  World w;
  // One row stores key under item, lets the stand answer body at path and expects want from
  // service. The rows also fix how odd values are shown: a usage of 7 without a limit reads 7 of
  // ?, a balance of 20 becomes 20.00, 1234.5 becomes 1,234.50 and a balance that is text becomes
  // ?. The Semrush body 1234567 loses its line end and becomes 1,234,567.
  struct Case {
    const char* name;
    std::string service, item, key, path;
    std::string body;
    Json want;
  } cases[] = {
      {"ahrefs with its usage", "ahrefs", "vekra-ahrefs-key", "ah", "/ahrefs",
       R"({"limits_and_usage": {"units_usage_api_key": 120, "units_limit_workspace": 50000}})",
       said(true, "Connected. 120 of 50000 Ahrefs API units used.")},
      {"ahrefs, a figure missing", "ahrefs", "vekra-ahrefs-key", "ah", "/ahrefs",
       R"({"limits_and_usage": {"units_usage_api_key": 7}})", said(true, "Connected. 7 of ? Ahrefs API units used.")},
      {"ahrefs without usage", "ahrefs", "vekra-ahrefs-key", "ah", "/ahrefs", "{}", said(true, "Connected.")},
      {"semrush's count", "semrush", "vekra-semrush-key", "sem/1", "/semrush", "1234567\n",
       said(true, "Connected. 1,234,567 Semrush API units left.")},
      {"semrush's refusal text", "semrush", "vekra-semrush-key", "sem", "/semrush", "ERROR 120 :: WRONG KEY",
       fail_of("API key not valid: ERROR 120 :: WRONG KEY")},
      {"majestic", "majestic", "vekra-majestic-key", "mj", "/majestic", R"({"Code": "OK"})", said(true, "Connected.")},
      {"majestic refuses", "majestic", "vekra-majestic-key", "mj", "/majestic",
       R"({"Code": "InvalidAPIKey", "ErrorMessage": ""})", fail_of("API key not valid: InvalidAPIKey")},
      {"moz's quota", "moz", "vekra-moz-token", "mz", "/moz", R"({"result": {"quota": {"used": 10, "limit": 3000}}})",
       said(true, "Connected. 10 of 3000 Moz API rows used.")},
      {"moz's error", "moz", "vekra-moz-token", "mz", "/moz", R"({"error": {"message": "Invalid token"}})",
       fail_of("API token not valid: Invalid token")},
      {"anthropic's first two models", "anthropic", "vekra-reader-key", "an", "/anthropic",
       R"({"data": [{"id": "m-1"}, {"id": "m-2"}, {"id": "m-3"}, {"id": "m-4"}, {"id": "m-5"}]})",
       said(true, "Connected. Models include m-1, m-2.")},
      {"anthropic, no models", "anthropic", "vekra-reader-key", "an", "/anthropic", R"({"data": []})",
       said(true, "Connected. Models include .")},
      {"openai", "openai", "vekra-openai-key", "sk", "/openai", R"({"data": [{}, {}, {}]})",
       said(true, "Connected. 3 models available.")},
      {"gemini", "gemini", "vekra-gemini-key", "g", "/gemini", R"({"models": [{}]})",
       said(true, "Connected. 1 models available.")},
      {"lumar's session", "lumar", "vekra-lumar-key", "id:sec:ret", "/lumar",
       R"({"data": {"createSessionUsingUserKey": {"token": "t"}}})", said(true, "Connected.")},
      {"lumar refuses", "lumar", "vekra-lumar-key", "id:bad", "/lumar",
       R"({"errors": [{"message": "Invalid secret"}], "data": null})",
       said(false, "API key not valid: Invalid secret")},
      {"lumar without a colon", "lumar", "vekra-lumar-key", "nocolon", "/lumar", "{}",
       fail_of("a Lumar key is the key id and the secret, separated by a colon")},
      {"dataforseo's balance", "dataforseo", "vekra-dataforseo", "api@x.test:pw", "/dataforseo",
       R"({"status_code": 20000, "tasks": [{"result": [{"money": {"balance": 1234.5}}]}]})",
       said(true, "Connected. Balance 1,234.50 USD (DataForSEO's own currency).")},
      {"dataforseo, a whole balance", "dataforseo", "vekra-dataforseo", "api@x.test:pw", "/dataforseo",
       R"({"status_code": 20000, "tasks": [{"result": [{"money": {"balance": 20}}]}]})",
       said(true, "Connected. Balance 20.00 USD (DataForSEO's own currency).")},
      {"dataforseo, a balance that is no number", "dataforseo", "vekra-dataforseo", "api@x.test:pw", "/dataforseo",
       R"({"status_code": 20000, "tasks": [{"result": [{"money": {"balance": "n/a"}}]}]})",
       said(true, "Connected. Balance ? USD (DataForSEO's own currency).")},
      {"dataforseo refuses", "dataforseo", "vekra-dataforseo", "api@x.test:pw", "/dataforseo",
       R"({"status_code": 40100, "status_message": "You are not authorized."})",
       said(false, "You are not authorized.")},
      {"crux", "crux", "vekra-crux-key", "ck", "/crux", R"({"record": {}})", said(true, "Connected.")},
      {"entities", "entities", "vekra-google-key", "nl", "/entities", R"({"entities": []})", said(true, "Connected.")},
  };
  // The rows share one World, so their order counts: the checks after the loop read the first or
  // the last request of a path. Clearing the stored secrets leaves a row with its own key alone,
  // so it cannot pass on a key that an earlier row stored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w.secrets.items.clear();
    w.store(c.item, c.key);
    w.stand.on(c.path, {Reply{200, c.body, c.service == "semrush" ? "text/plain" : "application/json"}});
    EXPECT_EQ(test(w, c.service), c.want);
  }
  // What went out: the keys where each service wants them.
  auto last = [&](const std::string& path) { return w.stand.server().requests(path).back(); };
  // The first Semrush row has a slash in its key, and the query shows it sent as it is. The later
  // row uses the key sem, so the last request would not show this.
  EXPECT_EQ(w.stand.server().requests("/semrush")[0].query, "key=sem/1");
  EXPECT_EQ(last("/anthropic").headers.get("x-api-key"), "an");
  EXPECT_EQ(last("/anthropic").query, "limit=5");
  EXPECT_EQ(last("/openai").headers.get("Authorization"), "Bearer sk");
  EXPECT_EQ(last("/gemini").query, "pageSize=50&key=g");
  EXPECT_EQ(last("/majestic").query, "app_api_key=mj&cmd=GetSubscriptionInfo");
  EXPECT_EQ(last("/moz").headers.get("x-moz-token"), "mz");
  // The row with the key nocolon ran after id:bad, yet the last Lumar request still carries id and
  // bad: a key without a colon is refused before a request is sent.
  EXPECT_EQ(Json::parse(last("/lumar").body)["variables"]["i"], Json::parse(R"({"userKeyId": "id", "secret": "bad"})"));
  EXPECT_EQ(last("/dataforseo").headers.get("Authorization"), "Basic " + core::base64::encode("api@x.test:pw"));
  EXPECT_EQ(last("/crux").query, "key=ck");
  EXPECT_EQ(Json::parse(last("/entities").body)["document"]["type"], "PLAIN_TEXT");
  // The first Lumar case: the secret keeps its second colon.
  auto lumar = w.stand.server().requests("/lumar");
  // id:sec:ret is split at its first colon: id is the key id and sec:ret the secret.
  EXPECT_EQ(Json::parse(lumar[0].body)["variables"]["i"]["secret"], "sec:ret");
}

TEST(KeyTest, FailuresOfAProbeAreVerdictsInWords) {
  World w;
  w.store("vekra-openai-key", "sk");
  struct Case {
    const char* name;
    Reply reply;
    std::string said;
  } cases[] = {
      {"401", Reply{401, "{}"}, "Status code 401: API key not valid."},
      {"400", Reply{400, "{}"}, "Status code 400: API key not valid."},
      {"403", Reply{403, "{}"}, "Status code 403: API key not valid."},
      {"404", Reply{404, "{}"}, "Status code 404."},
      {"429", Reply{429, "{}"}, "Status code 429."},
      {"500", Reply{500, "{}"}, "Status code 500."},
      {"HTML", Reply{200, "<html>busy</html>", "text/html"}, "No response: JSONDecodeError."},
      {"a hang", Reply{200, "", "application/json", true}, "No response: timeout."},
  };
  w.sv.wait = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w.stand.on("/openai", {c.reply});
    EXPECT_EQ(test(w, "openai"), said(false, c.said));
  }
  // Nothing is expected to listen on port 1 of the loopback address, so the connection itself
  // fails and there is no status to report.
  w.sv.endpoints.openai = "http://127.0.0.1:1/v1/models";
  EXPECT_EQ(test(w, "openai"), said(false, "No response: ConnectError."));
}

TEST(KeyTest, IndexNowKeysAndTheirKeyFile) {
  World w;
  vekra_test::fakes::Pages pages(vekra_test::fresh_dir("indexnow-pages"));
  w.sv.prepare = [&](core::http::Request& r) { pages.prepare(r); };
  const std::string key = "abcdef12-3456";
  pages.page("site.test", "/" + key + ".txt", 200, key + "\n", {{"Content-Type", "text/plain"}});
  pages.page("site.test", "/other-key-1.txt", 200, "something else", {{"Content-Type", "text/plain"}});
  const std::string bad_key = "Not a valid IndexNow key: use 8 to 128 letters, digits or dashes.";
  // The first three rows break the key's format: 7 characters is one below the least allowed, 129
  // is one above the most, and an underscore is neither a letter, a digit nor a dash. A
  // well-formed key without a host can be judged by its format alone.
  struct Case {
    const char* name;
    std::string key, host;
    Json want;
  } cases[] = {
      {"7 characters", "abc1234", "", fail_of(bad_key)},
      {"an underscore", "abc_12345", "", fail_of(bad_key)},
      {"129 characters", std::string(129, 'a'), "", fail_of(bad_key)},
      {"no host", key, "", said(true, "Valid key format. Open a crawl to verify the site hosts the key file.")},
      {"the file holds the key and a line end", key, "site.test",
       said(true, "Connected. https://site.test/" + key + ".txt contains the key.")},
      {"the file holds something else", "other-key-1", "site.test",
       said(false, "https://site.test/other-key-1.txt does not contain the key.")},
      {"no file", "missing-key-1", "site.test",
       said(false, "https://site.test/missing-key-1.txt returned status code 404. Host the key file at that URL.")},
      {"a host with a port", "missing-key-1", "site.test:443",
       said(false, "https://site.test:443/missing-key-1.txt returned status code 404. Host the key file at that URL.")},
      // The host becomes part of an address: nothing but a host and a port.
      {"a host with a path", key, "evil.test/x?",
       fail_of("Not a host name: give the site's host, such as example.com.")},
      {"a host with a login", key, "user@site.test",
       fail_of("Not a host name: give the site's host, such as example.com.")},
      {"a host with a scheme", key, "https://site.test",
       fail_of("Not a host name: give the site's host, such as example.com.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w.store("vekra-indexnow-key", c.key);
    EXPECT_EQ(test(w, "indexnow", c.host), c.want);
  }
  EXPECT_EQ(pages.requests("evil.test", "/x").size(), 0u);
}

TEST(KeyTest, PlainHostsOnly) {
  for (const char* ok : {"example.com", "a-b.example.co.uk:8080", "127.0.0.1", "[::1]:443", "localhost"})
    EXPECT_TRUE(vc::plain_host(ok)) << ok;
  // Among the reasons for refusal are a label that starts with a hyphen, an empty label between
  // two dots, a colon without digits, six port digits where five are the most, and a bracket that
  // is not closed. The path, fragment, login and backslash forms would change what an address
  // built from the host means.
  for (const char* bad : {"", "-a.example", "a..b", "ex ample.com", "a.com/b", "a.com#x", "a.com:", "a.com:123456",
                          "user@a.com", "a.com\\b", "[::1"})
    EXPECT_FALSE(vc::plain_host(bad)) << bad;
}

TEST(KeyTest, BingSaysWhichAccountHoldsTheSite) {
  World w;
  w.google.bing_key("k1", {"https://www.site.test/", "https://b.test/"});
  w.google.bing_key("k2", {"http://site.test/"});
  vekra_sources::bing_keys_write(
      w.sv.sources,
      Json::parse(R"([{"name": "One", "key": "k1"}, {"name": "Two", "key": "k2"}, {"name": "Bad", "key": "kx"}])"));
  const std::string summary = "One: 2 sites; Two: 1 site; Bad: API key not valid.";
  EXPECT_EQ(test(w, "bing", "WWW.Site.test"),
            Json({{"ok", true}, {"level", "warn"}, {"said", "Connected. site.test uses Two. " + summary}}));
  EXPECT_EQ(test(w, "bing"), Json({{"ok", true}, {"level", "warn"}, {"said", "Connected. " + summary}}));
  EXPECT_EQ(
      test(w, "bing", "nowhere.test"),
      Json({{"ok", true},
            {"level", "warn"},
            {"said", summary + " nowhere.test is in none of these Bing accounts. Add an API key of the account that "
                               "verified it, or ask its owner to add you in Bing Webmaster Tools, Settings, User "
                               "management."}}));
  // With the refused key gone, level is an empty string but still a member of the answer, so
  // said() would not match here.
  vekra_sources::bing_keys_write(w.sv.sources, Json::parse(R"([{"name": "One", "key": "k1"}])"));
  EXPECT_EQ(test(w, "bing", "b.test"),
            Json({{"ok", true}, {"level", ""}, {"said", "Connected. b.test uses One. One: 2 sites."}}));
  vekra_sources::bing_keys_write(w.sv.sources, Json::parse(R"([{"name": "Bad", "key": "kx"}])"));
  EXPECT_EQ(test(w, "bing"), said(false, "Bad: API key not valid."));
  w.store("vekra-bing-key", "vekra-keys:!!!");
  EXPECT_EQ(test(w, "bing"), said(false, "."));
}

TEST(KeyTest, ClarityReadsOnlyWhatIsKept) {
  World w;
  ASSERT_TRUE(vekra_clarity::tokens_write(
      w.sv.clarity,
      Json::parse(R"([{"name": "Shop", "key": "t1", "host": "shop.test"}, {"name": "Loose", "key": "t2"}])")));
  w.clarity.token("t1");
  w.clarity.answer(Clarity::blocks_for("https://shop.test", 3));
  vekra_clarity::keep(w.sv.clarity, "shop.test", vekra_clarity::ask(w.sv.clarity, "t1", 3), 3);
  // Counted after the one export asked for above, so a request made by key_test would raise the
  // number compared at the end of the test.
  const int asked = w.clarity.server().hits("/export");
  const std::string pieces = "Shop: shop.test, 1 days archived; Loose: no site, ";
  EXPECT_EQ(test(w, "clarity"), said(true, "Connected. " + pieces + "."));
  EXPECT_EQ(
      test(w, "clarity", "other.test"),
      Json({{"ok", true}, {"level", "warn"}, {"said", pieces + ". No Clarity project is connected for other.test."}}));
  Json a = test(w, "clarity", "www.shop.test");
  EXPECT_EQ(a["ok"], true);
  EXPECT_EQ(a["said"].get<std::string>().rfind("Connected. " + pieces + ". shop.test: 3 pages with visits over ", 0),
            0u)
      << a["said"];
  EXPECT_EQ(w.clarity.server().hits("/export"), asked);
}

TEST(KeyTest, WebhooksPostATestMessage) {
  World w;
  // The stored secret is itself the address to post to, so storing the stand's address is enough
  // to lead the message there.
  w.stand.on("/hook", {Reply{200, "ok", "text/plain"}});
  w.store("vekra-teams-webhook", w.stand.url("/hook"));
  EXPECT_EQ(test(w, "teams"), said(true, "Connected. A test message was posted to the channel."));
  w.stand.on("/hook", {Reply{410, "gone", "text/plain"}});
  Json a = test(w, "teams");
  EXPECT_EQ(a["ok"], false);
  EXPECT_FALSE(a["said"].get<std::string>().empty());
}

TEST(SiteHelpers, HoldsSiteAndFirstModelIds) {
  EXPECT_TRUE(vc::holds_site({nullptr, Json("https://www.site.test/")}, "site.test"));
  EXPECT_FALSE(vc::holds_site({Json("https://site.test:8443/")}, "site.test"));
  EXPECT_FALSE(vc::holds_site({}, "site.test"));
  EXPECT_EQ(vc::first_model_ids(Json::parse(R"({"data": [{"id": "a"}, {"id": "b"}, {"id": "c"}]})")),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(vc::first_model_ids(Json::object()).empty());
  EXPECT_THROW(vc::first_model_ids(Json::parse(R"({"data": [{"name": "x"}]})")), core::Error);
}

}  // namespace
