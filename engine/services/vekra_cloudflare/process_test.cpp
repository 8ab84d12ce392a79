// The Cloudflare logs as a user runs them: the module's command and the
// engine's cloudflare word against the stand-in, the pulled log read by the
// log readers and the log analysis, and a crawl of the farm site that pulls
// its Cloudflare logs first.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/digest.h"
#include "core/fs.h"
#include "core/gzip.h"
#include "core/process.h"
#include "core/text.h"
#include "core/time.h"
#include "tests/farm/farm.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_cloudflare/stand_in_test.h"

namespace vekra_cloudflare {
namespace {

namespace fs = std::filesystem;
using Reply = vekra_test::fakes::Cloudflare::Reply;

struct Desk {
  vekra_test::fakes::Cloudflare cf;
  fs::path data, runs;
  std::map<std::string, std::string> env;

  explicit Desk(const std::string& name)
      : data(vekra_test::fresh_dir(name + "-data")), runs(vekra_test::fresh_dir(name + "-runs")) {
    cf.token(testing::TOKEN, testing::TOKEN_ID);
    cf.zone("z-1", "site.test", "active", "acc-1");
    env = {{"VEKRA_CF_API", cf.api()},    {"VEKRA_R2_ENDPOINT", cf.r2()}, {"VEKRA_CF_TOKEN", testing::TOKEN},
           {"VEKRA_DATA", data.string()}, {"VEKRA_RUNS", runs.string()},  {"VEKRA_SECRETS_FILE", "1"},
           {"VEKRA_NO_CHAT", "1"},        {"VEKRA_DISK_STOP_BYTES", "0"}};
  }
  // Runs the engine program as a child process and waits for it, for 180 seconds at most. `more`
  // applies to this run alone.
  core::process::Result engine(const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& more = {}) const {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    for (const auto& [k, v] : env) o.env[k] = v;
    // Comes after `env`, so that a test can override a value, for example with an empty token.
    for (const auto& [k, v] : more) o.env[k] = v;
    o.timeout = 180;
    o.new_group = true;
    return core::process::run(o);
  }
  // One JSON line on standard output and status 0.
  Json answer(const std::vector<std::string>& args) const {
    const auto r = engine(args);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // Counting the line ends catches stray output before or after the JSON, which parsing alone
    // might not explain.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    // After a failed run the output is not parsed; the null returned lets the test go on to report
    // the failure.
    return r.code == 0 ? core::json::parse(r.out) : Json();
  }
  // Every file under the data folder, to look for what must never be there.
  std::string all_files() const {
    std::string text;
    for (const auto& e : fs::recursive_directory_iterator(data))
      if (e.is_regular_file()) text += core::fs::read_file(e.path());
    return text;
  }
};

// 2025-01-01, 12:00 and the i-th second after it (i below 3,600).
std::string two_digit_time(int i) {
  // For example, 75 gives 12:01:15.
  char t[32];
  std::snprintf(t, sizeof t, "2025-01-01T12:%02d:%02dZ", i / 60, i % 60);
  return t;
}

// Log lines in the shape Logpush delivers, one JSON object to a line, with the fields of FIELDS
// except referer and cache status. Even lines ask for "/", odd ones for "/a", and the sizes run
// from 100 upwards. The address lies in the Googlebot range that the tests below write to their
// lists.
std::string googlebot_log(const std::string& host, int n) {
  std::string lines;
  for (int i = 0; i < n; ++i)
    lines += core::json::dumps_compact(Json{
                 {"ClientIP", "66.249.66.1"},
                 {"ClientRequestHost", host},
                 {"ClientRequestMethod", "GET"},
                 {"ClientRequestURI", i % 2 ? "/a" : "/"},
                 {"ClientRequestProtocol", "HTTP/2"},
                 {"ClientRequestUserAgent", "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"},
                 {"EdgeResponseStatus", 200},
                 {"EdgeResponseBytes", 100 + i},
                 {"EdgeStartTimestamp", two_digit_time(i)}}) +
             "\n";
  return lines;
}

// The name of the day's folder in the bucket, in UTC. The pull looks at recent days, so the
// objects must lie under the present one, although the lines inside them are stamped 2025-01-01.
std::string today() { return core::time::format(core::time::utc(core::time::now()), "%Y%m%d"); }

// Takes one site through its whole life, from verify to remove, and then checks the exit codes.
// The order matters: each command relies on the state that the one before it left.
TEST(CloudflareProcess, EveryActionPrintsOneJsonLine) {
  Desk d("cf-proc");
  d.cf.object("site.test/" + today() + "/a.log.gz", core::gzip::gzip(googlebot_log("site.test", 4)));
  // Host and days are accepted with verify but have no effect on its answer.
  const Json v = d.answer({"vekra_cloudflare", "verify", "site.test", "--days", "3"});
  EXPECT_EQ(v, (Json{{"ok", true}, {"id", testing::TOKEN_ID}, {"status", "active"}, {"expires_on", nullptr}}));
  EXPECT_EQ(d.answer({"cloudflare", "setup", "site.test"})["job_id"], 1001);
  EXPECT_EQ(d.answer({"cloudflare", "status", "https://www.site.test/"})["set"], true);
  const Json pulled = d.answer({"cloudflare", "pull", "site.test"});
  EXPECT_EQ(pulled["requests"], 4);
  // The default of --days when the option is not given.
  EXPECT_EQ(pulled["days"], 30);
  EXPECT_EQ(d.answer({"vekra_cloudflare", "pull", "site.test", "--days", "7"})["days"], 7);
  EXPECT_EQ(d.answer({"cloudflare", "remove", "site.test"})["removed"], true);
  // A refusal is still one JSON line with exit code 0, which answer() checks.
  EXPECT_EQ(d.answer({"cloudflare", "pull", "site.test"}),
            (Json{{"ok", false}, {"error", "Cloudflare logs are not set up for site.test"}}));
  EXPECT_EQ(d.answer({"vekra_cloudflare", "setup", "other.test"})["ok"], false);
  // Neither the token nor the key made from it is kept anywhere.
  const std::string files = d.all_files();
  EXPECT_EQ(files.find(testing::TOKEN), std::string::npos);
  EXPECT_EQ(files.find(core::digest::sha256_hex(testing::TOKEN)), std::string::npos);

  // `code` is the expected exit code; -1 accepts any code but 0. `err` is a part of the text on
  // standard error, or null where the text is not checked.
  struct Refusal {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int code;
    const char* err;
  } refusals[] = {
      {"no token", {"vekra_cloudflare", "status", "site.test"}, {{"VEKRA_CF_TOKEN", ""}}, 0, nullptr},
      {"the word has no verify", {"cloudflare", "verify", "site.test"}, {}, -1, nullptr},
      {"a missing host", {"vekra_cloudflare", "pull"}, {}, 1, "needs the host"},
      {"an action in capitals", {"vekra_cloudflare", "VERIFY"}, {}, 2, "invalid choice"},
      {"a days value that is no number", {"vekra_cloudflare", "pull", "site.test", "--days", "x"}, {}, 2, "--days"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    const auto got = d.engine(r.args, r.env);
    // The case without a token also shows that status gets by without one when the host has no
    // record.
    if (r.code == 0) {
      // A host that is not set up needs no token: its status says so.
      EXPECT_EQ(got.code, 0) << got.err;
      continue;
    }
    if (r.code < 0) {
      EXPECT_NE(got.code, 0);
    } else {
      EXPECT_EQ(got.code, r.code) << got.out << got.err;
    }
    // A command that fails must print nothing on standard output, where a caller expects JSON.
    EXPECT_EQ(got.out, "");
    if (r.err) {
      EXPECT_NE(got.err.find(r.err), std::string::npos) << got.err;
    }
  }
  // verify does need the token. Its absence is no refusal by Cloudflare, so it ends with code 1
  // and plain text on standard error instead of a JSON answer.
  const auto no_token = d.engine({"vekra_cloudflare", "verify"}, {{"VEKRA_CF_TOKEN", ""}});
  EXPECT_EQ(no_token.code, 1);
  EXPECT_EQ(no_token.out, "");
  EXPECT_EQ(no_token.err, "no Cloudflare token: add one in Connections, Cloudflare\n");
}

// Follows the log through the programs that use it: pulled, recognised by the format reader, then
// analysed against a small crawl.
TEST(CloudflareProcess, ThePulledLogIsReadAsCombinedAndAnalysed) {
  Desk d("cf-e2e");
  d.cf.zone("z-2", "shop.example", "active", "acc-1");
  d.cf.object("shop.example/" + today() + "/a.log.gz", core::gzip::gzip(googlebot_log("www.shop.example", 30)));
  // Another host of the same zone, delivered to the same folder. Its five lines must not be
  // counted for shop.example, while the thirty of the www host are.
  d.cf.object("shop.example/" + today() + "/b.log.gz", core::gzip::gzip(googlebot_log("blog.shop.example", 5)));
  ASSERT_EQ(d.answer({"cloudflare", "setup", "shop.example"})["ok"], true);
  const Json pulled = d.answer({"cloudflare", "pull", "https://shop.example/"});
  ASSERT_EQ(pulled["requests"], 30);
  const std::string log = pulled["log"].get<std::string>();

  const auto formats = d.engine({"vekra_logformats", log});
  ASSERT_EQ(formats.code, 0) << formats.err;
  const Json said = core::json::parse(formats.out);
  EXPECT_EQ(said["formats"], "Apache or Nginx combined (30 lines)");  // one format alone
  // Read and not read together account for the thirty lines, so none was lost in the conversion.
  EXPECT_EQ(said["read"], 30);
  EXPECT_EQ(said["not_read"], 0);

  // A finished crawl with the two pages that the log lines ask for.
  const fs::path run = d.runs / "shop.example-20250101-0000";
  vekra_test::CrawlFixture f(run, "https://shop.example/");
  f.page({.url = "https://shop.example/", .links = {"https://shop.example/a"}});
  f.page({.url = "https://shop.example/a"});
  f.finish();
  const fs::path lists = vekra_test::fresh_dir("cf-e2e-lists");
  core::fs::write_atomic(lists / "google-googlebot.json",
                         R"({"creationTime": "2025-01-01T00:00:00Z", "prefixes": [{"ipv4Prefix": "66.249.64.0/19"}]})");
  const auto analysed = d.engine({"vekra_logs", run.string(), log}, {{"VEKRA_RANGES_DIR", lists.string()}});
  ASSERT_EQ(analysed.code, 0) << analysed.out << analysed.err;
  const Json doc = core::json::parse(core::fs::read_file(run / "logs.json"));
  EXPECT_EQ(doc["lines"], 30);
  EXPECT_EQ(doc["not_read"], 0);
  EXPECT_EQ(doc["requests"], 30);
  // Each request passes as a real Googlebot, by its address and not just by its user agent.
  EXPECT_EQ(doc["verified"], 30);
}

// A plain crawl command must notice that the site is set up, pull its logs without being told and
// analyse them in the same run.
TEST(CloudflareProcess, ACrawlOfASetUpSitePullsItsLogsFirst) {
  Desk d("cf-crawl");
  vekra_test::farm::Farm site{vekra_test::fresh_dir("cf-crawl-site")};
  for (const auto& [k, v] : site.child_env()) d.env[k] = v;
  const fs::path lists = vekra_test::fresh_dir("cf-crawl-lists");
  core::fs::write_atomic(lists / "google-googlebot.json",
                         R"({"creationTime": "2025-01-01T00:00:00Z", "prefixes": [{"ipv4Prefix": "66.249.64.0/19"}]})");
  d.env["VEKRA_RANGES_DIR"] = lists.string();
  // Over a thousand lines, so that the thousands separator in the printed "1,200" is tested as
  // well.
  d.cf.object("site.test/" + today() + "/a.log.gz", core::gzip::gzip(googlebot_log("site.test", 1200)));
  ASSERT_EQ(d.answer({"cloudflare", "setup", "site.test"})["ok"], true);
  const auto r = d.engine({"crawl", site.https_url("site.test"), "--max", "5"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" reading the crawler requests Cloudflare logged\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Cloudflare logs: 1 new file(s), 1,200 crawler requests in the last 30 days\n"),
            std::string::npos)
      << r.out;
  // The name of the run folder is not known beforehand, so it is searched for; folders starting
  // with an underscore are not crawls.
  fs::path crawl;
  for (const auto& e : fs::directory_iterator(d.runs))
    if (e.is_directory() && e.path().filename().string()[0] != '_') crawl = e.path();
  ASSERT_FALSE(crawl.empty());
  const Json doc = core::json::parse(core::fs::read_file(crawl / "logs.json"));
  // The number of lines equals that delivered, which shows that the crawl analysed the pulled log.
  EXPECT_EQ(doc["lines"], 1200);
  EXPECT_EQ(doc["requests"], 1200);
}

}  // namespace
}  // namespace vekra_cloudflare
