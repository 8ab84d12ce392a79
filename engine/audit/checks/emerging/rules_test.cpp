// The three sections over probe rows, each case a small crawl with its
// probes, robots.txt setting and start page.
#include <gtest/gtest.h>

#include "checks/emerging/emerging.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace em = checks::emerging;
namespace base = checks::base;

namespace {

// Serves as the crawl's start, the page's address and the address of the Markdown probe. run()
// looks the start page up by its normalised start address, so all three have to agree.
const std::string HOME = "https://farm.test/";

struct ProbeRow {
  std::string url;
  int status;
  std::string purpose, body, ctype;
};

struct Site {
  std::vector<ProbeRow> probes;
  std::optional<std::string> robots;
  // Gives the crawl a response for its start page by default. Resetting it yields a crawl without
  // one, which run() treats differently.
  std::optional<std::string> home_body = std::string("<html><body><p>Welcome</p></body></html>");
};

// The group's results over the site, deferred ones resolved.
std::map<std::string, base::CheckResult> judge(const Site& s) {
  // The counter gives each call its own folder, so the many crawls built within one test do not
  // mix their files.
  static int n = 0;
  auto folder = vekra_test::fresh_dir("emerging-" + std::to_string(n++));
  {
    // The inner scope ends the fixture's life before the crawl below opens the same folder.
    vekra_test::CrawlFixture f(folder, HOME);
    if (s.robots) f.setting("robots_txt", *s.robots);
    if (s.home_body) {
      vekra_test::FixturePage p;
      p.url = HOME;
      p.body = *s.home_body;
      f.page(p);
    }
    for (const auto& p : s.probes) f.probe(p.url, p.status, "", p.purpose, p.body, p.ctype);
    f.finish();
  }
  base::Crawl c(folder);
  std::map<std::string, base::CheckResult> out;
  // TE-015B and TE-041 may come back deferred, so each value goes through resolve() while the
  // crawl is still alive. A rule that run() drops as retired gets no entry, and a caller's [] then
  // makes a default result.
  for (const auto& [id, v] : em::run(c)) out[id] = base::resolve(v, id);
  return out;
}

// Joins address and detail into one string, empty when there is no finding. Several findings fail
// the expectation, yet the first is still returned for comparison.
std::string one_finding(const base::CheckResult& r) {
  if (r.findings.empty()) return "";
  EXPECT_EQ(r.findings.size(), 1u);
  return r.findings[0].url + " " + r.findings[0].detail;
}

TEST(Tokens, WordsOfFourLettersAndCjkPairs) {
  using Set = std::unordered_set<std::string>;
  // The three spellings fold into one token. The digits hold no letters, abc is too short, and the
  // underscore splits a_bcd into runs of one and three letters.
  EXPECT_EQ(em::tokens("Crawl crawl CRAWL 1234 abc a_bcd"), Set{"crawl"});
  // The digit is no letter, so bet1 is a run of only three and drops out. The two CJK characters
  // form one pair.
  EXPECT_EQ(em::tokens("alpha \xE6\x97\xA5\xE6\x9C\xAC bet1 gamma"),
            (Set{"alpha", "gamma", "\xE6\x97\xA5\xE6\x9C\xAC"}));
  // A lone CJK character has no neighbour to pair with and leaves no token.
  EXPECT_EQ(em::tokens("word \xE6\x97\xA5 word"), Set{"word"});
  // Pairs overlap: three characters give two pairs that share the middle one.
  EXPECT_EQ(em::tokens("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"), (Set{"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x9C\xAC\xE8\xAA\x9E"}));
  // The CJK character becomes a blank, so the letters around it do not join into one eight-letter
  // word.
  EXPECT_EQ(em::tokens("farm\xE6\x97\xA5wood"), (Set{"farm", "wood"}));
}

TEST(MarkdownText, MarksGoWordsStay) {
  // A link is replaced by its bracketed text alone, with no blank added, so adjacent ones run
  // together.
  EXPECT_EQ(em::markdown_text("![A cow](cow.png)[the farm](https://farm.test/)"), "A cowthe farm");
  EXPECT_EQ(em::markdown_text("![A cow](cow.png) [the farm](/x)"), "A cow the farm");
  EXPECT_EQ(em::markdown_text("**bold** `code`"), "bold code");
  // Only the hash marks go, so the blank after them stays at the start.
  EXPECT_EQ(em::markdown_text("## Heading\nline<br>next"), " Heading\nline next");
  // The first closing bracket is not followed by a parenthesis, so this is no link: the brackets
  // go as plain marks and the parentheses stay.
  EXPECT_EQ(em::markdown_text("[a]b](c)"), "ab(c)");
  // The address turns into one blank between the two already there, which makes three.
  EXPECT_EQ(em::markdown_text("see https://x.test/a?b now"), "see   now");
}

TEST(LlmsTxt, StatusesMediaTypesAndMarks) {
  const std::string U = "https://farm.test/llms.txt";
  struct Case {
    int status;
    std::string ctype, body, purpose_tail;
    std::string finding;  // "" for none; "NC:" + needs for not checkable
  };
  const std::string no_title = U + " llms.txt does not start with a # title line";
  // Byte-order marks are dropped only at the very start: the row with one after a blank fails the
  // title test. Blank lines before the title are fine, while a missing blank after the hash or a
  // second hash is not. HTML at status 200 counts as no file, even when sent as text/plain. Status
  // 403 is judged without a finding. The last row's reason of 100 characters is cut to 80.
  const Case table[] = {
      {404, "text/html", "", "", ""},
      {410, "text/plain", "", "", ""},
      {200, "text/html", "# Title", "", ""},
      {200, "application/xhtml+xml", "x", "", ""},
      {200, "text/plain", "\n\n<!DOCTYPE HTML><html>", "", ""},
      {200, "text/plain", "\xEF\xBB\xBF\n\n# River Farm", "", ""},
      {200, "text/markdown", "# River Farm", "", ""},
      {200, "text/plain", "#River Farm", "", no_title},
      {200, "text/plain", "## River Farm", "", no_title},
      {200, "text/plain", "", "", no_title},
      {200, "text/plain", " \xEF\xBB\xBF# River Farm", "", no_title},
      {200, "", "# River Farm", "", U + " llms.txt is not text: no Content-Type"},
      {200, "application/json", "{}", "", U + " llms.txt is not text: application/json"},
      {503, "text/html", "", "", U + " llms.txt answers 503"},
      {500, "text/html", "", "", U + " llms.txt answers 500"},
      {403, "text/html", "", "", ""},
      {0, "", "", ", failed: ConnectTimeout", "NC:llms.txt (Vekra's request failed: ConnectTimeout)"},
      {0, "", "", ", failed:", "NC:llms.txt (Vekra's request failed: no answer)"},
      {0, "", "", ", failed: " + std::string(100, 'e'), "NC:llms.txt (Vekra's request failed: " + std::string(80, 'e') + ")"},
  };
  for (const auto& c : table) {
    Site s;
    // The tail follows the kind of probe, so the row is still selected by its prefix.
    s.probes.push_back({U, c.status, "llms.txt" + c.purpose_tail, c.body, c.ctype});
    auto r = judge(s)["TE-032"];
    // The rows have no names, so this text tells which one failed.
    const std::string what = std::to_string(c.status) + " " + c.ctype + " " + c.body;
    // Tests for the prefix; the rest of the string is the expected needs text. Such rows skip the
    // finding comparison.
    if (c.finding.rfind("NC:", 0) == 0) {
      EXPECT_EQ(r.needs, c.finding.substr(3)) << what;
      EXPECT_EQ(r.pages_not_checkable, 1) << what;
      EXPECT_EQ(r.pages_judged, 0) << what;
      continue;
    }
    EXPECT_EQ(one_finding(r), c.finding) << what;
    EXPECT_EQ(r.pages_judged, 1) << what;
    EXPECT_EQ(r.needs, "llms.txt") << what;
  }
}

TEST(Probes, NotMadeOrShutOutByRobots) {
  Site none;
  auto r = judge(none);
  for (const char* id : {"TE-032", "TE-015B", "TE-041"}) {
    EXPECT_EQ(r[id].needs, "probes (not made by this crawl)") << id;
    EXPECT_EQ(r[id].pages_not_checkable, 1) << id;
  }
  Site shut;
  // Every probe of a kind must have status -1 for its rule to report this; one answered probe
  // would lead to a judgement.
  shut.probes = {{"https://farm.test/llms.txt", -1, "llms.txt, disallowed by robots.txt", "", ""},
                 {HOME, -1, "markdown version, disallowed by robots.txt", "", ""},
                 {"https://farm.test/.well-known/ard.json", -1, "agent manifest, disallowed by robots.txt", "", ""},
                 {"https://farm.test/.well-known/ai-catalog.json", -1, "agent manifest, disallowed by robots.txt", "", ""}};
  r = judge(shut);
  for (const char* id : {"TE-032", "TE-015B", "TE-041"})
    EXPECT_EQ(r[id].needs, "probes (not asked: disallowed by robots.txt)") << id;
  // With this setting the needs text gains the clause that run() adds when the crawl's robots
  // rules disallow everything.
  shut.robots = "unavailable: 503";
  EXPECT_EQ(judge(shut)["TE-032"].needs,
            "probes (not asked: disallowed by robots.txt, which could not be fetched, so everything is)");
}

// Makes n different six-letter words, each long enough to be a token: index 0 gives zetaaa, index
// 27 gives zetabb. The first added letter is the index divided by 26, so indexes must stay below
// 676. Starting at 100 gives words that none of the start pages below contain.
std::string words(size_t n, size_t from = 0) {
  std::string s;
  for (size_t i = from; i < from + n; ++i) s += std::string("zeta") + char('a' + i / 26) + char('a' + i % 26) + " ";
  return s;
}

TEST(Markdown, SharesOfThePagesWords) {
  const std::string FAR = "the Markdown version carries ";
  struct Case {
    const char* what;
    size_t page_words;
    int status;
    std::string ctype, md;
    std::string purpose_tail;
    std::string finding;  // "NC:" + needs for not checkable
  };
  // Exactly half passes: 10 of 20 is not below 0.5, and 1234 and the three-letter word add no
  // tokens. With 9 of 20 the share is 45%, and the 30 foreign words do not change it, since only
  // the page's words are counted. A page of 19 words is one short of the minimum. An answer sent
  // as text/plain or with 404 is judged without a finding.
  const Case table[] = {
      {"half of 20", 20, 200, "text/markdown", "# " + words(10) + " 1234 and", "", ""},
      {"9 of 20", 20, 200, "text/markdown", words(9) + words(30, 100), "",
       HOME + " " + FAR + "45% of the page's main-text words (Vekra's line: half)"},
      {"19 words", 19, 200, "text/markdown", words(19), "",
       "NC:markdown request + raw HTML (the start page's raw HTML has too little main text to compare, as a page its "
       "scripts fill has)"},
      {"empty", 20, 200, "text/markdown", " \n ", "", HOME + " Markdown version is empty"},
      {"x-markdown", 20, 200, "text/x-markdown", words(20), "", ""},
      {"plain text", 20, 200, "text/plain", "", "", ""},
      {"404", 20, 404, "text/markdown", "", "", ""},
      {"failed", 20, 0, "", "", ", failed: ConnectTimeout",
       "NC:markdown request (Vekra's request failed: ConnectTimeout)"},
  };
  for (const auto& c : table) {
    Site s;
    // The words appear twice in the page, but tokens form a set, so the count compared is still
    // page_words.
    s.home_body = "<html><body><p>" + words(c.page_words) + words(c.page_words) + "</p></body></html>";
    s.probes.push_back({HOME, c.status, "markdown version" + c.purpose_tail, c.md, c.ctype});
    auto r = judge(s)["TE-015B"];
    if (c.finding.rfind("NC:", 0) == 0) {
      EXPECT_EQ(r.needs, c.finding.substr(3)) << c.what;
      EXPECT_EQ(r.pages_not_checkable, 1) << c.what;
      continue;
    }
    EXPECT_EQ(one_finding(r), c.finding) << c.what;
    EXPECT_EQ(r.pages_judged, 1) << c.what;
  }
  // A start page the crawl has no response for: judged without a finding.
  Site gone;
  gone.home_body.reset();
  gone.probes.push_back({HOME, 200, "markdown version", words(30), "text/markdown"});
  auto r = judge(gone)["TE-015B"];
  EXPECT_TRUE(r.findings.empty());
  // The needs text without the raw HTML part shows that no comparison was made.
  EXPECT_EQ(r.needs, "markdown request");
}

TEST(AgentManifests, AgentmapLinksAndTheCatalog) {
  const std::string ARD = "https://farm.test/.well-known/ard.json", CAT = "https://farm.test/.well-known/ai-catalog.json";
  struct Case {
    const char* what;
    ProbeRow ard, cat;
    std::optional<std::string> robots, head;
    std::vector<std::string> findings;
    int judged, nc;
    // Applies to rows in which both probes got an answer; the others name the manifests that did
    // not.
    std::string needs = "agent manifests";
  };
  // The tail is added after the kind of probe, so that the prefix still selects the row.
  auto P = [](const std::string& u, int st, std::string body = "", std::string ct = "application/json",
              std::string tail = "") { return ProbeRow{u, st, "agent manifest" + tail, body, ct}; };
  // An Agentmap value counts when, without trailing slashes, it ends in the file name:
  // custom-ard.json does, a query at the end does not. Link rel values are split into words and
  // compared in lower case. A server error is reported once even if advertised. A live catalog
  // draws no finding while the ARD probe went unanswered, since the ARD file may exist.
  const Case table[] = {
      {"both 404, advertised nowhere", P(ARD, 404), P(CAT, 404), {}, {}, {}, 2, 0},
      {"Agentmap with a trailing slash", P(ARD, 404), P(CAT, 404), "Agentmap: " + ARD + "/\n", {},
       {ARD + " advertised (robots.txt Agentmap) but answers 404"}, 2, 0},
      {"Agentmap ending in custom-ard.json", P(ARD, 404), P(CAT, 404), "User-agent: *\n  agentmap :/x/custom-ard.json\n",
       {}, {ARD + " advertised (robots.txt Agentmap) but answers 404"}, 2, 0},
      {"Agentmap with a query", P(ARD, 404), P(CAT, 404), "Agentmap: /.well-known/ard.json?v=1\n", {}, {}, 2, 0},
      {"rel link, a web page", P(ARD, 200, "<html>", "text/html"), P(CAT, 404), {},
       "<link rel=\"alternate ARD\" href=\"/.well-known/ard.json\">",
       {ARD + " advertised (rel=\"ard\" link) but answers 200 with a web page"}, 2, 0},
      {"rel link without href", P(ARD, 404), P(CAT, 404), {}, "<link rel=\"ard\">", {}, 2, 0},
      {"advertised server error", P(ARD, 503), P(CAT, 404), "Agentmap: /.well-known/ard.json", {},
       {ARD + " agent manifest answers 503"}, 2, 0},
      {"JSON behind a byte-order mark", P(ARD, 200, "\xEF\xBB\xBF{\"a\": 1}"), P(CAT, 404), {}, {}, {}, 2, 0},
      {"cut-off JSON and an empty body", P(ARD, 200, "{\"a\":"), P(CAT, 200, ""), {}, {},
       {ARD + " agent manifest is not valid JSON", CAT + " agent manifest is not valid JSON"}, 2, 0},
      {"a catalog only", P(ARD, 404), P(CAT, 200, "{}"), {}, {},
       {CAT + " a catalog only at ai-catalog.json: the ARD draft asks publishers to move to /.well-known/ard.json"}, 2, 0},
      {"catalog, ARD failed", P(ARD, 0, "", "", ", failed: ConnectTimeout"), P(CAT, 200, "{}"), {}, {}, {}, 1, 1,
       "agent manifests (1 not asked or Vekra's request failed: ard.json)"},
      {"catalog, ARD shut out", P(ARD, -1, "", "", ", disallowed by robots.txt"), P(CAT, 200, "{}"), {}, {}, {}, 1, 1,
       "agent manifests (1 not asked or Vekra's request failed: ard.json)"},
      {"both live", P(ARD, 200, "{}"), P(CAT, 200, "{}"), {}, {}, {}, 2, 0},
      {"both failed", P(ARD, 0, "", "", ", failed: X"), P(CAT, 0, "", "", ", failed: X"), {}, {}, {}, 0, 2,
       "agent manifests (2 not asked or Vekra's request failed: ard.json, ai-catalog.json)"},
  };
  for (const auto& c : table) {
    Site s;
    s.probes = {c.ard, c.cat};
    s.robots = c.robots;
    // Replaces the whole default page; rows without a head keep that page, which has no link
    // element.
    if (c.head) s.home_body = "<html><head>" + *c.head + "</head><body><p>x</p></body></html>";
    auto r = judge(s)["TE-041"];
    std::vector<std::string> got;
    for (const auto& f : r.findings) got.push_back(f.url + " " + f.detail);
    // Compares the lists in order, so the sequence in which manifests() adds its findings is part
    // of what is tested.
    EXPECT_EQ(got, c.findings) << c.what;
    EXPECT_EQ(r.pages_judged, c.judged) << c.what;
    EXPECT_EQ(r.pages_not_checkable, c.nc) << c.what;
    EXPECT_EQ(r.needs, c.needs) << c.what;
  }
}

}  // namespace
