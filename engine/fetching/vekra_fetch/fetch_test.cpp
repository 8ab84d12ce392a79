// The pieces of the extra-fetch run that need no network: the pace on a fake
// clock, the host-variant list, the command line and the probe store.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/sqlite.h"
#include "tests/support/test_env.h"
#include "vekra_fetch/vekra_fetch.h"

namespace vf = vekra_fetch;

namespace {

TEST(FetchPolite, PaceKeyIsTheAuthorityAsWritten) {
  double now = 100, slept = 0;
  vf::Polite p(2, [&] { return now; }, [&](double s) {
    slept += s;
    now += s;
  });
  p.wait("https://Site.test/a");
  EXPECT_EQ(slept, 0);  // the first request of a key never waits
  p.wait("http://Site.test/b");  // same host over http: same pace
  EXPECT_DOUBLE_EQ(slept, 0.5);
  p.wait("https://Site.test:8443/c");  // another port: a pace of its own
  EXPECT_DOUBLE_EQ(slept, 0.5);
  now += 5;  // a slow request: the next one to the host goes at once
  p.wait("https://Site.test/d");
  EXPECT_DOUBLE_EQ(slept, 0.5);
  EXPECT_EQ(vf::pace_key("https://u:p@Site.test:8443/x?y"), "u:p@Site.test:8443");
  EXPECT_THROW(p.wait("http://[::1/x"), core::Error);
}

TEST(FetchPolite, RefusesRatesThatAreNotAboveZero) {
  for (double r : {0.0, -1.0, std::nan(""), static_cast<double>(INFINITY)}) EXPECT_THROW(vf::Polite{r}, core::Error) << r;
  EXPECT_DOUBLE_EQ(vf::Polite(3).gap(), 1.0 / 3);
}

TEST(FetchVariants, OriginsInTheirOrder) {
  struct Case {
    std::string start;
    std::vector<std::string> extra, want;
  };
  const std::vector<Case> cases = {
      {"https://site.test/", {}, {"https://www.site.test", "http://site.test", "http://www.site.test"}},
      {"https://www.site.test/x", {}, {"https://site.test", "http://site.test", "http://www.site.test"}},
      // A name that sorts after its www twin comes second within a scheme.
      {"https://xylo.test/", {}, {"https://www.xylo.test", "http://www.xylo.test", "http://xylo.test"}},
      // A written port stays, also the scheme's default.
      {"http://site.test:8080/", {}, {"http://www.site.test:8080", "https://site.test:8080", "https://www.site.test:8080"}},
      {"https://site.test:443/", {}, {"https://www.site.test:443", "http://site.test:443", "http://www.site.test:443"}},
      // Extra hosts lose trailing slashes; a duplicate stays at its first
      // place; the start's own origin is listed when the user names it.
      {"https://site.test/",
       {"https://www.site.test//", " ", "https://site.test/", "https://cdn.site.test"},
       {"https://www.site.test", "http://site.test", "http://www.site.test", "https://site.test",
        "https://cdn.site.test"}},
  };
  for (const auto& c : cases) EXPECT_EQ(vf::variants(c.start, c.extra), c.want) << c.start;
  EXPECT_THROW(vf::variants("https://site.test:x/", {}), core::Error);
}

TEST(FetchArgs, CommandLineAndEnvironment) {
  auto o = vf::parse_args({"RUN", "--hosts", ",, , https://a.test, https://b.test", "--indexnow-key", "  k1 "},
                          nullptr, nullptr);
  EXPECT_EQ(o.run, "RUN");
  EXPECT_EQ(o.hosts, (std::vector<std::string>{" https://a.test", " https://b.test"}));
  EXPECT_EQ(o.key, "k1");
  EXPECT_EQ(o.rps, 3);
  auto e = vf::parse_args({"RUN", "--rps=0.5"}, "https://c.test", "env-key");
  EXPECT_EQ(e.hosts, (std::vector<std::string>{"https://c.test"}));
  EXPECT_EQ(e.key, "env-key");
  EXPECT_EQ(e.rps, 0.5);
  EXPECT_EQ(vf::parse_args({"RUN", "--hosts", "https://d.test"}, "https://c.test", nullptr).hosts,
            (std::vector<std::string>{"https://d.test"}));
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"RUN", "--rps", "-1"}, {"RUN", "--rps", "0"}, {"RUN", "--rps", "nan"}, {"RUN", "--rps", "inf"},
           {"RUN", "--rps", "fast"}, {}, {"RUN", "--other"}})
    EXPECT_THROW(vf::parse_args(bad, nullptr, nullptr), core::UsageError) << ::testing::PrintToString(bad);
}

// The help and refusals keep the words they had before the option table wrote them.
TEST(FetchArgs, HelpAndRefusalsReadAsBefore) {
  const std::string help =
      "usage: vekra_fetch [-h] [--hosts HOSTS] [--indexnow-key INDEXNOW_KEY] [--rps RPS] run\n"
      "\n"
      "positional arguments:\n"
      "  run                   the crawl folder\n"
      "\n"
      "options:\n"
      "  -h, --help            show this help message and exit\n"
      "  --hosts HOSTS         other host names of this site, comma separated, with http:// or https://\n"
      "  --indexnow-key INDEXNOW_KEY\n"
      "  --rps RPS             requests per second per host (default 3)";
  struct Case {
    std::vector<std::string> argv;
    const char* problem;
  } cases[] = {
      {{"RUN", "--rps", "fast"}, "argument --rps: invalid float value: 'fast'"},
      {{"RUN", "--rps=0"}, "argument --rps: the rate must be a number above 0, not '0'"},
      {{"RUN", "--rps", "nan"}, "argument --rps: the rate must be a number above 0, not 'nan'"},
      {{"RUN", "--hosts"}, "argument --hosts: expected one argument"},
      {{"RUN", "--other"}, "unrecognized arguments: --other"},
      {{}, "the following arguments are required: run"},
  };
  for (const auto& c : cases) {
    try {
      vf::parse_args(c.argv, nullptr, nullptr);
      ADD_FAILURE() << c.problem;
    } catch (const core::UsageError& e) {
      EXPECT_EQ(std::string(e.what()), help + "\nvekra_fetch: error: " + c.problem);
    }
  }
  try {
    vf::parse_args({"--help"}, nullptr, nullptr);
    ADD_FAILURE() << "--help";
  } catch (const core::ExitRequest& e) {
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.message.value_or(""), help);
  }
}

TEST(FetchStore, BodiesAreCutAndEmptyOnesAreNull) {
  auto dir = vekra_test::fresh_dir("fetch_store");
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string(), true);
  db.exec("CREATE TABLE probes(url TEXT, status INT, redirect_to TEXT, purpose TEXT, content_type TEXT, body BLOB)");
  vf::store(db, "u1", 200, "", vf::IMAGES, "image/png", std::string(vf::CAP + 1, 'x'));
  vf::store(db, "u2", 200, "", vf::IMAGES, "image/png", std::string(vf::CAP, 'y'));
  vf::store(db, "u3", 0, "", vf::IMAGES);
  vf::store(db, "u4", -1, "", vf::KEY_FILE, "", std::string(vf::DISALLOWED));
  auto rows = db.query("SELECT url, length(body), body IS NULL, redirect_to, CAST(body AS TEXT) FROM probes ORDER BY rowid");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(std::get<int64_t>(rows[0][1]), static_cast<int64_t>(vf::CAP));
  EXPECT_EQ(std::get<int64_t>(rows[1][1]), static_cast<int64_t>(vf::CAP));
  EXPECT_EQ(std::get<int64_t>(rows[2][2]), 1);
  EXPECT_EQ(std::get<std::string>(rows[2][3]), "");
  EXPECT_EQ(std::get<std::string>(rows[3][4]), "disallowed by robots.txt");
}

}  // namespace
