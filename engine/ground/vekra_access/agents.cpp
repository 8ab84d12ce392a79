// The user-agent table and the choice of a crawl's identity.
#include <algorithm>
#include <cctype>

#include "core/errors.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_access/vekra_access.h"

namespace vekra_access {

namespace {

// Chrome version texts shared by several rows.
#define CHROME_BOT "Chrome/156.0.7800.0"
// Macros, because adjacent string literals are joined at compile time; a string constant could not
// be pasted between the literals of a row. This one serves the bingbot, Chrome and Edge rows,
// while the Googlebot rows take CHROME_BOT.
#define CHROME "Chrome/156.0.0.0"
// Leaves its second bracket open after "compatible; ". A row that uses it must supply the name and
// the closing bracket, and may add more text behind it, as googlebot-desktop does with the Chrome
// version.
#define WEBKIT_COMPAT "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; "
// Ends with a blank, so the Chrome version can follow directly.
#define NEXUS "Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like Gecko) "

// The order of the rows is visible outside: BROWSERS() lists its keys in table order.
std::vector<AgentRow> build_agents() {
  // Each row is key, label, full user agent, token. Keys must be unique, since agent() returns the
  // first match. The token "*" marks a browser and puts the row into BROWSERS(); it can differ
  // from the key by more than case, as in yandexbot with "Yandex".
  return {
      {"vekrabot", "VekraBot", CRAWLER_UA, "VekraBot"},
      {"googlebot", "Googlebot Smartphone",
       NEXUS CHROME_BOT " Mobile Safari/537.36 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
       "Googlebot"},
      {"googlebot-desktop", "Googlebot Desktop",
       WEBKIT_COMPAT "Googlebot/2.1; +http://www.google.com/bot.html) " CHROME_BOT " Safari/537.36", "Googlebot"},
      {"bingbot", "Bingbot Desktop",
       WEBKIT_COMPAT "bingbot/2.0; +http://www.bing.com/bingbot.htm) " CHROME " Safari/537.36", "bingbot"},
      {"bingbot-mobile", "Bingbot Smartphone",
       NEXUS CHROME " Mobile Safari/537.36 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)", "bingbot"},
      {"applebot", "Applebot",
       "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/13.1.1 "
       "Safari/605.1.15 (Applebot/0.1; +http://www.apple.com/go/applebot)",
       "Applebot"},
      {"duckduckbot", "DuckDuckBot", "DuckDuckBot/1.1; (+http://duckduckgo.com/duckduckbot.html)", "DuckDuckBot"},
      {"yandexbot", "YandexBot", "Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)", "Yandex"},
      {"baiduspider", "Baiduspider",
       "Mozilla/5.0 (compatible; Baiduspider/2.0; +http://www.baidu.com/search/spider.html)", "Baiduspider"},
      {"gptbot", "GPTBot", WEBKIT_COMPAT "GPTBot/1.2; +https://openai.com/gptbot)", "GPTBot"},
      {"oai-searchbot", "OAI-SearchBot", WEBKIT_COMPAT "OAI-SearchBot/1.0; +https://openai.com/searchbot)",
       "OAI-SearchBot"},
      {"chatgpt-user", "ChatGPT-User", WEBKIT_COMPAT "ChatGPT-User/1.0; +https://openai.com/bot)", "ChatGPT-User"},
      {"claudebot", "ClaudeBot", WEBKIT_COMPAT "ClaudeBot/1.0; +claudebot@anthropic.com)", "ClaudeBot"},
      {"claude-user", "Claude-User", WEBKIT_COMPAT "Claude-User/1.0; +Claude-User@anthropic.com)", "Claude-User"},
      {"perplexitybot", "PerplexityBot", WEBKIT_COMPAT "PerplexityBot/1.0; +https://perplexity.ai/perplexitybot)",
       "PerplexityBot"},
      {"perplexity-user", "Perplexity-User",
       WEBKIT_COMPAT "Perplexity-User/1.0; +https://perplexity.ai/perplexity-user)", "Perplexity-User"},
      {"meta-externalagent", "Meta-ExternalAgent",
       "meta-externalagent/1.1 (+https://developers.facebook.com/docs/sharing/webmasters/crawler)",
       "meta-externalagent"},
      {"ccbot", "CCBot", "CCBot/2.0 (https://commoncrawl.org/faq/)", "CCBot"},
      {"ahrefsbot", "AhrefsBot", "Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)", "AhrefsBot"},
      {"semrushbot", "SemrushBot", "Mozilla/5.0 (compatible; SemrushBot/7~bl; +http://www.semrush.com/bot.html)",
       "SemrushBot"},
      {"screamingfrog", "Screaming Frog SEO Spider", "Screaming Frog SEO Spider/23.0", "Screaming Frog SEO Spider"},
      {"chrome", "Chrome Desktop",
       "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) " CHROME
       " Safari/537.36",
       "*"},
      {"chrome-phone", "Chrome Mobile",
       "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) " CHROME " Mobile Safari/537.36",
       "*"},
      {"safari", "Safari Desktop",
       "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/26.0 "
       "Safari/605.1.15",
       "*"},
      {"safari-iphone", "Safari iPhone",
       "Mozilla/5.0 (iPhone; CPU iPhone OS 26_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/26.0 Mobile/15E148 Safari/604.1",
       "*"},
      {"firefox", "Firefox Desktop",
       "Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:144.0) Gecko/20100101 Firefox/144.0", "*"},
      {"edge", "Edge Desktop",
       "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) " CHROME
       " Safari/537.36 Edg/156.0.0.0",
       "*"},
  };
}

#undef CHROME_BOT
#undef CHROME
#undef WEBKIT_COMPAT
#undef NEXUS

// Counted in characters, not bytes: 300 two-byte letters make a text of 600 bytes.
constexpr size_t CUSTOM_MAX = 300;

}  // namespace

// The table is built on the first call, once even when threads race for it, and lives until the
// program ends, so the reference can be kept.
const std::vector<AgentRow>& AGENTS() {
  static const std::vector<AgentRow> rows = build_agents();
  return rows;
}

const std::vector<std::string>& BROWSERS() {
  // Derived from the table, so a new row with token "*" appears here without a second list to
  // maintain.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const auto& r : AGENTS())
      if (r.token == "*") out.push_back(r.key);
    return out;
  }();
  return keys;
}

// Turns a key into an identity or throws a ValueError. "custom" is handled before the table is
// searched, so a row with that key could not be reached. For other keys the custom text is
// ignored.
Agent agent(std::string_view key, std::optional<std::string_view> custom) {
  if (key == "custom") {
    std::string text;
    // Splitting and joining with single blanks trims the ends and folds tabs, line breaks and
    // repeated blanks, so the text stays on one line. A missing text acts like an empty one.
    for (const auto& piece : core::text::split(custom.value_or(""))) {
      if (!text.empty()) text += ' ';
      text += piece;
    }
    // The cut comes after the folding, so dropped blanks do not use up the limit. It can leave a
    // blank at the end: 299 letters, a blank and "z" become 299 letters and the blank.
    text = core::text::cut(text, CUSTOM_MAX);
    // Tested on the folded text, so one made of blanks alone is refused as well.
    if (text.empty()) throw core::Error("ValueError", "a custom user agent needs its text");
    // Compiled once and reused by later calls.
    static const core::regex::Regex token_rx(R"([A-Za-z0-9_\-]+)");
    std::string token = "*";
    // The name must stand at the very start: "acme.crawler 2" gives "acme", while "(compatible)
    // bot" has no leading run and keeps "*".
    if (auto m = token_rx.match(text)) {
      std::string run = m->group();
      // Browsers and many bots begin with Mozilla, so it names nobody and the token stays "*". The
      // whole run is compared, so "Mozillabot/1.0" still gives Mozillabot.
      if (core::text::ascii_lower(run) != "mozilla") token = run;
    }
    return {"custom", "Custom", text, token};
  }
  // Keys are compared exactly: "googlebot" is found, "Googlebot" ends in the error below.
  for (const auto& r : AGENTS())
    if (r.key == key) return {r.key, r.label, r.ua, r.token};
  throw core::Error("ValueError", "unknown user agent: " + std::string(key));
}

}  // namespace vekra_access
