// Answers (recorded, local, with the user's key), the schema check,
// embeddings, similarity and question keys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "core/fs.h"
#include "core/process.h"
#include "tests/support/test_env.h"
#include "vekra_reader/testdata/standin.h"
#include "vekra_reader/vekra_reader.h"
#include "vekra_secrets/vekra_secrets.h"

namespace vekra_reader {
namespace {

namespace fs = std::filesystem;
using vekra_reader_test::ModelStandIn;

const Json SCHEMA = Json::parse(R"({"type": "object",
  "properties": {"applies": {"type": "boolean"}, "problem": {"type": "boolean"},
                 "why": {"type": "string"}, "quote": {"type": "string"}},
  "required": ["applies", "problem", "why"]})");

vekra_reader::Setup test_setup(Stop& stop, const std::string& base) {
  RamProbes ram;
  ram.posix = [] { return std::optional<std::pair<long long, long long>>({4096, 1'000'000}); };
  vekra_reader::Setup s = setup({}, stop, ram);
  s.OLLAMA = s.ANTHROPIC = base;
  s.secret = [](const std::string&) { return std::optional<std::string>(); };
  return s;
}

// ---- recorded answers ----

TEST(ReaderRecorded, FileNamesOfKeys) {
  const std::string key = key_of({"TE-016B", "/pricing"});
  struct Case {
    std::string key, file;
  } cases[] = {
      {key, key + ".json"},
      {"a b/c", "a_b_c.json"},
      {"a  -  b", "a_-_b.json"},
      {std::string(200, 'x'), std::string(150, 'x') + ".json"},
      {"../../etc/passwd", ".._.._etc_passwd.json"},
      {"caf\u00e9 \u00fcber", "caf_ber.json"},
      {"", ".json"},
  };
  for (const auto& c : cases) EXPECT_EQ(recorded_name(c.key), c.file) << c.key;
}

TEST(ReaderRecorded, StoredAnswersComeBackUncheckedAndBrokenFilesFail) {
  const fs::path dir = vekra_test::fresh_dir("recorded");
  const std::string key = key_of({"TE-016B", "/"});
  core::fs::write_atomic(dir / (key + ".json"), R"({"applies": true, "problem": false, "why": "a table"})");
  core::fs::write_atomic(dir / "list.json", "[1, 2]");
  core::fs::write_atomic(dir / "broken.json", "{\"applies\": tru");
  core::fs::write_atomic(dir / "latin1.json", "\"caf\xe9\"");
  Stop stop;
  vekra_reader::Setup s = test_setup(stop, "http://127.0.0.1:9");
  Reader r(s, {"recorded:" + dir.string(), {}, {}});
  EXPECT_EQ(r.describe(), "recorded answers (test)");
  EXPECT_EQ(*r.ask(key, "sys", "prompt", SCHEMA), (Json{{"applies", true}, {"problem", false}, {"why", "a table"}}));
  EXPECT_EQ(*r.ask("list", "", "", SCHEMA), Json::parse("[1, 2]")) << "no schema check on recorded answers";
  EXPECT_FALSE(r.ask("missing", "", "", SCHEMA));
  for (const char* bad : {"broken", "latin1"}) {
    try {
      r.ask(bad, "", "", SCHEMA);
      ADD_FAILURE() << bad << " was read";
    } catch (const core::Error& e) {
      EXPECT_EQ(e.kind(), "RecordedAnswerError");
      EXPECT_NE(std::string(e.what()).find((dir / (std::string(bad) + ".json")).string()), std::string::npos) << e.what();
    }
  }
  // An empty folder text reads from the current folder.
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  Reader cwd(s, {"recorded:", {}, {}});
  auto v = cwd.ask("list", "", "", SCHEMA);
  fs::current_path(here);
  EXPECT_EQ(v, Json::parse("[1, 2]"));
}

TEST(ReaderAnswers, NoModeAnswersNothingAndAsksNoOne) {
  ModelStandIn standin(Json{{"/api/tags", {{"body", {{"models", Json::array()}}}}}});
  Stop stop;
  vekra_reader::Setup s = test_setup(stop, standin.base());
  Reader r(s, {"", {}, {}});
  ASSERT_FALSE(r.mode);
  const auto before = standin.requests().size();
  EXPECT_FALSE(r.ask("x", "s", "p", SCHEMA));
  EXPECT_EQ(standin.requests().size(), before);
}

// ---- local answers ----

TEST(ReaderAnswers, TheLocalChatRequest) {
  struct Case {
    std::string model, tail;
  } cases[] = {
      {"qwen3:14b", R"(, "think": false})"},
      {"gemma3:27b", "}"},
      {"Qwen3:14b", "}"},
  };
  for (const auto& c : cases) {
    ModelStandIn standin(Json{{"/api/chat", {{"body", {{"message", {{"content", R"({"applies": false})"}}}}}}}});
    Stop stop;
    vekra_reader::Setup s = test_setup(stop, standin.base());
    Reader r(s, {"none", {}, {}});
    r.mode = "local";
    r.model = c.model;
    auto v = r.ask("ignored", "Judge.", "Is it caf\u00e9?", Json{{"type", "object"}});
    EXPECT_EQ(v, (Json{{"applies", false}})) << c.model;
    auto sent = standin.requests("/api/chat");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"model": ")" + c.model +
                                R"(", "stream": false, "keep_alive": "5m", "format": {"type": "object"}, )"
                                R"("options": {"temperature": 0, "num_ctx": 8192}, "messages": [{"role": "system", )"
                                R"("content": "Judge."}, {"role": "user", "content": "Is it caf\u00e9?"}])" +
                                c.tail);
  }
}

// One stand-in answer and the answer `ask` makes of it.
struct ReplyCase {
  const char* what;
  Json step;
  std::optional<Json> answer;
};

TEST(ReaderAnswers, LocalRepliesTakenAsTheyCome) {
  const ReplyCase cases[] = {
      {"an object", {{"body", {{"message", {{"content", " {\"applies\": true} \n"}}}}}}, Json{{"applies", true}}},
      {"any JSON, unchecked", {{"body", {{"message", {{"content", "[3]"}}}}}}, Json::parse("[3]")},
      {"a sentence before the object", {{"body", {{"message", {{"content", "Sure: {\"applies\": true}"}}}}}}, {}},
      {"no message", {{"body", {{"done", true}}}}, {}},
      {"content not a text", {{"body", {{"message", {{"content", 5}}}}}}, {}},
      {"an empty reply", {{"body", Json::object()}}, {}},
      {"model not installed", {{"status", 404}, {"body", {{"error", "model 'x' not found"}}}}, {}},
      {"a reset", {{"reset", true}}, {}},
  };
  for (const auto& c : cases) {
    ModelStandIn standin(Json{{"/api/chat", c.step}});
    Stop stop;
    vekra_reader::Setup s = test_setup(stop, standin.base());
    Reader r(s, {"none", {}, {}});
    r.mode = "local";
    r.model = "gemma3:27b";
    EXPECT_EQ(r.ask("k", "s", "p", SCHEMA), c.answer) << c.what;
    EXPECT_FALSE(r.stalled) << c.what;
  }
}

// ---- answers with the user's key ----

Json message_reply(std::vector<Json> blocks) { return {{"id", "msg_1"}, {"content", blocks}}; }
Json text_block(const std::string& t) { return {{"type", "text"}, {"text", t}}; }

TEST(ReaderAnswers, KeyRepliesCutToTheBracesAndChecked) {
  const ReplyCase cases[] = {
      {"sentences around the object",
       {{"body", message_reply({text_block("Here it is: {\"applies\": true, \"problem\": false, \"why\": \"dated\"} Done.")})}},
       Json{{"applies", true}, {"problem", false}, {"why", "dated"}}},
      {"text blocks joined, other blocks skipped",
       {{"body", message_reply({text_block("{\"applies\": true, "), {{"type", "tool_use"}, {"text", "zzz"}},
                                {{"text", "no type"}}, text_block("\"problem\": true, \"why\": \"w\", \"extra\": 1}")})}},
       Json{{"applies", true}, {"problem", true}, {"why", "w"}, {"extra", 1}}},
      {"two objects with words between",
       {{"body", message_reply({text_block("{\"applies\": true} and {\"problem\": false}")})}}, {}},
      {"no why", {{"body", message_reply({text_block("{\"applies\": true, \"problem\": false}")})}}, {}},
      {"applies as a text",
       {{"body", message_reply({text_block("{\"applies\": \"yes\", \"problem\": false, \"why\": \"w\"}")})}}, {}},
      {"no braces", {{"body", message_reply({text_block("I cannot tell.")})}}, {}},
      {"a closing brace before the opening one", {{"body", message_reply({text_block("} or {")})}}, {}},
      {"a refused key", {{"status", 401}, {"body", {{"type", "error"}}}}, {}},
      {"an overloaded service", {{"status", 529}, {"body", "overloaded"}}, {}},
      {"a reset", {{"reset", true}}, {}},
      {"no content list", {{"body", {{"content", "text"}}}}, {}},
  };
  const std::string key = "sk-ant-test-0123456789";
  for (const auto& c : cases) {
    ModelStandIn standin(Json{{"/v1/messages", c.step}});
    Stop stop;
    vekra_reader::Setup s = test_setup(stop, standin.base());
    s.secret = [&](const std::string&) { return std::optional<std::string>(key); };
    Reader r(s, {"key", {}, {}});
    ASSERT_EQ(r.mode, "key");
    EXPECT_EQ(r.ask("ignored", "Judge.", "The excerpt.", SCHEMA), c.answer) << c.what;
    auto sent = standin.requests("/v1/messages");
    ASSERT_EQ(sent.size(), 1u) << c.what << ": one attempt";
    EXPECT_EQ(sent[0].headers.get("x-api-key"), key);
    EXPECT_EQ(sent[0].target.find(key), std::string::npos);
    EXPECT_EQ(sent[0].body.find(key), std::string::npos);
    EXPECT_EQ(sent[0].headers.get("anthropic-version"), "2023-06-01");
  }
}

TEST(ReaderAnswers, TheKeyRequestBody) {
  ModelStandIn standin(Json{{"/v1/messages", {{"body", message_reply({text_block("{}")})}}}});
  Stop stop;
  vekra_reader::Setup s = test_setup(stop, standin.base());
  s.secret = [](const std::string&) { return std::optional<std::string>("k"); };
  Reader r(s, {"key", {}, {}});
  r.ask("q", "Judge.", "Is it caf\u00e9?", Json{{"required", {"why"}}, {"title", "\u00fc"}});
  auto sent = standin.requests("/v1/messages");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(core::json::parse(sent[0].body),
            (Json{{"model", "claude-sonnet-5-5"},
                  {"max_tokens", 2000},
                  {"system", "Judge.\nAnswer with JSON only, following this schema: {\"required\": [\"why\"], "
                             "\"title\": \"\\u00fc\"}"},
                  {"messages", {{{"role", "user"}, {"content", "Is it caf\u00e9?"}}}}}));
  // Key mode never looks at the stop or the budget.
  stop.asked = true;
  r.ask("q", "s", "p", SCHEMA);
  EXPECT_EQ(standin.requests("/v1/messages").size(), 2u);
}

TEST(ReaderAnswers, FollowsChecksRequiredMembersAndSimpleTypes) {
  auto schema = [](const char* type) {
    return Json{{"properties", {{"v", {{"type", type}}}}}, {"required", {"v"}}};
  };
  struct Case {
    const char* data;
    Json schema;
    bool follows;
  } cases[] = {
      {R"({"v": 3})", schema("integer"), true},
      {R"({"v": 3.0})", schema("integer"), false},
      {R"({"v": 3e0})", schema("integer"), false},
      {R"({"v": true})", schema("integer"), false},
      {R"({"v": 3})", schema("number"), true},
      {R"({"v": 3.5})", schema("number"), true},
      {R"({"v": false})", schema("number"), false},
      {R"({"v": 1})", schema("string"), false},
      {R"({"v": "x"})", schema("string"), true},
      {R"({"v": [1]})", schema("array"), true},
      {R"({"v": {}})", schema("object"), true},
      {R"({"v": null})", schema("boolean"), false},
      {R"({"v": null})", schema("null"), true},
      {R"({"w": 1})", schema("string"), false},
      {R"({"v": 1})", Json{{"properties", {{"v", {{"type", {"string", "number"}}}}}}}, true},
      {R"({"v": 1})", Json{{"properties", {{"v", "string"}}}}, true},
      {R"({"v": 1})", Json{{"required", "v"}}, true},
      {"[1, 2]", Json::object(), false},
      {R"("text")", Json::object(), false},
  };
  for (const auto& c : cases) {
    Json data = Json::parse(c.data);
    auto r = _follows(data, c.schema);
    EXPECT_EQ(r.has_value(), c.follows) << c.data << " against " << c.schema.dump();
    if (r) {
      EXPECT_EQ(*r, data);
    }
  }
}

// ---- embeddings ----

TEST(ReaderEmbed, BatchesOfThirtyTwoAndAFailedBatchDropsAll) {
  auto vectors = [](int n) {
    Json e = Json::array();
    for (int i = 0; i < n; ++i) e.push_back({1.0, static_cast<double>(i)});
    return Json{{"embeddings", e}};
  };
  std::vector<std::string> texts;
  for (int i = 0; i < 70; ++i) texts.push_back("text " + std::to_string(i));
  texts[40] = std::string(10000, 'a');
  {
    ModelStandIn standin(Json{{"/api/embed", {{{"body", vectors(32)}}, {{"body", vectors(32)}}, {{"body", vectors(5)}}}}});
    Stop stop;
    vekra_reader::Setup s = test_setup(stop, standin.base());
    Reader r(s, {"none", {}, {}});
    r.embed_model = "nomic-embed-text";
    auto got = r.embed(texts);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 69u) << "a short reply is taken as it is";
    EXPECT_EQ(std::get<Vector>((*got)[33]), (Vector{1.0, 1.0}));
    auto sent = standin.requests("/api/embed");
    ASSERT_EQ(sent.size(), 3u);
    std::vector<size_t> sizes;
    for (const auto& q : sent) sizes.push_back(core::json::parse(q.body)["input"].size());
    EXPECT_EQ(sizes, (std::vector<size_t>{32, 32, 6}));
    auto second = core::json::parse(sent[1].body);
    EXPECT_EQ(second["model"], "nomic-embed-text");
    EXPECT_EQ(second["input"][8].get<std::string>().size(), 6000u);
    EXPECT_EQ(second["keep_alive"], "5m");
  }
  {
    ModelStandIn standin(Json{{"/api/embed", {{{"body", vectors(32)}}, {{"status", 500}}, {{"body", vectors(6)}}}}});
    Stop stop;
    vekra_reader::Setup s = test_setup(stop, standin.base());
    Reader r(s, {"none", {}, {}});
    r.embed_model = "nomic-embed-text";
    EXPECT_FALSE(r.embed(texts));
    EXPECT_EQ(standin.requests("/api/embed").size(), 2u);
  }
}

TEST(ReaderEmbed, EmptyRecordedAndModelLessReaders) {
  Stop stop;
  vekra_reader::Setup s = test_setup(stop, "http://127.0.0.1:9");
  Reader none(s, {"none", {}, {}});
  EXPECT_EQ(none.embed({})->size(), 0u);
  EXPECT_FALSE(none.embed({"a text"}));
  Reader rec(s, {"recorded:x", {}, {}});
  const std::string long_text = std::string(9000, 'b') + " tail";
  auto bags = rec.embed({"one two three three", long_text});
  ASSERT_TRUE(bags);
  EXPECT_EQ(std::get<Bag>((*bags)[0]), (Bag{{"one", 1}, {"two", 1}, {"three", 2}}));
  EXPECT_EQ(std::get<Bag>((*bags)[1]), (Bag{{std::string(9000, 'b'), 1}, {"tail", 1}})) << "bags use the whole text";
  // Replies that carry no usable vectors.
  for (const Json& body : {Json{{"embeddings", {"x"}}}, Json{{"vectors", Json::array()}}, Json::object()}) {
    ModelStandIn standin(Json{{"/api/embed", {{"body", body}}}});
    vekra_reader::Setup s2 = test_setup(stop, standin.base());
    Reader r(s2, {"none", {}, {}});
    r.embed_model = "e";
    EXPECT_FALSE(r.embed({"t"})) << body.dump();
  }
}

TEST(ReaderEmbed, BagsOfWords) {
  struct Case {
    const char* text;
    Bag bag;
  } cases[] = {
      {"Hello, HELLO world_wide is a1b2", {{"hello", 2}, {"world", 1}, {"wide", 1}, {"a1b2", 1}}},
      {"\u041f\u0420\u0418\u0412\u0415\u0422 \u043c\u0438\u0440 \u043f\u0440\u0438\u0432\u0435\u0442",
       {{"\u043f\u0440\u0438\u0432\u0435\u0442", 2}, {"\u043c\u0438\u0440", 1}}},
      {"\u0391\u0398\u0397\u039d\u0391 \u00c9T\u00c9 caf\u00e9", {{"\u03b1\u03b8\u03b7\u03bd\u03b1", 1}, {"\u00e9t\u00e9", 1}, {"caf\u00e9", 1}}},
      {"a an ok -- __ 12", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(_bag(c.text), c.bag) << c.text;
}

TEST(ReaderEmbed, CosineOfVectorsAndBags) {
  struct Case {
    Embedding a, b;
    double want;
  } cases[] = {
      {Vector{3, 4}, Vector{3, 4}, 1.0},
      {Vector{1, 0}, Vector{0, 2}, 0.0},
      {Vector{1, 2}, Vector{0, 0}, 0.0},
      {Vector{}, Vector{1}, 0.0},
      {Vector{1, 0}, Vector{1, 0, 5}, 1 / std::sqrt(26.0)},
      {Bag{{"tea", 1}}, Bag{{"cup", 2}}, 0.0},
      {Bag{{"tea", 1}}, Bag{}, 0.0},
      {Bag{{"tea", 2}, {"cup", 1}}, Bag{{"cup", 1}, {"tea", 2}}, 1.0},
      {Bag{{"tea", 1}, {"cup", 1}}, Bag{{"tea", 1}}, 1 / std::sqrt(2.0)},
      {Bag{{"tea", 1}}, Vector{1}, 0.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(cosine(c.a, c.b), c.want, 1e-12);
}

TEST(ReaderEmbed, QuestionKeys) {
  EXPECT_EQ(key_of({"abc"}), "abc-a9993e364706");
  EXPECT_EQ(key_of(std::vector<std::string>{}), "-da39a3ee5e6b");
  // The parts joined by "|" before the digest: ("a|b") differs from ("a", "b")
  // only in the first part written in front.
  EXPECT_EQ(key_of({"a", "b"}).substr(2), key_of({"a|b"}).substr(4));
  const std::string k = key_of({"TE-016B", "/caf\u00e9"});
  EXPECT_EQ(k.rfind("TE-016B-", 0), 0u);
  EXPECT_EQ(k.size(), 8u + 12u);
  EXPECT_EQ(recorded_name(k), k + ".json");
}

// ---- the reader in a program of its own ----

struct Ran {
  int code;
  std::string out, err;
};

Ran run_driver(const std::vector<std::string>& args, std::map<std::string, std::optional<std::string>> env) {
  core::process::Options o;
  o.argv = {VEKRA_READER_DRIVER};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  env.try_emplace("VEKRA_READER", std::nullopt);
  o.env = env;
  o.timeout = 60;
  auto r = core::process::run(o);
  return {r.code, r.out, r.err};
}

TEST(ReaderProgram, RecordedAnswersAndARefusedBudget) {
  const fs::path dir = vekra_test::fresh_dir("recorded-run");
  core::fs::write_atomic(dir / "TE-016B-0123456789ab.json", R"({"applies": true, "why": "w"})");
  auto r = run_driver({"ask", "TE-016B-0123456789ab", "p"}, {{"VEKRA_READER", "recorded:" + dir.string()}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "describe: recorded answers (test)\n@ASKING\nanswer: {\"applies\": true, \"why\": \"w\"}\nstalled: none\n"
            "why_not: an AI reader (none: Ollama is not running on this computer: start it with one of these models: "
            "qwen3.5:9b, qwen3:32b-q8_0, qwen3:14b, gemma3:27b (for example: ollama pull qwen3.5:9b), or name an "
            "installed one in VEKRA_READER_MODEL; the reader never uses the Ask key)\n");

  auto bad = run_driver({"ask", "k", "p"}, {{"VEKRA_READER", "none"}, {"VEKRA_READER_BUDGET", "nan"}});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err, "VEKRA_READER_BUDGET is 'nan', which is not a finite number: set it to the AI reader's seconds "
                     "for one crawl (1200 by default), or unset it.\n");
}

TEST(ReaderProgram, SigtermEndsTheRequestInFlight) {
  ModelStandIn standin(Json{{"/api/tags", {{"body", {{"models", {{{"name", "qwen3:14b"}, {"size", 1}}}}}}}},
                            {"/api/chat", {{"hang", true}}}});
  core::process::Options o;
  o.argv = {VEKRA_READER_DRIVER, "ask", "k", "p"};
  o.env = {{"VEKRA_READER", std::nullopt}, {"VEKRA_READER_MAX_GB", "1"}, {"VEKRA_TEST_READER_BASE", standin.base()}};
  o.stderr_to = core::process::Stream::Inherit;
  core::process::Child child(o);
  std::string line, out;
  while (child.read_line(line, 30) == core::process::Child::Read::Line) {
    out += line + "\n";
    if (line == "@ASKING") break;
  }
  ASSERT_EQ(out, "describe: the local model qwen3:14b on this computer\n@ASKING\n");
  // Terminated once the question is on its way.
  for (int i = 0; i < 500 && standin.requests("/api/chat").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(standin.requests("/api/chat").size(), 1u);
  child.terminate();
  while (auto l = child.next_line()) out += *l + "\n";
  EXPECT_EQ(child.wait(), 0);
  EXPECT_NE(out.find("answer: none\nstalled: by the user\n"
                     "why_not: an AI reader (stopped: by the user; run AI review again to continue)\n"),
            std::string::npos)
      << out;
}

bool vekra_secrets_set(const std::string& key) {
  return vekra_secrets::secret_set(std::string(KEY_ITEM), key, "Vekra AI reader key");
}

TEST(ReaderProgram, TheKeyStaysInItsHeader) {
  const std::string key = "sk-ant-api03-secret-do-not-show";
  ::setenv("VEKRA_SECRETS_FILE", "1", 1);
  ASSERT_TRUE(vekra_secrets_set(key));
  for (const Json& step : {Json{{"body", message_reply({text_block("{\"applies\": false, \"why\": \"none\"}")})}},
                           Json{{"status", 401}, {"body", {{"error", {{"message", "invalid x-api-key"}}}}}},
                           Json{{"reset", true}}}) {
    ModelStandIn standin(Json{{"/v1/messages", step}});
    auto r = run_driver({"ask", "k", "the excerpt"},
                        {{"VEKRA_READER", "key"}, {"VEKRA_TEST_READER_BASE", standin.base()}, {"VEKRA_SECRETS_FILE", "1"}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("describe: claude-sonnet-5-5 with your own reader key", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find(key), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(key), std::string::npos) << r.err;
    auto sent = standin.requests("/v1/messages");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].headers.get("x-api-key"), key);
    EXPECT_EQ(sent[0].target, "/v1/messages");
  }
  ::unsetenv("VEKRA_SECRETS_FILE");
}

}  // namespace
}  // namespace vekra_reader
