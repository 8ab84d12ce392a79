/*
 * Checks an MCP server that answers questions about site crawls kept as folders on disk, from its
 * tool table and argument rules to the reading, deleting and starting of crawls. A typical test
 * builds its own folder tree, plants crawls in it as SQLite tables and JSON files, closes them,
 * and then asks through call_tool, call_line or serve, or through the engine program run as a
 * child process. Many answers are compared as exact JSON text, so member order and wording are
 * fixed here too. The fixture for the read tools also points the check library at its own data,
 * which it undoes when its suite ends.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/support/crawl_folders.h"
#include "tests/support/test_env.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_library/vekra_library.h"
#include "vekra_mcp/tools.h"
#include "vekra_mcp/vekra_mcp.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_mcp::Server;
using vekra_mcp::ToolError;
using vekra_test::CrawlFolder;

// A server over fresh crawls and data folders; the engine program is the
// real one unless a test names the stand-in.
struct Folders {
  // The folder is asked for by name alone, so tests that run at the same time need different
  // names. The setup's here is the program's grandparent folder: /x/bin/engine gives /x. The data
  // folder _app lies inside the crawls folder and is not created, so a test can tell from the
  // absence of it, or of a file in it, that a refused call wrote nothing.
  explicit Folders(const std::string& name, std::string program = vekra_test::engine_bin()) {
    root = vekra_test::fresh_dir(name);
    setup.program = std::move(program);
    setup.here = fs::path(setup.program).parent_path().parent_path();
    setup.runs = root / "runs";
    setup.data = root / "runs" / "_app";
    fs::create_directories(setup.runs);
  }
  fs::path root;
  vekra_mcp::Setup setup;
};

// The message of the ToolError a call raises ("" when it raises none).
std::string tool_error(Server& s, const std::string& name, const Json& args) {
  // Only a ToolError becomes text. Any other exception leaves the helper and fails the test, so
  // comparing with "" asserts both that the call went through and that no internal failure took
  // place. The call's answer is dropped.
  try {
    s.call_tool(name, args);
  } catch (const ToolError& e) {
    return e.what();
  }
  return "";
}

// ---- the frame --------------------------------------------------------------------

TEST(McpFrame, SixteenToolsInOrderWithTheirHints) {
  Folders f("mcp_table");
  Server s(f.setup);
  const Json table = s.tool_table();
  std::vector<std::string> names;
  for (const auto& t : table) names.push_back(t["name"]);
  // The order is part of the contract: clients see the table as it stands, and the check of the
  // description further down takes pages by its index, 2. A tool put in before it moves that
  // index.
  EXPECT_EQ(names,
            (std::vector<std::string>{"list_crawls", "crawl_summary", "pages", "page", "findings", "tickets", "alerts",
                                      "templates", "checks_catalogue", "watch", "get_settings", "set_settings",
                                      "start_crawl", "stop_crawl", "delete_crawl", "diagnose_crawl"}));
  // Every tool carries the four hints, in one order; the tools that only
  // read files say so, the two that fetch say they reach the open world.
  const auto hints = [](bool ro, bool destructive, bool idempotent, bool open) {
    // The members are written in the order the table must show them. That order is not
    // alphabetical, so the check of the keys below also depends on Json keeping members as they
    // were inserted.
    return Json{{"read_only_hint", ro},
                {"destructive_hint", destructive},
                {"idempotent_hint", idempotent},
                {"open_world_hint", open}};
  };
  const Json reads = hints(true, false, true, false);
  const std::map<std::string, Json> want = {{"list_crawls", reads},
                                            {"crawl_summary", reads},
                                            {"pages", reads},
                                            {"page", reads},
                                            {"findings", reads},
                                            {"tickets", reads},
                                            {"alerts", reads},
                                            {"templates", reads},
                                            {"checks_catalogue", reads},
                                            {"get_settings", reads},
                                            {"diagnose_crawl", reads},
                                            {"watch", hints(false, false, false, true)},
                                            {"start_crawl", hints(false, false, false, true)},
                                            {"set_settings", hints(false, true, true, false)},
                                            {"stop_crawl", hints(false, false, false, false)},
                                            {"delete_crawl", hints(false, true, true, false)}};
  for (const auto& t : table) {
    // The lookup with at() throws for a name the map lacks, so a new tool cannot enter the table
    // without its hints being decided here.
    EXPECT_EQ(t["annotations"], want.at(t["name"])) << t["name"];
    std::vector<std::string> order;
    for (auto it = t["annotations"].begin(); it != t["annotations"].end(); ++it) order.push_back(it.key());
    EXPECT_EQ(order,
              (std::vector<std::string>{"read_only_hint", "destructive_hint", "idempotent_hint", "open_world_hint"}))
        << t["name"];
  }
  // The description's own last sentence comes first and the note about page data is joined after
  // it. A sentence added behind the note, or a note left out, breaks the ending.
  const std::string pages_desc = table[2]["description"];
  EXPECT_TRUE(pages_desc.ends_with("says how many more exist. " + std::string(vekra_mcp::DATA_NOTE)));
}

// The schema is compared as text, so the order of the parameters counts. A parameter without a
// default, such as crawl_id, is listed under required; one that may be null becomes an anyOf with
// null and the default null. When no parameter is required, as in set_settings, the required
// member is left out instead of being an empty list, and a tool without parameters still has an
// empty properties object.
TEST(McpFrame, SchemasFollowTheParameterTables) {
  Folders f("mcp_schema");
  Server s(f.setup);
  EXPECT_EQ(
      core::json::dumps(vekra_mcp::schema_of(*s.find("pages"))),
      R"({"type": "object", "properties": {"crawl_id": {"type": "string"}, "status": {"anyOf": [{"type": "integer"}, {"type": "null"}], "default": null}, "html_only": {"type": "boolean", "default": true}, "indexable": {"anyOf": [{"type": "boolean"}, {"type": "null"}], "default": null}, "template": {"anyOf": [{"type": "string"}, {"type": "null"}], "default": null}, "path_prefix": {"anyOf": [{"type": "string"}, {"type": "null"}], "default": null}, "limit": {"type": "integer", "default": 50}, "offset": {"type": "integer", "default": 0}}, "required": ["crawl_id"]})");
  EXPECT_EQ(
      core::json::dumps(vekra_mcp::schema_of(*s.find("set_settings"))),
      R"({"type": "object", "properties": {"changes": {"anyOf": [{"type": "object"}, {"type": "null"}], "default": null}, "property": {"anyOf": [{"type": "string"}, {"type": "null"}], "default": null}, "exclude": {"anyOf": [{"type": "array", "items": {"type": "string"}}, {"type": "null"}], "default": null}}})");
  EXPECT_EQ(core::json::dumps(vekra_mcp::schema_of(*s.find("watch"))["properties"]["rps"]),
            R"({"type": "number", "default": 2.0})");
  EXPECT_EQ(core::json::dumps(vekra_mcp::schema_of(*s.find("list_crawls"))), R"({"type": "object", "properties": {}})");
}

TEST(McpFrame, CoerceTestsAndConvertsArguments) {
  Folders f("mcp_coerce");
  Server s(f.setup);
  struct Case {
    const char* tool;
    Json args;
    std::string error;  // "" when it passes
    Json out;           // what passes (null: not compared)
  };
  // The tail of the message for an unknown argument lists the tool's parameters in the order of
  // its table, so a change to the parameters of pages has to be made here as well.
  const std::string takes =
      "; the tool takes crawl_id, status, html_only, indexable, template, path_prefix, limit, offset";
  // The rows also fix which complaint comes first. An unknown argument wins over a missing one:
  // limit with zzz and no crawl_id names zzz. Among known arguments crawl_id is judged before
  // limit. Text is taken for an integer after trimming, so " 20 " gives 20, but "+5", "5.0" and
  // true are refused. Null passes for status, which may be null, and not for limit. The elements
  // of an array are not looked at, so exclude keeps its 1.
  const Case cases[] = {
      {"pages", {{"crawl_id", "a"}, {"colour", 1}}, "unknown argument colour" + takes, nullptr},
      {"list_crawls", {{"x", 1}}, "unknown argument x; the tool takes no arguments", nullptr},
      {"list_crawls", Json::object(), "", Json::object()},
      {"pages", {{"limit", 5}, {"zzz", 1}}, "unknown argument zzz" + takes, nullptr},
      {"pages", {{"limit", 5}}, "crawl_id is required", nullptr},
      {"pages", {{"crawl_id", 5}, {"limit", "lots"}}, "crawl_id must be a string", nullptr},
      {"pages", {{"crawl_id", "a"}, {"limit", " 20 "}}, "", {{"crawl_id", "a"}, {"limit", 20}}},
      {"pages", {{"crawl_id", "a"}, {"limit", "-3"}}, "", {{"crawl_id", "a"}, {"limit", -3}}},
      {"pages", {{"crawl_id", "a"}, {"limit", "+5"}}, "limit must be an integer", nullptr},
      {"pages", {{"crawl_id", "a"}, {"limit", "5.0"}}, "limit must be an integer", nullptr},
      {"pages", {{"crawl_id", "a"}, {"limit", "--5"}}, "limit must be an integer", nullptr},
      {"pages", {{"crawl_id", "a"}, {"limit", ""}}, "limit must be an integer", nullptr},
      {"pages", {{"crawl_id", "a"}, {"limit", 2.5}}, "limit must be an integer", nullptr},
      {"pages", {{"crawl_id", "a"}, {"limit", true}}, "limit must be an integer", nullptr},
      {"pages", {{"crawl_id", "a"}, {"limit", nullptr}}, "limit must be an integer", nullptr},
      {"pages", {{"crawl_id", "a"}, {"status", nullptr}}, "", {{"crawl_id", "a"}, {"status", nullptr}}},
      {"pages", {{"crawl_id", "a"}, {"status", "404"}}, "", {{"crawl_id", "a"}, {"status", 404}}},
      {"pages", {{"crawl_id", "a"}, {"html_only", "true"}}, "html_only must be a boolean", nullptr},
      {"pages", {{"crawl_id", "a"}, {"html_only", 1}}, "html_only must be a boolean", nullptr},
      {"watch",
       {{"site_url", "s"}, {"watch_list_path", "w"}, {"previous_crawl_id", "p"}, {"rps", "fast"}},
       "rps must be a number",
       nullptr},
      {"watch",
       {{"site_url", "s"}, {"watch_list_path", "w"}, {"previous_crawl_id", "p"}, {"rps", true}},
       "rps must be a number",
       nullptr},
      {"set_settings", {{"exclude", "x"}}, "exclude must be an array", nullptr},
      {"set_settings", {{"changes", "x"}}, "changes must be an object", nullptr},
      {"set_settings", {{"exclude", {"a", 1}}}, "", {{"exclude", {"a", 1}}}},
      {"pages", Json::array(), "arguments must be an object", nullptr},
      {"pages", nullptr, "arguments must be an object", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + (": " + c.args.dump()));
    try {
      const Json out = vekra_mcp::coerce(*s.find(c.tool), c.args);
      // Getting here means nothing was thrown, so a row that expects an error fails on this line;
      // the catch below compares the text of the errors that did come.
      EXPECT_EQ(c.error, "");
      if (!c.out.is_null()) {
        // Comparing the written text tells the integer 20 from the number 20.0, which a comparison
        // of JSON values would take as equal. It also holds the members to their order.
        EXPECT_EQ(core::json::dumps(out), core::json::dumps(c.out));
      }
    } catch (const ToolError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
  // A number parameter always reaches the tool as a float.
  const Json watch = {{"site_url", "s"}, {"watch_list_path", "w"}, {"previous_crawl_id", "p"}};
  // Two copies of the same valid call differ in rps alone: the integer 3 must come out as a float,
  // and the text " 1.5 " must be trimmed and converted to 1.5.
  Json three = watch, text = watch;
  three["rps"] = 3;
  text["rps"] = " 1.5 ";
  EXPECT_TRUE(vekra_mcp::coerce(*s.find("watch"), three)["rps"].is_number_float());
  EXPECT_EQ(vekra_mcp::coerce(*s.find("watch"), text)["rps"], 1.5);
  EXPECT_EQ(tool_error(s, "nothing", Json::object()), "no tool named nothing");
}

// tools/call over the protocol: arguments that are no object are a
// malformed request (JSON-RPC -32602), never a tool's answer; left out or
// null they are no arguments.
TEST(McpFrame, ToolsCallArgumentsMustBeAnObject) {
  Folders f("mcp_args");
  Server s(f.setup);
  std::string input;
  // These are pieces of raw JSON, pasted into the request as they stand: an empty array, a text, a
  // number, a boolean and an array that holds a valid object. They get the ids 1 to 5; the two
  // calls that must work get 100 and 101, so the groups cannot mix.
  const std::vector<std::string> refused = {"[]", "\"crawl_id\"", "7", "true", "[{\"crawl_id\": \"x\"}]"};
  int id = 0;
  for (const auto& a : refused)
    input += R"({"jsonrpc": "2.0", "id": )" + std::to_string(++id) +
             R"(, "method": "tools/call", "params": {"name": "list_crawls", "arguments": )" + a + "}}\n";
  input += R"({"jsonrpc": "2.0", "id": 100, "method": "tools/call", "params": {"name": "list_crawls"}})"
           "\n";
  input +=
      R"({"jsonrpc": "2.0", "id": 101, "method": "tools/call", "params": {"name": "list_crawls", "arguments": null}})"
      "\n";
  std::istringstream in(input);
  std::mutex mu;
  std::map<int, Json> answers;
  // Tool calls can be at work at the same time, so their answers may come in another order than
  // the requests and from other threads. The map keyed by id removes the dependence on order, and
  // the lock guards the map.
  s.serve(in, [&](const std::string& line) {
    const Json m = core::json::parse(line);
    std::lock_guard lock(mu);
    answers[m["id"].get<int>()] = m;
  });
  for (int i = 1; i <= static_cast<int>(refused.size()); ++i) {
    SCOPED_TRACE(refused[static_cast<size_t>(i - 1)]);
    ASSERT_TRUE(answers.count(i));
    EXPECT_FALSE(answers[i].contains("result"));
    EXPECT_EQ(answers[i]["error"]["code"], -32602);
  }
  for (int i : {100, 101}) {
    ASSERT_TRUE(answers.count(i)) << i;
    // A tool's answer comes as a result with isError and a text, while a malformed request gets an
    // error member and no result. The text is "[]" because the crawls folder of this test is
    // empty.
    EXPECT_EQ(answers[i]["result"]["isError"], false) << i;
    EXPECT_EQ(answers[i]["result"]["content"][0]["text"], "[]") << i;
  }
}

TEST(McpFrame, CallLinesForScripts) {
  Folders f("mcp_call");
  CrawlFolder(f.setup.runs, "caf\xC3\xA9.test-1").set("start", "https://caf\xC3\xA9.test/").close();
  Server s(f.setup);
  struct Case {
    const char* name;
    std::string tool, input, line;
  };
  const Case cases[] = {
      {"empty input calls with no arguments", "templates", "",
       R"({"ok": false, "kind": "tool", "error": "crawl_id is required"})"},
      {"a line end alone is no JSON", "list_crawls", "\n",
       R"({"ok": false, "kind": "internal", "error": "JSONDecodeError: )"},
      {"no name looks up the empty name", "", "{}", R"({"ok": false, "kind": "tool", "error": "no tool named "})"},
      {"non-ASCII escaped in a failure", "page", "{\"crawl_id\": \"x\xC3\xA9\", \"url\": \"u\"}",
       R"({"ok": false, "kind": "tool", "error": "no crawl named x\u00e9; call list_crawls"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = s.call_line(c.tool, c.input);
    // Just the start of the line is compared, since the row for the bare line end stops at
    // "JSONDecodeError: " and leaves the reader's own words open.
    EXPECT_EQ(line.substr(0, c.line.size()), c.line);
  }
  // The answer keeps non-ASCII text as it is.
  const std::string ok = s.call_line("list_crawls", "{}");
  // Looking for the text at position 0 only makes rfind a test for how the line begins. The é must
  // stand there as its two UTF-8 bytes, not as an escape like the one in a failure.
  EXPECT_EQ(ok.rfind("{\"ok\": true, \"data\": [{\"crawl_id\": \"caf\xC3\xA9.test-1\"", 0), 0u) << ok;
  // An internal failure's text is cut to 800 characters.
  const std::string long_input = "{\"" + std::string(2000, 'k');
  const Json cut = core::json::parse(s.call_line("list_crawls", long_input));
  EXPECT_EQ(cut["kind"], "internal");
  EXPECT_LE(core::text::length(cut["error"].get<std::string>()), 800u);
}

// A message past the size limit is read to its end and answered with an
// error; the one at the limit and the ones after it are served.
TEST(McpFrame, MessagesPastTheLimitAreRefusedAndTheNextOnesServed) {
  Folders f("mcp_limit");
  Server s(f.setup);
  const std::string head = R"({"jsonrpc": "2.0", "id": 1, "method": "ping", "params": {"pad": ")";
  const std::string tail = R"("}})";
  // The padding is what remains after the head and the tail, so the message is exactly MAX_MESSAGE
  // bytes long. The next assertion guards that sum, as a message one byte off would no longer test
  // the edge.
  const std::string at_limit = head + std::string(vekra_mcp::MAX_MESSAGE - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(at_limit.size(), vekra_mcp::MAX_MESSAGE);
  // Here the padding alone has the full size of the limit, so the message is over it by the length
  // of the head and the tail.
  const std::string over = R"({"jsonrpc": "2.0", "id": 2, "method": "ping", "params": {"pad": ")" +
                           std::string(vekra_mcp::MAX_MESSAGE, 'x') + tail;
  // The same message at the limit ended by CR LF: the CR is the line end's.
  std::string at_limit_crlf = at_limit;
  // The seven characters of the id member are replaced by seven others, so the length stays at the
  // limit while the answer can be told from the first one.
  at_limit_crlf.replace(at_limit_crlf.find("\"id\": 1"), 7, "\"id\": 4");
  // Five messages go in: one at the limit, one over it, a short ping, one at the limit ended by CR
  // LF, and a run of spaces one byte too long with no line end. If the CR were counted, the fourth
  // would be one byte over and be refused.
  std::istringstream in(at_limit + "\n" + over + "\n" + R"({"jsonrpc": "2.0", "id": 3, "method": "ping"})" + "\n" +
                        at_limit_crlf + "\r\n" + std::string(vekra_mcp::MAX_MESSAGE + 1, ' '));
  std::vector<Json> answers;
  s.serve(in, [&](const std::string& line) { answers.push_back(core::json::parse(line)); });
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0]["id"], 1);
  EXPECT_TRUE(answers[0].contains("result"));
  const std::string refusal = R"({"code": -32600, "message": "Invalid Request: a message is at most 4194304 bytes"})";
  EXPECT_EQ(answers[1]["id"], 2);  // read from the message's start
  EXPECT_EQ(core::json::dumps(answers[1]["error"]), refusal);
  EXPECT_EQ(answers[2]["id"], 3);
  EXPECT_TRUE(answers[2].contains("result"));
  EXPECT_EQ(answers[3]["id"], 4);
  EXPECT_TRUE(answers[3].contains("result")) << core::json::dumps(answers[3]["error"]);
  // A last line past the limit, without its end and without an id, is
  // refused too, and the connection closed.
  EXPECT_TRUE(answers[4]["id"].is_null());
  EXPECT_EQ(answers[4]["error"]["message"],
            "Invalid Request: a message is at most 4194304 bytes, and this one's id cannot be read: the connection is "
            "closed");
}

// A message past the limit is answered with its id wherever the message's
// ends show it (clients write it first or last), so the client matches the
// refusal to its request; without one the connection is closed with the
// reason, and nothing after it is read.
TEST(McpFrame, AMessagePastTheLimitIsAnsweredWithItsId) {
  Folders f("mcp_limit_id");
  Server s(f.setup);
  // The padding has the size of the limit by itself, so each message built around it is too long,
  // wherever its id stands.
  const std::string pad(vekra_mcp::MAX_MESSAGE, 'x');
  const std::string next = R"({"jsonrpc": "2.0", "id": 99, "method": "ping"})";
  struct Case {
    const char* name;
    std::string message;
    Json id;  // null: the connection is closed
  } cases[] = {
      {"id first", R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"pad":")" + pad + R"("}})", 7},
      {"id last, as the SDK writes it",
       R"({"method":"tools/call","params":{"name":"pages","arguments":{"pad":")" + pad +
           R"("}},"jsonrpc":"2.0","id":8})",
       8},
      {"a text id last", R"({"method":"ping","params":{"pad":")" + pad + R"("},"jsonrpc":"2.0", "id" : "req-9" })",
       "req-9"},
      {"id after a large member", R"({"params":{"a":[")" + pad + R"("]},"id":10,"jsonrpc":"2.0","method":"ping"})",
       nullptr},
      {"an id inside the arguments only", R"({"method":"ping","params":{"pad":")" + pad + R"(","id":11}})", nullptr},
      {"no JSON at all", pad + "y", nullptr},
  };
  // Each message is followed by a ping with the id 99, and the number of answers shows whether the
  // connection lived on. An id that comes first or last is found. An id with other members after
  // it, or one that closes the params instead of the message, counts as not found: the answer has
  // a null id and the ping gets none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.message + "\n" + next + "\n");
    std::vector<Json> answers;
    s.serve(in, [&](const std::string& line) { answers.push_back(core::json::parse(line)); });
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers[0]["id"], c.id);
    EXPECT_EQ(answers[0]["error"]["code"], -32600);
    if (c.id.is_null()) {
      EXPECT_EQ(answers.size(), 1u);  // closed: the ping after it is not read
    } else {
      ASSERT_EQ(answers.size(), 2u);
      EXPECT_EQ(answers[1]["id"], 99);
    }
  }
}

// One line nested 100,000 deep, in a call's arguments or in its id, is no
// message: answered as a parse error (id null), and the server goes on with
// the next line.
TEST(McpFrame, ALineNestedTooDeepIsAParseErrorAndTheNextOneIsServed) {
  Folders f("mcp_deep");
  // Each bracket opens one level and is closed again, so the text is valid JSON in form and its
  // depth alone is what gets refused.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string input =
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_crawls","arguments":{"x":)" + deep +
      "}}}\n" + R"({"jsonrpc":"2.0","id":)" + deep + R"(,"method":"ping"})" + "\n" +
      R"({"jsonrpc":"2.0","id":3,"method":"ping"})" + "\n";
  // The engine runs as a child here, so a stack used up by the nesting would show as a bad exit
  // code and missing lines instead of ending the test program itself.
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "vekra_mcp", "serve", "--runs", f.setup.runs.string()};
  o.stdin_data = input;
  o.env = {{"VEKRA_DATA", f.setup.data.string()}};
  const auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = core::text::splitlines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  // The first message has a plain id, 2, beside its deep arguments, yet its answer has a null id
  // too: a line that does not parse has no id to give back.
  for (size_t i = 0; i < 2; ++i) {
    const Json a = core::json::parse(lines[i]);
    EXPECT_TRUE(a["id"].is_null()) << lines[i];
    EXPECT_EQ(a["error"]["code"], -32700) << lines[i];
  }
  // The server's protocol lines are written without spaces, unlike the lines of call_line, and the
  // ping's answer is compared whole to show that the line after the two bad ones is served as
  // usual.
  EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","id":3,"result":{}})");
}

// A client that sends a thousand calls and reads none of the answers: the
// server takes at most MAX_CALLS calls at once and reads no further message
// while they wait for their answers to be taken (it says so once on
// standard error), so its threads stay few; once the client reads, every
// call is answered, each once.
TEST(McpServe, CallsNobodyReadsHoldAFewThreadsAndAreAllAnsweredLater) {
  Folders f("mcp_pipelined");
  // The first three pipes become the child's standard input, output and error. The fourth carries
  // no data: the writer thread closes its end to say it has finished.
  int in[2], out[2], err[2], done[2];
  // The close-on-exec flag keeps the engine from inheriting the test's ends. With a copy of in[1]
  // of its own it would never see the end of its input. The copies that dup2 puts on 0, 1 and 2 do
  // not carry the flag, so those stay open in the engine.
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
  // Small pipes: a few dozen answers fill the one nobody reads.
  ::fcntl(in[1], F_SETPIPE_SZ, 4096);
  ::fcntl(out[0], F_SETPIPE_SZ, 4096);
  // These texts are made before the fork, so the child has them ready and only takes their
  // pointers.
  const std::string engine = vekra_test::engine_bin(), runs = f.setup.runs.string(), data = f.setup.data.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::setenv("VEKRA_DATA", data.c_str(), 1);
    ::execl(engine.c_str(), engine.c_str(), "vekra_mcp", "serve", "--runs", runs.c_str(), nullptr);
    // Reached only if execl failed. _exit leaves without the exit handlers and buffered output
    // that the child shares with the test program.
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // By now the parent has closed its copies of the child's ends. Had it kept out[1] or err[1], a
  // read from those pipes would not report the end after the engine is gone.
  constexpr int N = 1000;
  std::string input;
  for (int i = 1; i <= N; ++i)
    input += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
             R"(,"method":"tools/call","params":{"name":"list_crawls"}})" + "\n";
  // Writing needs its own thread. The calls take about 80 bytes each, some 80,000 in all, against
  // a pipe set to 4096, so write blocks as soon as the server stops reading, while the test still
  // has to watch standard error.
  std::thread writer([&] {
    for (size_t at = 0; at < input.size();) {
      // A write to a pipe may take part of the data, so the position moves on by what was taken,
      // and an error ends the loop.
      const ssize_t n = ::write(in[1], input.data() + at, input.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::close(done[1]);  // tells the test that every call was taken in
  });
  // Waits until the server says it stops reading, or has read every call.
  std::string said;
  // Three things end the wait: the server's sentence about calls at work, the writer having got
  // rid of every call, and the end of standard error. The last two without the sentence make the
  // check further down fail instead of leaving the test hanging.
  for (bool ended = false; !ended && said.find("tool calls at work") == std::string::npos;) {
    pollfd p[2] = {{err[0], POLLIN, 0}, {done[0], POLLIN, 0}};
    ASSERT_GT(::poll(p, 2, -1), 0);
    // Any event counts here, not just readable data: closing the other end of the pipe is reported
    // as a hang-up, which poll gives even though POLLIN alone was asked for.
    if (p[1].revents) ended = true;
    if (p[0].revents) {
      char buf[4096];
      const ssize_t n = ::read(err[0], buf, sizeof buf);
      if (n > 0) said.append(buf, static_cast<size_t>(n));
      else ended = true;  // the server has gone
    }
  }
  // The count stays at -1 if the process has no status to read, and the check for more than 0 then
  // fails. It has to be taken now, while the answers are still unread and the calls are held up.
  int threads = -1;
  {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("Threads:", 0) == 0) threads = std::stoi(line.substr(8));
  }
  EXPECT_NE(said.find("vekra_mcp: 8 tool calls at work; the next message is read when one has answered"),
            std::string::npos)
      << "the server took in every call while none of their answers was read";
  EXPECT_GT(threads, 0);
  // With the 8 calls named in the server's sentence this allows 10 threads, two beyond those at
  // work. One thread for each of the 1000 calls would be far over it.
  EXPECT_LE(threads, static_cast<int>(vekra_mcp::MAX_CALLS) + 2);
  // The client reads now: every call is answered, each once.
  std::string answers;
  // Reading has to start before the writer is joined. The server takes further calls only once
  // answers are drained, so joining first would leave the writer blocked in write and the test
  // waiting for it.
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) answers.append(buf, static_cast<size_t>(n));
  });
  // The order of the next steps matters. Once the writer is done, closing in[1] gives the server
  // the end of its input, so it can answer what is left and exit; its exit closes the output, and
  // that ends the reader's loop.
  writer.join();
  ::close(in[1]);
  reader.join();
  int st = 0;
  ::waitpid(pid, &st, 0);
  ::close(out[0]);
  ::close(err[0]);
  ::close(done[0]);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  // The lines and the distinct ids are counted separately: 1000 lines alone could hide one call
  // answered twice and another not at all, while 1000 of both leaves no room for either.
  std::set<int64_t> ids;
  size_t lines = 0;
  for (const auto& line : core::text::splitlines(answers)) {
    ++lines;
    const Json a = core::json::parse(line);
    EXPECT_EQ(a["result"]["content"][0]["text"], "[]") << line;
    ids.insert(a["id"].get<int64_t>());
  }
  EXPECT_EQ(lines, static_cast<size_t>(N));
  EXPECT_EQ(ids.size(), static_cast<size_t>(N));
}

TEST(McpFrame, CommandLineModes) {
  Folders f("mcp_cli");
  // Runs the engine in its MCP mode with the given arguments, input and environment. In the
  // environment map an empty optional takes the variable away, which differs from setting it to an
  // empty text.
  auto run = [&](std::vector<std::string> args, std::string in, std::map<std::string, std::optional<std::string>> env) {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "vekra_mcp"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.stdin_data = std::move(in);
    o.env = std::move(env);
    return core::process::run(o);
  };
  // This crawl lies outside the setup's own crawls folder. Finding it shows that --runs was
  // followed, and VEKRA_RUNS, set to the setup's folder in the first call, must lose against it.
  CrawlFolder(f.root / "other", "one-1").set("start", "https://one.test/").close();
  // --runs with VEKRA_DATA unset: the data folder is _app in the given crawls folder.
  auto r = run({"call", "get_settings", "--runs", (f.root / "other").string()}, "{}",
               {{"VEKRA_DATA", std::nullopt}, {"VEKRA_RUNS", f.setup.runs.string()}});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find((f.root / "other" / "_app" / "crawl-settings.json").string()), std::string::npos) << r.out;
  r = run({"call", "list_crawls", "--runs", (f.root / "other").string()}, "",
          {{"VEKRA_DATA", (f.root / "d").string()}});
  EXPECT_NE(r.out.find("\"crawl_id\": \"one-1\""), std::string::npos) << r.out;
  // The same command as the first, now with VEKRA_DATA set: the settings file is named in that
  // folder and no longer in _app under the crawls folder.
  r = run({"call", "get_settings", "--runs", (f.root / "other").string()}, "",
          {{"VEKRA_DATA", (f.root / "d").string()}});
  EXPECT_NE(r.out.find((f.root / "d" / "crawl-settings.json").string()), std::string::npos) << r.out;
  // An extra word after tools does no harm, but an unknown mode, or a second name after call, ends
  // with exit code 2.
  r = run({"tools", "ignored"}, "", {});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(core::json::parse(r.out).size(), 16u);
  r = run({"bogus"}, "", {});
  EXPECT_EQ(r.code, 2);
  r = run({"call", "a", "b"}, "", {});
  EXPECT_EQ(r.code, 2);
}

// ---- folder helpers ------------------------------------------------------------------

TEST(McpFolders, CapCutsPageTexts) {
  // The limit is 500 characters, not bytes. 500 times a is left alone, one more letter is replaced
  // by an ellipsis, and 500 times é, which is 1000 bytes, passes unchanged. Null becomes an empty
  // text and the number 42 its digits.
  const std::string five_hundred(500, 'a');
  std::string wide;
  for (int i = 0; i < 500; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(vekra_mcp::cap(nullptr), "");
  EXPECT_EQ(vekra_mcp::cap(five_hundred), five_hundred);
  EXPECT_EQ(vekra_mcp::cap(five_hundred + "b"), five_hundred + "\xE2\x80\xA6");
  EXPECT_EQ(vekra_mcp::cap(wide), wide);
  EXPECT_EQ(vekra_mcp::cap(42), "42");
}

TEST(McpFolders, CrawlIdentifiers) {
  Folders f("mcp_ids");
  CrawlFolder(f.setup.runs, "a:b").close();
  fs::create_directories(f.setup.runs / "empty");
  struct Case {
    std::string id, error;
  };
  // Two refusals are told apart: a name that breaks the rule for ids, and a well-formed name with
  // no crawl behind it. The folder named empty exists but holds no database, so it is answered
  // like a missing one. A colon is allowed. The explicit length 5 keeps the NUL and the x after it
  // in the text, where a plain literal would end at a:b, which does exist.
  const Case cases[] = {{"", "crawl_id must be one of list_crawls"},
                        {".", "crawl_id must be one of list_crawls"},
                        {"..", "crawl_id must be one of list_crawls"},
                        {".hidden", "crawl_id must be one of list_crawls"},
                        {"a/b", "crawl_id must be one of list_crawls"},
                        {"a\\b", "crawl_id must be one of list_crawls"},
                        {"a:b", ""},
                        {std::string("a:b\0x", 5), "crawl_id must be one of list_crawls"},
                        {"a:b\n", "crawl_id must be one of list_crawls"},
                        {"a\tb", "crawl_id must be one of list_crawls"},
                        {"a:b\x7F", "crawl_id must be one of list_crawls"},
                        {"empty", "no crawl named empty; call list_crawls"},
                        {"nowhere", "no crawl named nowhere; call list_crawls"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    try {
      EXPECT_EQ(vekra_mcp::crawl_dir(f.setup.runs, c.id), f.setup.runs / c.id);
      EXPECT_EQ(c.error, "");
    } catch (const ToolError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

// watch takes the previous crawl's id as the rule for crawl ids says: one
// with a NUL is refused, not read as the name before it.
TEST(McpFolders, WatchRefusesAPreviousIdWithAControlCharacter) {
  Folders f("mcp_watch_id");
  CrawlFolder(f.setup.runs, "shop").close();
  const fs::path list = f.root / "watch.txt";
  core::fs::write_atomic(list, "https://shop.test/\n");
  Server s(f.setup);
  // The length 6 covers shop, the NUL and the x. If the id were cut at the NUL or stripped of its
  // control character, it would name the crawl that does exist, and the watch would go ahead.
  for (const std::string& id : {std::string("shop\0x", 6), std::string("shop\r"), std::string("shop\x1b")}) {
    EXPECT_EQ(
        tool_error(s, "watch",
                   {{"site_url", "https://shop.test/"}, {"watch_list_path", list.string()}, {"previous_crawl_id", id}}),
        "crawl_id must be one of list_crawls");
  }
  // The refusal has to come before anything is made: no mcp folder in the data folder and no new
  // crawl beside shop.
  EXPECT_FALSE(fs::exists(f.setup.data / "mcp"));
  for (const auto& e : fs::directory_iterator(f.setup.runs)) EXPECT_EQ(e.path().filename(), "shop");
}

TEST(McpFolders, FetchedOnInChicagoTime) {
  struct Case {
    Json at;
    std::string text;
  };
  // Null, an empty text and zero, as a number or as text, mean that no time is known. 1767647040
  // is 21:04 UTC on January 5, 2026; six hours less gives 3:04 PM CST, and half a second in a text
  // changes nothing. The July row is 23:00 UTC and five hours less, 6:00 PM CDT. Minutes keep
  // their leading zero and hours have none, and noon is written as 12.
  const Case cases[] = {{nullptr, "unknown"},
                        {"", "unknown"},
                        {"0", "unknown"},
                        {0, "unknown"},
                        {1767647040, "Monday, January 5, 2026, 3:04 PM CST"},
                        {"1767647040.5", "Monday, January 5, 2026, 3:04 PM CST"},
                        {1751929200, "Monday, July 7, 2025, 6:00 PM CDT"},
                        {1767636600, "Monday, January 5, 2026, 12:10 PM CST"},
                        {1767629100, "Monday, January 5, 2026, 10:05 AM CST"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at.dump());
    EXPECT_EQ(vekra_mcp::fetched_on("c1", c.at), c.text);
  }
  try {
    // The result is of no interest. If the call returns at all, the next line records a failure,
    // since nothing else here would notice a missing exception.
    vekra_mcp::fetched_on("c1", "soon");
    ADD_FAILURE() << "no error";
  } catch (const core::Error& e) {
    // Told as the crawl's fault, which the server answers as a tool's error.
    EXPECT_TRUE(e.told());
    EXPECT_EQ(std::string(e.what()),
              "The crawl c1 can't be read: its setting started_at holds \"soon\", which is not a number, so the crawl "
              "was changed outside Vekra; delete that crawl folder or put back a copy Vekra made.");
  }
}

TEST(McpFolders, HostForms) {
  struct Case {
    std::optional<std::string> url;
    std::string host;
  };
  const Case cases[] = {{"https://WWW.Example.COM:8080/a", "example.com:8080"},
                        {"http://www.example.com:80/", "example.com"},
                        {"https://www.example.com:443/", "example.com"},
                        {"http://example.com:443/", "example.com"},
                        {"https://example.com:0/", "example.com"},
                        {"https://example.com:/", "example.com"},
                        {"https://example.com:99999/", "example.com"},
                        {"https://example.com:ab/", "example.com"},
                        {"https://example.com:08080/", "example.com:8080"},
                        {"https://user:pw@example.com/", "example.com"},
                        {"https://www.www.example.com/", "www.example.com"},
                        {"example.com", ""},
                        {std::nullopt, ""},
                        {"", ""},
                        {"http://[::1]:8080/", "::1:8080"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.value_or("(null)"));
    EXPECT_EQ(vekra_mcp::host_of(c.url), c.host);
  }
  // Brackets that are never closed, or that hold something other than an IPv6 address, raise an
  // error instead of giving an empty host.
  EXPECT_THROW(vekra_mcp::host_of("http://[::1/"), core::Error);
  EXPECT_THROW(vekra_mcp::host_of("http://[example]/"), core::Error);
}

TEST(McpFolders, CompletenessNotes) {
  struct Case {
    std::string mode;
    Json ledger;
    std::optional<std::string> note;
  };
  // A score of 0 is a score, so it needs no note. Without one the mode is looked at first: watch
  // and sample crawls get their own reason even when the ledger is empty. For a full crawl an
  // empty ledger means it has not been written yet, while a ledger with other members, such as
  // html_200, means the score is missing for good.
  const Case cases[] = {
      {"full", {{"completeness_score", 0}}, std::nullopt},
      {"watch", Json::object(),
       "no completeness score: a watch crawl fetches only part of the site on purpose, so it is not measured against "
       "the sitemap"},
      {"sample",
       {{"completeness_score", nullptr}},
       "no completeness score: a sample crawl fetches only part of the site on purpose, so it is not measured against "
       "the sitemap"},
      {"full", {{"html_200", 3}}, "no completeness score on this crawl"},
      {"full", Json::object(), "no completeness score yet: the crawl has not written its ledger"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.ledger.dump());
    EXPECT_EQ(vekra_mcp::completeness_note(c.mode, c.ledger), c.note);
  }
}

TEST(McpFolders, JobRecords) {
  Folders f("mcp_jobs");
  auto job = [&](const std::string& id, const std::string& text) {
    fs::create_directories(f.setup.runs / id);
    core::fs::write_atomic(f.setup.runs / id / "job.json", text);
  };
  // A child that has ended: its number is free.
  const pid_t dead = ::fork();
  // The child leaves at once through _exit, and the wait that follows collects it, so its number
  // no longer belongs to a process, not even to a zombie.
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  // The test program's own number stands for a process that is surely running, and the current
  // time for a job started after the last boot.
  const std::string me = std::to_string(::getpid());
  const std::string now = core::json::float_repr(core::time::now());
  struct Case {
    std::string id, text;
    bool live;
  };
  // The number of the process may be an integer, an integer as text, or a float without a
  // fraction, but not a float as text. A job started at 1000 is older than the machine's boot, so
  // its number now belongs to some other process, even though here that process lives. Zero is
  // refused because, to kill, it means the caller's own process group and not a process.
  const Case cases[] = {{"none", "", false},
                        {"object", "{}", false},
                        {"array", "[1]", false},
                        {"null-pid", R"({"pid": null})", false},
                        {"text-pid", "{\"pid\": \"" + me + "\", \"started\": " + now + "}", true},
                        {"float-pid", "{\"pid\": " + me + ".0, \"started\": " + now + "}", true},
                        {"float-text-pid", "{\"pid\": \"" + me + ".0\"}", false},
                        {"before-boot", "{\"pid\": " + me + ", \"started\": 1000}", false},
                        {"ended", "{\"pid\": " + std::to_string(dead) + ", \"started\": " + now + "}", false},
                        {"pid-zero", "{\"pid\": 0, \"pgid\": 0}", false},
                        {"other-user", "{\"pid\": 1}", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The empty text in the first row means that no folder and no job file are made at all.
    if (!c.text.empty()) job(c.id, c.text);
    EXPECT_EQ(vekra_mcp::job_of(f.setup.runs, c.id).has_value(), c.live);
  }
}

TEST(McpTokens, OneUseBoundToActionAndLife) {
  double now = 1000;
  // The clock is a variable of the test, read through the lambda at each use, so ten minutes pass
  // by adding to now.
  vekra_mcp::Tokens t([&] { return now; });
  const std::string a = t.make("start_crawl", "one");
  const std::string b = t.make("start_crawl", "two");
  EXPECT_EQ(a.size(), 8u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_EQ(t.take(a, "start_crawl"), "one");
  const std::string refused =
      "this token is not valid (they work once, for 10 minutes): call start_crawl without a token again and ask the "
      "person";
  // The inner catch checks the wording and then throws again. This way EXPECT_THROW still fails
  // the test when nothing is thrown, which the catch alone would let pass.
  EXPECT_THROW(
      {
        try {
          t.take(a, "start_crawl");
        } catch (const ToolError& e) {
          EXPECT_EQ(e.what(), refused);
          throw;
        }
      },
      ToolError);
  EXPECT_THROW(t.take(b, "delete_crawl"), ToolError);  // another action uses it up
  EXPECT_THROW(t.take(b, "start_crawl"), ToolError);
  EXPECT_THROW(t.take("", "start_crawl"), ToolError);
  // Both tokens are made at 1000 and live 600 seconds. At 1600 the first can still be taken; a
  // thousandth of a second later the second cannot.
  const std::string edge = t.make("delete_crawl", "x");
  const std::string late = t.make("delete_crawl", "y");
  now += 600;  // until equals now: still valid
  EXPECT_EQ(t.take(edge, "delete_crawl"), "x");
  now += 0.001;
  EXPECT_THROW(t.take(late, "delete_crawl"), ToolError);
  const std::string stale = t.make("start_crawl", "z");
  // An expired token stays in the store until something sweeps it: the count is still 1 after its
  // time has passed. Making the next token removes it, so the count is 1 again, now for the new
  // one.
  now += 601;
  EXPECT_EQ(t.pending(), 1u);
  t.make("start_crawl", "w");  // sweeps the expired one
  EXPECT_EQ(t.pending(), 1u);
  EXPECT_THROW(t.take(stale, "start_crawl"), ToolError);
}

// ---- the read tools over fixture crawls ----------------------------------------------------

// A crawl with pages, links, findings, checks, tickets, templates, renders and alerts.
void full_crawl(const fs::path& runs, const std::string& id, double started) {
  // The rows are chosen so that filters and counts give different numbers. Tests over this crawl
  // rely on its exact sums, so a row added here changes expected values in many of them.
  CrawlFolder c(runs, id);
  const std::string s = "https://shop.test/";
  c.set("start", s).set("started_at", core::json::float_repr(started));
  // These tables exist only in crawls that went through the later steps. Crawls built without them
  // serve the tests as ones on which the checks, tickets or alerts have not run.
  c.exec(std::string(vekra_crawldb::CHECKS_SCHEMA) + ";" + std::string(vekra_crawldb::TICKETS_SCHEMA) + ";" +
         std::string(vekra_crawldb::ALERTS) + ";" + std::string(vekra_crawldb::RENDERED));
  // Eight addresses are known and seven have a response, six of them HTML. Home, blog and
  // blog-archive can be indexed. The pages noindex, canon and gone cannot, because of a robots
  // value, a canonical pointing elsewhere and a 404, and the image is a fourth response that does
  // not count as indexable. The queued address has no response.
  c.url(s, "html", "fetched").response(s, 200);
  c.url(s + "blog", "html", "fetched").response(s + "blog", 200);
  c.url(s + "blog-archive", "html", "fetched").response(s + "blog-archive", 200);
  c.url(s + "noindex", "html", "fetched").response(s + "noindex", 200);
  c.url(s + "canon", "html", "fetched").response(s + "canon", 200);
  c.url(s + "gone", "html", "fetched").response(s + "gone", 404);
  c.url(s + "img.png", "image", "fetched").response(s + "img.png", 200, "image/png");
  c.url(s + "queued", "html", "queued");
  // The robots value is in capitals and followed by another word, so the filter has to find
  // noindex regardless of case and within a list.
  c.exec("UPDATE responses SET robots='NOINDEX, follow' WHERE url='" + s + "noindex'");
  c.exec("UPDATE responses SET canonical='" + s + "' WHERE url='" + s + "canon'");
  c.exec("UPDATE responses SET title='" + std::string(600, 't') + "' WHERE url='" + s + "blog'");
  // 25 links to the blog are more than the ten sources that page lists. The nofollow link from
  // home is left out of the blog's inlinks, so those stay at 25, yet it is counted among the
  // outlinks of home.
  for (int i = 0; i < 25; ++i)
    c.db().run("INSERT INTO links(src, dst, anchor, rel) VALUES(?,?,?,'')", s + "src" + std::to_string(i), s + "blog",
               "a" + std::to_string(i));
  c.db().run("INSERT INTO links(src, dst, anchor, rel) VALUES(?,?,?,'nofollow')", s, s + "blog", "nf");
  c.db().run("INSERT INTO links(src, dst, anchor, rel) VALUES(?,?,?,'')", s + "blog", s, "home");
  // Four findings go in, one of them of XX-999. The fixture's library declares that check retired,
  // so the tools count three.
  c.exec("INSERT INTO findings VALUES('IN-001','" + s + "blog','short','fail'),('IN-001','" + s +
         "','short','fail'),('PS-002','" + s + "blog','e','review'),('XX-999','" + s + "blog','retired','fail')");
  // ZZ-000 ran and flagged nothing, which must be told apart from a check the crawl does not know.
  // XX-999 has a row here too, so that hiding it is the tools' work and not a gap in the data.
  c.exec(
      "INSERT INTO checks_run VALUES('IN-001','Title','acc','src','html',5,0,2,1),('PS-002','H1','acc2','src',"
      "'html',5,0,1,1),('ZZ-000','Quiet','acc3','src','html',5,0,0,1),('XX-999','Old','a','s','n',1,0,1,1)");
  // One ticket is closed and one belongs to the retired check, which leaves T-1 and T-3 as the
  // open ones. T-3 covers five pages and T-1 two, so T-3 is listed first although it was stored
  // later.
  c.exec(
      "INSERT INTO tickets VALUES('T-1','IN-001','home','fail',2,'open',1,1),('T-2','PS-002','blog','review',1,"
      "'closed',1,1),('T-3','IN-001','blog','fail',5,'open',1,1),('T-9','XX-999','blog','fail',9,'open',1,1)");
  c.exec("INSERT INTO templates VALUES('blog','h1',3,'" + s + "blog'),('home','h2',9,'" + s + "')");
  c.exec("INSERT INTO url_templates VALUES('" + s + "blog','blog','h1'),('" + s + "','home','h2')");
  c.exec("INSERT INTO rendered(url, state, wait_mode, ms) VALUES('" + s + "blog','ok','load',120)");
  c.exec("INSERT INTO alerts VALUES('x','vanished','" + s + "blog','200',NULL,'e','fail',1)");
  // The two lists are there to be counted: the summary gives 2 and 1 in place of the addresses.
  c.ledger({{"html_200", 5}, {"completeness_score", 90}, {"sitemap_only", {"a", "b"}}, {"crawl_only", {"c"}}});
  fs::create_directories(c.dir / "alerts");
  // Three events: one with a before text of 600 characters and a null after, one that points to
  // the retired check through its address, and one for the site as a whole.
  c.file("alerts/events.json",
         core::json::dumps(Json::array({Json{{"crawl_id", id},
                                             {"rule", "vanished"},
                                             {"url", s + "blog"},
                                             {"before", std::string(600, 'b')},
                                             {"after", nullptr}},
                                        Json{{"crawl_id", id}, {"rule", "findings"}, {"url", "check:XX-999"}},
                                        Json{{"crawl_id", id}, {"rule", "inlinks"}, {"url", "site"}}})));
  c.file("alerts/summary.json", R"({"watched": 3, "coverage": {"changed": 1}, "not_comparable_reasons": {}})");
  fs::create_directories(c.dir / "tickets");
  // Just T-3 has an entry in this file, so the other tickets have a null summary and description.
  // Its 2500 characters are more than the 2000 the tool gives back.
  c.file("tickets/tickets.json", core::json::dumps(Json::array({Json{
                                     {"key", "T-3"}, {"summary", "five"}, {"description", std::string(2500, 'd')}}})));
  c.close();
}

class McpRead : public ::testing::Test {
 protected:
  // The library is set up once for the suite, from a folder that names XX-999 as retired. This is
  // state shared by the whole test program and not by one server.
  static void SetUpTestSuite() {
    const fs::path checks = vekra_test::fresh_dir("mcp_checks_data");
    core::fs::write_atomic(checks / "retired.json", R"({"ids": ["XX-999"]})");
    vekra_library::init(checks);
  }
  // Going back to the default keeps the retired check from leaking into suites that run later in
  // the same program.
  static void TearDownTestSuite() { vekra_library::init(); }
};

TEST_F(McpRead, ListCrawlsOrdersAndMarksEachCrawl) {
  Folders f("mcp_list");
  const fs::path& runs = f.setup.runs;
  full_crawl(runs, "shop.test-2", 2000);
  CrawlFolder(runs, "shop.test-1")
      .set("start", "https://shop.test/")
      .set("started_at", "2000")
      .set("mode", "sample")
      .close();
  // Without a start time the crawl sorts before the dated ones. The rest go from the oldest to the
  // latest: 1500, then 2000 twice, where the name decides, then 3000. The application folder, a
  // hidden folder and one without a crawl are left out.
  CrawlFolder(runs, "b-0").set("start", "https://b.test/").close();  // no start time, no ledger
  CrawlFolder(runs, "_app").close();
  CrawlFolder(runs, ".hidden").close();
  fs::create_directories(runs / "notacrawl");
  vekra_test::preset(runs, "bad-1", vekra_test::Preset::Unreadable, "bad.test", 1500);
  vekra_test::preset(runs, "run-1", vekra_test::Preset::Running, "run.test", 3000);
  Server s(f.setup);
  const Json list = s.call_tool("list_crawls", Json::object());
  std::vector<std::string> ids;
  for (const auto& r : list) ids.push_back(r["crawl_id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"b-0", "bad-1", "shop.test-1", "shop.test-2", "run-1"}));
  EXPECT_EQ(
      core::json::dumps(list[0]),
      R"({"crawl_id": "b-0", "site": "https://b.test/", "fetched_on": "unknown", "mode": "full", "urls": 0, "html_200": null, "completeness": null, "completeness_note": "no completeness score yet: the crawl has not written its ledger", "ran": [], "running": false})");
  // A crawl that cannot be read keeps its place in the list, but its row has just the identifier
  // and the error.
  EXPECT_EQ(list[1].size(), 2u);
  EXPECT_TRUE(list[1]["error"].get<std::string>().starts_with("this crawl's database can't be read ("));
  EXPECT_TRUE(list[2]["completeness_note"].get<std::string>().find("a sample crawl") != std::string::npos);
  EXPECT_EQ(core::json::dumps(list[3]["ran"]), R"(["checks", "tickets", "alerts", "render"])");
  EXPECT_EQ(list[3]["completeness"], 90);
  EXPECT_FALSE(list[3].contains("completeness_note"));
  EXPECT_TRUE(list[4]["running"].get<bool>());
  // The search covers the whole answer as text, so a new member or value that contains _t anywhere
  // makes this fail.
  EXPECT_EQ(s.call_line("list_crawls", "").find("_t"), std::string::npos);
}

// A writer of the crawl that dies inside its transaction (the checks killed
// by the out-of-memory killer, at any point of their write) leaves a hot
// journal; the tools then read the crawl as it stood before that write,
// with no word of damage.
TEST_F(McpRead, ACrawlLeftWithAHotJournalReadsAsBeforeTheLastWrite) {
  struct Case {
    const char* name;
    int rows;  // findings rows written before the writer dies
  };
  const Case cases[] = {{"dies after emptying the results", 0},
                        {"dies amid its rows", 40},
                        {"dies after spilling many rows into the file", 4000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f("mcp_hot_journal");
    full_crawl(f.setup.runs, "shop.test-2", 2000);
    Server s(f.setup);
    const std::vector<std::pair<std::string, Json>> calls = {{"list_crawls", Json::object()},
                                                             {"crawl_summary", {{"crawl_id", "shop.test-2"}}},
                                                             {"findings", {{"crawl_id", "shop.test-2"}}},
                                                             {"tickets", {{"crawl_id", "shop.test-2"}}},
                                                             {"pages", {{"crawl_id", "shop.test-2"}}}};
    std::vector<std::string> before;
    // The answers are recorded before the damage is done and later compared as whole lines, so no
    // single number has to be named here.
    for (const auto& [tool, args] : calls) before.push_back(s.call_line(tool, core::json::dumps(args)));
    const fs::path db = f.setup.runs / "shop.test-2" / "crawl.sqlite";
    // The writer is a process of its own, because dying in the middle of a transaction is the case
    // under test. It opens its own connection after the fork; an SQLite connection must not be
    // carried across one.
    const pid_t child = ::fork();
    if (child == 0) {
      try {
        auto w = core::sqlite::open_rw(db.string());
        // A cache of two pages makes SQLite write changed pages into the database file before any
        // commit. With 4000 rows the file itself then holds half-made changes, which only the
        // journal can undo.
        w.exec("PRAGMA cache_size=2; BEGIN; DELETE FROM findings; DELETE FROM checks_run; DELETE FROM tickets;");
        for (int i = 0; i < c.rows; ++i)
          w.run("INSERT INTO findings VALUES('IN-001', ?, ?, 'fail')", "https://shop.test/x" + std::to_string(i),
                std::string(300, 'd'));
        ::_exit(0);  // no commit, no close
      } catch (...) {
        ::_exit(3);
      }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Without a journal on disk the comparison below would pass and prove nothing, so its presence
    // is checked first. The exit code before it tells a writer that did its part from one that
    // failed with 3.
    ASSERT_TRUE(fs::exists(fs::path(db.string() + "-journal")));
    for (size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE(calls[i].first);
      EXPECT_EQ(s.call_line(calls[i].first, core::json::dumps(calls[i].second)), before[i]);
    }
  }
}

// One crawl whose database holds SQL of its own (its settings a view over an
// endless query, a trigger planted on its tickets) gets an error row at
// once, and every other crawl is listed; the tools that read one crawl
// refuse it with a sentence.
TEST_F(McpRead, ListCrawlsListsEveryCrawlBesideOneWithSqlOfItsOwn) {
  Folders f("mcp_own_sql");
  const fs::path& runs = f.setup.runs;
  full_crawl(runs, "shop.test-2", 2000);
  CrawlFolder(runs, "b-1")
      .set("start", "https://b.test/")
      .exec(
          "DROP TABLE settings; CREATE VIEW settings(key, value) AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL "
          "SELECT n + 1 FROM c) SELECT 'k' || n, n FROM c")
      .close();
  CrawlFolder(runs, "c-1")
      .set("start", "https://c.test/")
      .exec(
          "CREATE TABLE tickets(key TEXT PRIMARY KEY, state TEXT); CREATE TRIGGER planted AFTER UPDATE ON "
          "tickets BEGIN DELETE FROM responses; END")
      .close();
  Server s(f.setup);
  const Json list = s.call_tool("list_crawls", Json::object());
  // The two refused crawls come first because they have no start time to sort by. The address
  // count of the sound one is 8, which includes the queued address.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(
      core::json::dumps(list[0]),
      R"({"crawl_id": "b-1", "error": "this crawl's database can't be read (its database holds a view named \"settings\", which Vekra never makes); the other crawls are listed"})");
  EXPECT_EQ(list[1]["error"],
            "this crawl's database can't be read (its database holds a trigger named \"planted\" on \"tickets\", "
            "which Vekra never makes); the other crawls are listed");
  EXPECT_EQ(list[2]["crawl_id"], "shop.test-2");
  EXPECT_EQ(list[2]["urls"], 8);
  // A tool that reads one crawl names it and stops there; the remark that the other crawls are
  // listed belongs to list_crawls.
  EXPECT_EQ(tool_error(s, "pages", {{"crawl_id", "b-1"}}),
            "the crawl b-1 can't be read: its database holds a view named \"settings\", which Vekra never makes");
}

// A failure that carries a sentence for the user reaches the client through
// the server loop as that sentence alone: here a crawl whose settings hold
// a column the file computes with a function its untrusted schema may not
// call.
TEST(McpFrame, AToldFailureReachesTheClientAsItsSentenceAlone) {
  Folders f("mcp_told");
  CrawlFolder(f.setup.runs, "b-1").close();
  {
    // Made as elsewhere, by a connection that trusts what it stores.
    auto db = core::sqlite::open_rw((f.setup.runs / "b-1" / "crawl.sqlite").string());
    // This option holds for the one connection and is not stored in the file. The server opens a
    // connection of its own and goes by its own rules. The block closes this one first.
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 1, nullptr);
    db.exec("DROP TABLE settings; CREATE TABLE settings(key TEXT PRIMARY KEY, raw TEXT, value TEXT AS "
            "(json_extract(raw, '$'))); INSERT INTO settings(key, raw) VALUES('start', '\"https://b.test/\"')");
  }
  Server s(f.setup);
  std::istringstream in(
      R"({"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "crawl_summary", "arguments": {"crawl_id": "b-1"}}})"
      "\n");
  std::vector<Json> answers;
  // Whatever the server writes to standard error during the call is caught and dropped, so it does
  // not mix with the test's output.
  testing::internal::CaptureStderr();
  s.serve(in, [&](const std::string& line) { answers.push_back(core::json::parse(line)); });
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(answers.size(), 1u);
  // The failure is a tool's result with isError set, not a protocol error, so the client can show
  // the sentence as the tool's answer.
  EXPECT_EQ(answers[0]["result"]["isError"], true);
  const std::string text = answers[0]["result"]["content"][0]["text"];
  const std::string file = (f.setup.runs / "b-1" / "crawl.sqlite").string();
  EXPECT_EQ(text, "The database " + file +
                      " holds SQL of its own that calls json_extract(), which Vekra never runs: it was not made by "
                      "Vekra, so delete it or put back a copy Vekra made.");
  // A script's call line gives it as the tool's own error.
  EXPECT_EQ(core::json::parse(s.call_line("crawl_summary", R"({"crawl_id": "b-1"})")),
            (Json{{"ok", false}, {"kind", "tool"}, {"error", text}}));
}

TEST_F(McpRead, SummaryPagesAndPage) {
  Folders f("mcp_pages");
  full_crawl(f.setup.runs, "shop.test-1", 1767647040);
  Server s(f.setup);
  const Json sum = s.call_tool("crawl_summary", {{"crawl_id", "shop.test-1"}});
  EXPECT_EQ(
      core::json::dumps(sum),
      R"({"crawl_id": "shop.test-1", "site": "https://shop.test/", "fetched_on": "Monday, January 5, 2026, 3:04 PM CST", "mode": "full", "ledger": {"html_200": 5, "completeness_score": 90}, "sitemap_only_count": 2, "crawl_only_count": 1, "findings": 3, "tickets_open": 2, "alert_events": 3})");
  struct Case {
    const char* name;
    Json args;
    int total, returned, more;
    std::string first;
  };
  // The total is counted before limit and offset apply, and more is what lies behind the rows
  // given. With limit 4 and offset 4, the six pages leave two, gone and noindex, and more is 6 - 4
  // - 2 = 0. A limit of -5 gives one row, where 0 gives them all, and an offset past the end
  // leaves more at 0, not below it.
  const Case cases[] = {
      {"html by default", Json::object(), 6, 6, 0, "https://shop.test/"},
      {"every response", {{"html_only", false}}, 7, 7, 0, "https://shop.test/"},
      {"status", {{"status", "404"}}, 1, 1, 0, "https://shop.test/gone"},
      {"indexable", {{"indexable", true}}, 3, 3, 0, "https://shop.test/"},
      {"not indexable", {{"indexable", false}}, 3, 3, 0, "https://shop.test/canon"},
      {"not indexable, any type", {{"indexable", false}, {"html_only", false}}, 4, 4, 0, "https://shop.test/canon"},
      {"path prefix matches by LIKE", {{"path_prefix", "/blog"}}, 2, 2, 0, "https://shop.test/blog"},
      {"empty filters filter nothing", {{"path_prefix", ""}, {"template", ""}}, 6, 6, 0, "https://shop.test/"},
      {"template", {{"template", "blog"}}, 1, 1, 0, "https://shop.test/blog"},
      {"limit 0 gives all", {{"limit", 0}}, 6, 6, 0, "https://shop.test/"},
      {"negative offset is 0", {{"limit", -5}, {"offset", -3}}, 6, 1, 5, "https://shop.test/"},
      {"offset past the end", {{"offset", 100}}, 6, 0, 0, ""},
      {"second page", {{"limit", 4}, {"offset", 4}}, 6, 2, 0, "https://shop.test/gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json args = c.args;
    args["crawl_id"] = "shop.test-1";
    const Json out = s.call_tool("pages", args);
    EXPECT_EQ(out["total"], c.total);
    EXPECT_EQ(out["returned"], c.returned);
    EXPECT_EQ(out["more"], c.more);
    if (!c.first.empty()) {
      EXPECT_EQ(out["pages"][0]["url"], c.first);
    }
    EXPECT_GE(out["offset"], 0);
  }
  const Json blog = s.call_tool("pages", {{"crawl_id", "shop.test-1"}, {"path_prefix", "/blog"}, {"limit", 1}});
  EXPECT_EQ(blog["pages"][0]["inlinks"], 25);
  // The 600-character title comes back as 500 characters and an ellipsis, 501 in all.
  EXPECT_EQ(core::text::length(blog["pages"][0]["title"].get<std::string>()), 501u);
  CrawlFolder(f.setup.runs, "plain-1").close();
  // Filtering by template needs the tables of the tickets step. A crawl without them gets the way
  // on as its answer and not an empty list.
  EXPECT_EQ(tool_error(s, "pages", {{"crawl_id", "plain-1"}, {"template", "x"}}),
            "this crawl has no templates yet: run the tickets module on it");

  const Json p = s.call_tool("page", {{"crawl_id", "shop.test-1"}, {"url", "https://shop.test/blog"}});
  EXPECT_TRUE(p["found"].get<bool>());
  EXPECT_EQ(p["inlinks"], 25);
  EXPECT_EQ(p["inlink_sources"].size(), 10u);
  EXPECT_EQ(p["outlinks"], 1);
  EXPECT_EQ(p["template"], "blog");
  EXPECT_EQ(
      core::json::dumps(p["findings"]),
      R"([{"check": "IN-001", "severity": "fail", "evidence": "short"}, {"check": "PS-002", "severity": "review", "evidence": "e"}])");
  EXPECT_EQ(p["render"]["ms"], 120);
  EXPECT_EQ(core::json::dumps(p["alerts"]),
            R"([{"rule": "vanished", "before": "200", "after": "", "severity": "fail"}])");
  const Json home = s.call_tool("page", {{"crawl_id", "shop.test-1"}, {"url", "https://shop.test/"}});
  EXPECT_EQ(home["outlinks"], 1);  // its nofollow link counts among its outlinks
  EXPECT_EQ(home["inlinks"], 1);
  // An address that is known but was not fetched counts as found. It has its ledger row, and the
  // members that need a response are left out instead of being given as 0.
  const Json queued = s.call_tool("page", {{"crawl_id", "shop.test-1"}, {"url", "https://shop.test/queued"}});
  EXPECT_TRUE(queued["found"].get<bool>());
  EXPECT_TRUE(queued.contains("ledger"));
  EXPECT_FALSE(queued.contains("response") || queued.contains("inlinks") || queued.contains("outlinks"));
  EXPECT_FALSE(queued.contains("render"));
  // An address the crawl never saw is an ordinary answer with found set to false, not an error,
  // and it still has the note about page data.
  const Json none = s.call_tool("page", {{"crawl_id", "plain-1"}, {"url", "https://x/"}});
  EXPECT_EQ(
      core::json::dumps(none),
      R"({"crawl_id": "plain-1", "site": null, "fetched_on": "unknown", "mode": "full", "url": "https://x/", "found": false, "note": ")" +
          std::string(vekra_mcp::DATA_NOTE) + "\"}");
}

TEST_F(McpRead, FindingsCatalogueTicketsAlertsTemplates) {
  Folders f("mcp_findings");
  full_crawl(f.setup.runs, "shop.test-1", 1000);
  full_crawl(f.setup.runs, "shop.test-2", 2000);
  // This crawl is the latest of the three but has no checks, so the catalogue, asked without a
  // crawl, has to pass over it and take the one started at 2000.
  CrawlFolder(f.setup.runs, "plain-1").set("started_at", "3000").close();
  Server s(f.setup);
  const Json all = s.call_tool("findings", {{"crawl_id", "shop.test-1"}});
  EXPECT_EQ(all["total"], 3);  // the retired check's finding is hidden
  EXPECT_EQ(core::json::dumps(all["per_check"]), R"({"IN-001": 2, "PS-002": 1})");
  EXPECT_EQ(core::json::dumps(all["by_check"]),
            R"([{"check": "IN-001", "title": "Title", "pages": 2}, {"check": "PS-002", "title": "H1", "pages": 1}])");
  EXPECT_EQ(
      core::json::dumps(all["findings"][0]),
      R"({"check": "IN-001", "url": "https://shop.test/", "evidence": "short", "severity": "fail", "title": "Title", "acceptance": "acc", "source": "src"})");
  // Paging beyond the end empties the rows, but the counts by check still cover all findings,
  // since they do not depend on the page.
  const Json past = s.call_tool("findings", {{"crawl_id", "shop.test-1"}, {"offset", 10}, {"limit", 1000}});
  EXPECT_EQ(past["returned"], 0);
  EXPECT_EQ(past["more"], 0);
  EXPECT_EQ(past["per_check"], all["per_check"]);
  const Json one = s.call_tool("findings", {{"crawl_id", "shop.test-1"}, {"check_id", "IN-001"}, {"template", "blog"}});
  EXPECT_EQ(one["total"], 1);
  EXPECT_EQ(tool_error(s, "findings", {{"crawl_id", "plain-1"}}), "no checks ran on this crawl yet");

  const Json cat = s.call_tool("checks_catalogue", Json::object());
  EXPECT_EQ(cat["crawl_id"], "shop.test-2");  // the latest crawl with checks
  // Four checks have rows in the database and the retired one is not counted, which leaves three.
  // Two of those flagged something; ZZ-000 did not.
  EXPECT_EQ(cat["implemented"], 3);
  EXPECT_EQ(cat["flagged"], 2);
  EXPECT_EQ(cat["checks"][0]["check_id"], "IN-001");
  const Json every = s.call_tool("checks_catalogue", {{"crawl_id", "shop.test-1"}, {"flagged_only", false}});
  EXPECT_EQ(core::json::dumps(every["checks"][2]),
            R"({"check_id": "ZZ-000", "title": "Quiet", "source": "src", "findings": 0})");
  EXPECT_FALSE(every.contains("flagged"));
  // Asking for one check gives its full entry of eight members, while an entry in the list has
  // four.
  const Json single =
      s.call_tool("checks_catalogue", {{"crawl_id", "shop.test-1"}, {"check_id", "PS-002"}, {"flagged_only", false}});
  EXPECT_EQ(single["checks"].size(), 1u);
  EXPECT_EQ(single["checks"][0].size(), 8u);
  EXPECT_EQ(tool_error(s, "checks_catalogue", {{"crawl_id", "shop.test-1"}, {"check_id", "NO-1"}}),
            "no check NO-1 on this crawl");

  const Json open = s.call_tool("tickets", {{"crawl_id", "shop.test-1"}});
  EXPECT_EQ(open["count"], 2);
  EXPECT_EQ(open["tickets"][0]["key"], "T-3");
  EXPECT_EQ(open["tickets"][0]["summary"], "five");
  EXPECT_EQ(open["tickets"][1]["summary"], nullptr);
  EXPECT_FALSE(open["tickets"][0].contains("description"));
  // A key overrides the state filter: T-3 is open and is still found with state closed. It also
  // brings the description, which the plain list leaves out, cut from 2500 to 2000 characters.
  const Json keyed = s.call_tool("tickets", {{"crawl_id", "shop.test-1"}, {"key", "T-3"}, {"state", "closed"}});
  EXPECT_EQ(keyed["tickets"][0]["description"].get<std::string>().size(), 2000u);
  const Json closed = s.call_tool("tickets", {{"crawl_id", "shop.test-1"}, {"state", "closed"}, {"detail", true}});
  EXPECT_EQ(closed["count"], 1);
  EXPECT_EQ(closed["tickets"][0]["description"], nullptr);
  // Three tickets remain without the retired check's. The offset of -5 counts as 0, so one row is
  // given and two are left.
  EXPECT_EQ(
      s.call_tool("tickets", {{"crawl_id", "shop.test-1"}, {"state", "all"}, {"limit", 1}, {"offset", -5}})["more"], 2);
  // The retired check's ticket cannot be reached by its key either, although its row is in the
  // table.
  EXPECT_EQ(tool_error(s, "tickets", {{"crawl_id", "shop.test-1"}, {"key", "T-9"}}),
            "no ticket T-9 on this crawl; call tickets without key for the list");
  EXPECT_EQ(tool_error(s, "tickets", {{"crawl_id", "plain-1"}}),
            "no tickets on this crawl yet: run the tickets module on it");

  const Json al = s.call_tool("alerts", {{"crawl_id", "shop.test-1"}});
  EXPECT_EQ(al["count"], 2);  // the retired check's event is left out
  EXPECT_EQ(core::text::length(al["events"][0]["before"].get<std::string>()), 501u);
  EXPECT_EQ(al["events"][0]["after"], "");
  EXPECT_EQ(core::json::dumps(al["coverage"]), R"({"changed": 1})");
  EXPECT_EQ(s.call_tool("alerts", {{"crawl_id", "shop.test-1"}, {"rule", "vanished"}})["count"], 1);
  EXPECT_EQ(tool_error(s, "alerts", {{"crawl_id", "plain-1"}}),
            "no alerts ran on this crawl: it is not the current side of a comparison yet");

  const Json tp = s.call_tool("templates", {{"crawl_id", "shop.test-1"}});
  EXPECT_EQ(tp["templates"][0]["name"], "home");
  EXPECT_EQ(tool_error(s, "templates", {{"crawl_id", "plain-1"}}),
            "no templates on this crawl yet: run the tickets module on it");
}

TEST_F(McpRead, DatabaseIsNeverWritten) {
  Folders f("mcp_ro");
  full_crawl(f.setup.runs, "shop.test-1", 1000);
  // The connection comes from the same helper the tools use, so what it allows is what they can
  // do.
  core::sqlite::Db db = vekra_mcp::detail::db_of(f.setup.runs, "shop.test-1");
  EXPECT_THROW(db.exec("DELETE FROM urls"), core::sqlite::Error);
  // The delete above changed nothing. The table was filled with four rows and this plain count
  // gives 3, so the retired check's row is already hidden on the connection itself and not in each
  // tool's query.
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM findings"), 3);
}

// A crawl database that is damaged (cut short, overwritten with other
// bytes, emptied) is one sentence naming its file in every tool that reads
// it, never an internal failure with the driver's exception name.
TEST_F(McpRead, ADamagedDatabaseIsOneSentenceNamingItsFile) {
  Folders f("mcp_damaged");
  const fs::path& runs = f.setup.runs;
  for (const auto& d : vekra_test::db_damages()) {
    full_crawl(runs, d.name, 1000);
    // The crawl is opened a second time to add 400 pages and closed again. The damage is done to
    // the closed file, once nothing of the fixture is still to be written to it.
    CrawlFolder(runs, d.name).pages("https://shop.test/", 400).close();
    d.harm(runs / d.name / "crawl.sqlite");
  }
  Server s(f.setup);
  for (const auto& d : vekra_test::db_damages())
    for (const char* tool : {"crawl_summary", "pages", "findings", "tickets", "diagnose_crawl"}) {
      SCOPED_TRACE(std::string(d.name) + " " + tool);
      // call_line is used because its kind member tells a tool's own sentence from an internal
      // failure, which is the difference this test is about.
      const Json answer = core::json::parse(s.call_line(tool, core::json::dumps(Json{{"crawl_id", d.name}})));
      EXPECT_EQ(answer["kind"], "tool");
      const std::string error = answer["error"];
      EXPECT_TRUE(error.starts_with("The crawl database " + (runs / d.name / "crawl.sqlite").string() +
                                    " is damaged (" + d.why + ")"))
          << error;
      EXPECT_TRUE(error.ends_with(": crawl the site again, or put back a copy of its crawl folder.")) << error;
      // A driver's exception name would contain the word Error, so its absence shows that no such
      // name got into the sentence.
      EXPECT_EQ(error.find("Error"), std::string::npos) << error;
    }
}

// A crawl whose checks were stopped, failed or never ran has no findings to
// count, and one whose tickets step did not finish no tickets: findings,
// tickets and crawl_summary say what was stopped and what can be read,
// never a total of 0 as the crawl's own. Where the database holds a run of
// the checks all the same (an earlier run's, rolled back into place when a
// later one was killed), its findings are given with a note that says so
// and names the way on, as the command line lists them.
TEST_F(McpRead, AStoppedCrawlsFindingsAreNeverGivenAsNone) {
  const std::string readable = "; what it fetched can be read with pages and page";
  const std::string again = "`vekra resume shop.test-1` (or Run the Checks in the window) runs the checks again";
  const std::string stopped_checks =
      "The checks of this crawl were stopped before they finished (the crawl was stopped by the user during "
      "checks), so its findings and tickets are not all there" +
      readable + "; " + again;
  const std::string failed_checks =
      "The checks of this crawl did not finish (they failed or were ended), so its findings and tickets are not "
      "all there" +
      readable + "; " + again;
  const std::string held_tail =
      ", so the findings shown are those the crawl's database holds, an earlier run's or a part, not all of its "
      "flags: " +
      again;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    bool emptied;          // the check run's rows gone, as a stop before its store leaves them
    std::string findings;  // the refusal, "" when findings are given
    std::string held;      // the note given beside them, "" when they are the crawl's own
    std::string tickets;   // the refusal of the tickets, "" when they are the crawl's own
  } cases[] = {
      {"stopped during the checks",
       {{"stopped", "by the user during checks"},
        {"stopped_stage", "checks"},
        {"checks_stopped", "by the user"},
        {"failed_step", "checks"}},
       true,
       stopped_checks,
       "",
       stopped_checks},
      {"stopped during the checks, an earlier run's rows kept",
       {{"stopped", "by the user during checks"},
        {"stopped_stage", "checks"},
        {"checks_stopped", "by the user"},
        {"failed_step", "checks"}},
       false,
       "",
       "The checks were stopped before they finished" + held_tail,
       stopped_checks},
      {"stopped before the checks",
       {{"stopped", "by the user during crawling"}, {"stopped_stage", "crawling"}},
       true,
       "The checks did not run on this crawl (it was stopped by the user during crawling before them), so it has "
       "no findings or tickets" +
           readable + "; run them with Run the Checks on the crawl in Vekra",
       "",
       "The checks did not run on this crawl (it was stopped by the user during crawling before them), so it has "
       "no findings or tickets" +
           readable + "; run them with Run the Checks on the crawl in Vekra"},
      {"a run of the checks killed, an earlier run's rows rolled back into place",
       {{"failed_step", "checks"}},
       false,
       "",
       "The checks did not finish (they failed or were ended)" + held_tail,
       failed_checks},
      {"stopped by the user, the checks' step over", {{"checks_stopped", "by the user"}}, false, "",
       "The checks were stopped before they finished" + held_tail,
       "The checks of this crawl were stopped before they finished (the crawl was stopped by the user), so its "
       "findings and tickets are not all there" +
           readable + "; " + again},
      {"checks killed on the way, what they had not committed rolled back",
       {{"failed_step", "checks"}},
       true,
       failed_checks,
       "",
       failed_checks},
      {"tickets step failed",
       {{"failed_step", "tickets"}},
       false,
       "",
       "",
       "The tickets step did not finish (it failed or was ended), so the crawl has no tickets: " + again + readable},
      {"stopped while crawling, the checks ran", {{"stopped", "by the user during crawling"}}, false, "", "", ""},
  };
  // Each row starts from the same complete crawl and then has settings added and, where asked, its
  // results removed. The last row keeps its results and has a stop during crawling with no sign of
  // trouble in the checks, so nothing is refused and no note is given.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f("mcp_stopped_findings");
    full_crawl(f.setup.runs, "shop.test-1", 1000);
    {
      CrawlFolder crawl(f.setup.runs, "shop.test-1");
      for (const auto& [k, v] : c.settings) crawl.set(k, v);
      // Only the rows go and the tables stay, so the tools cannot take the presence of a table as
      // proof that the checks finished.
      if (c.emptied) crawl.exec("DELETE FROM findings; DELETE FROM checks_run; DELETE FROM tickets");
      crawl.close();
    }
    Server s(f.setup);
    const Json args = {{"crawl_id", "shop.test-1"}};
    EXPECT_EQ(tool_error(s, "findings", args), c.findings);
    EXPECT_EQ(tool_error(s, "tickets", args), c.tickets);
    if (c.findings.empty()) {
      const Json given = s.call_tool("findings", args);
      EXPECT_EQ(given["total"], 3) << given;
      // The fallback to an empty text makes a missing note and an expected empty one the same, so
      // rows without a note need no branch of their own.
      EXPECT_EQ(given.value("findings_note", ""), c.held) << given;
    }
    const Json sum = s.call_tool("crawl_summary", args);
    // The summary leaves a count out when the tool for it would refuse; a 0 there would read as a
    // crawl without findings.
    EXPECT_EQ(sum.contains("findings"), c.findings.empty()) << sum;
    EXPECT_EQ(sum.contains("tickets_open"), c.tickets.empty()) << sum;
    if (!c.findings.empty()) {
      EXPECT_EQ(sum["findings_note"], c.findings);
    } else {
      EXPECT_EQ(sum["findings"], 3);
      EXPECT_EQ(sum.value("findings_note", ""), c.held) << sum;
    }
    // A note on the tickets is looked for when it says something the findings' note does not: the
    // tickets have a reason of their own, or the findings are given with a different remark. When
    // both were refused with the same sentence, none is asked for.
    if (!c.tickets.empty() && (c.tickets != c.findings || !c.held.empty())) {
      EXPECT_EQ(sum["tickets_note"], c.tickets);
    }
  }
}

// limit 0 gives every row in each tool that takes a limit, as the command
// line's --limit 0 does, and each such tool's description says so; a
// ticket state or a check identifier the crawl does not know is refused
// like an unknown argument, not answered as "none".
TEST_F(McpRead, LimitZeroIsAllAndUnknownFiltersAreRefused) {
  Folders f("mcp_filters");
  full_crawl(f.setup.runs, "shop.test-1", 1000);
  Server s(f.setup);
  struct Paged {
    const char* tool;
    const char* total;  // the member that counts every row
    const char* rows;   // the member that lists them
    const char* says;   // in the tool's description
  } paged[] = {
      {"pages", "total", "pages", "0 gives every page"},
      {"findings", "total", "findings", "0 gives every finding"},
      {"tickets", "count", "tickets", "0 gives every ticket"},
  };
  // The tools that have a limit are collected from the server's own table and compared with the
  // ones tried below. A new tool with a limit fails the test until it gets its row.
  std::set<std::string> listed;
  for (const vekra_mcp::Tool& t : s.tools())
    for (const vekra_mcp::Param& p : t.params)
      if (p.name == "limit") listed.insert(t.name);
  std::set<std::string> tabled;
  for (const auto& c : paged) {
    SCOPED_TRACE(c.tool);
    tabled.insert(c.tool);
    EXPECT_NE(s.find(c.tool)->description.find(c.says), std::string::npos) << s.find(c.tool)->description;
    const Json all = s.call_tool(c.tool, {{"crawl_id", "shop.test-1"}, {"limit", 0}});
    // With a single row the answers for limit 0 and limit 1 would look alike, so the crawl has to
    // offer more than one.
    EXPECT_GT(all[c.total].get<int64_t>(), 1) << "the fixture has more than one row";
    EXPECT_EQ(all["returned"], all[c.total]);
    EXPECT_EQ(all[c.rows].size(), all[c.total].get<size_t>());
    EXPECT_EQ(all["more"], 0);
    const Json one = s.call_tool(c.tool, {{"crawl_id", "shop.test-1"}, {"limit", 1}});
    EXPECT_EQ(one["returned"], 1);
    EXPECT_EQ(one["more"], all[c.total].get<int64_t>() - 1);
  }
  EXPECT_EQ(listed, tabled) << "every tool that takes a limit is in the table";
  // An empty state is refused and not taken as the default. The retired XX-999 counts as unknown
  // although the database has rows for it, while ZZ-000, which ran without a finding, is a valid
  // filter with an empty answer.
  struct Case {
    const char* tool;
    Json args;
    std::string error;
  } cases[] = {
      {"tickets", {{"state", "opened"}}, "state must be open, closed or all"},
      {"tickets", {{"state", ""}}, "state must be open, closed or all"},
      {"tickets", {{"check_id", "NOPE-1"}}, "no check NOPE-1 on this crawl; checks_catalogue lists its checks"},
      {"tickets", {{"check_id", "XX-999"}}, "no check XX-999 on this crawl; checks_catalogue lists its checks"},
      {"findings", {{"check_id", "NOPE-1"}}, "no check NOPE-1 on this crawl; checks_catalogue lists its checks"},
      {"findings", {{"check_id", "ZZ-000"}}, ""},  // a check that ran and found nothing
      {"tickets", {{"check_id", "PS-002"}, {"state", "closed"}}, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + core::json::dumps(c.args));
    c.args["crawl_id"] = "shop.test-1";
    EXPECT_EQ(tool_error(s, c.tool, c.args), c.error);
  }
}

// The agent's values are checked as the command line checks them, and one
// that does not fit is told as the agent's to mend: never as a crawl that
// cannot be read (a path prefix past the database's LIKE bound), an
// internal failure (a "[" in an address) or a plan for a host of dots.
TEST_F(McpRead, ValuesAreCheckedAsTheCommandLineChecksThem) {
  Folders f("mcp_values");
  full_crawl(f.setup.runs, "shop.test-1", 1000);
  Server s(f.setup);
  // The start of each message is kept once, and the rows add the value as it was given, so it is
  // also checked that the user sees the own input again.
  const std::string status = "status must be an HTTP status from 100 to 599, such as 200 or 404, not ";
  const std::string site = "url is a site, for example https://www.example.com/";
  const std::string property = "property must be a site's host or address, such as example.com: ";
  struct Case {
    const char* name;
    const char* tool;
    Json args;
    std::string error;
  } cases[] = {
      {"a status of two digits", "pages", {{"crawl_id", "shop.test-1"}, {"status", 42}}, status + "42"},
      {"a negative status", "pages", {{"crawl_id", "shop.test-1"}, {"status", -1}}, status + "-1"},
      {"a status past 599", "pages", {{"crawl_id", "shop.test-1"}, {"status", 600}}, status + "600"},
      {"a status", "pages", {{"crawl_id", "shop.test-1"}, {"status", 599}}, ""},
      {"a path prefix past the bound",
       "pages",
       {{"crawl_id", "shop.test-1"}, {"path_prefix", std::string(100000, 'a')}},
       "path_prefix is 100,000 bytes long: a path prefix may have at most 40,000; give a shorter one"},
      {"a path prefix at the bound",
       "pages",
       {{"crawl_id", "shop.test-1"}, {"path_prefix", std::string(40000, 'a')}},
       ""},
      {"a path of dots", "start_crawl", {{"url", "../../etc/passwd"}}, site},
      {"an unclosed bracket", "start_crawl", {{"url", "https://[shop.test/"}}, site},
      {"a bracket in the host", "start_crawl", {{"url", "https://sh[op.test/"}}, site},
      {"a bracket in a property", "get_settings", {{"property", "shop[.test"}}, property + "shop[.test is not one"},
      {"an unclosed bracket in a property",
       "set_settings",
       {{"property", "https://[::1/"}, {"changes", {{"rps", 1}}}},
       property + "https://[::1/ is not one"},
  };
  // The accepted rows, 599 and a prefix of 40,000 bytes, sit on the edge of what is allowed. They
  // keep a stricter check from passing unnoticed, since the refused rows alone would be content
  // with it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tool_error(s, c.tool, c.args), c.error);
  }
  // Nothing was written for a refused property.
  EXPECT_FALSE(fs::exists(f.setup.data / "crawl-settings.json"));
}

// A watch list is a file of URLs: any other file is refused with the number
// of the first line that is not a URL, before anything is fetched or copied,
// and without a word of the file's text.
TEST(McpFolders, WatchTakesOnlyAFileOfUrls) {
  Folders f("mcp_watch_list");
  CrawlFolder(f.setup.runs, "shop").set("start", "https://shop.test/").close();
  struct Case {
    const char* name;
    std::string text;
    int line;           // the line named, 0 for none
    std::string error;  // after the file's name
  } cases[] = {
      {"accounts", "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1::/:/usr/sbin/nologin\n", 1, " is not a URL"},
      {"environment", std::string("HOME=/root\0SECRET=hunter2\0", 26), 1, " is not a URL"},
      {"fourth", "https://shop.test/a\n\nhttps://shop.test/b\nnot a url\n", 4, " is not a URL"},
      {"spaces", "https://shop.test/a b\n", 1, " is not a URL"},
      {"other scheme", "ftp://shop.test/\n", 1, " is not a URL"},
      {"blank", "\n  \n", 0, " holds no URL"},
  };
  Server s(f.setup);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path list = f.root / (std::string(c.name) + ".txt");
    core::fs::write_atomic(list, c.text);
    const std::string where = (c.line ? "line " + std::to_string(c.line) + " of " : std::string()) + list.string();
    EXPECT_EQ(
        tool_error(
            s, "watch",
            {{"site_url", "https://shop.test/"}, {"watch_list_path", list.string()}, {"previous_crawl_id", "shop"}}),
        "watch_list_path must be a file of URLs, one per line: " + where + c.error);
  }
  EXPECT_FALSE(fs::exists(f.setup.data / "mcp"));
  for (const auto& e : fs::directory_iterator(f.setup.runs)) EXPECT_EQ(e.path().filename(), "shop");
}

// A token sent with another crawl is refused and stays valid for the crawl
// the person said yes to.
TEST_F(McpRead, ATokenSentForAnotherCrawlStaysValidForItsOwn) {
  Folders f("mcp_token_kept");
  full_crawl(f.setup.runs, "shop.test-1", 1000);
  full_crawl(f.setup.runs, "shop.test-2", 2000);
  // The trash is a folder of this test, so the deletion further down does not reach the one of the
  // user who runs it.
  f.setup.trash = (f.root / "trash").string();
  Server s(f.setup);
  // Without a token the call deletes nothing and gives back the token that a second call must
  // bring.
  const std::string token = s.call_tool("delete_crawl", {{"crawl_id", "shop.test-1"}})["confirm_token"];
  // Unlike a token taken for another action, which is used up, one sent for another crawl survives
  // the refusal; the deletion of its own crawl with it below depends on that.
  EXPECT_EQ(tool_error(s, "delete_crawl", {{"crawl_id", "shop.test-2"}, {"confirm_token", token}}),
            "this token was given for another crawl (it stays valid for that one): call delete_crawl with shop.test-2 "
            "and no token, and ask the person");
  EXPECT_TRUE(fs::exists(f.setup.runs / "shop.test-2"));
  EXPECT_TRUE(s.call_tool("delete_crawl", {{"crawl_id", "shop.test-1"}, {"confirm_token", token}})["deleted"]);
  EXPECT_FALSE(fs::exists(f.setup.runs / "shop.test-1"));
  // The same wrong call now gets another answer: the token was spent on its own crawl, so it is
  // simply not valid any more.
  EXPECT_EQ(tool_error(s, "delete_crawl", {{"crawl_id", "shop.test-2"}, {"confirm_token", token}}),
            "this token is not valid (they work once, for 10 minutes): call delete_crawl without a token again and ask "
            "the person");
}

// start_crawl says in its plan when the host has no address, and gives no
// token for a site whose crawl is running (that crawl could not start).
TEST(McpFolders, StartCrawlPlansOnlyWhatCanStart) {
  Folders f("mcp_start_plan");
  vekra_test::preset(f.setup.runs, "run-1", vekra_test::Preset::Running, "run.test", 3000);
  // The lookup of host names is replaced, so the test needs no network and decides itself which
  // host has no address.
  f.setup.resolves = [](const std::string& host) { return host != "nowhere.test"; };
  Server s(f.setup);
  EXPECT_EQ(tool_error(s, "start_crawl", {{"url", "https://www.run.test/"}}),
            "a crawl of run.test is running now (run-1): start another when it ends, or stop it with stop_crawl");
  // A token given before the crawl began starts nothing while it runs.
  const std::string token =
      s.tokens().make("start_crawl", {{"url", "https://run.test/"}, {"args", Json::array({"https://run.test/"})}});
  EXPECT_EQ(tool_error(s, "start_crawl", {{"url", "https://run.test/"}, {"confirm_token", token}}),
            "a crawl of run.test is running now (run-1): start another when it ends, or stop it with stop_crawl");
  // A host without an address is no refusal: the plan is still given, with the problem in it and
  // again in the question for the person, who can then decide.
  const Json nowhere = s.call_tool("start_crawl", {{"url", "https://nowhere.test/"}});
  EXPECT_FALSE(nowhere["started"]);
  EXPECT_EQ(nowhere["plan"]["host_resolves"], false);
  EXPECT_EQ(nowhere["plan"]["problem"],
            "the host nowhere.test does not resolve (no address for it): the crawl would fetch nothing; check the URL");
  EXPECT_TRUE(nowhere["ask"].get<std::string>().ends_with(
      " Note: the host nowhere.test does not resolve, so the crawl would fetch nothing."));
  const Json other = s.call_tool("start_crawl", {{"url", "https://other.test/"}});
  EXPECT_EQ(other["plan"]["host_resolves"], true);
  EXPECT_FALSE(other["plan"].contains("problem"));
}

}  // namespace
