// The crawl command's end notice, posted to a loopback receiver.
#include <gtest/gtest.h>

#include "core/process.h"
#include "core/regex.h"
#include "tests/farm/farm.h"
#include "vekra_chat/chat_test_support.h"

namespace {

using namespace chat_test;
namespace fs = std::filesystem;

std::string page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" + body +
         "</body></html>\n";
}

// `vekra-engine crawl` of the farm site with the built-in channels pointed
// at the receiver; VEKRA_NO_CHAT as given (unset when empty).
void crawl(const farm::Farm& site, const std::string& start, const farm::TestServer& rx, const std::string& no_chat) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "crawl", start};
  for (const auto& [k, v] : site.child_env()) o.env[k] = v;
  o.env["VEKRA_RUNS"] = vekra_test::fresh_dir("chat-runs").string();
  o.env["VEKRA_DATA"] = vekra_test::fresh_dir("chat-data").string();
  o.env["VEKRA_SECRETS_FILE"] = "1";
  o.env["VEKRA_DISK_STOP_BYTES"] = "0";
  o.env["VEKRA_CHAT_SLACK"] = rx.url("127.0.0.1", "/slack");
  o.env["VEKRA_CHAT_TEAMS"] = rx.url("127.0.0.1", "/teams");
  o.env["VEKRA_NO_CHAT"] = no_chat.empty() ? std::nullopt : std::optional<std::string>(no_chat);
  o.timeout = 120;
  o.new_group = true;
  auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Slack and Teams: not sent"), std::string::npos) << r.out;
}

TEST(ChatCrawl, CrawlEndNoticeReachesBothChannels) {
  const fs::path dir = vekra_test::fresh_dir("chat_farm");
  farm::FarmOptions opts;
  opts.site_files = {
      {"index.html", page("Home", "<h1>Home</h1><a href=\"/a.html\">a</a>")},
      {"a.html", page("Page A", "<h1>A</h1><a href=\"/\">home</a>")},
  };
  farm::Farm site(dir / "farm", opts);
  const std::string start = site.https_url("site.test", "/");
  farm::TestServer rx;
  rx.on("/slack", farm::handlers::status(200, "ok"));
  rx.on("/teams", farm::handlers::status(202));

  crawl(site, start, rx, "");
  const auto slack = rx.requests("/slack");
  const auto teams = rx.requests("/teams");
  ASSERT_EQ(slack.size(), 1u);
  ASSERT_EQ(teams.size(), 1u);
  // The host's port, the counts of flags and tickets (they follow the
  // check library) and the crawl's label (its date) change from run to
  // run: the goldens hold them as PORT, N, M and LABEL.
  const std::string port = start.substr(start.rfind(':') + 1, start.size() - start.rfind(':') - 2);
  const core::regex::Regex flags("[0-9,]+ flags, [0-9,]+ open tickets\\.");
  const core::regex::Regex label("Crawl of [A-Z][a-z]+ [0-9]+ at [0-9]+:[0-9]+ [AP]M");
  for (const auto& [got, name] : {std::pair{slack[0].body, "crawl_slack.golden.json"},
                                  std::pair{teams[0].body, "crawl_teams.golden.json"}}) {
    std::string text = got;
    for (size_t at = text.find(":" + port); at != std::string::npos; at = text.find(":" + port))
      text.replace(at, port.size() + 1, ":PORT");
    text = flags.sub(text, "N flags, M open tickets.");
    text = label.sub(text, "LABEL");
    const fs::path file = vekra_test::source_dir() / "engine/services/vekra_chat/testdata" / name;
    if (vekra_test::rebaseline()) core::fs::write_atomic(file, text + "\n");
    EXPECT_EQ(text + "\n", core::fs::try_read(file).value_or(""))
        << "the notice differs from " << file << " (VEKRA_REBASELINE=1 writes it anew)";
  }

  crawl(site, start, rx, "1");
  EXPECT_EQ(rx.requests("/slack").size(), 1u) << "VEKRA_NO_CHAT=1 sends nothing";
  EXPECT_EQ(rx.requests("/teams").size(), 1u);
}

}  // namespace
