// The module's command line run as a user runs it: vekra-engine
// vekra_local, with a temporary data folder, replay folders and the
// DataForSEO stand-in on loopback.
#include <gtest/gtest.h>

#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"
#include "local_test_support.h"
#include "tests/fakes/paid.h"
#include "vekra_secrets/vekra_secrets.h"

namespace {

using core::Json;
namespace fs = std::filesystem;

// Holds what one test's commands share. Each call of run starts a new process, so state passes
// from one command to the next only through the files in w.data; that is how a later collect finds
// the tasks an earlier grid left pending.
struct Env {
  vekra_test::fakes::DataForSeo dfs;
  local_test::World w;

  core::process::Result run(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& more = {}) const {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "vekra_local"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env["VEKRA_DATA"] = w.data.string();
    o.env["VEKRA_RUNS"] = vekra_test::fresh_dir("local-runs").string();
    o.env["VEKRA_SECRETS_FILE"] = "1";
    o.env["VEKRA_DFS_ENDPOINT"] = dfs.env().at("VEKRA_DFS_ENDPOINT");
    // Applied last, so a test's own value replaces a default of the same name.
    for (const auto& [k, v] : more) o.env[k] = v;
    o.timeout = 120;
    o.new_group = true;
    return core::process::run(o);
  }
  // Stores a login that the child processes will find. secret_set runs inside the test process, so
  // this process needs the same VEKRA_SECRETS_FILE and VEKRA_DATA values that run gives its
  // children. A test that skips this call runs without a login.
  void connect() {
    const char* before = std::getenv("VEKRA_DATA");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::string saved = before ? before : "";
    ::setenv("VEKRA_SECRETS_FILE", "1", 1);
    ::setenv("VEKRA_DATA", w.data.string().c_str(), 1);
    ASSERT_TRUE(vekra_secrets::secret_set("vekra-dataforseo", dfs.login(), "Vekra DataForSEO"));
    ::setenv("VEKRA_DATA", saved.c_str(), 1);
  }
  fs::path input(const std::string& text) const {
    const fs::path f = vekra_test::fresh_dir("local-input") / "o.json";
    core::fs::write_atomic(f, text);
    return f;
  }
};

TEST(LocalCommand, HelpEstimateAndUsageErrors) {
  Env e;
  auto r = e.run({"--help"});
  ASSERT_EQ(r.code, 0) << r.err;
  const fs::path golden = vekra_test::source_dir() / "engine/services/vekra_local/testdata/help.txt";
  // When rebaselining, the golden file is rewritten first, so the comparison below reads the new
  // text and passes.
  if (vekra_test::rebaseline()) core::fs::write_atomic(golden, r.out);
  EXPECT_EQ(r.out, core::fs::try_read(golden).value_or("(no golden file)"));

  r = e.run({"estimate"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Compared as raw text, so field order and spacing count too. The total is 49 x 0.0006 = 0.0294,
  // which the sentence shows as $0.03.
  EXPECT_EQ(r.out,
            "{\"kind\": \"grid\", \"calls\": 49, \"unit\": 0.0006, \"queue\": \"standard\", \"total\": 0.0294, "
            "\"rounded\": 0.5, \"cap\": 2.0, \"read\": \"November 21, 2026\", \"said\": \"49 calls at $0.0006 "
            "(standard queue): $0.03, never more than your cap of $2.00\"}\n");
  // A listings estimate counts one call per location, while the grid estimate below ignores
  // --locations and multiplies by searches: 49 x 2 = 98. That command also covers both spellings
  // of an option, with "=" and with a space.
  r = e.run({"estimate", "listings", "--locations", "100"});
  EXPECT_EQ(Json::parse(r.out)["calls"], 100);
  r = e.run({"estimate", "grid", "--locations", "100", "--searches=2", "--queue", "priority"});
  EXPECT_EQ(Json::parse(r.out)["calls"], 98);
  EXPECT_EQ(Json::parse(r.out)["unit"], 0.0012);
  // In order: no command, an unknown command, two values that are not numbers, an option without
  // its value and an unknown option. Usage errors exit with 2; the refusals in the next test exit
  // with 1.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{},
                                              {"guess", "x"},
                                              {"estimate", "--points", "many"},
                                              {"estimate", "--cap", "lots"},
                                              {"estimate", "--cap"},
                                              {"estimate", "--colour", "red"}}) {
    r = e.run(bad);
    EXPECT_EQ(r.code, 2) << core::text::join(bad, " ");
  }
}

TEST(LocalCommand, InputFilesAndStops) {
  Env e;
  auto r = e.run({"listings", "h.test"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("no location with a name to look up"), std::string::npos) << r.err;
  // A byte-order mark makes the file no JSON for this command.
  const fs::path bom = e.input("\xEF\xBB\xBF{\"locations\": [{\"name\": \"A\"}]}");
  r = e.run({"listings", "h.test", "--input", bom.string(), "--responses", e.w.recorded()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("holds no JSON"), std::string::npos) << r.err;
  // The refusal comes before anything is stored.
  EXPECT_FALSE(fs::exists(e.w.local("h.test") / "listings.json"));
  r = e.run({"grid", "h.test", "--input", "/nonexistent/o.json"});
  EXPECT_EQ(r.code, 1);
  // Paid calls off, or no login, stop before any request.
  const fs::path o = e.input(R"({"locations": [{"name": "A"}]})");
  r = e.run({"listings", "h.test", "--input", o.string()}, {{"VEKRA_NO_PAID", "1"}});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("paid calls are off"), std::string::npos) << r.err;
  // connect was not called in this test, so there is no login to find.
  r = e.run({"collect", "h.test"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("DataForSEO is not connected"), std::string::npos) << r.err;
  EXPECT_TRUE(e.dfs.server().requests().empty());
}

TEST(LocalCommand, GridThenCollectFromRecordedAnswers) {
  Env e;
  local_test::World& w = e.w;
  const fs::path dir1 = vekra_test::fresh_dir("local-replay-1"), dir2 = vekra_test::fresh_dir("local-replay-2");
  Json accepted = Json::array();
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) {
      // The last two numbers are the cell's row and column. The same tag forms the task id, which
      // ties each answer below to its cell.
      const std::string tag = "0:" + std::to_string(r) + ":" + std::to_string(c);
      accepted.push_back(Json{{"id", "id-" + tag}, {"status_code", 20100}, {"data", {{"tag", tag}}}});
    }
  auto put = [](const fs::path& dir, const std::string& name, const Json& tasks) {
    core::fs::write_atomic(dir / ("local-" + name + ".json"),
                           core::json::dumps(Json{{"status_code", 20000}, {"cost", 0.015}, {"tasks", tasks}}));
  };
  put(dir1, "post-0", accepted);
  // Only the centre cell is ready in the first folder, so 25 accepted tasks leave 24 pending.
  put(dir1, "ready-0", Json::array({Json{{"result", {Json{{"id", "id-0:2:2"}}}}}}));
  put(dir1, "get-id-0:2:2",
      Json::array({Json{{"result", {Json{{"items", {Json{{"title", "Joe's Pizza"}, {"rank_group", 1}}}}}}}}}));
  put(dir2, "ready-0", Json::array({Json{{"result", {Json{{"id", "id-0:0:0"}}, Json{{"id", "id-0:0:1"}}}}}}));
  // The business is the second item here, so the cell's rank has to come from the matching title,
  // not from the first item.
  put(dir2, "get-id-0:0:0",
      Json::array(
          {Json{{"result",
                 {Json{{"items", {Json{{"title", "Other"}}, Json{{"title", "Joe's Pizza"}, {"rank_group", 2}}}}}}}}}));
  // An answer with no items still counts as asked, unlike a task that is still pending.
  put(dir2, "get-id-0:0:1", Json::array({Json{{"result", {Json{{"items", Json::array()}}}}}}));
  const fs::path o =
      e.input(R"({"location": {"lat": 41.8781, "lng": -87.6298, "name": "Joe's Pizza", "page": "https://example.com/"},
                                  "size": 5, "searches": ["pizza"]})");
  // Replayed answers are no paid calls: the command succeeds with VEKRA_NO_PAID set and no login
  // stored.
  auto r =
      e.run({"grid", "example.com", "--input", o.string(), "--responses", dir1.string()}, {{"VEKRA_NO_PAID", "1"}});
  ASSERT_EQ(r.code, 0) << r.err;
  const Json rec = Json::parse(r.out);
  EXPECT_EQ(rec["pending"], 24);
  EXPECT_EQ(rec["runs"][0]["found"], 1);
  for (const char* f : {"grid.json", "grid-history.jsonl", "pending.json"})
    EXPECT_TRUE(fs::exists(w.local("example.com") / f)) << f;

  r = e.run({"collect", "example.com", "--responses", dir2.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // The two ready tasks come off the 24 left by the grid command: 24 - 2 = 22.
  EXPECT_EQ(Json::parse(r.out), (Json{{"collected", {{"grid", 2}, {"listings", 0}}}, {"pending", 22}}));
  r = e.run({"latest", "example.com"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Cells run row by row, so row 2, column 2 of a grid of 5 is at 2 x 5 + 2 = 12. Cell 2 is row 0,
  // column 2, whose task is still pending.
  const Json cells = Json::parse(r.out)["grid"]["grids"][0]["runs"][0]["cells"];
  EXPECT_EQ(cells[0]["rank"], 2);
  EXPECT_EQ(cells[1]["asked"], true);
  EXPECT_EQ(cells[2]["asked"], false);
  EXPECT_EQ(cells[12]["rank"], 1);

  // Each file is JSON another reader takes whole.
  for (const char* f : {"grid.json", "pending.json"}) {
    core::process::Options py;
    py.argv = {"python3", "-c", "import json,sys; json.load(open(sys.argv[1], encoding='utf-8'))",
               (w.local("example.com") / f).string()};
    py.timeout = 60;
    EXPECT_EQ(core::process::run(py).code, 0) << f;
  }
  core::process::Options py;
  // The history holds one JSON document per line, so each line is parsed by itself.
  py.argv = {"python3", "-c", "import json,sys; [json.loads(l) for l in open(sys.argv[1])]",
             (w.local("example.com") / "grid-history.jsonl").string()};
  py.timeout = 60;
  EXPECT_EQ(core::process::run(py).code, 0);
}

TEST(LocalCommand, LiveTasksAsTheStandInReceivesThem) {
  Env e;
  e.connect();
  const std::string path = "serp/google/maps/live/advanced";
  e.dfs.cost(path, 0.002);
  e.dfs.result(path, [](const Json&) {
    return Json::array({Json{{"items", {Json{{"type", "maps_search"}, {"title", "Joe's"}, {"rank_group", 3}}}}}});
  });
  const fs::path o = e.input(R"({"location": {"lat": 0, "lng": 0.00002, "name": "Joe's"}, "size": 5,
                                  "searches": ["pizza", "pasta"], "queue": "live", "spacing": 0.5})");
  auto r = e.run({"grid", "h.test", "--input", o.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto tasks = e.dfs.tasks(path);
  // 5 x 5 cells for each of 2 searches. Searches go out one after the other, so index 12 is the
  // centre of the first and index 25 opens the second.
  ASSERT_EQ(tasks.size(), 50u);
  // The centre cell carries the location's own coordinates, whatever the spacing. They are written
  // as floating-point text: 0 becomes "0.0" and 0.00002 becomes "2e-05".
  EXPECT_EQ(
      tasks[12],
      (Json{{"keyword", "pizza"}, {"location_coordinate", "0.0,2e-05,15z"}, {"language_code", "en"}, {"depth", 20}}));
  EXPECT_EQ(tasks[25]["keyword"], "pasta");
  const Json rec = Json::parse(r.out);
  EXPECT_EQ(rec["runs"][1]["avg"], 3.0);
  // 50 calls x 0.002 = 0.1, compared with a tolerance because such sums are not exact in floating
  // point.
  EXPECT_NEAR(rec["spent"].get<double>(), 0.1, 1e-9);
  // Live answers arrive with the request, so nothing is left for collect.
  EXPECT_FALSE(fs::exists(e.w.local("h.test") / "pending.json"));
}

TEST(LocalCommand, ListingTasksAsTheStandInReceivesThem) {
  Env e;
  e.connect();
  const std::string post = "business_data/google/my_business_info/task_post";
  const fs::path o = e.input(R"({"locations": [{"name": "Joe's", "street": "1 Main St", "lat": 0, "lng": 0},
                                                {"name": "North", "lat": 41.5, "lng": ""}],
                                  "queue": "priority", "location_name": "Chicago,Illinois,United States"})");
  auto r = e.run({"listings", "h.test", "--input", o.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto tasks = e.dfs.tasks(post);
  ASSERT_EQ(tasks.size(), 1u);  // one post; its first task as received
  // Name and street are joined into the keyword, and the priority queue is sent as priority 2.
  // Coordinates of zero count as given, and the task then carries them without the location_name
  // from the input. Whole numbers stay "0,0" here, unlike in the grid's tasks.
  EXPECT_EQ(tasks[0], (Json{{"keyword", "Joe's 1 Main St"},
                            {"language_code", "en"},
                            {"location_coordinate", "0,0"},
                            {"priority", 2},
                            {"tag", "0"}}));
  const Json rec = Json::parse(r.out);
  EXPECT_EQ(rec["queue"], "priority");
  // A location without an answer keeps its place in the record, marked as not answered.
  EXPECT_EQ(rec["locations"][1]["answered"], false);
}

}  // namespace
