// The prompt library and the prompt and backlink jobs, with the stand-in
// engine playing the prompts and backlinks modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/bridge/jobs/test_support.h"
#include "app/bridge/tools/tools.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::Capture;
using bridge_test::EnvVar;
using core::Json;

struct Prompts {
  EnvVar runs{"VEKRA_RUNS", vekra_test::fresh_dir("prompts-runs").string()};
  EnvVar data{"VEKRA_DATA", vekra_test::fresh_dir("prompts-data").string()};
  Prompts() {
    auto& c =
        bridge::reinit({.self = "", .launcher = VEKRA_STANDIN_BIN, .modules = {"vekra_prompts", "vekra_backlinks"}});
    c.JOB = Json::object();
    // The address has a leading www, while the tests expect the host shop.test as the library's
    // key.
    bridge_test::crawl_folder("shop-1", "https://www.shop.test/");
    bridge_test::crawl_folder("other-1", "https://other.test/");
  }
  ~Prompts() { bridge_test::standin_context(); }
  fs::path library() const { return fs::path(bridge::ctx().DATA) / "prompts.json"; }
};

// Turns a refusal into its message so it can be compared as text; "" means the call ended
// normally. Other exceptions are not caught and fail the test.
std::string refusal(const std::function<void()>& f) {
  try {
    f();
    return "";
  } catch (const core::ExitRequest& e) {
    return e.what();
  }
}

// Builds a record that passes every check. Members in `extra` replace the defaults, so a case
// spells out just the one it is about.
Json item(const std::string& name, Json extra = Json::object()) {
  Json i{{"name", name}, {"prompt", "Summarise the page"}, {"provider", "ollama"}, {"model", "qwen3:14b"}};
  for (auto& [k, v] : extra.items()) i[k] = v;
  return i;
}

// Saves each body for the same site, so a stored case replaces the list of the one before, and a
// refused case must leave that list as it was.
TEST(PromptLibrary, PutBodies) {
  Prompts p;
  // Once its spaces collapse, the text before the x's is 17 characters long, so the cut at 40
  // leaves 23 of the 40 x's.
  const std::string long_name = "  A    name that runs " + std::string(40, 'x');
  // `stored` may name fewer records and members than were saved; what it leaves out is not
  // compared.
  struct Case {
    const char* name;
    Json body;
    std::string said;  // "" when stored
    Json stored;       // the stored records' checked members, by position
  } cases[] = {
      {"an empty list stores an empty list", Json::array(), "", Json::array()},
      {"names collapse and cut at 40, instructions at 4000; defaults for input and chars",
       Json::array({item(long_name, {{"prompt", "  " + std::string(5000, 'p') + " "}, {"input", "pdf"}})}), "",
       Json::array({{{"name", ("A name that runs " + std::string(40, 'x')).substr(0, 40)},
                     {"prompt", std::string(4000, 'p')},
                     {"input", "text"},
                     {"chars", 12000}}})},
      {"chars as text, as a real, negative; the 21st item and later are not looked at",
       [] {
         // The zero in the last of these must give the default of 12000, while -5 must be kept as
         // it is.
         Json b = Json::array({item("a", {{"chars", "8000"}}), item("b", {{"chars", 7.9}}), item("c", {{"chars", -5}}),
                               item("d", {{"chars", 0}, {"input", "html"}})});
         // Four items above and sixteen here fill the twenty places. The string added after them
         // would be refused if it were looked at, so a successful save shows that it was not.
         for (int i = 0; i < 16; ++i) b.push_back(item("n" + std::to_string(i)));
         b.push_back("not an object");
         return b;
       }(),
       "", Json::array({{{"chars", 8000}}, {{"chars", 7}}, {{"chars", -5}}, {{"chars", 12000}, {"input", "html"}}})},
      {"a blank name", Json::array({item("   ")}), "every prompt needs a name and an instruction", nullptr},
      {"a blank instruction", Json::array({item("x", {{"prompt", " \n "}})}),
       "every prompt needs a name and an instruction", nullptr},
      {"names alike but for case", Json::array({item("Summary"), item("summary")}), "two prompts are named summary",
       nullptr},
      {"an unknown provider", Json::array({item("x", {{"provider", "mistral"}})}), "choose a model for x", nullptr},
      {"model 0", Json::array({item("x", {{"model", 0}})}), "choose a model for x", nullptr},
      {"chars that is no number", Json::array({item("x", {{"chars", "many"}})}),
       "the page size of x is not a whole number of characters", nullptr},
      {"an item that is no object", Json::array({1}), "each prompt must be a JSON object", nullptr},
      {"a body that is no list", Json::object(), "the prompts must be a JSON list", nullptr},
  };
  // Another site's prompts keep their place through every save.
  bridge::prompts_store("put", "x/other-1", core::json::dumps(Json::array({item("Other")})));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reads the library as text, so that a refused save can be shown to leave it unchanged to the
    // byte.
    const std::string before = core::fs::try_read(p.library()).value_or("");
    Json a;
    const std::string said = refusal([&] { a = bridge::prompts_store("put", "shop-1", core::json::dumps(c.body)); });
    EXPECT_EQ(said, c.said);
    if (!c.said.empty()) {
      EXPECT_EQ(core::fs::read_file(p.library()), before);
      continue;
    }
    EXPECT_EQ(a["host"], "shop.test");
    // For the body with 21 items this expects 20. The check is fatal because the loop below
    // indexes the returned prompts.
    ASSERT_EQ(a["prompts"].size(), std::min<size_t>(c.body.size(), 20));
    for (size_t i = 0; i < c.stored.size(); ++i)
      for (auto& [k, v] : c.stored[i].items()) EXPECT_EQ(a["prompts"][i][k], v) << k;
    const Json lib = core::json::parse(core::fs::read_file(p.library()));
    // The other site was saved before the loop, so it must still be there and still come first
    // after each save.
    EXPECT_EQ(lib.begin().key(), "other.test");
    // What the call returned must match what a fresh read of the file finds.
    EXPECT_EQ(lib["shop.test"], a["prompts"]);
  }
  // The library is written with one space per level, non-ASCII escaped,
  // and the record's members in their order.
  bridge::prompts_store("put", "shop-1", core::json::dumps(Json::array({item("Caf\u00e9")})));
  const std::string text = core::fs::read_file(p.library());
  // The host sits at one space, its list items at two and their members at three, hence the three
  // spaces. The doubled backslash looks for the escape sequence itself in the file, not the
  // letter.
  EXPECT_NE(text.find("\"name\": \"Caf\\u00e9\",\n   \"prompt\""), std::string::npos) << text;
  EXPECT_NE(text.back(), '\n');
}

// Every thread saves its own site, but all of them rewrite one library file. If a save wrote back
// a copy read before another thread's save, that site would vanish or fall back to older prompts.
TEST(PromptLibrary, SavesAtOnceKeepEverySite) {
  Prompts p;
  for (int i = 0; i < 8; ++i)
    bridge_test::crawl_folder("s" + std::to_string(i), "https://s" + std::to_string(i) + ".test/");
  std::vector<std::thread> savers;
  for (int i = 0; i < 8; ++i)
    savers.emplace_back([i] {
      // Five saves in a row per site give the threads many chances to overlap, and the last one
      // leaves p4.
      for (int k = 0; k < 5; ++k)
        bridge::prompts_store("put", "s" + std::to_string(i),
                              core::json::dumps(Json::array({item("p" + std::to_string(k))})));
    });
  for (auto& s : savers) s.join();
  const Json lib = core::json::parse(core::fs::read_file(p.library()));
  // The data folder starts fresh and the fixture's two crawls save nothing here, so exactly the
  // eight new hosts are expected.
  EXPECT_EQ(lib.size(), 8u);
  for (const auto& [host, prompts] : lib.items()) EXPECT_EQ(prompts[0]["name"], "p4") << host;
}

TEST(PromptLibrary, ReadsAnswersAndAsksForModels) {
  Prompts p;
  // With no library and no answer file the call still succeeds, giving an empty list and null.
  Json a = bridge::prompts_store("get", "shop-1");
  EXPECT_EQ(a, (Json{{"host", "shop.test"}, {"prompts", Json::array()}, {"answers", nullptr}}));
  // Written into the crawl's folder, not the data folder, so it must show up as answers and not as
  // prompts.
  core::fs::write_atomic(fs::path(bridge::ctx().RUNS) / "shop-1" / "prompts.json", R"({"names": ["a"], "values": {}})");
  EXPECT_EQ(bridge::prompts_store("get", "shop-1")["answers"], (Json{{"names", {"a"}}, {"values", Json::object()}}));
  {
    EnvVar plan("VEKRA_STANDIN_VEKRA_PROMPTS", R"([["print", "{\"ollama\": {\"ok\": true, \"models\": [\"m\"]}}"]])");
    EXPECT_EQ(bridge::prompts_store("models", "shop-1")["models"]["ollama"]["models"], Json::array({"m"}));
  }
  {
    // A child that fails without printing must give an empty object, not end the call.
    EnvVar plan("VEKRA_STANDIN_VEKRA_PROMPTS", R"([["exit", 1]])");
    EXPECT_EQ(bridge::prompts_store("models", "shop-1")["models"], Json::object());
  }
  // An empty run has no folder name to show, which is why the message has two spaces in a row.
  EXPECT_EQ(refusal([] { bridge::prompts_store("models", ""); }), "no crawl named  in the crawls folder");
  // A list is valid JSON but cannot hold sites by host, so even a plain read must refuse it.
  core::fs::write_atomic(p.library(), "[1]");
  EXPECT_NE(refusal([] { bridge::prompts_store("get", "shop-1"); }).find("is not a JSON object"), std::string::npos);
}

// Runs both jobs against planned children and checks the printed lines apart from the failure
// message, since a refusal is thrown and not printed by the job.
TEST(PromptJobs, RelayTheChildAndEndWithItsLastLine) {
  Prompts p;
  struct Case {
    const char* name;
    // Chooses both the job to call and the variable that carries the plan, so the two must agree
    // with the module that job starts.
    bool backlinks;
    Json opts;
    std::string plan;
    // Includes what was relayed before a failure. In the first case "plain  \r" loses its
    // right-hand blanks and gains the indent, an empty line comes out as two spaces, and the
    // child's run "x" gives way to shop-1 in the result line.
    std::string lines;   // what the job prints
    // This is the child's last line that was not blank if it failed after printing, and the job's
    // own wording if it failed silently. An exit code of 0 still fails when the last line is no
    // JSON object, as with "done".
    std::string failed;  // the job's message; "" when it ended well
  } cases[] = {
      {"the prompts: step, tagged and plain lines, the result with the run",
       false,
       {{"run", "old/place/shop-1"}, {"names", ""}, {"limit", 2500}, {"only", ""}},
       R"([["args"], ["print", "@AI\t0\t2"], ["print", "plain  \r"], ["print", ""], ["print", "{\"pages\": 2, \"run\": \"x\"}"]])",
       "STEP 1/1 running every prompt on up to 2,500 pages\n"
       "  args: run " +
           bridge::ctx().RUNS +
           "/shop-1 --names  --limit 2500 --only\n"
           "@AI\t0\t2\n  plain\n  \n  {\"pages\": 2, \"run\": \"x\"}\n"
           "RESULT {\"pages\": 2, \"run\": \"shop-1\"}\n",
       ""},
      {"the backlinks: a failure after a tagged line fails with that line",
       true,
       {{"run", "shop-1"}, {"provider", "moz"}, {"limit", 500}},
       R"([["print", "@BL\t0\t9"], ["exit", 1]])",
       "STEP 1/1 reading backlink data from moz for up to 500 URLs\n@BL\t0\t9\n",
       "@BL\t0\t9"},
      {"a silent failure",
       true,
       {{"run", "shop-1"}, {"provider", "moz"}, {"limit", 500}},
       R"([["exit", 3]])",
       "STEP 1/1 reading backlink data from moz for up to 500 URLs\n",
       "the backlink reading stopped"},
      {"a silent failure of the prompts",
       false,
       {{"run", "shop-1"}, {"names", "A,B"}, {"limit", 100}, {"only", ""}},
       R"([["exit", 1]])",
       "STEP 1/1 running A,B prompt on up to 100 pages\n",
       "the prompts stopped"},
      {"a last line that is no object",
       true,
       {{"run", "shop-1"}, {"provider", "moz"}, {"limit", 500}},
       R"([["print", "done"]])",
       "STEP 1/1 reading backlink data from moz for up to 500 URLs\n  done\n",
       "vekra_backlinks ended without its result line"},
      {"a missing crawl",
       true,
       {{"run", "a/none"}, {"provider", "moz"}, {"limit", 500}},
       "[]",
       "",
       "no such crawl: a/none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvVar plan(c.backlinks ? "VEKRA_STANDIN_VEKRA_BACKLINKS" : "VEKRA_STANDIN_VEKRA_PROMPTS", c.plan);
    // Made anew for each case, so lines from an earlier one cannot slip into the comparison.
    Capture out;
    const std::string said =
        refusal([&] { c.backlinks ? bridge::job_backlinks(c.opts) : bridge::job_prompts(c.opts); });
    EXPECT_EQ(said, c.failed);
    // Compared in full for failed cases too: the missing crawl must print nothing, not even the
    // step line.
    EXPECT_EQ(out.text(), c.lines);
  }
}

}  // namespace
