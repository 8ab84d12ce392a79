/*
 * Runs the post-crawl stages in the test process on a ready-made crawl folder, with child engines
 * replaced by small scripts, and judges them mainly by the text the job prints. The scripts sit in
 * VEKRA_STANDIN_ environment variables and echo arguments or chosen variables, print a line or
 * exit with a code, so a test can tell which stage ran, in what order and with what input. The
 * Stages fixture owns the folders, the options and these variables; its go method calls
 * after_crawl and hands back the captured output. Tests that expect an exception or a resumed job
 * call after_crawl directly.
 */
#include <gtest/gtest.h>

#include "app/bridge/orchestration/orchestration.h"
#include "app/bridge/orchestration/test_support.h"
#include "core/gzip.h"
#include "core/time.h"
#include "tests/fakes/cloudflare.h"
#include "vekra_cloudflare/vekra_cloudflare.h"
#include "vekra_secrets/vekra_secrets.h"

namespace {

using core::Json;
using namespace orch_test;

// A plain substring search: callers add the line break themselves where the end of the line
// matters.
bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

// The scripts must be in the environment before after_crawl starts a child, so they are members
// that live as long as the fixture. Each one echoes its arguments as "  args: ..." and one
// variable as "  NAME=value" or "  NAME unset", which the tests look for.
struct Stages {
  Folders f;
  std::string run;
  bridge::CrawlOptions a;
  EnvVar render, fetch, checks, light, chat;
  explicit Stages(const std::string& name)
      : f(name),
        render("VEKRA_STANDIN_VEKRA_RENDER", R"([["args"], ["env", "VEKRA_SITE_ACCESS"]])"),
        fetch("VEKRA_STANDIN_VEKRA_FETCH", R"([["args"], ["env", "VEKRA_INDEXNOW_KEY"]])"),
        checks("VEKRA_STANDIN_VEKRA_CHECKS", R"([["args"], ["env", "VEKRA_SKIP_GROUPS"]])"),
        light("VEKRA_STANDIN_VEKRA_LIGHTHOUSE", R"([["args"], ["env", "VEKRA_CRUX_KEY"]])"),
        chat("VEKRA_NO_CHAT", "1") {
    run = bridge_test::crawl_folder("site-20240101-0101", "https://site.test/");
    a.url = "https://site.test/";
  }
  // The number n is only the total behind the slash in "STEP 2/4", so a test passes 4 when it
  // expects a rendering step and 3 when not. The options are the fixture's own object, so a change
  // made to them during one run is still there in the next.
  std::string go(long n, const std::string& from = "rendering", const std::vector<std::string>& only = {}) {
    Capture out;
    bridge::after_crawl(run, a, n, 3.0, "site.test", bridge::Prev{}, from, only);
    return out.text();
  }
};

TEST(PostCrawl, DefaultOrderWithASampleRenderingAndAStoredKey) {
  Stages s("pc-default");
  vekra_secrets::secret_set("vekra-indexnow-key", "k123", "t");
  // The blanks are deliberate: the value must be trimmed before it becomes "--sample 50".
  s.a.render = " 50 ";
  s.a.skip_groups = "links,media";
  ::unsetenv("VEKRA_SKIP_GROUPS");
  std::string out = s.go(4);
  const std::string r = s.run;
  std::vector<std::string> in_order = {
      "STEP 2/4 rendering a sample of 50 HTML pages with Chrome\n",
      "  args: " + r + " --sample 50 --rps 3.0\n",
      "  VEKRA_SITE_ACCESS unset\n",
      "  args: " + r + " --rps 3.0\n",  // the key is not on the command line...
      "  VEKRA_INDEXNOW_KEY=k123\n",    // ...but in the environment
      "  data sources: not part of this build yet\n",
      "STEP 3/4 running the checks on the stored crawl\n",
      "  args: " + r + "\n",
      "  VEKRA_SKIP_GROUPS=links,media\n",
      "STEP 4/4 grouping flags into tickets, one per check and page group\n",
      "  custom extractions: not part of this build yet\n",
      "  IndexNow: ",
      "RESULT {\"run\": \"site-20240101-0101\", \"host\": \"site.test\"",
  };
  size_t at = 0;
  // Each search starts where the last match ended, so a line that is present but too early fails
  // as well. This also keeps the three "  args: " lines of renderer, fetcher and checks apart,
  // since they begin with the same text.
  for (const auto& l : in_order) {
    size_t found = out.find(l, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << l << "\nin:\n" << out;
    at = found + l.size();
  }
  EXPECT_FALSE(has(out, "--indexnow-key"));
  EXPECT_FALSE(has(out, "VEKRA_CRUX_KEY"));  // Lighthouse was not asked for
  // The checks child saw links,media, so the value went into the child's environment only; a value
  // left here would leak into later tests.
  EXPECT_EQ(std::getenv("VEKRA_SKIP_GROUPS"), nullptr);  // never set in our own environment
}

// The render option picks the sampling: g3 becomes --per-group 3, while all, in either case,
// passes no sampling argument. When the crawl itself used Chrome there is nothing left to render,
// which a null args marks.
TEST(PostCrawl, RenderingForms) {
  struct Case {
    const char* render;
    bool chrome;
    const char* step;
    const char* args;
  } cases[] = {
      {"g3", false, "STEP 2/4 rendering 3 HTML pages of each page group with Chrome", " --per-group 3 --rps 3.0\n"},
      {"ALL", false, "STEP 2/4 rendering every HTML page with Chrome", " --rps 3.0\n"},
      {"all", true, "STEP 2/4 pages already rendered: they were fetched with Chrome", nullptr},
  };
  for (const auto& c : cases) {
    Stages s(std::string("pc-render-") + c.render);
    s.a.render = c.render;
    s.a.chrome = c.chrome;
    std::string out = s.go(4);
    EXPECT_TRUE(has(out, std::string(c.step) + "\n")) << out;
    if (c.args) EXPECT_TRUE(has(out, "  args: " + s.run + c.args)) << out;
    else EXPECT_FALSE(has(out, "VEKRA_SITE_ACCESS")) << out;  // no renderer started
  }
  // Without a render setting the Chrome crawl gets no rendering step at all, not even the notice,
  // and the checks move up to step 2 of 3.
  Stages off("pc-render-off");
  off.a.chrome = true;
  std::string out = off.go(3);
  EXPECT_FALSE(has(out, "pages already rendered"));
  EXPECT_TRUE(has(out, "STEP 2/3 running the checks"));
}

// A start stage skips what comes before it, and a list of names restricts the optional stages. The
// checks run and the result line is printed in either case.
TEST(PostCrawl, FromAStageOrOnlyNamedStages) {
  Stages s("pc-from");
  s.a.render = "10";
  s.a.lighthouse = true;
  s.a.ai_review = true;
  std::string out = s.go(4, "Lighthouse");
  EXPECT_FALSE(has(out, "rendering"));
  EXPECT_FALSE(has(out, "--rps"));  // no renderer, no extra requests
  EXPECT_TRUE(has(out, "  VEKRA_CRUX_KEY unset\n"));
  EXPECT_TRUE(has(out, "data sources"));
  EXPECT_TRUE(has(out, "@PHASE\tAI review"));

  out = s.go(4, "checks");
  EXPECT_FALSE(has(out, "VEKRA_CRUX_KEY"));
  EXPECT_FALSE(has(out, "data sources"));
  EXPECT_TRUE(has(out, "STEP 3/4 running the checks"));
  EXPECT_TRUE(has(out, "RESULT "));

  // An unknown stage name skips nothing: the job begins at the rendering again.
  out = s.go(4, "no such stage");
  EXPECT_TRUE(has(out, "STEP 2/4 rendering a sample of 10"));

  s.a.log = "/no/such.log";
  out = s.go(4, "rendering", {"log file"});
  EXPECT_FALSE(has(out, "rendering"));
  EXPECT_FALSE(has(out, "data sources"));
  EXPECT_TRUE(has(out, "log file: vekra_logs stand-in") || has(out, "vekra_logs stand-in"));
  EXPECT_TRUE(has(out, "STEP 3/4 running the checks"));
  EXPECT_FALSE(has(out, "AI review"));  // only named stages: no AI review
}

TEST(PostCrawl, AFailingRendererEndsTheJobBeforeTheChecks) {
  Stages s("pc-fail");
  s.a.render = "5";
  // Declared after the fixture, so it replaces the renderer script that Stages has set.
  EnvVar bad("VEKRA_STANDIN_VEKRA_RENDER", R"([["print", "no browser"], ["exit", 3]])");
  Capture out;
  // Called directly and not through go, because the output printed before the exception is needed
  // below and go would lose its Capture while unwinding.
  try {
    bridge::after_crawl(s.run, s.a, 4, 3.0, "site.test", bridge::Prev{}, "rendering", {});
    FAIL() << "the renderer's failure should end the job";
  } catch (const core::ExitRequest& e) {
    // The child's printed text is carried into the message, so the user sees the cause and not
    // just the code.
    EXPECT_EQ(std::string(e.what()), "vekra_render stopped with exit code 3: no browser");
  }
  EXPECT_FALSE(has(out.text(), "running the checks"));
}

TEST(PostCrawl, AServerLogThatFailsIsReportedAndTheJobGoesOn) {
  Stages s("pc-log");
  s.a.log = "/var/log/access.log";
  // Unlike a failing renderer, a failing log stage costs only its own data: the message is printed
  // and the job still reaches its result line.
  EnvVar bad("VEKRA_STANDIN_VEKRA_LOGS", R"([["print", "unreadable"], ["exit", 1]])");
  std::string out = s.go(3);
  EXPECT_TRUE(has(out, "  server log: vekra_logs stopped with exit code 1: unreadable (the crawl goes on; the log "
                       "checks say what is missing)\n"));
  EXPECT_FALSE(has(out, "Cloudflare"));  // a given log file: no Cloudflare pull
  EXPECT_TRUE(has(out, "RESULT "));
}

// A site with Cloudflare logs: its pulled log becomes the crawl's log
// file; a refusal is told and the crawl goes on without it.
TEST(PostCrawl, CloudflareLogsBecomeTheLogFile) {
  Stages s("pc-cloudflare");
  EnvVar logs("VEKRA_STANDIN_VEKRA_LOGS", R"([["args"]])");
  vekra_test::fakes::Cloudflare cf;
  cf.token("cf-tok", "tid");
  cf.zone("z-1", "site.test", "active", "acc-1");
  EnvVar api("VEKRA_CF_API", cf.api()), r2("VEKRA_R2_ENDPOINT", cf.r2()), tok("VEKRA_CF_TOKEN", "cf-tok");
  std::string out = s.go(3);
  EXPECT_FALSE(has(out, "Cloudflare")) << out;  // not set up: not a word
  vekra_cloudflare::setup(vekra_cloudflare::from_env(), "site.test");
  out = s.go(3);
  EXPECT_TRUE(has(out, "STEP 3/3 reading the crawler requests Cloudflare logged\n")) << out;
  EXPECT_TRUE(has(out, "  Cloudflare logs: 0 new file(s), 0 crawler requests in the last 30 days\n")) << out;
  // An empty pull must not start the log engine, as its script would have echoed a line.
  EXPECT_FALSE(has(out, "vekra_logs")) << out;  // no requests: no log stage

  // The folder is today's in UTC, so it falls within the 30 days asked for. The lines carry a
  // fixed older time and are still counted, all 1200 of them.
  const std::string day = core::time::format(core::time::utc(core::time::now()), "%Y%m%d");
  std::string lines;
  for (int i = 0; i < 1200; ++i)
    lines += R"({"ClientRequestHost": "site.test", "EdgeStartTimestamp": "2024-05-01T00:00:00Z"})"
             "\n";
  cf.object("site.test/" + day + "/a.log.gz", core::gzip::gzip(lines));
  // The log option is cleared between runs because the same options object is used again, and a
  // log file that is already set suppresses the Cloudflare pull.
  s.a.log.reset();
  out = s.go(3);
  EXPECT_TRUE(has(out, "  Cloudflare logs: 1 new file(s), 1,200 crawler requests in the last 30 days\n")) << out;
  const std::string pulled = vekra_cloudflare::cache_dir(vekra_cloudflare::from_env(), "site.test") + "/combined.log";
  EXPECT_TRUE(has(out, "  args: " + s.run + " " + pulled)) << out;

  s.a.log.reset();
  EnvVar none("VEKRA_CF_TOKEN", "");
  EnvVar store("VEKRA_SECRETS_FILE", "1");
  // The site is still set up from the call above, so the missing token is told here, whereas the
  // first run, before any setup, stayed silent.
  out = s.go(3);
  EXPECT_TRUE(has(out,
                  "  Cloudflare logs: no Cloudflare token: add one in Connections, Cloudflare (the crawl goes "
                  "on; the log checks say what is missing)\n"))
      << out;
  EXPECT_TRUE(has(out, "RESULT "));
}

TEST(PostCrawl, ResumedJobsNeverSubmitAndRendersAreValidated) {
  Stages s("pc-resume");
  vekra_secrets::secret_set("vekra-indexnow-key", "k123", "t");
  Capture out;
  // The second field of Prev marks a resumed job; a fresh crawl passes false. The key is stored,
  // so the missing IndexNow line comes from that flag and not from a missing key.
  bridge::after_crawl(s.run, s.a, 3, 3.0, "site.test", bridge::Prev{std::nullopt, true});
  EXPECT_FALSE(has(out.text(), "IndexNow"));
  EXPECT_FALSE(fs::exists(s.run + "/indexnow.json"));

  // Blanks and upper case are accepted, while a group count must be a whole number above 0 with
  // nothing after it.
  for (const char* ok : {"off", "0", "", " OFF ", "all", "50", "g3"}) EXPECT_NO_THROW(bridge::check_render(ok)) << ok;
  for (const char* bad : {"g", "g0", "many", "-5", "g3x", "3.5"})
    EXPECT_THROW(bridge::check_render(bad), core::ExitRequest) << bad;
}

}  // namespace
