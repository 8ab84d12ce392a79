// The answer-engine group over small crawls with stored DataForSEO rows: the
// brand and site tests, the fact patterns, the paths without answers, a
// record of the wrong form, the site facts' page limit, and one fixture
// crawl with an expected-findings file for 1 and 8 page-pass threads.
#include <gtest/gtest.h>

#include "checks/answer_engines/answer_engines.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"

namespace ae = checks::answer_engines;
namespace base = checks::base;
using core::Json;
using Answer = vekra_test::CrawlFixture::AiAnswer;
using Load = vekra_test::CrawlFixture::AiOverviewLoad;

namespace {

const std::string HOME = "https://www.acme-shop.test/";
// The brand the rules look for is the text before the first comma, here "Acme Shop". A change to
// that part changes which answers count as naming the site in nearly all the crawls below.
const std::string STATUS = "Acme Shop, 5 key pages, 6 prompts, 5 tracked searches x 3 with the AI Overview, $1.20 spent";

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/answer_engines/testdata"; }

// The group's results over a crawl, by rule.
std::map<std::string, base::CheckResult> judge(const std::filesystem::path& folder) {
  base::Crawl c(folder);
  std::map<std::string, base::CheckResult> out;
  // Each entry goes through resolve together with its rule id, so the tests compare finished
  // CheckResult values. Tests then read the map with [], which adds an empty result for an id that
  // is not there; a missing rule therefore shows up as a failed comparison.
  for (const auto& [id, v] : ae::run(c)) out[id] = base::resolve(v, id);
  return out;
}

// Keeps the findings' order but drops their address and any further field, so a test that also
// cares about those must compare whole Finding values.
std::vector<std::string> details(const base::CheckResult& r) {
  std::vector<std::string> out;
  for (const auto& f : r.findings) out.push_back(f.detail);
  return out;
}

TEST(AnswerSite, BrandAsAWordAndTheHostAsText) {
  struct Case {
    std::string start, status, text;
    bool names;
  };
  // The two bytes of the accented letter stand in a literal of their own, because a hex escape
  // would otherwise run on into the "a" of "acme". That row shows that a letter outside ASCII
  // touching the brand also blocks the match, while the "_" and "-" rows show that punctuation
  // does not.
  const std::vector<Case> cases = {
      // A two-word brand with blanks around it, found in any letter case
      // when no letter or digit touches it.
      {HOME, " Acme Shop , 5 key pages", "Try ACME SHOP today", true},
      {HOME, " Acme Shop , 5 key pages", "(acme shop)", true},
      {HOME, " Acme Shop , 5 key pages", "_acme shop_", true},
      {HOME, " Acme Shop , 5 key pages", "acme shop-like, acme shop.", true},
      {HOME, " Acme Shop , 5 key pages", "acme shops", false},
      {HOME, " Acme Shop , 5 key pages", "bigacme shop", false},
      {HOME, " Acme Shop , 5 key pages", "acme shop2", false},
      {HOME, " Acme Shop , 5 key pages", "\xC3\xA9" "acme shop", false},
      // The host's own text names the site when the brand does not.
      {HOME, " Acme Shop , 5 key pages", "order at acme-shop.test", true},
      // No brand in the status line: the host's first label, as a word
      // from 4 letters on; up to 3 letters only the host text counts.
      {"https://acme.test/", "", "Acme!", true},
      {"https://abc.test/", "", "abc is good", false},
      {"https://abc.test/", "", "see abc.test", true},
      // A 3-letter brand that differs from the host's label is a word.
      {"https://abc.test/", "IBM, 5 key pages", "ibm sells", true},
      {"https://abc.test/", "IBM, 5 key pages", "ibmx sells", false},
      // A brand with a comma is cut at it.
      {"https://abc.test/", "Foo, Bar Inc, 5 key pages", "foo and bar inc", true},
      {"https://abc.test/", "Foo, Bar Inc, 5 key pages", "bar inc", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ae::site_of(c.start, c.status).names(c.text), c.names) << c.status << " | " << c.text;
  // Nothing after the comma has to read "key pages", and the blanks around the brand are trimmed
  // off.
  EXPECT_EQ(ae::site_of(HOME, " Acme Shop , 5").brand, "Acme Shop");
  EXPECT_EQ(ae::site_of("https://foo.test/", "Foo, Bar Inc, 5").brand, "Foo");
}

TEST(AnswerSite, CitationsOnTheSite) {
  const ae::Site s = ae::site_of(HOME, STATUS);
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://acme-shop.test/a", true},
      {"https://WWW.Acme-Shop.test:8443/a", true},
      {"http://user@www.acme-shop.test/a", true},
      {"https://shop.acme-shop.test/a", false},
      {"https://www.www.acme-shop.test/a", false},
      {"https://other.test/acme-shop.test", false},
      {"https://[::1/a", false},
      {"", false},
  };
  for (const auto& [u, mine] : cases) EXPECT_EQ(s.mine(u), mine) << u;
}

TEST(AnswerFacts, PhoneKeysAndAddresses) {
  using Set = std::set<std::string>;
  // A key is the digits alone, cut to the last 10, so that a number matches with or without its
  // country code: "+1 (555) 123-4567" has 11 digits and loses the 1, and the +44 row has 14 and
  // loses 4420. Since keys form a set, two spellings of one number give one entry. The date gives
  // an 8-digit key, which rule_co041 drops because it asks for at least 10.
  const std::vector<std::pair<std::string, Set>> phone_cases = {
      {"call +1 (555) 123-4567 now", {"5551234567"}},
      {"call 555.123.4567", {"5551234567"}},
      {"5551234567 or 555 123 4567", {"5551234567"}},
      {"+44 20 7946 0958 12", {"7946095812"}},  // the last 10 digits
      // Shorter keys stay whole (the rule never reports them).
      {"123 456 789", {"123456789"}},
      {"on 2024-01-15 and 12-34-56", {"20240115"}},
  };
  for (const auto& [t, want] : phone_cases) EXPECT_EQ(ae::phones(t), want) << t;
  // Lower case; the full stop that ends a sentence is no part of an address.
  EXPECT_EQ(ae::mails("Write to Sales@Acme-Shop.test, or to x.y+z@acme-shop.test."),
            (Set{"sales@acme-shop.test", "x.y+z@acme-shop.test"}));
  // A 2 MB word run that ends in "@" gives no address and no runaway
  // search; an address before it still counts.
  const std::string run = "team@acme-shop.test " + std::string(2 << 20, 'a') + "@ then x.y";
  // The first address is handed on before the search reaches the long run, so it stays in the set
  // whether the search completes or stops at a regular expression limit, which each_match catches
  // outside its loop.
  EXPECT_EQ(ae::mails(run), Set{"team@acme-shop.test"});
}

// A crawl of acme-shop.test with a start page and whatever `more` adds.
std::filesystem::path crawl(const std::string& name, const std::function<void(vekra_test::CrawlFixture&)>& more) {
  auto folder = vekra_test::fresh_dir("answer-" + name);
  vekra_test::CrawlFixture f(folder, HOME);
  // This page names the brand but shows no phone number or e-mail address, so the facts the site
  // is known to show come only from what the test adds.
  f.page({.url = HOME, .body = "<html><body><p>Acme Shop</p></body></html>"});
  more(f);
  // Everything must be added before this call; judge later opens the folder through a Crawl of its
  // own.
  f.finish();
  return folder;
}

TEST(AnswerRun, WithoutAnswersEveryRuleSaysWhy) {
  const std::string NO_PROMPTS =
      "AI answers (no prompts given: the questions your customers ask, a file for vekra_sources dataforseo "
      "--prompts; the app has no place to enter them yet)";
  // Longer than the message may be. The expected text keeps 292 of these characters, which with
  // the 8 of "failed: " makes 300.
  const std::string error(400, 'e');
  struct Case {
    std::string name;
    // With no value the setting is not written at all, which must read the same as the stored text
    // "no prompts" as long as the source has rows.
    std::optional<std::string> ai;  // source_dataforseo_ai
    bool rows;                      // the source has rows (AI Overview loads)
    std::string want;
  };
  // In "counted" the status speaks of 3 answers but no answer row is stored; the rows decide, so
  // the rules still report that no answer came.
  const std::vector<Case> cases = {
      {"unjoined", std::nullopt, false, "not connected: no dataforseo data was joined to this crawl"},
      {"no-prompts", "no prompts", true, NO_PROMPTS},
      {"no-status", std::nullopt, true, NO_PROMPTS},
      {"counted", "3 answers", true, "AI answers (DataForSEO gave no answer to the prompts)"},
      {"failed", "failed: " + error, true, "AI answers (not checkable: " + error.substr(0, 292) + ")"},
  };
  for (const auto& k : cases) {
    auto folder = crawl(k.name, [&](vekra_test::CrawlFixture& f) {
      // The status and one AI Overview load together make the source count as joined; without them
      // every rule, CO-047 included, gives the "not connected" text.
      if (k.rows) {
        f.setting("source_dataforseo", STATUS);
        f.ai_overview({.query = "shoes", .shown = false});
      }
      if (k.ai) f.setting("source_dataforseo_ai", *k.ai);
    });
    auto got = judge(folder);
    // Seven rules read the answers and CO-047 reads the AI Overview loads. The count is checked
    // before the loop, which would otherwise pass over a missing rule in silence.
    ASSERT_EQ(got.size(), 8u) << k.name;
    for (const auto& [id, r] : got) {
      if (id == "CO-047") continue;
      // The values are, in order, no findings, 0 pages judged, 1 not checkable, and the reason.
      EXPECT_EQ(r, (base::CheckResult{{}, 0, 1, k.want})) << k.name << " " << id;
    }
    // The AI Overview check keeps its own verdict.
    if (k.rows)
      EXPECT_EQ(got["CO-047"].pages_judged, 1) << k.name;
    else
      EXPECT_EQ(got["CO-047"].needs, k.want);
  }
}

TEST(AnswerRun, ARecordOfTheWrongFormCostsOnlyTheRulesThatReadIt) {
  auto folder = crawl("misshapen", [](vekra_test::CrawlFixture& f) {
    f.setting("source_dataforseo", STATUS);
    f.setting("source_dataforseo_ai", "2 answers");
    // The engine is left at its default, which the expected tallies show as chatgpt.
    f.ai_answer(0, {.prompt = "p", .text = "Acme Shop is fine.", .citations = {HOME}});
    // Written as raw JSON because "citations" must be a plain text here, where the typed helper
    // takes a list. The other fields are well formed, so rules that never ask for the citations
    // can still use this answer.
    f.source_row("dataforseo", "ai_answer", "perplexity|0",
                 R"({"engine": "perplexity", "prompt": "q", "text": "Acme Shop, again.", "citations": "https://a.test/"})");
    // The number in "query" does the same to the AI Overview check, to show that the two kinds of
    // row fail separately, each naming its own row key.
    f.source_row("dataforseo", "ai_overview", "shoes|0", R"({"query": 7, "run": 0})");
  });
  auto got = judge(folder);
  const std::string why =
      "AI answers (not checkable: the stored answer \"perplexity|0\" has no list of URL texts in its field "
      "\"citations\"; run the DataForSEO step again for this crawl)";
  // TE-005 needs only the engine and the text, so the bad row still counts in its tallies.
  EXPECT_EQ(got["TE-005"].findings.size(), 1u);
  EXPECT_EQ(details(got["TE-005"])[0], "brand named in chatgpt 1 of 1, perplexity 1 of 1 answers");
  // These five all reach citations(), directly, through the link tallies or through the cited-page
  // table, and it throws FormError for the second row. The well-formed first answer does not save
  // them: a rule gives no partial result, only the sentence of the error as its needs text.
  for (const char* id : {"CO-004", "CO-027", "TE-009", "TE-024", "TE-053"}) {
    EXPECT_EQ(got[id].needs, why) << id;
    EXPECT_EQ(got[id].pages_not_checkable, 1) << id;
    EXPECT_TRUE(got[id].findings.empty()) << id;
  }
  // The facts rule reads no citations.
  EXPECT_EQ(got["CO-041"].pages_judged, 2);
  EXPECT_EQ(got["CO-047"], (base::CheckResult{{}, 0, 1,
                                              "Google results with the AI Overview (not checkable: the stored load "
                                              "\"shoes|0\" has no text in its field \"query\"; run the DataForSEO "
                                              "step again for this crawl)"}));
}

TEST(AnswerLinks, WithoutSearchResultsTheTalliesStandAlone) {
  auto folder = crawl("unsearched", [](vekra_test::CrawlFixture& f) {
    f.setting("source_dataforseo", STATUS);
    f.setting("source_dataforseo_ai", "3 answers");
    // Host in capitals and an explicit port: still a link to the site.
    f.ai_answer(0, {.prompt = "p", .text = "Acme Shop has it.", .citations = {"https://WWW.ACME-SHOP.test:443/x"}});
    // Names the brand, but a subdomain is not the site, so this one counts among the mentions and
    // not among the links.
    f.ai_answer(1, {.prompt = "q", .text = "acme shop too", .citations = {"https://blog.acme-shop.test/x"}});
    // Cites the site without naming the brand, so it stays out of both numbers, giving "0 of 0"
    // for perplexity.
    f.ai_answer(0, {.engine = "perplexity", .prompt = "p", .text = "Others.", .citations = {HOME}});
  });
  auto got = judge(folder);
  // No answer holds search results, so rule_co004 returns early with this single finding and
  // leaves the note on search results out of the needs text. Three answers are judged, but "p" was
  // put to both engines, hence 2 prompts.
  EXPECT_EQ(got["CO-004"], (base::CheckResult{{{HOME, "answers that name the brand link to the site in chatgpt 1 of 2, "
                                                      "perplexity 0 of 0"}},
                                              3,
                                              0,
                                              "3 AI answers to 2 prompts (DataForSEO)"}));
}

TEST(AnswerFacts, OnlyTheFirst5000PagesShowTheSitesFacts) {
  auto folder = crawl("five-thousand", [](vekra_test::CrawlFixture& f) {
    f.setting("source_dataforseo", STATUS);
    f.setting("source_dataforseo_ai", "1 answers");
    // 5,000 pages that sort first, then the one page with the number.
    for (int i = 0; i < 5000; ++i) {
      char path[32];
      // Padding to four digits makes the addresses sort in number order, a/0000 to a/4999, all
      // ahead of "z".
      std::snprintf(path, sizeof path, "a/%04d", i);
      f.page({.url = HOME + path, .body = "<html><body><p>x</p></body></html>"});
    }
    // The site does show this number, but in URL order the start page and the 5,000 others come
    // first. That puts this page at index 5001, past the last one read, 4999.
    f.page({.url = HOME + "z", .body = "<html><body><p>Call 555 123 4567</p></body></html>"});
    f.ai_answer(0, {.prompt = "phone", .text = "Acme Shop answers at 555-123-4567.", .citations = {}});
  });
  auto got = judge(folder);
  // Both spellings give the key 5551234567, so the finding appears only because of the page limit.
  EXPECT_EQ(details(got["CO-041"]),
            std::vector<std::string>{"chatgpt answer to \"phone\" gives phone 5551234567, which the site does not show"});
}

// The fixture crawl of testdata/farm_expected.json: six answers of two
// engines (search results kept for five), cited pages with and without
// paragraphs, bodies, fetches and probes, and five tracked searches.
std::filesystem::path farm() {
  return crawl("farm", [](vekra_test::CrawlFixture& f) {
    f.setting("source_dataforseo", STATUS);
    f.setting("source_dataforseo_ai", "6 answers");
    // At 154 characters it is longer than the 140 that TE-009 quotes, so the cut is exercised.
    const std::string long_para =
        "Our guide compares cushioning, heel drop and weight for every running shoe we sell, tested by our own "
        "staff over hundreds of kilometres on road and trail.";
    // The facts are read from the raw body, so the number and the address inside the links count
    // as shown, just like the visible number. Of the first answer's numbers, 555-999-8888 is the
    // one the site lacks.
    f.page({.url = HOME + "contact",
            .body = "<html><body><p>Call us</p><a href=\"tel:+15550001111\">phone</a>"
                    "<a href=\"mailto:hello@acme-shop.test\">mail</a><p>+1 (555) 123-4567</p></body></html>"});
    // The two-word intro is too short to compare. Against the perplexity answer that cites this
    // page, the long paragraph shares cushioning, heel and drop, the next one runners and
    // stability: 3 to 2 for the long one, unless the stop table holds one of these words.
    f.page({.url = HOME + "guide",
            .body = "<html><body><p>Short intro.</p><p>" + long_para +
                    "</p><p>Stability shoes help runners whose feet roll inward on every single step.</p>"
                    "</body></html>"});
    // There is a body, but no paragraph reaches 8 words, so TE-009 takes its wording without the
    // "no body" note.
    f.page({.url = HOME + "short", .body = "<html><body><p>Returns: 30 days.</p><p>Ask us.</p></body></html>"});
    // The only paragraph long enough, so it is quoted however few words it shares with the
    // answers.
    f.page({.url = HOME + "pricing",
            .body = "<html><body><p>Every plan comes with free delivery to your door within the country.</p>"
                    "</body></html>"});
    // An empty body gives TE-009 its "no body" wording and makes TE-024 skip the page, while
    // TE-053 takes the 404 from the crawl's own response.
    f.page({.url = HOME + "gone", .status = 404, .body = ""});
    f.page({.url = HOME + "moved", .status = 301, .redirect_to = HOME + "guide"});
    // Cited but never fetched, so the 410 can only come from this probe.
    f.probe(HOME + "old", 410, "", "ai cited url");
    // Also cited, but the probe was made for another purpose, so TE-053 ignores it and reports
    // nothing.
    f.probe(HOME + "missing", 404, "", "robots sample");
    // A fetched page keeps its own status; the probe is consulted only when that is 0, so this 404
    // must not surface.
    f.probe(HOME + "guide", 404, "", "ai cited url");

    f.ai_answer(0, {.prompt = "best running shoes for flat feet",
                    .text = "Acme Shop sells running shoes with good cushioning. Call Acme Shop at (555) 123-4567 "
                            "or 555-999-8888.\nWrite to sales@acme-shop.test or info@other.test.",
                    .citations = {"https://acme-shop.test/guide?utm_source=chatgpt.com", "https://www.runnersworld.test/a",
                                  "https://a.test/1"},
                    .found = std::vector<std::string>{HOME + "guide", "https://acme-shop.test/pricing?utm_medium=x",
                                                      "https://other.test/x", HOME + "short?utm_campaign=z"}});
    // The prompt runs past 60 characters, so findings that quote it show it cut. The rival's
    // number stands in a sentence that does not name the brand, so CO-041 leaves it alone.
    f.ai_answer(1, {.prompt = "where can I buy trail running shoes near me with free returns and fast shipping",
                    .text = "Acme shop has trail models. Other stores: call 555 777 6666 for a rival.",
                    .citations = {"https://b.test/x", "https://c.test/y"},
                    .found = std::vector<std::string>{"https://acme-shop.test/short"}});
    // The list of search results is given but empty, a different case from leaving it out as the
    // unsearched crawl above does.
    f.ai_answer(2, {.prompt = "cheap sneakers",
                    .text = "Try discount outlets.",
                    .citations = {"https://a.test/2", "https://b.test/z", HOME + "moved"},
                    .found = std::vector<std::string>{}});
    // The short page is found twice by this one answer, and CO-004 counts both. With one entry
    // from each of the first two chatgpt answers and one from the last perplexity answer that
    // makes 5, so three are named and "2 more" follow.
    f.ai_answer(0, {.engine = "perplexity",
                    .prompt = "best running shoes for flat feet",
                    .text = "Runners like cushioning and stability, heel drop, pronation, arch support.",
                    .citations = {HOME + "guide", HOME + "guide#top", HOME + "old", HOME + "gone", HOME + "missing",
                                  "https://shop.acme-shop.test/x", "https://d.test/", "https://a.test/1"},
                    .found = std::vector<std::string>{HOME + "short", HOME + "short"}});
    // Finds the short page and cites it as well, so this answer adds nothing to that page's
    // uncited list.
    f.ai_answer(1, {.engine = "perplexity",
                    .prompt = "acme shop returns policy",
                    .text = "Acme Shop offers returns within 30 days. Email returns@acme-shop.test for labels.",
                    .citations = {HOME + "short", HOME + "pricing", "https://c.test/y", "https://e.test/"},
                    .found = std::vector<std::string>{HOME + "short"}});
    // The faq page was never fetched, but CO-004 lists it all the same, since it works from
    // addresses alone.
    f.ai_answer(2, {.engine = "perplexity",
                    .prompt = "running shoe shops",
                    .text = "Many shops sell them.",
                    .citations = {"https://d.test/2", "https://e.test/2"},
                    .found = std::vector<std::string>{HOME + "short", HOME + "pricing", HOME + "faq", HOME + "faq",
                                                      HOME + "FAQ"}});

    const std::string long_failure(300, 'f');
    // All three loads failed, so this search has nothing to judge and must end as a "review"
    // finding.
    for (int run = 0; run < 3; ++run) f.ai_overview({.query = "C shoes", .run = run, .failed = "no answer"});
    // One failed load beside two good ones: the failed one leaves the count, giving "2 of 2 loads"
    // and not "2 of 3".
    f.ai_overview({.query = "a shoes", .run = 0, .failed = long_failure});
    for (int run = 1; run < 3; ++run)
      f.ai_overview({.query = "a shoes", .run = run, .page_one = {HOME + "guide"}, .own_page_one = {HOME + "guide"}});
    f.ai_overview({.query = "b shoes", .run = 0, .page_one = {"https://q.test/"}});
    // This load lists no page-one results itself. Its source x.test/A/ matches the x.test/A of the
    // next load, so page-one results are pooled over the loads and a closing slash makes no
    // difference. The "hidden" entry is left out of the 2 sources counted.
    f.ai_overview({.query = "b shoes",
                   .run = 1,
                   .shown = true,
                   .sources = {"https://x.test/A/", "https://y.test/B", "hidden"},
                   .paa = {"Are wide shoes better?", "How often to replace shoes?"}});
    f.ai_overview({.query = "b shoes", .run = 2, .page_one = {"https://x.test/A"}});
    f.ai_overview({.query = "d shoes",
                   .run = 0,
                   .shown = true,
                   .sources = {HOME + "pricing", "hidden", "https://z.test/p//", "HTTPS://x.test/A", "https://video.test/v"},
                   .page_one = {HOME, "https://z.test/p", "https://x.test/A"},
                   .videos = {"https://video.test/v"},
                   .paa = {"q1", "q2", "q3"},
                   .own_page_one = {HOME},
                   .own_sources = {HOME + "pricing"}});
    f.ai_overview({.query = "d shoes",
                   .run = 1,
                   .shown = true,
                   .sources = {"hidden", "https://w.test/"},
                   .paa = {"q3", "q4", "q5", "q6"}});
    for (int run = 0; run < 2; ++run) f.ai_overview({.query = "e shoes", .run = run, .failed = long_failure});
  });
}

TEST(AnswerFarm, TheSpokenCasesOfTheFixture) {
  auto got = judge(farm());
  EXPECT_EQ(details(got["TE-005"]), std::vector<std::string>{"brand named in chatgpt 2 of 3, perplexity 1 of 3 answers"});
  // Of the 13 citations, a.test/1 and c.test/y each occur twice, which leaves 11 pages. The shop.
  // subdomain counts as another site. Four hosts tie at 2, and e.test, counted last, drops out of
  // the top four.
  EXPECT_EQ(details(got["CO-027"]),
            std::vector<std::string>{"the answers cite other sites 13 times (11 pages), most often a.test (3), "
                                     "b.test (2), c.test (2), d.test (2): is the brand on them?"});
  const auto& ov = got["CO-047"];
  // One finding per tracked search, in the order C, a, b, d, e. The size is asserted because the
  // lines below index into the list.
  ASSERT_EQ(ov.findings.size(), 5u);
  EXPECT_EQ(ov.findings[0], (base::Finding{HOME, "\"C shoes\": DataForSEO gave no results page (no answer)", "review"}));
  // The finding carries the guide's address instead of the start page, because that is the site's
  // page on page one.
  EXPECT_EQ(ov.findings[1], (base::Finding{HOME + "guide",
                                           "\"a shoes\": no AI Overview in 2 of 2 loads; the site's page is on page one "
                                           "(" + HOME + "guide)"}));
  EXPECT_EQ(ov.findings[2].detail,
            "\"b shoes\": AI Overview shown in 1 of 3 loads; 1 of 2 of its sources are page-one results (1 hidden by "
            "Google, not counted); the site's page is not on page one and is not among the Overview's sources; "
            "sub-questions shown: Are wide shoes better?; How often to replace shoes?");
  // The failure text of 300 characters is cut to 120.
  EXPECT_EQ(ov.findings[4], (base::Finding{HOME, "\"e shoes\": DataForSEO gave no results page (" +
                                                     std::string(120, 'f') + ")", "review"}));
  // Judged are a, b and d; C and e had no load that succeeded and make up the 2 not checkable.
  EXPECT_EQ(ov.pages_judged, 3);
  EXPECT_EQ(ov.pages_not_checkable, 2);
  EXPECT_EQ(ov.needs, "Google results with the AI Overview for 5 tracked searches, 3 loads each (DataForSEO); rank on "
                      "page one before an AI citation is expected");
}

TEST(AnswerFarm, ExpectedFindingsWithOneAndEightThreads) {
  // The crawl is built once and both thread counts run over the same folder, so a difference in
  // the findings can only come from the threads.
  auto folder = farm();
  vekra_test::expect_findings_file(testdata() / "farm_expected.json",
                                   [&](int threads) { return vekra_test::run_group(vekra_test::only_group("answer_engines"), "answer_engines", folder, threads); });
}

}  // namespace
