// The prompt run over in-memory pages and the loopback model stand-in:
// progress lines, the result file, the stop rule, keys and workers.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/support/out_capture.h"
#include "tests/support/test_env.h"
#include "vekra_prompts/vekra_prompts.h"
#include "vekra_reader/testdata/standin.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_reader_test::ModelStandIn;
namespace vp = vekra_prompts;

// A page with a title and one paragraph but no description or H1, which is why those two lines are
// blank in the model inputs expected below.
std::string page(const std::string& title) {
  return "<html><head><title>" + title + "</title></head><body><main><p>About " + title + "</p></main></body></html>";
}

// A made-up site with its own data and run folders. Tests fill in pages, prompts and keys, then
// call services() to get what the run needs.
struct Site {
  fs::path data = vekra_test::fresh_dir("prompts-data");
  fs::path run = vekra_test::fresh_dir("prompts-run");
  std::vector<std::pair<std::string, std::string>> pages;
  // Counts calls of walk. It is shared because services() copies its data into closures, and the
  // test must still see the count afterwards.
  std::shared_ptr<std::atomic<int>> walks = std::make_shared<std::atomic<int>>(0);
  std::map<std::string, std::string> keys;

  // Replaces the whole saved prompts file. The key has to equal the host that host_of_run returns
  // below, or the run would find no prompt.
  void prompts(const Json& list) {
    core::fs::write_atomic(data / "prompts.json", core::json::dumps(Json{{"site.test", list}}));
  }
  vp::Services services(const std::string& base) const {
    vp::Services s;
    s.host_of_run = [](const std::string&) { return std::string("site.test"); };
    // Pages are copied in here, so pages added to the site later need a fresh services() call. The
    // prompts are read from disk at each run instead.
    s.stored_html = [p = pages, w = walks](const std::string&) {
      vp::StoredPages sp;
      for (const auto& pg : p) sp.urls.push_back(pg.first);
      sp.walk = [p, w](const auto& fn) {
        ++*w;
        for (const auto& [u, h] : p)
          if (!fn(u, h)) break;
      };
      return sp;
    };
    s.secret = [k = keys](const std::string& item) -> std::optional<std::string> {
      auto it = k.find(item);
      if (it == k.end()) return std::nullopt;
      return it->second;
    };
    s.data = data.string();
    s.endpoints = {base, base, base, base};
    return s;
  }
  std::string result() const { return core::fs::read_file(run / "prompts.json"); }
};

// Builds a saved prompt record; members in more are added last and so override the defaults.
Json prompt(const std::string& name, const std::string& provider, const Json& more = Json::object()) {
  Json p{{"name", name}, {"prompt", "Say " + name}, {"provider", provider}, {"model", "m1"}};
  for (const auto& [k, v] : more.items()) p[k] = v;
  return p;
}

std::vector<std::string> progress(const std::string& out) {
  std::vector<std::string> lines;
  for (const auto& l : core::text::splitlines(out))
    if (l.starts_with("@AI")) lines.push_back(l);
  return lines;
}

// The message of the run's stop, or "(no stop)".
std::string stop_of(const vp::Services& sv, const vp::RunOptions& o) {
  try {
    vp::run(sv, o);
  } catch (const core::ExitRequest& e) {
    return e.message.value_or("");
  }
  return "(no stop)";
}

TEST(Run, SixJobsCountUpInOrderWhateverOrderTheyFinish) {
  // The first answers come last: each later request answers sooner.
  ModelStandIn s(Json::parse(R"({"/api/chat": [
      {"delay": 300, "body": {"message": {"content": "a1"}}}, {"delay": 250, "body": {"message": {"content": "a2"}}},
      {"delay": 200, "body": {"message": {"content": "a3"}}}, {"delay": 150, "body": {"message": {"content": "a4"}}},
      {"delay": 100, "body": {"message": {"content": "a5"}}}, {"body": {"message": {"content": "a6"}}}]})"));
  Site site;
  // Four pages with a limit of 3 below: the fourth is left out, and three pages times two prompts
  // make the six jobs.
  site.pages = {{"https://site.test/1", page("one")},
                {"https://site.test/2", page("two")},
                {"https://site.test/3", page("three")},
                {"https://site.test/4", page("four")}};
  site.prompts(Json::array({prompt("A", "openai"), prompt("B", "ollama", {{"input", "meta"}})}));
  site.keys = {{"vekra-openai-key", "ok"}};
  ModelStandIn oa(
      Json::parse(R"({"/v1/chat/completions": {"delay": 100, "body": {"choices": [{"message": {"content": "x"}}]}}})"));
  vp::Services sv = site.services(s.base());
  sv.endpoints.openai = oa.base();
  vekra_test::OutCapture out;
  vp::run(sv, {site.run.string(), {}, 3, ""});
  const std::string text = out.text();
  // Seven lines: the zero printed before the workers start, then one for each finished job. The
  // numbers are given out on completion, so the delays cannot shuffle them.
  EXPECT_EQ(progress(text), (std::vector<std::string>{"@AI\t0\t6", "@AI\t1\t6", "@AI\t2\t6", "@AI\t3\t6", "@AI\t4\t6",
                                                      "@AI\t5\t6", "@AI\t6\t6"}));
  const auto lines = core::text::splitlines(text);
  const Json summary = Json::parse(lines.back());
  EXPECT_EQ(summary["pages"], 3);
  EXPECT_EQ(summary["answers"], 6);
  EXPECT_EQ(summary["asked"], 6);
  EXPECT_EQ(summary["errors"], 0);
  EXPECT_EQ(summary["first_error"], "");
  // Compares the raw text because parsing would hide the member order and spacing. It stops before
  // the seconds, which vary.
  EXPECT_TRUE(lines.back().starts_with(
      R"({"pages": 3, "answers": 6, "asked": 6, "errors": 0, "first_error": "", "seconds": )"));
  const Json res = Json::parse(site.result());
  EXPECT_EQ(res["names"], Json::parse(R"(["A", "B"])"));
  EXPECT_EQ(res["values"]["A"].size(), 3u);
  EXPECT_EQ(res["values"]["B"].size(), 3u);
  EXPECT_EQ(res["values"]["A"]["https://site.test/2"], "x");
  EXPECT_EQ(res["meta"]["B"]["input"], "meta");
  EXPECT_EQ(res["meta"]["A"]["input"], "text");
  // The model input: a meta prompt ends after the H1 line; a text prompt has its page text.
  bool meta_seen = false;
  for (const auto& r : s.requests("/api/chat")) {
    const std::string user = Json::parse(r.body)["messages"][1]["content"];
    // Requests may arrive in a different order from the pages, so the one for the first page is
    // looked up by its URL line.
    if (user.find("URL: https://site.test/1\n") == std::string::npos) continue;
    EXPECT_EQ(user, "Instruction: Say B\n\nURL: https://site.test/1\nTitle: one\nMeta description: \nH1: \n");
    meta_seen = true;
  }
  // Without this the loop would pass even if no request for the first page had been seen.
  EXPECT_TRUE(meta_seen);
  for (const auto& r : oa.requests("/v1/chat/completions")) {
    const std::string user = Json::parse(r.body)["messages"][1]["content"];
    if (user.find("URL: https://site.test/1\n") == std::string::npos) continue;
    EXPECT_EQ(user,
              "Instruction: Say A\n\nURL: https://site.test/1\nTitle: one\nMeta description: \nH1: \n\nPage "
              "text:\nAbout one");
  }
  // python3's own reader takes the result file.
  core::process::Options py_run;
  // Another JSON parser must accept the file too. It prints the number of answers under A, one for
  // each of the three pages.
  py_run.argv = {"python3", "-c", "import json,sys; d=json.load(open(sys.argv[1])); print(len(d['values']['A']))",
                 (site.run / "prompts.json").string()};
  py_run.timeout = 60;
  auto py = core::process::run(py_run);
  EXPECT_EQ(py.code, 0) << py.err;
  EXPECT_EQ(core::text::strip(py.out), "3");
}

TEST(Run, FourWorkersWithAnOnlinePromptOneWhenAllAreLocal) {
  for (bool online : {false, true}) {
    SCOPED_TRACE(online ? "one online prompt" : "all local");
    ModelStandIn s(Json::parse(R"({"/api/chat": {"delay": 150, "body": {"message": {"content": "a"}}},
        "/v1/chat/completions": {"delay": 150, "body": {"choices": [{"message": {"content": "b"}}]}}})"));
    Site site;
    // Eight pages give 16 jobs with the two local prompts and 24 with the online one added, plenty
    // for requests to overlap during the 150 delay.
    for (int i = 0; i < 8; ++i) site.pages.push_back({"https://site.test/" + std::to_string(i), page("p")});
    Json list = Json::array({prompt("L", "ollama"), prompt("M", "ollama")});
    if (online) list.push_back(prompt("O", "openai"));
    site.prompts(list);
    site.keys = {{"vekra-openai-key", "ok"}};
    vekra_test::OutCapture out;
    vp::run(site.services(s.base()), {site.run.string(), {}, 0, ""});
    if (online) {
      // How many requests overlap depends on timing, so the online case only asks for more than
      // one and at most four. A single worker cannot overlap itself, hence the exact 1 below.
      EXPECT_GT(s.peak(), 1);
      EXPECT_LE(s.peak(), 4);
    } else {
      EXPECT_EQ(s.peak(), 1);
    }
  }
}

TEST(Run, TheStopRuleFiresOnlyBeforeTheFirstAnswer) {
  Site site;
  // Twelve pages and one local prompt mean twelve jobs on one worker, so requests go out one after
  // another and the order of replies is certain.
  for (int i = 0; i < 12; ++i) site.pages.push_back({"https://site.test/" + std::to_string(i), page("p")});
  site.prompts(Json::array({prompt("A", "ollama")}));
  // An earlier result file stays byte for byte when the run stops.
  const std::string earlier = R"({"names": ["A"], "values": {"A": {"u": "old"}}, "meta": {}})";
  core::fs::write_atomic(site.run / "prompts.json", earlier);
  {
    ModelStandIn s(Json::parse(R"({"/api/chat": {"status": 500, "body": "overloaded"}})"));
    vekra_test::OutCapture out;
    // With no answer stored, the errors reach the stop limit, and the message carries the last of
    // them.
    EXPECT_EQ(stop_of(site.services(s.base()), {site.run.string(), {}, 0, ""}),
              "stopped: Ollama on this computer answered 500: overloaded");
    EXPECT_EQ(site.result(), earlier);
    EXPECT_LT(s.requests("/api/chat").size(), 12u);  // the jobs left were dropped
    // A stopped run throws before the summary is printed, so only progress lines may appear.
    for (const auto& l : core::text::splitlines(out.text())) EXPECT_TRUE(l.starts_with("@AI")) << l;
  }
  {
    // One answer first: eleven errors later the run still ends normally.
    ModelStandIn s(Json::parse(R"({"/api/chat": [{"body": {"message": {"content": "yes"}}},
                                                 {"status": 500, "body": "overloaded"}]})"));
    vekra_test::OutCapture out;
    // The first reply is stored before the first failure because there is only one worker. From
    // then on the stop rule cannot fire, and the other eleven jobs each add an error.
    EXPECT_EQ(stop_of(site.services(s.base()), {site.run.string(), {}, 0, ""}), "(no stop)");
    const Json summary = Json::parse(core::text::splitlines(out.text()).back());
    EXPECT_EQ(summary["answers"], 1);
    EXPECT_EQ(summary["errors"], 11);
    EXPECT_EQ(summary["first_error"], "Ollama on this computer answered 500: overloaded");
  }
}

TEST(Run, AnswersOfOtherPromptsAreKeptAcrossRuns) {
  ModelStandIn s(Json::parse(R"({"/api/chat": {"body": {"message": {"content": "first"}}}})"));
  Site site;
  site.pages = {{"https://site.test/a", page("a")}, {"https://site.test/b", page("b")}};
  site.prompts(Json::array({prompt("A", "ollama"), prompt("B", "ollama")}));
  {
    vekra_test::OutCapture out;
    vp::run(site.services(s.base()), {site.run.string(), {}, 100, ""});
  }
  // A different answer text shows which run an entry in the result file came from.
  ModelStandIn s2(Json::parse(R"({"/api/chat": {"body": {"message": {"content": "second"}}}})"));
  {
    vekra_test::OutCapture out;
    // The unknown name is passed over because A matches. The limit of 1 leaves only page a.
    vp::run(site.services(s2.base()), {site.run.string(), {"A", "nobody"}, 1, ""});
  }
  Json res = Json::parse(site.result());
  EXPECT_EQ(res["names"], Json::parse(R"(["A", "B"])"));
  // A's earlier answers are replaced as a whole: the "first" for page b is gone although this run
  // did not ask about b.
  EXPECT_EQ(res["values"]["A"], Json::parse(R"({"https://site.test/a": "second"})"));
  EXPECT_EQ(res["values"]["B"].size(), 2u);
  // B deleted from the saved prompts: gone from names, its answers kept.
  site.prompts(Json::array({prompt("A", "ollama")}));
  {
    vekra_test::OutCapture out;
    // The limit counts pages after the filter, so page b is asked although it comes second in the
    // walk.
    vp::run(site.services(s2.base()), {site.run.string(), {}, 1, "/b$"});
  }
  res = Json::parse(site.result());
  EXPECT_EQ(res["names"], Json::parse(R"(["A"])"));
  EXPECT_EQ(res["values"]["A"], Json::parse(R"({"https://site.test/b": "second"})"));
  // B keeps both answers from the first run, even though it is no longer saved and so no longer
  // listed in names.
  EXPECT_EQ(res["values"]["B"].size(), 2u);
  EXPECT_TRUE(res["meta"].contains("B"));
}

TEST(Run, RefusalsBeforeAnyPageIsRead) {
  ModelStandIn s(Json::object());
  Site site;
  site.pages = {{"https://site.test/", page("p")}};
  struct Case {
    const char* name;
    Json prompts;
    std::string only;
    std::string want;
  };
  // In the Gemini case a local prompt comes first. It must not be asked either, since keys are
  // checked for all chosen prompts before the work starts.
  const Case cases[] = {
      {"no saved prompt", Json::array(), "", vp::NO_PROMPT},
      {"a Gemini prompt without its key", Json::array({prompt("A", "ollama"), prompt("G", "gemini")}), "",
       "no Google Gemini key: add it in Settings, Connections"},
      {"an Anthropic prompt without its key", Json::array({prompt("C", "anthropic")}), "",
       "no Anthropic key: add it in Settings, Connections"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.prompts(c.prompts);
    vekra_test::OutCapture out;
    EXPECT_EQ(stop_of(site.services(s.base()), {site.run.string(), {}, 100, c.only}), c.want);
    // Not even the opening progress line with zero may be printed on a refusal.
    EXPECT_EQ(out.text(), "");
  }
  site.prompts(Json::array({prompt("A", "ollama")}));
  vekra_test::OutCapture out;
  // The end of this message comes from the regex engine, so the test only asks that the run was
  // refused.
  EXPECT_NE(stop_of(site.services(s.base()), {site.run.string(), {}, 100, "(unclosed"}), "(no stop)");
  // The count covers all the runs above, because every services() call shares the same counter.
  EXPECT_EQ(*site.walks, 0);
  EXPECT_TRUE(s.requests().empty());
  EXPECT_FALSE(fs::exists(site.run / "prompts.json"));
}

// With no jobs the walk is skipped and no model is asked, yet the run goes through to its end: the
// old answer is cleared, the file is written and the summary printed.
TEST(Run, NoStoredPagesStillWritesTheClearedResult) {
  ModelStandIn s(Json::object());
  Site site;
  site.prompts(Json::array({prompt("A", "ollama")}));
  core::fs::write_atomic(site.run / "prompts.json", R"({"names": ["A"], "values": {"A": {"u": "old"}}, "meta": {}})");
  vekra_test::OutCapture out;
  vp::run(site.services(s.base()), {site.run.string(), {}, 100, ""});
  const auto lines = core::text::splitlines(out.text());
  // Exactly the opening progress line and the summary, as there is no finished job to report
  // between them.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "@AI\t0\t0");
  const Json summary = Json::parse(lines[1]);
  EXPECT_EQ(summary["pages"], 0);
  EXPECT_EQ(summary["asked"], 0);
  EXPECT_EQ(Json::parse(site.result())["values"]["A"], Json::object());
}

TEST(Run, LongAnswersAreCutAndEmptyOnesCount) {
  // Longer than the cap, so the stored text has to shrink from 3000 to 2000 characters.
  const std::string long_answer(3000, 'x');
  // The replies are given in sequence. The only prompt is local, so one worker asks in page order:
  // page 1 gets the long answer and page 2 the empty one.
  ModelStandIn s(Json{{"/api/chat", Json::array({Json{{"body", Json{{"message", Json{{"content", long_answer}}}}}},
                                                 Json{{"body", Json{{"message", Json{{"content", ""}}}}}}})}});
  Site site;
  site.pages = {{"https://site.test/1", page("1")}, {"https://site.test/2", page("2")}};
  site.prompts(Json::array({prompt("A", "ollama")}));
  vekra_test::OutCapture out;
  vp::run(site.services(s.base()), {site.run.string(), {}, 0, ""});
  const Json res = Json::parse(site.result());
  EXPECT_EQ(res["values"]["A"]["https://site.test/1"].get<std::string>().size(), 2000u);
  EXPECT_EQ(res["values"]["A"]["https://site.test/2"], "");
  // An empty answer is still an answer: it is stored and counted, not reported as an error.
  EXPECT_EQ(Json::parse(core::text::splitlines(out.text()).back())["answers"], 2);
}

TEST(Args, NamesAndCommandLine) {
  EXPECT_EQ(vp::name_list("a,,b,"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(vp::name_list("a, b"), (std::vector<std::string>{"a", " b"}));
  EXPECT_TRUE(vp::name_list("").empty());
  vp::Args a;
  a.cmd = "run";
  // A folder starting with a dash could be taken for an option; the round trip below shows that it
  // comes back as the run folder.
  a.run = "-odd/run";
  a.names = "A,B";
  // Zero differs from the default of 100, so a limit lost on the way would show up in the
  // comparison.
  a.limit = 0;
  a.only = "/blog/";
  EXPECT_EQ(vp::Args::from_argv(a.to_argv()), a);
  // "list" is not among the accepted commands, and the next line gives a limit that is not a
  // number. Both must be refused as usage errors while parsing.
  EXPECT_THROW(vp::Args::from_argv({"list"}), core::UsageError);
  EXPECT_THROW(vp::Args::from_argv({"run", "r", "--limit", "x"}), core::UsageError);
}

}  // namespace
