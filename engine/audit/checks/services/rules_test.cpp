// The rules over small crawls made for one edge each: the query rules'
// thresholds and texts, the embedding rules against exact similarities (a
// scripted embedder) and against the loopback model stand-in (answers of the
// wrong shape, prefixes, the recorded and off modes), the copy, brand,
// index, feed and entity rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "checks/services/after.h"
#include "checks/services/services.h"
#include "checks/services/testdata/site.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_reader/testdata/standin.h"

namespace {

namespace base = checks::base;
namespace sv = checks::services;
using core::Json;
using Results = std::map<std::string, base::CheckResult>;
using vekra_reader::Embedding;
using vekra_reader::Vector;

const std::string HOME = "https://ace.com/";
std::string at(const std::string& path) { return HOME + path; }

// An embedder answering from a function of the texts.
class Scripted : public sv::Embedder {
 public:
  using Answer = std::function<std::optional<std::vector<Embedding>>(const std::vector<std::string>&)>;
  Scripted(std::string model, Answer answer) : model_(std::move(model)), answer_(std::move(answer)) {}
  // It claims it can embed even when its answer function returns nothing. The embedding rules then
  // go past their first check, ask once for the key pages, and give up with the "(it did not
  // answer)" text instead of stopping earlier.
  bool can_embed() const override { return true; }
  std::string why_no_embed() const override { return "embeddings (none)"; }
  std::string embed_model() const override { return model_; }
  std::optional<std::vector<Embedding>> embed(const std::vector<std::string>& texts) override {
    // The texts are logged before the answer is worked out, so a request that gets no answer is
    // logged too.
    sent.push_back(texts);
    return answer_(texts);
  }
  // Static because the embedder is made inside the run and a test never holds it. The log
  // therefore outlives the object, and it is shared by every Scripted of the process until
  // scripted() clears it.
  inline static std::vector<std::vector<std::string>> sent;

 private:
  std::string model_;
  Answer answer_;
};

// The log is cleared when the factory is made, not when it is called, so after a run it holds the
// requests since the latest call of scripted(). The returned factory keeps its own copies of the
// answer and the model name. Whatever the answer itself captures by reference must still live
// while judge() runs.
sv::EmbedderFactory scripted(Scripted::Answer a, std::string model = "test-model") {
  Scripted::sent.clear();
  return [a, model] { return std::make_unique<Scripted>(model, a); };
}

// The default for tests that are not about embeddings: every request gets no answer, so TE-002B,
// TE-015 and TE-023 come out not checkable while the other rules run as usual. It does not clear
// the log of sent texts.
sv::EmbedderFactory none() {
  return [] { return std::make_unique<Scripted>("", [](const auto&) { return std::nullopt; }); };
}

// Runs the service rules on a finished crawl directory and gives each rule's resolved result by
// its id. The crawl is opened here, so the fixture must have written everything first, which
// Crawl::done() sees to. The results are stored by value and stay usable after the crawl is closed
// on return.
Results judge(const std::filesystem::path& dir, sv::EmbedderFactory f = none()) {
  base::Crawl c(dir);
  Results out;
  for (const auto& [id, v] : sv::run_with(c, std::move(f))) out[id] = base::resolve(v, id);
  return out;
}

// The details keep the order of the findings, so comparing the whole list also checks how a rule
// sorts them.
std::vector<std::string> details(const base::CheckResult& r) {
  std::vector<std::string> out;
  for (const auto& f : r.findings) out.push_back(f.detail);
  return out;
}

// Builds a page whose sections are h2 headings, each followed by one paragraph. A section with an
// empty heading gets its paragraph alone, and `extra` goes in after the last section, inside main.
// Nothing is escaped, so markup passed in stays markup.
std::string html(const std::string& title, const std::vector<std::pair<std::string, std::string>>& secs,
                 const std::string& extra = "") {
  std::string b;
  for (const auto& [h, t] : secs) b += (h.empty() ? "" : "<h2>" + h + "</h2>") + "<p>" + t + "</p>";
  return "<html><head><title>" + title + "</title></head><body><main>" + b + extra + "</main></body></html>";
}

struct Crawl {
  explicit Crawl(const std::string& name) : dir(vekra_test::fresh_dir(name)), f(dir, HOME) {}
  // Must stay declared before `f`: members are built in the order of their declaration, and the
  // fixture is made from this path.
  std::filesystem::path dir;
  vekra_test::CrawlFixture f;
  // Call it last, once all pages, settings and source rows are in. It finishes the fixture and
  // gives the directory that judge() opens.
  std::filesystem::path done() {
    f.finish();
    return dir;
  }
};

// ---- the query rules ----

TEST(ServicesQueries, QuestionsNeedTwentyImpressionsAndHalfTheirStems) {
  // The table pins two limits. A question counts from 20 impressions on (19 gives no judged page).
  // The headings must hold at least half of the stems, rounded down: 1 of 3 and 2 of 5 are enough,
  // 1 of 4 and 2 of 6 are not. A question of stop words alone has no stem to miss, so it is judged
  // and not flagged.
  struct Case {
    const char* name;
    std::string query;
    int64_t impressions;
    std::string heading;
    int64_t judged;
    bool flagged;
  } cases[] = {
      {"19 impressions", "how to fix a leak", 19, "Pipes", 0, false},
      {"20 impressions", "how to fix a leak", 20, "Pipes", 1, true},
      {"1 stem, 1 in the headings", "how alpha", 20, "Alpha", 1, false},
      {"3 stems, 1 in the headings", "how alpha bravo charlie", 20, "Alpha", 1, false},
      {"4 stems, 1 in the headings", "how alpha bravo charlie delta", 20, "Alpha", 1, true},
      {"5 stems, 2 in the headings", "how alpha bravo charlie delta echo", 20, "Alpha bravo", 1, false},
      {"6 stems, 2 in the headings", "how alpha bravo charlie delta echo foxtrot", 20, "Alpha bravo", 1, true},
      {"6 stems, 3 in the headings", "how alpha bravo charlie delta echo foxtrot", 20, "Alpha bravo charlie", 1, false},
      {"only stop words", "how do i do it", 50, "Pipes", 1, false},
      {"a heading outside ASCII holds a stem", "how to prune ros\u00e9s", 20, "Pruning ros\u00e9s", 1, false},
      {"a heading outside ASCII holds none", "how to prune ros\u00e9s", 20, "\u00c9pines", 1, true},
      {"not a question", "fix leak how", 50, "Pipes", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Crawl k("services-co009");
    // The paragraph shares no stem with any of the questions, so the heading alone decides each
    // case.
    k.f.page({.url = at("p/"), .body = html("P", {{c.heading, "nothing here"}})});
    k.f.source_gsc("gsc ok");
    k.f.gsc_query_page(c.query, at("p/"), c.impressions);
    const Results r = judge(k.done());
    EXPECT_EQ(r.at("CO-009").pages_judged, c.judged);
    EXPECT_EQ(r.at("CO-009").findings.size(), c.flagged ? 1u : 0u);
  }
  // A section that holds every stem clears the page; impressions are grouped.
  Crawl k("services-co009-section");
  // The heading "Pipes" holds none of the question's stems, so page a/ can be cleared only by the
  // text of its section. Page b/ has the same heading and a text without them, and is the one
  // flagged.
  k.f.page({.url = at("a/"), .body = html("A", {{"Pipes", "Fix the leak fast."}})});
  k.f.page({.url = at("b/"), .body = html("B", {{"Pipes", "Nothing."}})});
  k.f.source_gsc("gsc ok");
  k.f.gsc_query_page("how to fix a leak", at("a/"), 12345);
  k.f.gsc_query_page("how to fix leaks", at("b/"), 20);
  const Results r = judge(k.done());
  EXPECT_EQ(details(r.at("CO-009")),
            (std::vector<std::string>{"\"how to fix leaks\" (20 impressions) shows this page most, and no heading or "
                                      "section of the page asks or answers it"}));
  EXPECT_EQ(r.at("CO-009").needs, "Search Console question queries (gsc ok)");
}

// Covers which pages count as sharing a query, how their shares are worked out and written, and
// where the finding is put. Shares are of clicks when the query has any and of impressions
// otherwise: "garden hoses" has no clicks and is written in impressions.
TEST(ServicesQueries, SharedQueriesAndTheirShares) {
  Crawl k("services-co024");
  for (const char* p : {"a/", "b/", "c/", "d/"}) k.f.page({.url = at(p), .body = html(p, {{"H", "t"}})});
  k.f.page({.url = at("moved/"), .status = 301, .redirect_to = at("a/")});
  k.f.source_gsc("gsc ok");
  // 30 impressions: 25 and 3 are big (a tenth is 3), 2 is not.
  k.f.gsc_query_page("garden hoses", at("b/"), 25);
  // Exactly a tenth of the 30 impressions, so the limit includes its own value: a/ is listed with
  // 10%, while c/ with 2 impressions is left out of the count of pages.
  k.f.gsc_query_page("garden hoses", at("a/"), 3);
  k.f.gsc_query_page("garden hoses", at("c/"), 2);
  // 1 and 7 of 8 clicks: 12.5 is written 12, 87.5 is written 88.
  k.f.gsc_query_page("potting soil", at("c/"), 40, 1);
  // Of two equally near whole numbers the even one is written: 7 / 8 = 87.5 gives 88 and 1 / 8 =
  // 12.5 gives 12. This page has the most impressions of the query (45 of 105), which makes a
  // redirecting page its top page for CO-032 below.
  k.f.gsc_query_page("potting soil", at("moved/"), 45, 7);
  k.f.gsc_query_page("potting soil", at("gone/"), 20, 0);
  // A brand query (the host label "ace") is left out.
  k.f.gsc_query_page("ace garden hoses", at("a/"), 50);
  k.f.gsc_query_page("ace garden hoses", at("b/"), 50);
  const Results r = judge(k.done());
  const auto& co024 = r.at("CO-024");
  // Two and not three: the brand query is not judged at all, although its 100 impressions are
  // split evenly between two pages.
  EXPECT_EQ(co024.pages_judged, 2);
  ASSERT_EQ(co024.findings.size(), 2u);
  // The finding is put on the second page of the list, not on the leading one: here c/ after
  // moved/, and below a/ after b/. The findings themselves go by impressions, 105 for "potting
  // soil" before 30 for "garden hoses".
  EXPECT_EQ(co024.findings[0].url, at("c/"));
  EXPECT_EQ(co024.findings[0].detail,
            "\"potting soil\": 3 pages share its impressions (" + at("moved/") + " 88% of clicks, answers 301; " +
                at("c/") + " 12% of clicks; " + at("gone/") + " 0% of clicks, not in this crawl): one primary page per query");
  EXPECT_EQ(co024.findings[1].url, at("a/"));
  EXPECT_EQ(co024.findings[1].detail, "\"garden hoses\": 2 pages share its impressions (" + at("b/") +
                                          " 83% of impressions; " + at("a/") +
                                          " 10% of impressions): one primary page per query");
  // CO-032: the redirecting top page is flagged with the second text.
  EXPECT_EQ(details(r.at("CO-032")),
            (std::vector<std::string>{"\"potting soil\" (105 impressions) shows this page most, which is not "
                                      "indexable: assign the query an indexable page"}));
}

// The limit of 200 applies to the findings listed, while pages_judged still counts all 250
// queries.
TEST(ServicesQueries, AtMostTwoHundredFindingsOfAllQueries) {
  Crawl k("services-co024-cap");
  k.f.page({.url = at("a/"), .body = html("A", {{"H", "t"}})});
  k.f.page({.url = at("b/"), .body = html("B", {{"H", "t"}})});
  k.f.source_gsc("gsc ok");
  for (int i = 0; i < 250; ++i) {
    const std::string q = "query number " + std::to_string(i) + " words";
    // Impressions rise with i, so the last query added is the largest (349 on each page, 698 in
    // all). Cutting the list in the order of the rows, before sorting, would lose it.
    k.f.gsc_query_page(q, at("a/"), 100 + i);
    k.f.gsc_query_page(q, at("b/"), 100 + i);
  }
  const Results r = judge(k.done());
  EXPECT_EQ(r.at("CO-024").pages_judged, 250);
  ASSERT_EQ(r.at("CO-024").findings.size(), 200u);
  // The 24 characters are the whole quoted query: 22 for the words and 2 for the quotes. Finding
  // number 249 in front shows that the queries are sorted by impressions before the list is cut.
  EXPECT_EQ(r.at("CO-024").findings.front().detail.substr(0, 24), "\"query number 249 words\"");
}

// The rule picks the section holding the most terms of the page's top query and names the terms it
// lacks. For w/ the section "Widgets" holds two of three (widgets, price) and "Blue" holds one, so
// the first is the closest and "blue" is what it lacks.
TEST(ServicesQueries, KeyTermsOfTheTopQuery) {
  Crawl k("services-te013");
  // Ten characters longer than the 60 the rule writes, so the expected text below shows the cut.
  const std::string long_heading(70, 'x');
  k.f.page({.url = at("w/"), .body = html("W", {{"Widgets", "We sell widgets at a fair price."}, {"Blue", "Colours."}})});
  // A body without headings is still searched as one section, written as "(no heading)". Its
  // query, "widget widgets", is two forms of one term, and the finding names that term once.
  k.f.page({.url = at("n/"), .body = "<html><body><main><div>no sections</div></main></body></html>"});
  k.f.page({.url = at("l/"), .body = html("L", {{long_heading, "widget"}})});
  k.f.page({.url = at("q/"), .body = html("Q", {{"H", "t"}})});
  k.f.source_gsc("gsc ok");
  k.f.gsc_query_page("blue widgets price", at("w/"), 30);
  k.f.gsc_query_page("widget widgets", at("n/"), 30);
  k.f.gsc_query_page("widget gadget", at("l/"), 30);
  const Results r = judge(k.done());
  const auto& te013 = r.at("TE-013");
  EXPECT_EQ(te013.pages_judged, 3);
  // This is q/, the page with no row in Search Console. The other three are judged, and their
  // findings come in URL order (l/, n/, w/), not in the order the pages were added.
  EXPECT_EQ(te013.pages_not_checkable, 1);
  EXPECT_EQ(details(te013), (std::vector<std::string>{
                                "its top query \"widget gadget\": the closest section (" + std::string(60, 'x') +
                                    ") lacks gadget",
                                "its top query \"widget widgets\": the closest section (no heading) lacks widgets",
                                "its top query \"blue widgets price\": the closest section (Widgets) lacks blue",
                            }));
}

TEST(ServicesQueries, TheTopPageOfAQuestionBeyondTheKeyAndLandingPagesIsJudgedByItsHeadings) {
  // 22 pages without links: the key pages are the first 20 by URL. Of two
  // pages of equal impressions the question's landing page is the smaller
  // URL (p30, read whole), the page it shows most the first row's (p31,
  // whose headings alone are read: they do not ask the question, the text
  // of its section would answer it).
  Crawl k("services-co009-headings");
  for (int i = 0; i < 22; ++i)
    k.f.page({.url = at("p" + std::to_string(10 + i) + "/"), .body = html("P", {{"Other", "Fix the leak fast."}})});
  k.f.source_gsc("gsc ok");
  // The order of these two rows decides the case. With p30 first, p30 would be the page shown
  // most, and since it is read whole, its section text would answer the question and leave no
  // finding.
  k.f.gsc_query_page("how to fix a leak", at("p31/"), 30);
  k.f.gsc_query_page("how to fix a leak", at("p30/"), 30);
  const Results r = judge(k.done());
  EXPECT_EQ(r.at("CO-009").pages_judged, 1);
  ASSERT_EQ(r.at("CO-009").findings.size(), 1u);
  EXPECT_EQ(r.at("CO-009").findings[0].url, at("p31/"));
}

// Checks that findings of pages judged by their headings alone come out by the impressions of
// their questions, not by page. Each question's two rows are added up: 180 for the soil question,
// 120 for the watering one and 60 for the pruning one.
TEST(ServicesQueries, QuestionsOfPagesReadByTheirHeadingsKeepTheOrderOfImpressions) {
  // 20 key pages (p10 to p29) and two beyond them, judged by their headings
  // alone: p40 asks one of its two questions, p41 none of its one; a
  // question shown most by a page outside the crawl counts as judged.
  Crawl k("services-co009-order");
  for (int i = 0; i < 20; ++i)
    k.f.page({.url = at("p" + std::to_string(10 + i) + "/"), .body = html("P", {{"Other", "Nothing."}})});
  k.f.page({.url = at("p40/"), .body = html("A", {{"Prune roses", "Water tulips daily."}, {"Feeding", "Soon."}})});
  k.f.page({.url = at("p41/"), .body = html("B", {{"Bulbs", "Good soil suits tulips."}})});
  k.f.source_gsc("gsc ok");
  // Each question's landing page, read whole, is the smaller URL of two of
  // equal impressions; the page it shows most is the first row's.
  k.f.gsc_query_page("how to prune roses", at("p40/"), 30);
  // No page is crawled at a/1, a/2 or a/3. They are there because they sort before p40 and p41 and
  // so become the landing pages, which keeps p40 and p41 from being read whole. Without them the
  // text "Water tulips daily." would clear p40.
  k.f.gsc_query_page("how to prune roses", at("a/1"), 30);
  k.f.gsc_query_page("how to water tulips daily", at("p40/"), 60);
  k.f.gsc_query_page("how to water tulips daily", at("a/2"), 60);
  k.f.gsc_query_page("what soil suits tulips", at("p41/"), 90);
  k.f.gsc_query_page("what soil suits tulips", at("a/3"), 90);
  k.f.gsc_query_page("why plant bulbs", "https://other.test/bulbs", 200);
  const Results r = judge(k.done());
  // The four questions, including the one shown by the page outside the crawl: it is judged but
  // gives no finding, since the list below holds only p41 and p40.
  EXPECT_EQ(r.at("CO-009").pages_judged, 4);
  std::vector<std::string> urls;
  for (const auto& f : r.at("CO-009").findings) urls.push_back(f.url);
  // p41 comes before p40 because 180 impressions outrank 120, against the URL order. p40 is listed
  // once: its heading "Prune roses" asks the other question.
  EXPECT_EQ(urls, (std::vector<std::string>{at("p41/"), at("p40/")}));
  EXPECT_EQ(details(r.at("CO-009"))[1],
            "\"how to water tulips daily\" (120 impressions) shows this page most, and no heading or section of the "
            "page asks or answers it");
}

// ---- the embedding rules ----

// A crawl of n key pages with text, each page with two sections and a top
// query, in ascending URL order (no links between them).
std::filesystem::path meaning_crawl(const std::string& name, int n, bool queries = true) {
  Crawl k(name);
  for (int i = 0; i < n; ++i) {
    // Numbering from 10 keeps two digits, so URL order is the order of i and the embedding at
    // index i belongs to page i. Counting from 0 would put p10/ before p2/ and mix them up once
    // there are more than ten pages.
    const std::string p = "p" + std::to_string(10 + i) + "/";
    k.f.page({.url = at(p), .body = html("Page " + std::to_string(i), {{"First", "alpha text"}, {"Second", "beta text"}})});
    if (queries) k.f.gsc_query_page("query for page " + std::to_string(i), at(p), 30);
  }
  if (queries) k.f.source_gsc("gsc ok");
  return k.done();
}

// Pages of exact similarities: 17/20 = 0.85 and 19/20 = 0.95 with e0.
const Vector E0 = {1, 0, 0, 0, 0, 0, 0, 0};
// The squares add up to 289 + 100 + 9 + 1 + 1 = 400, so the length is exactly 20 and the cosine
// with E0 is 17 / 20. The whole-number length keeps a rounded square root from pushing the value
// off the limit being tested.
const Vector AT_085 = {17, 10, 3, 1, 1, 0, 0, 0};
const Vector AT_095 = {19, 0, 0, 0, 0, 6, 1, 1};  // 361 + 36 + 3 = 400
// At a right angle to E0, so the similarity is 0 and neither rule reports the pair.
const Vector APART = {0, 0, 0, 0, 0, 0, 0, 1};

// TE-015 takes pairs from CLOSE up to but not including SIMILAR, and TE-023 takes them from
// SIMILAR on, so one pair never appears in both. With two pages there is a single pair, and with
// fewer than five the off-topic step does not run, so the TE-023 count here is near duplicates
// alone.
TEST(ServicesMeaning, PairsAtTheThresholds) {
  struct Case {
    const char* name;
    Vector second;
    size_t te015, te023;
  } cases[] = {{"exactly CLOSE", AT_085, 1, 0}, {"exactly SIMILAR", AT_095, 0, 1}, {"apart", APART, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = meaning_crawl("services-pairs", 2, false);
    // The crawl has no queries, so the single request expected is the one for the two page texts.
    // Any other number of texts gets no answer, which would make the rules not checkable and fail
    // the count of judged pages below.
    const Results r = judge(dir, scripted([&](const auto& texts) {
      if (texts.size() != 2) return std::optional<std::vector<Embedding>>();
      return std::optional<std::vector<Embedding>>({E0, c.second});
    }));
    EXPECT_EQ(r.at("TE-015").findings.size(), c.te015);
    EXPECT_EQ(r.at("TE-023").findings.size(), c.te023);
    EXPECT_EQ(r.at("TE-015").pages_judged, 2);
    EXPECT_EQ(r.at("TE-015").needs, "embeddings of 2 key pages (test-model)");
    if (c.te015) {
      // A pair is reported once, on its first page in URL order (p10), and the text names the
      // second. The model's name is part of the text because the similarity depends on it.
      EXPECT_EQ(r.at("TE-015").findings[0].detail,
                "close in meaning to " + at("p11/") + " (0.85 with test-model), and neither links to the other in its text");
    }
    if (c.te023) {
      EXPECT_EQ(r.at("TE-023").findings[0].detail, "near duplicate of " + at("p11/") + " (0.95 with test-model)");
    }
  }
}

// Five is the smallest number of pages for which the off-topic step runs, and at that size it
// looks at one page: 5 / 20 is 0 in whole numbers, raised to 1.
TEST(ServicesMeaning, TheOffTopicPageOfFive) {
  // Four pages along e0 and one at angle theta: at 90 degrees it lies far
  // below the typical page (0.24 against a median of 0.97), at cos 0.9 not.
  struct Case {
    const char* name;
    double cos;
    bool found;
  } cases[] = {{"far", 0.0, true}, {"near", 0.9, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = meaning_crawl("services-offtopic", 5, false);
    const Results r = judge(dir, scripted([&](const auto& texts) {
      std::vector<Embedding> e(4, Vector{1, 0, 0, 0});
      // Small tilts keep the four pages from being one and the same vector while leaving them
      // almost parallel. The mean in the "far" case is about (0.8, 0.2, 0.004, 0.008), of length
      // 0.825, which gives 0.8 / 0.825 = 0.97 for these pages and 0.2 / 0.825 = 0.24 for the
      // fifth.
      for (size_t i = 0; i < 4; ++i) std::get<Vector>(e[i])[2 + (i % 2)] = 0.01 * static_cast<double>(i);
      // A vector of length 1 whose cosine with the first axis is exactly the case's value. At 0.9
      // the fifth page still has about 0.93 with the mean, too near the median to be reported.
      e.push_back(Vector{c.cos, std::sqrt(1 - c.cos * c.cos), 0, 0});
      if (texts.size() != 5) return std::optional<std::vector<Embedding>>();
      return std::optional<std::vector<Embedding>>(e);
    }));
    // Filtered by the start of the text because TE-023 also holds the near duplicates: the four
    // almost parallel pages make six such pairs.
    std::vector<std::string> off;
    for (const auto& f : r.at("TE-023").findings)
      if (f.detail.starts_with("furthest")) off.push_back(f.url + " " + f.detail);
    if (c.found)
      EXPECT_EQ(off, (std::vector<std::string>{at("p14/") + " furthest of the key pages from the site's average "
                                                             "meaning (0.24 with test-model): on topic?"}));
    else
      EXPECT_TRUE(off.empty());
    EXPECT_EQ(r.at("TE-023").pages_judged, 5);
  }
}

TEST(ServicesMeaning, TopQueryAgainstTheSections) {
  // The query along e0; sections at 12/25 = 0.48 and at exactly 0.5.
  const Vector AT_048 = {12, 21, 6, 2};
  // Of length 2, so its first part gives exactly 1 / 2 with the query. A best section at this
  // value is not reported, since the rule flags only what lies below its limit, while 0.48 is
  // flagged.
  const Vector AT_050 = {1, 1, 1, 1};
  struct Case {
    const char* name;
    std::vector<Embedding> answer;  // for the query and the two sections
    int64_t judged;
    size_t findings;
  } cases[] = {
      {"best 0.48", {Vector{1, 0, 0, 0}, AT_048, Vector{0, 0, 0, 1}}, 1, 1},
      {"best 0.5", {Vector{1, 0, 0, 0}, AT_048, AT_050}, 1, 0},
      {"the query alone", {Vector{1, 0, 0, 0}}, 0, 0},
      {"ragged", {Vector{1, 0, 0, 0}, AT_048, Vector{1, 0}}, 0, 0},
  };
  // One page makes two requests: its own text, then its top query with its two sections. An answer
  // to the second that does not hold three vectors of one length leaves the page unjudged, which
  // is why judged and not checkable add up to 1 in each case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = meaning_crawl("services-te002b", 1);
    const Results r = judge(dir, scripted([&](const auto& texts) -> std::optional<std::vector<Embedding>> {
      // The number of texts tells the requests apart: one is the page, three are the query and its
      // sections. If the page request got the case's answer, the wrong shapes would end all three
      // rules before TE-002B reached the query.
      if (texts.size() == 1) return std::vector<Embedding>{Vector{1, 0, 0, 0}};  // the page itself
      return c.answer;
    }));
    const auto& te = r.at("TE-002B");
    EXPECT_EQ(te.pages_judged, c.judged);
    EXPECT_EQ(te.pages_not_checkable, 1 - c.judged);
    ASSERT_EQ(te.findings.size(), c.findings);
    if (c.findings) {
      EXPECT_EQ(te.findings[0].detail, "no section close in meaning to its top query \"query for page 0\" (best 0.48 with test-model)");
    }
    EXPECT_EQ(te.needs, "Search Console top queries + embeddings (test-model)");
  }
  // What was sent: the page text once, then the query and each section.
  ASSERT_EQ(Scripted::sent.size(), 2u);
  // The log holds the last case alone, as each call of scripted() clears it. The order matters:
  // the rule reads index 0 as the query and the rest as sections. This model name has no prefixes,
  // so the texts go out as they are, each heading joined to its text by a space.
  EXPECT_EQ(Scripted::sent[1], (std::vector<std::string>{"query for page 0", "First alpha text", "Second beta text"}));
}

// The reader module against the loopback model stand-in.
class StandInRun : public ::testing::Test {
 protected:
  Results judge_with(const std::filesystem::path& dir, const Json& scenario, const std::string& reader = "local") {
    standin_ = std::make_unique<vekra_reader_test::ModelStandIn>(scenario);
    setup_ = std::make_unique<vekra_reader::Setup>(vekra_reader::setup({}, stop_));
    setup_->OLLAMA = setup_->ANTHROPIC = standin_->base();
    // No secret is found under any name, so a run does not depend on keys kept on the machine.
    setup_->secret = [](const std::string&) { return std::optional<std::string>(); };
    vekra_reader::ReaderEnv env{.reader = reader, .reader_model = std::nullopt, .embed_model = std::nullopt};
    return judge(dir, [this, env] { return sv::reader_embedder(*setup_, env); });
  }
  static Json tags(const std::string& model) {
    return Json::array({Json{{"body", Json{{"models", Json::array({Json{{"name", model}, {"size", 1000}}})}}}}});
  }
  // A scripted answer of n vectors of `len` numbers: vector i has 1.0 at place i % len and 0.1
  // elsewhere. The vector at `short_at` is one number shorter, and the default leaves all of them
  // whole. For example vectors(20, 3, 7) has {0.1, 1.0} at index 7 among vectors of three.
  static Json vectors(size_t n, size_t len = 3, size_t short_at = SIZE_MAX) {
    Json e = Json::array();
    for (size_t i = 0; i < n; ++i) {
      Json v = Json::array();
      for (size_t k = 0; k < (i == short_at ? len - 1 : len); ++k) v.push_back(k == i % len ? 1.0 : 0.1);
      e.push_back(v);
    }
    return Json{{"body", Json{{"embeddings", e}}}};
  }
  std::vector<vekra_test::farm::RecordedRequest> embeds() const { return standin_->requests("/api/embed"); }

  vekra_reader::Stop stop_;
  std::unique_ptr<vekra_reader_test::ModelStandIn> standin_;
  std::unique_ptr<vekra_reader::Setup> setup_;
};

TEST_F(StandInRun, AnswersOfTheWrongShapeAreNoAnswer) {
  const auto dir = meaning_crawl("services-standin", 20);
  struct Case {
    const char* name;
    Json first;
  } cases[] = {{"19 embeddings for 20 pages", vectors(19)}, {"ragged vectors", vectors(20, 3, 7)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Results r = judge_with(dir, Json{{"/api/tags", tags("nomic-embed-text:v1.5")}, {"/api/embed", Json::array({c.first})}});
    for (const char* id : {"TE-002B", "TE-015", "TE-023"}) {
      // The 1 stands for the rule as a whole, not for pages: the embedding step ends before it has
      // judged any of the 20.
      EXPECT_EQ(r.at(id).pages_not_checkable, 1) << id;
      EXPECT_TRUE(r.at(id).needs.ends_with(" (it did not answer)")) << id << ": " << r.at(id).needs;
    }
    // One request, the one for the pages: after a bad answer to it the step stops and does not go
    // on to the queries.
    EXPECT_EQ(embeds().size(), 1u);
  }
  // A good page answer, then the query's vector alone for every page.
  const Results r = judge_with(dir, Json{{"/api/tags", tags("nomic-embed-text:v1.5")},
                                         {"/api/embed", Json::array({vectors(20), vectors(1)})}});
  // The rules that compare pages need only the first answer, so they stand when the later ones are
  // of no use. TE-002B then judges none of its pages and counts all 20 as not checkable, instead
  // of giving up as a whole.
  EXPECT_EQ(r.at("TE-015").pages_judged, 20);
  EXPECT_EQ(r.at("TE-002B").pages_judged, 0);
  EXPECT_EQ(r.at("TE-002B").pages_not_checkable, 20);
  // One page request, with the nomic prefixes.
  const auto sent = embeds();
  ASSERT_EQ(sent.size(), 21u);
  // The first request holds all the page texts at once. The 20 after it are one for each page's
  // top query, together with that page's sections.
  const Json first = core::json::parse(sent[0].body);
  EXPECT_EQ(first["input"].size(), 20u);
  EXPECT_EQ(first["model"], "nomic-embed-text:v1.5");
  EXPECT_TRUE(first["input"][0].get<std::string>().starts_with("clustering: "));
  const Json second = core::json::parse(sent[1].body);
  EXPECT_EQ(second["input"][0], "search_query: query for page 0");
  EXPECT_EQ(second["input"][1], "search_document: First alpha text");
}

// For this model the page texts and the sections go out bare and the query alone gets an
// instruction. A prefix on the wrong kind of text would still give well-formed vectors, so what
// was sent is checked and not the results.
TEST_F(StandInRun, MxbaiPrefixesTheQueryOnly) {
  const auto dir = meaning_crawl("services-mxbai", 2);
  judge_with(dir, Json{{"/api/tags", tags("mxbai-embed-large")}, {"/api/embed", Json::array({vectors(2), vectors(3)})}});
  const auto sent = embeds();
  // One request for the two pages and one for each of their two queries. The second scripted
  // answer has three vectors because each query goes with two sections.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_FALSE(core::json::parse(sent[0].body)["input"][0].get<std::string>().starts_with("clustering"));
  const Json q = core::json::parse(sent[1].body);
  EXPECT_EQ(q["input"][0], "Represent this sentence for searching relevant passages: query for page 0");
  EXPECT_EQ(q["input"][1], "First alpha text");
}

TEST_F(StandInRun, RecordedAndOffModes) {
  const auto dir = meaning_crawl("services-modes", 3);
  const auto recorded = vekra_test::fresh_dir("services-recorded");
  // This mode judges by word counts and not by vectors. Such answers are checked for their number
  // and for being of one form, not for length, and they carry all three rules: every one of the 3
  // pages is judged against its query.
  Results r = judge_with(dir, Json::object(), "recorded:" + recorded.string());
  EXPECT_EQ(r.at("TE-015").needs, "embeddings of 3 key pages (word counts)");
  EXPECT_EQ(r.at("TE-002B").pages_judged, 3);
  r = judge_with(dir, Json::object(), "off");
  for (const char* id : {"TE-002B", "TE-015", "TE-023"})
    EXPECT_EQ(r.at(id).needs, "embeddings (AI review was not run on this crawl)") << id;
  EXPECT_TRUE(embeds().empty());
}

// ---- the DataForSEO rules ----

Json copy(int shared, bool links_back, bool fetched = true) {
  // A stored copy with neither noindex nor a canonical. Its address ends in the number of shared
  // sentences, so the expected texts show which row each finding comes from.
  return Json{{"url", "https://copy.test/" + std::to_string(shared)}, {"fetched", fetched}, {"shared", shared},
              {"noindex", false}, {"canonical", ""}, {"links_back", links_back}};
}

// A copy shares at least half of the page's sentences, rounded up (5 of 10, 2 of 3, 4 of 7), and
// is reported whether or not it links back. Below that, an excerpt is reported, with the severity
// "review", only when it has no link back. One sentence shared of one is an excerpt, not a copy.
// The row with 9 of 10 is passed over because it was not fetched.
TEST(ServicesDataForSeo, CopiesByShareOfSentences) {
  struct Case {
    const char* name;
    Json row;
    std::vector<std::pair<std::string, std::optional<std::string>>> want;  // detail, own severity
  } cases[] = {
      {"10 sentences",
       {{"sentences", 10},
        {"copies", Json::array({copy(1, false), copy(3, false), copy(3, true), copy(5, true), copy(5, false),
                                copy(9, false, false)})}},
       {{"an excerpt at https://copy.test/3 (3 of the page's 10 sentences) has no link back, no noindex and no "
         "canonical to this page",
         "review"},
        {"a copy at https://copy.test/5 (5 of the page's 10 sentences) has neither noindex nor a canonical to this page",
         std::nullopt},
        {"a copy at https://copy.test/5 (5 of the page's 10 sentences) has neither noindex nor a canonical to this "
         "page, and no link back",
         std::nullopt}}},
      {"3 sentences",
       {{"sentences", 3}, {"copies", Json::array({copy(2, true)})}},
       {{"a copy at https://copy.test/2 (2 of the page's 3 sentences) has neither noindex nor a canonical to this page",
         std::nullopt}}},
      {"1 sentence",
       {{"sentences", 1}, {"copies", Json::array({copy(1, false)})}},
       {{"an excerpt at https://copy.test/1 (1 of the page's 1 sentences) has no link back, no noindex and no "
         "canonical to this page",
         "review"}}},
      {"7 sentences need 4", {{"sentences", 7}, {"copies", Json::array({copy(3, true)})}}, {}},
      {"no sentence count",
       {{"copies", Json::array({copy(2, true), copy(1, false)})}},
       {{"a copy at https://copy.test/2 (2 of the page's ? sentences) has neither noindex nor a canonical to this page",
         std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Crawl k("services-du010");
    k.f.page({.url = at("k/"), .body = html("K", {{"H", "t"}})});
    k.f.setting("source_dataforseo", "Ace, 1 key page");
    k.f.source_row("dataforseo", "copies", at("k/"), c.row.dump());
    const Results r = judge(k.done());
    const auto& du = r.at("DU-010");
    EXPECT_EQ(du.pages_judged, 1);
    ASSERT_EQ(du.findings.size(), c.want.size());
    // Findings follow the order of the stored copies, so they are compared by index. An expected
    // severity of nullopt means that the finding carries none of its own.
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(du.findings[i].detail, c.want[i].first);
      EXPECT_EQ(du.findings[i].severity, c.want[i].second);
    }
    EXPECT_EQ(du.needs, "DataForSEO phrase searches for each key page, then each copy read once (a full copy repeats "
                        "50% or more of its sentences)");
  }
}

// The listing's host must be the site's own or end in it after a dot. "space.com" ends in the
// letters "ace.com" and "ace.com.evil.test" begins with them, and neither is the site.
TEST(ServicesDataForSeo, ListingOfTheSiteByHostNotBySubstring) {
  struct Case {
    const char* name;
    std::string url, domain;
    bool matched;
  } cases[] = {{"another site that ends in the name", "https://space.com/", "space.com", false},
               {"the site", "https://www.ace.com/", "", true},
               {"a sub-domain", "https://shop.ace.com/", "", true},
               {"by its domain", "", "ace.com", true},
               {"a domain that only holds the name", "", "ace.com.evil.test", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Crawl k("services-te001");
    k.f.page({.url = HOME,
              .body = html("Ace", {{"H", "t"}},
                           "<script type=\"application/ld+json\">{\"@type\": \"Organization\", \"name\": \"Ace\", "
                           "\"telephone\": \"555 123 4567\", \"address\": \"1 Main Street\"}</script>")});
    k.f.setting("source_dataforseo", "Ace, 1 key page");
    // The phone numbers differ in their last digit, so a listing taken as the site's yields a
    // finding that proves the match. The address, "1 Main Street" against "1 Main St, Town", is
    // not reported: the short form and the added town count as agreeing.
    k.f.source_row("dataforseo", "business", "Ace|0",
                   Json{{"url", c.url}, {"domain", c.domain}, {"phone", "+1 (555) 123-4568"}, {"address", "1 Main St, Town"}}.dump());
    const Results r = judge(k.done());
    const auto& te = r.at("TE-001");
    EXPECT_EQ(te.pages_judged, c.matched ? 1 : 0);
    if (c.matched) {
      EXPECT_EQ(details(te), (std::vector<std::string>{"brand facts disagree: phone: the site says 555 123 4567, "
                                                       "Google Business Profile +1 (555) 123-4568"}));
    } else {
      EXPECT_EQ(te.needs, "the Organization markup of the home page + Google Business Profile (DataForSEO): no listing "
                          "with this site's website found by the brand name");
    }
  }
}

// The key pages are the twenty indexable pages with the most inlinks, ties
// in ascending URL order: page pK has K / 2 inlinks, so the pairs tie.
TEST(ServicesDataForSeo, KeyPagesByInlinksThenUrl) {
  Crawl k("services-key-pages");
  // The leading zero makes URL order the same as number order, which the ties depend on.
  auto page_at = [](int i) { return at("p" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "/"); };
  k.f.page({.url = HOME, .body = html("Ace", {{"H", "t"}})});
  for (int j = 0; j < 25; ++j) {
    std::vector<std::string> links;
    // Page t is linked from the pages 0 to t / 2 - 1, which gives it t / 2 inlinks and no link
    // from itself. p24 gets 12, p22 and p23 get 11 each, and so on down.
    for (int t = 0; t < 25; ++t)
      if (j < t / 2) links.push_back(page_at(t));
    k.f.page({.url = page_at(j), .body = html("Page", {{"H", "t"}}), .links = links});
    // Each page is stored as not found, so each key page gives a finding and the list of findings
    // shows which pages were chosen and in what order.
    k.f.source_row("dataforseo", "index_google", page_at(j), R"({"found": false})");
  }
  k.f.setting("source_dataforseo", "Ace, 20 key pages");
  const Results r = judge(k.done());
  std::vector<std::string> got, want = {page_at(24)};
  for (int pair = 11; pair >= 3; --pair) {
    want.push_back(page_at(2 * pair));
    want.push_back(page_at(2 * pair + 1));
  }
  // p24 and the nine pairs from p22 and p23 down to p06 and p07 make 19 pages. p04 and p05 tie
  // with 2 inlinks for the last place, and the smaller URL takes it.
  want.push_back(page_at(4));
  for (const auto& f : r.at("TE-014B").findings) got.push_back(f.url);
  EXPECT_EQ(got, want);
  EXPECT_EQ(r.at("TE-014B").pages_judged, 20);
}

TEST(ServicesDataForSeo, KnowledgeGraphWithoutAStoredSearch) {
  // A search or a panel of nullopt is a row that is not stored at all. A stored panel is enough to
  // judge the rule even without a search row, while a search without a panel must say that it was
  // answered.
  struct Case {
    const char* name;
    std::optional<std::string> search, panel;
    int64_t judged;
    std::string needs;
    std::vector<std::string> details;
  } cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, 0,
       "Google brand search (DataForSEO): no brand search is stored for this crawl", {}},
      {"an answered search without a panel", R"({"answered": true})", std::nullopt, 1, "Google brand search (DataForSEO)",
       {"the brand search shows no Knowledge Graph panel"}},
      {"an unanswered search", R"({"answered": false, "error": ""})", std::nullopt, 0,
       "Google brand search (not answered: no answer)", {}},
      {"a panel linking to www. and the site", std::nullopt, R"({"title": "Ace", "url": "https://www.ace.com/"})", 1,
       "Google brand search (DataForSEO)", {}},
      {"a panel without links", R"({"answered": true})", R"({"title": "Ace"})", 1, "Google brand search (DataForSEO)",
       {"the Knowledge Graph panel \"Ace\" links to no website"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Crawl k("services-te005b");
    k.f.page({.url = HOME, .body = html("Ace", {{"H", "t"}})});
    k.f.setting("source_dataforseo", "Ace, 1 key page");
    // Stored in every case, so "nothing stored" means no brand search and no panel, not a crawl
    // without any DataForSEO rows.
    k.f.source_row("dataforseo", "copies", HOME, R"({"failed": "no answer"})");
    if (c.search) k.f.source_row("dataforseo", "brand_search", "Ace", *c.search);
    if (c.panel) k.f.source_row("dataforseo", "knowledge_graph", "Ace", *c.panel);
    const Results r = judge(k.done());
    EXPECT_EQ(r.at("TE-005B").pages_judged, c.judged);
    EXPECT_EQ(r.at("TE-005B").needs, c.needs);
    EXPECT_EQ(details(r.at("TE-005B")), c.details);
  }
}

// ---- the feed ----

TEST(ServicesFeed, PricesAndTrackingParameters) {
  // The price is cut at its first blank before it is read: "19.99 USD" gives 19.99, while "USD
  // 24.00" leaves "USD", which is no amount, so no price is compared. "1.299,00" is read as
  // 1299.00.
  struct Case {
    const char* name;
    std::string link, price;
    std::vector<std::string> details;
    int64_t judged;
  } cases[] = {
      {"the amount, a blank, the currency", at("p/"), "19.99 USD", {}, 1},
      {"the currency first gives no amount", at("p/"), "USD 24.00", {}, 1},
      {"a price not on the page", at("p/"), "1.299,00 EUR", {"feed price 1299.00 is not on the page"}, 1},
      {"tracking parameters and a fragment", at("p/?utm_source=x&GCLID=2#top"), "19.99", {}, 1},
      {"another parameter stays", at("p/?colour=red&utm_medium=y"), "19.99", {}, 1},
      {"a parameter that only looks like tracking", at("p/?utm_=1"), "19.99", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Crawl k("services-feed");
    const std::string body = html("Garden hose", {{"Hose", "Only 19.99 today."}});
    k.f.page({.url = at("p/"), .body = body});
    // The landing page of the link with colour=red: utm_medium is dropped and colour stays. In the
    // last case "utm_" is not taken for a tracking parameter and stays too, so the link leads to
    // no crawled page and the record is not judged.
    k.f.page({.url = at("p/?colour=red"), .body = body});
    k.f.setting("source_feed", "feed: 1 products");
    // The feed's title is the page's own title, so a finding here can come from the price alone.
    k.f.source_row("feed", "item", c.link, Json{{"title", "Garden hose"}, {"price", c.price}}.dump());
    const Results r = judge(k.done());
    EXPECT_EQ(r.at("TE-007B").pages_judged, c.judged);
    EXPECT_EQ(details(r.at("TE-007B")), c.details);
  }
}

// The price a landing page shows in its text, in any script's digits,
// within mostly ASCII text and within text mostly outside ASCII.
TEST(ServicesFeed, PricesInTheVisibleText) {
  // The texts lie on both sides of the limit in each_number(), one byte of 0xC0 or above in eight.
  // The four Arabic-Indic digits in the long ASCII text (4 * 8 = 32, against some 70 bytes) are
  // found by the anchored tries. The Cyrillic text has 7 such bytes in 21, so it is searched
  // whole. "SKU19.99" shows that an amount may follow a letter directly.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> details;
  } cases[] = {
      {"ASCII digits after a word", "A long garden hose, SKU19.99, for the whole lawn and the beds.", {}},
      {"after a currency sign", "A long garden hose for the whole lawn and the beds, now \u20ac19.99 only.", {}},
      {"Arabic-Indic digits in ASCII text",
       "A long garden hose for the whole lawn and the beds, now \u0661\u0669.\u0669\u0669 only.",
       {}},
      {"ASCII digits in Cyrillic text", "\u0426\u0435\u043d\u0430 19.99 \u0440\u0443\u0431", {}},
      {"Arabic-Indic digits in Arabic text", "\u0627\u0644\u0633\u0639\u0631 \u0661\u0669.\u0669\u0669", {}},
      {"another amount",
       "A long garden hose for the whole lawn and the beds, now 18.99 only.",
       {"feed price 19.99 is not on the page"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Crawl k("services-feed-text");
    k.f.page({.url = at("p/"), .body = html("Garden hose", {{"Hose", c.text}})});
    k.f.setting("source_feed", "feed: 1 products");
    k.f.source_row("feed", "item", at("p/"), Json{{"title", "Garden hose"}, {"price", "19.99"}}.dump());
    const Results r = judge(k.done());
    EXPECT_EQ(r.at("TE-007B").pages_judged, 1);
    EXPECT_EQ(details(r.at("TE-007B")), c.details);
  }
}

// The prices and the stock a landing page states only in its offer markup
// (JSON-LD members or microdata): each form is read, and a page without
// one states no price.
TEST(ServicesFeed, PricesAndStockInOfferMarkup) {
  // The visible text holds no number, so a price can be found only in the markup. The page with
  // "cost" holds none of the OFFER_WORDS, so both searches are skipped and its price counts as
  // missing.
  struct Case {
    const char* name;
    std::string markup;
    std::vector<std::string> details;
  } cases[] = {
      {"a JSON price", R"(<script type="application/ld+json">{"price": "19.99"}</script>)", {}},
      {"a JSON low price as a number", R"(<script type="application/ld+json">{"lowPrice": 19.99}</script>)", {}},
      {"a JSON high price", R"(<script type="application/ld+json">{"highPrice" : "19.99"}</script>)", {}},
      {"a microdata price", R"(<span itemprop="price" content="19.99"></span>)", {}},
      {"a microdata low price in single quotes", R"(<span itemprop='lowPrice' class=x content='19.99'></span>)", {}},
      {"a price under another name",
       R"(<script type="application/ld+json">{"cost": "19.99"}</script>)",
       {"feed price 19.99 is not on the page"}},
      {"JSON stock against the feed's",
       R"(<script type="application/ld+json">{"price": "19.99", "availability": "https://schema.org/InStock"}</script>)",
       {"the feed says out of stock, the page's offer markup says in stock"}},
      {"microdata stock against the feed's",
       R"(<span itemprop="price" content="19.99"></span><link itemprop="availability" href="https://schema.org/InStock">)",
       {"the feed says out of stock, the page's offer markup says in stock"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Crawl k("services-feed-markup");
    k.f.page({.url = at("p/"), .body = html("Garden hose", {{"Hose", "A long hose."}}, c.markup)});
    k.f.setting("source_feed", "feed: 1 products");
    // The feed says "out of stock" in every case, but the stock is reported only where the markup
    // states InStock and no other state. Pages whose markup is silent on stock give no finding
    // about it.
    k.f.source_row("feed", "item", at("p/"),
                   Json{{"title", "Garden hose"}, {"price", "19.99"}, {"availability", "out of stock"}}.dump());
    const Results r = judge(k.done());
    EXPECT_EQ(r.at("TE-007B").pages_judged, 1);
    EXPECT_EQ(details(r.at("TE-007B")), c.details);
  }
}

}  // namespace

// The landing pages' table gives back each page's last Shown, whatever the
// order the pages were put in, and nothing for a page never put.
TEST(ServicesShownPages, GivesEachPageItsLastShownInAnyOrder) {
  const auto dir = vekra_test::fresh_dir("services-shown-pages");
  std::vector<std::string> urls;
  {
    // The fixture lives in its own block, so it is finished and gone before the crawl is opened on
    // the same directory.
    vekra_test::CrawlFixture f(dir, "https://shop.test/");
    for (int i = 0; i < 6; ++i) {
      urls.push_back("https://shop.test/p" + std::to_string(i));
      f.page({.url = urls.back(), .body = "<html><body><p>x</p></body></html>"});
    }
    f.finish();
  }
  base::Crawl c(dir);
  auto shown = [](std::vector<double> amounts, bool in_stock, bool limit) {
    sv::Shown s;
    s.amounts = std::move(amounts);
    s.in_stock_only = in_stock;
    s.limit = limit;
    return s;
  };
  // The numbers of amounts differ, and one page has none. All pages share one list of amounts and
  // each keeps its start and count there, so a wrong start or count would show as another page's
  // numbers.
  const std::vector<sv::Shown> want = {shown({1.5, 19.99}, true, false), shown({}, false, true),
                                       shown({3}, false, false), shown({4, 5, 6}, true, false),
                                       shown({7}, false, false)};
  sv::ShownPages t(c);
  t.put(c.intern(urls[3]), shown({99}, false, false));  // replaced below
  // The same page again: its entry is overwritten in place. The 99 stays in the shared list, but
  // no entry points to it any more, as the new amounts start behind it.
  t.put(c.intern(urls[3]), want[3]);
  t.put(c.intern(urls[4]), want[4]);
  t.put(c.intern(urls[0]), want[0]);  // before the pages put so far
  // Falls between pages already there (p0, then p3 and p4), so the list is rebuilt with p2 at
  // index 1. The next put, p1, lands at the same index and moves p2 on.
  t.put(c.intern(urls[2]), want[2]);
  t.put(c.intern(urls[1]), want[1]);
  // One object serves all the lookups, as in the feed rule. Page 1 has no amounts and is read
  // right after page 0, so it would show page 0's two if get() did not clear them.
  sv::Shown got;
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(urls[i]);
    ASSERT_TRUE(t.get(urls[i], got));
    EXPECT_EQ(got.amounts, want[i].amounts);
    EXPECT_EQ(got.in_stock_only, want[i].in_stock_only);
    EXPECT_EQ(got.limit, want[i].limit);
  }
  // The two ways to miss. p5 sorts after every page put, so the search ends past the last entry.
  // The next address sorts before p0, so the search stops at an entry with another URL.
  EXPECT_FALSE(t.get(urls[5], got));
  EXPECT_FALSE(t.get("https://shop.test/none", got));
}
