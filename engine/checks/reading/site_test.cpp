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

// The start address of the crawls and also the home page, where findings about the site as a whole
// are expected. The closing slash belongs to the page URL that the results are compared with.
constexpr const char* SITE = "https://site.test/";
// 2024-06-01 12:00 UTC: the same calendar day in every zone the tests run in.
constexpr const char* NOON = "1717243200";

// Describes no reader and answers no question, so what the cases see comes from the crawl, the
// decisions and the page facts alone.
class NoReader : public rd::Ai {
 public:
  std::optional<std::string> describe() const override { return std::nullopt; }
  std::optional<std::string> stalled() const override { return std::nullopt; }
  std::string why_not() const override { return "an AI reader (none)"; }
  std::optional<core::Json> ask(const std::string&, const std::string&, const std::string&,
                                const core::Json&) override {
    return std::nullopt;
  }
};

using Build = std::function<void(CrawlFixture&)>;

// One case's input. The defaults stand for a crawl with no pages added, no decisions, no facts and
// no key pages, so a test names only what it is about. Designated initializers must follow the
// order of these fields, for example .decisions before .setup before .facts.
struct Run {
  std::optional<std::string> decisions{};  // decisions.json text; none: no file
  Build setup = [](CrawlFixture&) {};
  rd::PageFactsMap facts{};
  rd::KeySet keys{};
  std::string start = SITE;
};

// site() over the crawl the run describes.
rd::SiteResults run_site(const Run& r) {
  auto dir = vekra_test::fresh_dir("reading_site");
  {
    // The inner block ends the fixture's life before the crawl is opened from the same directory,
    // so nothing is still being written when it is read.
    CrawlFixture f(dir, r.start);
    // Fixes the day of the crawl. The review ages expected below are counted back from it, so
    // changing it shifts the limits of those cases.
    f.setting("started_at", NOON);
    r.setup(f);
    // An empty optional writes no file at all, which is a different case from a file whose text is
    // empty or no object.
    if (r.decisions) f.side_file("decisions.json", *r.decisions);
    f.finish();
  }
  checks::base::Crawl c(dir);
  NoReader reader;
  return rd::site(c, reader, std::nullopt, r.keys, r.facts);
}

// A missing rule fails the test but does not stop it: the caller goes on with a default result, so
// later comparisons may fail as well. Of two results with the same id the first is taken.
CheckResult of(const rd::SiteResults& R, std::string_view id) {
  for (const auto& [k, v] : R)
    if (k == id) return v;
  ADD_FAILURE() << "no result for " << id;
  return {};
}

// Builds a fresh crawl and runs site() as a whole for each call, then picks out one rule, so cases
// share no state.
CheckResult rule(std::string_view id, const Run& r) { return of(run_site(r), id); }

// "judged/not checkable" and each finding as "url: detail".
std::string counts(const CheckResult& r) {
  // So "3/0" means three judged and none left open, and "0/1" means the one thing to judge could
  // not be judged. "0/0" means there was nothing to judge.
  return std::to_string(r.pages_judged) + "/" + std::to_string(r.pages_not_checkable);
}
// Joins the findings in the order the rule made them, so a comparison with this text checks their
// order and number too. No findings give the empty text.
std::string details(const CheckResult& r) {
  std::vector<std::string> out;
  for (const auto& f : r.findings) out.push_back(f.url + ": " + f.detail);
  return core::text::join(out, "\n");
}

// Adds one small HTML page. Links, headers, the robots value and the body matter only to some
// rules, so all have defaults; a case passes just the leading ones it needs.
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

// Here the extracted details come third, after the template name and the feature types, although
// PageFacts holds them first. The default template "t" stands for a page whose template plays no
// part in the case.
rd::PageFacts facts(std::string family = "t", std::vector<std::string> feats = {},
                    std::vector<std::pair<std::string, std::string>> out = {}, std::vector<std::string> langs = {}) {
  rd::PageFacts pf;
  pf.out = std::move(out);
  pf.f = std::move(family);
  pf.feats = std::move(feats);
  pf.langs = std::move(langs);
  return pf;
}

// Closes the bracket that each expected text opens with "your written decision (", so those texts
// must not close it themselves.
const std::string NOT_WRITTEN = "; not written: decisions.json beside the crawl, the app has no place to write it yet)";

}  // namespace

TEST(readingSite, EveryRuleOnceInItsOrderWithoutDecisions) {
  // One home page, which is also the only key page, and no decisions file: the least input with
  // which the rules still have a site to speak about.
  const auto R = run_site({.setup = [](CrawlFixture& f) { html(f, SITE); }, .keys = {SITE}});
  std::vector<std::string> ids;
  for (const auto& [id, r] : R) ids.push_back(id);
  // Comparing the ids as one text catches a missing, repeated or misplaced rule at once.
  EXPECT_EQ(core::text::join(ids, " "),
            "CO-001 CO-010 CO-033 CO-025 TE-044 TE-046 IN-117 TE-048 TE-003B TE-009B LI-018 CO-040 IN-086 IN-113 "
            "TE-002 TE-003 TE-007 TE-018 TE-030 CO-031");
  // The rules whose answer without decisions is fixed in full; a rule without a row is checked for
  // its place only. TE-044 is the one row with "0/0": without Product markup the rule does not
  // apply, whereas the others apply but lack something, and so count one as not checkable.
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
  for (const auto& w : want) {
    const auto r = of(R, w.id);
    EXPECT_EQ(counts(r), w.counts) << w.id;
    EXPECT_EQ(r.needs, w.needs) << w.id;
    EXPECT_TRUE(r.findings.empty()) << w.id;
  }
}

TEST(readingSite, ADecisionsFileThatIsNoObjectReadsAsNoDecisions) {
  // In turn an array, a bare text, an object that breaks off, and a whole object behind a UTF-8
  // byte order mark. The last would count as a decision if the mark were skipped, so the case
  // fixes that it is not.
  for (const char* text : {"[1, 2]", "\"faq_review\"", "{\"faq_review\": ", "\xEF\xBB\xBF{\"faq_review\": \"x\"}"}) {
    const auto r = rule("CO-010", {.decisions = text});
    EXPECT_EQ(counts(r), "0/1") << text;
  }
}

TEST(readingSite, ReviewDatesAgainstTheCycle) {
  // Ends each finding judged by the default cycle; rows with a cycle of their own spell the ending
  // out with their number of days.
  const std::string tail365 = " (decisions.json; review cycle 365 days, review_cycle_days changes it)";
  // A date exactly as old as the cycle still passes: 2024-03-03 lies 90 days before the crawl and
  // is fine under a cycle of 90, 2024-03-02 lies 91 days before it and is not. A future date
  // passes as well. An impossible date such as 2024-02-30 gives a finding even when a good one
  // stands beside it, and a day followed directly by a time is not read as a date.
  struct Case {
    std::string decisions;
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
    // One run serves both review rules, since each reads its own key of the same decisions.
    const auto R = run_site({.decisions = c.decisions});
    for (const auto& [id, want] : {std::pair{"CO-010", c.co010}, std::pair{"CO-033", c.co033}}) {
      const auto r = of(R, id);
      // id is a plain character pointer here, so one side is made a std::string to compare the
      // text and not the addresses. The search for the key tells a decision that was not written
      // from one written as null, false or empty, which is judged and reported as "nothing
      // recorded".
      if (c.decisions.find(id == std::string("CO-010") ? "faq_review" : "ai_review") == std::string::npos) {
        EXPECT_EQ(counts(r), "0/1") << id << " " << c.decisions;  // not written
        continue;
      }
      EXPECT_EQ(counts(r), "1/0") << c.decisions;
      EXPECT_EQ(r.needs, "your written decision (decisions.json)");
      // The brackets make the text after SITE a std::string first; SITE and ": " are both
      // character pointers and could not be added to each other.
      EXPECT_EQ(details(r), want.empty() ? "" : SITE + (": " + want)) << id << " " << c.decisions;
    }
  }
}

TEST(readingSite, KeyPageRobotsRules) {
  const std::string lead = "https://site.test/a: key page (one of the 5 most linked indexable pages): ";
  const std::string noarchive =
      "noarchive (Bing: kept out of Copilot answers and Microsoft's AI training; Google Search ignores it)";
  // Meta value and header are read together, without regard to case: noarchive in both is listed
  // once, and nosnippet comes before it wherever each was found. A header aimed at googlebot
  // counts too. Only a snippet length of 0 is reported, not 50, and a block for GPTBot is not,
  // while a block for every agent names the five search bots in a fixed order.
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
    // The setup captures the row by reference, which is fine because rule() runs it before
    // returning.
    const auto r = rule("CO-001", {.setup =
                                       [&](CrawlFixture& f) {
                                         f.setting("robots_txt", c.robots_txt);
                                         html(f, "https://site.test/a", {}, c.headers, c.meta);
                                       },
                                   .keys = {"https://site.test/a"}});
    EXPECT_EQ(counts(r), "1/0");
    EXPECT_EQ(details(r), c.want) << c.meta.value_or("(none)") << " | " << c.robots_txt;
  }
  // Without key pages there is nothing to judge, so the rule gives neither a judged nor an
  // unchecked page.
  EXPECT_EQ(counts(rule("CO-001", {})), "0/0");
}

TEST(readingSite, ConversationStartersAgainstQuestionQueries) {
  // Of the four queries only the first two are questions. "doesn't fit" must not pass for one
  // although it begins with the letters of "does".
  const Build gsc = [](CrawlFixture& f) {
    f.setting("source_gsc", "connected: 4 rows");
    for (const char* q : {"how to clean leather boots", "what's the best wax", "doesn't fit", "leather boots price"})
      f.source_row("gsc", "query_page", std::string(q) + "|https://site.test/a", R"({"impressions": 3})");
  };
  // Search Console is connected here but returned no question, which is expected to read just like
  // no connection at all.
  const Build no_question = [](CrawlFixture& f) {
    f.setting("source_gsc", "connected: 1 row");
    f.source_row("gsc", "query_page", "doesn't fit|https://site.test/a", R"({"impressions": 3})");
  };
  const std::string starter = "https://site.test/: conversation starter \"";
  const std::string none = "\" matches none of the question queries Search Console returned";
  // A starter matches when it shares two different words of four letters or more with one
  // question. "best wax, what a question" shares "best" and "what" with the second query and
  // passes, while "What about boots boots" gains nothing from saying "boots" twice. The judged
  // number counts starters, not pages, so three starters give "3/0". False and an empty list both
  // say there is no GPT, and a bare text is a form the rule cannot read.
  struct Case {
    std::string decisions;
    Build setup;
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
    const auto r = rule("CO-025", {.decisions = c.decisions, .setup = c.setup});
    EXPECT_EQ(counts(r), c.counts) << c.decisions;
    EXPECT_EQ(r.needs, c.needs) << c.decisions;
    EXPECT_EQ(details(r), c.details) << c.decisions;
  }
}

TEST(readingSite, AgentCheckoutAndGatedTemplates) {
  // Three of the five pages are gated, so TE-046 is expected to judge three. The product page
  // makes the site a shop, without which TE-044 would not apply. The page with a query string
  // shows that it still belongs to /news/, and /welcome that the folder is taken from the path and
  // not from the template name "home".
  rd::PageFactsMap shop;
  shop.put("https://site.test/", facts("home"));
  shop.put("https://site.test/news/a", facts("news", {}, {{"TE-046", "paywall words"}}));
  shop.put("https://site.test/news/b?x=1", facts("news", {}, {{"TE-046", "paywall words"}}));
  shop.put("https://site.test/p/1", facts("product", {"BreadcrumbList", "Product"}));
  shop.put("https://site.test/welcome", facts("home", {}, {{"TE-046", "paywall words"}}));
  // For agent checkout any dated text will do, however old, and each of UCP and ACP needs its own.
  // Gated templates may be a list of folders or an object with folders as keys. A bare text for
  // either decision is not checkable, which differs from null: that is judged as nothing recorded.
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
    const auto r = rule(c.id, {.decisions = c.decisions, .facts = shop});
    EXPECT_EQ(counts(r), c.counts) << c.decisions;
    EXPECT_EQ(details(r), c.details) << c.decisions;
  }
  // A root page's folder is two slashes; without a shop TE-044 does not apply, written or not.
  rd::PageFactsMap root;
  root.put("https://site.test/", facts("home", {}, {{"TE-046", "paywall words"}}));
  EXPECT_EQ(details(rule("TE-046", {.decisions = R"({"gated_templates": []})", .facts = root})),
            "https://site.test/: gated content in //, and no decision recorded for that template (decisions.json)");
  // No gated page at all leaves nothing to judge, even with the decision written.
  EXPECT_EQ(counts(rule("TE-046", {.decisions = R"({"gated_templates": []})"})), "0/0");
  // Compares just the 16 characters of "not applicable: ", so the reason after them may be
  // reworded without breaking the test.
  EXPECT_EQ(rule("TE-044", {.decisions = R"({"agent_checkout": {}})", .facts = root}).needs.substr(0, 16),
            "not applicable: ");
}

TEST(readingSite, VisualAnalyticsDecision) {
  // Builds pages p0 to p3, of which the last ones, as many as tagged says, carry an analytics
  // name. With 3 these are p1, p2 and p3: p1 says "HotJar" and the rest "clarity.ms", so a finding
  // shows that it takes both its URL and its name from the first tagged page.
  auto pages = [](int tagged, bool gtm) {
    rd::PageFactsMap V;
    for (int i = 0; i < 4; ++i) {
      std::vector<std::pair<std::string, std::string>> out;
      if (i >= 4 - tagged) out.emplace_back("IN-117", i == 4 - tagged ? "HotJar" : "clarity.ms");
      // The tag manager goes on p0 under a key of its own, so it can be present with or without an
      // analytics tag.
      if (gtm && i == 0) out.emplace_back("IN-117 tag manager", "tag manager");
      V.put("https://site.test/p" + std::to_string(i), facts("t", {}, out));
    }
    return V;
  };
  const std::string said_yes =
      "https://site.test/: the team uses visual analytics, and no page carries a known tag (Clarity, Hotjar, "
      "FullStory, Mouseflow, Smartlook, Lucky Orange) and no tag manager";
  // The value is JSON source, so texts carry their own quotes. Yes, on and true count as yes in
  // any case; other values, even "y" and the number 1, count as no. A no is contradicted by a tag
  // but not by a tag manager alone. A yes without any tag is a finding, unless a tag manager might
  // load one, which makes the rule not checkable.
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
    const auto r = rule("IN-117", {.decisions = "{\"visual_analytics\": " + c.value + "}", .facts = pages(c.tagged, c.gtm)});
    EXPECT_EQ(counts(r), c.counts) << c.value;
    EXPECT_EQ(details(r), c.details) << c.value;
  }
  const auto tm = rule("IN-117", {.decisions = R"({"visual_analytics": "yes"})", .facts = pages(0, true)});
  EXPECT_EQ(tm.needs,
            "the pages' scripts: a tag manager is installed, and tags it loads are not in the page source (check the "
            "tag manager)");
  // With no pages nothing is counted as judged, yet the finding is still made at the home page,
  // because a yes with no tag found needs no page to show it.
  const auto empty = rule("IN-117", {.decisions = R"({"visual_analytics": "yes"})"});
  EXPECT_EQ(counts(empty), "0/0");
  EXPECT_EQ(details(empty), said_yes);
}
