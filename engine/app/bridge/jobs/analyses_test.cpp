// The bot-view, server-log and import jobs with the stand-in engine playing
// their modules, the outside crawler played by a small script on PATH, and
// the workbook upload through its slot. The stand-ins write what the real
// modules promise (their result files, the crawl database of an import), so
// these tests also say what the jobs need of those modules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/bridge/base/names.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/jobs/jobs.h"
#include "app/bridge/orchestration/stored_crawls.h"
#include "app/bridge/orchestration/test_support.h"
#include "core/errors.h"
#include "tests/support/crawl_folders.h"
#include "vekra_paths/fake_host.h"

namespace {

using core::Json;
using namespace orch_test;
using vekra_test::CrawlFolder;

// Plain substring test, case included; callers put newlines in the part when a whole line has to
// match.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The stand-in engine with every module these jobs start.
struct Jobs {
  // The initialisers set these variables before the constructor's body runs, so reinit already
  // finds the test's own folders in place.
  EnvVar runs, data, secrets, chat;
  explicit Jobs(const std::string& name)
      : runs("VEKRA_RUNS", vekra_test::fresh_dir(name + "-runs").string()),
        data("VEKRA_DATA", vekra_test::fresh_dir(name + "-data").string()),
        secrets("VEKRA_SECRETS_FILE", "1"),
        chat("VEKRA_NO_CHAT", "1") {
    auto& c =
        bridge::reinit({.self = "",
                        .launcher = VEKRA_STANDIN_BIN,
                        .modules = {"vekra_botview", "vekra_checks", "vekra_import", "vekra_logs", "vekra_tickets"}});
    // The current job and the stop count are cleared by hand, so that nothing an earlier test left
    // there can reach this one.
    c.JOB = Json::object();
    bridge::STOP.n = 0;
  }
  // Call this only after the constructor has run reinit, because the folder goes under the RUNS
  // path of that context. The default name is the one that the bot-view and log tests pass as
  // their run.
  fs::path crawl(const std::string& name = "site-20240101-0101") {
    CrawlFolder cf(bridge::ctx().RUNS, name);
    cf.set("start", "https://site.test/").close();
    return cf.dir;
  }
};

// Runs a job and returns what it printed together with the message of its ExitRequest. An empty
// message means that the job ended without one; an exception of another type is not caught here
// and fails the test.
template <class F>
std::pair<std::string, std::string> capture(F&& f) {
  Capture out;
  std::string msg;
  try {
    f();
  } catch (const core::ExitRequest& e) {
    msg = e.what();
  }
  return {out.text(), msg};
}

// ---- Bot view and server logs ---------------------------------------------------------------

TEST(BotView, TheModulesResultBecomesTheJobs) {
  Jobs j("botview");
  fs::path run = j.crawl();
  // The plan prints the arguments and the live switch, then writes the result into argument 0, the
  // run folder. "visitor" is listed twice and "extra" is a member the job does not report, to show
  // what happens to both.
  EnvVar plan("VEKRA_STANDIN_VEKRA_BOTVIEW",
              R"([["args"], ["env", "VEKRA_LIVE"], ["print", "@BOT\tgptbot\t/"], ["write", 0, "bot_view.json",
                  "{\"requests\": 27, \"seconds\": 9.5, \"extra\": 1, \"agents\": [{\"name\": \"visitor\", \"gets_page\": 3, \"sampled\": 3}, {\"name\": \"gptbot\", \"gets_page\": 1, \"sampled\": 3}, {\"name\": \"visitor\", \"gets_page\": 2, \"sampled\": 3}]}"]])");
  // The folders in front of the name do not exist: only the last part of the path picks the crawl.
  auto [out, msg] = capture([] { bridge::job_botview({{"run", "old/place/site-20240101-0101"}, {"sample", 500}}); });
  ASSERT_EQ(msg, "") << out;
  // The second "visitor" record wins, so [3, 3] became [2, 3], yet the name keeps its first place
  // in the list. The "@BOT" line is relayed without the two-space indent of the other lines.
  EXPECT_EQ(out,
            "STEP 1/1 asking the server for 500 pages as a visitor and as 8 AI agents, at 3 requests a second\n"
            "  args: " +
                run.string() +
                " --sample 500\n"
                "  VEKRA_LIVE=1\n"
                "@BOT\tgptbot\t/\n"
                "RESULT {\"run\": \"site-20240101-0101\", \"requests\": 27, \"seconds\": 9.5, \"agents\": "
                "{\"visitor\": [2, 3], \"gptbot\": [1, 3]}}\n");
}

// Three endings in turn: a run that does not exist, a module that ends well but leaves no file,
// and a module that fails.
TEST(BotView, RefusalsAndAMissingResult) {
  Jobs j("botview-refused");
  EXPECT_EQ(capture([] {
              // The message repeats the argument as given, although only "nothing" was looked up.
              bridge::job_botview({{"run", "a/b/nothing"}, {"sample", 20}});
            }).second,
            "no crawl named a/b/nothing in runs/");
  j.crawl();
  // Prints a line and exits normally without a write step, so the job gets as far as reading
  // bot_view.json and finds none.
  EnvVar plan("VEKRA_STANDIN_VEKRA_BOTVIEW", R"([["print", "asked nothing"]])");
  auto [out, msg] = capture([] { bridge::job_botview({{"run", "site-20240101-0101"}, {"sample", 20}}); });
  EXPECT_EQ(msg, "The bot view ended without writing its result (bot_view.json): run it again.");
  EXPECT_TRUE(has(out, "STEP 1/1 asking the server for 20 pages")) << out;
  // Set over the same variable, so this plan now applies. It writes no result either, but the exit
  // code is reported first, because the engine call throws before the result file is looked for.
  EnvVar failing("VEKRA_STANDIN_VEKRA_BOTVIEW", R"([["print", "site refused"], ["exit", 2]])");
  EXPECT_EQ(capture([] {
              bridge::job_botview({{"run", "site-20240101-0101"}, {"sample", 20}});
            }).second,
            "vekra_botview stopped with exit code 2: site refused");
}

TEST(ServerLogs, StepTextArgumentsAndResult) {
  Jobs j("logs");
  fs::path run = j.crawl();
  // Placed beside the crawl folder, not in it; the step line must show only its last part,
  // "access.log", while the module receives the full path.
  fs::path log = run.parent_path() / "access.log";
  core::fs::write_atomic(log, "1.2.3.4 - - [x] \"GET / HTTP/1.1\" 200 1\n");
  EnvVar plan(
      "VEKRA_STANDIN_VEKRA_LOGS",
      R"([["args"], ["write", 0, "logs.json", "{\"requests\": 10, \"window\": {\"first\": \"a\", \"last\": \"b\"}, \"seconds\": 1, \"bots\": [{\"name\": \"Googlebot\", \"refused\": 1, \"verified\": 4}]}"]])");
  // The switch changes two things together: the end of the step line and whether "--rdns" is
  // passed.
  struct Case {
    bool rdns;
    const char* tail;
    const char* args;
  } cases[] = {{true, ", then reverse DNS for Google and Microsoft", " --rdns"},
               {false, ", on this computer only", ""}};
  for (const auto& c : cases) {
    auto [out, msg] = capture([&] {
      bridge::job_logs({{"run", "site-20240101-0101"}, {"file", log.string()}, {"rdns", c.rdns}});
    });
    ASSERT_EQ(msg, "") << out;
    // The window object becomes a pair, first then last, and each bot becomes refused then
    // verified: [1, 4] for Googlebot.
    EXPECT_EQ(out, "STEP 1/1 reading access.log and checking every bot address against its company's published list" +
                       std::string(c.tail) + "\n  args: " + run.string() + " " + log.string() + c.args +
                       "\nRESULT {\"run\": \"site-20240101-0101\", \"requests\": 10, \"window\": [\"a\", \"b\"], "
                       "\"seconds\": 1, \"bots\": {\"Googlebot\": [1, 4]}}\n");
  }
  // The run folder exists but is not a regular file, so it gets the same sentence as a missing
  // path.
  EXPECT_EQ(capture([&] {
              bridge::job_logs({{"run", "site-20240101-0101"}, {"file", run.string()}, {"rdns", false}});
            }).second,
            "no such file: " + run.string());
}

// ---- Import ---------------------------------------------------------------------------------------

// The import stand-in makes the crawl database the real module makes, in
// the out folder it is given (argument 2), with the export's site.
std::string import_plan(const std::string& start, bool grade_file = false) {
  // The start address is placed in the SQL text as it is, so a caller must not pass one that
  // contains a single quote.
  Json plan =
      Json::array({Json::array({"args"}), Json::array({"sql", 2,
                                                       "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT);"
                                                       "INSERT INTO settings VALUES('start', '" +
                                                           start + "')"})});
  // The "evidence" member is there to be dropped: the job's result must carry the grade without
  // it.
  if (grade_file)
    plan.push_back(
        Json::array({"write", 2, "grade.json",
                     R"({"site": "s", "completeness_score": 80, "evidence": {"changed": []}, "verdicts": []})"}));
  // The plan travels in an environment variable, so it has to be text.
  return core::json::dumps(plan);
}

TEST(Import, TheCrawlFolderIsNamedAfterTheSite) {
  struct Case {
    const char* start;
    const char* word;
  } cases[] = {
      {"https://www.shop.example.com/", "shop"},
      {"https://shop.example.com/", "shop"},
      {"http://localhost:8080/", "localhost_8080"},
      {"", "site"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(bridge::import_site_word(c.start), c.word);
    // A new setup for each case, so the runs folder starts empty and the count below sees only
    // this import.
    Jobs j("import-names");
    fs::path file = vekra_test::fresh_dir("import-names-file") / "internal_all.csv";
    core::fs::write_atomic(file, "Address\n");
    EnvVar plan("VEKRA_STANDIN_VEKRA_IMPORT", import_plan(c.start));
    auto [out, msg] = capture([&] {
      bridge::ImportArgs a;
      a.tool = "sitebulb";
      a.file = file.string();
      a.map = "";
      a.tool_name = "";
      a.grade = false;
      bridge::job_import(a);
    });
    ASSERT_EQ(msg, "") << out;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(bridge::ctx().RUNS)) names.push_back(e.path().filename().string());
    // One folder also proves that the temporary one was renamed and not left beside the final one.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind(std::string(c.word) + "-import-sitebulb-", 0), 0u) << names[0];
    EXPECT_TRUE(bridge::valid_run_name(names[0]));
    // The newline straight after the file name shows that no grading text follows when grade is
    // off.
    EXPECT_TRUE(has(out, "STEP 1/3 importing the sitebulb export internal_all.csv\n")) << out;
    // The empty options are left out, and --grade too.
    const std::string temp_prefix = bridge::ctx().RUNS + "/import-sitebulb-";
    // The module writes to a temporary name, because the site's word is known only once the
    // imported database can be read.
    EXPECT_TRUE(has(out, "  args: sitebulb " + file.string() + " " + temp_prefix)) << out;
    EXPECT_FALSE(has(out, "--map")) << out;
    EXPECT_FALSE(has(out, "--grade")) << out;
    EXPECT_TRUE(has(out, "STEP 2/3 running the checks on the stored crawl\n")) << out;
    // The result must give the final name, not the temporary one the module was started with.
    EXPECT_TRUE(has(out, "\nRESULT {\"run\": \"" + names[0] + "\"")) << out;
    EXPECT_FALSE(has(out, "grade_file"));
  }
}

// When the final name is in use the import still succeeds, under its temporary name, and nothing
// already there is replaced.
TEST(Import, ATakenNameKeepsTheTemporaryFolderAndAGradeIsReported) {
  Jobs j("import-taken");
  fs::path file = vekra_test::fresh_dir("import-taken-file") / "export.csv";
  core::fs::write_atomic(file, "Address\n");
  // Every final name of this minute and the next is taken.
  for (double t : {core::time::now(), core::time::now() + 60})
    fs::create_directories(fs::path(bridge::ctx().RUNS) / ("shop-import-csv-" + bridge::stamp_at(t)));
  // The true flag adds a grade.json, and the grade option is left at its default below, which
  // turns grading on.
  EnvVar plan("VEKRA_STANDIN_VEKRA_IMPORT", import_plan("https://shop.test/", true));
  auto [out, msg] = capture([&] {
    bridge::ImportArgs a;
    a.tool = "csv";
    a.file = file.string();
    a.map = R"({"url": "Address"})";
    a.tool_name = "Other tool";
    a.export_date = "2024-05-01";
    a.inlinks = file.string();
    bridge::job_import(a);
  });
  ASSERT_EQ(msg, "") << out;
  EXPECT_TRUE(has(out, ", then grading it against the live site (50 pages at 2 a second)\n")) << out;
  // The arguments are printed joined by spaces, so "Other tool" looks like two words here. The
  // order of the options is part of the check.
  EXPECT_TRUE(has(out, " --map {\"url\": \"Address\"} --tool-name Other tool --inlinks " + file.string() +
                           " --grade --export-date 2024-05-01\n"))
      << out;
  // The 8 skips the newline, the word RESULT and the space after it. Everything from there to the
  // end is parsed, so the result has to be the last thing printed.
  Json rec = core::json::parse(out.substr(out.find("\nRESULT ") + 8));
  // The name begins with "import-csv-" and has no "shop-" before it, which marks the temporary
  // folder.
  EXPECT_EQ(rec["run"].get<std::string>().rfind("import-csv-", 0), 0u) << rec;
  EXPECT_EQ(rec["grade_file"], Json({{"site", "s"}, {"completeness_score", 80}, {"verdicts", Json::array()}}));
}

TEST(Import, RefusalsAndThePreview) {
  Jobs j("import-refused");
  auto [out, msg] = capture([] {
    bridge::ImportArgs a;
    a.tool = "csv";
    a.file = "/no/such/export.csv";
    bridge::job_import(a);
  });
  EXPECT_EQ(msg, "no such file: /no/such/export.csv");
  // Nothing printed: the file is checked before the first step line.
  EXPECT_EQ(out, "");
  EnvVar plan("VEKRA_STANDIN_VEKRA_IMPORT", R"([["print", "not a tool: xyz"], ["exit", 2]])");
  fs::path file = vekra_test::fresh_dir("import-refused-file") / "export.csv";
  core::fs::write_atomic(file, "Address\n");
  EXPECT_EQ(capture([&] {
              bridge::ImportArgs a;
              a.tool = "xyz";
              a.file = file.string();
              bridge::job_import(a);
            }).second,
            "vekra_import stopped with exit code 2: not a tool: xyz");

  EXPECT_EQ(capture([] { bridge::import_preview("/no/such.csv"); }).second, "no such file: /no/such.csv");
  // The file exists this time, so the refusal comes from the empty module slot and not from the
  // path.
  EXPECT_EQ(capture([&] { bridge::import_preview(file.string(), std::string("")); }).second,
            "import-preview is not in this build yet: it needs the crawler-export import.");
  // The slot is shared by the whole process, so its content is kept here and put back at the end
  // of the test.
  auto keep = bridge::import_preview_module();
  // Starts with a value, so that finding it empty later proves the module was called and was given
  // no mapping.
  std::optional<Json> seen = Json("unset");
  bridge::import_preview_module() = [&](const std::string& path, const std::optional<Json>& m) {
    seen = m;
    return Json{{"file", fs::path(path).filename().string()}};
  };
  // An empty mapping text means no mapping; it is not parsed as JSON, which would fail.
  EXPECT_EQ(bridge::import_preview(file.string(), std::string("")), Json({{"file", "export.csv"}}));
  EXPECT_FALSE(seen.has_value());
  bridge::import_preview(file.string(), std::string(R"({"url": "A"})"));
  EXPECT_EQ(seen, Json({{"url", "A"}}));
  // A broken mapping leaves as a parse error, not as an ExitRequest, so capture would not hold it.
  EXPECT_THROW(bridge::import_preview(file.string(), std::string("{x")), core::json::ParseError);
  bridge::import_preview_module() = keep;
}

// ---- The outside crawler ----------------------------------------------------------------------------

TEST(SfLauncher, WhereEachSystemLooks) {
  using vekra_paths::FakeHost;
  using vekra_paths::Os;
  // The path below a program folder. Alone it also serves as the file of the empty-variable case:
  // joining an empty ProgramFiles to it would find that file, so an empty answer proves the
  // variable was skipped.
  const std::string cli = "\\Screaming Frog SEO Spider\\ScreamingFrogSEOSpiderCli.exe";
  struct Case {
    const char* name;
    Os os;
    std::map<std::string, std::string> env;
    std::vector<std::string> files;
    std::optional<std::string> want;
  } cases[] = {
      {"Windows, only the x86 folder",
       Os::Windows,
       {{"ProgramFiles", "C:\\PF"}, {"ProgramFiles(x86)", "C:\\PF86"}},
       {"C:\\PF86" + cli},
       "C:\\PF86" + cli},
      {"Windows, both",
       Os::Windows,
       {{"ProgramFiles", "C:\\PF"}, {"ProgramFiles(x86)", "C:\\PF86"}},
       {"C:\\PF86" + cli, "C:\\PF" + cli},
       "C:\\PF" + cli},
      {"Windows, an empty variable is skipped", Os::Windows, {{"ProgramFiles", ""}}, {cli}, std::nullopt},
      {"macOS, the system's Applications first",
       Os::Mac,
       {},
       {"/Users/u/Applications/Screaming Frog SEO Spider.app/Contents/MacOS/ScreamingFrogSEOSpiderLauncher",
        "/Applications/Screaming Frog SEO Spider.app/Contents/MacOS/ScreamingFrogSEOSpiderLauncher"},
       "/Applications/Screaming Frog SEO Spider.app/Contents/MacOS/ScreamingFrogSEOSpiderLauncher"},
      {"macOS, the user's own",
       Os::Mac,
       {},
       {"/Users/u/Applications/Screaming Frog SEO Spider.app/Contents/MacOS/ScreamingFrogSEOSpiderLauncher"},
       "/Users/u/Applications/Screaming Frog SEO Spider.app/Contents/MacOS/ScreamingFrogSEOSpiderLauncher"},
      {"macOS, none", Os::Mac, {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The system, its variables and its files all come from the fake host, so each case gives the
    // same answer on whatever computer runs the test.
    FakeHost h(c.os);
    h.env = c.env;
    for (const auto& f : c.files) h.files.insert(f);
    // Where two copies exist, the test lists the less preferred one first, to show that the search
    // order decides and not the order of the files.
    EXPECT_EQ(bridge::sf_launcher(h), c.want);
  }
}

// A stand-in for the outside crawler's launcher: it writes the files and
// lines its plan names into the output folder it is given, then exits.
struct FakeCrawler {
  // Must stay declared before the path member, whose initialiser uses it.
  fs::path bin = vekra_test::fresh_dir("sf-bin");
  // The test's folder goes in front, so the fake is found before an installed crawler, and the old
  // PATH stays behind it for the commands that the script needs.
  EnvVar path{"PATH", bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
  explicit FakeCrawler(const std::string& body) {
    const fs::path script = bin / "screamingfrogseospider";
    // The script's loop remembers the previous argument, so out receives the value that follows
    // --output-folder. It saves all its arguments in a file beside itself and prints the
    // site-access variable, or "none", before the body of the case runs and sets the exit code.
    core::fs::write_atomic(
        script,
        "#!/bin/sh\nout=''\nprev=''\nfor a in \"$@\"; do\n  [ \"$prev\" = --output-folder ] && out=\"$a\"\n"
        "  prev=\"$a\"\ndone\necho \"args: $*\"\necho \"$*\" > \"$0.args\"\n"
        "echo \"secret: ${VEKRA_SITE_ACCESS:-none}\"\n" +
            body + "\n");
    ::chmod(script.c_str(), 0755);
  }
};

TEST(SfCrawl, TheCrawlersEndDecidesTheImport) {
  // One character more than the 300 at which a relayed line is cut.
  const std::string long_line(301, 'L');
  // The import needs both an exit code of 0 and the exported table: either one alone is refused,
  // with the crawler's last line as the reason. The licence case also gets a hint about the silent
  // mode.
  struct Case {
    const char* name;
    std::string body;
    std::string msg;  // "" when the import runs
  } cases[] = {
      {"exported", "echo '" + long_line + "'\nprintf 'Address\\n' > \"$out/Internal_All.csv\"\nexit 0", ""},
      {"a licence is needed", "echo 'A licence is required for the command line'\nexit 1",
       "Screaming Frog did not export the crawl: A licence is required for the command line (its silent mode needs a "
       "licence)"},
      {"success without the table", "echo 'done'\nexit 0", "Screaming Frog did not export the crawl: done"},
      {"a failure with the table", "printf 'x\\n' > \"$out/internal_all.csv\"\necho 'crashed'\nexit 1",
       "Screaming Frog did not export the crawl: crashed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Jobs j("sfcrawl");
    FakeCrawler fake(c.body);
    // Set for the engine but not meant for the outside crawler; the script's "secret: none" line
    // below shows that it was removed.
    EnvVar access("VEKRA_SITE_ACCESS", "{\"token\": \"do-not-pass\"}");
    // In place for all the cases, though only the first gets as far as the import.
    EnvVar plan("VEKRA_STANDIN_VEKRA_IMPORT", import_plan("https://site.test/"));
    auto [out, msg] = capture([] {
      bridge::job_sfcrawl({{"url", "https://site.test/"}, {"config", ""}, {"sync_jira", false}});
    });
    EXPECT_EQ(msg, c.msg) << out;
    EXPECT_EQ(
        out.rfind("STEP 1/4 Screaming Frog is crawling https://site.test/ in its silent mode, with its own default "
                  "configuration\nSF args: --crawl https://site.test/ --headless --output-folder " +
                      bridge::ctx().RUNS + "/_screamingfrog/",
                  0),
        0u)
        << out;
    // The whole argument list as the crawler got it: the relayed line is cut
    // at 300 characters, which a long runs folder can reach.
    EXPECT_TRUE(core::fs::read_file(fake.bin / "screamingfrogseospider.args")
                    .ends_with(" --overwrite --export-format csv --export-tabs Internal:All --bulk-export Links:All "
                               "Inlinks\n"))
        << out;
    EXPECT_TRUE(has(out, "SF secret: none\n")) << out;
    if (c.msg.empty()) {
      // The newline right after 300 letters proves the cut, as an uncut line would have one more.
      EXPECT_TRUE(has(out, "\nSF " + std::string(300, 'L') + "\n")) << out;
      // The import prints its own count of three steps after the crawl's step 1/4.
      EXPECT_TRUE(has(out, "STEP 1/3 importing the screamingfrog export Internal_All.csv, then grading it")) << out;
      EXPECT_TRUE(has(out, "\nRESULT {\"run\": \"site-import-screamingfrog-")) << out;
    } else {
      EXPECT_FALSE(has(out, "RESULT"));
    }
  }
}

TEST(SfCrawl, RefusalsBeforeAnythingRuns) {
  Jobs j("sfcrawl-refused");
  // A working launcher is present, so the refusals below can come only from the address or the
  // configuration file.
  FakeCrawler fake("exit 0");
  // The address becomes an argument of another program, where "--help" would read as an option;
  // requiring the scheme rules that out. An address without a scheme is refused, not completed.
  struct Case {
    const char* url;
    const char* config;
    std::string msg;
  } cases[] = {
      {"--help", "", "the address to crawl must begin with http:// or https://, not '--help'"},
      {"site.test/page", "", "the address to crawl must begin with http:// or https://, not 'site.test/page'"},
      {"https://site.test/", "/no/such.seospiderconfig", "no such configuration file: /no/such.seospiderconfig"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(capture([&] {
                bridge::job_sfcrawl({{"url", c.url}, {"config", c.config}, {"sync_jira", false}});
              }).second,
              c.msg);
  // Checked before the last case: the refusals so far must not have made the output folder.
  EXPECT_FALSE(fs::exists(fs::path(bridge::ctx().RUNS) / "_screamingfrog"));
  // Replaces the PATH that FakeCrawler set, which hides the fake launcher again.
  EnvVar path("PATH", "/nowhere");
  EXPECT_EQ(capture([] {
              bridge::job_sfcrawl({{"url", "https://site.test/"}, {"config", ""}, {"sync_jira", false}});
            }).second,
            "Screaming Frog SEO Spider is not installed on this PC");
}

// ---- Workbook to Google Drive ---------------------------------------------------------------------------

TEST(XlsxDrive, TheRoutesDestinationNamesTheAccount) {
  // Kept to be put back at the end. The first check also relies on the slot still being empty.
  auto keep = bridge::send_drive();
  EXPECT_EQ(capture([] { bridge::xlsx_drive("/runs/a", Json::object()); }).second,
            "xlsx drive is not in this build yet: it needs the all-flags workbook.");
  std::optional<std::string> seen;
  // The function refers to the local variable seen, so the slot must not keep it after the test
  // ends.
  bridge::send_drive() = [&](const std::string& run, const std::optional<std::string>& email) {
    seen = email;
    return Json{
        {"id", "x"}, {"url", "https://docs.test/x"}, {"account", email.value_or("chosen@x.test")}, {"run", run}};
  };
  // Only a text that starts with "gdrive:" names an account, the part after those seven
  // characters. A folder path, an empty text, a missing member and a null spec all leave the
  // choice to the sender.
  struct Case {
    Json spec;
    std::optional<std::string> account;
  } cases[] = {
      {nullptr, std::nullopt},
      {Json::object(), std::nullopt},
      {{{"to", "gdrive:me@x.test"}}, "me@x.test"},
      {{{"to", "/Volumes/Share"}}, std::nullopt},
      {{{"to", ""}}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Reset for each case, so a call that never reached the sender could not pass on the value of
    // the case before.
    seen = "unset";
    Json a = bridge::xlsx_drive("/runs/a", c.spec);
    EXPECT_EQ(seen, c.account) << c.spec;
    EXPECT_EQ(a["run"], "/runs/a");
  }
  bridge::send_drive() = keep;
}

}  // namespace
