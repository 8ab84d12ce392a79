// The reader's set-up, its choice of reader, its gateway to the local server
// and its status texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "core/time.h"
#include "vekra_reader/testdata/standin.h"
#include "vekra_reader/vekra_reader.h"

namespace vekra_reader {
namespace {

using vekra_reader_test::ModelStandIn;

// Reports memory as a count of 4096-byte pages, dropping any part page: 16e9 bytes are exactly
// 3,906,250 pages. `calls`, when given, counts the probes; the lambda keeps the pointer, so the
// counter must outlive the returned probes.
RamProbes fixed_ram(double bytes, int* calls = nullptr) {
  RamProbes p;
  p.posix = [=]() -> std::optional<std::pair<long long, long long>> {
    if (calls) ++*calls;
    return std::pair<long long, long long>{4096, static_cast<long long>(bytes / 4096)};
  };
  return p;
}

// A set-up against the stand-in, with no secret store.
vekra_reader::Setup test_setup(Stop& stop, const std::string& base, double max_bytes = 8e9) {
  // Memory is fixed at 16e9 bytes so that the limits do not depend on the machine running the
  // test. The fields changed below replace what `setup` worked out.
  vekra_reader::Setup s = setup({}, stop, fixed_ram(16e9));
  // Both services point to the same base, so neither the local nor the key reader can reach a real
  // server from these tests.
  s.OLLAMA = s.ANTHROPIC = base;
  s.MAX_BYTES = max_bytes;
  s.secret = [](const std::string&) { return std::optional<std::string>(); };
  return s;
}

Json listing(std::initializer_list<std::pair<const char*, Json>> models) {
  Json list = Json::array();
  for (const auto& [name, size] : models) {
    Json m = {{"name", name}};
    // A null size leaves the field out altogether, which is how a case describes a model of
    // unknown size.
    if (!size.is_null()) m["size"] = size;
    list.push_back(m);
  }
  return {{"models", list}};
}

TEST(ReaderSetup, BudgetAndMemoryLimitFromTheEnvironment) {
  Stop stop;
  struct Case {
    std::optional<std::string> budget, max_gb;
    double want_budget, want_max;
    // True where no usable memory limit is given, so the limit must come from the probe: a fifth
    // of 16e9 is 3.2e9. An empty text and "0" both count as no limit here, while "12.5" is taken
    // as 12.5e9 bytes and needs no probe.
    bool probes_ram;
  } cases[] = {
      {std::nullopt, std::nullopt, 1200, 3.2e9, true},
      {"90", "12.5", 90, 12.5e9, false},
      {" 30 ", "", 30, 3.2e9, true},
      {"1e3", "0", 1000, 3.2e9, true},
  };
  for (const auto& c : cases) {
    int calls = 0;
    vekra_reader::Setup s = setup({c.budget, c.max_gb, std::nullopt}, stop, fixed_ram(16e9, &calls));
    EXPECT_EQ(s.BUDGET, c.want_budget) << c.budget.value_or("unset");
    EXPECT_DOUBLE_EQ(s.MAX_BYTES, c.want_max) << c.max_gb.value_or("unset");
    // Catches both a probe made without need and a probe made twice.
    EXPECT_EQ(calls, c.probes_ram ? 1 : 0);
    EXPECT_EQ(s.STOP, &stop);
    EXPECT_EQ(s.OLLAMA, "http://127.0.0.1:11434");
    EXPECT_EQ(s.THIS, "this computer");
  }
}

// An empty budget is refused, although an empty memory limit is accepted in the test above. The
// base address must be plain http to this machine, with no user name in it.
TEST(ReaderSetup, RefusesValuesThatAreNoFiniteNumberNamingTheVariable) {
  Stop stop;
  struct Case {
    SetupEnv env;
    std::string names;
  } cases[] = {
      {{"", std::nullopt, std::nullopt}, "VEKRA_READER_BUDGET"},
      {{"soon", std::nullopt, std::nullopt}, "VEKRA_READER_BUDGET"},
      {{"nan", std::nullopt, std::nullopt}, "VEKRA_READER_BUDGET"},
      {{"inf", std::nullopt, std::nullopt}, "VEKRA_READER_BUDGET"},
      {{std::nullopt, "8GB", std::nullopt}, "VEKRA_READER_MAX_GB"},
      {{std::nullopt, "-inf", std::nullopt}, "VEKRA_READER_MAX_GB"},
      {{std::nullopt, std::nullopt, "http://example.com:8080"}, "VEKRA_TEST_READER_BASE"},
      {{std::nullopt, std::nullopt, "http://user@127.0.0.1:8080"}, "VEKRA_TEST_READER_BASE"},
      {{std::nullopt, std::nullopt, "https://127.0.0.1:8080"}, "VEKRA_TEST_READER_BASE"},
  };
  for (const auto& c : cases) {
    try {
      setup(c.env, stop, fixed_ram(16e9));
      // Reached only if `setup` did not throw, which is the failure this test looks for.
      ADD_FAILURE() << "accepted a bad " << c.names;
    } catch (const core::ExitRequest& e) {
      // `rfind` from position 0 is a test for a prefix: the message must open with the name of the
      // variable at fault.
      EXPECT_EQ(std::string(e.what()).rfind(c.names + " is ", 0), 0u) << e.what();
    }
  }
  // The accepted form: the closing slash is dropped, so that a path such as "/api/tags" can be
  // appended, and the one base replaces both addresses.
  vekra_reader::Setup s = setup({std::nullopt, std::nullopt, "http://127.0.0.1:8080/"}, stop, fixed_ram(16e9));
  EXPECT_EQ(s.OLLAMA, "http://127.0.0.1:8080");
  EXPECT_EQ(s.ANTHROPIC, "http://127.0.0.1:8080");
}

TEST(ReaderSetup, PhysicalMemoryFallsBackThroughTheWindowsCall) {
  RamProbes none;
  // A probe that runs but has no answer, which sends `_ram` on to the next source.
  none.posix = [] { return std::optional<std::pair<long long, long long>>(); };
  // 1000 whole pages come back as the same number of bytes, so exact comparison of the doubles is
  // sound.
  EXPECT_EQ(_ram(fixed_ram(4096.0 * 1000)), 4096.0 * 1000);
  EXPECT_EQ(_ram(none), RAM_FALLBACK);

  RamProbes win = none;
  std::uint32_t length = 0;
  // Records the length it was handed: the Windows call needs `dwLength` filled in by the caller,
  // and a fake that ignored it would not notice its absence.
  win.global_memory_status = [&](MEMORYSTATUSEX& st) {
    length = st.dwLength;
    // This is 2 to the power of 35, which a double holds exactly, so the result can be compared
    // without a tolerance.
    st.ullTotalPhys = 34'359'738'368ull;
    return true;
  };
  EXPECT_EQ(_ram(win), 34'359'738'368.0);
  EXPECT_EQ(length, 64u) << "the record's length is set before the call";

  // A call that reports failure and, below, one that throws must both end in the fallback, with no
  // exception leaving `_ram`.
  win.global_memory_status = [](MEMORYSTATUSEX&) { return false; };
  EXPECT_EQ(_ram(win), RAM_FALLBACK);
  win.global_memory_status = [](MEMORYSTATUSEX&) -> bool { throw std::runtime_error("no such call"); };
  EXPECT_EQ(_ram(win), RAM_FALLBACK);
  // The real memory size differs between machines, so only its sign can be checked.
  EXPECT_GT(_ram(RamProbes::system()), 0);
}

TEST(ReaderSetup, UnusableListingsAreNoAnswerAndLeaveTheSizes) {
  struct Case {
    const char* what;
    Json step;
  } cases[] = {
      {"models is an object", {{"body", {{"models", Json::object()}}}}},
      {"not JSON", {{"body", "<html>hello</html>"}}},
      {"no models", {{"body", {{"tags", Json::array()}}}}},
      {"an entry without a name", {{"body", {{"models", {{{"name", "a"}}, {{"size", 3}}}}}}}},
      {"a name that is a number", {{"body", {{"models", {{{"name", 7}}}}}}}},
      {"an entry that is a text", {{"body", {{"models", {"a"}}}}}},
      {"a 500 answer", {{"status", 500}, {"body", listing({{"a", 1}})}}},
      {"a reset", {{"reset", true}}},
  };
  for (const auto& c : cases) {
    ModelStandIn standin(Json{{"/api/tags", c.step}});
    Stop stop;
    vekra_reader::Setup s = test_setup(stop, standin.base());
    // A marker entry: it shows whether a failed listing cleared or changed the sizes. The entry
    // without a name follows a valid "a", so sizes stored while still reading the list would show
    // up here as well.
    s.SIZES["kept"] = 5;
    // Nothing is returned, as opposed to an empty list, which would mean a server with no models
    // installed.
    EXPECT_FALSE(_ollama_models(s)) << c.what;
    EXPECT_EQ(s.SIZES, (std::map<std::string, std::int64_t>{{"kept", 5}})) << c.what;
  }
}

TEST(ReaderSetup, ListingSizesAndADirectConnection) {
  // A proxy named by the environment is never used for the local server.
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  // The listing mixes a number, a text, a missing size and a boolean, and names "a" twice with
  // different sizes.
  ModelStandIn standin(Json{{"/api/tags", {{"body", listing({{"a", 12}, {"b", "big"}, {"c", Json()}, {"a", 4.5e9},
                                                         {"d", true}})}}}});
  Stop stop;
  vekra_reader::Setup s = test_setup(stop, standin.base());
  auto names = _ollama_models(s);
  ::unsetenv("http_proxy");
  ASSERT_TRUE(names);
  // Names keep the order of the listing, repeats included.
  EXPECT_EQ(*names, (std::vector<std::string>{"a", "b", "c", "a", "d"}));
  // The later size of "a" wins, 4.5e9 over 12. Sizes that are missing or not numbers are stored as
  // 0, and the boolean is not read as 1.
  EXPECT_EQ(s.SIZES, (std::map<std::string, std::int64_t>{{"a", 4'500'000'000}, {"b", 0}, {"c", 0}, {"d", 0}}));
  EXPECT_EQ(standin.requests("/api/tags").size(), 1u);

  // Nothing listening: nothing, quickly.
  s.OLLAMA = "http://127.0.0.1:9";
  // The address now has no listener, so the refused connection must come back as nothing and not
  // as an exception.
  EXPECT_FALSE(_ollama_models(s));
}

// One row of the table below: what the reader is given, then the fields it must end up with.
// Fields left as {} are expected to be unset or empty.
struct Choice {
  const char* what;
  ReaderEnv env;
  std::optional<Json> tags;  // the listing; none: nothing listens
  std::optional<std::string> secret;
  double max_bytes;
  // Expected fields.
  std::optional<std::string> mode, model, embed_model;
  // Order matters in the comparison. The gemma and mistral row expects gemma first although the
  // listing has mistral first, so this is not the order of the listing.
  std::vector<std::string> too_big;
  std::optional<std::string> key_problem;
  int listings;  // requests to /api/tags
};

TEST(ReaderChoice, FromTheEnvironmentTheListingAndTheKey) {
  const Json latest = listing({{"qwen3:14b:latest", 9'300'000'000}});
  const Json both = listing({{"qwen3:14b:latest", 9e9}, {"qwen3:14b", 9e9}});
  const Json two = listing({{"mistral:instruct", 4'100'000'000}, {"gemma3:27b", 17'000'000'000}});
  const Json llama = listing({{"llama3.1:8b", 4'900'000'000}, {"nomic-embed-text:latest", 270'000'000}});
  const std::string empty_key = "the keychain item vekra-reader-key is empty";
  // The three `env` values are the reader, the model and the embedding model. With a limit of 8e9,
  // gemma at 17e9 is too big and mistral at 4.1e9 is chosen. An unknown size passes even a limit
  // of 1, and a model named in `env` is used whatever the limit, though the listed ones are still
  // reported as too big.
  const Choice cases[] = {
      {"none", {"none", {}, {}}, two, {}, 8e9, {}, {}, {}, {}, {}, 0},
      {"recorded with no folder", {"recorded:", {}, {}}, two, {}, 8e9, "recorded", "recorded answers", "word counts", {}, {}, 0},
      {"off in capitals is the default", {"Off", {}, {}}, two, {}, 8e9, "local", "mistral:instruct", {}, {"gemma3:27b"}, {}, 1},
      {"off with a blank is the default", {" off", {}, {}}, two, {}, 8e9, "local", "mistral:instruct", {}, {"gemma3:27b"}, {}, 1},
      {"only the latest form", {}, latest, {}, 1e10, "local", "qwen3:14b:latest", {}, {}, {}, 1},
      {"both forms too big, plain first", {}, both, {}, 8e9, {}, {}, {}, {"qwen3:14b", "qwen3:14b:latest"}, {}, 1},
      {"no size fits any limit", {}, listing({{"gemma3:27b", Json()}}), {}, 1, "local", "gemma3:27b", {}, {}, {}, 1},
      {"a named model is used unchanged", {"", "tiny:1b", "my-embed"}, two, {}, 1, "local", "tiny:1b", "my-embed",
       {"gemma3:27b", "mistral:instruct"}, {}, 1},
      {"an empty key falls back to local", {"key", {}, {}}, llama, "", 8e9, "local", "llama3.1:8b",
       "nomic-embed-text:latest", {}, empty_key, 1},
      {"a usable key", {"key", {}, {}}, two, "sk-test", 8e9, "key", "claude-sonnet-5-5", {}, {}, {}, 1},
      {"a usable key and an embedding model", {"key", {}, {}}, llama, "sk-test", 8e9, "key", "claude-sonnet-5-5",
       "nomic-embed-text:latest", {}, {}, 1},
      {"the embedding variable with no server", {"", {}, "my-embed"}, std::nullopt, {}, 8e9, {}, {}, {}, {}, {}, 0},
      {"none of ours installed", {}, listing({{"phi3", 1}}), {}, 8e9, {}, {}, {}, {}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ModelStandIn standin(c.tags ? Json{{"/api/tags", {{"body", *c.tags}}}} : Json::object());
    Stop stop;
    vekra_reader::Setup s = test_setup(stop, c.tags ? standin.base() : "http://127.0.0.1:9", c.max_bytes);
    s.secret = [&](const std::string& item) {
      // Checks the name of the item asked for, in each case where the store is consulted at all.
      EXPECT_EQ(item, "vekra-reader-key");
      return c.secret;
    };
    Reader r(s, c.env);
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.model, c.model);
    EXPECT_EQ(r.embed_model, c.embed_model);
    EXPECT_EQ(r.too_big, c.too_big);
    EXPECT_EQ(r.key_problem, c.key_problem);
    // A single request must serve both the choice of the reader and that of the embedding model.
    EXPECT_EQ(static_cast<int>(standin.requests("/api/tags").size()), c.tags ? c.listings : 0);
    // Recorded answers are present in that mode, even with no folder given, and in no other.
    EXPECT_EQ(r.recorded.has_value(), c.mode == "recorded");
    if (r.mode == "key") {
      EXPECT_EQ(r.key, c.secret);
    }
  }
}

TEST(ReaderChoice, OffAndNoneAskNothingAndKeepEveryField) {
  ModelStandIn standin(Json{{"/api/tags", {{"body", listing({{"qwen3:14b", 1}})}}}});
  Stop stop;
  vekra_reader::Setup s = test_setup(stop, standin.base());
  bool asked_secret = false;
  s.secret = [&](const std::string&) {
    asked_secret = true;
    return std::optional<std::string>("sk");
  };
  // Both words win over a model and an embedding model that are named as well. They differ in
  // `off` alone, which the status texts use to tell a review that was not run from a reader that
  // is missing.
  for (const char* v : {"off", "none"}) {
    Reader r(s, {v, "m", "e"});
    EXPECT_EQ(r.off, std::string(v) == "off");
    EXPECT_FALSE(r.mode || r.model || r.embed_model || r.have || r.key || r.key_problem || r.stalled);
    EXPECT_FALSE(r.wants_key);
    EXPECT_TRUE(r.too_big.empty());
  }
  // Checked before the last part of the test, which does ask both the server and the store.
  EXPECT_TRUE(standin.requests().empty());
  EXPECT_FALSE(asked_secret);
  // A secret store that fails counts as an empty key.
  s.secret = [](const std::string&) -> std::optional<std::string> { throw std::runtime_error("locked"); };
  // The exception must not leave the constructor: the reader notes the problem and falls back to
  // the listed local model, whose size of 1 fits the limit.
  Reader r(s, {"key", {}, {}});
  EXPECT_EQ(r.key_problem, "the keychain item vekra-reader-key is empty");
  EXPECT_EQ(r.mode, "local");
}

// ---- the gateway, on a scripted transport and clock ----

struct Scripted {
  // Declared before `s`, which holds a pointer to it. The clock and transport below capture
  // `this`, so a Scripted must not be copied or moved while a reader uses it.
  Stop stop;
  vekra_reader::Setup s;
  // Only differences count: a request that starts at 1000 ends at 1002.5.
  double now = 1000;
  std::vector<core::http::Request> sent;
  // What the next request does: answer, or throw.
  std::function<core::http::Response(const core::http::Request&)> next;

  explicit Scripted(double budget = 1200) {
    s = setup({}, stop, fixed_ram(16e9));
    s.BUDGET = budget;
    s.clock = [this] { return now; };
    s.transport = [this](const core::http::Request& r) {
      // Stored before `next` runs, so a request that ends in an exception is still counted in
      // `sent`.
      sent.push_back(r);
      EXPECT_TRUE(stop.in_call.load()) << "in_call is up while a request is in flight";
      // Time passes before the answer or the exception, so each request costs 2.5 s however it
      // ends.
      now += 2.5;
      return next(r);
    };
    // The default ending, for tests that do not care what is answered.
    next = answer(200, R"({"ok": true})");
  }
  // The status and the body are copied into the returned function, so it can be kept and called
  // later.
  static std::function<core::http::Response(const core::http::Request&)> answer(int status, std::string body) {
    return [=](const core::http::Request&) {
      core::http::Response resp;
      resp.status = status;
      resp.body = body;
      return resp;
    };
  }
  // Only the pointer is captured, so `kind` must be a literal or a constant that lasts as long as
  // the function. The thrown `core::Error` is the type whose kind `_local` examines.
  static std::function<core::http::Response(const core::http::Request&)> fail(const char* kind) {
    return [=](const core::http::Request&) -> core::http::Response { throw core::Error(kind, "failed"); };
  }
};

TEST(ReaderLocal, WaitShrinksNearTheEndOfTheBudget) {
  struct Case {
    // With a budget of 1200, 1079 spent leaves 121 s, cut to the limit of 120; 1190 leaves 10;
    // 1198 leaves 2, raised to the least wait of 5.
    double spent, wait;
  } cases[] = {{0, 120}, {1079, 120}, {1190, 10}, {1198, 5}, {1199.9, 5}};
  for (const auto& c : cases) {
    Scripted t;
    // "none" makes a reader that asks nothing while being built, so `sent` holds only the requests
    // of the test itself. `_local` does not look at the mode and works all the same.
    Reader r(t.s, {"none", {}, {}});
    r.spent = c.spent;
    auto v = r._local("/api/chat", {{"model", "m"}});
    ASSERT_EQ(t.sent.size(), 1u);
    // Both time-outs take the same value, so neither the connection nor the reading can wait
    // longer than the other.
    EXPECT_EQ(t.sent[0].read_timeout, c.wait) << c.spent;
    EXPECT_EQ(t.sent[0].connect_timeout, c.wait) << c.spent;
    EXPECT_EQ(*v, (Json{{"ok", true}}));
    EXPECT_DOUBLE_EQ(r.spent, c.spent + 2.5);
    EXPECT_FALSE(r.stalled);
  }
}

TEST(ReaderLocal, TheRequestAsSent) {
  Scripted t;
  Reader r(t.s, {"none", {}, {}});
  r._local("/api/embed", {{"input", "caf\u00e9"}, {"n", 1}});
  ASSERT_EQ(t.sent.size(), 1u);
  const auto& q = t.sent[0];
  EXPECT_EQ(q.method, "POST");
  EXPECT_EQ(q.url, "http://127.0.0.1:11434/api/embed");
  // The raw string holds a backslash and "u00e9" as six plain characters: the accented letter is
  // sent escaped, which keeps the body in ASCII.
  EXPECT_EQ(q.body, R"({"input": "caf\u00e9", "n": 1})");
  EXPECT_EQ(q.headers.get("Content-Type"), "application/json");
  // Exactly one header is set by the gateway; a second one would fail here.
  EXPECT_EQ(q.headers.size(), 1u);
  EXPECT_TRUE(q.direct);
  EXPECT_FALSE(t.stop.in_call.load());
}

TEST(ReaderLocal, HowEachEndingMarksTheReader) {
  // Written with 120 although the requests below wait 10 s, because the text uses the fixed limit.
  const std::string timeout = "the local model qwen3:14b: no response in 120 s";
  struct Case {
    const char* what;
    std::function<core::http::Response(const core::http::Request&)> next;
    // Unset where the reader must stay usable. Only the time-outs and the user's stop end further
    // reading; a refused connection, a reset, an error status or a bad body fails the one call.
    std::optional<std::string> stalled;
  } cases[] = {
      {"an answer", Scripted::answer(200, "[1, 2]"), {}},
      {"a 404 (model not installed)", Scripted::answer(404, R"({"error": "model not found"})"), {}},
      {"an answer that is not JSON", Scripted::answer(200, "{half"), {}},
      {"refused", Scripted::fail(core::http::kind::kConnectError), {}},
      {"a read time-out", Scripted::fail(core::http::kind::kReadTimeout), timeout},
      {"a connect time-out", Scripted::fail(core::http::kind::kConnectTimeout), timeout},
      {"Stopped raised into the request", Scripted::fail("Stopped"), "by the user"},
      {"aborted with no stop asked", Scripted::fail(core::http::kind::kAborted), {}},
      {"a reset", Scripted::fail(core::http::kind::kReadError), {}},
  };
  for (const auto& c : cases) {
    Scripted t;
    t.next = c.next;
    Reader r(t.s, {"none", {}, {}});
    r.model = "qwen3:14b";
    r.spent = 1190;  // that request waits only 10 s; the text still says 120
    auto v = r._local("/api/chat", Json::object());
    // Only the first row yields a value; each other ending must give nothing, whether or not it
    // stalls the reader.
    EXPECT_EQ(v.has_value(), std::string(c.what) == "an answer") << c.what;
    EXPECT_EQ(r.stalled, c.stalled) << c.what;
    // 1190 plus the 2.5 s of the request, for failures as well as for answers.
    EXPECT_DOUBLE_EQ(r.spent, 1192.5) << c.what << ": time is counted";
    EXPECT_FALSE(t.stop.in_call.load());
    // A reader that is not stalled tries again.
    t.next = Scripted::answer(200, "{}");
    // The budget still has 7.5 s left here, so only a stall can hold this second request back.
    r._local("/api/chat", Json::object());
    EXPECT_EQ(t.sent.size(), c.stalled ? 1u : 2u) << c.what;
  }
}

TEST(ReaderLocal, AnEmbeddingTimeoutNamesTheEmbeddingModel) {
  Scripted t;
  t.next = Scripted::fail(core::http::kind::kReadTimeout);
  Reader r(t.s, {"none", {}, {}});
  // `model` stays unset, so the text has to fall back to the name of the embedding model.
  r.embed_model = "nomic-embed-text";
  r._local("/api/embed", Json::object());
  EXPECT_EQ(r.stalled, "the local model nomic-embed-text: no response in 120 s");
}

TEST(ReaderLocal, TheBudgetEndsReadingWithoutARequest) {
  struct Case {
    double budget;
    // The minutes are rounded down: 1200 s gives 20, 90 s gives 1 and 30 s gives 0.
    const char* text;
  } cases[] = {{1200, "the local model used its 20 minutes for this crawl"},
               {90, "the local model used its 1 minutes for this crawl"},
               {30, "the local model used its 0 minutes for this crawl"}};
  for (const auto& c : cases) {
    Scripted t(c.budget);
    Reader r(t.s, {"none", {}, {}});
    // Spending exactly the budget already counts as having used it up.
    r.spent = c.budget;
    EXPECT_FALSE(r._local("/api/chat", Json::object()));
    EXPECT_EQ(r.stalled, c.text);
    EXPECT_TRUE(t.sent.empty());
    // A refused call takes no time: `spent` must stay exactly as it was.
    EXPECT_EQ(r.spent, c.budget);
  }
  // The last request may end past the budget; the next call then stalls.
  Scripted t(5);
  Reader r(t.s, {"none", {}, {}});
  // 4 is still below the budget of 5, so one more request may start. It costs 2.5 s and takes the
  // total to 6.5, which the next call then finds over the budget.
  r.spent = 4;
  EXPECT_TRUE(r._local("/api/chat", Json::object()));
  EXPECT_DOUBLE_EQ(r.spent, 6.5);
  EXPECT_FALSE(r._local("/api/chat", Json::object()));
  EXPECT_EQ(r.stalled, "the local model used its 0 minutes for this crawl");
  EXPECT_EQ(t.sent.size(), 1u);
}

TEST(ReaderLocal, AStopBeforeOrDuringARequest) {
  // Before: nothing sent, no time counted, also over an earlier stall.
  {
    Scripted t;
    t.next = Scripted::fail(core::http::kind::kReadTimeout);
    Reader r(t.s, {"none", {}, {}});
    // The time-out puts a first reason in `stalled`, which the stop further down has to replace.
    r._local("/api/chat", Json::object());
    ASSERT_TRUE(r.stalled);
    const double spent = r.spent;
    r._local("/api/chat", Json::object());
    EXPECT_EQ(t.sent.size(), 1u) << "a stalled reader sends nothing";
    EXPECT_EQ(r.spent, spent);
    // Raised while the reader is already stalled. `_local` tests the flag before the old reason,
    // so the text changes to the user's stop without a request.
    t.stop.asked = true;
    EXPECT_FALSE(r._local("/api/chat", Json::object()));
    EXPECT_EQ(r.stalled, "by the user");
    EXPECT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(r.spent, spent);
  }
  // During: the listener sets `asked`; the client's cancel hook sees it and
  // the transfer ends as aborted.
  {
    Scripted t;
    t.next = [&t](const core::http::Request& q) -> core::http::Response {
      // Asked twice around the change of the flag: the hook must read the live value and not one
      // taken when the request was built.
      EXPECT_FALSE(q.cancel());
      t.stop.asked = true;
      EXPECT_TRUE(q.cancel());
      // The kind alone does not say who aborted; the raised flag makes `_local` name the user. The
      // table of endings above has the same kind without the flag and no stall.
      throw core::Error(core::http::kind::kAborted, "Callback aborted");
    };
    Reader r(t.s, {"none", {}, {}});
    EXPECT_FALSE(r._local("/api/chat", Json::object()));
    EXPECT_EQ(r.stalled, "by the user");
    // The clock moved before the abort, so the time of a cut-off request is charged too.
    EXPECT_DOUBLE_EQ(r.spent, 2.5);
    EXPECT_FALSE(t.stop.in_call.load());
  }
}

TEST(ReaderLocal, AStopEndsARealRequestInFlight) {
  ModelStandIn standin(Json{{"/api/chat", {{"hang", true}}}});
  Stop stop;
  vekra_reader::Setup s = test_setup(stop, standin.base());
  Reader r(s, {"none", {}, {}});
  // Plays the part of the user on a second thread, as `_local` blocks this one. It waits for
  // `in_call` so that the stop comes during the request and not before it, which would send
  // nothing.
  std::thread listener([&] {
    while (!stop.in_call.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Gives the transfer time to get under way, since the flag goes up before the request is even
    // built.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.asked = true;
  });
  const double t0 = core::time::monotonic();
  EXPECT_FALSE(r._local("/api/chat", {{"model", "m"}}));
  // The thread uses `stop` by reference, so it must end before that goes out of scope.
  listener.join();
  // The wait for this request is 120 s, so an end within 30 s must come from the cancel hook.
  EXPECT_LT(core::time::monotonic() - t0, 30) << "ended long before any time-out";
  EXPECT_EQ(r.stalled, "by the user");
  EXPECT_FALSE(stop.in_call.load());
  // Shows that the request did reach the server and was not refused beforehand by the stop check.
  EXPECT_EQ(standin.requests("/api/chat").size(), 1u);
}

TEST(ReaderLocal, ARealTimeoutStallsTheReader) {
  ModelStandIn standin(Json{{"/api/chat", {{"hang", true}}}});
  Stop stop;
  vekra_reader::Setup s = test_setup(stop, standin.base());
  // Nothing is spent yet, so the request is still allowed; the 1 s left is raised to the least
  // wait.
  s.BUDGET = 1;  // the shortest wait: 5 s
  Reader r(s, {"none", {}, {}});
  r.model = "qwen3:14b";
  EXPECT_FALSE(r._local("/api/chat", Json::object()));
  // The real wait was 5 s; the text states the fixed limit.
  EXPECT_EQ(r.stalled, "the local model qwen3:14b: no response in 120 s");
  // A little under the 5 s wait, to leave room for timers that end slightly early.
  EXPECT_GE(r.spent, 4.5);
}

// ---- status texts ----

TEST(ReaderTexts, WhatTheReaderSaysOfItself) {
  Stop stop;
  // 16 times 2 to the power of 30 bytes. A fifth is about 3.44e9, shown as "3.4 GB" in the text
  // for models that are too large, so the sizes are in decimal gigabytes.
  vekra_reader::Setup s = setup({}, stop, fixed_ram(17'179'869'184));
  // Filled by hand, as no listing is asked for. The text on large models takes its "34.8 GB" and
  // "17.0 GB" from here.
  s.SIZES = {{"qwen3:32b-q8_0", 34'817'230'000}, {"gemma3:27b", 17'000'000'000}};
  // The advice shared by most of the expected texts. It lists the usable models in order of
  // preference, so a change to that list in the reader has to be made here too.
  const std::string pull =
      "qwen3.5:9b, qwen3:32b-q8_0, qwen3:14b, gemma3:27b (for example: ollama pull qwen3.5:9b), or name an "
      "installed one in VEKRA_READER_MODEL";
  struct Case {
    const char* what;
    // Sets the fields of the reader directly, so a case can describe a state without a server or a
    // key that would lead to it.
    std::function<void(Reader&)> make;
    std::optional<std::string> describe;
    std::string why_not, why_no_embed;
    bool can_embed;
  } cases[] = {
      {"switched off, whatever else", [](Reader& r) { r.off = true; r.stalled = "by the user"; r.have.reset(); },
       {}, "an AI reader (AI review was not run on this crawl)", "embeddings (AI review was not run on this crawl)",
       false},
      {"stopped by the user",
       [](Reader& r) { r.mode = "local"; r.model = "qwen3:14b"; r.stalled = "by the user"; r.too_big = {"x"}; },
       "the local model qwen3:14b on this computer", "an AI reader (stopped: by the user; run AI review again to continue)",
       "embeddings (stopped: by the user; run AI review again to continue)", false},
      {"no server", [](Reader&) {}, {}, "an AI reader (none: Ollama is not running on this computer: start it with one of these models: " + pull + "; the reader never uses the Ask key)",
       "embeddings (none: Ollama with nomic-embed-text on this computer)", false},
      {"nothing installed", [](Reader& r) { r.have = std::vector<std::string>{}; }, {},
       "an AI reader (none: Ollama runs, but has none of the models the reader uses (no model installed): pull one of " +
           pull + "; the reader never uses the Ask key)",
       "embeddings (none: Ollama with nomic-embed-text on this computer)", false},
      {"eight others, six named in order",
       [](Reader& r) { r.have = std::vector<std::string>{"h", "g", "f", "e", "d", "c", "b", "a"}; r.embed_model = "e"; }, {},
       "an AI reader (none: Ollama runs, but has none of the models the reader uses (a, b, c, d, e, f installed): pull one of " +
           pull + "; the reader never uses the Ask key)",
       "embeddings (none: Ollama with nomic-embed-text on this computer)", true},
      {"too big, with other models installed",
       [](Reader& r) { r.have = std::vector<std::string>{"phi3", "qwen3:32b-q8_0", "gemma3:27b"}; r.too_big = {"qwen3:32b-q8_0", "gemma3:27b"}; },
       {},
       "an AI reader (none: Ollama runs, but the models the reader uses that it has are too large for the memory of this "
       "computer (qwen3:32b-q8_0 34.8 GB, gemma3:27b 17.0 GB; the limit is a fifth of the memory, 3.4 GB): pull a smaller "
       "one, such as " + pull + "; the reader never uses the Ask key)",
       "embeddings (none: Ollama with nomic-embed-text on this computer)", false},
      {"key asked, unusable, no server",
       [](Reader& r) { r.wants_key = true; r.key_problem = "the keychain item vekra-reader-key is empty"; }, {},
       "an AI reader (none: VEKRA_READER=key was set, but the keychain item vekra-reader-key is empty; and Ollama is not "
       "running on this computer: start it with one of these models: " + pull + ")",
       "embeddings (none: Ollama with nomic-embed-text on this computer)", false},
      {"local after an unusable key",
       [](Reader& r) { r.mode = "local"; r.model = "llama3.1:8b"; r.wants_key = true; r.key_problem = "the keychain item vekra-reader-key is empty"; r.have = std::vector<std::string>{"llama3.1:8b"}; },
       "the local model llama3.1:8b on this computer (VEKRA_READER=key was set, but the keychain item vekra-reader-key is "
       "empty: nothing was sent)",
       "an AI reader (none: VEKRA_READER=key was set, but the keychain item vekra-reader-key is empty; and Ollama runs, "
       "but has none of the models the reader uses (llama3.1:8b installed): pull one of " + pull + ")",
       "embeddings (none: Ollama with nomic-embed-text on this computer)", false},
      {"key mode", [](Reader& r) { r.mode = "key"; r.model = "claude-sonnet-5-5"; r.embed_model = "nomic-embed-text"; },
       "claude-sonnet-5-5 with your own reader key (page excerpts sent to Anthropic)",
       "an AI reader (none: Ollama is not running on this computer: start it with one of these models: " + pull +
           "; the reader never uses the Ask key)",
       "embeddings (none: Ollama with nomic-embed-text on this computer)", true},
      {"recorded", [](Reader& r) { r.mode = "recorded"; r.embed_model = "word counts"; }, "recorded answers (test)",
       "an AI reader (none: Ollama is not running on this computer: start it with one of these models: " + pull +
           "; the reader never uses the Ask key)",
       "embeddings (none: Ollama with nomic-embed-text on this computer)", true},
  };
  for (const auto& c : cases) {
    // A new reader for each case, with its fields unset, so nothing carries over from the case
    // before.
    Reader r(s, {"none", {}, {}});
    c.make(r);
    EXPECT_EQ(r.describe(), c.describe) << c.what;
    // Called for working readers too: in the key and recorded rows it still explains why there is
    // no local one. It goes by `off`, `stalled`, `have`, `too_big` and the key fields, and a mode
    // that is set does not silence it.
    EXPECT_EQ(r.why_not(), c.why_not) << c.what;
    EXPECT_EQ(r.why_no_embed(), c.why_no_embed) << c.what;
    // An embedding model is enough, even with no reader: the row with eight other models has no
    // mode and still expects true.
    EXPECT_EQ(r.can_embed(), c.can_embed) << c.what;
  }
}

}  // namespace
}  // namespace vekra_reader
