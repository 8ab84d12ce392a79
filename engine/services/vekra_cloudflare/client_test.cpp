// The client API's call and its refusals, the host key, the token's
// sources, the token check, the zone look-up and the state file, against
// the Cloudflare stand-in.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/fs.h"
#include "vekra_cloudflare/stand_in_test.h"

namespace vekra_cloudflare {
namespace {

using testing::StandIn;
using Reply = vekra_test::fakes::Cloudflare::Reply;

TEST(HostOf, Table) {
  struct Case {
    const char* in;
    const char* host;
  } cases[] = {
      {"https://WWW.Site.Test:8443/a/b?q=1", "site.test"},
      {"www.site.test/", "site.test"},
      {"http://user:pw@www.site.test/", "site.test"},
      {"www.www.site.test", "www.site.test"},
      {"wwwsite.test", "wwwsite.test"},
      {"http://[2001:DB8::1]:8080/x", "2001:db8::1"},
      {"", ""},
      {"site.test/a?u=https://other.test/", ""},
      {"site.test.", "site.test."},
      {"blog.site.test:80", "blog.site.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(host_of(c.in), c.host);
  }
  // The first two have a bracket without its partner; the third is balanced but holds no IPv6
  // address.
  for (const char* bad : {"http://[::1/", "http://::1]/", "http://[zz::q]/"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(host_of(bad), core::Error);
  }
}

TEST(Token, EnvironmentAsSetElseTheStoreStripped) {
  Config c;
  // Both lambdas capture these by reference, so assigning to them below changes what the next
  // token call finds.
  std::optional<std::string> env, stored;
  c.env_token = [&] { return env; };
  c.secret = [&](const std::string& item) {
    EXPECT_EQ(item, "vekra-cloudflare");
    return stored;
  };
  env = "  spaced  ";
  stored = "  other  ";
  // The environment's value keeps its spaces, while the stored one further down comes back
  // stripped.
  EXPECT_EQ(token(c), "  spaced  ");
  env = "";
  EXPECT_EQ(token(c), "other");
  env.reset();
  // Nothing stored and a value of only white space must end the same way, since stripping leaves
  // both empty.
  for (std::optional<std::string> none : {std::optional<std::string>(), std::optional<std::string>(" \n")}) {
    stored = none;
    try {
      token(c);
      // Reached only when token returns, which would let the test pass without checking a message.
      ADD_FAILURE() << "no failure";
    } catch (const CFError&) {
      ADD_FAILURE() << "a missing token is no CFError";
    } catch (const core::ExitRequest& e) {
      EXPECT_STREQ(e.what(), "no Cloudflare token: add one in Connections, Cloudflare");
    }
  }
}

TEST(Api, SendsTheTokenAndItsHeaders) {
  StandIn s;
  api(s.c, "GET", "/user/tokens/verify");
  const auto seen = s.cf.requests("GET", "/client/v4/user/tokens/verify").at(0);
  EXPECT_EQ(seen.headers.get("Authorization"), std::string("Bearer ") + testing::TOKEN);
  EXPECT_EQ(seen.headers.get("Content-Type"), "application/json");
  EXPECT_EQ(seen.headers.get("User-Agent"), "VekraSEOPlatform");
}

// Every way an answer can go wrong, and the message each gives.
TEST(Api, AnswersAndRefusals) {
  // Rows with a message expect a CFError and do not use result; rows without one expect that
  // result and do not use status.
  struct Case {
    const char* name;
    Reply reply;
    const char* message;  // nullptr: the call succeeds with `result`
    core::Json result;
    int status;
  } cases[] = {
      {"success without result", Reply::of(200, R"({"success": true})"), nullptr, nullptr, 0},
      {"an error status saying success", Reply::of(400, R"({"success": true, "result": [1]})"), nullptr,
       core::Json::array({1}), 0},
      {"refused without errors", Reply::of(200, R"({"success": false, "errors": []})"), "Cloudflare: refused", {}, 200},
      {"two errors, one without a code",
       Reply::of(400, R"({"success": false, "errors": [{"code": 9106, "message": "Missing X-Auth-Key"},
                                                      {"message": "second"}]})"),
       "Cloudflare: Missing X-Auth-Key (9106); second (None)",
       {},
       400},
      {"a refusal in a 403 envelope",
       Reply::refusal(403, {{10000, "Authentication error"}}),
       "Cloudflare: Authentication error (10000)",
       {},
       403},
      {"an HTML error page",
       Reply::of(502, "<html>bad gateway</html>", "text/html"),
       "Cloudflare answered 502 to GET /zones",
       {},
       502},
      {"a success that is no JSON",
       Reply::of(200, "<html>maintenance</html>", "text/html"),
       "Cloudflare did not answer: the answer to GET /zones is not JSON",
       {},
       200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn s;
    s.cf.fault("GET /client/v4/zones", {c.reply});
    try {
      // The call carries a query, yet the expected messages say "GET /zones": query values must
      // not show up in errors.
      const core::Json r = api(s.c, "GET", "/zones?name=a.test&status=active");
      EXPECT_EQ(c.message, nullptr);
      EXPECT_EQ(r, c.result);
    } catch (const CFError& e) {
      // An unexpected refusal stops here with its text, before the null message could be compared
      // as a string.
      ASSERT_NE(c.message, nullptr) << e.what();
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.status, c.status);
    }
  }
}

TEST(Api, TransportFailuresAreRefusals) {
  StandIn s;
  s.cf.fault("GET /client/v4/user/tokens/verify", {Reply::cut()});
  try {
    api(s.c, "GET", "/user/tokens/verify");
    ADD_FAILURE() << "no failure";
  } catch (const CFError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cloudflare did not answer: ", 0), 0u) << e.what();
    // The message quotes the transport error, which must not bring the token along.
    EXPECT_EQ(std::string(e.what()).find(testing::TOKEN), std::string::npos);
  }
  Config closed = s.c;
  {
    // Lives only inside this block: its address is taken while it runs, and the call below comes
    // after it has been destroyed.
    vekra_test::farm::TestServer gone;
    closed.api = gone.url("127.0.0.1", "/client/v4");
  }
  EXPECT_THROW(api(closed, "GET", "/user/tokens/verify"), CFError);
}

TEST(Api, CredentialsGoOnlyToHttpsOrThisComputer) {
  // The scheme may be in capitals. "localhost.example" is refused because it only resembles a
  // local name, and ftp is refused even for 127.0.0.1.
  struct Case {
    const char* address;
    bool refused;
  } cases[] = {
      {"https://api.example/client/v4", false}, {"HTTP://127.0.0.1:9/x", false},     {"http://[::1]:9/", false},
      {"http://api.example/client/v4", true},   {"http://localhost.example/", true}, {"ftp://127.0.0.1/", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(!refused_address(c.address, "VEKRA_CF_API").empty(), c.refused);
  }
  StandIn s;
  // Shows that api applies the check itself and names the variable to correct, not just that the
  // helper can tell addresses apart.
  s.c.api = "http://api.example/client/v4";
  try {
    api(s.c, "GET", "/user/tokens/verify");
    ADD_FAILURE() << "no failure";
  } catch (const CFError& e) {
    EXPECT_NE(std::string(e.what()).find("correct VEKRA_CF_API"), std::string::npos);
  }
}

TEST(Api, BaseIsUsedAsGiven) {
  StandIn s;
  // Base and path are joined as plain text, so a closing slash in the base doubles the one that
  // starts the path, and the call fails.
  s.c.api += "/";
  EXPECT_THROW(api(s.c, "GET", "/user/tokens/verify"), CFError);
  EXPECT_EQ(s.cf.server().requests().back().path, "/client/v4//user/tokens/verify");
}

TEST(Verify, TokenRecords) {
  StandIn s;
  s.cf.token("off", "tok-2", "disabled", "2025-01-01T00:00:00Z");
  EXPECT_EQ(verify(s.c), (core::Json{{"ok", true}, {"id", "tok-id-1"}, {"status", "active"}, {"expires_on", nullptr}}));
  s.c.env_token = [] { return std::optional<std::string>("off"); };
  // A disabled token is a normal result with ok false, not an exception, and its fields are passed
  // on as received.
  EXPECT_EQ(
      verify(s.c),
      (core::Json{{"ok", false}, {"id", "tok-2"}, {"status", "disabled"}, {"expires_on", "2025-01-01T00:00:00Z"}}));
}

TEST(ZoneOf, CandidatesLongestFirst) {
  EXPECT_EQ(zone_candidates("a.b.site.test"), (std::vector<std::string>{"a.b.site.test", "b.site.test", "site.test"}));
  EXPECT_EQ(zone_candidates("site.test"), (std::vector<std::string>{"site.test"}));
  // One label can form no candidate, which is why the look-up of "localhost" below fails without
  // asking Cloudflare.
  EXPECT_TRUE(zone_candidates("localhost").empty());
  EXPECT_TRUE(zone_candidates("").empty());
}

TEST(ZoneOf, FindsTheLongestActiveZone) {
  // The shop zone is pending, so its host falls through to the parent: a.shop.site.test,
  // shop.site.test and site.test make three requests. The blog host stops at its second.
  StandIn s;
  s.cf.zone("z-parent", "site.test", "active", "acc-1");
  s.cf.zone("z-blog", "blog.site.test", "active", "acc-1", nullptr);
  s.cf.zone("z-shop", "shop.site.test", "pending", "acc-1");
  struct Case {
    const char* host;
    core::Json zone;
    int requests;
  } cases[] = {
      {"a.blog.site.test",
       {{"zone_id", "z-blog"}, {"zone", "blog.site.test"}, {"account_id", "acc-1"}, {"plan", nullptr}},
       2},
      {"a.shop.site.test",
       {{"zone_id", "z-parent"}, {"zone", "site.test"}, {"account_id", "acc-1"}, {"plan", "Free Website"}},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const size_t before = s.cf.server().requests().size();
    EXPECT_EQ(zone_of(s.c, c.host), c.zone);
    const auto all = s.cf.server().requests();
    EXPECT_EQ(all.size() - before, static_cast<size_t>(c.requests));
    // The first question must be for the full host; starting at the parent could miss a more
    // specific zone.
    EXPECT_EQ(all[before].query, std::string("name=") + c.host + "&status=active");
  }
  // "other.test" is asked for and not found, "localhost" is never asked for; both end in the same
  // message.
  for (const char* host : {"other.test", "localhost"}) {
    SCOPED_TRACE(host);
    try {
      zone_of(s.c, host);
      ADD_FAILURE() << "no failure";
    } catch (const CFError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string(host) +
                    " is not a zone of the Cloudflare account this token reads (or the token lacks Zone Read)");
    }
  }
  // A refusal ends the look-up with Cloudflare's words.
  s.cf.fault("GET /client/v4/zones", {Reply::refusal(403, {{9109, "Unauthorized to access requested resource"}})});
  // This host was found above, so only the refusal can end the look-up. Its text must arrive
  // unchanged and not as "is not a zone".
  try {
    zone_of(s.c, "a.blog.site.test");
    ADD_FAILURE() << "no failure";
  } catch (const CFError& e) {
    EXPECT_STREQ(e.what(), "Cloudflare: Unauthorized to access requested resource (9109)");
  }
}

TEST(State, LoadSaveAndTheirEdges) {
  StandIn s;
  // Two folder levels that do not exist yet: loading must leave them absent, and the first save
  // must create both.
  s.c.data = (std::filesystem::path(s.c.data) / "deeper" / "data").string();
  EXPECT_EQ(load_state(s.c), core::Json::object());
  EXPECT_FALSE(std::filesystem::exists(s.c.data));
  save_state(s.c, core::Json::object());
  EXPECT_EQ(core::fs::read_file(state_path(s.c)), "{}");
  const core::Json map = {{"s\u00e9te.test", {{"zone_id", "z"}, {"plan", nullptr}}}};
  save_state(s.c, map);
  const std::string text = core::fs::read_file(state_path(s.c));
  // Pins the exact bytes: one space of indent per level, non-ASCII letters escaped, no closing
  // newline, and members in the order given, with "zone_id" ahead of "plan".
  EXPECT_EQ(text, "{\n \"s\\u00e9te.test\": {\n  \"zone_id\": \"z\",\n  \"plan\": null\n }\n}");
  EXPECT_EQ(load_state(s.c), map);
  // The first 20 bytes end inside the document, so the file exists but is not valid JSON.
  core::fs::write_atomic(state_path(s.c), text.substr(0, 20));
  EXPECT_THROW(load_state(s.c), core::json::ParseError);
  // The failed load must leave the broken file as it was, neither reset nor removed.
  EXPECT_EQ(core::fs::read_file(state_path(s.c)), text.substr(0, 20));
}

}  // namespace
}  // namespace vekra_cloudflare
