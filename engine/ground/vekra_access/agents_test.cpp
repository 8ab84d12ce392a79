/*
 * Pins the user-agent table and the way agent() turns a key or a custom text into an identity. The
 * rows are checked for their shape, then a selection is compared with full texts written out by
 * hand. The custom cases follow a text through folding, cutting and the choice of its token, and
 * the last test fixes the error messages.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <tuple>

#include "core/errors.h"
#include "vekra_access/vekra_access.h"
#include "vekra_crawl/consts.h"

namespace va = vekra_access;

namespace {
// Returns the message of the core::Error that `fn` throws and checks its kind on the way. Without
// a throw it returns "(no error)", so the caller's comparison fails with a readable text. An
// exception of another type passes through and fails the test.
std::string message_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const core::Error& e) {
    EXPECT_EQ(e.kind(), "ValueError");
    return e.what();
  }
  return "(no error)";
}
}  // namespace

TEST(Agents, TableShape) {
  const auto& rows = va::AGENTS();
  // 21 crawler rows and 6 browsers. ASSERT stops the test before front() and back() are used on an
  // empty table.
  ASSERT_EQ(rows.size(), 27u);
  EXPECT_EQ(rows.front().key, "vekrabot");
  EXPECT_EQ(rows.back().key, "edge");
  std::set<std::string> keys;
  for (const auto& r : rows) {
    // insert() reports false in `second` for a key that is already there, so a duplicate is named.
    EXPECT_TRUE(keys.insert(r.key).second) << r.key;
    EXPECT_FALSE(r.ua.empty()) << r.key;
  }
  std::vector<std::string> star;
  for (const auto& r : rows)
    if (r.token == "*") star.push_back(r.key);
  EXPECT_EQ(va::BROWSERS(), star);
  // The check above would also pass with a browser missing from the table; the written list
  // catches that, and a changed order too.
  EXPECT_EQ(va::BROWSERS(), (std::vector<std::string>{"chrome", "chrome-phone", "safari", "safari-iphone", "firefox", "edge"}));
}

TEST(Agents, RowsThatSitesSee) {
  // The texts are written out in full, not built from the table's shared pieces, so a slip in one
  // of those pieces shows up here.
  const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
      {"googlebot", "Googlebot Smartphone", "Googlebot",
       "Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/156.0.7800.0 Mobile Safari/537.36 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"},
      {"googlebot-desktop", "Googlebot Desktop", "Googlebot",
       "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; Googlebot/2.1; "
       "+http://www.google.com/bot.html) Chrome/156.0.7800.0 Safari/537.36"},
      {"bingbot", "Bingbot Desktop", "bingbot",
       "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; bingbot/2.0; "
       "+http://www.bing.com/bingbot.htm) Chrome/156.0.0.0 Safari/537.36"},
      {"duckduckbot", "DuckDuckBot", "DuckDuckBot", "DuckDuckBot/1.1; (+http://duckduckgo.com/duckduckbot.html)"},
      {"yandexbot", "YandexBot", "Yandex", "Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)"},
      {"gptbot", "GPTBot", "GPTBot",
       "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2; +https://openai.com/gptbot)"},
      {"meta-externalagent", "Meta-ExternalAgent", "meta-externalagent",
       "meta-externalagent/1.1 (+https://developers.facebook.com/docs/sharing/webmasters/crawler)"},
      {"ccbot", "CCBot", "CCBot", "CCBot/2.0 (https://commoncrawl.org/faq/)"},
      {"screamingfrog", "Screaming Frog SEO Spider", "Screaming Frog SEO Spider", "Screaming Frog SEO Spider/23.0"},
      {"edge", "Edge Desktop", "*",
       "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 "
       "Safari/537.36 Edg/156.0.0.0"},
  };
  for (const auto& [key, label, token, ua] : cases) {
    // The tuple has the token before the user agent, while Agent takes the user agent first.
    EXPECT_EQ(va::agent(key), (va::Agent{key, label, ua, token})) << key;
  }
  // The custom text is read only for "custom".
  EXPECT_EQ(va::agent("googlebot", "Other/1.0").name, "Googlebot Smartphone");
}

TEST(Agents, OwnRowIsTheCrawlersUserAgent) {
  // The table row and the crawler's own constant must agree, so that the default identity is the
  // one the crawler sends.
  const va::Agent a = va::agent("vekrabot");
  EXPECT_EQ(a, (va::Agent{"vekrabot", "VekraBot", vekra_crawl::UA, "VekraBot"}));
  EXPECT_EQ(a.ua, "VekraBot/0.1.0 (+" + std::string(va::BOT_PAGE) + ")");
}

TEST(Agents, Custom) {
  struct Case {
    std::string text, ua, token;
  };
  // Input, folded text, expected token. The token ends at the first character outside letters,
  // digits, - and _, so "my_bot-2/1" gives my_bot-2 and a name of several words gives its first.
  const Case cases[] = {
      {"  \tScreaming   Frog SEO Spider/23.0\n", "Screaming Frog SEO Spider/23.0", "Screaming"},
      {"Mozilla/5.0 (X11)", "Mozilla/5.0 (X11)", "*"},
      {"MOZILLA/5.0", "MOZILLA/5.0", "*"},
      {"Mozillabot/1.0", "Mozillabot/1.0", "Mozillabot"},
      {"(compatible) bot", "(compatible) bot", "*"},
      {"acme.crawler 2", "acme.crawler 2", "acme"},
      {"my_bot-2/1", "my_bot-2/1", "my_bot-2"},
      {"a\u00A0b\u2003c", "a b c", "a"},  // no-break and em spaces fold too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(va::agent("custom", c.text), (va::Agent{"custom", "Custom", c.ua, c.token})) << c.text;
  }
  const std::string long_text(400, 'x');
  EXPECT_EQ(va::agent("custom", long_text).ua, std::string(300, 'x'));
  // The cut counts characters, and a blank at the cut stays.
  const std::string at_cut = std::string(299, 'y') + " z";
  // Character 300 is the blank, so the cut drops just the "z" and does not trim again.
  EXPECT_EQ(va::agent("custom", at_cut).ua, std::string(299, 'y') + " ");
  std::string wide;
  // 310 letters of two bytes each: cut to 300 characters, they leave 600 bytes. A cut by bytes
  // would give 300.
  for (int i = 0; i < 310; ++i) wide += "\u00e9";
  EXPECT_EQ(va::agent("custom", wide).ua.size(), 600u);
}

TEST(Agents, Errors) {
  // The label is not accepted in place of the key: the lookup respects case.
  EXPECT_EQ(message_of([] { va::agent("Googlebot"); }), "unknown user agent: Googlebot");
  EXPECT_EQ(message_of([] { va::agent("nobody", "x"); }), "unknown user agent: nobody");
  EXPECT_EQ(message_of([] { va::agent("custom"); }), "a custom user agent needs its text");
  EXPECT_EQ(message_of([] { va::agent("custom", std::nullopt); }), "a custom user agent needs its text");
  // Blanks alone fold to nothing, so this ends in the same error as a missing text.
  EXPECT_EQ(message_of([] { va::agent("custom", " \t \n"); }), "a custom user agent needs its text");
}
