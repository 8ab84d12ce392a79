// robots.txt explained for the site owner, line by line.
//
// explain() takes a robots.txt setting text (the file, the empty text, or
// "unavailable: <reason>"), the URLs a crawl knows, the crawl's sitemap
// results, the status of its robots.txt request and its start URL, and
// returns one JSON map: `file` (notes on the file as a whole), `lines` (a note
// per line: what it does, how many crawl URLs a rule matches, whether a
// Sitemap line is usable), `crawlers` (a verdict for each main and AI
// crawler, judged by vekra_robots::Robots exactly as the crawler judges),
// `source` and `declared`. No content makes it fail; it reads and writes
// nothing and keeps no state, so it is safe to call from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vekra_robots_explain {

// The search engine's robots.txt documentation, returned as `source`.
inline constexpr std::string_view GOOGLE =
    "https://developers.google.com/search/docs/crawling-indexing/robots/robots_txt";

struct Crawler {
  std::string_view name;  // as its operator publishes it
  std::string_view what;  // what it is for
};

// AI crawlers, in the order of the verdicts.
inline constexpr Crawler AI[] = {
    {"Claude-SearchBot", "Claude search"},
    {"Claude-User", "Claude fetching a page for a person"},
    {"Perplexity-User", "Perplexity fetching a page for a person"},
    {"Applebot", "Apple search: Siri, Spotlight, Safari"},
    {"Amazonbot", "Amazon, Alexa"},
    {"Meta-ExternalAgent", "Meta's AI training"},
    {"DuckAssistBot", "DuckDuckGo AI answers"},
    {"GPTBot", "OpenAI's training crawler"},
    {"OAI-SearchBot", "ChatGPT search"},
    {"ChatGPT-User", "ChatGPT fetching a page for a person"},
    {"ClaudeBot", "Anthropic's crawler"},
    {"PerplexityBot", "Perplexity search"},
    {"Google-Extended", "Gemini training and grounding (not Google Search)"},
    {"CCBot", "Common Crawl, used by many AI models"},
    {"Applebot-Extended", "Apple's AI training"},
};

// The main crawlers; the last stands for every crawler without a group.
inline constexpr Crawler MAIN[] = {
    {"Googlebot", "Google Search"},
    {"bingbot", "Bing, and Copilot answers"},
    {"*", "every crawler without its own group"},
};

// One sitemap as the crawl recorded it.
struct SitemapRecord {
  int status = 0;          // HTTP status; 0 when there was no response
  std::int64_t n_urls = 0; // URLs read
  std::string error;       // empty when there was none
};

using SitemapRows = std::map<std::string, SitemapRecord>;  // by address as recorded

// `status` is the stored status text ("200", "404", a failure text), an
// integer, or null; anything else counts as no status.
core::Json explain(std::optional<std::string_view> text, const std::vector<std::string>& urls,
                   const SitemapRows& sitemaps = {}, const core::Json& status = nullptr,
                   std::string_view start = "");

// How many entries of `paths` (canonical paths) the rule value matches.
std::int64_t count_matches(std::string_view pattern, const std::vector<std::string>& paths);

}  // namespace vekra_robots_explain
