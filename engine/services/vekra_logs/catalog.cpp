// The bot catalogue and the naming of a request by its user agent.
#include <unordered_map>

#include "core/regex.h"
#include "vekra_botview/vekra_botview.h"
#include "vekra_logs/vekra_logs.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_logs {

// Each entry is a pattern, the name to report and the company. The first match wins, so a narrower
// pattern must stand before a wider one: "Applebot-Extended" after "Applebot" would never be
// reached. The patterns are regular expressions, searched without regard to case, where a bar
// separates alternatives. The company must be spelled as in LISTS() and DOMAINS(), or its
// addresses cannot be looked up there.
const std::vector<Bot>& BOTS() {
  static const std::vector<Bot> bots = {
      {"OAI-SearchBot", "OAI-SearchBot", "OpenAI"},
      {"ChatGPT-User", "ChatGPT-User", "OpenAI"},
      {"GPTBot", "GPTBot", "OpenAI"},
      {"Claude-User", "Claude-User", "Anthropic"},
      {"Claude-SearchBot", "Claude-SearchBot", "Anthropic"},
      {"ClaudeBot", "ClaudeBot", "Anthropic"},
      {"Perplexity-User", "Perplexity-User", "Perplexity"},
      {"PerplexityBot", "PerplexityBot", "Perplexity"},
      {"MistralAI-User", "MistralAI-User", "Mistral"},
      {"ExaSearchBot", "ExaSearchBot", "Exa"},
      {"ExaUser", "ExaUser", "Exa"},
      {"meta-webindexer", "Meta-WebIndexer", "Meta"},
      {"Reflectionbot", "Reflectionbot", "Reflection AI"},
      {"Sogou", "Sogou spider", "Sogou"},
      {"360Spider", "360Spider", "Qihoo 360"},
      {"YisouSpider", "YisouSpider", "Alibaba"},
      {"HubSpot", "HubSpot Crawler", "HubSpot"},
      {"SEOJuice", "SEOJuice", "SEOJuice"},
      {"DuckAssistBot", "DuckAssistBot", "DuckDuckGo"},
      {"meta-externalagent", "Meta-ExternalAgent", "Meta"},
      {"meta-externalfetcher", "Meta-ExternalFetcher", "Meta"},
      {"Applebot-Extended", "Applebot-Extended", "Apple"},
      {"Applebot", "Applebot", "Apple"},
      {"Amazonbot", "Amazonbot", "Amazon"},
      {"Bytespider", "Bytespider", "ByteDance"},
      {"CCBot", "CCBot", "Common Crawl"},
      {"cohere-ai|cohere-training", "Cohere", "Cohere"},
      {"YouBot", "YouBot", "You.com"},
      {"Google-CloudVertexBot", "Google-CloudVertexBot", "Google"},
      {"GoogleOther", "GoogleOther", "Google"},
      {"Google-InspectionTool", "Google-InspectionTool", "Google"},
      {"Storebot-Google", "Storebot-Google", "Google"},
      {"AdsBot-Google", "AdsBot-Google", "Google"},
      {"Googlebot", "Googlebot", "Google"},
      {"Google-Read-Aloud|Google-Site-Verification|FeedFetcher-Google|Google-Safety|APIs-Google",
       "Google (other fetchers)", "Google"},
      {"bingbot|BingPreview|msnbot", "Bingbot", "Microsoft"},
      {"DuckDuckBot", "DuckDuckBot", "DuckDuckGo"},
      {"YandexBot|YandexImages|YandexRenderResources", "YandexBot", "Yandex"},
      {"Baiduspider", "Baiduspider", "Baidu"},
      {"PetalBot", "PetalBot", "Huawei"},
      {"SeznamBot", "SeznamBot", "Seznam"},
      {"Qwantbot|Qwant", "Qwantbot", "Qwant"},
      {"facebookexternalhit|facebookcatalog", "facebookexternalhit", "Meta"},
      {"Twitterbot", "Twitterbot", "X"},
      {"LinkedInBot", "LinkedInBot", "LinkedIn"},
      {"Slackbot", "Slackbot", "Slack"},
      {"Discordbot", "Discordbot", "Discord"},
      {"TelegramBot", "TelegramBot", "Telegram"},
      {"WhatsApp", "WhatsApp", "Meta"},
      {"AhrefsBot|AhrefsSiteAudit", "AhrefsBot", "Ahrefs"},
      {"SemrushBot|SiteAuditBot|SemrushBot-BA", "SemrushBot", "Semrush"},
      {"MJ12bot", "MJ12bot", "Majestic"},
      {"DotBot", "DotBot", "Moz"},
      {"rogerbot", "rogerbot", "Moz"},
      {"Screaming Frog", "Screaming Frog", "Screaming Frog"},
      {"serpstatbot", "serpstatbot", "Serpstat"},
      {"DataForSeoBot", "DataForSeoBot", "DataForSEO"},
      {"BLEXBot", "BLEXBot", "WebMeUp"},
      {"barkrowler", "Barkrowler", "Babbar"},
      {"Sitebulb", "Sitebulb", "Sitebulb"},
  };
  return bots;
}

namespace {

// Holds the catalogue's patterns in compiled form, built once, because compiling them for each
// user agent would cost far more than searching.
struct Compiled {
  // Runs parallel to BOTS(): the pattern at index i belongs to the entry at index i, and
  // classify_uncached() relies on that to find the name.
  std::vector<core::regex::Regex> bots;
  core::regex::Regex other{std::string(OTHER_BOT), core::regex::IGNORECASE};
  // Every pattern at once: a user agent it does not find is a browser's,
  // without the sixty searches.
  core::regex::Regex any;
  Compiled() : any(any_pattern(), core::regex::IGNORECASE) {
    for (const auto& b : BOTS()) bots.emplace_back(b.pattern, core::regex::IGNORECASE);
  }
  // Joins the patterns with bars. A bar binds more loosely than anything else in a pattern, so
  // entries that hold alternatives of their own need no brackets. An empty pattern in the
  // catalogue would make the joined one match every user agent. It is static because the
  // constructor calls it before the members are ready.
  static std::string any_pattern() {
    std::string p;
    for (const auto& b : BOTS()) p += b.pattern + "|";
    return p + std::string(OTHER_BOT);
  }
};

// Built on the first call, which C++ guarantees happens once even when several threads arrive
// together; after that it is only read.
const Compiled& compiled() {
  static const Compiled c;
  return c;
}

using Named = std::optional<std::pair<std::string, std::string>>;

// Gives the name and company for a user agent, or nothing for a browser. The joined pattern is
// tried first, then the single ones in catalogue order, and the general bot pattern last.
Named classify_uncached(std::string_view ua) {
  const auto& c = compiled();
  // A browser's user agent is settled by this one search. What gets past it matches at least one
  // of the patterns below.
  if (!core::regex::search_or_none(c.any, ua)) return std::nullopt;
  for (std::size_t i = 0; i < c.bots.size(); ++i)
    if (core::regex::search_or_none(c.bots[i], ua)) return std::make_pair(BOTS()[i].name, BOTS()[i].op);
  // This must follow the loop, so that a bot with an entry keeps its own name even if the general
  // pattern would find it too.
  if (core::regex::search_or_none(c.other, ua)) return std::make_pair(std::string("Other bot"), std::string("Other"));
  return std::nullopt;
}

}  // namespace

// Answers from the thread's own cache where it can and asks classify_uncached() otherwise. The
// result is a copy, so it stays valid when the cache is emptied later.
std::optional<std::pair<std::string, std::string>> classify(std::string_view ua) {
  // A log repeats few user agents many times: each thread keeps the names
  // it gave, up to a bound.
  thread_local std::unordered_map<std::string, Named> seen;
  // A browser's empty answer is kept as well, so finding the entry is what counts here, not
  // whether it holds a name.
  if (auto it = seen.find(std::string(ua)); it != seen.end()) return it->second;
  // The size is checked before the insertion, so the map can reach 100,001 entries. It is then
  // emptied as a whole, which costs some repeated searches but never changes an answer.
  if (seen.size() > 100000) seen.clear();
  Named n = classify_uncached(ua);
  // The key is a string of its own, because the view may point into a buffer that does not outlive
  // this call.
  seen.emplace(std::string(ua), n);
  return n;
}

// The bots that are reported by name: the two search crawlers first, then the agents in the order
// of AGENTS(). The names are those of the second column in BOTS(), so "Bingbot" and not the
// pattern "bingbot".
const std::vector<std::string>& KEEP() {
  static const std::vector<std::string> keep = [] {
    std::vector<std::string> k = {"Googlebot", "Bingbot"};
    for (const auto& a : vekra_botview::AGENTS()) k.push_back(a.name);
    return k;
  }();
  return keep;
}

// Pairs a bot's name with what it works for, in a fixed order that starts with the two search
// crawlers.
const std::vector<std::pair<std::string, std::string>>& WHO() {
  static const std::vector<std::pair<std::string, std::string>> who = [] {
    std::vector<std::pair<std::string, std::string>> w = {{"Googlebot", "Google Search"},
                                                          {"Bingbot", "Bing and Copilot"}};
    for (const auto& a : vekra_botview::AGENTS()) {
      // An agent already in the table gets its new text in place and keeps its position; one that
      // is not there goes to the end. An agent called "Bingbot", for example, would replace "Bing
      // and Copilot" and still stand second.
      bool replaced = false;
      for (auto& [k, v] : w)
        if (k == a.name) v = a.assistant, replaced = true;
      if (!replaced) w.emplace_back(a.name, a.assistant);
    }
    return w;
  }();
  return who;
}

// Maps a company to the keys of its published lists; a key is the name of the list's file without
// ".json". Google's four keys together prove any Google bot, as the table goes by company and not
// by bot. The tests count the 12 keys and rely on the first two, so a new list or another order
// has to be followed there.
const Table& LISTS() {
  static const Table t = {
      {"Google", {"google-googlebot", "google-special", "google-userfetch", "google-userfetch2"}},
      {"Microsoft", {"bing"}},
      {"OpenAI", {"openai-gptbot", "openai-searchbot", "openai-chatgptuser"}},
      {"Anthropic", {"anthropic"}},
      {"Perplexity", {"perplexity-bot", "perplexity-user"}},
      {"Meta", {"meta-as32934"}},
  };
  return t;
}

// The domains a company's crawlers have in reverse DNS. A company without an entry can be verified
// by its lists alone. HOW_RDNS names Google and Microsoft in its text, so an entry added here
// needs a change there.
const Table& DOMAINS() {
  static const Table t = {
      {"Google", {"googlebot.com", "google.com", "googleusercontent.com"}},
      {"Microsoft", {"search.msn.com"}},
  };
  return t;
}

// Written word for word into logs.json as "how" when reverse DNS is off. It describes to the
// reader how bots were counted, so it has to change along with the rule.
const std::string HOW =
    "A request counts for a bot only when its address is on the list its company publishes (dated copies in the "
    "app; Meta's list is the prefixes of its network AS32934); a name used from any other address never counts as "
    "the bot. No address was looked up anywhere.";
// Takes the place of HOW when reverse DNS is on. Both halves of the DNS check are named, since a
// name alone could be set by whoever runs the address; it must also lead back to it.
const std::string HOW_RDNS =
    "A request counts for a bot only when its address is on the list its company publishes (dated copies in the "
    "app; Meta's list is the prefixes of its network AS32934), or, for Google and Microsoft, when the address has a "
    "DNS name of the company that points back to it (reverse DNS, asked of " +
    std::string(vekra_paths::THIS) + "'s DNS resolver); a name used from any other address never counts as the bot.";

}  // namespace vekra_logs
