/*
 * Checks the bot catalogue through its public functions. One test sends sample user agents to
 * classify and compares the bot and operator that come back; the other pins the size of BOTS, the
 * exact order of KEEP, two labels of WHO and a phrase of HOW_RDNS. It also passes the names in
 * KEEP back through classify, which ties the two tables to the same spelling.
 */
#include <gtest/gtest.h>

#include <map>

#include "vekra_logs/vekra_logs.h"

namespace {

using vekra_logs::classify;

TEST(LogCatalogue, ClassifyTakesTheFirstEntryFoundWhateverTheCase) {
  struct Case {
    const char* ua;
    const char* name;  // nullptr: a browser
    const char* op;
  };
  // Rows that hold two bot names, such as "ChatGPT-User/1.0 GPTBot/1.1", depend on the order of
  // BOTS, so moving an entry can break them. "Yahoo! Slurp" and "ExampleCrawler" are expected to
  // fall through to the general words of OTHER_BOT.
  const Case cases[] = {
      {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", "Googlebot", "Google"},
      {"Googlebot-Image/1.0", "Googlebot", "Google"},
      {"GOOGLEBOT", "Googlebot", "Google"},
      {"Mozilla/5.0 (compatible; meta-externalagent/1.1)", "Meta-ExternalAgent", "Meta"},
      {"bingbot/2.0", "Bingbot", "Microsoft"},
      {"Mozilla/5.0 BingPreview/1.0b", "Bingbot", "Microsoft"},
      {"msnbot/1.1", "Bingbot", "Microsoft"},
      {"ChatGPT-User/1.0 GPTBot/1.1", "ChatGPT-User", "OpenAI"},
      {"GoogleOther Googlebot", "GoogleOther", "Google"},
      {"Applebot-Extended/0.1", "Applebot-Extended", "Apple"},
      {"Claude-SearchBot/1.0", "Claude-SearchBot", "Anthropic"},
      {"sogou web spider", "Sogou spider", "Sogou"},
      {"Screaming Frog SEO Spider/19.0", "Screaming Frog", "Screaming Frog"},
      {"Mozilla/5.0 (compatible; AhrefsBot/7.0)", "AhrefsBot", "Ahrefs"},
      {"Mozilla/5.0 (compatible; Yahoo! Slurp)", "Other bot", "Other"},
      {"ExampleCrawler/1.0", "Other bot", "Other"},
      {"curl/8.5.0", nullptr, nullptr},
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ua);
    for (int twice = 0; twice < 2; ++twice) {  // the second answer comes from the cache
      const auto got = classify(c.ua);
      if (!c.name) {
        EXPECT_FALSE(got);
        continue;
      }
      // Stops the test on a miss, because the lines below dereference the optional.
      ASSERT_TRUE(got);
      EXPECT_EQ(got->first, c.name);
      EXPECT_EQ(got->second, c.op);
    }
  }
}

TEST(LogCatalogue, KeptBotsComeFromTheBotViewsAgents) {
  EXPECT_EQ(vekra_logs::BOTS().size(), 60u);
  EXPECT_EQ(vekra_logs::KEEP(),
            (std::vector<std::string>{"Googlebot", "Bingbot", "ChatGPT-User", "Claude-User", "Perplexity-User",
                                      "OAI-SearchBot", "GPTBot", "ClaudeBot", "PerplexityBot", "Meta-ExternalAgent"}));
  // WHO is a list of pairs, so it is copied into a map for lookup by name; a missing name gives ""
  // and fails the comparison.
  std::map<std::string, std::string> who(vekra_logs::WHO().begin(), vekra_logs::WHO().end());
  EXPECT_EQ(who["Bingbot"], "Bing and Copilot");
  EXPECT_EQ(who["GPTBot"], "ChatGPT training");
  // A BOTS entry placed earlier whose pattern also occurs in a kept name would claim that name and
  // fail here.
  for (const auto& k : vekra_logs::KEEP()) {
    const auto named = classify(k);
    ASSERT_TRUE(named) << k;
    EXPECT_EQ(named->first, k);
  }
  EXPECT_NE(vekra_logs::HOW_RDNS.find("asked of this computer's DNS resolver"), std::string::npos);
}

}  // namespace
