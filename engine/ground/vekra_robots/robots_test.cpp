#include <gtest/gtest.h>

#include <cstdio>

#include "core/errors.h"
#include "core/out.h"
#include "core/process.h"
#include "tests/support/test_env.h"
#include "vekra_robots/vekra_robots.h"

namespace rb = vekra_robots;

namespace {

const std::string O = "https://site.test";

struct Case {
  const char* text;
  const char* path;
  const char* ua;
  bool allowed;
};

void run_table(const std::vector<Case>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(rb::Robots(c.text).allowed(O + c.path, c.ua), c.allowed)
        << "text: " << c.text << "\npath: " << c.path << "  ua: " << c.ua;
}

}  // namespace

TEST(RobotsCanon, Forms) {
  const std::pair<const char*, const char*> table[] = {
      {"", ""},
      {"/a%2Fb%3fc", "/a/b?c"},              // reserved escapes decoded for good
      {"/%7e%41", "/~A"},                    // unreserved escapes become the characters
      {"/%e3%83%84", "/%E3%83%84"},          // the rest take upper-case digits
      {"/foo/bar/\xE3\x83\x84", "/foo/bar/%E3%83%84"},
      {"/100%", "/100%25"},                  // a stray % is escaped
      {"/%zz%4", "/%25zz%254"},
      {"/a b", "/a%20b"},
      {"/%2A%24", "/*$"},
      {"/%ff", "/%FF"},                      // not UTF-8: kept as its escape, not U+FFFD
      {"/%C3%28", "/%C3("},                  // a broken sequence keeps its bytes
      {"/%25", "/%25"},
      {"/\"<>\\^`{|}", "/%22%3C%3E%5C%5E%60%7B%7C%7D"},
  };
  for (auto [in, want] : table) EXPECT_EQ(rb::canon(in), want) << in;
}

TEST(RobotsPattern, WildcardsAndAnchor) {
  struct Row {
    const char* rule;
    const char* path;
    bool match;
  };
  const Row rows[] = {
      {"*", "/anything", true},
      {"/fish*", "/fish", true},
      {"$", "/", false},  // matches only the empty string
      {"/*.php$", "/a/b.php", true},
      {"/*.php$", "/a/b.php?x", false},
      {"/a*b*c", "/a-c-b-c", true},
      {"/a*b*c", "/a-c-b-", false},
      {"/a*b$", "/ab", true},
      {"/a*ab$", "/ab", false},  // the end piece may not overlap the start piece
      {"/a.b", "/aXb", false},   // "." is literal
      {"/a$b", "/a$b", true},    // a "$" that is not last is literal
      {"/a**b", "/ab", true},
      // Escaped wildcards stay literal characters (RFC 9309 2.2.3).
      {"/a%2Ab", "/aXb", false},
      {"/a%2Ab", "/a*b", true},
      {"/a%2Ab", "/a%2ab", true},  // the path side is canonical too
      {"/a%24", "/a$", true},
      {"/a%24", "/a$x", true},     // not an end anchor
      {"/a%24", "/a", false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(rb::compile_pattern(r.rule).match(rb::path_to_judge(O + r.path)), r.match) << r.rule << " on " << r.path;
  EXPECT_EQ(rb::compile_pattern("/*.php$").length(), 7u);
  EXPECT_EQ(rb::compile_pattern("/\xE3\x83\x84").length(), 10u);
}

TEST(RobotsMatch, PercentEncoding) {
  run_table({
      {"User-agent: *\nDisallow: /foo/bar/\xE3\x83\x84\n", "/foo/bar/%E3%83%84", "bot", false},
      {"User-agent: *\nDisallow: /foo/bar/%e3%83%84\n", "/foo/bar/\xE3\x83\x84", "bot", false},
      {"User-agent: *\nDisallow: /%7ejoe\n", "/~joe", "bot", false},
      {"User-agent: *\nDisallow: /a%2Fb\n", "/a/b", "bot", false},
      // An escaped star is a literal star, not a wildcard.
      {"User-agent: *\nDisallow: /x%2A.pdf\n", "/x-secret.pdf", "bot", true},
      {"User-agent: *\nDisallow: /x%2A.pdf\n", "/x*.pdf", "bot", false},
      // An escaped final dollar is no end anchor.
      {"User-agent: *\nDisallow: /a%24\n", "/a$/deeper", "bot", false},
      {"User-agent: *\nDisallow: /a%24\n", "/a", "bot", true},
      // Undecodable escapes stay distinct from U+FFFD and from each other.
      {"User-agent: *\nDisallow: /%FF\n", "/%EF%BF%BD", "bot", true},
      {"User-agent: *\nDisallow: /%FF\n", "/%ff", "bot", false},
      {"User-agent: *\nDisallow: /%FE\n", "/%FF", "bot", true},
  });
}

TEST(RobotsMatch, Grouping) {
  const char* spread =
      "User-agent: *\nDisallow: /all\n\nUser-agent: googlebot\nDisallow: /g1\n\n"
      "User-agent: googlebot-news\nDisallow: /news\n\nUser-agent: googlebot\nDisallow: /g2\n";
  run_table({
      {spread, "/g1", "googlebot/1.2", false},
      {spread, "/g2", "googlebot", false},
      {spread, "/all", "googlebot", true},
      {spread, "/news", "googlebot", true},
      {spread, "/news", "googlebot-news", false},
      {spread, "/g1", "googlebot-news", true},
      {spread, "/all", "otherbot", false},
      // Consecutive user-agent lines share rules; blank, comment, sitemap and
      // unknown lines between them do not split the run.
      {"User-agent: a\n\n# c\nSitemap: /s.xml\nCrawl-delay: 3\nUser-agent: b\nDisallow: /x\n", "/x", "a", false},
      // An empty Disallow ends the run.
      {"User-agent: a\nDisallow:\nUser-agent: b\nDisallow: /x\n", "/x", "a", true},
      {"User-agent: a\nDisallow:\nUser-agent: b\nDisallow: /x\n", "/x", "b", false},
      // A rule before any user-agent line applies to nobody.
      {"Disallow: /x\nUser-agent: *\nDisallow: /y\n", "/x", "bot", true},
      // A comment after a value is not part of it.
      {"User-agent: *\nDisallow: /x # not /x#\n", "/x", "bot", false},
      // Tokens compare whole and without regard to case.
      {"User-agent: Google\nDisallow: /\n", "/a", "Googlebot", true},
      {"User-agent: GOOGLEBOT\nDisallow: /g\n", "/g", "googlebot", false},
      {"User-agent:\nDisallow: /\n", "/a", "Googlebot", true},
      {"User-agent: *bot\nDisallow: /\n", "/a", "Googlebot", true},
      {"User-agent: * \nDisallow: /\n", "/a", "x", false},
      {"User-agent: Mozilla/5.0 (compatible)\nDisallow: /m\n", "/m", "Mozilla/5.0 (X11; Linux)", false},
      // The * fallback of the googlebot family, and an own group first.
      {"User-agent: googlebot\nDisallow: /g\n", "/g", "Googlebot-Image", false},
      {"User-agent: googlebot\nDisallow: /g\nUser-agent: googlebot-image\nDisallow: /i\n", "/g", "Googlebot-Image",
       true},
      {"User-agent: googlebot\nDisallow: /g\n", "/g", "googlebot-mobile", true},
  });
}

TEST(RobotsMatch, StarFallbackAndEmptyOwnGroup) {
  // googlebot's own group is empty, so it (and its family) fetch everything,
  // while every other crawler falls back to *.
  const char* text = "User-agent: googlebot\nDisallow:\n\nUser-agent: *\nDisallow: /\n";
  run_table({
      {text, "/a", "googlebot", true},
      {text, "/a", "Googlebot-Image", true},
      {text, "/a", "bingbot", false},
      {text, "/a", "*", false},
      {text, "/a", "", false},
      // A user-agent line that ends the file gives an empty group too.
      {"User-agent: *\nDisallow: /\nUser-agent: x\n", "/a", "x", true},
  });
  const rb::Robots r(text);
  ASSERT_EQ(r.groups.size(), 2u);
  EXPECT_EQ(r.groups[0].first, "googlebot");
  EXPECT_TRUE(r.groups[0].second.empty());
  EXPECT_TRUE(r.rules_for("googlebot").empty());
  EXPECT_EQ(r.rules_for("nobody").size(), 1u);
  EXPECT_TRUE(rb::Robots("User-agent: a\nDisallow: /\n").rules_for("b").empty());
}

TEST(RobotsMatch, LongestMatchAllowWinsTies) {
  run_table({
      {"User-agent: *\nAllow: /p\nDisallow: /\n", "/page", "bot", true},
      {"User-agent: *\nAllow: /folder\nDisallow: /folder\n", "/folder/page", "bot", true},
      {"User-agent: *\nDisallow: /folder\nAllow: /folder\n", "/folder/page", "bot", true},  // order plays no part
      {"User-agent: *\nAllow: /page\nDisallow: /*.htm\n", "/page.htm", "bot", false},
      {"User-agent: *\nAllow: /page\nDisallow: /*.ph\n", "/page.php5", "bot", true},
      {"User-agent: *\nAllow: /$\nDisallow: /\n", "/", "bot", true},
      {"User-agent: *\nAllow: /$\nDisallow: /\n", "/page.htm", "bot", false},
      // Lengths are counted on the canonical value: /ツ is 10 characters.
      {"User-agent: *\nAllow: /\xE3\x83\x84\nDisallow: /*/page\n", "/\xE3\x83\x84/page", "bot", true},
  });
}

TEST(RobotsMatch, UrlForms) {
  const rb::Robots r("User-agent: *\nDisallow: /$\nDisallow: /?q\nDisallow: /p?$\n");
  EXPECT_FALSE(r.allowed("https://site.test", "bot"));          // no path: judged as /
  EXPECT_FALSE(r.allowed("https://site.test?q=1", "bot"));      // empty path and a query
  EXPECT_TRUE(r.allowed("https://site.test/p?", "bot"));        // a bare ? is dropped
  EXPECT_FALSE(r.allowed("https://site.test/#frag", "bot"));    // the fragment plays no part
  EXPECT_EQ(rb::path_to_judge("https://site.test/a%ff?b c"), "/a%FF?b%20c");
  EXPECT_EQ(rb::path_to_judge("https://[::1]:8080/x"), "/x");
  EXPECT_THROW(r.allowed("https://[::1/x", "bot"), core::Error);
  EXPECT_THROW(r.allowed("https://::1]/x", "bot"), core::Error);
}

TEST(RobotsParse, ByteOrderMarksAndLineEndings) {
  run_table({
      {"\xEF\xBB\xBFUser-agent: *\nDisallow: /x\n", "/x", "bot", false},
      {"\xEF\xBB\xBF\xEF\xBB\xBFUser-agent: *\nDisallow: /x\n", "/x", "bot", false},
  });
  EXPECT_EQ(rb::strip_bom("\xEF\xBB\xBF\xEF\xBB\xBF" "a\xEF\xBB\xBF" "b\xFF"), "a\xEF\xBB\xBF" "b\xEF\xBF\xBD");
  // Every line boundary of the set separates lines.
  const char* breaks[] = {"\n", "\r", "\r\n", "\v", "\f", "\x1C", "\x1D", "\x1E",
                          "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
  for (const char* br : breaks) {
    const std::string text = std::string("User-agent: *") + br + "Disallow: /x" + br + "Disallow: /y";
    const rb::Robots r(text);
    EXPECT_FALSE(r.allowed(O + "/x", "bot")) << "break " << testing::PrintToString(std::string(br));
    EXPECT_FALSE(r.allowed(O + "/y", "bot")) << "break " << testing::PrintToString(std::string(br));
  }
  // Other Unicode separators do not break a line: the value runs on.
  const rb::Robots tab("User-agent: *\nDisallow: /x\xC2\xA0" "Disallow: /y\n");
  EXPECT_TRUE(tab.allowed(O + "/y", "bot"));
}

TEST(RobotsParse, EmptyAndStoredSettings) {
  for (const char* t : {"", "# only a comment\n\n   \n"}) {
    EXPECT_TRUE(rb::Robots(t).allowed(O + "/a", "bot"));
    EXPECT_TRUE(rb::Robots(t).groups.empty());
  }
  EXPECT_TRUE(rb::Robots::from_setting(std::nullopt).allowed(O + "/a", "bot"));
  const auto off = rb::Robots::from_setting("unavailable: answered 503");
  EXPECT_TRUE(off.disallow_all);
  EXPECT_FALSE(off.allowed(O + "/robots.txt", "bot"));
  EXPECT_TRUE(rb::Robots::from_setting("unavailable:x").disallow_all);
  EXPECT_FALSE(rb::Robots::from_setting("User-agent: *\nDisallow: /\n").allowed(O + "/a", "bot"));
  // A blank before the marker makes it a file with an unknown field.
  EXPECT_TRUE(rb::Robots::from_setting(" unavailable: x").allowed(O + "/a", "bot"));
  EXPECT_TRUE(rb::Robots::from_setting("Unavailable: x").allowed(O + "/a", "bot"));
}

TEST(RobotsParse, ProductTokens) {
  const std::pair<const char*, const char*> table[] = {
      {"Googlebot", "googlebot"}, {"GOOGLEBOT", "googlebot"},     {"googlebot/1.2", "googlebot"},
      {"Googlebot-Image", "googlebot-image"}, {"*", "*"},       {" * ", "*"},
      {"* x", "*"},               {"*bot", ""},                   {"", ""},
      {"Mozilla/5.0 (X11)", "mozilla"}, {"my_bot!", "my_bot"},  {"\xE2\x84\xAA" "bot", "kbot"},  // Kelvin sign lower-cases to k
  };
  for (auto [in, want] : table) EXPECT_EQ(rb::product_token(in), want) << in;
}

TEST(RobotsParse, Sitemaps) {
  using V = std::vector<std::string>;
  const std::pair<const char*, V> table[] = {
      {"https://a.test/s.xml", V{"https://a.test/s.xml"}},
      {"sitemap: https://a.test/s.xml", V{"https://a.test/s.xml"}},
      {"Site-Map:: https://a.test/s.xml", V{"https://a.test/s.xml"}},
      {"https://a.test/1.xml https://a.test/2.xml", V{"https://a.test/1.xml", "https://a.test/2.xml"}},
      {"https://a.test/1.xml please", V{"https://a.test/1.xml"}},
      {"/one.xml /two.xml", V{}},
      {"HTTP://A.test/x http:///x", V{"HTTP://A.test/x"}},
      {"/relative.xml", V{"/relative.xml"}},
      {"  ", V{}},
  };
  for (const auto& [in, want] : table) EXPECT_EQ(rb::sitemap_values(in), want) << in;

  const rb::Robots r(
      "Sitemap: https://a.test/s.xml\nUser-agent: a\nSitemap: https://a.test/s.xml#frag\n"
      "site-map: https://a.test/other.xml\nSitemap: https://a.test/s.xml https://a.test/t.xml\nDisallow: /x\n");
  EXPECT_EQ(r.sitemaps, (V{"https://a.test/s.xml", "https://a.test/t.xml"}));
  // The Sitemap line neither started nor ended the run of "a".
  EXPECT_FALSE(r.allowed(O + "/x", "a"));
}

TEST(RobotsSelfTest, AllChecksPass) {
  std::FILE* f = std::tmpfile();
  ASSERT_TRUE(f);
  core::out::set_stream(f);
  const int code = rb::main({});
  core::out::set_stream(nullptr);
  std::rewind(f);
  char buf[4096];
  const size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "robots matcher: 81 of 81 checks pass\n");
  EXPECT_EQ(code, 0);
}

TEST(RobotsParse, RunsShareTheirRules) {
  // Many tokens in one run and many rules after them: each token sees every
  // rule, without a copy per token (this file would need 4e8 rule copies).
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "User-agent: a" + std::to_string(i) + "\n";
  for (int i = 0; i < 20000; ++i) text += "Disallow: /p" + std::to_string(i) + "$\n";
  const rb::Robots r(text);
  ASSERT_EQ(r.groups.size(), 20000u);
  EXPECT_EQ(r.rules_for("a19999").size(), 20000u);
  EXPECT_FALSE(r.allowed(O + "/p123", "a7"));
  EXPECT_TRUE(r.allowed(O + "/p123x", "a7"));

  // A token's rules from several runs come in file order; a token named
  // twice in a run sees its rules twice.
  const rb::Robots spread("User-agent: a\nDisallow: /1\nUser-agent: b\nUser-agent: a\nAllow: /2\n"
                          "User-agent: a\nUser-agent: a\nDisallow: /3\n");
  std::vector<std::string> vals;
  for (const auto& rule : *spread.group("a")) vals.push_back(rule.key + " " + rule.val);
  EXPECT_EQ(vals, (std::vector<std::string>{"disallow /1", "allow /2", "disallow /3", "disallow /3"}));
  EXPECT_EQ(spread.group("b")->size(), 1u);
  // Copies share the parsed rules and stay valid on their own.
  std::optional<rb::Robots> original(spread);
  const rb::Robots copy = *original;
  original.reset();
  EXPECT_FALSE(copy.allowed(O + "/3", "a"));
}

TEST(RobotsSelfTest, RunsAsAnEngineModule) {
  core::process::Options opts;
  opts.argv = {vekra_test::engine_bin(), "vekra_robots"};
  opts.timeout = 60;
  const auto r = core::process::run(opts);
  EXPECT_EQ(r.out, "robots matcher: 81 of 81 checks pass\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
}
