// The words the header rules look for before they search a body, against
// the patterns over thousands of generated bodies: a body the patterns
// match always holds the word, so a body without it is rightly left
// unsearched.
#include <gtest/gtest.h>

#include <random>

#include "checks/security/tables.h"
#include "core/regex_gate.h"
#include "core/text.h"

namespace sec = checks::security;

namespace {

TEST(SecurityGenerated, ABodyThePatternsMatchHoldsTheirWord) {
  // Fragments of meta tags in several letter cases, near misses of the words,
  // the characters a caseless pattern folds to ASCII letters (the Kelvin
  // sign, the long s) and broken UTF-8.
  const std::vector<std::string> opens = {"<meta ", "<META ", "<Meta\t", "<p ", "x"};
  const std::vector<std::string> parts = {"http-equiv=Content-Security-Policy ",
                                          "HTTP-EQUIV=\"content-security-policy\"",
                                          "http-equiv='CONTENT-SECURITY-POLICY-Report-Only'",
                                          "http-equiv=content-security-polic ",
                                          "http-equiv=\xe2\x84\xaa",
                                          "name=referrer ",
                                          "name=\"Referrer\" ",
                                          "NAME='REFERRER' ",
                                          "name=referer ",
                                          "name=refe\xc5\xbfrer ",
                                          "content='no-referrer'",
                                          " content=\"x\"",
                                          "CONTENT=unsafe-url",
                                          " ",
                                          "\xc5\xbf",
                                          "\xff",
                                          "/"};
  const sec::Tables& t = sec::tables();
  std::mt19937 rng(2026);
  size_t csp = 0, referrer = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string body;
    for (int tag = 1 + static_cast<int>(rng() % 3); tag-- > 0;) {
      body += opens[rng() % opens.size()];
      for (int k = 1 + static_cast<int>(rng() % 6); k-- > 0;) body += parts[rng() % parts.size()];
      if (rng() % 4) body += ">";
    }
    bool csp_match = t.META_CSP.search(body).has_value();
    for (const auto& tag : t.META_TAG.finditer(body)) csp_match = csp_match || t.META_HTTP_EQUIV.search(tag.view());
    const std::string text = core::text::valid_utf8(body);
    const bool referrer_match = !t.META_REFERRER.finditer(text).empty();
    csp += csp_match;
    referrer += referrer_match;
    ASSERT_TRUE(!csp_match || core::regex::may_match(body, {sec::CSP_WORD})) << body;
    ASSERT_TRUE(!referrer_match || core::regex::may_match(body, {sec::REFERRER_WORD})) << body;
  }
  // Enough bodies match for the comparison to mean something.
  EXPECT_GT(csp, 2000u);
  EXPECT_GT(referrer, 2000u);
}

}  // namespace
