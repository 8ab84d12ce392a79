// `vekra-engine vekra_prompts` as the prompts job and the prompt store run
// it: over a fixture crawl with stored bodies and a data folder of saved
// prompts, against the loopback model stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_reader/testdata/standin.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_reader_test::ModelStandIn;

fs::path stored_crawl(int pages) {
  const fs::path run = vekra_test::fresh_dir("prompts-proc") / "site.test-1";
  fs::create_directories(run);
  {
    vekra_test::CrawlFixture f(run, "https://www.site.test/");
    for (int i = 0; i < pages; ++i)
      f.page({.url = "https://www.site.test/p" + std::to_string(i),
              .body = "<html><head><title>Page " + std::to_string(i) + "</title></head><body><main><h1>H" +
                      std::to_string(i) + "</h1><p>Text</p></main></body></html>"});
    // An image among the pages, so that the crawl also holds a body that is not HTML.
    f.page({.url = "https://www.site.test/logo.png", .ctype = "image/png", .body = "PNG"});
    f.finish();
  }
  // Comes after the block above, so the fixture is finished and destroyed before the bodies are
  // stored for its run.
  vekra_test::store_bodies(run);
  return run;
}

// The arguments follow the program and its vekra_prompts subcommand. VEKRA_SECRETS_FILE is set
// after the caller's variables, so a test cannot override it by way of env.
core::process::Result engine(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "vekra_prompts"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  for (const auto& [k, v] : env) o.env[k] = v;
  o.env["VEKRA_SECRETS_FILE"] = "1";
  o.timeout = 120;
  return core::process::run(o);
}

TEST(PromptsProcess, ARunOfTwoPromptsOverThreePages) {
  // The think block in the canned answer has to be gone from the stored value, which is checked
  // below as plain "An answer".
  ModelStandIn s(Json::parse(R"({"/api/chat": {"body": {"message": {"content": "<think>hm</think>An answer"}}}})"));
  const fs::path run = stored_crawl(5);
  const fs::path data = vekra_test::fresh_dir("prompts-proc-data");
  // Summary leaves out input and chars while Tone gives both, so one run covers a prompt with and
  // one without these members.
  const Json saved = {
      {"site.test",
       Json::array({Json{{"name", "Summary"}, {"prompt", "Sum up"}, {"provider", "ollama"}, {"model", "m"}},
                    Json{{"name", "Tone"},
                         {"prompt", "Tone?"},
                         {"provider", "ollama"},
                         {"model", "m"},
                         {"input", "html"},
                         {"chars", 50}}})}};
  core::fs::write_atomic(data / "prompts.json", core::json::dumps_indent(saved, 2));
  const std::map<std::string, std::string> env = {{"VEKRA_DATA", data.string()}, {"VEKRA_TEST_OLLAMA_BASE", s.base()}};
  auto r = engine({"run", run.string(), "--limit", "3"}, env);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  auto lines = core::text::splitlines(r.out);
  // Three pages times two prompts are 6 answers. Progress is told once at 0 and once after each
  // answer, which makes 7 lines, and the summary is the eighth.
  ASSERT_EQ(lines.size(), 8u) << r.out;
  for (int i = 0; i <= 6; ++i) EXPECT_EQ(lines[i], "@AI\t" + std::to_string(i) + "\t6");
  const Json summary = Json::parse(lines[7]);
  EXPECT_EQ(summary["pages"], 3);
  EXPECT_EQ(summary["answers"], 6);
  const Json res = core::json::parse(core::fs::read_file(run / "prompts.json"));
  EXPECT_EQ(res["names"], Json::parse(R"(["Summary", "Tone"])"));
  EXPECT_EQ(res["values"]["Tone"]["https://www.site.test/p0"], "An answer");
  // One request for each answer: nothing was asked twice, and nothing for the pages beyond the
  // limit.
  EXPECT_EQ(s.requests("/api/chat").size(), 6u);

  // Refusals end with status 1 and one sentence; bad command lines with 2.
  r = engine({"run", run.string(), "--only", "(x"}, env);
  EXPECT_EQ(r.code, 1);
  // The refusal comes before the first progress line, so a reader of the stream never sees a run
  // begin.
  EXPECT_EQ(r.out.find("@AI"), std::string::npos);
  r = engine({"run", run.string(), "--limit", "many"}, env);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("usage: vekra_prompts"), std::string::npos) << r.err;
  r = engine({"list"}, env);
  EXPECT_EQ(r.code, 2);
}

TEST(PromptsProcess, ModelsWithNoServerAndNoKey) {
  std::string closed;
  {
    ModelStandIn gone(Json::object());
    closed = gone.base();
  }
  auto r = engine({"models"}, {{"VEKRA_DATA", vekra_test::fresh_dir("prompts-proc-nokey").string()},
                               {"VEKRA_TEST_OLLAMA_BASE", closed}});
  // A server that does not answer is part of the report and no failure of the command, hence
  // status 0.
  EXPECT_EQ(r.code, 0) << r.err;
  // Providers without a key are left out altogether, so the local server is the only member.
  EXPECT_EQ(r.out, "{\"ollama\": {\"ok\": false, \"error\": \"Ollama is not running on this computer\"}}\n");
  // The test override takes loopback addresses only.
  r = engine({"models"}, {{"VEKRA_TEST_OLLAMA_BASE", "http://192.0.2.1:11434"}});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("VEKRA_TEST_OLLAMA_BASE"), std::string::npos) << r.err;
}

}  // namespace
