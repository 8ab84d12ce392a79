/*
 * Checks the Jira connection in process, and then the check command of the engine binary as a
 * child process. Tests that need answers register them by path on a loopback server, point a
 * connection at it, call a method and read back what the server recorded. Each such test has its
 * own server, so hit counts and request indexes start at zero, and a path must be registered
 * before the call that asks for it. Expected failures go through error_of, which hands back the
 * TrackerError for a look at its status and text.
 */
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/json.h"
#include "core/process.h"
#include "tests/farm/net.h"
#include "tests/farm/test_server.h"
#include "tests/support/test_env.h"
#include "vekra_send/stand_in_test.h"
#include "vekra_send/vekra_send.h"

namespace {

using core::Json;
using vekra_send::Jira;
using vekra_send::TrackerError;
using vekra_test::error_of;
namespace farm = vekra_test::farm;

// A complete connection that tests damage one member at a time. The project is lower-case, so the
// "ABC" in the expected paths also shows that the constructor upper-cases it.
Json conn(const std::string& site, const std::string& project = "abc") {
  return Json{{"site", site}, {"project", project}, {"email", "me@x.test"}, {"token", "tok"}};
}

// Jira's answers, recorded: a loopback stand-in of the REST interface.
struct StandIn {
  farm::TestServer server;
  // The server speaks plain http, which the connection accepts only for a loopback host, hence the
  // numeric address.
  std::string site() const { return server.url("127.0.0.1", ""); }
  void json(const std::string& path, int status, const Json& body) {
    server.on(path, farm::handlers::status(status, core::json::dumps(body), {{"Content-Type", "application/json"}}));
  }
};

TEST(Jira, Connection) {
  // Two trailing slashes and blanks around the project: both slashes must go, or the paths
  // appended to the site would start with a double one.
  const Jira j(conn("https://x.atlassian.test//", "  abc "));
  EXPECT_EQ(j.site, "https://x.atlassian.test");
  EXPECT_EQ(j.project, "ABC");
  EXPECT_EQ(j.auth, "Basic bWVAeC50ZXN0OnRvaw==");
  EXPECT_EQ(j.id, "jira https://x.atlassian.test ABC");
  EXPECT_EQ(j.url("ABC-1"), "https://x.atlassian.test/browse/ABC-1");

  Json no_token = conn("https://x.test");
  no_token.erase("token");
  EXPECT_THROW(Jira{no_token}, core::Error);
  // The token goes in every request: plain http only to this machine.
  EXPECT_THROW(Jira{conn("http://x.atlassian.test")}, core::Error);
  EXPECT_THROW(Jira{conn("http://127.0.0.1.atlassian.test")}, core::Error);  // a name, not this machine
  // The port plays no part in the loopback rule, and neither does a trailing slash.
  EXPECT_NO_THROW(Jira{conn("http://127.0.0.1:8080")});
  EXPECT_NO_THROW(Jira{conn("http://localhost:8080/")});
}

TEST(Jira, Said) {
  // In the HTML case the blanks go first and then 300 characters are kept: the 6 of <html> and 294
  // of the x. In the last one the invalid byte comes back as the three bytes of the replacement
  // character U+FFFD.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"errorMessages": ["A"], "errors": {"summary": "B"}})", "A; summary: B"},
      {R"({"errors": {"summary": "B", "priority": "C"}})", "summary: B; priority: C"},
      {R"({"errorMessages": [], "errors": {}})", "no reason given"},
      {R"({"errorMessages": ["A"], "errors": null})", "A"},
      {"", "no reason given"},
      {"  <html>" + std::string(400, 'x') + "</html>\n", "<html>" + std::string(294, 'x')},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(vekra_send::said(body), want) << body;
}

TEST(Jira, CallSendsHeadersAndBodies) {
  StandIn s;
  s.server.on("/empty", farm::handlers::status(200, " \r\n "));
  s.json("/obj", 200, Json::object());
  s.server.on("/denied", farm::handlers::status(401, ""));
  s.server.on("/html", farm::handlers::status(500, "<p>down</p>"));
  Jira j(conn(s.site()));

  // The answer is only white space, so the result is an empty optional, not an empty object. The
  // content type passed here must lose against the one of the JSON body.
  EXPECT_FALSE(j.call("PUT", "/empty", Json{{"name", "caf\xc3\xa9"}}, std::nullopt, {{"Content-Type", "text/plain"}}));
  // With a raw body the caller's content type stays, since its boundary has to match the body.
  EXPECT_EQ(j.call("POST", "/obj", std::nullopt, std::string("--b\r\nraw\r\n"),
                   {{"Content-Type", "multipart/form-data; boundary=b"}, {"Accept", "*/*"}}),
            Json::object());
  EXPECT_EQ(j.call("POST", "/obj", Json::array()), Json::object());
  // Taken before the failing calls below, so it holds exactly the three requests made so far.
  const auto reqs = s.server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "PUT");
  EXPECT_EQ(reqs[0].body, R"({"name": "caf\u00e9"})");
  EXPECT_EQ(reqs[0].headers.get("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].headers.get("Authorization"), j.auth);
  EXPECT_EQ(reqs[0].headers.get("Accept"), "application/json");
  EXPECT_EQ(reqs[1].body, "--b\r\nraw\r\n");
  EXPECT_EQ(reqs[1].headers.get("Content-Type"), "multipart/form-data; boundary=b");
  EXPECT_EQ(reqs[1].headers.get("Accept"), "*/*");
  EXPECT_EQ(reqs[2].body, "[]");  // an empty list is still a JSON body
  EXPECT_EQ(reqs[2].headers.get("Content-Type"), "application/json");

  EXPECT_EQ(error_of([&] { j.call("GET", "/denied"); }).text(), "401: no reason given");
  EXPECT_EQ(error_of([&] { j.call("GET", "/html"); }).text(), "500: <p>down</p>");
  // Nothing should be listening on a port that was just reported free, so the connection fails
  // before there is any HTTP status.
  Jira gone(conn("http://127.0.0.1:" + std::to_string(farm::free_port())));
  const auto e = error_of([&] { gone.call("GET", "/x"); });
  EXPECT_EQ(e.status(), "no answer");
  // Only the start is compared, because the rest is the text of the underlying connection error.
  EXPECT_EQ(e.text().rfind("no answer: ", 0), 0u) << e.text();
}

TEST(Jira, IssueTypeChoice) {
  // Builds a project record from pairs of a type name and whether it is a subtask.
  auto types = [](std::vector<std::pair<std::string, bool>> list) {
    Json out = Json::array();
    for (const auto& [n, sub] : list) out.push_back(Json{{"id", n + "-id"}, {"name", n}, {"subtask", sub}});
    return Json{{"key", "ABC"}, {"issueTypes", out}};
  };
  // An empty name stands for the expected error. "task" does not match "Task", and is chosen only
  // because it is the first type that is not a subtask; with Bug in front of it, Bug would win.
  const std::vector<std::pair<Json, std::string>> cases = {
      {types({{"Story", false}, {"Task", false}, {"Epic", false}}), "Task"},
      {types({{"Sub", true}, {"Story", false}, {"Epic", false}}), "Story"},
      {types({{"task", false}, {"Bug", false}}), "task"},
      {types({{"Sub", true}}), ""},
      {Json{{"key", "ABC"}}, ""},
  };
  for (const auto& [proj, want] : cases) {
    // A new connection for each case, because the type is cached after the first choice. The
    // records are not empty, so no request should go out to this address.
    Jira j(conn("http://127.0.0.1:1"));
    if (want.empty()) {
      const auto e = error_of([&] { j.issue_type(proj); });
      EXPECT_EQ(e.text(), "no issue type: the project ABC has no issue type to create a task with");
    } else {
      EXPECT_EQ(j.issue_type(proj)["name"], want) << core::json::dumps(proj);
    }
  }

  // who asks for the account and the project once; the type is cached.
  StandIn s;
  // The account has no displayName, so who must report null for it and still fill in the rest.
  s.json("/rest/api/2/myself", 200, Json{{"accountId", "1"}});
  Json alpha = types({{"Bug", false}, {"Task", false}});
  alpha["name"] = "Alpha";
  s.json("/rest/api/2/project/ABC", 200, alpha);
  Jira j(conn(s.site()));
  EXPECT_EQ(core::json::dumps(j.who()), R"({"who": null, "project": "Alpha", "key": "ABC", "issue_type": "Task"})");
  // Called without a record: if the cached type were not used, this would fetch the project again
  // and the count below would be 2.
  j.issue_type();
  EXPECT_EQ(s.server.hits("/rest/api/2/project/ABC"), 1);
}

TEST(Jira, FindAndGet) {
  StandIn s;
  Json issues = Json::array();
  // One issue more than find may return, to show that the limit holds even when the server does
  // not keep to it.
  for (int i = 1; i <= 11; ++i) issues.push_back(Json{{"key", "ABC-" + std::to_string(i)}});
  s.json("/rest/api/2/search/jql", 200, Json{{"issues", issues}});
  s.json("/rest/api/2/issue/ABC-1", 200,
         Json{{"key", "ABC-1"}, {"fields", {{"status", {{"statusCategory", {{"key", "done"}}}}}}}});
  // A null status must read as not done instead of failing.
  s.json("/rest/api/2/issue/ABC-2", 200, Json{{"key", "ABC-2"}, {"fields", {{"status", nullptr}}}});
  s.json("/rest/api/2/issue/ABC-3", 404, Json{{"errorMessages", {"Issue does not exist"}}});
  // Next to the 404 above, this separates "no such issue", an empty result, from "not allowed", an
  // error.
  s.json("/rest/api/2/issue/ABC-4", 403, Json::object());
  Jira j(conn(s.site()));

  const auto keys = j.find("vekra-x");
  EXPECT_EQ(keys.size(), 10u);
  EXPECT_EQ(keys.front(), "ABC-1");
  EXPECT_EQ(s.server.requests("/rest/api/2/search/jql").at(0).body,
            R"({"jql": "project = \"ABC\" AND labels = \"vekra-x\"", "fields": ["status"], "maxResults": 10})");

  EXPECT_EQ(core::json::dumps(*j.get("ABC-1")), R"({"key": "ABC-1", "done": true})");
  EXPECT_EQ(core::json::dumps(*j.get("ABC-2")), R"({"key": "ABC-2", "done": false})");
  EXPECT_FALSE(j.get("ABC-3"));
  EXPECT_EQ(error_of([&] { j.get("ABC-4"); }).status(), 403);
  EXPECT_EQ(s.server.requests("/rest/api/2/issue/ABC-1").at(0).query, "fields=status");
}

// Runs the engine's vekra_send with the connection in the environment. nullopt adds no
// VEKRA_TRACKER, while an empty string sets it to nothing; the cases below expect the same message
// for both.
core::process::Result send(const std::vector<std::string>& args, const std::optional<std::string>& tracker) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "vekra_send"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  if (tracker) o.env["VEKRA_TRACKER"] = *tracker;
  o.timeout = 60;
  return core::process::run(o);
}

TEST(SendProcess, CheckAndItsFailures) {
  StandIn s;
  s.json("/rest/api/2/myself", 200, Json{{"displayName", "Me"}});
  // The triple braces make a list with one object in it; with one pair fewer it would be a plain
  // object and issue_type would find no list. The type does not say whether it is a subtask.
  s.json("/rest/api/2/project/ABC", 200, Json{{"key", "ABC"}, {"name", "Alpha"}, {"issueTypes", {{{"name", "Task"}}}}});
  const std::string c = core::json::dumps(conn(s.site()));
  // The extra word fills the optional RUN argument, which check accepts and does not use.
  auto r = send({"check", "ignored-run"}, c);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, R"(RESULT {"who": "Me", "project": "Alpha", "key": "ABC", "issue_type": "Task"})" "\n");

  Json no_token = conn(s.site());
  no_token.erase("token");
  // err is the expected start of the error output, not all of it.
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> tracker;
    int code;
    std::string err;
  };
  const std::string gone = core::json::dumps(conn("http://127.0.0.1:" + std::to_string(farm::free_port())));
  // Code 2 stands for a refused command line, 1 for an unusable connection or no answer. A
  // connection without a token gets the same message as none at all, so the text does not tell
  // which member is missing.
  for (const auto& k : std::vector<Case>{
           {{}, c, 2, "usage: vekra_send"},
           {{"push"}, c, 2, "usage: vekra_send"},
           {{"check", "--bogus"}, c, 2, "usage: vekra_send"},
           {{"check"}, std::string(""), 1, "no tracker connection in VEKRA_TRACKER\n"},
           {{"check"}, std::nullopt, 1, "no tracker connection in VEKRA_TRACKER\n"},
           {{"check"}, core::json::dumps(no_token), 1, "no tracker connection in VEKRA_TRACKER\n"},
           {{"check"}, gone, 1, "Jira answered no answer: "},
       }) {
    r = send(k.args, k.tracker);
    EXPECT_EQ(r.code, k.code) << r.err;
    EXPECT_EQ(r.err.find(k.err), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Only the successful run at the top reached this server; the other cases ended earlier or went
  // to the dead port.
  EXPECT_EQ(s.server.hits("/rest/api/2/myself"), 1);
}

}  // namespace
