// The bot view's agents, the simulation header, page words and labels.
#include <exception>

#include "core/html.h"
#include "core/html_node.h"
#include "core/regex.h"
#include "vekra_access/vekra_access.h"
#include "vekra_botview/vekra_botview.h"
#include "vekra_crawl/vekra_crawl.h"

namespace vekra_botview {

namespace {

// The user agents come from the access module's table, the one home of the
// operators' published addresses.
BotAgent row(std::string_view key, std::string assistant, std::string_view role) {
  const auto a = vekra_access::agent(key);
  return BotAgent{a.token, std::move(assistant), std::string(role), a.ua};
}

}  // namespace

const std::vector<BotAgent>& AGENTS() {
  static const std::vector<BotAgent> rows = [] {
    std::vector<BotAgent> r = {
        row("chatgpt-user", "ChatGPT", LIVE),
        row("claude-user", "Claude", LIVE),
        row("perplexity-user", "Perplexity", LIVE),
        row("oai-searchbot", "ChatGPT search", COLLECT),
        row("gptbot", "ChatGPT training", COLLECT),
        row("claudebot", "Claude training", COLLECT),
        row("perplexitybot", "Perplexity index", COLLECT),
        row("meta-externalagent", "Meta AI", COLLECT),
    };
    // The access table's robots token for the last row is the lower-case
    // form its user agent carries; the bot view names it as its operator does.
    r.back().name = "Meta-ExternalAgent";
    return r;
  }();
  return rows;
}

const std::string& SIMULATION_VALUE() {
  static const std::string v =
      "AI bot view by Vekra, borrowed user agent (+" + std::string(vekra_access::BOT_PAGE) + ")";
  return v;
}

core::Json SIMULATION() {
  core::Json j = core::Json::object();
  j[std::string(SIMULATION_NAME)] = SIMULATION_VALUE();
  return j;
}

std::string_view label_of(int code) {
  if (code == 200) return FULL_PAGE;
  if (code == 401 || code == 403) return REFUSED;
  if (code == 0) return NO_RESPONSE;
  if (code == 202 || code == 429) return BOT_CHECK;
  if (code >= 300 && code < 400) return REDIRECTED;
  return ERROR_PAGE;
}

std::string_view label_for(int status, long long words, long long reference) {
  // words < 0.2 * reference, in integers: 5 * words < reference.
  if (status == 200 && reference > 0 && 5 * words < reference) return DIFFERENT_PAGE;
  return label_of(status);
}

long long words(std::string_view body, std::string_view content_type) {
  static const core::regex::Regex word(R"(\w+)");
  try {
    const std::string encoding = vekra_crawl::html_encoding(body, content_type);
    const auto doc = vekra_crawl::parse_html(body, encoding);
    const auto root = doc.root();
    if (!root) return 0;
    std::string text;
    const auto skipped = [](core::html::Node e) {
      const auto tag = e.tag();
      for (auto s : SKIP)
        if (tag == s) return true;
      return false;
    };
    if (!skipped(root)) core::html::append_text_below(root, text, [&](core::html::Node e) { return !skipped(e); });
    // One match at a time: a capped body may hold millions of words.
    long long n = 0;
    for (size_t pos = 0; pos < text.size();) {
      const auto m = word.search(text, pos);
      if (!m) break;
      ++n;
      pos = static_cast<size_t>(m->end());
    }
    return n;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace vekra_botview
