/*
 * Follows a diagnosis from its making to its report. The first tests give diagnose() a status,
 * headers and a body and compare the result as JSON text; the next feed stored statuses to
 * from_responses(); the last pass diagnoses to describe() and check title, explanation, steps and
 * evidence. Since JSON text is compared, the order of the keys is tested along with their values.
 * The final test joins both halves by describing real diagnoses twice.
 */
#include <gtest/gtest.h>

#include "core/json.h"
#include "vekra_access/vekra_access.h"

namespace va = vekra_access;
using core::Json;

namespace {
// No diagnosis prints as "null", so a missing result shows as a plain text difference instead of
// reading an empty optional.
std::string dumps(const std::optional<Json>& d) { return d ? core::json::dumps(*d) : "null"; }
}  // namespace

TEST(Diagnose, Robots) {
  // Status 0 alone would mean "unreachable"; the robots flag is checked first and decides. "agent"
  // comes last because it is added after the six common keys.
  EXPECT_EQ(dumps(va::diagnose(0, {}, "", "VekraBot", true)),
            R"J({"code": "robots", "vendor": null, "status": 0, "kind": null, "evidence": "robots.txt disallows VekraBot", "next": ["robots", "agent", "allowlist"], "agent": "VekraBot"})J");
  // Even a 200 with a page does not outweigh the robots flag.
  EXPECT_EQ(va::diagnose(200, {}, "<html>", "GPTBot", true)->at("code"), "robots");
}

TEST(Diagnose, Unreachable) {
  // Without an error text the evidence falls back to "no response".
  EXPECT_EQ(dumps(va::diagnose(0, {}, "")),
            R"J({"code": "unreachable", "vendor": null, "status": 0, "kind": null, "evidence": "no response", "next": ["check_url"]})J");
  // A given error text becomes the evidence word for word.
  EXPECT_EQ(va::diagnose(0, {}, "", "VekraBot", false, "name resolution failed")->at("evidence"), "name resolution failed");
}

TEST(Diagnose, Codes) {
  // A challenge page used with statuses 403, 200 and 503 below: the result must be "challenge" for
  // all three, so the vendor check has to come before the status checks.
  const std::string cf_check = "<title>Just a moment...</title>";
  struct Case {
    int status;
    va::Headers headers;
    std::string body;
    std::string want;  // the diagnosis without "agent"
  };
  // Neighbouring rows differ in one point to show which check wins. 429 is "rate_limited" on its
  // own but "blocked" with a DataDome header. Cloudflare's error 1009 is "geo" although a vendor
  // is known. 503 is "unavailable", with or without a phrase in the page, unless the page is a
  // challenge. 600 shows that the server error range has no upper end, and the two 403 rows with a
  // Server header differ in their evidence alone.
  const Case cases[] = {
      {429, {}, "", R"J({"code": "rate_limited", "vendor": null, "status": 429, "kind": null, "evidence": "status code 429", "next": ["slower", "allowlist"]})J"},
      {429, {{"X-DataDome", "1"}}, "", R"J({"code": "blocked", "vendor": "DataDome", "status": 429, "kind": "block", "evidence": "x-datadome: 1, a DataDome block", "next": ["chrome", "allowlist"]})J"},
      {451, {}, "", R"J({"code": "geo", "vendor": null, "status": 451, "kind": "geo", "evidence": "status 451", "next": ["none"]})J"},
      {403, {{"cf-ray", "x"}}, "error code: 1009", R"J({"code": "geo", "vendor": "Cloudflare", "status": 403, "kind": "geo", "evidence": "Cloudflare error 1009 (country or region banned)", "next": ["none"]})J"},
      {403, {}, cf_check, R"J({"code": "challenge", "vendor": "Cloudflare", "status": 403, "kind": "challenge", "evidence": "Cloudflare challenge page (Just a moment...)", "next": ["chrome", "allowlist"]})J"},
      {200, {}, cf_check, R"J({"code": "challenge", "vendor": "Cloudflare", "status": 200, "kind": "challenge", "evidence": "Cloudflare challenge page (Just a moment...)", "next": ["chrome", "allowlist"]})J"},
      {403, {}, "cf-turnstile cf-chl-", R"J({"code": "interactive", "vendor": "Cloudflare", "status": 403, "kind": "interactive", "evidence": "Cloudflare challenge page (Just a moment...)", "next": ["chrome", "allowlist"]})J"},
      {503, {}, cf_check, R"J({"code": "challenge", "vendor": "Cloudflare", "status": 503, "kind": "challenge", "evidence": "Cloudflare challenge page (Just a moment...)", "next": ["chrome", "allowlist"]})J"},
      {503, {}, "<h1>Site Under Construction</h1>", R"J({"code": "unavailable", "vendor": null, "status": 503, "kind": null, "evidence": "status code 503, the HTML says \"under construction\"", "next": ["retry"]})J"},
      {503, {}, "", R"J({"code": "unavailable", "vendor": null, "status": 503, "kind": null, "evidence": "status code 503", "next": ["retry"]})J"},
      {401, {}, "", R"J({"code": "auth", "vendor": null, "status": 401, "kind": null, "evidence": "status code 401: the server asks for a user name and password", "next": ["auth"]})J"},
      {407, {}, "", R"J({"code": "auth", "vendor": null, "status": 407, "kind": null, "evidence": "status code 407: the server asks for a user name and password", "next": ["auth"]})J"},
      {404, {}, "", R"J({"code": "not_found", "vendor": null, "status": 404, "kind": null, "evidence": "status code 404 on the start URL", "next": ["check_url"]})J"},
      {410, {}, "", R"J({"code": "not_found", "vendor": null, "status": 410, "kind": null, "evidence": "status code 410 on the start URL", "next": ["check_url"]})J"},
      {500, {}, "", R"J({"code": "server_error", "vendor": null, "status": 500, "kind": null, "evidence": "status code 500", "next": ["retry"]})J"},
      {600, {}, "", R"J({"code": "server_error", "vendor": null, "status": 600, "kind": null, "evidence": "status code 600", "next": ["retry"]})J"},
      {403, {{"Server", "cloudflare"}}, "", R"J({"code": "refused", "vendor": null, "status": 403, "kind": null, "evidence": "status code 403 through Cloudflare's CDN, with no Cloudflare block or challenge page", "next": ["chrome", "agent", "allowlist"]})J"},
      {403, {{"Server", "nginx"}}, "", R"J({"code": "refused", "vendor": null, "status": 403, "kind": null, "evidence": "status code 403, no bot protection named in the response", "next": ["chrome", "agent", "allowlist"]})J"},
      {418, {}, "", R"J({"code": "refused", "vendor": null, "status": 418, "kind": null, "evidence": "status code 418, no bot protection named in the response", "next": ["chrome", "agent", "allowlist"]})J"},
  };
  for (const auto& c : cases) {
    auto d = va::diagnose(c.status, c.headers, c.body);
    // ASSERT instead of EXPECT, because the lines below read through d.
    ASSERT_TRUE(d) << c.want;
    // Of the codes in this table, "refused" is the one that carries the agent; the robots
    // diagnosis, which does so too, has its own test.
    const bool has_agent = d->at("code") == "refused";
    EXPECT_EQ(d->contains("agent"), has_agent) << c.want;
    if (has_agent) {
      EXPECT_EQ(d->at("agent"), "VekraBot");
      // The extra key must not move "code" from the first place.
      EXPECT_EQ(d->items().begin().key(), "code");
      // Taken out so that the rest can be compared with want, which is written without it.
      d->erase("agent");
    }
    EXPECT_EQ(core::json::dumps(*d), c.want);
  }
  // The agent given by the caller replaces the default "VekraBot".
  EXPECT_EQ(va::diagnose(403, {}, "", "GPTBot")->at("agent"), "GPTBot");
  // Successes and redirects with a plain page give no diagnosis at all.
  for (int ok : {200, 204, 301, 304}) EXPECT_FALSE(va::diagnose(ok, {}, "<html></html>")) << ok;
}

TEST(FromResponses, Statuses) {
  // Null and an empty list both mean that there is nothing to diagnose, and neither is an error.
  EXPECT_TRUE(va::from_responses(nullptr).is_null());
  EXPECT_TRUE(va::from_responses(Json::array()).is_null());
  // One integer status below 400 clears the crawl even after a 403. 0 and -1 are in the list
  // because the rule looks at the number alone.
  for (int ok : {200, 301, 304, 0, -1})
    EXPECT_TRUE(va::from_responses(Json::array({{{"status", 403}}, {{"status", ok}}})).is_null()) << ok;
  // 403 occurs twice and 503 once, so the more frequent one is diagnosed, although they are not
  // neighbours in the list.
  EXPECT_EQ(va::from_responses(Json::parse(R"J([{"status": 403}, {"status": 503}, {"status": 403}])J"))["code"], "refused");
  // Other keys of a stored page do not matter.
  EXPECT_EQ(va::from_responses(Json::parse(R"J([{"status": 429, "url": "x"}])J"))["code"], "rate_limited");
  // Statuses that are no integers never count as answers; they diagnose as no response.
  EXPECT_EQ(core::json::dumps(va::from_responses(Json::parse(R"J([{"status": null}, {}, {"status": "403"}])J"))),
            R"J({"code": "unreachable", "vendor": null, "status": 0, "kind": null, "evidence": "no response", "next": ["check_url"]})J");
  // A bare number in the list is not a page with a "status", so it throws instead of being
  // skipped.
  EXPECT_THROW(va::from_responses(Json::parse(R"J([403])J")), core::Error);
}

// Null is read as an empty map. The defaults shape the wording, but "code" is not written back; of
// the defaults, "agent" is stored. "evidence" comes first because it is the first key set on the
// empty map.
TEST(Describe, NullIsRefused) {
  EXPECT_EQ(core::json::dumps(va::describe(nullptr)),
            R"J({"evidence": "", "head": "Blocked by the server", "text": "The site returned an error status code to VekraBot. The response names no bot protection.", "steps": [], "agent": "VekraBot"})J");
}

TEST(Describe, RobotsWithoutStatus) {
  // Leaves out "status" and lacks "robots" in "next", so describe() has to supply both.
  const Json d = {{"code", "robots"}, {"next", {"agent", "allowlist"}}, {"agent", "GPTBot"}};
  const Json r = va::describe(d);
  // Keys from the input keep their place and new ones follow in the order they are set: status,
  // evidence, head, text, steps. The robots step stands before the two given ones, and the agent
  // step advises going back to VekraBot because the agent is GPTBot.
  EXPECT_EQ(core::json::dumps(r),
            R"J({"code": "robots", "next": ["agent", "allowlist"], "agent": "GPTBot", "status": null, "evidence": "", )J"
            R"J("head": "robots.txt disallows GPTBot", "text": "The start URL is disallowed for GPTBot in robots.txt, so no URL was requested.", )J"
            R"J("steps": [{"key": "robots", "text": "Allow GPTBot in robots.txt, or crawl with Ignore or a draft in New crawl, robots.txt.", "button": ""}, )J"
            R"J({"key": "agent", "text": "Crawl again as VekraBot: robots.txt is read for the user agent you choose.", "button": ""}, )J"
            R"J({"key": "allowlist", "text": "Give the site's team a rule that allows Vekra.", "button": "Open the allowlist kit"}]})J");
  EXPECT_EQ(d.size(), 3u);  // the input is left as it was
}

TEST(Describe, TitlesAndExplanations) {
  // A diagnosis, the start URL handed over with it, and the expected title and explanation.
  struct Case {
    Json d;
    std::string start, head, text;
  };
  const Case cases[] = {
      {{{"code", "refused"}, {"status", 403}}, "https://www.shop.example:8443/en/start", "Blocked by the server (403)",
       "shop.example returned 403 to VekraBot. The response names no bot protection."},
      {{{"code", "refused"}, {"status", 403}, {"url", "https://other.example/"}}, "shop.example", "Blocked by the server (403)",
       "The site returned 403 to VekraBot. The response names no bot protection."},
      {{{"code", "refused"}, {"status", 403}, {"url", "https://other.example/"}}, "HTTPS://shop.example/", "Blocked by the server (403)",
       "The site returned 403 to VekraBot. The response names no bot protection."},
      {{{"code", "refused"}, {"status", 403}, {"url", "http://www.other.example/a"}}, "", "Blocked by the server (403)",
       "other.example returned 403 to VekraBot. The response names no bot protection."},
      {{{"code", "challenge"}, {"vendor", "Cloudflare"}, {"status", 403}}, "", "Cloudflare shows a browser check (403)",
       "Cloudflare responded with a browser check instead of the HTML page."},
      {{{"code", "challenge"}, {"status", 403}}, "", "Bot protection shows a browser check (403)",
       "Bot protection responded with a browser check instead of the HTML page."},
      {{{"code", "interactive"}, {"vendor", "DataDome"}}, "", "DataDome shows a CAPTCHA",
       "DataDome responded with a CAPTCHA instead of the HTML page. Vekra does not solve CAPTCHAs."},
      {{{"code", "blocked"}, {"vendor", "Akamai"}, {"status", 403}}, "", "Blocked by Akamai bot protection (403)",
       "Akamai blocked the requests. No HTML page was read."},
      {{{"code", "blocked"}, {"vendor", nullptr}, {"status", 0}}, "", "Blocked by bot protection",
       "Bot protection blocked the requests. No HTML page was read."},
      {{{"code", "blocked"}, {"kind", "client"}, {"status", 403}}, "", "Blocked by bot protection (403)",
       "Bot protection blocked the requests. No HTML page was read."},
      {{{"code", "refused"}, {"kind", "client"}, {"status", 403}}, "https://a.example/", "Blocked by the server (403)",
       "a.example returned 403 to Vekra's requests while a plain request from this computer got 200 at the same moment: the site limits how Vekra's crawler connects, not the pace. A slower crawl is refused again; Chrome, as a visitor, gets through."},
      {{{"code", "rate_limited"}, {"status", 429}}, "https://a.example/", "Rate limited (429)",
       "a.example returned 429 to the requests: too many requests for this speed."},
      {{{"code", "geo"}, {"status", 451}}, "", "Blocked in this country or region (451)",
       "The site does not serve this country or region. The server decides which clients it serves."},
      {{{"code", "unavailable"}, {"status", 503}}, "", "Site unavailable (503)",
       "The site returned 503: the server says it is unavailable for now, as in a maintenance or coming-soon mode. robots.txt is not the cause."},
      {{{"code", "auth"}, {"status", 401}}, "", "HTTP authentication required (401)",
       "The site requires a user name and password (HTTP authentication)."},
      {{{"code", "not_found"}}, "", "Start URL not found", "The start URL returned a not found status code. No HTML page was read."},
      {{{"code", "server_error"}, {"status", 502}}, "", "Server error (502)",
       "The site returned 502 to the requests. The server is failing, not blocking this crawl."},
      {{{"code", "unreachable"}}, "http://down.example", "No response from down.example",
       "No response from down.example: DNS, the connection or a timeout failed."},
      {{{"code", "robots_unreachable"}, {"status", 500}}, "", "robots.txt could not be read",
       "robots.txt returned 500, so the crawl treats every URL as disallowed (RFC 9309) and requested none."},
      {{{"code", "robots_unreachable"}, {"status", 0}}, "http://slow.example/", "robots.txt could not be read",
       "robots.txt of slow.example did not arrive in time (the server stalled or sent it too slowly), so the crawl "
       "treats every URL as disallowed (RFC 9309) and requested none."},
      {{{"code", "no_chrome"}}, "", "Fetch with Chrome could not start",
       "Chrome could not be started on this computer, so no URL was requested."},
      {{{"code", "not_verified"}}, "", "Browser check not completed",
       "Nobody completed the browser check in time, so the crawl stopped."},
      {{{"code", "something_else"}, {"status", 499}, {"agent", "GPTBot"}}, "", "Blocked by the server (499)",
       "The site returned 499 to GPTBot."},
  };
  // The diagnosis is printed on failure, since many rows share the same title.
  for (const auto& c : cases) {
    const Json r = va::describe(c.d, c.start);
    EXPECT_EQ(r["head"], c.head) << c.d;
    EXPECT_EQ(r["text"], c.text) << c.d;
  }
}

TEST(Describe, Steps) {
  // Ten keys go in and nine steps come out: "bogus" is unknown and dropped, while the second
  // "chrome" stays.
  const Json d = {{"code", "refused"},
                  {"status", 403},
                  {"next", {"chrome", "agent", "bogus", "slower", "retry", "auth", "check_url", "none", "shopify", "chrome"}}};
  const Json r = va::describe(d);
  std::vector<std::string> keys;
  for (const auto& s : r["steps"]) keys.push_back(s["key"]);
  EXPECT_EQ(keys, (std::vector<std::string>{"chrome", "agent", "slower", "retry", "auth", "check_url", "none", "shopify", "chrome"}));
  // The indexes below count the steps left after "bogus" is gone: 3 is "retry" and 7 is "shopify".
  EXPECT_EQ(r["steps"][0]["button"], "Crawl again with Chrome");
  EXPECT_EQ(r["steps"][1]["text"], "Choose another user agent in New crawl. Some servers block one user agent and allow another.");
  EXPECT_EQ(r["steps"][3]["button"], "Re-crawl");
  EXPECT_EQ(r["steps"][7]["text"],
            "The site runs on Shopify. In its Shopify admin, Online Store \u203A Preferences \u203A Crawler access, "
            "create a signature for this domain, then paste its three headers (Signature-Input, Signature, "
            "Signature-Agent) in New Crawl \u203A Authentication and Headers.");
  EXPECT_EQ(r["steps"][7]["button"], "Authentication and Headers\u2026");

  // The same step reads differently for an agent other than VekraBot.
  const Json other = va::describe({{"code", "refused"}, {"agent", "GPTBot"}, {"next", {"agent"}}});
  EXPECT_EQ(other["steps"][0]["text"],
            "GPTBot may be blocked because it is not sent from GPTBot's own network. Crawl again as VekraBot.");
  // "robots" is already in the list, so it must not be added again: two keys, two steps.
  const Json robots = va::describe({{"code", "robots"}, {"agent", "VekraBot"}, {"next", {"robots", "agent"}}});
  EXPECT_EQ(robots["steps"].size(), 2u);
  EXPECT_EQ(robots["steps"][1]["text"],
            "Choose another user agent in New crawl. robots.txt is read for the user agent you choose.");
  // A single key as text is not a list, and describe() throws instead of guessing.
  EXPECT_THROW(va::describe({{"code", "refused"}, {"next", "chrome"}}), core::Error);
}

TEST(Describe, EvidenceCleaned) {
  // The second row guards against a doubled "code", the third against changing longer words that
  // begin with "answer". Null gives empty text, and a number is turned into its digits.
  const std::pair<Json, std::string> cases[] = {
      {"status 403", "status code 403"},
      {"status code 403", "status code 403"},
      {"the answer was empty; answers and answered stay", "the response was empty; answers and answered stay"},
      {nullptr, ""},
      {42, "42"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(va::describe({{"code", "refused"}, {"evidence", in}})["evidence"], want) << in;
  // The evidence keeps its place.
  const Json r = va::describe({{"evidence", "status 1"}, {"code", "refused"}});
  // Cleaning overwrites the value under its key and does not remove the key and add it anew.
  EXPECT_EQ(r.items().begin().key(), "evidence");
}

TEST(Describe, OwnOutputAgain) {
  // Each input could change on a second pass in its own way: evidence that already says "status
  // code", a robots status turned from 0 to null, and a robots step that was added the first time.
  // The last one also starts without status and agent.
  const Json inputs[] = {
      *va::diagnose(403, {{"Server", "nginx"}}, "", "GPTBot"),
      *va::diagnose(0, {}, "", "VekraBot", true),
      *va::diagnose(503, {}, "maintenance"),
      {{"code", "robots"}, {"next", {"agent"}}},
  };
  for (const auto& d : inputs) {
    // Both passes get the same start, because the explanation is written anew each time and names
    // the site.
    const Json once = va::describe(d, "https://www.a.example/");
    // Equal JSON text means that neither the values nor the order of the keys moved.
    EXPECT_EQ(core::json::dumps(va::describe(once, "https://www.a.example/")), core::json::dumps(once)) << d;
  }
}
