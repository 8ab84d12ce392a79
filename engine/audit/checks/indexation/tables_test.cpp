// The group's tables and pure helpers: directive text, origins, staging
// hosts, robots.txt lines and what lies past the 2 MB cut.
#include <gtest/gtest.h>

#include <set>

#include "checks/indexation/indexation.h"
#include "core/errors.h"

namespace ix = checks::indexation;
using Strings = std::vector<std::string>;

namespace {

// Checks the indexation tables and helpers through literal cases, without a crawl. The table test
// ties the three identifier lists together, so adding a rule means changing its counts as well.
// The directive tests follow text from split_directives() up to has(), and the address tests
// compare origin(), Lead and leaky() with one another. The last tests pin the exact messages of
// robots_lines() and past_cut_text(). Most loops print the input on failure, which tells the cases
// apart.
TEST(Tables, RuleTablesHoldEveryIdentifierOnce) {
  EXPECT_EQ(ix::EXPECT().size(), 117u);
  EXPECT_EQ(ix::SEVERITY().size(), 22u);
  std::set<std::string_view> expect, order(ix::ORDER().begin(), ix::ORDER().end());
  for (const auto& r : ix::EXPECT()) expect.insert(r.id);
  // As many distinct identifiers as table entries means that none is repeated.
  EXPECT_EQ(expect.size(), 117u);
  EXPECT_EQ(ix::ORDER().size(), 117u);
  // Together with the equal size above, this shows that ORDER() lists each rule exactly once.
  EXPECT_EQ(order, expect);
  // A severity for an identifier that EXPECT() lacks would belong to no rule.
  for (const auto& s : ix::SEVERITY()) EXPECT_TRUE(expect.count(s.id)) << s.id;
  EXPECT_EQ(ix::LEAKY_SUFFIXES().size(), 12u);
}

// Empty pieces disappear, except right after a bare weekday, where joining comes first and leaves
// "Monday, " with its trailing blank. A date in digits, 2027-06-25, has no weekday to wait for, so
// the noindex behind it stays separate.
TEST(Directives, SplitKeepsAWeekdayDateWhole) {
  struct Case {
    std::string in;
    Strings out;
  };
  const Case cases[] = {
      {"", {}},
      {" , ,, ", {}},
      {"NoIndex , NoFollow", {"NoIndex", "NoFollow"}},
      {"noindex, unavailable_after: Friday, 25 Jun 2027 15:00:00 PST",
       {"noindex", "unavailable_after: Friday, 25 Jun 2027 15:00:00 PST"}},
      {"UNAVAILABLE_AFTER: FRI, 25 Jun 2027", {"UNAVAILABLE_AFTER: FRI, 25 Jun 2027"}},
      {"unavailable_after: 2027-06-25, noindex", {"unavailable_after: 2027-06-25", "noindex"}},
      {"unavailable_after: Monday,", {"unavailable_after: Monday, "}},
      // Only the piece right after a bare weekday is joined.
      {"unavailable_after: Mon, 25 Jun 2027, nofollow", {"unavailable_after: Mon, 25 Jun 2027", "nofollow"}},
      {"unavailable_after Friday, x", {"unavailable_after Friday", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ix::split_directives(c.in), c.out) << c.in;
}

TEST(Directives, KnownSpacedTokensAndHas) {
  EXPECT_TRUE(ix::known("noindex"));
  EXPECT_TRUE(ix::known("NOINDEX"));
  // Only the name before the colon is looked up; -1 is not checked.
  EXPECT_TRUE(ix::known("Max-Snippet:-1"));
  EXPECT_FALSE(ix::known("max-snippet"));
  // The name taken here is "max-snippet " with its blank, which is not in the table. has() strips
  // the name and does count the same text.
  EXPECT_FALSE(ix::known("max-snippet :5"));
  EXPECT_FALSE(ix::known(" noindex"));
  EXPECT_FALSE(ix::known("noindx"));

  EXPECT_EQ(ix::spaced("noindex nofollow"), (Strings{"noindex", "nofollow"}));
  // Tabs and outer blanks separate words without producing empty ones.
  EXPECT_EQ(ix::spaced("  noindex\tnofollow  "), (Strings{"noindex", "nofollow"}));
  EXPECT_FALSE(ix::spaced("noindex").has_value());
  // "max-snippet:" is known by its name but "20" is not, and one unknown word is enough to refuse
  // the split.
  EXPECT_FALSE(ix::spaced("max-snippet: 20").has_value());
  EXPECT_FALSE(ix::spaced("noindex foo").has_value());

  EXPECT_EQ(ix::tokens({"noindex nofollow", "max-snippet: 20"}), (Strings{"noindex", "nofollow", "max-snippet: 20"}));
  // The piece stays whole, so has() would not find noindex in it.
  EXPECT_EQ(ix::tokens({"noindex foo"}), (Strings{"noindex foo"}));
  EXPECT_EQ(ix::tokens({"NoIndex, FOLLOW"}), (Strings{"noindex", "follow"}));

  // The third value is nofollow, which does not count as noindex: whole names are compared, not
  // parts of them.
  EXPECT_EQ(ix::has({"noindex", "NOINDEX, follow", "nofollow"}, "noindex"), 2);
  EXPECT_EQ(ix::has({}, "noindex"), 0);
  EXPECT_EQ(ix::has({"max-snippet :5"}, "max-snippet"), 1);
  EXPECT_EQ(ix::has({"noindex, noindex"}, "noindex"), 1);  // values are counted, not words
  EXPECT_EQ(ix::has({"max-snippet: 5"}, "nosnippet"), 0);
}

// The port is the delicate part. "80x" is not all digits and 99999 has five digits but exceeds
// 65535, so both leave it unset; an empty port takes the default of 80; ftp has no default at all.
TEST(Origin, SchemeHostAndPort) {
  struct Case {
    std::string url;
    ix::Origin want;
  };
  const Case cases[] = {
      {"HTTPS://Farm.TEST/a", {"https", "farm.test", 443}},
      {"http://farm.test:8080/", {"http", "farm.test", 8080}},
      {"http://farm.test/", {"http", "farm.test", 80}},
      {"ftp://farm.test/x", {"ftp", "farm.test", std::nullopt}},
      {"http://farm.test:80x/", {"http", "farm.test", std::nullopt}},
      {"http://farm.test:99999/", {"http", "farm.test", std::nullopt}},
      {"http://farm.test:/", {"http", "farm.test", 80}},
  };
  for (const auto& c : cases) EXPECT_EQ(ix::origin(c.url), c.want) << c.url;
  // An unreadable port equals another unreadable one, not the default.
  EXPECT_EQ(ix::origin("https://a.test:x/"), ix::origin("https://a.test:y/"));
  // The first has no port and the second has 443. Were the default used for unreadable ports, the
  // two would compare equal.
  EXPECT_NE(ix::origin("https://a.test:x/"), ix::origin("https://a.test/"));
}

// A URL the lead of another holds must split to that URL's scheme and
// authority: its origin, host and staging verdict are read off the lead.
TEST(Lead, HoldsOnlyWhatSplitsToTheSameSchemeAndAuthority) {
  // The site's own host, needed by leaky() in the loop below.
  const std::string own = "farm.test";
  struct Case {
    std::string lead, url;
    bool holds;
  };
  // The refused cases fall into kinds: an authority that goes on past the lead's text, blanks or
  // line breaks that split() would clean away, a scheme in another case, and leads that are empty
  // because their URL was not read as written or has no scheme and authority.
  const Case cases[] = {
      {"https://farm.test/a", "https://farm.test/b?c#d", true},
      {"https://farm.test/a", "https://farm.test", true},
      {"https://farm.test/a", "https://farm.test?q=1", true},
      {"https://farm.test/a", "https://farm.test#top", true},
      {"https://farm.test/a", "https://farm.test.dev/", false},
      {"https://farm.test/a", "https://farm.test:8443/", false},
      {"https://farm.test/a", "https://farm.test@staging.farm.test/", false},
      {"https://farm.test/a", "https://farm.test/x\ty", false},
      {"https://farm.test/a", "https://farm.test/x\n", false},
      {"https://farm.test/a", "https://farm.test/x ", false},
      {"https://farm.test/a", "HTTPS://farm.test/", false},
      {"https://u:p@farm.test:8443/a", "https://u:p@farm.test:8443/b", true},
      {"http://[::1]:8080/", "http://[::1]:8080/x", true},
      {"http://[::1/", "http://[::1/x", false},
      {" https://farm.test/", "https://farm.test/", false},
      {"https://far\tm.test/", "https://farm.test/", false},
      {"/a/b", "/a/c", false},
      {"mailto:a@farm.test", "mailto:a@farm.test", false},
  };
  for (const auto& c : cases) {
    const ix::Lead lead = ix::Lead::of(c.lead);
    EXPECT_EQ(lead.holds(c.url), c.holds) << c.lead << " / " << c.url;
    // The checks below hold only for accepted URLs. Refused pairs may truly differ, and leaky()
    // throws on a host with an unclosed bracket.
    if (!lead.holds(c.url)) continue;
    EXPECT_EQ(ix::origin(c.url), ix::origin(c.lead)) << c.url;
    EXPECT_EQ(core::url::hostname(c.url), core::url::hostname(c.lead)) << c.url;
    EXPECT_EQ(ix::leaky(c.url, own), ix::leaky(c.lead, own)) << c.url;
  }
}

TEST(Leaky, StagingDevelopmentLocalAndPreviewHosts) {
  struct Case {
    std::string url, own;
    bool want;
  };
  const Case cases[] = {
      {"https://staging.farm.test/", "farm.test", true},
      {"https://dev2.example.com/", "farm.test", true},
      {"https://stage-eu.example.com/", "farm.test", true},
      {"https://devices.example.com/", "farm.test", false},
      {"https://shop.dev/", "farm.test", false},  // a last label with no dot after it
      {"http://localhost:3000/", "farm.test", true},
      {"http://127.0.0.1/", "farm.test", true},
      {"http://10.1.2.3/", "farm.test", true},
      {"http://172.16.0.1/", "farm.test", true},
      {"http://172.32.0.1/", "farm.test", false},
      {"http://192.168.1.1/", "farm.test", true},
      {"http://printer.local/", "farm.test", true},
      {"http://app.internal/", "farm.test", true},
      {"https://farm.vercel.app/", "farm.test", true},
      {"https://farm.netlify.app/", "farm.test", true},
      {"https://farm.herokuapp.com/", "farm.test", true},
      {"https://farm.pages.dev/", "farm.test", true},
      {"https://farm.myshopify.com/", "farm.test", true},
      {"https://farm.azurewebsites.net/", "farm.test", true},
      {"https://farm.wpengine.com/", "farm.test", true},
      {"https://abc.ngrok-free.app/", "farm.test", true},
      {"https://VERCEL.APP.example.com/", "farm.test", false},
      // The site's own host, with or without www., never leaks.
      {"https://www.staging.farm.test/", "staging.farm.test", false},
      {"https://staging.farm.test/", "staging.farm.test", false},
      // Both loop-back: a local crawl linking to itself.
      {"http://127.0.0.1:8000/", "localhost", false},
      {"mailto:someone@example.com", "farm.test", false},
      {"/relative", "farm.test", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ix::leaky(c.url, c.own), c.want) << c.url;
  // A malformed host raises an error here, whereas origin() answers a failed split with an empty
  // Origin.
  EXPECT_THROW(ix::leaky("http://[broken/", "farm.test"), core::Error);
}

TEST(RobotsLines, SyntaxProblemsInLineOrder) {
  struct Case {
    std::string txt;
    Strings want;
  };
  const Case cases[] = {
      {"", {}},
      {"User-agent: *\nDisallow: /x\nAllow:\nSitemap: https://a/s.xml\nCRAWL-DELAY: 5\n", {}},
      {"Disallow: /x\nUser-agent: *\n", {"line 1: disallow before any user-agent"}},
      {"User-agent: *\nDisallow: x/y\nAllow: *.pdf\n", {"line 2: path does not start with / or *: x/y"}},
      {"# comment\n\nUser-agent *   # no colon\nFoo: bar\n",
       {"line 3 is not field:value: User-agent *   # no colon", "line 4: unknown field foo"}},
      // Every line break counts; the user-agent flag is never cleared.
      {"User-agent: *\r\nSitemap: /s\rDisallow: /a\x0b" "Allow: b", {"line 4: path does not start with / or *: b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ix::robots_lines(c.txt), c.want) << c.txt;
}

TEST(PastCut, WhatLiesPastTheCut) {
  // A small cut keeps the pages short; the messages say 2MB whatever cut is passed.
  const size_t cut = 100;
  std::string words(250, 'w');
  // Blanks fall at 10, 21 and so on up to 241, always single and never last, so trimming or
  // collapsing blanks leaves the length at 250.
  for (size_t i = 10; i < words.size(); i += 11) words[i] = ' ';
  // Pads the head with blanks to exactly the cut, so the tail starts at the first byte past it.
  // The head must not be longer than the cut, or the unsigned subtraction would wrap around.
  auto page = [&](const std::string& head, const std::string& tail) {
    std::string h = head + std::string(cut - head.size(), ' ');
    return h + tail;
  };
  EXPECT_EQ(ix::past_cut_text("short", cut), "");
  EXPECT_EQ(ix::past_cut_text(page("<p>", "</p>"), cut), "");
  // The 252 are 1 for "x", 250 for the words and 1 between them.
  EXPECT_EQ(ix::past_cut_text(page("<p>", "<a href=/x>x</a><p>" + words + "</p>"), cut),
            "past the first 2MB: links, 252 characters of text");  // "x" and the words
  // Inside a comment at the cut: only what follows its end counts.
  EXPECT_EQ(ix::past_cut_text(page("<!-- ", "<a href=/x> --> <link rel=canonical href=/c>"), cut),
            "past the first 2MB: the canonical");
  // With no end to the comment, the whole tail belongs to it and nothing is reported.
  EXPECT_EQ(ix::past_cut_text(page("<!-- ", "<a href=/x> never closed"), cut), "");
  // Inside a script: what follows its end tag, and only that.
  EXPECT_EQ(ix::past_cut_text(page("<SCRIPT>", "'<a href=x>'</script ><script type=application/ld+json>{}</script>"),
                              cut),
            "past the first 2MB: structured data");
  // The same for a script that never ends: its 250 characters are code, not page text.
  EXPECT_EQ(ix::past_cut_text(page("<script>", "var a = '" + words + "';"), cut), "");
  // Comments in the tail are gone before the searches.
  EXPECT_EQ(ix::past_cut_text(page("<p>", "<!-- <a href=/x> -->"), cut), "");
  // Whether the cut falls inside a comment or a script is told by the last
  // opening and closing marker before it, one at the very end of the head too.
  const std::string after = "<a href=/y> --> '</script > <link rel=canonical href=/c>";
  // The tail closes both a comment and a script after its first link. If the cut falls inside
  // either, that link is swallowed and only the canonical remains; if not, both are reported.
  const std::string inside = "past the first 2MB: the canonical", outside = "past the first 2MB: links, the canonical";
  struct Case {
    std::string head, want;
  };
  for (const auto& k : std::vector<Case>{
           {"<!-- a --> <!-- b ", inside},
           {"<!-- a --> <!-- b --> ", outside},
           {"<script></script><Script>", inside},
           {"<script></script><script></SCRIPT>", outside},
           {"<p>", outside},
       })
    EXPECT_EQ(ix::past_cut_text(page(k.head, after), cut), k.want) << k.head;
  // The marker fills bytes 96 to 99 and ends exactly at the cut, so a search that stopped short of
  // the head's last bytes would miss it.
  EXPECT_EQ(ix::past_cut_text(std::string(cut - 4, ' ') + "<!--" + after, cut), inside);
  EXPECT_EQ(ix::past_cut_text(std::string(cut - 5, ' ') + "<!--x" + after, cut), inside);
  // A closing marker in the head's last three bytes, with no opening one before it, leaves the cut
  // outside.
  EXPECT_EQ(ix::past_cut_text(std::string(cut - 3, ' ') + "-->" + after, cut), outside);
}

}  // namespace
