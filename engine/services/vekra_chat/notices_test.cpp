/*
 * Checks the two halves of a notice: sending it to the right channels, and wording it from a
 * crawl's summary. The first test writes settings by hand, points the channels at a local server
 * through environment-style variables and compares both the returned answers and the number of
 * posts. The second needs no server: it runs a table of summaries through crawl_lines and compares
 * title and lines exactly, then checks that unreadable counts throw.
 */
#include <gtest/gtest.h>

#include "core/errors.h"
#include "vekra_chat/chat_test_support.h"

namespace {

using namespace chat_test;
namespace fs = std::filesystem;
namespace h = farm::handlers;
using Lines = std::vector<std::string>;

TEST(ChatNotices, SendFollowsKindsRoutesAndAddresses) {
  farm::TestServer server;
  server.on("/a", h::status(204));
  server.on("/gone", h::status(404, "no_service"));
  const fs::path data = vekra_test::fresh_dir("send");
  // Each channel has one role: slack has crawl notices switched off, teams is plain, slack-1 has a
  // webhook that is gone, and teams-2 has no address.
  write(data / "chat.json", R"({"channels": [
      {"id": "slack", "service": "slack", "crawls": false},
      {"id": "teams", "service": "teams"},
      {"id": "slack-1", "service": "slack", "default": true},
      {"id": "teams-2", "service": "teams", "default": true}], "routes": {}})");
  // The variable for an added channel follows its id, in capitals with an underscore: slack-1
  // reads VEKRA_CHAT_SLACK_1.
  const auto cfg = local({{"VEKRA_CHAT_SLACK", server.url("127.0.0.1", "/a")},
                          {"VEKRA_CHAT_TEAMS", server.url("127.0.0.1", "/a")},
                          {"VEKRA_CHAT_SLACK_1", server.url("127.0.0.1", "/gone")},
                          {"VEKRA_CHAT_TEAMS_2", ""}});
  Json crawls = vekra_chat::send(cfg, data, "crawls", "shop.test: crawl finished", {"x"}, "shop.test");
  // slack is absent because of its switch and teams-2 because its address is empty. The failure of
  // slack-1 is reported in its own entry and does not affect teams.
  EXPECT_EQ(crawls.dump(), Json::parse(R"({"teams": {"ok": true, "status": 204},
      "slack-1": {"ok": false, "status": 404, "error": "Slack answered 404: The webhook no longer exists: it was removed or the channel was deleted."}})")
                               .dump());
  Json alerts = vekra_chat::send(cfg, data, "alerts", "shop.test: 2 alerts", {"a", "b"}, "shop.test");
  EXPECT_EQ(alerts["slack"], Json::parse(R"({"ok": true, "status": 204})"));
  // Alerts are not switched off for slack, so it joins teams and slack-1; teams-2 is still left
  // out.
  EXPECT_EQ(alerts.size(), 3u);
  // One post to /a came from the crawl notice, by teams, and two from the alert, by slack and
  // teams.
  EXPECT_EQ(server.hits("/a"), 3);

  // Settings of the wrong shape make the channel lookup throw; the caller gets the kind of error
  // as a result and no exception.
  write(data / "chat.json", R"({"channels": true})");
  EXPECT_EQ(vekra_chat::send(cfg, data, "crawls", "t", {}, "shop.test"), Json::parse(R"({"error": "TypeError"})"));
}

TEST(ChatNotices, CrawlLines) {
  // Longer than the 300 characters kept from the evidence, so the cut shows.
  const std::string ev(500, 'e');
  struct Case {
    std::string summary;
    std::string title;
    Lines lines;
  };
  // Several rows pin what is left out: "left" counts only for a stopped crawl, null findings give
  // no flags line, null open tickets end it after the flags, and empty evidence or labels vanish.
  // The first label holds "Vekra crawl" twice to show that just the first is changed.
  const std::vector<Case> cases = {
      {R"j({"state": "done", "host": "shop.test", "urls": 1234, "html200": 1000, "label": "Vekra crawl of shop.test (Vekra crawl)"})j",
       "shop.test: crawl finished",
       {"1,234 URLs fetched, 1,000 HTML pages with status 200.", "Crawl of shop.test (Vekra crawl)"}},
      {R"({"state": "done", "host": "a", "urls": "12", "html200": 2.9, "findings": 0, "open": 5})", "a: crawl finished",
       {"12 URLs fetched, 2 HTML pages with status 200.", "0 flags, 5 open tickets."}},
      {R"({"state": "limit", "host": "a", "findings": 1234567, "open": null})", "a: crawl reached its URL limit",
       {"0 URLs fetched, 0 HTML pages with status 200.", "1,234,567 flags."}},
      {R"({"state": "done", "findings": 12, "open": 3, "left": 250})", ": crawl finished",
       {"0 URLs fetched, 0 HTML pages with status 200.", "12 flags, 3 open tickets."}},
      {R"({"state": "stopped", "host": "a", "left": 250, "findings": null})", "a: crawl stopped",
       {"0 URLs fetched, 0 HTML pages with status 200.", "250 URLs left: Resume in Vekra continues it."}},
      {R"({"state": "blocked", "host": "a", "access": {"evidence": ""}, "label": ""})", "a: crawl blocked",
       {"0 URLs fetched, 0 HTML pages with status 200."}},
      {R"({"state": "blocked", "host": "a", "access": {"evidence": ")" + ev + R"("}})", "a: crawl blocked",
       {"0 URLs fetched, 0 HTML pages with status 200.", ev.substr(0, 300)}},
      {R"({"state": "blocked", "host": "a", "access": "403 on every page"})", "a: crawl blocked",
       {"0 URLs fetched, 0 HTML pages with status 200.", "403 on every page"}},
      {R"({"state": "empty", "host": "a"})", "a: crawl ended with nothing fetched",
       {"0 URLs fetched, 0 HTML pages with status 200."}},
      {R"({"state": "running", "host": "a"})", "a: crawl ended", {"0 URLs fetched, 0 HTML pages with status 200."}},
      {R"({"state": "interrupted", "host": ""})", ": crawl ended", {"0 URLs fetched, 0 HTML pages with status 200."}},
  };
  for (const auto& c : cases) {
    auto [title, lines] = vekra_chat::crawl_lines(Json::parse(c.summary));
    EXPECT_EQ(title, c.title) << c.summary;
    EXPECT_EQ(lines, c.lines) << c.summary;
  }
  // Text that is no number and an object that is not empty must throw, where a missing count would
  // pass as 0.
  for (const char* bad : {R"({"urls": "many"})", R"({"html200": {"n": 1}})"})
    EXPECT_THROW(vekra_chat::crawl_lines(Json::parse(bad)), core::Error) << bad;
}

}  // namespace
