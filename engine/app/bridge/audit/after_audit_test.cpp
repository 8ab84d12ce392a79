// The step after a scheduled audit crawl: the test build of the engine plays
// the competitor crawls (its crawler stand-in scripted), the Core Web Vitals
// and the market study are seams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/bridge/audit/audit.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
namespace au = bridge::audit;
using core::Json;

// A crawler that makes a small crawl database and finishes the crawl, so the
// crawl job prints its result line.
const char* CRAWLER = R"([
  ["sql", 1, "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT); INSERT OR REPLACE INTO settings VALUES('start', 'https://rival.test/'); CREATE TABLE IF NOT EXISTS responses(url TEXT, status INT, content_type TEXT);"],
  ["print", "@Q\t0\t1\t1\t0\t0\t0\t0\t0\t0"],
  ["write", 1, "ledger.json", "{}"]])";

// Sets environment variables for one test and puts the old ones back when it goes out of scope, so
// a crawler script set here never reaches the next test. It must live until the call under test
// returns, since child engines inherit these variables.
struct Env {
  explicit Env(const std::map<std::string, std::string>& vars) {
    for (const auto& [k, v] : vars) {
      const char* old = std::getenv(k.c_str());
      // The old value is copied before setenv runs, because the pointer from getenv may no longer
      // hold it afterwards. An empty optional marks a variable that was not set, so the destructor
      // removes it instead of leaving it as an empty string.
      kept[k] = old ? std::optional<std::string>(old) : std::nullopt;
      ::setenv(k.c_str(), v.c_str(), 1);
    }
  }
  ~Env() {
    for (const auto& [k, v] : kept)
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
  }
  std::map<std::string, std::optional<std::string>> kept;
};

struct World {
  // Members are built in the order they are declared, so root has to stand before runs, which is
  // derived from it.
  fs::path root = vekra_test::fresh_dir("after-audit");
  fs::path runs = root / "runs";
  au::AuditEnv env;
  std::vector<std::string> bodies;
  int cwv_calls = 0;
  World() {
    fs::create_directories(runs);
    env.data = (root / "data").string();
    env.program = VEKRA_STANDIN_BIN;
    env.home = root.string();
    // The lambdas hold this World's address, so a World is used where it was built and not copied
    // or moved.
    env.cwv = [this](const std::string&) {
      ++cwv_calls;
      return Json::object();
    };
    env.secret = [](const std::string& item) -> std::optional<std::string> {
      return item == "vekra-dataforseo" ? std::optional<std::string>("login") : std::nullopt;
    };
    env.market = [this](const std::string&, const std::string& body) {
      // The raw body is kept so a test can check exactly what the study was asked; the 1.5
      // answered below comes back as "$1.50" in the audit list.
      bodies.push_back(body);
      return Json{{"spent", 1.5}};
    };
  }
  Json pending() const {
    return core::json::parse(core::fs::read_file(fs::path(env.data) / "audits" / "pending.json"));
  }
};

TEST(AfterAudit, CrawlsFiveCompetitorsOneAtATimeThenTheStudy) {
  World w;
  Env vars({{"VEKRA_STANDIN_VEKRA_CRAWL", CRAWLER}, {"VEKRA_NO_CHAT", "1"}, {"VEKRA_DISK_STOP_BYTES", "0"}});
  Json comps = Json::array(), secondary = Json::array();
  // Seven competitors and nine secondary hosts are both more than the step takes, so each cut
  // shows: five are crawled, and the study gets those five plus the first seven secondary hosts,
  // twelve in all.
  for (int i = 1; i <= 7; ++i) comps.push_back("c" + std::to_string(i) + ".test");
  for (int i = 1; i <= 9; ++i) secondary.push_back("s" + std::to_string(i) + ".test");
  const Json sc = {{"host", "www.Shop.test"},
                   {"audit", {{"comps", comps}, {"secondary", secondary}, {"market", true}}}};
  Json last = {{"ok", true}};
  au::audit_after_crawl(w.env, sc, "shop-1", w.runs.string(), last);

  const Json done = {"Core Web Vitals", "c1.test", "c2.test", "c3.test", "c4.test", "c5.test", "search data ($1.50)"};
  EXPECT_EQ(last["audit"], done);
  EXPECT_FALSE(last.contains("market_error"));
  // An ASSERT, since the next line reads the first body and must not run on an empty list.
  ASSERT_EQ(w.bodies.size(), 1u);
  const Json body = core::json::parse(w.bodies[0]);
  Json want_comps = Json::array();
  for (int i = 1; i <= 5; ++i) want_comps.push_back("c" + std::to_string(i) + ".test");
  for (int i = 1; i <= 7; ++i) want_comps.push_back("s" + std::to_string(i) + ".test");
  // The settings name neither discover nor cap, so 0 and 3.0 are the values the step fills in
  // itself.
  EXPECT_EQ(body, (Json{{"comps", want_comps}, {"discover", 0}, {"cap", 3.0}}));
  // The competitors' crawl folders land in the audit's crawls folder.
  int folders = 0;
  // A bool adds 0 or 1, so plain files in the folder do not count.
  for (const auto& e : fs::directory_iterator(w.runs)) folders += e.is_directory();
  EXPECT_EQ(folders, 5);
  const Json p = w.pending();
  ASSERT_TRUE(p.contains("shop.test")) << p;
  EXPECT_EQ(p["shop.test"]["run"], "shop-1");
  EXPECT_EQ(p["shop.test"]["done"], done);
}

TEST(AfterAudit, ACrawlWithoutResultARefusedStudyAndAPendingFileKeptInPlace) {
  World w;
  Env vars({{"VEKRA_STANDIN_VEKRA_CRAWL", R"([["err", "no network"], ["exit", 1]])"}, {"VEKRA_NO_CHAT", "1"}});
  fs::create_directories(fs::path(w.env.data) / "audits");
  // The host sits between two others, so the test can tell an entry replaced in place from one
  // removed and added at the end.
  core::fs::write_atomic(fs::path(w.env.data) / "audits" / "pending.json",
                         R"({"a.test": {"run": "a"}, "shop.test": {"run": "old"}, "b.test": {"run": "b"}})");
  w.env.cwv = [](const std::string&) -> Json { throw core::ExitRequest("no Chrome UX Report key"); };
  // The message is 300 characters long to show that market_error keeps the first 200.
  w.env.market = [](const std::string&, const std::string&) -> Json { throw core::ExitRequest(std::string(300, 'm')); };
  const Json sc = {{"host", "shop.test"},
                   {"audit", {{"comps", {"rival.test"}}, {"compUrls", 0}, {"market", true}, {"cap", 0}}}};
  Json last = Json::object();
  au::audit_after_crawl(w.env, sc, "shop-2", w.runs.string(), last);
  EXPECT_EQ(last["market_error"], std::string(200, 'm'));
  EXPECT_EQ(last["audit"], Json::array());
  // The keys are compared as a list because their order matters here: market_error goes in before
  // audit, which sorted keys would turn round.
  std::vector<std::string> keys;
  for (const auto& [k, v] : last.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"market_error", "audit"}));
  const Json p = w.pending();
  std::vector<std::string> order;
  for (const auto& [k, v] : p.items()) order.push_back(k);
  // Sorted keys would give a, b, shop; this order shows that the file's own order survives the
  // rewrite.
  EXPECT_EQ(order, (std::vector<std::string>{"a.test", "shop.test", "b.test"}));
  EXPECT_EQ(p["shop.test"]["run"], "shop-2");

  // No login: no study and no error; settings without keys: the refresh alone.
  w.env.secret = [](const std::string&) { return std::optional<std::string>(); };
  w.env.cwv = [](const std::string&) { return Json::object(); };
  Json quiet = Json::object();
  // A pending file that does not parse must not stop the step: it is replaced by one that holds
  // the new entry alone.
  core::fs::write_atomic(fs::path(w.env.data) / "audits" / "pending.json", "not json");
  au::audit_after_crawl(w.env, {{"host", "WWW.shop.test"}, {"audit", {{"market", true}}}}, "shop-3", w.runs.string(),
                        quiet);
  // The market seam still throws here, so the absence of market_error shows that it was not called
  // without a login.
  EXPECT_EQ(quiet, (Json{{"audit", {"Core Web Vitals"}}}));
  EXPECT_EQ(w.pending().size(), 1u);
}

}  // namespace
