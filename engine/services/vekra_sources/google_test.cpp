// Google accounts, tokens, the sign-in and the Drive error sentences.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "core/base64.h"
#include "core/fs.h"
#include "core/url.h"
#include "vekra_sources/sources_test_support.h"

namespace {

using namespace sources_test;

// Checks the Google side of the sources: the stored accounts, the tokens, the sign-in and the
// sentences for Drive refusals. MemorySecrets takes the place of the secret store, and a World
// adds a server that answers as Google and records the requests. The sign-in tests run the whole
// path: a client file goes in, an opener follows the authorization address back to the loopback
// server, and the account appears in the store that google_token reads. Drive sentences are
// checked from a status and a body alone. This helper encodes a document the way google_store
// expects to find it.
std::string stored(const Json& doc) { return core::base64::encode(core::json::dumps(doc)); }

TEST(GoogleStore, ReadsEveryStoredForm) {
  Json rec = {{"client_id", "c"}, {"client_secret", ""}, {"refresh_token", "r"}, {"email", "a@x.test"}};
  struct Case {
    const char* name;
    std::optional<std::string> item;
    Json want;
  };
  // The first four cases all read as the same empty store. A single record is wrapped under its
  // email, or under "your Google account" when it has none. The last case keeps the unknown member
  // "synced", which a write must not lose.
  const Case cases[] = {
      {"no item", std::nullopt, Json{{"accounts", Json::object()}, {"default", ""}}},
      {"not base64", std::string("***"), Json{{"accounts", Json::object()}, {"default", ""}}},
      {"base64 of no JSON", core::base64::encode("not json"), Json{{"accounts", Json::object()}, {"default", ""}}},
      {"JSON that is no object", stored(Json::array({1})), Json{{"accounts", Json::object()}, {"default", ""}}},
      {"single account", stored(rec), Json{{"accounts", Json{{"a@x.test", rec}}}, {"default", "a@x.test"}}},
      {"single account without email", stored(Json{{"client_id", "c"}}),
       Json{{"accounts", Json{{"your Google account", Json{{"client_id", "c"}}}}}, {"default", "your Google account"}}},
      {"current form with a member of another writer",
       stored(Json{{"accounts", Json{{"a@x.test", rec}}}, {"default", "a@x.test"}, {"synced", 2}}),
       Json{{"accounts", Json{{"a@x.test", rec}}}, {"default", "a@x.test"}, {"synced", 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case, so the first one really finds no item.
    MemorySecrets m;
    if (c.item) m.items["vekra-google-token"] = *c.item;
    EXPECT_EQ(vekra_sources::google_store(m.bind()), c.want);
  }
}

TEST(GoogleStore, WritesTheCurrentFormAndRepairsTheDefault) {
  MemorySecrets m;
  auto s = m.bind();
  // The default names an account that is not stored, and the extra member holds a letter outside
  // ASCII.
  Json store = {{"accounts", Json{{"b@x.test", Json{{"email", "b@x.test"}, {"extra", "\xC3\xA9"}}}}},
                {"default", "gone"}};
  vekra_sources::google_store_write(s, store);
  // The correction is made in the caller's object too, which is why the store read back further
  // down equals it.
  EXPECT_EQ(store["default"], "b@x.test");
  EXPECT_EQ(m.labels["vekra-google-token"], "Vekra Google sign-in");
  // Pins the exact text inside the base64: a space after each comma and colon, and the accented
  // letter written as an escape, so the stored JSON is plain ASCII.
  EXPECT_EQ(
      *core::base64::decode(m.items["vekra-google-token"]),
      "{\"accounts\": {\"b@x.test\": {\"email\": \"b@x.test\", \"extra\": \"\\u00e9\"}}, \"default\": \"b@x.test\"}");
  EXPECT_EQ(vekra_sources::google_store(s), store);
  // Writing a store without accounts has to delete the item that the first write made.
  Json none = {{"accounts", Json::object()}, {"default", ""}};
  vekra_sources::google_store_write(s, none);
  EXPECT_FALSE(m.items.count("vekra-google-token"));
}

TEST(GoogleStore, ARefusedWriteIsAFailureWithTheStoresReason) {
  MemorySecrets m;
  m.limit = 2560;
  // The token alone has 2000 characters, and base64 turns every 3 into 4, so the value has at
  // least 2668 and passes the limit of 2560.
  Json store = {{"accounts", Json{{"a@x.test", Json{{"refresh_token", std::string(2000, 'r')}}}}}};
  try {
    vekra_sources::google_store_write(m.bind(), store);
    // FAIL records the failure and returns from the test, so a write that wrongly succeeds cannot
    // pass in silence.
    FAIL() << "a refused write passed";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.kind(), "SecretStoreError");
    EXPECT_NE(std::string(e.what()).find("too long for the Credential Manager"), std::string::npos) << e.what();
  }
  // A refused write must not leave a part of the value behind.
  EXPECT_FALSE(m.items.count("vekra-google-token"));
}

TEST(GoogleToken, ChoosesTheAccountAndNeverQuotesSecrets) {
  World w;
  EXPECT_FALSE(vekra_sources::google_token(w.sv).has_value());  // nothing stored: no request
  EXPECT_EQ(w.fakes.server().requests().size(), 0u);
  w.signed_in("first@x.test");
  w.signed_in("second@x.test");
  auto refresh_of = [&] {
    auto body = w.fakes.server().requests("/token").back().body;
    for (auto& [k, v] : core::url::form_pairs(body, true))
      if (k == "refresh_token") return v;
    return std::string();
  };
  ASSERT_TRUE(vekra_sources::google_token(w.sv).has_value());
  EXPECT_EQ(refresh_of(), "rt-first@x.test");  // the default
  vekra_sources::google_token(w.sv, std::string("nobody@x.test"));
  EXPECT_EQ(refresh_of(), "rt-first@x.test");  // an unknown account: the first
  // Stays set for the calls that follow, so the next one can show that a named account goes before
  // it.
  w.sv.google_account = "second@x.test";
  vekra_sources::google_token(w.sv);
  EXPECT_EQ(refresh_of(), "rt-second@x.test");
  vekra_sources::google_token(w.sv, std::string("first@x.test"));
  EXPECT_EQ(refresh_of(), "rt-first@x.test");  // the named account wins over the variable

  Json store = vekra_sources::google_store(w.sv.secrets);
  store["accounts"]["first@x.test"]["refresh_token"] = "revoked-secret";
  vekra_sources::google_store_write(w.sv.secrets, store);
  try {
    vekra_sources::google_token(w.sv, std::string("first@x.test"));
    FAIL();
  } catch (const core::Error& e) {
    // Comparing the whole message, not a part of it, shows that neither the token nor the client
    // secret is quoted.
    EXPECT_EQ(std::string(e.what()), "Google's token service answered 400 (invalid_grant)");
  }
}

// A browser stand-in on PATH: xdg-open follows the address with curl, as a
// browser follows Google's redirect back to the sign-in's loopback server.
void fake_browser() {
  auto bin = vekra_test::fresh_dir("browser-bin");
  // -L follows the redirects to the end, and --noproxy keeps a proxy set in the environment away
  // from the loopback address. The limit of 20 is below the sign-in wait of 30 used by the tests.
  core::fs::write_atomic(bin / "xdg-open",
                         "#!/bin/sh\nexec curl -s -L --noproxy '*' -o /dev/null --max-time 20 \"$1\"\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  // The directory goes first so that this xdg-open is found before an installed one. The change
  // applies to the whole process and is still in force for the tests that run later in it.
  std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ::setenv("PATH", path.c_str(), 1);
}

fs::path client_file(const Json& doc) {
  auto dir = vekra_test::fresh_dir("client");
  core::fs::write_atomic(dir / "client.json", core::json::dumps(doc));
  return dir / "client.json";
}

TEST(GoogleSignin, StoresTheAccountTheNextTokenUses) {
  World w;
  fake_browser();
  // Bounds how long the sign-in waits for the browser's answer, so a broken callback ends the test
  // instead of hanging it.
  w.sv.signin_wait = 30;
  auto client = client_file(Json{{"installed", Json{{"client_id", "cid"}, {"client_secret", "cs"}}}});
  w.fakes.account("first@x.test");
  EXPECT_EQ(vekra_sources::google_signin(w.sv, client.string()), "first@x.test");
  auto notes = w.fakes.notes();
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "verifier matched"), 1);
  // The authorization address: nine parameters, state last, "+" for spaces.
  auto auth = w.fakes.server().requests("/o/oauth2/v2/auth").at(0);
  std::vector<std::string> names;
  for (auto& [k, v] : core::url::form_pairs(auth.query, true)) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "access_type",
                                             "prompt", "code_challenge", "code_challenge_method", "state"}));
  // Two prompt values share one parameter, and the space between them is sent as "+".
  EXPECT_NE(auth.query.find("prompt=select_account+consent"), std::string::npos);
  Json store = vekra_sources::google_store(w.sv.secrets);
  EXPECT_EQ(store["default"], "first@x.test");
  EXPECT_EQ(store["accounts"]["first@x.test"]["client_id"], "cid");
  ASSERT_TRUE(vekra_sources::google_token(w.sv).has_value());  // refreshed with the stored token
  // The note comes from the refresh call, so the refresh token stored by the sign-in is one the
  // server accepts.
  EXPECT_EQ(w.fakes.notes().back(), "refreshed");

  // The same account again replaces its record; a second one is added
  // behind it and the default stays.
  EXPECT_EQ(vekra_sources::google_signin(w.sv, client.string()), "first@x.test");
  w.fakes.account("second@x.test");
  EXPECT_EQ(vekra_sources::google_signin(w.sv, client.string()), "second@x.test");
  store = vekra_sources::google_store(w.sv.secrets);
  EXPECT_EQ(store["accounts"].size(), 2u);
  // The first position matters as well as the default, because google_token falls back to the
  // first account when a name is unknown.
  EXPECT_EQ(store["accounts"].begin().key(), "first@x.test");
  EXPECT_EQ(store["default"], "first@x.test");

  // User-info failing: the account lands under "your Google account".
  w.fakes.userinfo_fails(true);
  // The sign-in still succeeds: the tokens are good, and only the name of the account is missing.
  EXPECT_EQ(vekra_sources::google_signin(w.sv, client.string()), "your Google account");
}

TEST(GoogleSignin, AForgedCallbackIsIgnoredAndARefusalEndsTheSignIn) {
  World w;
  w.sv.signin_wait = 30;
  int forged_status = 0;
  // Takes the place of the browser. The forged request is sent first and answered inside this
  // callback, so the loopback server must already be serving when the opener is called. The real
  // address is followed afterwards, while the sign-in is still waiting.
  w.sv.open_browser = [&](const std::string& address) {
    auto q = core::url::split(address)->query.value_or("");
    std::string redirect;
    for (auto& [k, v] : core::url::form_pairs(q, true))
      if (k == "redirect_uri") redirect = v;
    // Another program on this computer knows the port but not the state.
    core::http::Request forged;
    forged.url = redirect + "/?code=forged&state=guess";
    forged_status = core::http::request(forged).status;
    core::http::Request follow;
    follow.url = address;
    core::http::request(follow);
  };
  // A client of the "web" form is read like an "installed" one, and this one has no client_secret.
  auto client = client_file(Json{{"web", Json{{"client_id", "cid"}}}});
  EXPECT_EQ(vekra_sources::google_signin(w.sv, client.string()), "owner@example.test");
  // The forged request got a 404 and the sign-in above still finished, so a wrong state neither
  // ends the wait nor supplies a code.
  EXPECT_EQ(forged_status, 404);

  // A refusal ends the sign-in with an ExitRequest. The code appears in the message as it was
  // sent, markup included, because the message is plain text.
  w.fakes.refuse("access_denied<b>");
  try {
    vekra_sources::google_signin(w.sv, client.string());
    FAIL();
  } catch (const core::ExitRequest& e) {
    EXPECT_EQ(*e.message, "Google did not give access: access_denied<b>.");
  }
}

TEST(GoogleSignin, ARefusedWriteSaysWhatToRemove) {
  World w;
  fake_browser();
  w.sv.signin_wait = 30;
  w.secrets.limit = 2560;
  // Accounts already stored fill the item near its limit.
  Json store = {{"accounts", Json::object()}};
  // Each account takes 294 characters of JSON. With the outer members the store has 926, which
  // base64 makes 1236. That is still accepted, and the account added by the sign-in is what goes
  // over the limit.
  for (int i = 0; i < 3; ++i)
    store["accounts"]["a" + std::to_string(i) + "@x.test"] = Json{{"refresh_token", std::string(260, 'r')}};
  vekra_sources::google_store_write(w.sv.secrets, store);
  auto client = client_file(Json{{"client_id", "cid"}});
  try {
    vekra_sources::google_signin(w.sv, client.string());
    FAIL() << "a refused write passed as a sign-in";
  } catch (const core::ExitRequest& e) {
    // Two things are expected in one message: the reason given by the store and the step that
    // helps the user.
    EXPECT_NE(e.message->find("too long for the Credential Manager"), std::string::npos) << *e.message;
    EXPECT_NE(e.message->find("Remove a Google account you no longer use"), std::string::npos) << *e.message;
  }
  // The refused write leaves the earlier item whole, so the three accounts can still be read.
  EXPECT_EQ(vekra_sources::google_store(w.sv.secrets)["accounts"].size(), 3u);
}

// A missing member is refused with its name, where it was missing and what
// to do; nothing is stored.
TEST(GoogleSignin, AMissingMemberIsNamedWithWhereItWasMissing) {
  struct Case {
    const char* name;
    Json client;
    bool withhold_refresh;
    std::string message;
  } cases[] = {
      {"no client id", Json{{"installed", Json{{"client_secret", "cs"}}}}, false,
       "the Google client file has no client_id: download the OAuth client of a desktop app from the Google Cloud "
       "console"},
      {"a null client id", Json{{"client_id", nullptr}}, false,
       "the Google client file has no client_id: download the OAuth client of a desktop app from the Google Cloud "
       "console"},
      {"no refresh token", Json{{"client_id", "cid"}}, true,
       "Google's token answer has no refresh_token: sign in again"},
  };
  // Once is enough for the loop, since the changed PATH stays in force.
  fake_browser();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new World for each case, so the check for an empty store is not disturbed by the case
    // before.
    World w;
    w.sv.signin_wait = 30;
    w.fakes.withhold_refresh_token(c.withhold_refresh);
    try {
      vekra_sources::google_signin(w.sv, client_file(c.client).string());
      FAIL() << "a sign-in without " << c.message << " passed";
    } catch (const core::Error& e) {
      // The whole message is compared, because it has to name the member, the place where it was
      // missing and the remedy.
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_TRUE(vekra_sources::google_store(w.sv.secrets)["accounts"].empty());
  }
}

TEST(GoogleSignin, PkceAndOpeners) {
  auto v = vekra_sources::code_verifier();
  // 32 bytes in base64url without padding give 43 characters, the shortest verifier that RFC 7636
  // allows.
  EXPECT_EQ(v.size(), 43u);
  // Two calls must differ: a verifier that repeats would protect nothing.
  EXPECT_NE(v, vekra_sources::code_verifier());
  // RFC 7636, appendix B.
  EXPECT_EQ(vekra_sources::code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // The "&" and the quotes would be syntax to a shell. Here the address has to come out unchanged
  // as one argument.
  const std::string a = "https://accounts.test/auth?a=1&b=\"2\"";
  EXPECT_EQ(vekra_sources::opener_argv(vekra_sources::Os::Linux, a), (std::vector<std::string>{"xdg-open", a}));
  EXPECT_EQ(vekra_sources::opener_argv(vekra_sources::Os::Mac, a), (std::vector<std::string>{"open", a}));
  EXPECT_EQ(vekra_sources::opener_argv(vekra_sources::Os::Windows, a),
            (std::vector<std::string>{"rundll32.exe", "url.dll,FileProtocolHandler", a}));
}

TEST(DriveSaid, RowsOneToEight) {
  // Builds a refusal in Google's shape. An empty message or status is left out altogether, so a
  // case can test a body that lacks the member.
  auto err = [](Json errors, std::string message = "", std::string status = "") {
    Json e = Json::object();
    e["errors"] = std::move(errors);
    if (!message.empty()) e["message"] = message;
    if (!status.empty()) e["status"] = status;
    return core::json::dumps(Json{{"error", e}});
  };
  auto reason = [](const char* r) { return Json::array({Json{{"reason", r}}}); };
  struct Case {
    const char* name;
    int code;
    std::string body;
    std::string account;
    std::optional<std::string> starts;
  };
  // 199 letters and four dots. The cut at 200 keeps one dot, which is stripped before the sentence
  // adds its own, so the result ends in a single dot.
  const std::string long_msg = std::string(199, 'm') + "....";
  // The number in a name is the place of the sentence in the order of the tests in drive_said.
  // Some cases fit more than one place and fix that order: insufficientScopes with 401 must give
  // the sentence about scopes. Two cases expect no sentence, since they have neither a known
  // reason nor a message.
  const Case cases[] = {
      {"1 quota", 403, err(reason("storageQuotaExceeded")), "",
       std::string("The Google Drive of this Google account is full")},
      {"1 by message", 403, err(Json::array(), "The user's STORAGE QUOTA has been exceeded"), "a@x.test",
       std::string("The Google Drive of a@x.test is full")},
      {"2 scopes before 401", 401, err(reason("insufficientScopes")), "a@x.test",
       std::string("Google Drive is not allowed for a@x.test: in Settings")},
      {"2 by body", 403, "Request had INSUFFICIENT AUTHENTICATION SCOPES.", "",
       std::string("Google Drive is not allowed")},
      {"3", 403, err(reason("accessNotConfigured")), "", std::string("The Google Drive API is off")},
      {"3 body is case-sensitive", 400, "the api HAS NOT BEEN USED", "", std::nullopt},
      {"4 names the account twice", 403, err(reason("appNotAuthorizedToFile")), "",
       std::string("Vekra cannot write that file in the Google Drive of this Google account: Vekra did not make it, "
                   "or this Google account can only view it.")},
      {"5", 403, err(reason("userRateLimitExceeded")), "a",
       std::string("Google Drive asked Vekra to slow down for a.")},
      {"6", 401, "", "", std::string("Google ended the sign-in of this Google account.")},
      {"7 an unknown status reason alone", 403, err(Json::array({"text"}), "", "PERMISSION_DENIED"), "", std::nullopt},
      {"8", 500, err(Json::array(), long_msg), "a",
       std::string("Google Drive returned status code 500 for a: " + std::string(199, 'm') + ".")},
      {"8 one full stop", 500, err(Json::array(), "Backend said no..."), "a",
       std::string("Google Drive returned status code 500 for a: Backend said no.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto said = vekra_sources::drive_said(c.code, c.body, c.account);
    if (!c.starts) {
      EXPECT_FALSE(said.has_value()) << *said;
      continue;
    }
    ASSERT_TRUE(said.has_value());
    // Compares the beginning only, so the advice at the end of a sentence can change without
    // breaking the case.
    EXPECT_EQ(said->substr(0, c.starts->size()), *c.starts);
    // The cases of the last group are compared whole, because their ending, the cut and the single
    // full stop, is what they test.
    if (std::string(c.name).rfind("8", 0) == 0) {
      EXPECT_EQ(*said, *c.starts);
    }
  }
  // The plain text "x" in the list is skipped, while the reason "r" and the status "S" land in the
  // same set.
  auto [reasons, message] = vekra_sources::drive_reasons(err(Json::array({"x", Json{{"reason", "r"}}}), "m", "S"));
  EXPECT_EQ(reasons, (std::set<std::string>{"r", "S"}));
  EXPECT_EQ(message, "m");
}

}  // namespace
