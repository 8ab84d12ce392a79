// The share file's names and small shared functions.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/fs.h"
#include "core/liveness.h"
#include "core/sqlite.h"
#include "core/time.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_share/vekra_share.h"

namespace {

namespace fs = std::filesystem;
using namespace vekra_share;

TEST(ShareNames, Bare) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  WWW.Site.Test \t", "site.test"},          {"www.www.site.test", "www.site.test"},
      {"shop.www.site.test", "shop.www.site.test"}, {"", ""},
      {"\u00c9COLE.test", "\u00e9cole.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(bare(c.in), c.out);
  }
}

// The inputs are std::string because one of them holds a NUL byte, which needs its length given:
// as a plain literal it would end after "a". "com10", "lpt0" and "console" show that only whole
// reserved names are changed, and a leading blank or dot stays.
TEST(ShareNames, Portable) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a:b?c", "a-b-c"},
      {"<>:\"|?*", "-------"},
      {std::string("a\0b", 3), "a-b"},
      {"tab\there\x1f", "tab-here-"},
      {"name. .", "name"},
      {". .", "-"},
      {"...", "-"},
      {"", "-"},
      {"NUL", "NUL-"},
      {"Com1", "Com1-"},
      {"com10", "com10"},
      {"console", "console"},
      {"lpt0", "lpt0"},
      {"con.2024-05-01", "con-.2024-05-01"},
      {"a/b\\c", "a/b\\c"},
      {" .lead", " .lead"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(portable(c.in), c.out);
  }
}

// The scheme is required and has to be at the very start, so both "site.test/a" and a URL after a
// blank give an empty host. Port, path, query and fragment all end the host.
TEST(ShareNames, HostOf) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"HTTPS://WWW.Site.Test:8443/a?b", "site.test"},
      {"ftp://files.test", "files.test"},
      {"site.test/a", ""},
      {"https://", ""},
      {"", ""},
      {"https://h.test#x", "h.test"},
      {" https://h.test/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(host_of(c.in), c.out);
  }
}

TEST(ShareNames, NameRules) {
  // Exactly 160 characters, the longest name allowed; one more must fail.
  const std::string long160 = "a" + std::string(159, 'b');
  struct Case {
    std::string run;
    bool ok;
  } runs[] = {
      {"a", true},
      {"site.test-2026-12-28-0930-1a2b", true},
      {"h:t_x.y-z", true},
      {long160, true},
      {long160 + "c", false},
      {".hidden", false},
      {"-dash", false},
      {"with blank", false},
      {"run\n", false},
      {"", false},
  };
  for (const auto& c : runs) {
    SCOPED_TRACE(c.run);
    EXPECT_EQ(run_name_ok(c.run), c.ok);
  }
  struct HostCase {
    const char* host;
    bool ok;
  } hosts[] = {
      {"site.test", true},  {"a.b.c", true}, {"-x.test", true},     {"1.2", true},         {"Site.test", false},
      {"localhost", false}, {"a..b", false}, {"site.test.", false}, {".site.test", false}, {"site.test\n", false},
  };
  for (const auto& c : hosts) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(host_ok(c.host), c.ok);
  }
}

TEST(ShareNames, SettingsOf) {
  const fs::path base = vekra_test::fresh_dir("share-settings");
  // A folder whose name would end a SQLite URI at "#": read from the plain path.
  const fs::path run = base / "c#d";
  fs::create_directories(run);
  {
    vekra_test::CrawlFixture f(run, "https://site.test/");
    f.setting("started_at", "1766900000.5");
    f.finish();
  }
  const auto s = settings_of(run);
  // Stops the test here if the setting is absent, since at() below would throw.
  ASSERT_EQ(s.count("start"), 1u);
  EXPECT_EQ(std::get<std::string>(s.at("start")), "https://site.test/");
  EXPECT_FALSE(fs::exists(base / "c")) << "no database made from a cut URI";

  const fs::path empty = base / "empty";
  fs::create_directories(empty);
  // A crawl folder without a database gives no settings, and asking for them must not create one.
  EXPECT_TRUE(settings_of(empty).empty());
  EXPECT_FALSE(fs::exists(empty / "crawl.sqlite"));
  const fs::path other = base / "other";
  fs::create_directories(other);
  // A valid SQLite file without the crawl tables: it opens, but reading the settings fails, and
  // that has to give an empty map and no exception.
  core::sqlite::open_rw((other / "crawl.sqlite").string(), true).exec("CREATE TABLE x(a)");
  EXPECT_TRUE(settings_of(other).empty());
}

TEST(ShareNames, Alive) {
  // A process that has ended: its pid names nothing now.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  // Collects the child's exit status. Until then the ended child would remain as a zombie and its
  // pid would still exist.
  waitpid(gone, nullptr, 0);
  const double now = core::time::now();
  const std::string me = std::to_string(getpid());
  // Apart from the two records that point at this very process with a recent start, each case
  // lacks something or names a pid that must not count. Pids 0, 1 and -1 need care: to kill() 0
  // means the caller's group and -1 nearly every process, so a probe would seem to succeed.
  struct Case {
    const char* name;
    std::optional<std::string> job;  // job.json's text; none: no file
    bool alive;
  } cases[] = {
      {"no job.json", std::nullopt, false},
      {"not JSON", "{pid", false},
      {"not an object", "[1]", false},
      {"no pid", "{\"started\": " + std::to_string(now) + "}", false},
      {"pid as text", "{\"pid\": \"" + me + "\", \"started\": " + std::to_string(now - 1) + "}", true},
      {"pid with a fraction", "{\"pid\": " + me + ".7, \"started\": " + std::to_string(now - 1) + "}", true},
      {"pid not a number", "{\"pid\": \"x\", \"started\": " + std::to_string(now) + "}", false},
      {"pid 0 addresses this process's group", "{\"pid\": 0, \"started\": " + std::to_string(now) + "}", false},
      {"pid 1 is init", "{\"pid\": 1, \"started\": " + std::to_string(now) + "}", false},
      {"pid -1 addresses every process", "{\"pid\": -1, \"started\": " + std::to_string(now) + "}", false},
      {"ended process", "{\"pid\": " + std::to_string(gone) + ", \"started\": " + std::to_string(now) + "}", false},
      {"stale record: started before the boot", "{\"pid\": " + me + ", \"started\": 1000}", false},
  };
  const fs::path base = vekra_test::fresh_dir("share-alive");
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a folder of its own, so the one without a job.json cannot find the file of
    // another.
    const fs::path run = base / std::to_string(i++);
    fs::create_directories(run);
    if (c.job) core::fs::write_atomic(run / "job.json", *c.job);
    EXPECT_EQ(alive(run), c.alive);
  }
}

TEST(ShareNames, LivenessProbe) {
  using core::process::Probe;
  EXPECT_EQ(core::process::probe_process(getpid()), Probe::Exists);
  // 0x80000000 is one more than a signed 32-bit pid can hold. Cut to that width it would turn
  // negative and address a process group, so it has to be reported as gone without being cut.
  for (long long id : {0LL, 1LL, -1LL, 0x80000000LL}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(core::process::probe_process(id), Probe::Gone);
    EXPECT_EQ(core::process::probe_group(id), Probe::Gone);
  }
  // In a container the test may run in process group 1, which the probe treats as gone like the
  // other special ids, so the expected answer depends on where the test runs.
  EXPECT_EQ(core::process::probe_group(getpgrp()), getpgrp() > 1 ? Probe::Exists : Probe::Gone);
}

}  // namespace
