// TE-002 after a real bot view: a loopback farm site that refuses
// OAI-SearchBot's user agent on its start page, asked by the bot view, then
// judged by the site rules from the bot_view.json it wrote.
#include <gtest/gtest.h>

#include "checks/reading/site.h"
#include "tests/farm/test_server.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/out_capture.h"
#include "tests/support/test_env.h"
#include "vekra_botview/test_clock.h"
#include "vekra_botview/vekra_botview.h"

namespace rd = checks::reading;
using namespace vekra_test::farm;

namespace {

const std::string FULL = "<html><head><title>Farm</title></head><body><p>apples pears plums honey eggs milk bread "
                         "cheese butter jam</p></body></html>";


}  // namespace

TEST(ReadingSiteBotView, ARefusedCrawlerAfterARealBotView) {
  TestServer server;
  const Handler full = handlers::status(200, FULL, {{"Content-Type", "text/html; charset=utf-8"}});
  // Only the user agent decides the answer: one containing "OAI-SearchBot/" gets 403, while the
  // visitor and the other bots get the full page with 200.
  server.on("/", [full](Exchange& ex) {
    const std::string ua = ex.request().headers.get("user-agent").value_or("");
    if (ua.find("OAI-SearchBot/") != std::string::npos)
      return handlers::status(403, "<p>no bots</p>", {{"Content-Type", "text/html"}})(ex);
    full(ex);
  });
  server.on("/shop", full);
  server.on("/robots.txt", handlers::status(200, "User-agent: *\nAllow: /\n", {{"Content-Type", "text/plain"}}));

  const std::string start = server.url("127.0.0.1", "/");
  vekra_test::CrawlFixture f(vekra_test::fresh_dir("reading_site_botview") / "farm-20240601-1200", start);
  // The crawl stores the same rules the server serves. They allow everyone, which matters because
  // te_002 reports a refusal only where robots.txt allows the bot.
  f.setting("robots_txt", "User-agent: *\nAllow: /\n");
  f.page({.url = start, .body = FULL, .links = {start + "shop"}});
  f.page({.url = start + "shop", .body = FULL, .links = {start}});
  f.finish();

  // Declared before the options that point to it, so it outlives the run.
  vekra_botview_test::FakeClock clock;
  vekra_botview::RunOptions o;
  o.clock = &clock;
  vekra_test::OutCapture out;
  vekra_botview::run(f.folder().string(), 2, 3, o);

  checks::base::Crawl c(f.folder());
  rd::NoReader reader;
  // The start page is the only key page and the page facts are empty; te_002 uses neither, working
  // from bot_view.json and the robots rules.
  const auto R = rd::site(c, reader, std::nullopt, {start}, {});
  auto it = std::find_if(R.begin(), R.end(), [](const auto& e) { return e.first == "TE-002"; });
  ASSERT_NE(it, R.end());
  const auto& r = it->second;
  // Both pages count as judged, since te_002 counts usable page records and not refusals; /shop
  // answers every bot and adds no finding.
  EXPECT_EQ(r.pages_judged, 2);
  ASSERT_EQ(r.findings.size(), 1u) << out.text();
  EXPECT_EQ(r.findings[0].url, start);
  // The 403 is the cell's status and "(refused)" its label in lower case, so this text also pins
  // what the bot view wrote.
  EXPECT_EQ(r.findings[0].detail,
            "a request from this computer with OAI-SearchBot's user agent got 403 (refused), and robots.txt allows "
            "OAI-SearchBot. The real crawler comes from its own published addresses and may be let through: check "
            "the server's or CDN's bot rules for OAI-SearchBot");
}
