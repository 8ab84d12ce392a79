// The question box as a process (`vekra-engine vekra_ask`) and as the engine
// word `ask`: the same records for the same question.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "tests/support/test_env.h"
#include "vekra_reader/testdata/standin.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_reader_test::ModelStandIn;

const char* MENU =
    R"([{"id": "desc:c:ON-018", "text": "Meta description missing"}, {"id": "logs:Bingbot", "text": "Bingbot"}])";

core::process::Result engine(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env["VEKRA_SECRETS_FILE"] = "1";
  o.env["VEKRA_DATA"] = vekra_test::fresh_dir("ask-proc-data").string();
  o.env["VEKRA_ASK_KEY"] = std::nullopt;
  // The caller's variables go in last, so a test can replace the defaults above, such as the key.
  for (const auto& [k, v] : env) o.env[k] = v;
  o.timeout = 120;
  return core::process::run(o);
}

// The record without its timing, which differs from run to run.
Json timeless(const std::string& out) {
  Json v = Json::parse(out);
  v.erase("ms");
  return v;
}

TEST(AskProcess, TheModuleAndTheWordAnswerAlike) {
  const std::string answer = R"({"pick": "desc:c:ON-018", "part": ""})";
  // The three tokens join to exactly `answer`. The middle one carries the pick, and e^-0.6931 is
  // about 0.5, the `sure` expected below. Counting the two tokens around it as well would give
  // e^-0.7231, about 0.485.
  Json lp = Json::array({Json{{"token", "{\"pick\": \""}, {"logprob", -0.01}},
                         Json{{"token", "desc:c:ON-018"}, {"logprob", -0.6931}},
                         Json{{"token", "\", \"part\": \"\"}"}, {"logprob", -0.02}}});
  ModelStandIn s(Json{{"/api/tags", Json{{"body", Json{{"models", Json::array({Json{{"name", "llama3.1:8b"}}})}}}}},
                      {"/api/chat", Json{{"body", Json{{"message", Json{{"content", answer}}}, {"logprobs", lp}}}}}});
  const fs::path menu = vekra_test::fresh_dir("ask-proc") / "menu.json";
  core::fs::write_atomic(menu, MENU);
  const std::map<std::string, std::string> env = {{"VEKRA_TEST_OLLAMA_BASE", s.base()}};
  auto r = engine({"vekra_ask", "pages with no meta description", "--menu", menu.string()}, env);
  ASSERT_EQ(r.code, 0) << r.err;
  const Json rec = Json::parse(r.out);
  EXPECT_EQ(rec["pick"], "desc:c:ON-018");
  EXPECT_EQ(rec["sure"], 0.5);
  EXPECT_EQ(rec["model"], "llama3.1:8b");
  // Checked on the raw text, since parsing would hide a change in spacing.
  EXPECT_TRUE(r.out.starts_with(R"({"pick": "desc:c:ON-018", "part": "", "sure": 0.5, "refused": [], )")) << r.out;
  // The word takes the question as an option and the menu as inline JSON, where the module above
  // took a positional question and a file path.
  auto w = engine({"ask", "--question", "pages with no meta description", "--menu", MENU}, env);
  ASSERT_EQ(w.code, 0) << w.err;
  EXPECT_EQ(timeless(w.out), timeless(r.out));

  // No server: the same no-ollama record from both, and nothing sent.
  std::string closed;
  {
    ModelStandIn gone(Json::object());
    closed = gone.base();
  }
  // The key is set but empty here, and the expected record is still no-ollama: an empty key counts
  // as none.
  const std::map<std::string, std::string> none = {{"VEKRA_TEST_OLLAMA_BASE", closed}, {"VEKRA_ASK_KEY", ""}};
  const std::string no_ollama =
      R"({"error": "Ollama is not running on this computer: start it, or give your own key", "code": "no-ollama", )"
      R"("where": "nowhere, nothing was sent"})"
      "\n";
  r = engine({"vekra_ask", "q", "--menu", MENU}, none);
  EXPECT_EQ(r.out, no_ollama) << r.err;
  w = engine({"ask", "--question=q", std::string("--menu=") + MENU}, none);
  EXPECT_EQ(w.out, no_ollama) << w.err;
}

TEST(AskProcess, TheWordsOwnKeyNeverShows) {
  ModelStandIn s(Json::parse(R"({"/v1/messages": {"status": 401, "body": "bad key"}})"));
  auto w = engine({"ask", "--menu", MENU, "--question", "q"},
                  {{"VEKRA_ASK_KEY", "sk-secret-1"}, {"VEKRA_ANTHROPIC_API", s.base()}});
  // A refusal by the provider is an answer, not a crash: the exit code stays 0 and the record
  // carries the error.
  ASSERT_EQ(w.code, 0) << w.err;
  EXPECT_EQ(timeless(w.out),
            Json::parse(R"({"error": "your own key: Anthropic answered 401: bad key", "code": "key"})"));
  EXPECT_EQ((w.out + w.err).find("sk-secret-1"), std::string::npos);
  // Proves that the key was really used, so its absence from both output streams means something.
  EXPECT_EQ(s.requests("/v1/messages").at(0).headers.get("x-api-key"), "sk-secret-1");
  // A warm-up with a key sends nothing.
  w = engine({"ask", "--menu", MENU, "--warm"}, {{"VEKRA_ASK_KEY", "sk-secret-1"}, {"VEKRA_ANTHROPIC_API", s.base()}});
  EXPECT_EQ(w.out, "{\"warm\": true, \"where\": \"Anthropic, with your own key\", \"ms\": 0}\n");
  // Still the one request of the question above.
  EXPECT_EQ(s.requests("/v1/messages").size(), 1u);
  // A menu that is not JSON ends the word as a failure.
  w = engine({"ask", "--menu", "[not json"}, {{"VEKRA_ASK_KEY", "sk-secret-1"}});
  EXPECT_NE(w.code, 0);
}

}  // namespace
