#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/fs.h"
#include "core/url.h"
#include "vekra_connect/connect_test_support.h"

namespace {

using connect_test::answer_of;
using connect_test::Reply;
using connect_test::World;
using core::Json;
namespace fs = std::filesystem;
namespace vc = vekra_connect;
using Step = vekra_test::fakes::Step;

Json status_of(World& w) {
  return answer_of([&] { vc::status(w.sv); });
}
Json props(World& w, const std::string& host, const std::string& account = "") {
  return answer_of([&] { vc::google_properties(w.sv, host, account); });
}

TEST(ConnectStatus, NothingStored) {
  World w;
  Json a = status_of(w);
  EXPECT_EQ(core::json::dumps(a["google"]),
            R"({"client": false, "connected": false, "email": "", "accounts": [], "expired": false, "revoked": []})");
  ASSERT_EQ(a["keys"].size(), 18u);
  for (const auto& [k, v] : a["keys"].items()) EXPECT_EQ(v, false) << k;
  ASSERT_EQ(a["where"].size(), 18u);
  EXPECT_EQ(a["bing"], Json::array());
  EXPECT_EQ(a["clarity"], Json::array());
  EXPECT_EQ(a["sites"], Json::object());
  EXPECT_EQ(w.google.server().requests().size(), 0u);  // no token request without an account
  // Iterating keeps the order in which the members were added, so this pins the order of the
  // answer's top level.
  std::vector<std::string> order;
  for (const auto& [k, v] : a.items()) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::string>{"ok", "google", "keys", "bing", "clarity", "where", "sites"}));
}

TEST(ConnectStatus, KeysListsAndSites) {
  World w;
  // An empty object is enough for "client" to be true: status does not need usable client data in
  // the file.
  core::fs::write_atomic(w.sv.cfg.client, "{}");
  // A value without the list prefix still counts as one key, and since it carries no name it is
  // shown under a fixed one.
  w.store("vekra-bing-key", "one-plain-key");
  w.store("vekra-openai-key", "sk");
  // The token itself must not appear in the answer: the expected entry has a name and a host,
  // which is empty because none was given.
  ASSERT_TRUE(vekra_clarity::tokens_write(w.sv.clarity, Json::parse(R"([{"name": "P", "key": "t"}])")));
  core::fs::write_atomic(w.runs / "_connections.json", R"({"sites": {"a.test": {"gsc": "sc-domain:a.test"}}})");
  Json a = status_of(w);
  EXPECT_EQ(a["google"]["client"], true);
  EXPECT_EQ(a["keys"]["bing"], true);
  EXPECT_EQ(a["keys"]["clarity"], true);
  EXPECT_EQ(a["keys"]["openai"], true);
  EXPECT_EQ(a["keys"]["gemini"], false);
  EXPECT_EQ(a["bing"], Json::array({"Your first key"}));
  EXPECT_EQ(a["clarity"], Json::parse(R"([{"name": "P", "host": ""}])"));
  EXPECT_EQ(a["sites"], Json::parse(R"({"a.test": {"gsc": "sc-domain:a.test"}})"));
  core::fs::write_atomic(w.runs / "_connections.json", "[1]");
  EXPECT_THROW(vc::status(w.sv), core::Error);  // parsed content that is no object
}

TEST(ConnectStatus, OnlyARefusedRefreshIsARevokedSignIn) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Step>> accounts;  // account, its token answer
    Json revoked;
    // Whether the whole Google connection counts as expired. One refused account of one sets it;
    // with a second account whose connection was merely reset it stays false.
    bool expired;
  } cases[] = {
      {"one refused with 400", {{"a@x.test", Step::status_(400)}}, Json::array({"a@x.test"}), true},
      {"401 and a reset connection",
       {{"a@x.test", Step::status_(401)}, {"b@x.test", Step::reset()}},
       Json::array({"a@x.test"}),
       false},
      {"403 is not a revocation", {{"a@x.test", Step::status_(403)}}, Json::array(), false},
      {"500 is not a revocation", {{"a@x.test", Step::status_(500)}}, Json::array(), false},
      {"a working sign-in", {{"a@x.test", Step::status_(200)}}, Json::array(), false},
  };
  // A new World for each case keeps the accounts and scripted faults of one case out of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    for (const auto& [email, step] : c.accounts) {
      w.signed_in(email);
      // Faults belong to the path, not to an account, so a case with two accounts relies on the
      // tokens being requested in the order of the sign-ins.
      w.google.fault("/token", {step});
    }
    Json g = status_of(w)["google"];
    EXPECT_EQ(g["revoked"], c.revoked);
    EXPECT_EQ(g["expired"], c.expired);
    // Holds in the revoked cases as well: connected means that an account is stored, not that its
    // token still works.
    EXPECT_EQ(g["connected"], true);
    EXPECT_EQ(g["email"], c.accounts.front().first);
  }
}

// Two accounts of properties: the first page names a next page whose token
// needs encoding, the second has none.
void analytics(World& w) {
  w.stand.on("/v1beta/accountSummaries",
             {Reply{200, R"({"accountSummaries": [{"displayName": "Acct", "propertySummaries": [
                 {"property": "properties/1", "displayName": "Zeta blog"},
                 {"property": "properties/2", "displayName": "Example.com Main"}]}],
                 "nextPageToken": "a+b/c=="})"},
              Reply{200, R"({"accountSummaries": [{"displayName": "Other", "propertySummaries": [
                 {"property": "properties/3", "displayName": "alpha"},
                 {"property": "properties/4", "displayName": "Streamed"}]}]})"}});
  // The first stream has no address, so the search has to go on to the second one.
  w.stand.on(
      "/v1beta/properties/4/dataStreams",
      Json::parse(
          R"({"dataStreams": [{"webStreamData": {}}, {"webStreamData": {"defaultUri": "https://www.example.com/"}}]})"));
  // A failing stream request leaves this property's address empty and must add nothing to errors.
  // Properties 2 and 3 have no scripted path and get 404, with the same result.
  w.stand.on("/v1beta/properties/1/dataStreams", {Reply{500, "{}"}});
}

TEST(GoogleProperties, SitesAndPropertiesOfTheHostComeFirstWithASuggestion) {
  World w;
  w.signed_in("a@x.test");
  w.stand.on("/webmasters/v3/sites", Json::parse(R"({"siteEntry": [
      {"siteUrl": "https://www.example.com/", "permissionLevel": "siteOwner"},
      {"siteUrl": "https://other.test/", "permissionLevel": "siteOwner"},
      {"siteUrl": "http://example.com/", "permissionLevel": "siteFullUser"},
      {"siteUrl": "https://example.com/blog/", "permissionLevel": "siteOwner"},
      {"siteUrl": "sc-domain:example.com", "permissionLevel": "siteOwner"},
      {"siteUrl": "https://hidden.test/", "permissionLevel": "siteUnverifiedUser"}]})"));
  analytics(w);
  Json a = props(w, "WWW.Example.com");
  // The first three belong to the host: the domain property leads, then http before https. The
  // blog address has a path and so is not equal to the host, which puts it among the others, and
  // the unverified site is gone.
  EXPECT_EQ(a["gsc"], Json::parse(R"(["sc-domain:example.com", "http://example.com/", "https://www.example.com/",
      "https://example.com/blog/", "https://other.test/"])"));
  std::vector<std::string> ids, urls;
  for (const auto& p : a["ga4"]) {
    ids.push_back(p["id"]);
    urls.push_back(p["url"]);
  }
  // Property 2 matches by its name and 4 by its stream address, so they lead, ordered as
  // "example.com main" and "streamed". The rest follow by lower-case name: "alpha", then "zeta
  // blog".
  EXPECT_EQ(ids, (std::vector<std::string>{"2", "4", "3", "1"}));
  EXPECT_EQ(urls, (std::vector<std::string>{"", "https://www.example.com/", "", ""}));
  EXPECT_EQ(a["ga4"][0], Json::parse(R"({"id": "2", "name": "Example.com Main", "account": "Acct", "url": ""})"));
  EXPECT_EQ(a["suggest"], Json::parse(R"({"gsc": "sc-domain:example.com", "ga4": "2"})"));
  EXPECT_EQ(a["account"], "a@x.test");
  EXPECT_EQ(a["errors"], Json::array());
  // The next page's token went percent-encoded; the bearer token with every request.
  auto pages = w.stand.server().requests("/v1beta/accountSummaries");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].query, "pageSize=200&pageToken=a%2Bb%2Fc%3D%3D");
  EXPECT_EQ(pages[1].headers.get("Authorization").value_or("").rfind("Bearer at-", 0), 0u);

  // Without a domain property the http site sorts before the https one.
  w.stand.on("/webmasters/v3/sites", Json::parse(R"({"siteEntry": [{"siteUrl": "https://www.example.com/"},
      {"siteUrl": "http://example.com/"}]})"));
  // The first run left only the second page in the queue. Scripting both again makes the next run
  // start from the first page.
  analytics(w);
  EXPECT_EQ(props(w, "example.com")["suggest"]["gsc"], "http://example.com/");

  // An empty host: domain properties first, names in order, no suggestion.
  analytics(w);
  a = props(w, "");
  // No site equals an empty host and neither is a domain property, so the text alone decides.
  EXPECT_EQ(a["gsc"], Json::parse(R"(["http://example.com/", "https://www.example.com/"])"));
  EXPECT_EQ(a["ga4"][0]["name"], "alpha");
  EXPECT_EQ(a["suggest"], Json::parse(R"({"gsc": "", "ga4": ""})"));
}

TEST(GoogleProperties, StoredChoicesAndErrors) {
  World w;
  w.signed_in("a@x.test");
  w.signed_in("b@x.test");
  // Stores choices that appear in none of the scripted lists, along with an account that is not
  // the first one signed in.
  core::fs::write_atomic(
      w.runs / "_connections.json",
      R"({"sites": {"example.com": {"gsc": "sc-domain:gone.test", "ga4": "99", "account": "b@x.test"}}})");
  w.stand.on("/webmasters/v3/sites", {Reply{403, "{}"}});
  // The first page succeeds and names a next page, which is then refused. Property 7 must survive
  // that failure.
  w.stand.on("/v1beta/accountSummaries",
             {Reply{200, R"({"accountSummaries": [{"propertySummaries": [{"property": "properties/7"}]}],
                             "nextPageToken": "p2"})"},
              Reply{429, "{}"}});
  // Scripted although it must not be used: were it asked, property 7 would show an address and the
  // hit count below would not be zero.
  w.stand.on("/v1beta/properties/7/dataStreams",
             Json::parse(R"({"dataStreams": [{"webStreamData": {"defaultUri": "https://x.test"}}]})"));
  Json a = props(w, "example.com");
  EXPECT_EQ(a["account"], "b@x.test");  // the site's chosen account
  EXPECT_EQ(a["gsc"], Json::array());
  EXPECT_EQ(a["ga4"], Json::parse(R"([{"id": "7", "name": "", "account": "", "url": ""}])"));  // no stream asked
  EXPECT_EQ(a["errors"], Json::parse(R"(["Google Search Console returned status code 403",
      "Analytics 4 returned status code 429"])"));
  // The stored choices come back although the site list is empty and property 99 was not listed.
  EXPECT_EQ(a["suggest"], Json::parse(R"({"gsc": "sc-domain:gone.test", "ga4": "99"})"));
  EXPECT_EQ(w.stand.server().hits("/v1beta/properties/7/dataStreams"), 0);

  // Without an account there is no token, so the operation ends before any list is requested.
  World none;
  EXPECT_EQ(props(none, "example.com"), Json::parse(R"({"ok": false, "error": "not connected"})"));
}

TEST(GoogleProperties, PagingStopsAfterTwentyPages) {
  World w;
  w.signed_in("a@x.test");
  // An object without "siteEntry" counts as an account with no sites, not as an error.
  w.stand.on("/webmasters/v3/sites", Json::object());
  // The single reply repeats and always names another page, so nothing but the page limit can end
  // the loop.
  w.stand.on("/v1beta/accountSummaries", {Reply{200, R"({"accountSummaries": [], "nextPageToken": "again"})"}});
  Json a = props(w, "x.test");
  EXPECT_EQ(a["ok"], true);
  EXPECT_EQ(w.stand.server().hits("/v1beta/accountSummaries"), 20);
}

TEST(GoogleProperties, OnlyTheFirstTwentyFivePropertiesAskForStreams) {
  World w;
  w.signed_in("a@x.test");
  w.stand.on("/webmasters/v3/sites", Json::object());
  Json list = Json::array();
  // Thirty properties, each with an address to offer, so any that ends up without one was cut off
  // by the limit and not by a missing reply.
  for (int i = 0; i < 30; ++i) {
    list.push_back(Json{{"property", "properties/" + std::to_string(i)}, {"displayName", "p" + std::to_string(i)}});
    w.stand.on("/v1beta/properties/" + std::to_string(i) + "/dataStreams",
               Json::parse(R"({"dataStreams": [{"webStreamData": {"defaultUri": "https://s.test"}}]})"));
  }
  w.stand.on("/v1beta/accountSummaries", Json{{"accountSummaries", Json::array({Json{{"propertySummaries", list}}})}});
  Json a = props(w, "");
  int with_url = 0;
  // Adds 1 for each property that got an address: 25 of the 30.
  for (const auto& p : a["ga4"]) with_url += !p["url"].get<std::string>().empty();
  EXPECT_EQ(with_url, 25);
}

TEST(GoogleDisconnect, RemovesAccountsAndRevokesTheirTokens) {
  World w;
  w.signed_in("a@x.test");
  w.signed_in("b@x.test");
  w.signed_in("c@x.test");
  // The first revocation succeeds and every later one gets 500, as the last reply repeats.
  w.stand.on("/revoke", {Reply{200, "{}"}, Reply{500, "{}"}});
  auto disc = [&](const std::string& acct) { return answer_of([&] { vc::google_disconnect(w.sv, acct); }); };
  // An unknown account is no error: nothing is removed, the answer lists who is left, and no
  // revocation goes out.
  EXPECT_EQ(disc("nobody@x.test"), Json::parse(R"({"ok": true, "accounts": ["a@x.test", "b@x.test", "c@x.test"]})"));
  EXPECT_EQ(w.stand.server().hits("/revoke"), 0);
  EXPECT_EQ(disc("a@x.test")["accounts"], Json::array({"b@x.test", "c@x.test"}));
  EXPECT_EQ(vekra_sources::google_store(w.sv.secrets())["default"], "b@x.test");  // the default moved on
  // The "@" of the token has to be encoded, because the body is a form.
  EXPECT_EQ(w.stand.server().requests("/revoke")[0].body, "token=rt-a%40x.test");
  EXPECT_EQ(disc(""), Json::parse(R"({"ok": true, "accounts": []})"));  // a failed revocation is no failure
  // One request for a, then one each for b and c. The 500 for b did not stop the one for c.
  EXPECT_EQ(w.stand.server().hits("/revoke"), 3);
  EXPECT_EQ(w.stored("vekra-google-token"), "");
}

// A browser on PATH that plays Google's sign-in: it follows the
// authorization address (the stand-in redirects to the sign-in's loopback
// listener with a code) and the stand-in checks the PKCE challenge when the
// code is exchanged.
void fake_browser() {
  // The script takes the name of the usual Linux opener and its directory goes to the front of
  // PATH, so it is found before a real one. PATH stays changed for the rest of the process.
  auto bin = vekra_test::fresh_dir("browser-bin");
  // Following redirects is what carries curl from the authorization address to the loopback
  // listener. Proxies are switched off so that loopback requests go direct, and the time limit
  // keeps a stuck run from staying behind.
  core::fs::write_atomic(bin / "xdg-open",
                         "#!/bin/sh\nexec curl -s -L --noproxy '*' -o /dev/null --max-time 20 \"$1\"\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  // Static, so it holds PATH as it was at the first call; further calls replace the added
  // directory instead of piling up new ones.
  static const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
}

TEST(GoogleConnect, SetUpAnswerWithoutAClientFile) {
  World w;
  // An account is already stored, which shows that the answer depends on the client file and not
  // on earlier sign-ins.
  w.signed_in("a@x.test");
  bool opened = false;
  // Records an attempt to open a browser; the operation must end before it gets that far.
  w.sv.sources.open_browser = [&](const std::string&) { opened = true; };
  EXPECT_EQ(core::json::dumps(answer_of([&] { vc::google_connect(w.sv); })),
            R"({"ok": false, "setup": true, "error": "Google connection is being set up"})");
  EXPECT_FALSE(opened);
}

TEST(GoogleConnect, SignsInWithOpenIdAndStoresTheAccount) {
  World w;
  fake_browser();
  core::fs::write_atomic(w.sv.cfg.client, R"({"installed": {"client_id": "cid", "client_secret": "cs"}})");
  // Longer than the 20 seconds curl is given, so the browser script gives up before the sign-in
  // does.
  w.sv.sources.signin_wait = 30;
  w.google.account("new@x.test");
  EXPECT_EQ(answer_of([&] { vc::google_connect(w.sv); }), Json::parse(R"({"ok": true, "email": "new@x.test"})"));
  auto auth = w.google.server().requests("/o/oauth2/v2/auth");
  ASSERT_EQ(auth.size(), 1u);
  std::string scope;
  // The query is decoded into pairs first, so the scope can be compared as plain text with its
  // spaces.
  for (auto& [k, v] : core::url::form_pairs(auth[0].query, true))
    if (k == "scope") scope = v;
  EXPECT_EQ(scope, std::string(vekra_sources::SCOPES) + " openid email");
  auto notes = w.google.notes();
  // Exactly one match, so the code was exchanged once and with the verifier that belongs to the
  // challenge.
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "verifier matched"), 1);
  EXPECT_TRUE(vekra_sources::google_store(w.sv.secrets())["accounts"].contains("new@x.test"));

  // Google's refusal ends the process with its sentence, without an answer.
  w.google.refuse("access_denied");
  // answer_of does not fit here, since it handles an Answer and this path throws an ExitRequest.
  // If the sign-in went through after all, the Answer would escape this handler and fail the test.
  try {
    vc::google_connect(w.sv);
    FAIL();
  } catch (const core::ExitRequest& e) {
    EXPECT_EQ(e.message.value_or(""), "Google did not give access: access_denied.");
  }
}

}  // namespace
