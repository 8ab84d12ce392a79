/*
 * Checks the allowlist kit: which header names are accepted, what a new secret looks like, and the
 * exact wording of the rule texts. The texts are compared whole because people paste them into
 * firewall consoles, so a changed word or space must show up here. The tests share no state, and
 * the secret is tested by its form, since its value differs on each call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vekra_access/vekra_access.h"

namespace va = vekra_access;

namespace {
// Counts the places where part starts in s. The search resumes one character after each hit, so
// overlapping hits count too: "aa" occurs twice in "aaa".
size_t count(const std::string& s, const std::string& part) {
  size_t n = 0;
  for (size_t i = s.find(part); i != std::string::npos; i = s.find(part, i + 1)) ++n;
  return n;
}
}  // namespace

TEST(Allowlist, ValidName) {
  // The longest accepted name: 1 + 62 = 63 characters. One more "a", further down, must fail.
  const std::string n63 = "X" + std::string(62, 'a');
  for (const std::string ok : {"X-Vekra-Allow", "a", "7", "Accept", "x-1-2"}) EXPECT_TRUE(va::valid_name(ok)) << ok;
  EXPECT_TRUE(va::valid_name(n63));
  // The first six break the pattern: empty, a leading hyphen, an underscore, a space, a letter
  // outside ASCII and a trailing newline, which a full match must not overlook. The other five are
  // reserved names in mixed case.
  for (const std::string bad : {"", "-X", "X_Allow", "X Allow", "X-Vekr\u00e4", "X-Allow\n", "Host", "cookie", "User-Agent",
                                "AUTHORIZATION", "content-length"})
    EXPECT_FALSE(va::valid_name(bad)) << bad;
  EXPECT_FALSE(va::valid_name(n63 + "a"));
  EXPECT_FALSE(va::valid_name(std::nullopt));
}

TEST(Allowlist, NewSecret) {
  const std::string a = va::new_secret(), b = va::new_secret();
  // Two draws of 256 random bits are equal so rarely that a match means the buffer was not filled.
  EXPECT_NE(a, b);
  for (const auto& s : {a, b}) {
    // 32 bytes make 43 characters; a '=' for padding would make it 44.
    EXPECT_EQ(s.size(), 43u);
    EXPECT_EQ(s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos) << s;
  }
}

TEST(Allowlist, Rules) {
  // Holds '-' and '_', the two characters of the URL alphabet beside letters and digits.
  const std::string v = "abc-DEF_123";
  // Capitals in the host and in the header name show where case is kept: the Cloudflare text
  // lowers both, the others print the header name as given.
  const auto rules = va::rules("Shop.Example", "X-Vekra-Allow", v);
  std::vector<std::string> keys;
  for (const auto& r : rules) keys.push_back(r.key);
  // The order is part of the result: the checks below pick rules by index.
  EXPECT_EQ(keys, (std::vector<std::string>{"cloudflare", "akamai", "imperva", "datadome", "fastly", "useragent"}));
  EXPECT_EQ(rules[0].title, "Cloudflare (WAF custom rule)");
  EXPECT_EQ(rules[5].title, "Allow the user agent VekraBot (no secret)");

  EXPECT_EQ(rules[0].text,
            "Security > WAF > Custom rules > Create rule\n"
            "Rule name: Vekra SEO Platform (allowlist)\n"
            "Expression:\n"
            "  (http.host in {\"shop.example\" \"www.shop.example\"} and any(http.request.headers[\"x-vekra-allow\"][*] eq \"abc-DEF_123\"))\n"
            "Action: Skip\n"
            "  Skip: All remaining custom rules, Rate limiting rules, Managed rules, Super Bot Fight Mode\n"
            "  (with Bot Management: also tick \"Bot Management\" / \"All Super Bot Fight Mode Rules\")\n"
            "Place it first in the list.\n"
            "If the block comes from a rule of your own on cf.bot_management.score, add to that rule's expression:\n"
            "  and not any(http.request.headers[\"x-vekra-allow\"][*] eq \"abc-DEF_123\")");
  EXPECT_EQ(rules[1].text,
            "Bot Manager > Bot Endpoint / Custom Bot Categories > Add custom bot\n"
            "Category: Vekra SEO Platform, action: Allow\n"
            "Match: request header X-Vekra-Allow equals abc-DEF_123\n"
            "(Or in Property Manager: a rule matching header X-Vekra-Allow = abc-DEF_123 that bypasses the Bot Manager behavior.)");
  EXPECT_EQ(rules[2].text,
            "Security > Policies > Add policy (or Website > Security Rules > Add rule)\n"
            "Rule: Vekra SEO Platform allowlist\n"
            "Filter: Header X-Vekra-Allow == \"abc-DEF_123\"\n"
            "Exception for: Bot Access Control, Bad Bots, DDoS challenge (or action: Allow)");
  EXPECT_EQ(rules[3].text,
            "DataDome dashboard > Protection > Custom Rules > Add a rule\n"
            "Name: Vekra SEO Platform (allowlist)\n"
            "Condition: Header X-Vekra-Allow is abc-DEF_123\n"
            "Response: Allow (authorized)\n"
            "Put it above the rules that block or challenge. If your plan's custom rules cannot match a header, use the user agent rule below.");
  EXPECT_EQ(rules[4].text,
            "Next-Gen WAF: Rules > Site rules > Add rule\n"
            "  Conditions: Request header X-Vekra-Allow equals abc-DEF_123\n"
            "  Action: Allow (skip bot and rate limit rules)\n"
            "VCL (vcl_recv), before the bot checks:\n"
            "  if (req.http.X-Vekra-Allow == \"abc-DEF_123\") { set req.http.Vekra-Allowed = \"1\"; }");
  EXPECT_EQ(rules[5].text,
            "Any WAF or bot tool: allow requests whose User-Agent contains \"VekraBot\".\n"
            "Simpler, but anyone can send that name: the secret header above is safer.\n"
            "Cloudflare expression: (http.host in {\"shop.example\" \"www.shop.example\"} and http.user_agent contains \"VekraBot\")\n"
            "What VekraBot is: " + std::string(va::BOT_PAGE));

  // How often the secret appears in each text, in the order of the keys above. Cloudflare has it
  // in the expression and in the "and not" line; the user agent rule must not contain it. A new
  // rule needs an entry here, since the loop runs to rules.size().
  const size_t want[] = {2, 2, 1, 1, 2, 0};
  for (size_t i = 0; i < rules.size(); ++i) EXPECT_EQ(count(rules[i].text, v), want[i]) << rules[i].key;
  // The host in capitals or with "www." gives the same host sets.
  for (const char* host : {"WWW.SHOP.EXAMPLE", "www.shop.example"}) {
    // Only the two Cloudflare expressions contain the host, so texts 0 and 5 are the ones to
    // compare.
    const auto again = va::rules(host, "X-Vekra-Allow", v);
    EXPECT_EQ(again[0].text, rules[0].text) << host;
    EXPECT_EQ(again[5].text, rules[5].text) << host;
  }
}
