/*
 * Checks the chat messages and their posting against a test server on 127.0.0.1. One test looks at
 * the built message objects directly, one compares the bytes a server received with golden files,
 * and one runs a table of server answers through post and compares the returned JSON. The table
 * shares one server between its cases, so the hit counts checked near its end depend on which
 * cases and posts ran before.
 */
#include <gtest/gtest.h>

#include "core/errors.h"
#include "vekra_chat/chat_test_support.h"

namespace {

using namespace chat_test;
namespace fs = std::filesystem;
using farm::Exchange;
namespace h = farm::handlers;

const std::string TITLE = "Caf\u00e9 <!channel> & \U0001D11E";
const std::vector<std::string> LINES = {"1 & 2 > 0 <https://evil.test|click>", "[click](https://evil.test)"};

// Golden files end in a newline that the request body lacks, so one is added both when writing and
// when comparing.
void expect_golden(const std::string& body, const std::string& name) {
  const fs::path file = vekra_test::source_dir() / "engine/services/vekra_chat/testdata" / name;
  // In rebaseline mode the file is written and nothing is compared, so such a run says nothing
  // about whether the message is right.
  if (vekra_test::rebaseline()) {
    core::fs::write_atomic(file, body + "\n");
    return;
  }
  // A missing golden file reads as "", which can't equal a body with a newline added, so the check
  // fails instead of passing unnoticed.
  EXPECT_EQ(body + "\n", core::fs::try_read(file).value_or(""))
      << "the message differs from " << file << " (VEKRA_REBASELINE=1 writes it anew)";
}

TEST(ChatPost, Messages) {
  // "&" has to be replaced first. Done last, it would turn the "&lt;" just made from "<" into
  // "&amp;lt;". The "&lt;" already in the input is plain text and does become "&amp;lt;".
  EXPECT_EQ(vekra_chat::slack_esc("a < b & c > d &lt;"), "a &lt; b &amp; c &gt; d &amp;lt;");

  Json s = vekra_chat::payload("slack", "T", {});
  // Without lines the notification text is the bare title, with no ": " after it.
  EXPECT_EQ(s["text"], "T");
  EXPECT_EQ(s["blocks"][0]["text"]["text"], "*T*");
  Json t = vekra_chat::payload("teams", "T", {"a", "b", "c"});
  const Json& body = t["attachments"][0]["content"]["body"];
  // One block for the title and one for each of the three lines.
  ASSERT_EQ(body.size(), 4u);
  EXPECT_TRUE(body[0].contains("weight") && !body[0].contains("spacing"));
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(!body[i].contains("weight") && body[i]["spacing"] == "Small");
  EXPECT_EQ(vekra_chat::payload("teams", "T", {})["attachments"][0]["content"]["body"].size(), 1u);
}

// Both bodies as the receiver read them, against their goldens: member
// order, ", " and ": ", \u escapes with surrogate pairs, and crawled text
// that can neither ping a channel in Slack nor form a link in Teams.
TEST(ChatPost, BodiesReachTheReceiver) {
  farm::TestServer server;
  server.on("/hook", h::status(200, "ok"));
  const auto cfg = local();
  for (const char* service : {"slack", "teams"}) {
    Json r = vekra_chat::post(cfg, service, TITLE, LINES, server.url("127.0.0.1", "/hook"));
    EXPECT_EQ(r, Json::parse(R"({"ok": true, "status": 200})")) << service;
    // Both services post to the same path, so the newest request is the one this round sent.
    const auto got = server.requests("/hook").back();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.headers.get("Content-Type"), "application/json");
    EXPECT_EQ(got.headers.get("User-Agent"), "Vekra SEO Platform (+https://vekra.app)");
    expect_golden(got.body, std::string(service) + ".golden.json");
    if (std::string(service) == "slack") EXPECT_EQ(got.body.find("<!channel>"), std::string::npos);
    else EXPECT_EQ(got.body.find("](https"), std::string::npos);
  }
}

TEST(ChatPost, Answers) {
  farm::TestServer server;
  auto json = [](int status, const std::string& body) {
    return h::status(status, body, {{"Content-Type", "application/json"}});
  };
  const std::string plain(300, 'p');
  // post reads 2000 bytes of an answer. The 2100 letters push the error code past that point, so
  // what is left doesn't parse as JSON, no code is found, and the first 200 characters are quoted
  // instead.
  const std::string late_body = "{\"x\": \"" + std::string(2100, 'q') + "\", \"error\": {\"code\": \"WorkflowNotFound\"}}";
  struct Case {
    const char* service;
    const char* path;
    farm::Handler handler;
    std::string want;  // the result, as JSON text
  };
  const std::string off =
      "the workflow is turned off (suspended). In Teams, open Workflows, find the Vekra workflow and turn it on. If it "
      "stays suspended, your organization's Power Automate policy blocks it: ask your Microsoft 365 admin, or use Send "
      "webhook alerts to a chat.";
  const std::string gone = "the workflow no longer exists. Create it again in Teams, Workflows, then paste its new URL.";
  // For Teams a known code beats the hint for the status (/t404), an unknown code gives way to it
  // (/t403), and the bare code appears when the status has no hint (/t400other). For Slack a code
  // is not explained, yet its presence still suppresses the quoted body, so /coded ends after the
  // status.
  const std::vector<Case> cases = {
      {"slack", "/204", h::status(204), R"({"ok": true, "status": 204})"},
      {"teams", "/202", h::status(202), R"({"ok": true, "status": 202})"},
      {"slack", "/403", h::status(403, "invalid_token"),
       R"({"ok": false, "status": 403, "error": "Slack answered 403: The webhook refused the message (no access)."})"},
      {"slack", "/404", h::status(404, "no_service"),
       R"({"ok": false, "status": 404, "error": "Slack answered 404: The webhook no longer exists: it was removed or the channel was deleted."})"},
      {"slack", "/410", h::status(410, "x"),
       R"({"ok": false, "status": 410, "error": "Slack answered 410: The webhook was turned off."})"},
      {"teams", "/t400", json(400, R"({"error": {"code": "WorkflowNotFound", "message": "m"}})"),
       Json{{"ok", false}, {"status", 400}, {"error", "Microsoft Teams answered 400: " + gone}}.dump()},
      {"teams", "/t404", json(404, R"({"error": {"code": "WorkflowNotFound"}})"),
       Json{{"ok", false}, {"status", 404}, {"error", "Microsoft Teams answered 404: " + gone}}.dump()},
      {"teams", "/off", json(400, R"({"error": {"code": "WorkflowTriggerIsNotEnabled", "message": "Suspended by policy"}})"),
       Json{{"ok", false}, {"status", 400}, {"error", "Microsoft Teams answered 400: " + off}}.dump()},
      {"teams", "/t403", json(403, R"({"error": {"code": "Other"}})"),
       R"({"ok": false, "status": 403, "error": "Microsoft Teams answered 403: The webhook refused the message (no access)."})"},
      {"teams", "/t400other", json(400, R"({"error": {"code": "Other"}})"),
       R"({"ok": false, "status": 400, "error": "Microsoft Teams answered 400: code Other."})"},
      {"slack", "/coded", json(400, R"({"error": {"code": "Other"}})"),
       R"({"ok": false, "status": 400, "error": "Slack answered 400"})"},
      {"slack", "/500", h::status(500), R"({"ok": false, "status": 500, "error": "Slack answered 500"})"},
      {"slack", "/plain", h::status(400, "  " + plain + "\n"),
       Json{{"ok", false}, {"status", 400}, {"error", "Slack answered 400 (" + plain.substr(0, 200) + ")"}}.dump()},
      {"teams", "/late", json(400, late_body),
       Json{{"ok", false}, {"status", 400}, {"error", "Microsoft Teams answered 400 (" + late_body.substr(0, 200) + ")"}}
           .dump()},
      {"slack", "/302", h::redirect(302, "/204"), R"({"ok": false, "status": 302, "error": "Slack answered 302"})"},
      {"slack", "/reset", h::reset(), R"({"ok": false, "error": "Slack could not be reached (ReadError)."})"},
      {"teams", "/hang", [](Exchange& x) { x.hold(); },
       R"({"ok": false, "error": "Microsoft Teams could not be reached (ReadTimeout)."})"},
  };
  auto cfg = local();
  // The timeout that the /hang case has to wait out before post reports ReadTimeout.
  cfg.timeout = 1;
  for (const auto& c : cases) server.on(c.path, c.handler);
  for (const auto& c : cases) {
    Json r = vekra_chat::post(cfg, c.service, "T", {"l"}, server.url("127.0.0.1", c.path));
    EXPECT_EQ(r, Json::parse(c.want)) << c.path;
  }
  // The single hit is the /204 case itself. Had the /302 case followed its redirect, there would
  // be two.
  EXPECT_EQ(server.hits("/204"), 1) << "the redirect is not followed";

  // No address: nothing is sent.
  EXPECT_EQ(vekra_chat::post(cfg, "slack", "T", {}, ""), Json::parse(R"({"ok": false, "error": "not connected"})"));
  auto with_env = local({{"VEKRA_CHAT_SLACK", server.url("127.0.0.1", "/204")}});
  EXPECT_EQ(vekra_chat::post(with_env, "slack", "T", {})["ok"], true) << "without an address the built-in one";
  EXPECT_EQ(server.hits("/204"), 2);
  // An address without a scheme throws before a request is made, while an empty one returns "not
  // connected". Here the first character is a digit, and a scheme must begin with a letter.
  EXPECT_THROW(vekra_chat::post(cfg, "slack", "T", {}, "127.0.0.1:9/x"), core::Error);
}

}  // namespace
