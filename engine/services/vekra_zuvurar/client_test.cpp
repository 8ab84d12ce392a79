// The SEO Gets client against loopback stand-ins answering JSON or event
// streams.
#include <gtest/gtest.h>

#include "tests/fakes/seogets.h"
#include "tests/farm/test_server.h"
#include "vekra_zuvurar/vekra_zuvurar.h"

namespace {

using core::Json;
namespace z = vekra_zuvurar;
namespace h = vekra_test::farm::handlers;
using vekra_test::fakes::SeoGets;
using vekra_test::farm::Exchange;
using vekra_test::farm::TestServer;

// Builds a setup whose secret store holds `stored` under the KEYCHAIN item and nothing under other
// names, so a client asking for the wrong item finds no key. env_key stays unset, which leaves
// `stored` to decide; std::nullopt stands for an item that was never saved.
z::Setup setup(const std::string& url, std::optional<std::string> stored = "sg-key") {
  z::Setup s;
  s.url = url;
  s.secrets.get = [stored](const std::string& item) -> std::optional<std::string> {
    return item == z::KEYCHAIN ? stored : std::nullopt;
  };
  return s;
}

// Gives the text of a z::Fail, or "" when fn returns normally, so comparing with "" asserts
// success. An exception of another type passes through and fails the test instead of being
// mistaken for a sentence to the user.
template <class F>
std::string fail_of(F&& fn) {
  try {
    fn();
  } catch (const z::Fail& f) {
    return f.what();
  }
  return "";
}

Json tool(const std::string& name, const std::string& description = "") {
  return Json{{"name", name}, {"description", description}, {"inputSchema", {{"type", "object"}}}};
}

TEST(ZuvurarSession, SendsItsHeadersIdsAndSessionId) {
  SeoGets sg;
  sg.pages({Json::array({tool("a")})});
  z::Session s(setup(sg.url()));
  const Json opened = s.open();
  EXPECT_EQ(opened["serverInfo"]["name"], "SEO Gets MCP");
  EXPECT_EQ(s.sid(), "sess-1");
  EXPECT_EQ(s.tools().size(), 1u);
  const auto r = sg.server().requests("/mcp");
  // Two requests come from open() and one from tools(), which stops after a single page.
  ASSERT_EQ(r.size(), 3u);
  for (const auto& q : r) {
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.headers.get("Content-Type"), "application/json");
    EXPECT_EQ(q.headers.get("Accept"), "application/json, text/event-stream");
    EXPECT_EQ(q.headers.get("Authorization"), "Bearer sg-key");
    EXPECT_EQ(q.headers.get("User-Agent"), "VekraSEOPlatform");
  }
  // The first request can't carry either header: the session id arrives with the answer to
  // initialize, and the protocol version is sent from the second request on.
  EXPECT_FALSE(r[0].headers.has("Mcp-Session-Id"));
  EXPECT_FALSE(r[0].headers.has("MCP-Protocol-Version"));
  // Bodies are compared as text, so the key order and the space after each colon and comma are
  // part of what is checked.
  EXPECT_EQ(r[0].body,
            R"({"jsonrpc": "2.0", "method": "initialize", "params": {"protocolVersion": "2025-06-18", )"
            R"("capabilities": {}, "clientInfo": {"name": "Vekra SEO Platform", "version": "1"}}, "id": 1})");
  // A notification has no "id" and uses up no number. That is why tools/list below gets id 2
  // although it is the third request, and why n() ends at 2.
  EXPECT_EQ(r[1].body, R"({"jsonrpc": "2.0", "method": "notifications/initialized"})");
  EXPECT_EQ(r[1].headers.get("MCP-Protocol-Version"), "2025-06-18");
  EXPECT_EQ(r[1].headers.get("Mcp-Session-Id"), "sess-1");
  EXPECT_EQ(r[2].body, R"({"jsonrpc": "2.0", "method": "tools/list", "params": {}, "id": 2})");
  EXPECT_EQ(r[2].headers.get("MCP-Protocol-Version"), "2025-06-18");
  EXPECT_EQ(r[2].headers.get("Mcp-Session-Id"), "sess-1");
  EXPECT_EQ(s.n(), 2);
}

TEST(ZuvurarRead, JsonBodiesAndEventStreams) {
  const std::string ok = R"({"jsonrpc": "2.0", "id": 1, "result": {"x": 1}})";
  // Without an "id" this is not an answer, so the reader has to pass over it wherever it stands in
  // a stream.
  const std::string note = R"({"jsonrpc": "2.0", "method": "notifications/progress"})";
  // For streams, `want` follows the last event that is an object with an "id". The two-line case
  // parses only if both data lines are joined first, since {"id": 3, alone is no JSON. In the case
  // with broken data, the closing [1] is valid JSON but no object, so the event before it stays
  // the answer.
  struct Case {
    const char* name;
    std::string type, body;
    std::optional<Json> want;
  } cases[] = {
      {"plain JSON", "application/json", ok, Json::parse(ok)},
      {"a blank body", "application/json", " \r\n ", std::nullopt},
      {"the type is not consulted for plain bodies", "text/html", "[1]", Json::array({1})},
      {"data right behind the colon", "text/event-stream", "data:" + ok + "\n\n", Json::parse(ok)},
      {"data after spaces and a tab", "text/event-stream; charset=utf-8", "event: message\ndata: \t  " + ok + "\n\n",
       Json::parse(ok)},
      {"a notification event first", "text/event-stream", "data: " + note + "\n\n: keep-alive\n\ndata: " + ok + "\n\n",
       Json::parse(ok)},
      {"the last event with an id wins", "text/event-stream",
       "data: {\"id\": 1, \"result\": 1}\n\ndata: {\"id\": 2, \"result\": 2}\n\n", Json{{"id", 2}, {"result", 2}}},
      {"two data lines of one event", "text/event-stream", "data: {\"id\": 3,\ndata:  \"result\": true}\n\n",
       Json{{"id", 3}, {"result", true}}},
      {"events parted by CR LF", "text/event-stream",
       "event: message\r\ndata: " + note + "\r\n\r\nevent: message\r\ndata: " + ok + "\r\n\r\n", Json::parse(ok)},
      {"events parted by CR", "text/event-stream", "data: " + note + "\r\rdata: " + ok + "\r\r", Json::parse(ok)},
      {"data that is no JSON is skipped", "text/event-stream", "data: {oops\n\ndata: " + ok + "\n\ndata: [1]\n\n",
       Json::parse(ok)},
      {"no event with an id", "text/event-stream", "data: " + note + "\n\n", std::nullopt},
      {"no line starting with data:", "text/event-stream", " data: " + ok + "\nDATA: " + ok + "\n\n", std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(z::read_answer({{"Content-Type", k.type}}, k.body), k.want);
  }
  // Unparsable text is a failure only as a plain body; inside an event stream the same kind of
  // data is skipped, as the {oops case shows.
  EXPECT_EQ(fail_of([] {
              z::read_answer({{"Content-Type", "text/html"}}, "<html>sign in</html>");
            }),
            "SEO Gets answered with a page, not MCP: the key may not be valid, or a firewall is in the way.");
}

TEST(ZuvurarSession, TurnsEachFailureIntoItsSentence) {
  // The common end of the 401 and 403 sentences; it starts with the bracket that closes "(HTTP
  // 401".
  const std::string refused = "). Make a new one in SEO Gets, Settings, API & MCP Keys.";
  auto with = [](int status, std::string body, std::string type = "application/json") {
    return h::status(status, std::move(body), {{"Content-Type", type}});
  };
  // An empty `fail` means the post must succeed. When it throws, `got` is never assigned and stays
  // null, hence nullptr as the result of the failing rows. Service messages are cut: 300 letters m
  // come back as 200 behind "SEO Gets: ". An empty message gives way to the whole error object as
  // text, and an empty error object does not count as an error at all.
  struct Case {
    const char* name;
    vekra_test::farm::Handler answer;
    std::string fail;
    Json result;
  } cases[] = {
      {"401", with(401, "{}"), "SEO Gets refused the MCP key (HTTP 401" + refused, nullptr},
      {"403", with(403, "no"), "SEO Gets refused the MCP key (HTTP 403" + refused, nullptr},
      {"404", with(404, "{}"), "SEO Gets answered HTTP 404.", nullptr},
      {"500", with(500, "{}"), "SEO Gets answered HTTP 500.", nullptr},
      {"an HTML page", with(200, "<!doctype html><p>Log in</p>", "text/html"),
       "SEO Gets answered with a page, not MCP: the key may not be valid, or a firewall is in the way.", nullptr},
      {"202 without a body", with(202, ""), "SEO Gets sent no answer.", nullptr},
      {"an empty object", with(200, "{}"), "SEO Gets sent no answer.", nullptr},
      {"a list", with(200, "[1, 2]"), "SEO Gets sent no answer.", nullptr},
      {"a long error message", with(200, R"({"id": 1, "error": {"message": ")" + std::string(300, 'm') + R"("}})"),
       "SEO Gets: " + std::string(200, 'm'), nullptr},
      {"an error with an empty message", with(200, R"({"id": 1, "error": {"code": 5, "message": ""}})"),
       R"(SEO Gets: {"code": 5, "message": ""})", nullptr},
      {"an empty error", with(200, R"({"id": 1, "error": {}, "result": {"a": 1}})"), "", Json{{"a", 1}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A new server and session for each row keep the request count at 1 and stop a session id or a
    // queued answer from reaching the next row.
    TestServer s;
    s.on("/mcp", k.answer);
    z::Session session(setup(s.url("127.0.0.1", "/mcp")));
    Json got;
    // post() works without open() before it, so the failure can only come from this one exchange.
    EXPECT_EQ(fail_of([&] { got = session.post("m", Json::object()); }), k.fail);
    EXPECT_EQ(got, k.result);
    // The number is taken when the request is made, not when it succeeds, so failing rows count
    // too.
    EXPECT_EQ(session.n(), 1);
  }
  // Results that are empty in any of these forms become {}, so callers can look up members without
  // checking for null, false or a list first.
  for (const char* empty : {"null", "false", "0", "{}", "[]"}) {
    SCOPED_TRACE(empty);
    TestServer s;
    s.on("/mcp", with(200, std::string(R"({"id": 1, "result": )") + empty + "}"));
    z::Session session(setup(s.url("127.0.0.1", "/mcp")));
    EXPECT_EQ(session.post("m"), Json::object());
  }
  // A notification with 202 and no body; then a page for one.
  TestServer s;
  s.on("/mcp", h::sequence({with(202, ""), with(200, "<html></html>", "text/html")}));
  z::Session session(setup(s.url("127.0.0.1", "/mcp")));
  // The 202 without a body that fails a request in the table above is a success for a
  // notification, which expects no answer and returns null.
  EXPECT_EQ(session.post("notifications/x", std::nullopt, true), Json(nullptr));
  // The answer to a notification is still read: a page in place of MCP throws here as it does for
  // a request.
  EXPECT_FALSE(fail_of([&] { session.post("notifications/x", std::nullopt, true); }).empty());
  EXPECT_EQ(session.n(), 0);
  // With params left out the member is missing altogether, not sent as null or {}.
  EXPECT_EQ(s.requests("/mcp")[0].body, R"({"jsonrpc": "2.0", "method": "notifications/x"})");

  // Nobody listening.
  int port;
  {
    // Binding a server and letting it go at the end of the block yields a port that was free a
    // moment ago and has no listener now.
    TestServer gone;
    port = gone.port();
  }
  z::Session lost(setup("http://127.0.0.1:" + std::to_string(port) + "/mcp"));
  const std::string f = fail_of([&] { lost.post("m"); });
  // The middle of the sentence is the reason given for the failed connection, so the test pins
  // down the two ends and leaves the wording between them open.
  EXPECT_TRUE(f.starts_with("SEO Gets cannot be reached: ")) << f;
  EXPECT_TRUE(f.ends_with(".")) << f;
}

TEST(ZuvurarSession, KeepsItsSessionIdAndCountsFailedRequests) {
  TestServer s;
  // An empty sid leaves the header out, which is different from sending it with an empty value.
  auto with_sid = [](std::string sid) {
    return [sid](Exchange& ex) {
      core::http::Headers hd{{"Content-Type", "application/json"}};
      if (!sid.empty()) hd.add("Mcp-Session-Id", sid);
      // The answer's id is 1 throughout while the requests count up to 5, so these posts also show
      // that the client does not match an answer's id to its request.
      ex.respond(200, R"({"id": 1, "result": {"ok": 1}})", hd);
    };
  };
  s.on("/mcp", h::sequence({with_sid("one"), with_sid(""), [](Exchange& ex) { ex.respond(500, ""); }, with_sid("two"),
                            with_sid("")}));
  z::Session session(setup(s.url("127.0.0.1", "/mcp")));
  session.post("a");
  EXPECT_EQ(session.sid(), "one");
  // An answer without the header does not clear the id learned from an earlier one.
  session.post("b");
  EXPECT_EQ(session.sid(), "one");
  EXPECT_EQ(fail_of([&] { session.post("c"); }), "SEO Gets answered HTTP 500.");
  session.post("d");
  EXPECT_EQ(session.sid(), "two");
  session.post("e");
  const auto r = s.requests("/mcp");
  ASSERT_EQ(r.size(), 5u);
  // The failed "c" used up number 3, so "d" goes out as 4 and no id is sent twice in a session.
  EXPECT_EQ(Json::parse(r[3].body)["id"], 4);
  // "d" was sent before its own answer brought "two", so it still carries "one"; the new id shows
  // first on "e".
  EXPECT_EQ(r[3].headers.get("Mcp-Session-Id"), "one");
  EXPECT_EQ(r[4].headers.get("Mcp-Session-Id"), "two");
}

TEST(ZuvurarKey, TheVariableThenTheSecretItem) {
  // Keys are looked up without a connection, so the address only has to be well formed.
  z::Setup s = setup("http://127.0.0.1:1/mcp", "stored");
  EXPECT_EQ(z::key(s), "stored");
  // An empty variable counts as unset and the stored key is used. A value that is not empty is
  // taken as it stands, with the spaces around it kept.
  s.env_key = "";
  EXPECT_EQ(z::key(s), "stored");
  s.env_key = " from env ";
  EXPECT_EQ(z::key(s), " from env ");
  // A key given to the constructor comes before the variable; an empty one is ignored like an
  // empty variable.
  EXPECT_EQ(z::Session(s, "given").k(), "given");
  EXPECT_EQ(z::Session(s, "").k(), " from env ");
  // The constructor itself throws, so a Session without a key can't exist and no request goes out
  // without one. An empty stored item is treated like a missing one.
  EXPECT_EQ(fail_of([] { z::Session(setup("http://127.0.0.1:1/mcp", std::nullopt)); }), "No SEO Gets MCP key saved.");
  EXPECT_EQ(fail_of([] { z::Session(setup("http://127.0.0.1:1/mcp", "")); }), "No SEO Gets MCP key saved.");

  EXPECT_EQ(z::setup_from("", "").url, z::DEFAULT_URL);
  EXPECT_EQ(z::setup_from("", "").env_key, std::nullopt);
  EXPECT_EQ(z::setup_from("http://127.0.0.1:9/mcp", "k").url, "http://127.0.0.1:9/mcp");
  EXPECT_THROW(z::setup_from("http://seogets.example/mcp", std::nullopt), core::ExitRequest);
}

TEST(ZuvurarTools, FollowsCursorsUntilTheyEndOrRepeat) {
  SeoGets sg;
  // The middle page holds no list of tools, yet its cursor must still be followed, or "c" on the
  // last page would be lost.
  sg.pages({Json::array({tool("a"), tool("b")}), Json::object(), Json::array({tool("c")})});
  z::Session s(setup(sg.url()));
  s.open();
  const Json tools = s.tools();
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[2]["name"], "c");
  const auto bodies = sg.bodies();
  // Bodies 0 and 1 are the handshake of open(); the listing starts at 2, without a cursor, and
  // then sends back the cursor of the page before.
  ASSERT_EQ(bodies.size(), 5u);
  EXPECT_EQ(bodies[2]["params"], Json::object());
  EXPECT_EQ(bodies[3]["params"], (Json{{"cursor", "page-1"}}));
  EXPECT_EQ(bodies[4]["params"], (Json{{"cursor", "page-2"}}));

  // A cursor that comes back, and one that never ends.
  struct Case {
    const char* name;
    std::function<std::string(int)> cursor;
    // Also the number of tools expected, as each page holds one. With "again", request 1 has no
    // cursor and receives "again", request 2 sends it and receives it once more, and the listing
    // stops at 2 with the tools of both pages kept.
    int requests;
  } cases[] = {
      {"the same cursor again", [](int) { return std::string("again"); }, 2},
      {"an empty cursor", [](int) { return std::string(); }, 1},
      {"new cursors for ever", [](int n) { return "c" + std::to_string(n); }, z::MAX_PAGES},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TestServer srv;
    int n = 0;
    // n lives outside the handler and counts answers from 0, giving c0, c1 and so on; these never
    // repeat, so MAX_PAGES alone ends that listing.
    srv.on("/mcp", [&, cursor = k.cursor](Exchange& ex) {
      const Json answer = {{"id", 1}, {"result", {{"tools", Json::array({tool("t")})}, {"nextCursor", cursor(n++)}}}};
      ex.respond(200, answer.dump(), {{"Content-Type", "application/json"}});
    });
    z::Session session(setup(srv.url("127.0.0.1", "/mcp")));
    EXPECT_EQ(session.tools().size(), static_cast<size_t>(k.requests));
    EXPECT_EQ(srv.hits("/mcp"), k.requests);
  }
}

TEST(ZuvurarCall, JoinsTextItemsAndReportsToolFailures) {
  SeoGets sg;
  Json answer;
  // The handler holds `answer` by reference, so each assignment below changes what the next call
  // receives.
  sg.call([&](const Json&) { return answer; });
  z::Session s(setup(sg.url()));
  s.open();
  // The image adds nothing, while the text item without "text" counts as an empty string: "one",
  // "" and "two" joined by line feeds make "one\n\ntwo".
  answer = {{"content", Json::array({Json{{"type", "text"}, {"text", "one"}}, Json{{"type", "image"}, {"data", "x"}},
                                     Json{{"type", "text"}}, Json{{"type", "text"}, {"text", "two"}}})},
            {"structuredContent", {{"rows", 2}}}};
  EXPECT_EQ(s.call("q"), (Json{{"text", "one\n\ntwo"}, {"data", {{"rows", 2}}}}));
  // A successful text is not shortened, all 500 letters return, and a missing structuredContent
  // becomes null. The same content with isError set is cut to 300 letters below.
  answer = {{"content", Json::array({Json{{"type", "text"}, {"text", std::string(500, 'e')}}})}, {"isError", false}};
  EXPECT_EQ(s.call("q", Json::object()), (Json{{"text", std::string(500, 'e')}, {"data", nullptr}}));
  answer["isError"] = true;
  EXPECT_EQ(fail_of([&] { s.call("q", Json{{"site", "a.test"}}); }), "SEO Gets: " + std::string(300, 'e'));
  answer = {{"isError", true}};
  EXPECT_EQ(fail_of([&] { s.call("q"); }), "SEO Gets: ");
  const auto bodies = sg.bodies();
  // Left-out arguments and {} look the same to the service: "arguments" is sent as {} either way.
  EXPECT_EQ(bodies[2]["params"], (Json{{"name", "q"}, {"arguments", Json::object()}}));
  EXPECT_EQ(bodies[3]["params"], (Json{{"name", "q"}, {"arguments", Json::object()}}));
  EXPECT_EQ(bodies[4]["params"]["arguments"], (Json{{"site", "a.test"}}));
}

TEST(ZuvurarTest, GivesTheThreeRecords) {
  // The plan notice counts only for a list of one or two tools: two tools with "Subscription" give
  // the warning, three with "upgrade" connect normally. Letter case is ignored, so "UPGRADE"
  // matches the fragment "upgrade". A tool without a name is still counted and listed as null, and
  // an empty server name is replaced by "SEO Gets".
  struct Case {
    const char* name;
    std::string server;
    std::vector<Json> pages;
    Json want;
  } cases[] = {
      {"no tools",
       "X",
       {},
       Json{{"ok", true},
            {"level", "warn"},
            {"said",
             "Connected, but the key opens no tools. MCP is on the Core and Pro plans of "
             "SEO Gets."}}},
      {"one tool asking for an upgrade",
       "X",
       {Json::array({tool("a", "Please UPGRADE to use MCP")})},
       Json{{"ok", true},
            {"level", "warn"},
            {"said", "Connected, but SEO Gets asks for a Core or Pro plan to open its MCP tools."}}},
      {"two tools, one naming a subscription",
       "X",
       {Json::array({tool("a"), tool("b", "Needs a Subscription")})},
       Json{{"ok", true},
            {"level", "warn"},
            {"said", "Connected, but SEO Gets asks for a Core or Pro plan to open its MCP tools."}}},
      {"three tools whatever they say",
       "X",
       {Json::array({tool("a", "upgrade"), tool("b", "upgrade")}), Json::array({tool("c", "paid plan")})},
       Json{{"ok", true}, {"said", "Connected to X: 3 tools."}, {"tools", {"a", "b", "c"}}}},
      {"one tool",
       "X",
       {Json::array({tool("a", "Search analytics")})},
       Json{{"ok", true}, {"said", "Connected to X: 1 tool."}, {"tools", {"a"}}}},
      {"no server name",
       "",
       {Json::array({tool("a"), Json{{"description", "nameless"}}})},
       Json{{"ok", true}, {"said", "Connected to SEO Gets: 2 tools."}, {"tools", {"a", nullptr}}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SeoGets sg;
    sg.name(k.server);
    sg.pages(k.pages);
    sg.stream(true, "\r\n");
    // The warnings are returned records with "ok" true; a Fail, as for the missing key below, is
    // thrown to the caller.
    EXPECT_EQ(z::test(setup(sg.url())), k.want);
  }
  SeoGets sg;
  EXPECT_EQ(fail_of([&] { z::test(setup(sg.url(), std::nullopt)); }), "No SEO Gets MCP key saved.");
  // The missing key is noticed before anything is sent.
  EXPECT_EQ(sg.server().hits("/mcp"), 0);
}

}  // namespace
