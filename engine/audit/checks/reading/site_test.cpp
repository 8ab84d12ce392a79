// The site-policy rules over small crawls: each case builds the crawl,
// decisions.json and page facts that show one behaviour, runs site() and
// compares the rule's result.
#include <gtest/gtest.h>

#include <functional>

#include "checks/reading/site.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace rd = checks::reading;
using checks::base::CheckResult;
using vekra_test::CrawlFixture;
using vekra_test::FixturePage;

namespace {

// Start address a run uses unless it sets its own. Findings about the site as a whole are expected
// here too, so the tests build texts such as SITE + ": ..." and rely on the trailing slash.
constexpr const char* SITE = "https://site.test/";
// 2024-06-01 12:00 UTC: the same calendar day in every zone the tests run in.
constexpr const char* NOON = "1717243200";


using Build = std::function<void(CrawlFixture&)>;

// One crawl and its inputs, written with designated initializers so that a case names just what it
// varies. Designators have to follow declaration order (decisions, build, facts, keys, start), so
// moving a member breaks the callers that name several. The pointer in facts is borrowed: the map
// must outlive the run_site() call, which is why the tests keep it in a local variable.
struct Run {
  std::optional<std::string> decisions{};  // decisions.json text; none: no file
  // A lambda that does nothing, not an empty std::function: run_site() calls build
  // unconditionally, and calling an empty one throws std::bad_function_call.
  Build build = [](CrawlFixture&) {};
  const rd::PageFactsMap* facts = nullptr;  // none: no page facts
  rd::KeySet keys{};
  std::string start = SITE;
};

// site() over the crawl the run describes.
rd::SiteResults run_site(const Run& r) {
  auto dir = vekra_test::fresh_dir("reading_site");
  {
    // The fixture lives in its own block, so it is finished and destroyed before Crawl opens the
    // same directory.
    CrawlFixture f(dir, r.start);
    // Ages of dated decisions are measured from this moment and not from the clock, so the date
    // tables below keep their results whenever the tests run.
    f.setting("started_at", NOON);
    r.build(f);
    // Without text the file is not written at all, so a run can tell "no decisions.json" from one
    // that holds an empty object.
    if (r.decisions) f.side_file("decisions.json", *r.decisions);
    f.finish();
  }
  checks::base::Crawl c(dir);
  rd::NoReader reader;
  // An empty map for runs without facts. It is a named local because the conditional below needs
  // an lvalue of the same const type to bind to the caller's map without copying it.
  const rd::PageFactsMap none;
  return rd::site(c, reader, std::nullopt, r.keys, r.facts ? *r.facts : none);
}

// Picks one rule's result by a linear search; the first match wins. An unknown id records a
// failure but does not stop the test: the caller goes on with an empty CheckResult, so later
// mismatches for the same id are consequences of the first message.
CheckResult of(const rd::SiteResults& R, std::string_view id) {
  for (const auto& [k, v] : R)
    if (k == id) return v;
  ADD_FAILURE() << "no result for " << id;
  return {};
}

// Runs the whole of site() and keeps one result. A test that reads several rules of the same crawl
// calls run_site() once and of() for each id instead.
CheckResult rule(std::string_view id, const Run& r) { return of(run_site(r), id); }

// "judged/not checkable" and each finding as "url: detail".
std::string counts(const CheckResult& r) {
  return std::to_string(r.pages_judged) + "/" + std::to_string(r.pages_not_checkable);
}
// Findings are joined in the order the rule returned them, so comparing this text checks their
// order and number as well as their wording. No findings compare equal to "".
std::string details(const CheckResult& r) {
  std::vector<std::string> out;
  for (const auto& f : r.findings) out.push_back(f.url + ": " + f.detail);
  return core::text::join(out, "\n");
}

// Adds one page to the fixture. Status and content type stay at FixturePage's defaults, so a test
// that needs a PDF or a 304 fills a FixturePage itself. robots is the page's own robots value,
// while an X-Robots-Tag goes into headers.
void html(CrawlFixture& f, const std::string& url, const std::vector<std::string>& links = {},
          std::vector<std::pair<std::string, std::string>> headers = {}, std::optional<std::string> robots = {},
          std::string body = "<html><head><title>t</title></head><body><p>x</p></body></html>") {
  FixturePage p;
  p.url = url;
  p.body = std::move(body);
  p.links = links;
  p.headers = std::move(headers);
  p.robots = std::move(robots);
  f.page(p);
}

// Page facts as the rules take them. out holds pairs of a rule id and the evidence found for it,
// such as {"TE-046", "paywall words"}; feats holds markup types such as Product. The parameters
// are not in the order of the assignments below, so callers must go by this signature.
rd::PageFacts facts(std::string family = "t", std::vector<std::string> feats = {},
                    std::vector<std::pair<std::string, std::string>> out = {}, std::vector<std::string> langs = {}) {
  rd::PageFacts pf;
  pf.out = std::move(out);
  pf.f = std::move(family);
  pf.feats = std::move(feats);
  pf.langs = std::move(langs);
  return pf;
}

// Ends with the closing bracket of "your written decision (...", so the expected texts that use it
// leave that bracket open.
const std::string NOT_WRITTEN = "; not written: decisions.json beside the crawl, the app has no place to write it yet)";

}  // namespace

// The smallest useful run: one HTML page that is also the key page, and no decisions, page facts
// or links. It pins what a rule reports when its input is absent.
TEST(readingSite, EveryRuleOnceInItsOrderWithoutDecisions) {
  const auto R = run_site({.build = [](CrawlFixture& f) { html(f, SITE); }, .keys = {SITE}});
  std::vector<std::string> ids;
  for (const auto& [id, r] : R) ids.push_back(id);
  // The ids are compared as one string, so a missing, additional, repeated or moved rule fails
  // here. A new rule in site() needs its id added at the right place.
  EXPECT_EQ(core::text::join(ids, " "),
            "CO-001 CO-010 CO-033 CO-025 TE-044 TE-046 IN-117 TE-048 TE-003B TE-009B LI-018 CO-040 IN-086 IN-113 "
            "TE-002 TE-003 TE-007 TE-018 TE-030 CO-031");
  // The expected result of rules whose input is absent. "0/1" means the rule applies but lacks
  // something, counted as one page it could not check; "0/0" means it does not apply, as for
  // TE-044 without Product markup. The ids not in this table have their own tests further down.
  struct Want {
    const char* id;
    std::string counts, needs;
  } want[] = {
      {"CO-010", "0/1",
       "your written decision (when the FAQ was last reviewed against real questions, with its date" + NOT_WRITTEN},
      {"CO-033", "0/1",
       "your written decision (how and when AI-assisted pages got a human review, with its date" + NOT_WRITTEN},
      {"CO-025", "0/1",
       "your written decision (the conversation starters of the brand's own GPT, or that there is none" + NOT_WRITTEN},
      {"TE-044", "0/0",
       "not applicable: no page carries Product markup, so the site does not look like a shop (the line is for "
       "ecommerce)"},
      {"TE-046", "0/1", "your written decision (which templates are gated and how crawlers see them" + NOT_WRITTEN},
      {"IN-117", "0/1",
       "your written decision (whether the team uses visual analytics (heatmaps, recordings)" + NOT_WRITTEN},
      {"TE-048", "0/1", "your written decision (the intended robots.txt" + NOT_WRITTEN},
      {"TE-003B", "0/1",
       "your written decision (an allow or block choice for each AI crawler and agent" + NOT_WRITTEN},
      {"TE-009B", "0/1", "your written decision (an allow or block choice for each AI training token" + NOT_WRITTEN},
      {"LI-018", "0/1", "your written decision (the priority pages" + NOT_WRITTEN},
      {"TE-002", "0/1", "the AI bot view (AI bots tab), not run for this crawl"},
      {"TE-018", "0/1",
       "your written decision (the target markets, as hreflang codes (return links and targets: HR-032, HR-037)" +
           NOT_WRITTEN},
      {"CO-031", "0/1", "browser audits of the key pages (rendering with audits)"},
  };
  // The rows read the one result computed above, so the table costs a single crawl. The id in each
  // message tells which row failed.
  for (const auto& w : want) {
    const auto r = of(R, w.id);
    EXPECT_EQ(counts(r), w.counts) << w.id;
    EXPECT_EQ(r.needs, w.needs) << w.id;
    EXPECT_TRUE(r.findings.empty()) << w.id;
  }
}

TEST(readingSite, ADecisionsFileThatIsNoObjectReadsAsNoDecisions) {
  // A list, a bare string, a JSON text that breaks off, and a good object behind a UTF-8 byte
  // order mark. The last one shows that the mark alone makes the file unreadable: with the key
  // read, CO-010 would count as judged, "1/0".
  for (const char* text : {"[1, 2]", "\"faq_review\"", "{\"faq_review\": ", "\xEF\xBB\xBF{\"faq_review\": \"x\"}"}) {
    const auto r = rule("CO-010", {.decisions = text});
    EXPECT_EQ(counts(r), "0/1") << text;
  }
}

// CO-010 and CO-033 share one way of reading a dated decision: find a date in the value, take its
// age at the crawl, and report it when the age is greater than the cycle. An age equal to the
// cycle still passes.
TEST(readingSite, ReviewDatesAgainstTheCycle) {
  const std::string tail365 = " (decisions.json; review cycle 365 days, review_cycle_days changes it)";
  // The rows with 2024-03-02 depend on its age of 91 days at the crawl (29 days left in March, 30
  // in April, 31 in May, 1 in June). Under a cycle of 90 it is too old, while 2024-03-03, at 90
  // days, passes. The same date without a finding therefore shows that 0, 90.5 and "90 days" were
  // not read as 0 or 90.
  struct Case {
    // Texts, lists and objects are searched for a date. An empty text, null and false read as
    // nothing recorded. A date run together with a time, 2024-03-01T09:00, does not count as a
    // date, and an impossible one such as 2024-02-30 spoils the value even with a good date after
    // it. A date after the crawl passes.
    std::string decisions;
    // An empty text has two meanings: the decision is there and passes, or its key is not in the
    // row at all. The loop tells them apart by looking for the key in the JSON text.
    std::string co010, co033;  // details at the home page, "" for none
  } table[] = {
      {R"({"faq_review": "2023-01-15"})", "FAQ review: last dated 2023-01-15, older than the review cycle of 365 days" + tail365, ""},
      {R"({"faq_review": ""})", "FAQ review: nothing recorded" + tail365, ""},
      {R"({"faq_review": null, "ai_review": false})", "FAQ review: nothing recorded" + tail365,
       "human review of AI-assisted pages: nothing recorded" + tail365},
      // The crawl is of 2024-06-01; 2023-06-02 is 365 days before it, 2023-06-01 366.
      {R"({"faq_review": "checked 2023-06-02 against support tickets"})", "", ""},
      {R"({"faq_review": {"on": "2023-06-01", "by": "support"}})",
       "FAQ review: last dated 2023-06-01, older than the review cycle of 365 days" + tail365, ""},
      {R"({"faq_review": "2024-03-01T09:00"})", "FAQ review: recorded without a date" + tail365, ""},
      {R"({"ai_review": ["2024-02-30", "2024-05-01"]})", "", "human review of AI-assisted pages: recorded without a valid date" + tail365},
      {R"({"faq_review": "2031-01-01"})", "", ""},
      // The cycle: 90 and "90" give 90; the number 0 and 90.5 fall back to 365; "0" gives 0.
      {R"({"faq_review": "2024-03-02", "review_cycle_days": 90})",
       "FAQ review: last dated 2024-03-02, older than the review cycle of 90 days (decisions.json; review cycle 90 "
       "days, review_cycle_days changes it)",
       ""},
      {R"({"faq_review": "2024-03-03", "review_cycle_days": "90"})", "", ""},
      {R"({"faq_review": "2024-03-02", "review_cycle_days": 0})", "", ""},
      {R"({"faq_review": "2024-03-02", "review_cycle_days": 90.5})", "", ""},
      {R"({"faq_review": "2024-05-31", "review_cycle_days": "0"})",
       "FAQ review: last dated 2024-05-31, older than the review cycle of 0 days (decisions.json; review cycle 0 "
       "days, review_cycle_days changes it)",
       ""},
      {R"({"faq_review": "2024-03-02", "review_cycle_days": "90 days"})", "", ""},
      // Too many digits for any integer: the cycle saturates, nothing is too old.
      {R"({"faq_review": "1999-01-01", "review_cycle_days": "99999999999999999999999999"})", "", ""},
  };
  for (const auto& c : table) {
    const auto R = run_site({.decisions = c.decisions});
    // Both rules are read from the same run, so a row also shows that one decision does not leak
    // into the other rule.
    for (const auto& [id, want] : {std::pair{"CO-010", c.co010}, std::pair{"CO-033", c.co033}}) {
      const auto r = of(R, id);
      // A key the row does not mention must give "0/1", not a finding, and the expected text is
      // then not looked at. The std::string around "CO-010" matters: id is a const char*, and
      // comparing two of those compares addresses.
      if (c.decisions.find(id == std::string("CO-010") ? "faq_review" : "ai_review") == std::string::npos) {
        EXPECT_EQ(counts(r), "0/1") << id << " " << c.decisions;  // not written
        continue;
      }
      // A key that is written but holds nothing useful is still judged: null gives "1/0" with a
      // finding, while a missing key gives "0/1".
      EXPECT_EQ(counts(r), "1/0") << c.decisions;
      EXPECT_EQ(r.needs, "your written decision (decisions.json)");
      // The inner brackets are needed: SITE and ": " are both character pointers and cannot be
      // added, so the string has to be formed first.
      EXPECT_EQ(details(r), want.empty() ? "" : SITE + (": " + want)) << id << " " << c.decisions;
    }
  }
}

// CO-001 gathers, for a key page, what keeps it out of search answers: its robots meta value, its
// X-Robots-Tag header and the robots.txt rules for a set of search crawlers. The results go into
// one finding per page.
TEST(readingSite, KeyPageRobotsRules) {
  // The "5" is part of the fixed wording and does not follow the number of key pages; these runs
  // have one.
  const std::string lead = "https://site.test/a: key page (one of the 5 most linked indexable pages): ";
  const std::string noarchive =
      "noarchive (Bing: kept out of Copilot answers and Microsoft's AI training; Google Search ignores it)";
  // The sources are merged: a meta noarchive with a header "NOSNIPPET, noarchive" gives
  // "nosnippet, noarchive", lower-cased, without the repeat and in the rule's own order. A
  // directive addressed to googlebot counts as well. "max-snippet: 0" is found despite the space,
  // and max-snippet:50 is no finding. Blocking GPTBot is none either, as it is not among the
  // search crawlers the rule looks at.
  struct Case {
    std::optional<std::string> meta;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string robots_txt, want;
  } table[] = {
      {"NOARCHIVE", {}, "User-agent: OAI-SearchBot\nDisallow: /", lead + noarchive + ", disallowed for OAI-SearchBot"},
      {"max-snippet: 0", {}, "", lead + "max-snippet:0"},
      {std::nullopt, {{"X-Robots-Tag", "googlebot: nosnippet"}}, "", lead + "nosnippet"},
      {"noarchive", {{"X-Robots-Tag", "NOSNIPPET, noarchive"}}, "", lead + "nosnippet, " + noarchive},
      {std::nullopt, {}, "User-agent: *\nDisallow: /a",
       lead + "disallowed for Googlebot, disallowed for Bingbot, disallowed for OAI-SearchBot, disallowed for "
              "PerplexityBot, disallowed for Claude-SearchBot"},
      {"index, follow, max-snippet:50", {}, "User-agent: GPTBot\nDisallow: /", ""},
  };
  for (const auto& c : table) {
    // The build captures the row by reference. That is fine because run_site() calls it before
    // rule() returns; a Build kept beyond the loop would need copies.
    const auto r = rule("CO-001", {.build =
                                       [&](CrawlFixture& f) {
                                         f.setting("robots_txt", c.robots_txt);
                                         html(f, "https://site.test/a", {}, c.headers, c.meta);
                                       },
                                   .keys = {"https://site.test/a"}});
    EXPECT_EQ(counts(r), "1/0");
    EXPECT_EQ(details(r), c.want) << c.meta.value_or("(none)") << " | " << c.robots_txt;
  }
  // No key pages means nothing to judge, so the count is "0/0" and not the "0/1" of a missing
  // input.
  EXPECT_EQ(counts(rule("CO-001", {})), "0/0");
}

TEST(readingSite, ConversationStartersAgainstQuestionQueries) {
  // Four queries, two of them questions. "doesn't fit" and "leather boots price" are there to be
  // left out: the first starts like a question word but asks nothing. Row keys are the query and
  // the page, joined by a bar.
  const Build gsc = [](CrawlFixture& f) {
    f.setting("source_gsc", "connected: 4 rows");
    for (const char* q : {"how to clean leather boots", "what's the best wax", "doesn't fit", "leather boots price"})
      f.source_row("gsc", "query_page", std::string(q) + "|https://site.test/a", R"({"impressions": 3})");
  };
  // Search Console is connected here but returned no question. The rule is expected to answer
  // exactly as if it were not connected, since there is nothing to compare a starter with.
  const Build no_question = [](CrawlFixture& f) {
    f.setting("source_gsc", "connected: 1 row");
    f.source_row("gsc", "query_page", "doesn't fit|https://site.test/a", R"({"impressions": 3})");
  };
  const std::string starter = "https://site.test/: conversation starter \"";
  const std::string none = "\" matches none of the question queries Search Console returned";
  // A starter matches when it shares at least two different long words with one question. "best
  // wax, what a question" has best and what in common with "what's the best wax", so it passes.
  // "What about boots boots" shares only boots with the first query, and saying it twice does not
  // make two. Words shared with different questions are not added up.
  struct Case {
    // false and an empty list both say that there is no GPT, which makes the rule not applicable.
    // A single text is a form the rule does not read, even though it would be a good starter
    // inside a list.
    std::string decisions;
    Build build;
    // The judged count is the number of starters, matching or not, so three starters with two
    // findings give "3/0".
    std::string counts, needs, details;
  } table[] = {
      // Clean, leather and boots are shared with the first query; the other
      // two share one long word with each question ("wax" is too short).
      {R"({"gpt_starters": ["How Do I Clean Leather Boots", "Best wax for winter boots", "What about boots boots"]})",
       gsc, "3/0", "your GPT's conversation starters (decisions.json) + Search Console question queries",
       starter + "Best wax for winter boots" + none + "\n" + starter + "What about boots boots" + none},
      {R"({"gpt_starters": ["best wax, what a question"]})", gsc, "1/0",
       "your GPT's conversation starters (decisions.json) + Search Console question queries", ""},
      {R"({"gpt_starters": false})", gsc, "0/0", "not applicable: the brand publishes no GPT of its own (decisions.json)", ""},
      {R"({"gpt_starters": []})", gsc, "0/0", "not applicable: the brand publishes no GPT of its own (decisions.json)", ""},
      {R"({"gpt_starters": ["How do I clean boots"]})", [](CrawlFixture&) {}, "0/1",
       "Search Console question queries (not connected), to compare the starters with", ""},
      {R"({"gpt_starters": ["How do I clean boots"]})", no_question, "0/1",
       "Search Console question queries (not connected), to compare the starters with", ""},
      {R"({"gpt_starters": "How do I clean boots"})", gsc, "0/1",
       "your written decision in a form this check reads (decisions.json: \"gpt_starters\" is a text; write a list "
       "of the GPT's conversation starters as texts)",
       ""},
  };
  for (const auto& c : table) {
    const auto r = rule("CO-025", {.decisions = c.decisions, .build = c.build});
    EXPECT_EQ(counts(r), c.counts) << c.decisions;
    EXPECT_EQ(r.needs, c.needs) << c.decisions;
    EXPECT_EQ(details(r), c.details) << c.decisions;
  }
}

// TE-044 and TE-046 are answered from the page facts alone: the run adds no pages to the crawl,
// and the URLs exist only as keys of this map.
TEST(readingSite, AgentCheckoutAndGatedTemplates) {
  rd::PageFactsMap shop;
  shop.put("https://site.test/", facts("home"));
  shop.put("https://site.test/news/a", facts("news", {}, {{"TE-046", "paywall words"}}));
  // The query string stays in the reported URL but not in the template, which is /news/ as for the
  // page before it.
  shop.put("https://site.test/news/b?x=1", facts("news", {}, {{"TE-046", "paywall words"}}));
  // The Product markup on this page is what makes the site a shop, and so what makes TE-044 apply.
  shop.put("https://site.test/p/1", facts("product", {"BreadcrumbList", "Product"}));
  // The family is "home" but the finding names /welcome/: the template comes from the path. A last
  // segment without a slash gets one added.
  shop.put("https://site.test/welcome", facts("home", {}, {{"TE-046", "paywall words"}}));
  // TE-044 wants a date for both UCP and ACP. The date from 2001 passes, so no review cycle
  // applies here, and "declined" with a date is as good as any other decision. TE-046 accepts a
  // list of folders or an object keyed by folder, and a bare text for neither rule. Its "3/0"
  // counts the three pages with evidence of gating, whether or not their template is covered.
  struct Case {
    std::string decisions;
    const char* id;
    std::string counts, details;
  } table[] = {
      {R"({"agent_checkout": {"UCP": "declined 2001-05-05"}})", "TE-044", "1/0",
       "https://site.test/: no dated decision for ACP: nothing recorded"},
      {R"({"agent_checkout": null})", "TE-044", "1/0",
       "https://site.test/: no dated decision for UCP: nothing recorded; ACP: nothing recorded"},
      {R"({"agent_checkout": {"UCP": "2001-05-05", "ACP": "undecided"}})", "TE-044", "1/0",
       "https://site.test/: no dated decision for ACP: recorded without a date"},
      {R"({"agent_checkout": {"UCP": "2001-05-05", "ACP": {"on": "2025-01-09"}}})", "TE-044", "1/0", ""},
      {R"({"agent_checkout": "later"})", "TE-044", "0/1", ""},
      {R"({"gated_templates": ["/news/"]})", "TE-046", "3/0",
       "https://site.test/welcome: gated content in /welcome/, and no decision recorded for that template "
       "(decisions.json)"},
      {R"({"gated_templates": {"/welcome/": "open to crawlers"}})", "TE-046", "3/0",
       "https://site.test/news/a: gated content in /news/, and no decision recorded for that template "
       "(decisions.json)\n"
       "https://site.test/news/b?x=1: gated content in /news/, and no decision recorded for that template "
       "(decisions.json)"},
      {R"({"gated_templates": "/news/"})", "TE-046", "0/1", ""},
  };
  for (const auto& c : table) {
    const auto r = rule(c.id, {.decisions = c.decisions, .facts = &shop});
    EXPECT_EQ(counts(r), c.counts) << c.decisions;
    EXPECT_EQ(details(r), c.details) << c.decisions;
  }
  // A root page's folder is two slashes; without a shop TE-044 does not apply, written or not.
  rd::PageFactsMap root;
  // The same shape as above but without Product markup, which serves both the root-folder case and
  // the case of a site that is no shop.
  root.put("https://site.test/", facts("home", {}, {{"TE-046", "paywall words"}}));
  // An empty list is a decision that covers no template, so the finding stays; it is not treated
  // as a missing decision.
  EXPECT_EQ(details(rule("TE-046", {.decisions = R"({"gated_templates": []})", .facts = &root})),
            "https://site.test/: gated content in //, and no decision recorded for that template (decisions.json)");
  EXPECT_EQ(counts(rule("TE-046", {.decisions = R"({"gated_templates": []})"})), "0/0");
  // Compares the 16 characters of "not applicable: " and leaves the reason after it free to
  // change.
  EXPECT_EQ(rule("TE-044", {.decisions = R"({"agent_checkout": {}})", .facts = &root}).needs.substr(0, 16),
            "not applicable: ");
}

TEST(readingSite, VisualAnalyticsDecision) {
  // Builds facts for four pages, p0 to p3, and tags the last ones. With tagged = 3 the tags begin
  // at i = 1, so p1 carries HotJar and p2 and p3 clarity.ms. The names differ so that the expected
  // text can show which page the evidence was taken from.
  auto pages = [](int tagged, bool gtm) {
    rd::PageFactsMap V;
    for (int i = 0; i < 4; ++i) {
      std::vector<std::pair<std::string, std::string>> out;
      if (i >= 4 - tagged) out.emplace_back("IN-117", i == 4 - tagged ? "HotJar" : "clarity.ms");
      // The tag manager is kept under a key of its own, on p0, so it can be present without
      // counting as an analytics tag.
      if (gtm && i == 0) out.emplace_back("IN-117 tag manager", "tag manager");
      V.put("https://site.test/p" + std::to_string(i), facts("t", {}, out));
    }
    return V;
  };
  const std::string said_yes =
      "https://site.test/: the team uses visual analytics, and no page carries a known tag (Clarity, Hotjar, "
      "FullStory, Mouseflow, Smartlook, Lucky Orange) and no tag manager";
  // value is raw JSON, so texts carry their own quotes. "Yes", "ON", "TRUE" in any of these
  // spellings and the boolean true are read as yes. Other values in the table are read as no,
  // including "y" and the number 1, which is why a tag on a page then contradicts the decision.
  // One finding stands for the site: it names the first tagged page, its evidence and the number
  // of tagged pages.
  struct Case {
    std::string value;
    int tagged;
    bool gtm;
    std::string counts, details;
  } table[] = {
      {"\"no\"", 1, false, "4/0",
       "https://site.test/p3: a visual analytics tag on 1 page (HotJar), and the team said it does not use one"},
      {"false", 3, true, "4/0",
       "https://site.test/p1: a visual analytics tag on 3 pages (HotJar), and the team said it does not use one"},
      {"\"y\"", 2, false, "4/0",
       "https://site.test/p2: a visual analytics tag on 2 pages (HotJar), and the team said it does not use one"},
      {"1", 1, false, "4/0",
       "https://site.test/p3: a visual analytics tag on 1 page (HotJar), and the team said it does not use one"},
      {"\"No\"", 0, true, "4/0", ""},
      {"\"Yes\"", 0, false, "4/0", said_yes},
      {"true", 0, false, "4/0", said_yes},
      {"\"ON\"", 2, false, "4/0", ""},
      {"\"TRUE\"", 0, true, "0/1", ""},
  };
  for (const auto& c : table) {
    const auto V = pages(c.tagged, c.gtm);
    const auto r = rule("IN-117", {.decisions = "{\"visual_analytics\": " + c.value + "}", .facts = &V});
    EXPECT_EQ(counts(r), c.counts) << c.value;
    EXPECT_EQ(details(r), c.details) << c.value;
  }
  // With "yes", no tag and a tag manager the rule cannot decide, because the manager may load the
  // tag at run time. It therefore gives "0/1" and says where to look, while "no" with the same
  // pages is simply in order.
  const auto gtm_only = pages(0, true);
  const auto tm = rule("IN-117", {.decisions = R"({"visual_analytics": "yes"})", .facts = &gtm_only});
  EXPECT_EQ(tm.needs,
            "the pages' scripts: a tag manager is installed, and tags it loads are not in the page source (check the "
            "tag manager)");
  // Without page facts the count is "0/0", yet the finding is still made: it rests on no known tag
  // having been seen, not on a number of pages.
  const auto empty = rule("IN-117", {.decisions = R"({"visual_analytics": "yes"})"});
  EXPECT_EQ(counts(empty), "0/0");
  EXPECT_EQ(details(empty), said_yes);
}

TEST(readingSite, IntendedRobotsFileGroupByGroup) {
  // The Sitemap line stands under the Bingbot group, but the rule puts sitemaps in a group of
  // their own, "(sitemaps)". The capital in /Search is there to show that paths keep their case.
  const std::string live =
      "User-agent: *\nDisallow: /private\nAllow: /\n\nUser-agent: Bingbot\nDisallow: /Search\n"
      "Sitemap: https://site.test/sitemap.xml\n";
  const std::string lead = "https://site.test/robots.txt: the live robots.txt differs from the intended file: ";
  // Both files are split into groups by agent and compared as sets of rules. Agent names ignore
  // case, paths do not: /Search against /search gives one rule too many and one missing. Groups
  // are reported in sorted order, so "(sitemaps)" comes before "*" and "bingbot". Inside a group
  // the live rules that are not intended come first, then the missing ones; 5 and 3 of them make
  // eight, and the list stops after six.
  struct Case {
    std::string live, intended, details;
  } table[] = {
      // Order of lines, comments and blanks do not matter.
      {live, "user-agent: *\n  allow: /   # all\ndisallow: /private\nUser-agent: BINGBOT\nDisallow: /Search\n"
             "Sitemap: https://site.test/sitemap.xml",
       ""},
      {live, "User-agent: *\nDisallow: /private\nAllow: /\nUser-agent: GPTBot\nDisallow: /\n",
       lead + "an unexpected group for (sitemaps); an unexpected group for bingbot; no group for gptbot"},
      {live,
       "User-agent: *\nDisallow: /private\nAllow: /\nUser-agent: Bingbot\nDisallow: /search\n"
       "Sitemap: https://site.test/sitemap.xml\n",
       lead + "bingbot: disallow: /Search; bingbot: missing disallow: /search"},
      {"User-agent: *\nDisallow: /x", "User-agent: *\nDisallow: /x\nSitemap: https://site.test/s.xml",
       lead + "no group for (sitemaps)"},
      {live, "", lead + "an unexpected group for (sitemaps); an unexpected group for *; an unexpected group for bingbot"},
      // Eight differences, six shown.
      {"User-agent: a\nDisallow: /1\nDisallow: /2\nDisallow: /3\nDisallow: /4\nDisallow: /5\n",
       "User-agent: a\nDisallow: /6\nDisallow: /7\nDisallow: /8\n",
       lead + "a: disallow: /1; a: disallow: /2; a: disallow: /3; a: disallow: /4; a: disallow: /5; a: missing disallow: /6"},
  };
  for (const auto& c : table) {
    // The text goes through the JSON writer because the robots files hold line breaks, which have
    // to be escaped inside a JSON string.
    core::Json d = {{"robots_txt", c.intended}};
    const auto r = rule("TE-048", {.decisions = core::json::dumps(d),
                                   .build = [&](CrawlFixture& f) { f.setting("robots_txt", c.live); }});
    // An empty intended file also counts as written, so every row is judged; with "" all live
    // groups become unexpected.
    EXPECT_EQ(counts(r), "1/0") << c.intended;
    EXPECT_EQ(details(r), c.details) << c.intended;
  }
  // Longer than the 80 characters of the reason that the needs text keeps, so the cut itself is
  // tested.
  const std::string reason(100, 'r');
  // A setting that starts with "unavailable: " stands for a failed fetch. The rule must not
  // compare that text as if it were a robots file, which would report made-up differences.
  const auto down = rule("TE-048", {.decisions = R"({"robots_txt": "User-agent: *"})",
                                    .build = [&](CrawlFixture& f) { f.setting("robots_txt", "unavailable: " + reason); }});
  EXPECT_EQ(counts(down), "0/1");
  EXPECT_EQ(down.needs, "the live robots.txt (it could not be fetched: " + reason.substr(0, 80) + ")");
  // The list is refused even though its one item is a good line: the file has to be given as one
  // text.
  const auto listed = rule("TE-048", {.decisions = R"({"robots_txt": ["User-agent: *"]})"});
  EXPECT_EQ(counts(listed), "0/1");
  EXPECT_EQ(listed.needs,
            "your written decision in a form this check reads (decisions.json: \"robots_txt\" is a list; write the "
            "whole intended robots.txt as one text)");
}

// TE-003B compares the policy with robots.txt for the home page, and TE-009B does the same for
// training tokens. The Bing entries of TE-009B are the exception: they are compared with noarchive
// and nocache on the key pages.
TEST(readingSite, AiCrawlerAndTrainingPolicy) {
  const std::string robots = "User-agent: GPTBot\nDisallow: /\n\nUser-agent: *\nAllow: /\n";
  // Five key pages, three of them tagged noarchive or nocache.
  const Build pages = [&](CrawlFixture& f) {
    f.setting("robots_txt", robots);
    html(f, "https://site.test/");
    html(f, "https://site.test/a", {}, {}, "noarchive");
    // A header addressed to bingbot, in mixed case, has to count like a plain one.
    html(f, "https://site.test/b", {}, {{"X-Robots-Tag", "bingbot: NoCache"}});
    html(f, "https://site.test/c", {}, {}, "max-snippet:-1, noarchive");
    // "noarchived" is a near miss that must not count. If the rule searched for a substring, the
    // finding below would say 4 of the 5 key pages.
    html(f, "https://site.test/d", {}, {}, "noarchived");
  };
  const rd::KeySet keys = {"https://site.test/", "https://site.test/a", "https://site.test/b", "https://site.test/c",
                           "https://site.test/d"};
  const std::string at = "https://site.test/robots.txt: ";
  // The judged count is the number of entries in the policy, so {} and null give "0/0". Findings
  // list the names in sorted order, whatever order the policy has. The choice is compared without
  // regard to case but quoted as written, hence "Allow" beside "allow". With 3 of 5 key pages
  // tagged, "Partly Block" agrees for microsoft, while "block" does not. In TE-003B the same
  // Bingbot entry is checked against robots.txt instead. The value true is no known choice and is
  // reported.
  struct Case {
    const char* id;
    std::string policy;
    std::string counts, details;
  } table[] = {
      {"TE-003B", R"({"GPTBot": "block", "OAI-SearchBot": "allow"})", "2/0", ""},
      {"TE-003B", R"({"OAI-SearchBot": "Block", "GPTBot": "Allow", "CCBot": "partly block"})", "3/0",
       at + "CCBot: robots.txt says allow for the home page, the policy says partly block; GPTBot: robots.txt says "
            "block for the home page, the policy says Allow; OAI-SearchBot: robots.txt says allow for the home page, "
            "the policy says Block"},
      {"TE-003B", R"({"Bingbot": "block"})", "1/0",
       at + "Bingbot: robots.txt says allow for the home page, the policy says block"},
      {"TE-003B", R"({"PerplexityBot": true})", "1/0",
       at + "PerplexityBot: robots.txt says allow for the home page, the policy says true"},
      {"TE-009B", R"({"Bingbot": "block"})", "1/0",
       at + "Bingbot: 3 of the 5 key pages carry noarchive or nocache, the policy says block"},
      {"TE-009B", R"({"microsoft": "Partly Block", "Google-Extended": "allow"})", "2/0", ""},
      {"TE-003B", "{}", "0/0", ""},
      {"TE-009B", "null", "0/0", ""},
      {"TE-009B", R"(["GPTBot"])", "0/1", ""},
  };
  for (const auto& c : table) {
    // The two rules read different keys of decisions.json. A row under the wrong key would look
    // like a missing decision and give "0/1".
    const std::string key = std::string(c.id) == "TE-003B" ? "ai_crawlers" : "ai_training";
    const auto r = rule(c.id, {.decisions = "{\"" + key + "\": " + c.policy + "}", .build = pages, .keys = keys});
    EXPECT_EQ(counts(r), c.counts) << c.id << " " << c.policy;
    EXPECT_EQ(details(r), c.details) << c.id << " " << c.policy;
  }
  // A long list of disagreements is cut to 240 characters.
  std::string many = "{";
  // Bot10 to Bot29 fall under the * group, which allows them, so twenty entries disagree with
  // "block". Together they run well past the limit.
  for (int i = 0; i < 20; ++i) many += (i ? ", " : "") + ("\"Bot" + std::to_string(10 + i) + "\": \"block\"");
  // many opens the policy object itself, so the two closing braces end the policy and then the
  // file.
  const auto r = rule("TE-003B", {.decisions = "{\"ai_crawlers\": " + many + "}}", .build = pages, .keys = keys});
  // ASSERT, not EXPECT: the next line indexes the list and must not run when it is empty.
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(core::text::length(r.findings[0].detail), 240u);
  // A live robots.txt that could not be fetched shuts every crawler out.
  const auto down = rule("TE-003B", {.decisions = R"({"ai_crawlers": {"GPTBot": "allow"}})",
                                     .build = [](CrawlFixture& f) { f.setting("robots_txt", "unavailable: timeout"); }});
  EXPECT_EQ(details(down), at + "GPTBot: robots.txt says block for the home page, the policy says allow");
  // An empty policy still gets the full description of what the rule reads and what it leaves out.
  EXPECT_EQ(rule("TE-009B", {.decisions = R"({"ai_training": {}})"}).needs,
            "robots.txt for the home page + the written policy (decisions.json); a Bing entry is compared with "
            "noarchive or nocache on the 5 key pages (Bing's training control); licensing signals are not read");
}

namespace {

// n HTML pages /p000.../pNNN; page i is linked from the first `in(i)` pages
// (one link each, plus a repeat that must not count twice).
Build linked_site(int n, const std::function<int(int)>& in) {
  // n and in are captured by value. The callers pass a temporary function, so a captured reference
  // would dangle by the time run_site() calls the build.
  return [n, in](CrawlFixture& f) {
    auto url = [](int i) {
      char b[32];
      // The number is padded to three digits so that URL order equals page order up to p999. The
      // tie at the cut depends on that: without padding p10 would sort before p9.
      std::snprintf(b, sizeof b, "https://site.test/p%03d", i);
      return std::string(b);
    };
    for (int i = 0; i < n; ++i) html(f, url(i));
    // Page i gets its links from pages 0 to in(i) - 1, without itself. So a page whose own number
    // is below in(i) ends with one inlink fewer than in(i).
    for (int i = 0; i < n; ++i)
      for (int s = 0; s < in(i) && s < n; ++s)
        if (s != i) {
          // Written twice on purpose. The rule counts linking pages and not links, so the second
          // row must leave the number unchanged.
          f.link(url(s), url(i));
          f.link(url(s), url(i));
        }
  };
}

}  // namespace

TEST(readingSite, PriorityPagesAmongTheMostLinkedTenth) {
  // Page i of 95 is linked from 95 - i pages (a link to itself left out):
  // the first ten are the most linked tenth, raised to the minimum of 10.
  const auto site95 = linked_site(95, [](int i) { return 95 - i; });
  const std::string outside = " HTML pages, outside the most linked tenth of the site (a convention: the list's example rule)";
  // Of 95 pages p010 has in = 85, that is p000 to p084 without itself: 84 linking pages, and the
  // eleventh place. Of 250 the tenth is 25 pages, p000 to p024, so p025 is the first outside, with
  // 225 - 1 = 224.
  struct Case {
    int pages;
    // The host's case is normalised, so the two spellings of p010 are one page, but both entries
    // are judged and both are reported. A page the crawl never met is judged too, with its own
    // text. A bare text instead of a list is not read.
    std::string priority, counts, details;
  } table[] = {
      {95, R"(["https://site.test/p009", "https://SITE.test/p010", "https://site.test/p010"])", "3/0",
       "https://site.test/p010: a priority HTML page linked from 84" + outside + "\n" +
           "https://site.test/p010: a priority HTML page linked from 84" + outside},
      {95, R"(["https://site.test/gone", "https://site.test/p000"])", "2/0",
       "https://site.test/gone: a priority page the crawl never reached (no internal link led to it)"},
      {250, R"(["https://site.test/p024", "https://site.test/p025"])", "2/0",
       "https://site.test/p025: a priority HTML page linked from 224" + outside},
      {95, "[]", "0/0", ""},
      {95, R"("https://site.test/p000")", "0/1", ""},
  };
  for (const auto& c : table) {
    const auto build = c.pages == 95 ? site95 : linked_site(250, [](int i) { return 250 - i; });
    const auto r = rule("LI-018", {.decisions = "{\"priority_pages\": " + c.priority + "}", .build = build});
    EXPECT_EQ(counts(r), c.counts) << c.priority;
    EXPECT_EQ(details(r), c.details) << c.priority;
  }
  // Ties at the cut go to the smaller URL: 12 pages linked alike, the 11th is outside.
  const auto flat = rule("LI-018", {.decisions = R"({"priority_pages": ["https://site.test/p009", "https://site.test/p010"]})",
                                    .build = [](CrawlFixture& f) {
                                      // Gives twelve pages without a single link between them, so
                                      // they tie at 0 and the URL alone decides the order.
                                      linked_site(12, [](int) { return 0; })(f);
                                      // Keeps the link table from being empty. With no link at all
                                      // the rule would answer that links were not kept for this
                                      // crawl, and no ranking would take place. The target is on
                                      // another host, so no page gains an inlink from it.
                                      f.link("https://site.test/p000", "https://other.test/");
                                    }});
  EXPECT_EQ(details(flat), "https://site.test/p010: a priority HTML page linked from 0" + outside);
}

// An empty link table means that links were not kept, not that nothing is linked. The rules must
// not report missing links then, but what can be seen without links still counts.
TEST(readingSite, WithoutTheLinkGraphOnlyWhatNeedsNoLinksIsJudged) {
  const Build pages = [](CrawlFixture& f) {
    html(f, "https://site.test/");
    html(f, "https://site.test/about-us/");
  };
  const auto R = run_site({.decisions = R"({"priority_pages": ["https://site.test/", "https://site.test/gone"]})",
                           .build = pages});
  const auto li = of(R, "LI-018");
  // The start page's rank needs links and is not checkable; the page that was never crawled is
  // judged, because its absence shows without them.
  EXPECT_EQ(counts(li), "1/1");
  EXPECT_EQ(details(li), "https://site.test/gone: a priority page the crawl never reached (no internal link led to it)");
  EXPECT_EQ(li.needs, "unique internal inlinks (links not kept for this crawl) + the priority pages (decisions.json)");
  const auto about = of(R, "CO-040");
  // An About address exists, but how widely it is linked is unknown, so there is no finding either
  // way.
  EXPECT_EQ(counts(about), "0/1");
  EXPECT_TRUE(about.findings.empty());
  EXPECT_EQ(about.needs, "the About page and the pages linking to it (links not kept for this crawl)");
  // With no About address at all the finding stands.
  const auto none = of(run_site({.build = [](CrawlFixture& f) { html(f, "https://site.test/"); }}), "CO-040");
  EXPECT_EQ(details(none), "https://site.test/: no About page found (a URL such as /about/, /ueber-uns/, "
                           "/qui-sommes-nous/ or /our-story/)");
  EXPECT_EQ(counts(none), "1/0");
}

// CO-040 works in two steps: it picks an About page by its URL, then asks whether at least half
// the HTML pages link to it. The first table tests the choice and the loop at the end tests the
// threshold.
TEST(readingSite, AboutPageByItsAddress) {
  struct Case {
    // The last path segment decides, after percent-decoding and case folding, so %C3%9C is read as
    // the capital form of %C3%BC. Query and fragment are ignored, and a .php ending is accepted. A
    // page below /about/, a trailing hyphen, a double slash and .pdf are refused. When two pages
    // qualify, /about/ is chosen although it comes second here.
    std::vector<std::string> paths;
    std::string about;  // "" when none is a candidate
  } table[] = {
      {{"/de/ueber-uns/", "/about/"}, "/about/"},
      {{"/about-the-team/"}, "/about-the-team/"},
      {{"/aboutus.php"}, "/aboutus.php"},
      {{"/x/about_us"}, "/x/about_us"},
      {{"/%C3%BCber-uns/"}, "/%C3%BCber-uns/"},
      {{"/%C3%9CBER-UNS/"}, "/%C3%9CBER-UNS/"},
      {{"/about/team/", "/about-/", "/about//", "/about.pdf", "/about?x=1#about"}, "/about?x=1#about"},
      {{"/about/team/", "/about-/", "/about//", "/about.pdf"}, ""},
  };
  for (const auto& c : table) {
    const Build build = [&](CrawlFixture& f) {
      // The outside link makes the link table non-empty, so the rule goes on to judge. The
      // candidates themselves get no inlinks, which brings out a finding whose URL shows the page
      // that was chosen.
      html(f, "https://site.test/", {"https://other.test/"});
      for (const auto& p : c.paths) html(f, "https://site.test" + p);
    };
    const auto r = rule("CO-040", {.build = build});
    if (c.about.empty()) {
      // Without a candidate the finding lands on the start page. at(0) throws on an empty list, so
      // a missing finding fails the test instead of reading past the end.
      EXPECT_EQ(r.findings.at(0).url, SITE);
      continue;
    }
    ASSERT_EQ(r.findings.size(), 1u) << c.about;
    EXPECT_EQ(r.findings[0].url, "https://site.test" + c.about);
    // Just the start of the text is checked, because the number of pages differs between rows and
    // does not matter to the choice.
    EXPECT_TRUE(r.findings[0].detail.starts_with("linked from ")) << r.findings[0].detail;
  }
  // Linked from exactly half the HTML pages: sitewide; one page fewer: not.
  for (int linking : {5, 4}) {
    // Nine pages and the About page make ten HTML pages, so five linking pages are exactly half
    // and pass, while four are reported.
    const auto r = rule("CO-040", {.build = [&](CrawlFixture& f) {
      for (int i = 0; i < 9; ++i) html(f, "https://site.test/p" + std::to_string(i));
      html(f, "https://site.test/about/");
      for (int i = 0; i < linking; ++i) f.link("https://site.test/p" + std::to_string(i), "https://site.test/about/");
      // The link of the page to itself must not count. If it did, the case with four linking pages
      // would reach five of ten and pass.
      f.link("https://site.test/about/", "https://site.test/about/");
    }});
    EXPECT_EQ(details(r), linking == 5 ? ""
                                       : "https://site.test/about/: linked from 4 of 10 HTML pages, not sitewide (half "
                                         "the HTML pages or more)");
  }
}

namespace {

// n different words, w0 to w(n-1), parted by single spaces; 0 gives an empty text. The count is
// what matters, as the rendering rule compares the lengths of the main text.
std::string words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " w" : "w") + std::to_string(i);
  return s;
}

// A page with its title, its canonical and n words of main text, each of which a case can leave
// out. The difference between two calls is then exactly what rendering lost.
std::string doc(bool title, bool canonical, int n, const std::string& u = "") {
  return std::string("<html><head>") + (title ? "<title>T</title>" : "") +
         (canonical ? "<link rel=\"canonical\" href=\"" + u + "\">" : "") + "</head><body><main><p>" + words(n) +
         "</p></main></body></html>";
}

}  // namespace

// IN-086 needs two things at once: at least one console error, and something in the raw HTML that
// the rendered page no longer has. Either one alone is no finding.
TEST(readingSite, WhatRenderingLostOnPagesWithErrors) {
  struct Page {
    std::string name;
    std::string raw, shown;
    // None leaves the error count as the fixture stored it, which is different from writing 0.
    std::optional<int> errors;
    // Any other state is stored without rendered HTML, so shown is not used for it.
    std::string state = "rendered";
  };
  const std::string a = "https://site.test/a";
  // Page a meets each condition: three errors, the canonical gone, and 150 words left where half
  // of 400 is 200. The other rows each take one condition away or sit at the limit, so a change to
  // a single condition shows up as one line more or less in the expected text.
  const std::vector<Page> pages = {
      {"a", doc(true, true, 400, a), doc(true, false, 150), 3},
      {"b", doc(true, true, 200, a), doc(true, true, 100), 2},     // 100 is not less than half of 200
      {"c", doc(true, true, 201, a), doc(true, true, 100), 2},     // 100 is less than 100.5
      {"d", doc(true, true, 400, a), doc(false, false, 0), 0},      // no errors
      {"e", doc(true, true, 400, a), doc(false, false, 0), std::nullopt},
      {"f", doc(false, false, 0), doc(false, false, 0), 9},         // nothing to lose
      {"g", doc(true, true, 400, a), doc(true, true, 400), 4},      // lost nothing
      {"h", doc(true, true, 400, a), "", 5, "failed"},
  };
  const Build build = [&](CrawlFixture& f) {
    for (const auto& p : pages) {
      const std::string u = "https://site.test/" + p.name;
      html(f, u, {}, {}, {}, p.raw);
      if (p.state == "rendered")
        f.rendered(u, p.shown);
      else
        f.render_state(u, p.state);
      // Runs after the render record is in place; an UPDATE on a row that does not exist yet would
      // change nothing and raise no error.
      if (p.errors) f.exec("UPDATE rendered SET console_errors=" + std::to_string(*p.errors) + " WHERE url='" + u + "'");
    }
    html(f, "https://site.test/unrendered");
  };
  const auto r = rule("IN-086", {.build = build});
  // The eight pages with a render record count as judged, the failed one included. The page
  // written without a record is the one that is not checkable.
  EXPECT_EQ(counts(r), "8/1");
  EXPECT_EQ(r.needs, "raw + rendered HTML and the console");
  EXPECT_EQ(details(r),
            "https://site.test/a: 3 JavaScript errors, and the rendered page lost its canonical, most of the main text\n"
            "https://site.test/c: 2 JavaScript errors, and the rendered page lost its most of the main text");
  // Everything is lost at once, which pins the fixed order of the three parts in the text. The
  // UPDATE needs no WHERE as there is a single record.
  const auto lost_all = rule("IN-086", {.build = [](CrawlFixture& f) {
    html(f, "https://site.test/x", {}, {}, {}, doc(true, true, 50, "https://site.test/x"));
    f.rendered("https://site.test/x", "<html><body></body></html>");
    f.exec("UPDATE rendered SET console_errors=1");
  }});
  EXPECT_EQ(details(lost_all), "https://site.test/x: 1 JavaScript errors, and the rendered page lost its title, "
                               "canonical, most of the main text");

  // Without rendered pages the needs text says why.
  const std::string reason(150, 'q');
  // The reason is taken from the render setting when it starts with "skipped: ", in exactly that
  // case; "Skipped: " falls back to the general text. 111 characters of the long reason remain,
  // which with the 9 of the prefix make 120.
  struct Case {
    std::optional<std::string> render;
    std::string needs;
  } table[] = {
      {"skipped: " + reason, "raw + rendered HTML and the console (" + reason.substr(0, 111) + ")"},
      {"skipped: no browser", "raw + rendered HTML and the console (no browser)"},
      {"Skipped: no browser", "raw + rendered HTML and the console (rendering was off for this crawl)"},
      {std::nullopt, "raw + rendered HTML and the console (rendering was off for this crawl)"},
  };
  for (const auto& c : table) {
    const auto n = rule("IN-086", {.build = [&](CrawlFixture& f) {
      html(f, "https://site.test/");
      if (c.render) f.setting("render", *c.render);
    }});
    EXPECT_EQ(counts(n), "0/1");
    EXPECT_EQ(n.needs, c.needs);
  }
  // Render records of pages that are not HTML pages never make the count negative.
  const auto more = rule("IN-086", {.build = [](CrawlFixture& f) {
    html(f, "https://site.test/");
    f.render_state("https://site.test/", "failed");
    f.render_state("https://site.test/gone", "failed");
  }});
  // Two render records against one HTML page: a plain subtraction would give -1 pages not
  // checkable, and the rule reports 0.
  EXPECT_EQ(counts(more), "2/0");
}

TEST(readingSite, FileNoindexHeaders) {
  struct File {
    std::string path;
    int status;
    std::string ctype;
    std::string xrobots;  // "" for none
  };
  // Seven of these nine are judged: the 206 and 304 responses are left out, and so is the HTML
  // page added below. A noindex counts in any case and also when addressed to googlebot, so
  // DOC2.PDF and j.png have theirs. The two private files differ in one point, a header or none,
  // to keep the two kinds of finding apart.
  const std::vector<File> files = {
      {"/doc.pdf", 200, "application/pdf", ""},
      {"/DOC2.PDF", 200, "application/pdf", "NoIndex, NoFollow"},
      {"/download?id=3", 200, "application/pdf", ""},
      {"/i.webp", 200, "image/webp", ""},
      {"/j.png", 200, "image/png", "googlebot: noindex"},
      {"/part.pdf", 206, "application/pdf", ""},
      {"/same.pdf", 304, "application/pdf", ""},
      {"/private/x.pdf", 200, "application/pdf", "noarchive"},
      {"/private/y.pdf", 200, "application/pdf", ""},
  };
  const Build build = [&](CrawlFixture& f) {
    f.setting("robots_txt", "User-agent: *\nDisallow: /private/\n");
    html(f, "https://site.test/");
    for (const auto& x : files) {
      FixturePage p;
      p.url = "https://site.test" + x.path;
      p.status = x.status;
      p.ctype = x.ctype;
      // A file without a value gets no header at all, not an empty one.
      if (!x.xrobots.empty()) p.headers = {{"X-Robots-Tag", x.xrobots}};
      f.page(p);
    }
  };
  const std::string never = ": an X-Robots-Tag on a file robots.txt disallows: crawlers never see the header";
  const std::string should = ": should be noindex (decisions.json files_noindex), and has no X-Robots-Tag noindex";
  // "PDF" goes by the ending of the path and ignores case: /download?id=3 is served as a PDF but
  // is not selected, and appears only under "all". /private/x.pdf has a header that is no noindex,
  // yet it gets the robots.txt finding alone, so a file is not reported twice.
  struct Case {
    std::string decisions;
    std::string details;
    // When the decision is missing the robots.txt finding can still be made, so the rule judges
    // the files and merely adds the question to its needs text.
    bool asks;  // the needs text asks for the decision
  } table[] = {
      {"{}", "https://site.test/private/x.pdf" + never, true},
      {R"({"files_noindex": "PDF"})",
       "https://site.test/doc.pdf" + should + "\nhttps://site.test/private/x.pdf" + never + "\nhttps://site.test/private/y.pdf" + should,
       false},
      {R"({"files_noindex": "all"})",
       "https://site.test/doc.pdf" + should + "\nhttps://site.test/download?id=3" + should + "\nhttps://site.test/i.webp" +
           should + "\nhttps://site.test/private/x.pdf" + never + "\nhttps://site.test/private/y.pdf" + should,
       false},
      {R"({"files_noindex": "images"})", "https://site.test/private/x.pdf" + never, false},
  };
  for (const auto& c : table) {
    const auto r = rule("IN-113", {.decisions = c.decisions, .build = build});
    EXPECT_EQ(counts(r), "7/0") << c.decisions;
    EXPECT_EQ(details(r), c.details) << c.decisions;
    EXPECT_EQ(r.needs, std::string("file responses and their headers") +
                           (c.asks ? " (which files should be noindex: decisions.json files_noindex)" : ""));
  }
  // A list is not accepted even with a known word in it, and the rule then judges no file at all,
  // not even for the robots.txt finding.
  const auto wrong = rule("IN-113", {.decisions = R"({"files_noindex": ["pdf"]})", .build = build});
  EXPECT_EQ(counts(wrong), "0/1");
  // Without kept headers every file is not checkable, at least one.
  const auto no_headers = rule("IN-113", {.build = [&](CrawlFixture& f) {
    // The build has to come first: the DELETE then removes headers that were really written, the
    // X-Robots-Tag values among them.
    build(f);
    f.exec("DELETE FROM headers");
  }});
  EXPECT_EQ(counts(no_headers), "0/7");
  EXPECT_EQ(no_headers.needs, "the files' response headers (not kept for this crawl)");
  // Neither files nor headers: the count is raised to one, so the missing input stays visible and
  // does not look like a rule that does not apply.
  EXPECT_EQ(counts(rule("IN-113", {.build = [](CrawlFixture& f) { f.exec("DELETE FROM headers"); }})), "0/1");
}

TEST(readingSite, AiBotRefusals) {
  // One page of bot_view.json with a cell for each of two crawlers. The ordinary visitor gets 200
  // and 500 words on each page, so what differs is the label and the status of the cells.
  auto page = [](const std::string& path, const std::string& oai, int oai_status, const std::string& ppx,
                 int ppx_status) {
    return core::Json{{"url", "https://site.test" + path},
                      {"inlinks", 3},
                      {"visitor", {{"status", 200}, {"words", 500}}},
                      {"cells",
                       {{"OAI-SearchBot", {{"label", oai}, {"status", oai_status}, {"words", 0}}},
                        {"PerplexityBot", {{"label", ppx}, {"status", ppx_status}, {"words", 0}}}}}};
  };
  // TE-002 reports a refusal only where robots.txt allows the crawler, with one finding per page.
  // /both has two refusals and names the first, OAI-SearchBot with 403. On /oai-blocked/a that
  // crawler is disallowed, so the finding goes to PerplexityBot and its bot check. Errors,
  // redirects, a different page and no response are not refusals.
  core::Json bv = {{"pages",
                    {page("/both", "Refused", 403, "Refused", 401),
                     page("/oai-blocked/a", "Refused", 403, "Stopped at a bot check", 202),
                     page("/fine", "Full page", 200, "No response", 0),
                     page("/other", "Redirected", 301, "Different page", 200),
                     page("/errors", "Error page", 500, "Error page", 503),
                     page("/all-blocked/b", "Refused", 403, "Refused", 403),
                     {{"url", "https://site.test/no-cells"}}}}};
  const std::string robots =
      "User-agent: OAI-SearchBot\nDisallow: /oai-blocked/\nDisallow: /all-blocked/\n\n"
      "User-agent: PerplexityBot\nDisallow: /all-blocked/\n";
  const auto r = rule("TE-002", {.build = [&](CrawlFixture& f) {
    f.setting("robots_txt", robots);
    f.side_file("bot_view.json", core::json::dumps(bv));
  }});
  // The page without cells is counted as judged as well, which makes seven.
  EXPECT_EQ(counts(r), "7/0");
  EXPECT_EQ(details(r),
            "https://site.test/both: a request from this computer with OAI-SearchBot's user agent got 403 (refused), "
            "and robots.txt allows OAI-SearchBot. The real crawler comes from its own published addresses and may be "
            "let through: check the server's or CDN's bot rules for OAI-SearchBot\n"
            "https://site.test/oai-blocked/a: a request from this computer with PerplexityBot's user agent got 202 "
            "(stopped at a bot check), and robots.txt allows PerplexityBot. The real crawler comes from its own "
            "published addresses and may be let through: check the server's or CDN's bot rules for PerplexityBot");
  EXPECT_EQ(r.needs,
            "the AI bot view: requests from this computer with the crawlers' user agents, not from the verified "
            "crawlers' addresses");

  // An empty object is a valid view with nothing in it, "0/0". Broken JSON, a list at the top and
  // a pages value that is no list each get a reason of their own. In the last row the list is
  // usable but its entries are malformed: one is judged and two are not checkable, and none may
  // make the rule fail.
  struct Case {
    std::string file;
    std::string counts, needs;
  } table[] = {
      {"{}", "0/0", r.needs},
      {"{\"pages\": [", "0/1",
       "the AI bot view (bot_view.json is not valid JSON; run the AI bot view again for this crawl)"},
      {"[]", "0/1", "the AI bot view (bot_view.json is not a JSON object; run the AI bot view again for this crawl)"},
      {R"({"pages": "none"})", "0/1",
       "the AI bot view (bot_view.json has no list of pages; run the AI bot view again for this crawl)"},
      {R"({"pages": ["https://site.test/", {"url": "https://site.test/", "cells": []}, {"url": 5, "cells": {}}]})",
       "1/2", r.needs},
  };
  for (const auto& c : table) {
    const auto t = rule("TE-002", {.build = [&](CrawlFixture& f) { f.side_file("bot_view.json", c.file); }});
    EXPECT_EQ(counts(t), c.counts) << c.file;
    EXPECT_EQ(t.needs, c.needs) << c.file;
    EXPECT_TRUE(t.findings.empty()) << c.file;
  }
}

// TE-003 compares the markup inside a page group and reports a type that many of its pages carry
// and some lack. product with 2 of 3 and blog with 2 of 4 are reported; one-in-four with 1 of 4,
// two with 1 of 2 and reviews with 9 of 10 are expected to stay silent.
TEST(readingSite, FamilyMarkup) {
  rd::PageFactsMap V;
  std::vector<std::string> urls;
  // Records a page in both places the rule reads: the facts map and the list of URLs from which
  // the crawl is built below. Adding to just one would give facts without a page or a page without
  // facts.
  auto add = [&](const std::string& path, const std::string& family, std::vector<std::string> feats) {
    const std::string u = "https://site.test" + path;
    V.put(u, facts(family, std::move(feats)));
    urls.push_back(u);
  };
  add("/p/1", "product", {"BreadcrumbList", "Product"});
  add("/p/2", "product", {"BreadcrumbList"});
  add("/p/3", "product", {"BreadcrumbList", "Product"});
  add("/b/1", "blog", {"Article"});
  add("/b/2", "blog", {});
  add("/b/3", "blog", {"Article"});
  add("/b/4", "blog", {});
  add("/o/1", "one-in-four", {"Dataset"});
  for (int i = 2; i <= 4; ++i) add("/o/" + std::to_string(i), "one-in-four", {});
  for (int i = 0; i < 10; ++i) add("/r/" + std::to_string(i), "reviews", i ? std::vector<std::string>{"Review"} : std::vector<std::string>{});
  add("/t/1", "two", {"Recipe"});
  add("/t/2", "two", {});
  add("/hidden", "product", {});  // noindex: not judged
  const auto r = rule("TE-003", {.build =
                                     [&](CrawlFixture& f) {
                                       for (const auto& u : urls) html(f, u);
                                       // The loop has already written this page as an ordinary
                                       // one; the second write gives it noindex. That takes it out
                                       // of the judged count, hence size - 1 below, and out of its
                                       // group: product stays at 2 of 3 and not 2 of 4.
                                       html(f, "https://site.test/hidden", {}, {}, "noindex");
                                     },
                                 .facts = &V});
  EXPECT_EQ(counts(r), std::to_string(urls.size() - 1) + "/0");
  EXPECT_EQ(details(r),
            "https://site.test/b/2: page group blog: 2 of 4 HTML pages carry Article markup, this one and 1 more do not\n"
            "https://site.test/p/2: page group product: 2 of 3 HTML pages carry Product markup, this one and 0 more do "
            "not");
}

TEST(readingSite, ContentHubs) {
  const std::string g = "https://site.test/guides/";
  // At 115 characters it is longer than the 80 that the finding shows of a missing page, so the
  // cut is tested too.
  const std::string longest = g + std::string(90, 'd');
  const Build build = [&](CrawlFixture& f) {
    // The tiny hub's two children are reached from the home page, not from it.
    html(f, SITE, {g, "https://site.test/tiny/", "https://site.test/tiny/x", "https://site.test/tiny/y"});
    // The hub has four pages below it: a, b, c and the long one. It links to a and b itself, and c
    // through its second page, which counts as part of the hub and not as a child. The long one is
    // linked from a alone, so 3 of 4 are covered.
    html(f, g, {g + "a", g + "b", g + "page/2"});
    html(f, g + "page/2", {g + "c"});
    html(f, g + "a", {longest});
    html(f, g + "b");
    html(f, g + "c");
    html(f, longest);
    // Nothing links here, so it can't be reached from the start page.
    html(f, "https://site.test/orphan");
    // This folder has no links to its two children, but two are too few for the rule to treat it
    // as a hub, so no finding is expected.
    html(f, "https://site.test/tiny/", {});
    html(f, "https://site.test/tiny/x", {"https://site.test/tiny/y"});
    html(f, "https://site.test/tiny/y", {"https://site.test/tiny/x"});
    html(f, "https://site.test/about");
    // Having outgoing links does not make a page reachable. about must still be reported, and
    // tiny/x gains nothing from being linked by it.
    f.link("https://site.test/about", "https://site.test/tiny/x");
  };
  const auto r = rule("TE-007", {.build = build});
  EXPECT_EQ(counts(r), "12/0");
  EXPECT_EQ(details(r),
            "https://site.test/about: indexable, and no followed link from the pages the start page leads to reaches it "
            "(directly or through a redirect)\n"
            "https://site.test/orphan: indexable, and no followed link from the pages the start page leads to reaches "
            "it (directly or through a redirect)\n"
            "https://site.test/guides/: a hub of 4 HTML pages that links to 3 of them, not " +
                longest.substr(0, 80));
  const auto sample = rule("TE-007", {.build = [&](CrawlFixture& f) {
    build(f);
    // In a sample crawl a missing link may just not have been fetched, so the rule judges nothing
    // and counts the twelve pages as not checkable.
    f.setting("mode", "sample");
  }});
  EXPECT_EQ(counts(sample), "0/12");
  EXPECT_EQ(sample.needs, "links of a full crawl");
}

TEST(readingSite, TargetMarkets) {
  rd::PageFactsMap V;
  // The facts hold the hreflang codes found in the HTML; the page after this one has none there
  // and names its language in the Link header alone.
  V.put("https://site.test/", facts("home", {}, {}, {"de-ch", "en-us", "x-default"}));
  V.put("https://site.test/fr", facts("home"));
  const Build build = [](CrawlFixture& f) {
    html(f, "https://site.test/");
    // The code is in capitals and comes from the HTTP header, so a match for fr-FR shows both that
    // headers are read and that case is ignored.
    html(f, "https://site.test/fr", {}, {{"Link", "<https://site.test/fr>; rel=\"alternate\"; hreflang=\"FR-CA\""}});
  };
  const std::string tail = " in its hreflang (HTML or HTTP Link header): the market has no localized page linked";
  // A market is covered when any page names its language, whatever the region: en-us serves en-GB,
  // FR-CA serves fr-FR and de-ch serves DE. No page names Italian, so it-IT is reported at the
  // start page. The judged count is the number of markets. A single market, an empty list and null
  // make the rule not applicable, while one item that is not a text makes the whole list
  // unreadable.
  struct Case {
    std::string markets, counts, details;
  } table[] = {
      {R"(["en-GB", "fr-FR", "DE", "it-IT", "x-default"])", "5/0", "https://site.test/: no page names it-IT" + tail},
      {R"(["es", "pt-BR"])", "2/0",
       "https://site.test/: no page names es" + tail + "\nhttps://site.test/: no page names pt-BR" + tail},
      {R"(["de"])", "0/0", ""},
      {"[]", "0/0", ""},
      {"null", "0/0", ""},
      {R"("de, fr")", "0/1", ""},
      {R"(["de", 7])", "0/1", ""},
  };
  for (const auto& c : table) {
    const auto r = rule("TE-018", {.decisions = "{\"markets\": " + c.markets + "}", .build = build, .facts = &V});
    EXPECT_EQ(counts(r), c.counts) << c.markets;
    EXPECT_EQ(details(r), c.details) << c.markets;
  }
  EXPECT_EQ(rule("TE-018", {.decisions = R"({"markets": ["de"]})", .build = build, .facts = &V}).needs,
            "not applicable: one target market needs no hreflang (decisions.json markets)");
  EXPECT_EQ(rule("TE-018", {.decisions = R"({"markets": ["de", 7]})"}).needs,
            "your written decision in a form this check reads (decisions.json: \"markets\" is a list with an item "
            "that is not a text; write a list of hreflang codes such as [\"de-AT\", \"fr-FR\"])");
}

TEST(readingSite, ApplebotOnTheKeyPages) {
  const std::string apple = "https://site.test/a: Applebot is disallowed on a key page (Siri and Spotlight cannot use it)";
  const std::string via = " by the Googlebot rules, which Applebot follows when no group names it";
  // The first row gives Googlebot a full block, which must not matter once Applebot has a group of
  // its own: the home page is not reported. In the second, Applebot has no group, so Googlebot's
  // rules apply and the full block under * is passed over. Without either group the * rules hold.
  // The group used is named in the needs text as well.
  struct Case {
    std::string robots, details, group;
  } table[] = {
      {"User-agent: Applebot\nDisallow: /a\n\nUser-agent: Googlebot\nDisallow: /", apple, "its own group"},
      {"User-agent: Googlebot\nDisallow: /a\n\nUser-agent: *\nDisallow: /\n", apple + via,
       "the Googlebot group, as Apple documents"},
      {"User-agent: *\nDisallow: /a", apple, "the * group"},
      {"", "", "the * group"},
  };
  for (const auto& c : table) {
    const auto r = rule("TE-030", {.build =
                                       [&](CrawlFixture& f) {
                                         f.setting("robots_txt", c.robots);
                                         html(f, SITE);
                                         html(f, "https://site.test/a");
                                       },
                                   .keys = {SITE, "https://site.test/a"}});
    EXPECT_EQ(counts(r), "2/0");
    EXPECT_EQ(details(r), c.details) << c.robots;
    EXPECT_EQ(r.needs, "robots.txt for Applebot (" + c.group +
                           ") on the 5 most linked indexable pages (local listings: TE-001); not read: whether "
                           "nosnippet is used only where intended (the pages' nosnippet: CO-001)");
  }
}

TEST(readingSite, KeyPageAccessibilityAudits) {
  // Seven ids from the rule's own list and "region", which is not on it. The finding shows the
  // first five in sorted order, so page-has-heading-one and target-size drop out. An empty object
  // counts like one with "n": the id being there is enough.
  const std::string seven =
      R"({"axe": {"target-size": {"n": 1}, "color-contrast": {"n": 2}, "region": {"n": 1}, "landmark-one-main": {},)"
      R"( "p-as-heading": {}, "aria-hidden-focus": {}, "page-has-heading-one": {}, "link-in-text-block": {}}})";
  // inlinks is the number of distinct pages linking to the audited page; it decides which audits
  // are looked at.
  struct Audit {
    std::string path, record;
    int inlinks;
  };
  // The five most linked are a, b, c, d and one of the pair tied at 5, where e1 wins by its
  // smaller URL. e2, f and g have findings that must not appear. b carries ids outside the list, c
  // has an empty result and d has no axe part: the three are judged and report nothing.
  const std::vector<Audit> audits = {
      {"/a", seven, 9},
      {"/b", R"({"axe": {"region": {"n": 3}, "color-contrast-enhanced": {"n": 1}}})", 8},
      {"/c", R"({"axe": {}})", 7},
      {"/d", R"({"console": []})", 6},
      {"/e2", R"({"axe": {"target-size": {}}})", 5},
      {"/e1", R"({"axe": {"css-orientation-lock": {}}})", 5},
      {"/f", R"({"axe": {"color-contrast": {}}})", 1},
      {"/g", R"({"axe": {"color-contrast": {}}})", 0},
  };
  const Build build = [&](CrawlFixture& f) {
    for (const auto& a : audits) {
      html(f, "https://site.test" + a.path);
      f.audited("https://site.test" + a.path, a.record);
      // The sources src0, src1 and so on are not pages of the crawl; they exist only as the origin
      // of links. Different names make each link count once.
      for (int i = 0; i < a.inlinks; ++i) f.link("https://site.test/src" + std::to_string(i), "https://site.test" + a.path);
    }
    // An audited response that is no HTML page is left out, however linked.
    FixturePage pdf;
    pdf.url = "https://site.test/file.pdf";
    pdf.ctype = "application/pdf";
    f.page(pdf);
    f.audited(pdf.url, R"({"axe": {"color-contrast": {}}})");
    for (int i = 0; i < 20; ++i) f.link("https://site.test/src" + std::to_string(i), pdf.url);
  };
  // The key set names one page, but five are judged: when audits exist the rule ranks the audited
  // pages itself.
  const auto r = rule("CO-031", {.build = build, .keys = {"https://site.test/a"}});
  EXPECT_EQ(counts(r), "5/0");
  EXPECT_EQ(details(r),
            "https://site.test/a: key page with automated WCAG A or AA findings: aria-hidden-focus, color-contrast, "
            "landmark-one-main, link-in-text-block, p-as-heading; a manual keyboard check is still needed\n"
            "https://site.test/e1: key page with automated WCAG A or AA findings: css-orientation-lock; a manual "
            "keyboard check is still needed");
  EXPECT_EQ(r.needs,
            "browser audits of the 5 most linked audited pages: 14 axe-core WCAG A and AA rules (color-contrast, "
            "frame-focusable-content, css-orientation-lock, link-in-text-block, p-as-heading, "
            "scrollable-region-focusable, target-size, aria-hidden-focus, landmark-unique, "
            "landmark-no-duplicate-banner, landmark-no-duplicate-contentinfo, landmark-no-duplicate-main, "
            "landmark-one-main, page-has-heading-one); the other A and AA rules are not run, so nothing found is not a "
            "pass");
  const auto only_files = rule("CO-031", {.build = [](CrawlFixture& f) {
    FixturePage pdf;
    pdf.url = "https://site.test/file.pdf";
    pdf.ctype = "application/pdf";
    f.page(pdf);
    f.audited(pdf.url, R"({"axe": {"color-contrast": {}}})");
  }});
  // Audits exist but none is of an HTML page, so there is nothing to judge, and the text says 0
  // pages instead of asking for audits.
  EXPECT_EQ(counts(only_files), "0/0");
  EXPECT_TRUE(only_files.needs.starts_with("browser audits of the 0 most linked audited pages: 14 "));
  // Without audits the key pages are what could not be checked, so two keys give "0/2".
  EXPECT_EQ(counts(rule("CO-031", {.keys = {"https://site.test/a", "https://site.test/b"}})), "0/2");
}
