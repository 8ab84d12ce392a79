// The command surface against the fake engine: which engine command line
// and input body each call makes, which calls are refused before anything
// starts, and that the surface is the one the shared contract names.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "src/core/test_support.h"
#include "src/core/words.h"

using core::Json;
using namespace shell_test;

namespace {

struct Fixture {
  std::filesystem::path data = vekra_test::fresh_dir("data");
  Recorder sink;
  FakePlatform platform;
  shell::FakeClock clock;
  std::unique_ptr<shell::Shell> s;
  Fixture() {
    shell::ShellConfig c;
    c.loc = fake_location(data);
    s = std::make_unique<shell::Shell>(c, platform, sink, clock);
  }
};

}  // namespace

// The fake engine answers with what it received: its arguments, input, folders and working
// directory. Each row is therefore checked by making the call and reading that answer back.
TEST(Commands, EachCallMakesItsEngineLineAndInput) {
  Fixture f;
  const Json none = Json::array();
  struct Case {
    const char* name;
    Json args;
    // A braced list of plain texts becomes a JSON array, even with two members, while the pairs
    // given for args become an object. The expected line is compared argument by argument, so a
    // blank or a quote inside one text must not split it. Rows with an empty text show which
    // commands pass it on, such as variants and icon, and which drop it, such as store.
    Json argv;
    const char* input;
  } cases[] = {
      {"chrome", Json::object(), {"chrome"}, ""},
      {"site_data", {{"host", "a b\"c"}}, {"site", "a b\"c"}, ""},
      {"crawl_data", {{"run", "-r"}}, {"crawl-data", "-r"}, ""},
      {"page_data", {{"run", "r"}, {"url", "https://x/ y"}}, {"page", "r", "https://x/ y"}, ""},
      {"variants", {{"target", ""}}, {"variants", ""}, ""},
      {"ranges", {{"action", "update"}}, {"ranges", "update"}, ""},
      // export: an empty dest lists and drops run; to only when given and not empty
      {"export_crawl", {{"run", "r"}, {"dest", ""}}, {"export", "--list"}, ""},
      {"export_crawl", {{"run", "r"}, {"dest", ""}, {"to", "server"}}, {"export", "--list", "--to=server"}, ""},
      {"export_crawl", {{"run", ""}, {"dest", "excel"}, {"to", nullptr}}, {"export", "", "excel"}, ""},
      {"export_crawl", {{"run", "r"}, {"dest", "excel"}, {"to", ""}}, {"export", "r", "excel"}, ""},
      {"dashboards", {{"action", "get"}, {"input", ""}}, {"dashboards", "get"}, ""},
      {"dashboards", {{"action", "put"}, {"input", "[1]"}}, {"dashboards", "put"}, "[1]"},
      // ask: warm passes no question; cold passes it even when empty
      {"ask", {{"question", "why?"}, {"menu", "{\"a\": 1}"}, {"warm", true}}, {"ask", "--menu={\"a\": 1}", "--warm"}, ""},
      {"ask", {{"question", ""}, {"menu", "m"}, {"warm", false}}, {"ask", "--menu=m", "--question="}, ""},
      {"ask", {{"question", "-x y"}, {"menu", "m"}, {"warm", false}}, {"ask", "--menu=m", "--question=-x y"}, ""},
      {"tracker", {{"action", "connect"}, {"name", "server"}, {"input", "{}"}}, {"tracker", "connect", "server"}, "{}"},
      {"sites", Json::object(), {"sites"}, ""},
      {"update_check", Json::object(), {"update-check"}, ""},
      {"icon", {{"host", ""}}, {"icon", ""}, ""},
      {"subdomains", {{"host", "h"}}, {"subdomains", "h"}, ""},
      {"siteinfo", {{"target", "h"}}, {"siteinfo", "h"}, ""},
      {"tools", {{"action", "bogus"}}, {"tools", "bogus"}, ""},
      // mapping: empty leaves out --map, one blank is passed
      {"import_preview", {{"file", "f.csv"}, {"mapping", ""}}, {"import-preview", "f.csv"}, ""},
      {"import_preview", {{"file", "f.csv"}, {"mapping", " "}}, {"import-preview", "f.csv", "--map", " "}, ""},
      {"source_search", {{"run", "r"}, {"spec", ""}}, {"source-search", "r", "--spec", ""}, ""},
      {"projects", {{"action", "put"}, {"input", "x"}}, {"projects", "put"}, "x"},
      {"connections", {{"action", "status"}, {"arg", ""}, {"host", ""}, {"input", ""}}, {"connections", "status"}, ""},
      {"connections", {{"action", "status"}, {"arg", ""}, {"host", "h"}, {"input", ""}}, {"connections", "status", "--host", "h"}, ""},
      {"connections", {{"action", "key-test"}, {"arg", "svc"}, {"host", ""}, {"input", "k"}}, {"connections", "key-test", "svc"}, "k"},
      {"store", {{"cmd", "prefs"}, {"action", "get"}, {"arg", ""}, {"input", ""}}, {"prefs", "get"}, ""},
      {"store", {{"cmd", "prefs"}, {"action", "get"}, {"arg", "x"}, {"input", "{}"}}, {"prefs", "get", "x"}, "{}"},
      {"store", {{"cmd", "gsheet"}, {"action", "make"}, {"arg", ""}, {"input", ""}}, {"gsheet", "make"}, ""},
  };
  for (const auto& c : cases) {
    // Several rows share a command name, so the trace carries the arguments as well.
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
    shell::Outcome o = call(*f.s, c.name, c.args);
    ASSERT_TRUE(o.ok) << o.error;
    // The shell hands the engine's answer on as text, so the test has to parse it before looking
    // inside.
    ASSERT_TRUE(o.value.is_string());  // engine text, unparsed
    Json seen = core::json::parse(o.value.get<std::string>());
    EXPECT_EQ(seen["argv"], c.argv);
    // Compared for rows without input too, where the engine must have been given the empty text.
    EXPECT_EQ(seen["stdin"], c.input);
    EXPECT_EQ(seen["data"], f.data.string());
    // The runs folder is derived from the data folder, so both follow the fixture's fresh folder.
    EXPECT_EQ(seen["runs"], (f.data / "runs").string());
    EXPECT_EQ(seen["cwd"], f.s->config().loc.engine_dir);
  }
}

// Words and actions are matched exactly: another case or a leading blank is refused, and the
// message repeats the text untrimmed, hence the two blanks in "unknown action:  status". Argument
// errors come ahead of word errors: store with "videos" and "put" but no input complains about the
// input, although that pair is itself refused when the input is there.
TEST(Commands, RefusalsComeBeforeAnyEngineProcess) {
  Fixture f;
  struct Case {
    const char* name;
    Json args;
    // The whole message is compared, not a part of it. A missing argument and one of the wrong
    // type share a text, as the two ask rows for warm show.
    const char* error;
  } cases[] = {
      {"ranges", {{"action", "Status"}}, "unknown action: Status"},
      {"ranges", {{"action", " status"}}, "unknown action:  status"},
      {"dashboards", {{"action", "del"}, {"input", ""}}, "unknown action: del"},
      {"tracker", {{"action", "x"}, {"name", "jira"}, {"input", ""}}, "unknown action: x"},
      {"projects", {{"action", "list"}, {"input", ""}}, "unknown action: list"},
      {"connections", {{"action", "STATUS"}, {"arg", ""}, {"host", ""}, {"input", ""}}, "unknown action: STATUS"},
      {"store", {{"cmd", "videos"}, {"action", "put"}, {"arg", ""}, {"input", ""}}, "unknown: videos put"},
      {"store", {{"cmd", "Prefs"}, {"action", "get"}, {"arg", ""}, {"input", ""}}, "unknown: Prefs get"},
      {"store", {{"cmd", ""}, {"action", "get"}, {"arg", ""}, {"input", ""}}, "unknown:  get"},
      {"run_job", {{"kind", "Crawl"}, {"args", Json::array()}}, "unknown job: Crawl"},
      {"run_job", {{"kind", " crawl"}, {"args", Json::array()}}, "unknown job:  crawl"},
      {"signal_job", {{"id", 1}, {"action", "Stop"}}, "unknown action: Stop"},
      {"signal_job", {{"id", 99}, {"action", "pause"}}, "this job is not running"},
      // argument errors: missing, null or of the wrong type
      {"run_job", {{"kind", "crawl"}, {"args", {"a", 1}}}, "run_job: argument args: expected a list of texts"},
      {"run_job", {{"kind", "crawl"}}, "run_job: argument args: expected a list of texts"},
      {"ask", {{"question", ""}, {"menu", ""}, {"warm", "true"}}, "ask: argument warm: expected true or false"},
      {"ask", {{"question", ""}, {"menu", ""}}, "ask: argument warm: expected true or false"},
      {"store", {{"cmd", "videos"}, {"action", "put"}, {"arg", ""}}, "store: argument input: expected a text"},
      {"signal_job", {{"id", -1}, {"action", "stop"}}, "signal_job: argument id: expected a whole number not below 0"},
      {"signal_job", {{"id", 1.5}, {"action", "stop"}}, "signal_job: argument id: expected a whole number not below 0"},
      {"site_data", {{"host", nullptr}}, "site_data: argument host: expected a text"},
      {"pet_fit", {{"w", "1"}, {"h", 1}}, "pet_fit: argument w: expected a number"},
      {"pet_window", {{"on", true}, {"x", 1.5}}, "pet_window: argument x: expected a whole number or null"},
      // unknown commands
      {"RUN_JOB", Json::object(), "unknown command: RUN_JOB"},
      {"run_job ", Json::object(), "unknown command: run_job "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
    shell::Outcome o = call(*f.s, c.name, c.args);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, c.error);
  }
  // The failed run_job calls took no identifier: the next job is 1.
  auto o = call(*f.s, "run_job", {{"kind", "crawl"}, {"args", Json::array()}});
  ASSERT_TRUE(o.ok) << o.error;
  // Job numbers start at 1 in a new shell, so a refused call that had used one up would show here
  // as a higher number.
  EXPECT_EQ(o.value, 1);
  f.sink.end_of(1);
}

// Leaving an argument out and passing null must both be accepted, as x shows in the first two
// pet_window calls; y also shows that a negative position is allowed. Only acceptance is checked,
// not what the calls do.
TEST(Commands, OptionalArgumentsMayBeLeftOutOrNull) {
  Fixture f;
  f.platform.pet_mon = shell::Monitor{0, 0, 1920, 1040, 1.0};
  EXPECT_TRUE(call(*f.s, "pet_window", {{"on", true}}).ok);
  EXPECT_TRUE(call(*f.s, "pet_window", {{"on", true}, {"x", nullptr}, {"y", -5}}).ok);
  EXPECT_TRUE(call(*f.s, "export_crawl", {{"run", "r"}, {"dest", ""}}).ok);
  EXPECT_TRUE(call(*f.s, "keep_dock", {{"on", false}}).ok);
  EXPECT_TRUE(call(*f.s, "menubar", {{"title", ""}, {"line1", ""}, {"line2", ""}}).ok);
}

// The calls carry no arguments, so a command outside the pet group must be refused for its window
// before its arguments are looked at; otherwise the error would name a missing argument.
TEST(Commands, ThePetWindowMayCallOnlyThePetCommands) {
  Fixture f;
  for (const auto& name : shell::command_names()) {
    SCOPED_TRACE(name);
    // Searching from position 0 makes this a test for a leading "pet_", so "keep_pet" would not
    // count.
    bool pet = name.rfind("pet_", 0) == 0;
    auto o = call(*f.s, name, Json::object(), "pet");
    if (pet) {
      // A pet command may still fail here for want of arguments. All that is ruled out is the
      // refusal by window.
      EXPECT_NE(o.error, name + " is not allowed in this window");
    } else {
      EXPECT_FALSE(o.ok);
      EXPECT_EQ(o.error, name + " is not allowed in this window");
    }
  }
  // The loop also tried run_job, and a refused call must not have produced a job's end.
  EXPECT_EQ(f.sink.count("job-end"), 0u);
}

TEST(Commands, TheSurfaceIsTheSharedContract) {
  Json contract = core::json::load_file(SHELL_CONTRACT);
  std::vector<std::string> names;
  for (const auto& [k, v] : contract["commands"].items()) names.push_back(k);
  // Vectors are compared place by place, so the order of the contract's commands counts as well as
  // their names.
  EXPECT_EQ(names, shell::command_names());
  // The fixed counts catch a change made to the contract and the shell alike: a new command passes
  // the comparison above but fails here until the number is raised on purpose.
  EXPECT_EQ(names.size(), 38u);
  EXPECT_EQ(contract["events"].size(), 5u);
  // The contract's version is the build's (the project's version in CMake).
  EXPECT_EQ(contract["version"], VEKRA_VERSION);
  EXPECT_EQ(contract["origin"], "vekra://app");
  EXPECT_EQ(shell::store_words(), 57u);
  EXPECT_EQ(shell::job_kinds().size(), 17u);
  // Each command refuses a call without its first argument, naming it; the
  // contract's argument names are the ones the shell reads.
  Fixture f;
  for (const auto& [name, spec] : contract["commands"].items()) {
    SCOPED_TRACE(name);
    // Leaves out one required argument at a time and fills in the others. With w and h both
    // required numbers, the first pass sends only h as 0 and the second only w as 0.
    for (const auto& [key, type] : spec["args"].items()) {
      // An optional argument may be missing, so leaving it out would give no error to check.
      if (type.get<std::string>().rfind("optional", 0) == 0) continue;
      Json args = Json::object();
      for (const auto& [k2, t2] : spec["args"].items()) {
        if (k2 == key) continue;
        std::string t = t2.get<std::string>();
        // The fillers have the right type but empty content. Any type name other than the three
        // compared here gets 0, the ones beginning with "optional" included.
        args[k2] = t == "text" ? Json("") : t == "boolean" ? Json(false) : t == "texts" ? Json::array() : Json(0);
      }
      auto o = call(*f.s, name, args);
      EXPECT_FALSE(o.ok);
      // Only the start is compared, because what follows "expected" depends on the type. The
      // fillers include empty actions and words, so this also needs the argument check to run
      // before the shell judges those.
      EXPECT_EQ(o.error.rfind(name + ": argument " + key + ": expected", 0), 0u) << o.error;
    }
  }
}

// The word lists the contract gives the interface (and its fake shell) are the
// shell's own: the store allow-list pair by pair, the job kinds, and the
// actions of each command that checks its action.
TEST(Commands, TheContractsWordListsAreTheShells) {
  Json contract = core::json::load_file(SHELL_CONTRACT);
  using Words = std::map<std::string, std::vector<std::string>>;
  // The maps sort by word, so the two sides may list their words in any order, but the actions of
  // a word must come in the same order.
  Words shell_allow, contract_allow;
  for (const auto& w : shell::store_list())
    shell_allow[std::string(w.word)] = std::vector<std::string>(w.actions.begin(), w.actions.end());
  for (const auto& [word, actions] : contract["commands"]["store"]["allow"].items())
    contract_allow[word] = actions.get<std::vector<std::string>>();
  EXPECT_EQ(contract_allow, shell_allow);
  // A word listed twice by the shell would fold into one map entry and leave the map smaller than
  // the shell's own count.
  EXPECT_EQ(contract_allow.size(), shell::store_words());

  std::vector<std::string> kinds(shell::job_kinds().begin(), shell::job_kinds().end());
  // Compared as lists, so the order of the job kinds must agree too.
  EXPECT_EQ(contract["commands"]["run_job"]["kinds"].get<std::vector<std::string>>(), kinds);

  // Pairs each command that checks its action with the shell's test for it. The store is not among
  // them because its actions depend on the word, which the allow-list above covers. A new command
  // with actions in the contract needs a row here.
  const std::map<std::string, bool (*)(std::string_view)> checked = {
      {"signal_job", shell::is_signal_action},   {"ranges", shell::is_range_action},
      {"dashboards", shell::is_dashboard_action}, {"tracker", shell::is_tracker_action},
      {"projects", shell::is_project_action},     {"connections", shell::is_connection_action}};
  size_t seen = 0;
  for (const auto& [name, spec] : contract["commands"].items()) {
    if (!spec.contains("actions")) continue;
    SCOPED_TRACE(name);
    auto it = checked.find(name);
    // Has to stop the test on a miss, since the iterator is used just below.
    ASSERT_NE(it, checked.end()) << "the contract lists actions for a command the shell does not check";
    ++seen;
    for (const auto& a : spec["actions"]) EXPECT_TRUE(it->second(a.get<std::string>())) << a;
    // A made-up action must be refused, or a check that accepted everything would pass the line
    // above.
    EXPECT_FALSE(it->second("nothing-" + name));
  }
  // Guards the other direction: if the contract dropped a command's actions, the loop would skip
  // it silently, and only this count would show it.
  EXPECT_EQ(seen, checked.size());
}
