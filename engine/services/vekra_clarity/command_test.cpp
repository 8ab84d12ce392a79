// The module's command line run as a user runs it: vekra-engine vekra_clarity
// against the Clarity stand-in, with secrets in the data folder's file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/fs.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fakes/clarity.h"
#include "tests/farm/farm.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_clarity/vekra_clarity.h"

namespace {

using core::Json;
using vekra_test::fakes::Clarity;
namespace fs = std::filesystem;

struct Env {
  Clarity clarity;
  fs::path data = vekra_test::fresh_dir("clarity-cli-data");
  fs::path runs = vekra_test::fresh_dir("clarity-cli-runs");

  std::map<std::string, std::string> vars() const {
    return {{"VEKRA_DATA", data.string()},
            {"VEKRA_RUNS", runs.string()},
            {"VEKRA_SECRETS_FILE", "1"},
            {"VEKRA_CLARITY_API", clarity.api()},
            {"VEKRA_CLARITY_AI_API", clarity.ai_api()},
            {"VEKRA_NO_CHAT", "1"},
            {"VEKRA_DISK_STOP_BYTES", "0"}};
  }

  // A token stored for the site in the secrets file of the data folder.
  void connect(const std::string& host) {
    clarity.token("tok-cli");
    ::setenv("VEKRA_SECRETS_FILE", "1", 1);
    // tokens_write runs in the test's own process, not in the child, so this process needs the
    // same two variables for the token to land where the child will look. VEKRA_DATA is set back
    // afterwards.
    const char* before = std::getenv("VEKRA_DATA");
    // Copied because the pointer getenv returned may no longer be valid after setenv.
    const std::string saved = before ? before : "";
    ::setenv("VEKRA_DATA", data.string().c_str(), 1);
    vekra_clarity::Services sv;
    sv.data_dir = data.string();
    ASSERT_TRUE(
        vekra_clarity::tokens_write(sv, Json::array({Json{{"name", "CLI"}, {"key", "tok-cli"}, {"host", host}}})));
    ::setenv("VEKRA_DATA", saved.c_str(), 1);
  }

  // Runs the engine to its end and returns its exit code and both outputs. The variables in "more"
  // are laid over those of vars(), so one call can change a setting without touching the Env.
  core::process::Result run(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& more = {}) const {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    for (const auto& [k, v] : vars()) o.env[k] = v;
    for (const auto& [k, v] : more) o.env[k] = v;
    o.timeout = 120;
    o.new_group = true;
    return core::process::run(o);
  }
};

// The final line break is removed first; otherwise the split would count an empty last line and
// one line of output would look like two.
std::vector<std::string> lines_of(const std::string& out) { return core::text::split(core::text::rstrip(out), "\n"); }

// The first pull asks Clarity and fills the archive, the second finds the day kept and asks
// nothing, and get reads only what is kept. The same steps are then repeated through the bridge
// word "clarity".
TEST(ClarityCommand, PullTwiceThenGet) {
  Env e;
  e.connect("site.test");
  e.clarity.answer(Clarity::blocks_for("https://site.test", 5));
  e.clarity.by_device(Clarity::blocks_for("https://site.test", 5, true));
  auto r = e.run({"vekra_clarity", "pull", "site.test"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const Json first = Json::parse(r.out);
  EXPECT_EQ(first["ok"], true);
  EXPECT_EQ(first["days"], 3);
  // The result has to be a single line, because a caller parses the whole of standard output as
  // one JSON value.
  EXPECT_EQ(lines_of(r.out).size(), 1u);
  // The suffix of the name carries the days the pull covered, the same 3 as in the result.
  size_t day_files = 0;
  for (const auto& f : fs::directory_iterator(e.data / "clarity" / "site.test"))
    if (f.path().filename().string().ends_with("-3d.json")) ++day_files;
  EXPECT_EQ(day_files, 1u);
  EXPECT_TRUE(fs::exists(e.data / "clarity" / "site.test" / "ai.json"));
  // Counted after the first pull, so that a request made by the second would show.
  const size_t asked = e.clarity.exports().size();
  r = e.run({"vekra_clarity", "pull", "site.test"});
  EXPECT_EQ(Json::parse(r.out), (Json{{"ok", true}, {"host", "site.test"}, {"already", true}}));
  EXPECT_EQ(e.clarity.exports().size(), asked);  // no request on an already day
  r = e.run({"vekra_clarity", "get", "site.test"});
  const Json g = Json::parse(r.out);
  // Still 1 after two pulls: the second added no day file.
  EXPECT_EQ(g["pulls"], 1);
  EXPECT_EQ(g["pages"], 5);
  // The bridge word: a pull of the day answered from the archive, with "get".
  r = e.run({"clarity", "pull", "site.test"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const Json word = Json::parse(r.out);
  EXPECT_EQ(word["already"], true);
  // The bridge's pull carries the summary under "get", so its caller needs no second command.
  EXPECT_EQ(word["get"]["pulls"], 1);
  r = e.run({"clarity", "get", "site.test"});
  // The summary itself has no "ok"; that member belongs to results that can fail.
  EXPECT_FALSE(Json::parse(r.out).contains("ok"));
}

// A request the module refuses still exits with 0 and gives the reason in its JSON line. Only a
// wrong command line exits with 2, and then standard output stays empty.
TEST(ClarityCommand, RefusalsUsageAndHelp) {
  Env e;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string out;  // standard output as a prefix
  } cases[] = {
      {"no project",
       {"vekra_clarity", "pull", "other.test"},
       0,
       R"({"ok": false, "error": "No Clarity project is connected for other.test (Settings, Connections, Microsoft Clarity)."})"},
      {"a host that names no site",
       {"vekra_clarity", "pull", ".."},
       0,
       R"({"ok": false, "error": "\"..\" names no site)"},
      {"pull-all ignores its argument", {"vekra_clarity", "pull-all", "x.test"}, 0, "[]"},
      {"the word: no project", {"clarity", "pull", "other.test"}, 0, R"({"ok": false, "error": "No Clarity project)"},
      {"an unknown command", {"vekra_clarity", "push"}, 2, ""},
      {"a surplus argument", {"vekra_clarity", "get", "a", "b"}, 2, ""},
      {"no command", {"vekra_clarity"}, 2, ""},
      {"help", {"vekra_clarity", "--help"}, 0, "usage: vekra_clarity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = e.run(c.args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    // Compared as a prefix, so a case may give just the start of a long message or of the help
    // text.
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << r.out;
    // An empty prefix matches any output, so the usage errors need this check of their own.
    if (c.code == 2) {
      EXPECT_EQ(r.out, "");
    }
  }
  // A folder without a crawl database ends the command with a message on standard error instead of
  // a JSON result.
  const fs::path empty = vekra_test::fresh_dir("clarity-cli-empty");
  auto r = e.run({"vekra_clarity", "crawl", empty.string()});
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("crawl.sqlite is missing"), std::string::npos) << r.err;
  // SQLite can create a missing file when it opens one, so this makes sure a wrong folder is left
  // as it was.
  EXPECT_FALSE(fs::exists(empty / "crawl.sqlite"));
}

// Runs a real crawl of a small local site and checks that its database receives Clarity's rows,
// then repeats the Clarity step alone on the same run.
TEST(ClarityCommand, TheCrawlStepOnACrawlOfTheSite) {
  Env e;
  e.connect("site.test");
  e.clarity.answer(Clarity::blocks_for("https://site.test", 3));
  e.clarity.by_device(Clarity::blocks_for("https://site.test", 3, true));
  e.clarity.citations(Json::parse(R"([{"pageUrl": "https://site.test/p1", "citations": 4}])"));
  e.clarity.bots(Json::parse(R"([{"path": "/p2", "count": 2}])"));
  vekra_test::farm::Farm site(vekra_test::fresh_dir("clarity-farm"));
  const fs::path root = site.site_root("site.test");
  core::fs::write_atomic(root / "index.html",
                         "<!doctype html><html lang=\"en\"><head><title>Home</title></head><body><h1>Home</h1>"
                         "<a href=\"/p1\">one</a></body></html>\n");
  core::fs::write_atomic(root / "p1", "<!doctype html><html><head><title>One</title></head><body>1</body></html>\n");
  // The crawl job's data-sources step starts the Clarity step itself.
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "crawl", site.https_url("site.test", "/"), "--max", "5"};
  for (const auto& [k, v] : site.child_env()) o.env[k] = v;
  // Laid over the farm's variables, so the Env's own folders and addresses win where both set the
  // same name.
  for (const auto& [k, v] : e.vars()) o.env[k] = v;
  o.timeout = 180;
  o.new_group = true;
  auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The name of the run folder is not known beforehand. The runs folder was new, so the one
  // directory not beginning with "_" is this crawl's.
  fs::path run;
  for (const auto& d : fs::directory_iterator(e.runs))
    if (d.is_directory() && d.path().filename().string()[0] != '_') run = d.path();
  ASSERT_FALSE(run.empty());
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  const std::string status =
      db.scalar<std::string>("SELECT value FROM settings WHERE key='source_clarity'").value_or("");
  // The 3 counts the pages in Clarity's answer, not those crawled: the site itself has only the
  // home page and /p1.
  EXPECT_EQ(status.rfind("site.test: 3 pages with visits, 3 days (", 0), 0u) << status << "\n" << r.out;
  // One kind for each of the four answers prepared above: pages, devices, citations and bots. A
  // missing kind means its answer was lost between the pull and the database.
  for (const char* kind : {"page", "device", "cited", "ai_bot"})
    EXPECT_GT(db.scalar<int64_t>("SELECT count(*) FROM source_rows WHERE source='clarity' AND kind=?", kind), 0)
        << kind;
  // Closed before the next command, which writes to the same database from another process.
  db.close();
  // The step run again by hand: the day is kept, so nothing is asked; the
  // status line, then the result line.
  const size_t asked = e.clarity.exports().size();
  r = e.run({"vekra_clarity", "crawl", run.string()});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0].rfind("site.test: 3 pages with visits", 0), 0u);
  EXPECT_EQ(lines[1], R"({"ok": true, "host": "site.test", "pages": 3})");
  EXPECT_EQ(e.clarity.exports().size(), asked);
}

}  // namespace
