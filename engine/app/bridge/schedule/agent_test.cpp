// The system job on each platform: the Linux units and systemctl calls over a
// stand-in systemctl, the units through systemd-analyze, the task XML and
// the property list through xmllint, and the Windows and macOS tool calls
// over a scripted machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/bridge/schedule/schedule.h"
#include "app/bridge/schedule/schedule_test_support.h"
#include "core/fs.h"
#include "core/process.h"
#include "tests/support/test_env.h"
#include "vekra_paths/fake_host.h"

namespace {

using namespace bridge::schedule;
using core::Json;
namespace fs = std::filesystem;
using namespace sched_test;

// Members initialise in the order they are declared: home must precede home_var and units, which
// are both built from it. No scripted host is set on the agent, so these tests write real unit
// files under the fresh home folder.
struct Linux {
  Tools tools{"agent-tools"};
  fs::path home = vekra_test::fresh_dir("agent-home");
  EnvVar home_var{"HOME", home.string()};
  EnvVar xdg{"XDG_CONFIG_HOME", ""};
  // env_set treats an empty value as unset. A value inherited from the developer's shell would
  // make launch_agent answer "skipped" and write nothing.
  EnvVar no_launchd{"VEKRA_NO_LAUNCHD", ""};
  // A set APPIMAGE would make systemd_timer refuse before it writes the units.
  EnvVar appimage{"APPIMAGE", std::nullopt};
  Agent a;
  fs::path units = home / ".config/systemd/user";
  Linux() {
    tools.add("systemctl");
    // The blank in the name exercises the quoting in the units. The folder itself is not made
    // here, so the install has to make it.
    a.data = (vekra_test::fresh_dir("agent-data") / "da ta").string();
    a.program = vekra_test::engine_bin();
    a.home = fs::path(a.program).parent_path().string();
    // Short, so that the hanging case ends soon; the value also shows up in the expected message
    // as "2.0 seconds".
    a.ctl_timeout = 2;
  }
};

TEST(SchedulerJob, LinuxInstallWritesBothUnitsThenEnablesTheTimer) {
  Linux l;
  EXPECT_EQ(unit_dir(l.a), l.units.string()) << "an empty XDG_CONFIG_HOME counts as unset";
  EXPECT_EQ(launch_agent(true, l.a), (Json{{"installed", true}, {"error", ""}}));
  // The reload has to come before the enable, so that systemd has read the new unit files when it
  // is asked to start the timer.
  EXPECT_EQ(l.tools.calls(),
            (std::vector<std::string>{"--user daemon-reload", "--user enable --now vekra-scheduler.timer"}));
  const std::string log = l.a.data + "/scheduler.log";
  // The whole text is compared, so any change to service_unit needs the same change here.
  // ExecStart and Environment carry quotes, while WorkingDirectory and the log paths are written
  // plain, even with a blank in them.
  EXPECT_EQ(
      core::fs::read_file(l.units / "vekra-scheduler.service"),
      "[Unit]\nDescription=Vekra SEO Platform: runs the scheduled crawls that are due\n\n[Service]\nType=oneshot\n"
      "ExecStart=\"" +
          l.a.program + "\" scheduled --data \"" + l.a.data + "\"\nWorkingDirectory=" + l.a.home +
          "\nEnvironment=\"VEKRA_DATA=" + l.a.data + "\"\nStandardOutput=append:" + log +
          "\nStandardError=append:" + log + "\nNice=10\nIOSchedulingClass=idle\nKillMode=process\n");
  EXPECT_EQ(core::fs::read_file(l.units / "vekra-scheduler.timer"), timer_unit());
  EXPECT_TRUE(fs::is_directory(l.a.data)) << "the log's folder is made";

  // A refused enable: one sentence of what failed and what to do, without
  // systemctl's own words (they name files under the home folder), and the
  // units stay.
  const std::string refused =
      "systemd refused to enable the timer; run \"systemctl --user status vekra-scheduler.timer\" to see why, "
      "then save the schedule again";
  const std::string no_manager =
      "your user's systemd service manager is not running; log in to a desktop session, then save the schedule "
      "again";
  struct Refusal {
    const char* name;
    std::string err, out, want;
  } refusals[] = {
      {"a long message", "  " + std::string(500, 'e') + "\n", "", refused},
      {"a masked unit", "Failed to enable unit: Unit file " + l.units.string() + "/vekra-scheduler.timer is masked.\n",
       "", refused},
      {"said on standard output", "", "Unit /x/y.timer could not be found.", refused},
      {"no user bus", "Failed to connect to bus: No medium found\n", "", no_manager},
      {"no session variables",
       "Failed to connect to user scope bus via local transport: $DBUS_SESSION_BUS_ADDRESS and $XDG_RUNTIME_DIR "
       "not defined (consider using --machine=<user>@.host --user to connect to bus of other user)\n",
       "", no_manager},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    // The recorded calls are dropped and the answers for this row are set afresh before the next
    // install.
    l.tools.clear();
    l.tools.set("err", "enable", c.err);
    l.tools.set("out", "enable", c.out);
    l.tools.set("code", "enable", "1");
    const Json got = launch_agent(true, l.a);
    EXPECT_EQ(got, (Json{{"installed", false}, {"error", c.want}}));
    // The masked-unit row is the one that puts the home path into systemctl's message, so it is
    // the row that gives this check its force.
    EXPECT_EQ(got["error"].get<std::string>().find(l.home.string()), std::string::npos);
    // A refused enable does not roll back the files, so systemctl status can still name the unit
    // the sentence tells the user to look at.
    EXPECT_TRUE(fs::exists(l.units / "vekra-scheduler.service"));
  }

  // Removal: disable, both files gone, reload.
  l.tools.clear();
  EXPECT_EQ(launch_agent(false, l.a), (Json{{"installed", false}}));
  // The timer is disabled while its unit file still exists, and the reload comes last so that
  // systemd forgets the deleted units.
  EXPECT_EQ(l.tools.calls(),
            (std::vector<std::string>{"--user disable --now vekra-scheduler.timer", "--user daemon-reload"}));
  EXPECT_FALSE(fs::exists(l.units / "vekra-scheduler.service"));
  EXPECT_FALSE(fs::exists(l.units / "vekra-scheduler.timer"));
}

TEST(SchedulerJob, LinuxRefusalsNameWhatIsMissing) {
  // A null appimage leaves the variable unset, and a null hang lets each systemctl call of the
  // install answer. want is the complete answer, so an extra key would fail the case too.
  struct Case {
    const char* name;
    bool systemctl;
    const char* appimage;
    const char* hang;
    Json want;
  } cases[] = {
      {"no systemctl",
       false,
       nullptr,
       nullptr,
       {{"installed", false}, {"error", "systemd is not on this PC: Vekra runs the due crawls while it is open"}}},
      {"an AppImage",
       true,
       "/tmp/x.AppImage",
       nullptr,
       {{"installed", false},
        {"error",
         "scheduled crawls need the installed app (the .deb): the AppImage is mounted at a new path on every "
         "start"}}},
      {"a systemctl that hangs",
       true,
       nullptr,
       "enable",
       {{"installed", false}, {"error", "systemctl did not answer within 2.0 seconds"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Linux l;
    // Without the executable find_program comes back empty, and the install ends before any
    // systemctl call.
    if (!c.systemctl) fs::remove(l.tools.dir / "bin" / "systemctl");
    // Declared after the fixture, so it overrides the fixture's own APPIMAGE setting and is
    // destroyed before it.
    EnvVar app("APPIMAGE", c.appimage ? std::optional<std::string>(c.appimage) : std::nullopt);
    // A timed-out call comes back from ctl with code 1 and its own message, which timer_refused
    // passes on instead of a general sentence.
    if (c.hang) l.tools.set("hang", c.hang, "");
    EXPECT_EQ(launch_agent(true, l.a), c.want);
    // Both of these refusals are decided before the first write. The hanging case is left out
    // because its units are already on disk when the enable is tried.
    if (c.appimage || !c.systemctl) {
      EXPECT_FALSE(fs::exists(l.units)) << "nothing is written";
    }
    // Removal never fails, with or without the tool; is-enabled says no.
    l.tools.set("hang", "is-enabled", "");
    // systemd_timer ignores the results of its removal calls, so the answer is the same when the
    // tool is gone.
    EXPECT_EQ(launch_agent(false, l.a), (Json{{"installed", false}}));
    // ctl turns a time-out or a tool that cannot start into code 1, which reads as not installed.
    EXPECT_FALSE(systemd_timer_installed(l.a));
  }
}

// The timer counts as running only while systemd both has it enabled and
// runs it: an `enable --now` refused for want of a user service manager
// leaves the timer linked ("enabled") with nothing to run it.
TEST(SchedulerJob, TheLinuxTimerRunsOnlyWhenEnabledAndActive) {
  // The codes are the exit codes of the two queries. calls is part of the expectation because the
  // second query must not run once the first has said no, as the last row shows with an is-active
  // that would have succeeded.
  struct Case {
    const char* name;
    const char* enabled_code;
    const char* active_code;
    bool want;
    std::vector<std::string> calls;
  } cases[] = {
      {"enabled and active",
       "0",
       "0",
       true,
       {"--user is-enabled vekra-scheduler.timer", "--user is-active vekra-scheduler.timer"}},
      {"enabled, its start refused",
       "0",
       "3",
       false,
       {"--user is-enabled vekra-scheduler.timer", "--user is-active vekra-scheduler.timer"}},
      {"not enabled", "1", "0", false, {"--user is-enabled vekra-scheduler.timer"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Linux l;
    l.tools.set("code", "is-enabled", c.enabled_code);
    l.tools.set("code", "is-active", c.active_code);
    EXPECT_EQ(systemd_timer_installed(l.a), c.want);
    EXPECT_EQ(l.tools.calls(), c.calls);
  }
}

// systemd reads the units as written: no specifier or variable is taken
// from a data folder holding a blank, a quote, "%" or "$".
TEST(SchedulerJob, UnitsForAwkwardDataFoldersPassSystemdVerify) {
  // The search path is given outright, so the result does not depend on the PATH the test runs
  // with. Where the tool is missing the test is skipped, not failed.
  auto analyze = core::process::which("systemd-analyze", std::string("/usr/bin:/bin"));
  if (!analyze) GTEST_SKIP() << "systemd-analyze is not installed (scripts/deps installs systemd)";
  // Each name aims at one rule of the quoting, and the last combines them: all "%n$USER has to
  // appear in ExecStart as all \"%%n$$USER. The dollar is doubled in ExecStart alone; in the
  // Environment line it stays single.
  for (const std::string name : {"with space", "quote\"d", "per%Zcent", "dol$HOME lar", "all \"%n$USER"}) {
    SCOPED_TRACE(name);
    Linux l;
    l.a.data = (vekra_test::fresh_dir("agent-verify") / name).string();
    ASSERT_EQ(launch_agent(true, l.a)["installed"], true);
    const fs::path rt = vekra_test::fresh_dir("agent-rt");
    // The XDG base directory rules require a runtime folder that only its owner can enter.
    fs::permissions(rt, fs::perms::owner_all, fs::perm_options::replace);
    core::process::Options o;
    o.argv = {*analyze, "--user", "verify", (l.units / "vekra-scheduler.service").string(),
              (l.units / "vekra-scheduler.timer").string()};
    o.env = {{"HOME", l.home.string()}, {"XDG_RUNTIME_DIR", rt.string()}, {"PATH", "/usr/bin:/bin"}};
    // Warnings go to standard error, and merging the streams lets the checks below see them in
    // r.out.
    o.merge_stderr = true;
    auto r = core::process::run(o);
    EXPECT_EQ(r.code, 0) << r.out;
    // Searched for separately, so that a complaint about a specifier fails the test even when the
    // exit code is 0.
    EXPECT_EQ(r.out.find("specifier"), std::string::npos) << r.out;
  }
}

// xmllint reads a file: true when it is well-formed XML.
bool well_formed(const std::string& bytes, const std::string& name) {
  // The bytes go to disk unchanged, so xmllint has to work out the encoding from the byte-order
  // mark or the declaration, as the real reader would.
  const fs::path f = vekra_test::fresh_dir("agent-xml") / name;
  core::fs::write_atomic(f, bytes);
  core::process::Options o;
  // The property list names its DTD by a web address; --nonet keeps the check from fetching it.
  // --noout leaves only error messages in the output.
  o.argv = {"xmllint", "--noout", "--nonet", f.string()};
  o.env = {{"PATH", "/usr/bin:/bin"}};
  o.merge_stderr = true;
  auto r = core::process::run(o);
  // Records what xmllint said as a failure of its own, since the caller's EXPECT_TRUE would show
  // nothing but false.
  if (r.code != 0) ADD_FAILURE() << r.out;
  return r.code == 0;
}

// A scripted Windows or macOS machine whose files stay in memory.
struct Other {
  vekra_paths::FakeHost host;
  // Takes what the agent writes, by full path. Reads of the scripted host are answered from
  // host.contents instead, so a test that wants a written file read back copies it over.
  std::map<std::string, std::string> files;
  std::map<std::string, vekra_paths::Ran> answers;  // by the tool's verb
  Agent a;
  // The callbacks capture this, so the object must stay where it is while they are in use. Copies
  // of a still point at the same host and write into the same files, which the answer tests rely
  // on.
  explicit Other(vekra_paths::Os os) : host(os) {
    a.host = &host;
    // Given explicitly so that the launchctl domain is always "gui/501" and not the id of the user
    // running the tests.
    a.uid = 501;
    // A fixed clock, so the task's start time does not depend on when the test runs.
    a.now = [] { return 1767628800.0; };
    a.write = [this](const std::string& p, const std::string& b) { files[p] = b; };
    a.remove = [this](const std::string& p) { files.erase(p); };
    a.exists = [this](const std::string& p) { return files.count(p) > 0; };
    // Looks the answer up by the second argument, such as "/Create" or "bootstrap". A verb without
    // an entry gets a default result, which the callers take as success.
    host.runner = [this](const vekra_paths::FakeRun& r) {
      auto it = answers.find(r.argv.size() > 1 ? r.argv[1] : "");
      return it == answers.end() ? vekra_paths::Ran{} : it->second;
    };
  }
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : host.runs) out.push_back(r.argv);
    return out;
  }
};

TEST(SchedulerJob, WindowsTaskIsWrittenAsUtf16XmlAndRegistered) {
  Other w(vekra_paths::Os::Windows);
  w.a.data = "C:\\Users\\u\\Vekra & Co";
  w.a.program = "C:\\Vekra\\engine\\vekra-engine.exe";
  w.a.home = "C:\\Vekra\\engine";
  EXPECT_EQ(launch_agent(true, w.a), (Json{{"installed", true}, {"error", ""}}));
  const std::string xml_path = "C:\\Users\\u\\Vekra & Co\\scheduler-task.xml";
  // The delete comes first even on a first install, where there is no task to remove; its result
  // is ignored.
  EXPECT_EQ(w.runs(), (std::vector<std::vector<std::string>>{
                          {"schtasks", "/Delete", "/F", "/TN", "Vekra\\scheduler"},
                          {"schtasks", "/Create", "/F", "/TN", "Vekra\\scheduler", "/XML", xml_path}}));
  const std::string bytes = w.files.at(xml_path);
  // The byte-order mark must be there before the loop below may skip two bytes.
  ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_TRUE(well_formed(bytes, "task.xml"));
  // The UTF-16 text read back as ASCII: every other byte.
  std::string text;
  // In little-endian UTF-16 the low byte comes first, and for ASCII text it is the character
  // itself.
  for (size_t i = 2; i < bytes.size(); i += 2) text += bytes[i];
  // The blank in the folder brings the quotes, added by win_command_line. xml_escape then changes
  // the ampersand but leaves the quotes, which need no escape in element text.
  EXPECT_NE(text.find("<Arguments>scheduled --data \"C:\\Users\\u\\Vekra &amp; Co\"</Arguments>"), std::string::npos)
      << text;
  // The scripted machine has no windowless runner beside the program, so the program itself is
  // registered.
  EXPECT_NE(text.find("<Command>C:\\Vekra\\engine\\vekra-engine.exe</Command>"), std::string::npos);
  EXPECT_NE(text.find("</Task>\r\n"), std::string::npos);

  w.host.runs.clear();
  // The two leading blanks show the order of the steps: trimming happens before the cut. The other
  // way round would leave 198 characters instead of 200.
  w.answers["/Create"] = {1, "", "  " + std::string(500, 'x'), false};
  EXPECT_EQ(launch_agent(true, w.a)["error"], std::string(200, 'x'));
  w.host.runs.clear();
  EXPECT_EQ(launch_agent(false, w.a), (Json{{"installed", false}}));
  EXPECT_EQ(w.runs().size(), 1u) << "removal only deletes the task";
  EXPECT_TRUE(w.files.count(xml_path)) << "the task file stays";
  // The variable ends launch_agent before it picks a platform, so neither the delete nor the
  // create may run.
  w.host.env["VEKRA_NO_LAUNCHD"] = "1";
  w.host.runs.clear();
  EXPECT_EQ(launch_agent(true, w.a), (Json{{"installed", false}, {"skipped", true}}));
  EXPECT_TRUE(w.host.runs.empty());
}

TEST(SchedulerJob, WindowsArgumentsFollowTheRuntimeQuotingRules) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"a", "b c", ""}, R"(a "b c" "")"},    {{"say \"hi\""}, R"("say \"hi\"")"}, {{"C:\\dir\\"}, R"(C:\dir\)"},
      {{"C:\\my dir\\"}, R"("C:\my dir\\")"}, {{"a\\\"b"}, R"(a\\\"b)"},
  };
  for (const auto& c : cases) EXPECT_EQ(win_command_line(c.args), c.line);
}

TEST(SchedulerJob, MacAgentIsAPropertyListLoadedWithLaunchctl) {
  Other m(vekra_paths::Os::Mac);
  m.a.data = "/Users/u/Library/Application Support/Vekra";
  m.a.program = "/Applications/Vekra.app/Contents/Resources/engine/vekra-engine";
  m.a.home = "/Applications/Vekra.app/Contents/Resources/engine";
  const std::string plist = "/Users/u/Library/LaunchAgents/app.vekra.scheduler.plist";
  // Removal is tried first, with nothing installed: bootout still runs, and the missing file is no
  // error.
  EXPECT_EQ(launch_agent(false, m.a), (Json{{"installed", false}}));
  EXPECT_EQ(m.runs(),
            (std::vector<std::vector<std::string>>{{"/bin/launchctl", "bootout", "gui/501/app.vekra.scheduler"}}));
  m.host.runs.clear();
  EXPECT_EQ(launch_agent(true, m.a), (Json{{"installed", true}, {"error", ""}}));
  // Only the last call is compared, since the install starts with the same bootout seen above.
  // bootstrap takes the domain and the file, where bootout takes the domain and the label.
  EXPECT_EQ(m.runs().back(), (std::vector<std::string>{"/bin/launchctl", "bootstrap", "gui/501", plist}));
  ASSERT_TRUE(m.files.count(plist));
  EXPECT_TRUE(well_formed(m.files[plist], "agent.plist"));
  // Reading back what plist_xml wrote has to give the same command, or an up-to-date agent would
  // look outdated. The data folder is not among the arguments; the list passes it as VEKRA_DATA.
  EXPECT_EQ(plist_arguments(m.files[plist]), sched_command(m.a));
  m.answers["bootstrap"] = {5, "", std::string(300, 'b') + "\n", false};
  EXPECT_EQ(launch_agent(true, m.a)["error"], std::string(200, 'b'));
  // No list at all gives nullopt, which is kept apart from a list without arguments.
  EXPECT_EQ(plist_arguments("not a list"), std::nullopt);
}

TEST(SchedulerJob, MacAnswerRenewsAnAgentThatNamesAnotherEngine) {
  Other m(vekra_paths::Os::Mac);
  m.a.data = "/Users/u/Vekra";
  m.a.program = "/Applications/Vekra.app/Contents/Resources/engine/vekra-engine";
  m.a.home = "/Applications/Vekra.app/Contents/Resources/engine";
  const std::string plist = "/Users/u/Library/LaunchAgents/app.vekra.scheduler.plist";
  // A copy that differs only in its program, used to write the list an earlier engine would have
  // left behind.
  Agent old = m.a;
  old.program = "/Volumes/Old/Vekra.app/Contents/Resources/engine/vekra-engine";
  m.host.contents[plist] = plist_xml(old);
  Word w;
  w.agent = m.a;
  w.running = [] { return Json::array(); };
  w.now = [] { return 1.0; };
  Json a = answer(Json::array(), nullptr, w);
  // The keys tell the two outcomes apart: "error" comes from launchd having installed the agent
  // again, "skipped" from the plain answer.
  EXPECT_EQ(a["agent"], (Json{{"installed", true}, {"error", ""}})) << "renewed";
  // The renewal wrote to files, but the next read looks in contents, so the new list is carried
  // over by hand.
  m.host.contents[plist] = m.files[plist];
  a = answer(Json::array(), nullptr, w);
  EXPECT_EQ(a["agent"], (Json{{"installed", true}, {"skipped", false}})) << "equal: the plain answer";
  // Text that cannot be read as a list is left alone and not replaced.
  m.host.contents[plist] = "garbage";
  EXPECT_EQ(answer(Json::array(), nullptr, w)["agent"], (Json{{"installed", true}, {"skipped", false}}));
}

// Property lists written by Python's own writer, in both encodings, and
// binary ones cut or damaged: the arguments of a whole list, nothing (and no
// read outside the file) for a damaged one.
TEST(SchedulerJob, TheAgentsArgumentsAreReadFromEitherEncoding) {
  const fs::path dir = vekra_test::source_dir() / "engine/app/bridge/schedule/testdata";
  auto file = [&](const char* name) { return core::fs::read_file(dir / name); };
  // The last argument goes beyond ASCII on purpose. A binary list stores it as UTF-16, where
  // U+1F600 is the pair D83D DE00, so the joining of surrogates is tested too.
  const std::vector<std::string> want{"/Applications/Vekra.app/Contents/Resources/engine/vekra-engine", "schedule",
                                      "tick", "Pr\u00fcfung \u2603 \U0001F600"};
  EXPECT_EQ(plist_arguments(file("agent.xml.plist")), want);
  EXPECT_EQ(plist_arguments(file("agent.binary.plist")), want);
  // A missing key gives an empty list, not nullopt, because the file itself is valid.
  EXPECT_EQ(plist_arguments(file("agent-no-arguments.binary.plist")), std::vector<std::string>{});
  auto many = plist_arguments(file("agent-long.binary.plist"));
  ASSERT_TRUE(many);
  // Forty entries do not fit the marker's four length bits, so the count has to be read from the
  // integer that follows the marker.
  ASSERT_EQ(many->size(), 40u);
  EXPECT_EQ(many->back(), "a39");
  for (const char* damaged : {"damaged-cut.binary.plist", "damaged-table-past-end.binary.plist",
                              "damaged-huge-count.binary.plist", "damaged-top-out-of-range.binary.plist",
                              "damaged-offsets.binary.plist", "damaged-huge-dict.binary.plist"}) {
    SCOPED_TRACE(damaged);
    EXPECT_EQ(plist_arguments(file(damaged)), std::nullopt);
  }
  // Every cut of a whole binary list, down to its header alone.
  const std::string whole = file("agent.binary.plist");
  // Anything under 40 bytes is refused at once, being too short for the header and trailer. Longer
  // cuts take 32 bytes of other data for the trailer, and the range checks have to catch that.
  for (size_t n = 0; n < whole.size(); ++n) EXPECT_EQ(plist_arguments(whole.substr(0, n)), std::nullopt) << n;
}

// The repair reads a binary agent too: one naming another engine is renewed,
// a damaged one ends the repair silently and the answer is still built.
TEST(SchedulerJob, MacAnswerRenewsABinaryAgentAndPassesOverADamagedOne) {
  const fs::path dir = vekra_test::source_dir() / "engine/app/bridge/schedule/testdata";
  Other m(vekra_paths::Os::Mac);
  m.a.data = "/Users/u/Vekra";
  m.a.program = "/Applications/Vekra.app/Contents/Resources/engine/vekra-engine";
  m.a.home = "/Applications/Vekra.app/Contents/Resources/engine";
  const std::string plist = "/Users/u/Library/LaunchAgents/app.vekra.scheduler.plist";
  Word w;
  w.agent = m.a;
  w.running = [] { return Json::array(); };
  w.now = [] { return 1.0; };
  // The engine path in this list equals m.a.program. What differs is the words after it, where
  // sched_command has just "scheduled", and that is enough for a renewal.
  m.host.contents[plist] = core::fs::read_file(dir / "agent.binary.plist");
  EXPECT_EQ(answer(Json::array(), nullptr, w)["agent"], (Json{{"installed", true}, {"error", ""}})) << "renewed";
  m.host.contents[plist] = core::fs::read_file(dir / "damaged-offsets.binary.plist");
  EXPECT_EQ(answer(Json::array(), nullptr, w)["agent"], (Json{{"installed", true}, {"skipped", false}}));
}

}  // namespace
