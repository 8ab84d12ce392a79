// The tools that start processes: start_crawl over the stand-in engine's
// real crawl word and over engines that say nothing or refuse, watch over
// the stand-in modules, stop_crawl on a real child group, and the trash.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <thread>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/time.h"
#include "tests/support/crawl_folders.h"
#include "tests/support/test_env.h"
#include "vekra_mcp/vekra_mcp.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_mcp::Server;
using vekra_mcp::ToolError;

// A fresh root folder for one test, with a Setup that points into it. Server takes the Setup by
// value, so a test has to finish changing `setup` before it makes its server.
struct Folders {
  explicit Folders(const std::string& name, std::string program = VEKRA_STANDIN_BIN) {
    root = vekra_test::fresh_dir(name);
    setup.program = std::move(program);
    setup.here = root;
    setup.runs = root / "runs";
    setup.data = root / "data";
    setup.run_poll = 0.05;
    // The sites of these tests are names of their own: none is asked of the
    // machine's resolver.
    setup.resolves = [](const std::string&) { return true; };
    fs::create_directories(setup.runs);
  }
  // A fake engine: a shell script that does `body` whatever it is asked.
  std::string script(const std::string& name, const std::string& body) {
    const fs::path p = root / name;
    core::fs::write_atomic(p, "#!/bin/sh\n" + body + "\n");
    // The file has to be executable, since the server starts it as the engine program.
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }
  fs::path root;
  vekra_mcp::Setup setup;
};

// A JSON array of the values (a brace list of two would read as an object member).
template <class... T>
Json arr(T&&... t) {
  return Json::array({Json(std::forward<T>(t))...});
}

// Returns the tool's refusal, or an empty string when the call succeeded, so a missing refusal
// shows up as a failed comparison. Other exception types pass through and fail the test.
std::string tool_error(Server& s, const std::string& name, const Json& args) {
  try {
    s.call_tool(name, args);
  } catch (const ToolError& e) {
    return e.what();
  }
  return "";
}

// Sets the stand-in plans for the test's length.
struct Plans {
  explicit Plans(std::map<std::string, Json> plans) {
    for (auto& [name, plan] : plans) {
      ::setenv(name.c_str(), core::json::dumps(plan).c_str(), 1);
      names.push_back(name);
    }
  }
  ~Plans() {
    // The variables are removed, not restored to an earlier value, so two Plans that set the same
    // name must not overlap.
    for (const auto& n : names) ::unsetenv(n.c_str());
  }
  std::vector<std::string> names;
};

// Goes through both steps of a start for four engines. The crawl's id comes from the engine's
// output, so an engine that prints no @RUN line counts as not started, whatever its exit status.
TEST(McpStart, TheEngineNamesTheRunOrSaysWhyNot) {
  struct Case {
    const char* name;
    std::string engine;  // a script body; empty: the stand-in engine's real crawl word
    std::string error;   // empty: started
  };
  const Case cases[] = {
      {"the real word prints @RUN", "", ""},
      {"the last of two @RUN lines counts", "echo '@RUN first'; echo '@RUN  second '", ""},
      {"nothing", "exit 0", "the crawl did not start: no output"},
      {"a refusal", "echo 'A crawl of site.test is running now: start this one when it ends'; exit 1",
       "the crawl did not start: A crawl of site.test is running now: start this one when it ends"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f("mcp_start");
    if (!c.engine.empty()) f.setup.program = f.script("engine", c.engine);
    Plans plans({{"VEKRA_STANDIN_VEKRA_CRAWL", arr(arr("sleep", 0.2))}});
    ::setenv("VEKRA_FAKE_FREE_MB", "100000", 1);  // a loaded machine's memory never refuses this start
    Server s(f.setup);
    const Json plan = s.call_tool("start_crawl", {{"url", " site.test "}});
    EXPECT_EQ(plan["plan"]["url"], "https://site.test");
    EXPECT_EQ(plan["ask"], "Start a crawl of https://site.test at 3 URLs per second?");
    // Both ways out are checked: a start in a case that expects an error fails on the comparison
    // with the empty string, and a refusal is compared with the whole sentence.
    try {
      const Json started = s.call_tool("start_crawl", {{"url", "site.test"}, {"confirm_token", plan["confirm_token"]}});
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(started["url"], "https://site.test");
      if (c.engine.empty()) {
        EXPECT_TRUE(fs::exists(f.setup.runs / started["crawl_id"].get<std::string>()));
        const auto job = core::fs::try_read(f.setup.runs / started["crawl_id"].get<std::string>() / "job.json");
        ASSERT_TRUE(job);
        EXPECT_EQ(core::json::parse(*job)["by"], "mcp");
      } else {
        // The script prints "@RUN first" and then "@RUN  second ": the later line wins, and the
        // blanks around the name are removed.
        EXPECT_EQ(started["crawl_id"], "second");
      }
      EXPECT_EQ(fs::path(started["log"].get<std::string>()).parent_path(), f.setup.data / "mcp");
    } catch (const ToolError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

// The first call gives a token even when there is no room; room is judged when the person's yes
// arrives, because it may have changed by then.
TEST(McpStart, SlotsAndMemoryAreCheckedOnTheSecondCallOnly) {
  struct Case {
    const char* name;
    std::string slots;  // what `slots get` prints
    std::string error;
  };
  const Case cases[] = {
      {"no free slot",
       R"({"at_once": 2, "running": [1, 2], "free_slots": 0, "free_mb": 9000, "reserve_mb": 100, "need": {"on": 900, "off": 300}, "critical": false})",
       "2 crawls run now and Crawls at Once is 2 (Settings \xE2\x80\xBA Crawl): start this one when one ends; "
       "list_crawls shows them"},
      {"too little memory",
       R"({"at_once": 2, "running": [], "free_slots": 2, "free_mb": 12345, "reserve_mb": 12100, "need": {"on": 900, "off": 300}, "critical": false})",
       "Waiting for memory: 12,345 MB free, this crawl needs about 300 MB. Vekra keeps 12,100 MB free for this "
       "computer and the crawls running now; start it when there is enough"},
      {"memory unknown: no check", R"({"at_once": 2, "running": [], "free_slots": 1, "free_mb": null})",
       "the crawl did not start: no output"},
      {"no answer: no checks", "", "the crawl did not start: no output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f("mcp_slots");
    // The engine prints the case's answer for `slots` and nothing for other words. A start that
    // gets past the checks therefore ends as "no output", which is how the last two cases show
    // that no check stopped it.
    f.setup.program = f.script("engine", "if [ \"$1\" = slots ]; then echo '" + c.slots + "'; fi");
    Server s(f.setup);
    // In the memory case 12,345 MB free less the 12,100 MB reserve leaves 245 MB. That is under
    // the 300 MB this crawl needs, so the second call refuses although both slots are free.
    const Json plan = s.call_tool("start_crawl", {{"url", "https://site.test/"}});
    // The plan shows the slots only when the engine answered the question; an empty answer is not
    // an error.
    if (!c.slots.empty()) {
      EXPECT_TRUE(plan["plan"].contains("slots"));
    }
    const std::string token = plan["confirm_token"];
    EXPECT_EQ(tool_error(s, "start_crawl", {{"url", "https://site.test/"}, {"confirm_token", token}}), c.error);
    // The token is used up whatever the second call found.
    EXPECT_NE(tool_error(s, "start_crawl", {{"url", "https://site.test/"}, {"confirm_token", token}}).find("not valid"),
              std::string::npos);
  }
  Folders f("mcp_url");
  Server s(f.setup);
  // Another scheme and host names without a dot are refused on the first call, before a token is
  // made.
  for (const char* bad : {"ftp://site.test/", "intranet", "http://intranet:8080/"})
    EXPECT_EQ(tool_error(s, "start_crawl", {{"url", bad}}), "url is a site, for example https://www.example.com/")
        << bad;
}

// A token answers one question: sent with another site's URL it starts
// nothing, and it stays the token of its own URL, where it works once.
TEST(McpStart, ATokenStartsOnlyTheUrlItWasGivenFor) {
  Folders f("mcp_token_url");
  // The script creates this file when it is asked to crawl, so the file's existence tells whether
  // the engine was really started, apart from what the tool answered.
  const fs::path mark = f.root / "started";
  f.setup.program = f.script("engine", "if [ \"$1\" = crawl ]; then : > '" + mark.string() + "'; echo '@RUN r'; fi");
  ::setenv("VEKRA_FAKE_FREE_MB", "100000", 1);
  Server s(f.setup);
  const Json plan = s.call_tool("start_crawl", {{"url", "https://a.test/"}});
  const std::string token = plan["confirm_token"];
  // The token is live and of the right action but was made for another address, so it is refused
  // without being used up.
  EXPECT_EQ(tool_error(s, "start_crawl", {{"url", "https://b.test/"}, {"confirm_token", token}}),
            "this token was given for another URL (it stays valid for that one): call start_crawl with "
            "https://b.test/ and no token, and ask the person");
  EXPECT_FALSE(fs::exists(mark));
  EXPECT_EQ(s.call_tool("start_crawl", {{"url", "https://a.test/"}, {"confirm_token", token}})["crawl_id"], "r");
  EXPECT_TRUE(fs::exists(mark));
  // Removed so that the next check can tell a second start from the first one's mark.
  fs::remove(mark);
  EXPECT_NE(tool_error(s, "start_crawl", {{"url", "https://a.test/"}, {"confirm_token", token}}).find("not valid"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(mark));
  // The same URL, spelt as the first call spelt it, starts.
  const Json again = s.call_tool("start_crawl", {{"url", "a.test"}});
  // The comparison is made on the cleaned address: " a.test " and "a.test" are the same site, so
  // the token fits.
  const Json started = s.call_tool("start_crawl", {{"url", " a.test "}, {"confirm_token", again["confirm_token"]}});
  EXPECT_EQ(started["crawl_id"], "r");
  EXPECT_TRUE(fs::exists(mark));
}

// Starts the same site twice in quick succession. A log name built from the site and the second
// alone would be the same for both.
TEST(McpStart, TwoStartsInOneSecondKeepTheirOwnLogs) {
  Folders f("mcp_logs");
  // The script prints its own process id as the run's name, so the two starts give different ids.
  // For other words it prints nothing.
  f.setup.program = f.script("engine", "[ \"$1\" = crawl ] && echo \"@RUN $$\"");
  Server s(f.setup);
  std::vector<std::string> logs;
  for (int i = 0; i < 2; ++i) {
    const Json plan = s.call_tool("start_crawl", {{"url", "site.test"}});
    logs.push_back(s.call_tool("start_crawl", {{"url", "site.test"}, {"confirm_token", plan["confirm_token"]}})["log"]);
  }
  EXPECT_NE(logs[0], logs[1]);
  for (const auto& l : logs) {
    const auto text = core::fs::try_read(l);
    ASSERT_TRUE(text);
    // The line stands at the very start of the file, so neither log has another start's output in
    // front of its own.
    EXPECT_EQ(text->rfind("@RUN ", 0), 0u) << l;
  }
}

// Confirms sent at once each count the crawls the ones before them started:
// with Crawls at Once 2, five confirms for five sites start two crawls and
// refuse three with the sentence, as five confirms one after the other do.
TEST(McpStart, ConfirmsSentAtOnceKeepCrawlsAtOnce) {
  Folders f("mcp_at_once");
  const fs::path release = f.root / "release";
  core::fs::ensure_dir(f.setup.data);
  // The limit is written before the server is made, in the settings file of the data folder the
  // server is given.
  core::fs::write_atomic(f.setup.data / "settings.json", R"({"prefs": {"vekra-crawls-at-once": "2"}})");
  // Each crawler runs until the test lets it go, so the two started are
  // running whenever the others look.
  Plans plans({{"VEKRA_STANDIN_VEKRA_CRAWL", arr(arr("until", release.string(), 120))}});
  ::setenv("VEKRA_FAKE_FREE_MB", "100000", 1);
  Server s(f.setup);
  const std::vector<std::string> sites = {"a.test", "b.test", "c.test", "d.test", "e.test"};
  std::vector<std::string> tokens;
  // The five tokens are collected one after the other, so that only the confirming calls race.
  for (const auto& site : sites) tokens.push_back(s.call_tool("start_crawl", {{"url", site}})["confirm_token"]);
  std::vector<std::string> outcome(sites.size());
  {
    // The latch is made before the threads and so outlives them. Its count equals the number of
    // threads: with fewer, they would wait forever.
    std::latch go(static_cast<std::ptrdiff_t>(sites.size()));
    std::vector<std::jthread> calls;
    for (size_t i = 0; i < sites.size(); ++i)
      calls.emplace_back([&, i] {
        // Each thread waits here until the fifth has arrived, so the confirms go out as close
        // together as possible.
        go.arrive_and_wait();
        try {
          const Json r = s.call_tool("start_crawl", {{"url", sites[i]}, {"confirm_token", tokens[i]}});
          // Each thread writes only its own element of `outcome`, so no lock is needed. The
          // jthreads join at the end of the block, before the results are read.
          outcome[i] = r["started"] == true ? "started" : "answered without a start";
        } catch (const ToolError& e) {
          outcome[i] = e.what();
        }
      });
  }
  // Which sites win is left open; only the counts are fixed. Any other outcome is reported with
  // its own text.
  int started = 0;
  int refused = 0;
  for (const auto& o : outcome) {
    if (o == "started") ++started;
    else if (o ==
             "2 crawls run now and Crawls at Once is 2 (Settings \xE2\x80\xBA Crawl): start this one when one "
             "ends; list_crawls shows them")
      ++refused;
    else ADD_FAILURE() << o;
  }
  EXPECT_EQ(started, 2);
  EXPECT_EQ(refused, 3);
  // The crawls end; the test waits for their jobs to be gone.
  core::fs::write_atomic(release, "");
  // Looks every 20 ms, up to 6000 times, so for about two minutes at most. Waiting matters because
  // the crawlers would otherwise still be running in this folder after the test has ended.
  for (int i = 0; i < 6000; ++i) {
    bool any = false;
    for (const auto& e : fs::directory_iterator(f.setup.runs))
      if (vekra_mcp::job_of(f.setup.runs, e.path().filename().string())) any = true;
    if (!any) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::unsetenv("VEKRA_FAKE_FREE_MB");
}

// ---- watch --------------------------------------------------------------------------

TEST(McpWatch, RunsTheThreeModulesInTheirFolders) {
  Folders f("mcp_watch");
  // The earlier crawl that the watch is compared with; it has to exist before the call.
  vekra_test::CrawlFolder(f.setup.runs, "shop.test-20260101").set("start", "https://shop.test/").close();
  const fs::path list = f.root / "watch.txt";
  core::fs::write_atomic(list, "https://shop.test/\n");
  const fs::path seen = f.root / "seen";
  fs::create_directories(seen);
  Plans plans(
      {{"VEKRA_STANDIN_VEKRA_CRAWL",
        arr(arr("keep", (seen / "crawl").string(), "args"), arr("keep", (seen / "runs").string(), "VEKRA_RUNS"),
            arr("keep", (seen / "live").string(), "VEKRA_LIVE"), arr("print", "@Q\t1\t1\t2\t1\t1\t0\t0\t0\t0"),
            arr("print", "@Q\t2\t0\t2\t2\t0\t0\t0\t0\t0"),
            arr("sql", 1, "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT)"))},
       {"VEKRA_STANDIN_VEKRA_CHECKS", arr(arr("keep", (seen / "data").string(), "VEKRA_DATA"))},
       {"VEKRA_STANDIN_VEKRA_ALERTS", arr(arr("keep", (seen / "alerts").string(), "args"),
                                          arr("write", 1, "alerts/summary.json", R"({"watched": 1, "events": 0})"))}});
  f.setup.now = [] { return 1767647040.0; };  // one minute for both watches
  Server s(f.setup);
  vekra_mcp::Call call;
  std::vector<std::string> told;
  // Takes the place of the protocol's progress sender and collects only the messages.
  call.progress = [&](double, std::optional<double>, const std::string& m) { told.push_back(m); };
  const Json out = s.call_tool("watch",
                               {{"site_url", "https://shop.test/"},
                                {"watch_list_path", list.string()},
                                {"previous_crawl_id", "shop.test-20260101"}},
                               call);
  const std::string id = out["crawl_id"];
  // The new crawl is named after the host and ends in "-watch". With the fixed clock, a second
  // watch gets the same name.
  EXPECT_EQ(id.rfind("shop.test-", 0), 0u);
  EXPECT_TRUE(id.ends_with("-watch"));
  EXPECT_EQ(core::json::dumps(out["summary"]), R"({"watched": 1, "events": 0})");
  EXPECT_EQ(out["previous_crawl_id"], "shop.test-20260101");
  const Json crawl_args = core::json::parse(*core::fs::try_read(seen / "crawl"));
  // Dumped text is compared so that the order of the arguments counts too. No rate was passed, so
  // the 2.0 is the tool's own choice.
  EXPECT_EQ(core::json::dumps(crawl_args), core::json::dumps(Json{"https://shop.test/", (f.setup.runs / id).string(),
                                                                  "--list", list.string(), "--rps", "2.0"}));
  EXPECT_EQ(*core::fs::try_read(seen / "runs"), f.setup.runs.string());
  EXPECT_EQ(*core::fs::try_read(seen / "data"), f.setup.data.string());
  EXPECT_EQ(*core::fs::try_read(seen / "live"), "1");
  // The alerts step gets the earlier crawl's folder as its first argument, so that is the side
  // compared from.
  EXPECT_EQ(core::json::parse(*core::fs::try_read(seen / "alerts"))[0], (f.setup.runs / "shop.test-20260101").string());
  // Asserted rather than expected, because the lines below read the first and last elements.
  ASSERT_GE(told.size(), 4u);
  EXPECT_EQ(told[0], "fetching the watched pages of https://shop.test/");
  EXPECT_NE(std::find(told.begin(), told.end(), "fetched 2 of 2 pages"), told.end());
  EXPECT_EQ(told.back().rfind("comparing ", 0), 0u);
  // A second watch in the same minute would share the folder: refused.
  EXPECT_NE(tool_error(s, "watch",
                       {{"site_url", "https://shop.test/"},
                        {"watch_list_path", list.string()},
                        {"previous_crawl_id", "shop.test-20260101"}})
                .find("exists already"),
            std::string::npos);
}

TEST(McpWatch, FailuresStopTheRun) {
  Folders f("mcp_watch_fail");
  vekra_test::CrawlFolder(f.setup.runs, "a-1").close();
  const fs::path list = f.root / "watch.txt";
  core::fs::write_atomic(list, "https://a.test/\n");
  const fs::path alerts_ran = f.root / "alerts_ran";
  // The checks step prints 3000 letters and END to its error stream and exits with 3. The crawl
  // step has no plan here and is not meant to fail.
  Plans plans({{"VEKRA_STANDIN_VEKRA_CHECKS", arr(arr("err", std::string(3000, 'e') + "END"), arr("exit", 3))},
               {"VEKRA_STANDIN_VEKRA_ALERTS", arr(arr("keep", alerts_ran.string(), "args"))}});
  Server s(f.setup);
  const Json base = {{"site_url", "https://a.test/"}, {"watch_list_path", list.string()}, {"previous_crawl_id", "a-1"}};
  const std::string err = tool_error(s, "watch", base);
  EXPECT_EQ(err.rfind("vekra_checks failed: ", 0), 0u) << err;
  // The module's message is cut to 800 characters taken from its end, where the cause usually
  // stands: 796 letters e and the four characters of "END" with its line break.
  EXPECT_EQ(err.size(), std::string("vekra_checks failed: ").size() + 800);
  EXPECT_TRUE(err.ends_with("END\n"));
  // The file would exist if the alerts step had run, so a failed step ends the chain.
  EXPECT_FALSE(fs::exists(alerts_ran));
  Json folder = base;
  // The path exists but is a folder, so a check for existence alone would let it through.
  folder["watch_list_path"] = f.root.string();
  EXPECT_EQ(tool_error(s, "watch", folder), "watch_list_path must be a file of URLs, one per line");
  Json unknown = base;
  unknown["previous_crawl_id"] = "b-1";
  EXPECT_EQ(tool_error(s, "watch", unknown), "no crawl named b-1; call list_crawls");
}

// ---- stop, delete, trash -------------------------------------------------------------------

TEST(McpStop, SignalsOnlyTheGroupTheLiveJobLeads) {
  // Three job records that must not lead to a signal are tried before the good one, all beside one
  // real child that would show it by ending.
  Folders f("mcp_stop");
  core::process::Options o;
  o.argv = {"sleep", "30"};
  // The child leads a process group of its own, so a signal to its group reaches neither the test
  // nor the server inside it.
  o.new_group = true;
  o.stdout_to = core::process::Stream::Null;
  o.stderr_to = core::process::Stream::Null;
  core::process::Child job(o);
  const double now = core::time::now();
  // Makes a crawl folder with a job record whose process and group can be chosen freely, including
  // pairs that do not belong together.
  auto record = [&](const std::string& id, long pid, long pgid) {
    vekra_test::CrawlFolder(f.setup.runs, id).close();
    core::fs::write_atomic(f.setup.runs / id / "job.json",
                           core::json::dumps({{"pid", pid}, {"pgid", pgid}, {"started", now}}));
  };
  // To kill, group 0 means the caller's own group, so acting on this record would signal the test
  // process itself.
  record("group-zero", job.pid(), 0);
  // The process is alive and really is in the named group, but it is the server's own, so a check
  // for liveness alone would not hold it back.
  record("own-group", ::getpid(), ::getpgrp());
  // A live process paired with a group it is not in.
  record("other-group", job.pid(), ::getpid());
  record("live", job.pid(), job.pgid());
  Server s(f.setup);
  const std::string missed = "the stop did not reach the crawl: ";
  EXPECT_EQ(tool_error(s, "stop_crawl", {{"crawl_id", "group-zero"}}).rfind(missed, 0), 0u);
  EXPECT_EQ(tool_error(s, "stop_crawl", {{"crawl_id", "own-group"}}),
            missed + "the job record names this server's own process group");
  EXPECT_EQ(tool_error(s, "stop_crawl", {{"crawl_id", "other-group"}}).rfind(missed, 0), 0u);
  // An empty result means the child is still running.
  EXPECT_EQ(job.poll(), std::nullopt);  // none of these reached anyone
  EXPECT_EQ(tool_error(s, "stop_crawl", {{"crawl_id", "a/b"}}), "crawl_id must be one of list_crawls");
  EXPECT_EQ(tool_error(s, "stop_crawl", {{"crawl_id", "nowhere"}}), "nowhere is not running");
  const Json out = s.call_tool("stop_crawl", {{"crawl_id", "live"}});
  EXPECT_TRUE(out["stopping"].get<bool>());
  // The negative signal number says that the child was ended by SIGTERM and did not exit by
  // itself. The wait also collects it, so the record left in the folder no longer names a live
  // process.
  EXPECT_EQ(job.wait(), -SIGTERM);
  EXPECT_EQ(tool_error(s, "stop_crawl", {{"crawl_id", "live"}}), "live is not running");
}

// Follows one crawl from the question to the trash, with a running crawl that is refused and a
// second crawl whose token is sent for the wrong one.
TEST(McpDelete, AQuestionFirstThenTheTrashFolder) {
  Folders f("mcp_delete");
  {
    // Lives in its own block, so it is gone before the server opens the crawl.
    vekra_test::CrawlFolder c(f.setup.runs, "a-1");
    c.set("start", "https://a.test/");
    // The URLs are only queued, so the question has no fetch date to give and says "unknown". The
    // count of 1234 shows the thousands separator.
    for (int i = 0; i < 1234; ++i) c.url("https://a.test/" + std::to_string(i), "html", "queued");
  }
  vekra_test::CrawlFolder(f.setup.runs, "b-1").close();
  vekra_test::preset(f.setup.runs, "run-1", vekra_test::Preset::Running, "run.test", core::time::now());
  f.setup.trash = (f.root / "bin").string();
  Server s(f.setup);
  // Refused on the first call, so a running crawl does not even get a question or a token.
  EXPECT_EQ(tool_error(s, "delete_crawl", {{"crawl_id", "run-1"}}), "run-1 is running: stop_crawl first");
  const Json ask = s.call_tool("delete_crawl", {{"crawl_id", "a-1"}});
  EXPECT_EQ(ask["ask"], "Delete the crawl of https://a.test/ fetched on unknown (1,234 URLs)? It goes to the Trash.");
  EXPECT_TRUE(ask["megabytes"].is_number_float());
  const Json other = s.call_tool("delete_crawl", {{"crawl_id", "b-1"}});
  // As with starts, a token for another crawl is refused and stays valid for its own.
  EXPECT_EQ(tool_error(s, "delete_crawl", {{"crawl_id", "a-1"}, {"confirm_token", other["confirm_token"]}}),
            "this token was given for another crawl (it stays valid for that one): call delete_crawl with a-1 and no "
            "token, and ask the person");
  EXPECT_TRUE(fs::exists(f.setup.runs / "a-1"));
  const Json gone = s.call_tool("delete_crawl", {{"crawl_id", "a-1"}, {"confirm_token", ask["confirm_token"]}});
  EXPECT_EQ(gone["deleted"], true);
  const fs::path moved = gone["moved_to"].get<std::string>();
  EXPECT_EQ(moved.parent_path(), f.root / "bin");
  // A suffix is added to the crawl's name in the trash, so deleting another crawl of the same name
  // later would not need the same place.
  EXPECT_EQ(moved.filename().string().rfind("a-1-", 0), 0u);
  EXPECT_TRUE(fs::exists(moved / "crawl.sqlite"));
  EXPECT_FALSE(fs::exists(f.setup.runs / "a-1"));
  // The token sent with a-1 is still b-1's.
  EXPECT_EQ(s.call_tool("delete_crawl", {{"crawl_id", "b-1"}, {"confirm_token", other["confirm_token"]}})["deleted"],
            true);
}

// Checks the size shown in the question, then calls trash() directly with a fake script runner in
// place of the Mac's own.
TEST(McpDelete, SizesRoundToTenthsAndTheMacTrashFallsBack) {
  struct Case {
    uintmax_t bytes;
    double mb;
  };
  // A megabyte here is 1,000,000 bytes. 1,250,000 bytes are 1.25, exactly halfway, and give 1.2,
  // so halves go to the even digit; 1,260,000 bytes give 1.3.
  for (const Case c : {Case{1250000, 1.2}, Case{1260000, 1.3}}) {
    Folders f("mcp_size");
    vekra_test::CrawlFolder(f.setup.runs, "a-1").close();
    const uintmax_t db = fs::file_size(f.setup.runs / "a-1" / "crawl.sqlite");
    // The padding brings the folder to the exact size. The database has to be smaller than the
    // target, since the unsigned difference would otherwise wrap to a huge number.
    core::fs::write_atomic(f.setup.runs / "a-1" / "pad", std::string(c.bytes - db, 'x'));
    Server s(f.setup);
    EXPECT_EQ(s.call_tool("delete_crawl", {{"crawl_id", "a-1"}})["megabytes"], c.mb) << c.bytes;
  }
  Folders f("mcp_mac");
  fs::create_directories(f.root / "folder");
  vekra_mcp::TrashPlace t;
  t.mac = true;
  t.data = f.setup.data;
  t.now = 1700000000;
  std::vector<std::string> asked;
  // This runner answers "no" and leaves the folder in place. The move then falls back to the trash
  // folder under the data folder, with the time added to the name.
  t.script = [&](const std::vector<std::string>& argv) {
    asked = argv;
    core::process::Result r;
    r.out = "no\n";
    return r;
  };
  EXPECT_EQ(vekra_mcp::trash(f.root / "folder", t), (f.setup.data / "trash" / "folder-1700000000").string());
  ASSERT_EQ(asked.size(), 6u);
  EXPECT_EQ(asked[0], "/usr/bin/osascript");
  fs::create_directories(f.root / "taken");
  // This runner removes the folder named by the last argument, as a successful move would, and the
  // answer is then the general name "the Trash" instead of a path.
  t.script = [&](const std::vector<std::string>& argv) {
    fs::remove_all(argv.back());
    return core::process::Result{};
  };
  EXPECT_EQ(vekra_mcp::trash(f.root / "taken", t), "the Trash");
  // A trash folder set this way comes before the Mac's Trash even though `mac` is still true.
  t.trash_env = (f.root / "bin").string();
  fs::create_directories(f.root / "kept");
  // Cleared because it still holds the arguments of the first part; otherwise the check that
  // nothing was asked would fail.
  asked.clear();
  t.script = [&](const std::vector<std::string>& argv) {
    asked = argv;
    return core::process::Result{};
  };
  EXPECT_EQ(vekra_mcp::trash(f.root / "kept", t), (f.root / "bin" / "kept-1700000000").string());
  EXPECT_TRUE(asked.empty());  // VEKRA_TRASH keeps the system Trash out
}

// A crawl that cannot leave its crawls folder (a read-only folder, a trash
// on another drive) is refused in one sentence: the crawl stays whole where
// it was and nothing of it is left in the trash. A trash on another drive
// gets the crawl copied and the crawl's folder removed.
TEST(McpDelete, ACrawlThatCannotBeMovedStaysWholeAndLeavesNoCopy) {
  // The two errors a rename can give here: source and target on different drives, where a copy can
  // still do the job, and no permission, where the folder cannot leave.
  const std::error_code exdev = std::make_error_code(std::errc::cross_device_link);
  const std::error_code eacces = std::make_error_code(std::errc::permission_denied);
  struct Case {
    const char* name;
    // How a rename ends: to the trash, and within the crawls folder.
    std::error_code to_trash, within;
    bool moved;
    std::string says;  // a part of the refusal
  } cases[] = {
      {"a read-only crawls folder, the trash on another drive", exdev, eacces, false,
       " does not let it go (Permission denied); it stays where it was: make that folder writable"},
      {"a read-only crawls folder", eacces, eacces, false, "it cannot be moved to "},
      {"the trash on another drive", exdev, {}, true, ""},
  };
  // In the first case the copy to the trash is possible but the original cannot be removed, so the
  // copy has to be cleared away again. In the third the copy stays and the original goes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f("mcp_delete_stuck");
    vekra_test::CrawlFolder(f.setup.runs, "shop.test-1").close();
    const fs::path crawl = f.setup.runs / "shop.test-1", trash = f.root / "trash";
    const std::string db_before = core::fs::read_file(crawl / "crawl.sqlite");
    f.setup.trash = trash.string();
    vekra_mcp::TrashPlace t;
    t.trash_env = trash.string();
    t.now = 1700000000;
    // Stands in for rename so that the test needs neither a second drive nor changed permissions.
    // Moves into the trash end as the case says; moves elsewhere fail as set, or are really
    // carried out when `within` holds no error.
    t.move = [&](const fs::path& from, const fs::path& to) {
      if (to.parent_path() == trash) return c.to_trash;
      if (c.within) return c.within;
      std::error_code ec;
      fs::rename(from, to, ec);
      return ec;
    };
    std::string said;
    try {
      said = vekra_mcp::trash(crawl, t);
    } catch (const vekra_mcp::ToolError& e) {
      said = e.what();
    }
    if (c.moved) {
      EXPECT_EQ(said, (trash / "shop.test-1-1700000000").string());
      EXPECT_FALSE(fs::exists(crawl));
      // The bytes are compared, not just the file's presence, because this crawl was copied and
      // not renamed.
      EXPECT_EQ(core::fs::read_file(trash / "shop.test-1-1700000000" / "crawl.sqlite"), db_before);
    } else {
      EXPECT_EQ(said.rfind("cannot delete shop.test-1: ", 0), 0u) << said;
      EXPECT_NE(said.find(c.says), std::string::npos) << said;
      EXPECT_EQ(core::fs::read_file(crawl / "crawl.sqlite"), db_before);
      // is_empty throws when the path does not exist, so this also relies on the trash folder
      // having been made before the refusal.
      EXPECT_TRUE(fs::is_empty(trash));
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(f.setup.runs)) left.push_back(e.path().filename().string());
    // The crawls folder is listed whole, so a folder left under a temporary name would show up as
    // well.
    EXPECT_EQ(left, c.moved ? std::vector<std::string>{} : std::vector<std::string>{"shop.test-1"});
  }
}

// ---- settings ----------------------------------------------------------------------------------

TEST(McpSettings, ReadAndChangeTheSettingsFile) {
  // Walks through one settings file in order: reading while it does not exist, refused changes,
  // accepted ones, a removal, a call without changes, and a broken file. Later steps rely on what
  // earlier ones wrote.
  Folders f("mcp_settings");
  Server s(f.setup);
  const Json empty = s.call_tool("get_settings", Json::object());
  EXPECT_EQ(empty["file"], (f.setup.data / "crawl-settings.json").string());
  EXPECT_EQ(core::json::dumps(empty["problems"]), "[]");
  // The number of settings is fixed here, so adding or removing one needs a change to this line.
  EXPECT_EQ(empty["settings"].size(), 31u);
  EXPECT_FALSE(empty.contains("property"));
  EXPECT_EQ(s.call_tool("get_settings", {{"property", "HTTPS://WWW.Shop.test/a"}})["property"], "shop.test");
  EXPECT_EQ(tool_error(s, "set_settings", {{"property", "intranet"}, {"changes", {{"rps", 1}}}}),
            "property is a host, for example example.com");
  EXPECT_EQ(tool_error(s, "set_settings", {{"changes", {{"rsp", 1}}}}),
            "defaults: rsp is not a crawl setting (get_settings lists them)");
  // The refused changes left no file behind, so the checks come before the write.
  EXPECT_FALSE(fs::exists(f.setup.data / "crawl-settings.json"));
  // The inner braces make two shapes: "off" becomes a list with one id, while "level" becomes an
  // object from an id to its level.
  const Json checks = {{"off", {"IN-001"}}, {"level", {{"PS-002", "Review"}}}};
  const Json set = s.call_tool("set_settings", {{"property", "shop.test"}, {"changes", {{"checks", checks}}}});
  EXPECT_EQ(set["applies"]["checks"], checks);
  s.call_tool("set_settings", {{"changes", {{"rps", 2}}}, {"exclude", {"/cart"}}});
  // Null removes a default instead of storing null. The `exclude` list from the call before is
  // kept, because leaving a part out of the call does not clear it.
  const Json removed = s.call_tool("set_settings", {{"changes", {{"rps", nullptr}}}});
  EXPECT_FALSE(removed["defaults"].contains("rps"));
  EXPECT_EQ(core::json::dumps(removed["exclude"]), R"(["/cart"])");
  // Without changes the call only answers for the property; no empty entry for it is added to the
  // file.
  const Json only = s.call_tool("set_settings", {{"property", "other.test"}});
  EXPECT_FALSE(only["properties"].contains("other.test"));
  EXPECT_EQ(only["property"], "other.test");
  // Broken by hand to show that the tool reports the damage and does not treat the file as empty.
  core::fs::write_atomic(f.setup.data / "crawl-settings.json", "{not json");
  EXPECT_EQ(tool_error(s, "get_settings", Json::object()).rfind("crawl-settings.json is not valid JSON: ", 0), 0u);
}

// Changes sent at once, to one server or to two on the same data folder,
// each land: every call that answers is a change the file keeps.
TEST(McpSettings, ChangesSentAtOnceAreAllKept) {
  struct Case {
    const char* name;
    int servers;
    int calls;
  };
  const Case cases[] = {
      {"one server, 10 at once", 1, 10},
      {"one server, 50 at once", 1, 50},
      {"two servers, 5 each", 2, 10},
      {"two servers, 25 each", 2, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f("mcp_settings_at_once");
    // Each server holds its own locks, as two processes do.
    std::vector<std::unique_ptr<Server>> servers;
    for (int i = 0; i < c.servers; ++i) servers.push_back(std::make_unique<Server>(f.setup));
    std::atomic<int> answered{0};
    {
      // Holds the calls back until the last thread has arrived, so that their reads and writes of
      // the one file overlap.
      std::latch go(c.calls);
      std::vector<std::jthread> calls;
      for (int i = 0; i < c.calls; ++i)
        calls.emplace_back([&, i] {
          go.arrive_and_wait();
          // The calls take turns between the servers by number. Each one writes a property and a
          // value of its own, so a change overwritten by another call shows as a missing entry or
          // a wrong number.
          const Json r = servers[i % c.servers]->call_tool(
              "set_settings", {{"property", "p" + std::to_string(i) + ".test"}, {"changes", {{"max_urls", i + 1}}}});
          // Counted from several threads, so the counter is atomic. It checks the answer; the file
          // is checked separately below.
          if (r["applies"]["max_urls"] == i + 1) ++answered;
        });
    }
    EXPECT_EQ(answered.load(), c.calls);
    // Read only after the block above has joined the threads, so the file is in its final state.
    const Json kept = core::json::parse(core::fs::read_file(f.setup.data / "crawl-settings.json"));
    // Asserted before the loop, so a lost change is reported once as a wrong size and not again
    // for each property.
    ASSERT_EQ(kept["properties"].size(), static_cast<size_t>(c.calls));
    for (int i = 0; i < c.calls; ++i)
      EXPECT_EQ(kept["properties"]["p" + std::to_string(i) + ".test"]["max_urls"], i + 1);
  }
}

}  // namespace
