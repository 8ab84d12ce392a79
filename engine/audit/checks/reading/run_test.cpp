// The reading run over small crawls: the rule table, key pages and families,
// what the page pass files, the reader rows with a counting fake reader (a
// resolution that fails and starts again, a reader that stalls, answers that
// are no map, more picks than candidates), the reader switched off, the
// site-wide rules, and one fixture crawl with recorded answers and an
// expected-findings file for 1 and 8 page-pass threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>

#include "checks/reading/run.h"
#include "checks/reading/rule_table.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/out_capture.h"
#include "core/process.h"
#include "core/regex.h"
#include "core/sqlite.h"
#include "tests/support/test_env.h"
#include "vekra_reader/vekra_reader.h"

namespace rd = checks::reading;
namespace base = checks::base;
using core::Json;

namespace {

const std::string HOME = "https://read.test/";

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/reading/testdata"; }

// An environment variable set for one scope.
class Env {
 public:
  // The old value is read before the change and copied into a string, because the pointer getenv
  // returns may no longer hold after setenv or unsetenv. An empty optional as the new value means
  // the variable is removed for the scope, which differs from setting it to an empty text.
  Env(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  // Puts back the state found at construction: a variable that was set gets its old value again,
  // and one that was absent is removed, so a later test in the same process does not inherit this
  // scope's reader choice.
  ~Env() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // A borrowed pointer that the destructor uses again, so the name must live as long as the
  // object; the tests here pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// A reader that counts its questions: it answers `reply(key)` (a finding
// answer by default), can throw at one question, and can stall after some.
class CountingReader : public rd::Ai {
 public:
  // What describe() returns. Resetting it before the run makes the run behave as one without a
  // reader, as the test with no HTML pages does.
  std::optional<std::string> who = "a test reader";
  // While this holds a text, ask() gives no answers and why_not() reports the text as the reason.
  // A test can set it up front, or ask() sets it itself through stall_after.
  std::optional<std::string> stall;
  std::function<std::optional<Json>(const std::string& key)> reply;
  int throw_at = 0;     // the question (1-based) that throws; 0: none
  int stall_after = 0;  // stalls once this many questions of stall_rule were asked; 0: never
  std::string stall_rule;
  // Counts only questions whose key begins with stall_rule and a dash and that got past the throw
  // and stall checks, so questions of other rows do not bring the stall nearer.
  int rule_asks = 0;
  // The request keys in the order asked, including a question that threw and questions met while
  // stalled. A repeated question shows up as a repeated key, which is how the tests detect asking
  // twice.
  std::vector<std::string> keys;

  std::optional<std::string> describe() const override { return who; }
  std::optional<std::string> stalled() const override { return stall; }
  std::string why_not() const override { return stall ? "an AI reader (it stopped: " + *stall + ")" : "an AI reader (none)"; }
  // The order of the steps matters. The key is recorded before anything can fail, so the throwing
  // question counts as asked. The stall check comes before the count, and the stall is set after
  // it, so the question that reaches the limit still gets its answer: with stall_after 10, the
  // tenth is answered and the eleventh gets nothing.
  std::optional<Json> ask(const std::string& key, const std::string& system, const std::string& prompt,
                          const Json& schema) override {
    keys.push_back(key);
    last_system = system;
    last_prompt = prompt;
    prompts[key] = prompt;
    EXPECT_EQ(schema, rd::SCHEMA());
    if (throw_at && static_cast<int>(keys.size()) == throw_at) throw std::runtime_error("the reader failed");
    if (stall) return std::nullopt;
    // The dash after the rule identifier keeps a longer identifier with the same beginning from
    // being counted as this rule's question.
    if (key.rfind(stall_rule + "-", 0) == 0) ++rule_asks;
    if (stall_after && rule_asks >= stall_after) stall = "out of time";
    if (reply) return reply(key);
    return Json{{"applies", true}, {"problem", true}, {"why", "The page shows the problem in its text."}, {"quote", ""}};
  }
  std::string last_system, last_prompt;
  std::map<std::string, std::string> prompts;  // by request key
};

// A page of the small crawls: main content, navigation links, a title.
struct P {
  // Starts with a slash; crawl() and html_of() rely on that, the first to build the stored URL and
  // the second to make a default title such as "Page /a".
  std::string path;
  std::string main;
  std::vector<std::string> links{};  // paths linked from the navigation (stored as link rows too)
  std::string extra_head{};
  std::string body_class{};
  std::optional<std::string> title{};
  std::vector<std::string> main_links{};  // paths linked from the main content
};

// Navigation links go before the main element and main_links inside it, so a test can choose
// whether a link counts as one from the main text. Every page gets a main element here, so pages
// without one have to be added through the extra callback of crawl().
std::string html_of(const P& p) {
  std::string nav;
  for (const auto& l : p.links) nav += "<a href=\"" + l + "\">" + l + "</a> ";
  std::string in_main;
  for (const auto& l : p.main_links) in_main += "<a href=\"" + l + "\">see " + l + "</a> ";
  return "<html lang=\"en\"><head><title>" + p.title.value_or("Page " + p.path) + "</title>" + p.extra_head +
         "</head><body class=\"" + p.body_class + "\"><nav>" + nav + "</nav><main>" + p.main + "<p>" + in_main +
         "</p></main><footer>Read Test</footer></body></html>";
}

// Writes a small crawl to disk and returns its folder for the caller to open. Links of both kinds
// are stored as link rows, which give the inlink counts, while the HTML alone tells main-text
// links from navigation. The callback runs before finish(), so it can still add pages, settings or
// decisions. The start time is fixed to keep dates in the run the same.
std::filesystem::path crawl(const std::string& name, const std::vector<P>& pages,
                            const std::function<void(vekra_test::CrawlFixture&)>& more = nullptr) {
  auto folder = vekra_test::fresh_dir("reading-" + name);
  vekra_test::CrawlFixture f(folder, HOME);
  f.started_at(1'700'000'000);
  for (const P& p : pages) {
    std::vector<std::string> targets;
    for (const auto& l : p.links) targets.push_back(HOME + l.substr(1));
    for (const auto& l : p.main_links) targets.push_back(HOME + l.substr(1));
    f.page({.url = HOME + p.path.substr(1), .body = html_of(p), .links = targets});
  }
  if (more) more(f);
  f.finish();
  return folder;
}

// The group run over a crawl with the given reader: every result by rule,
// in EXPECT order, and the run state.
struct Judged {
  // Filled in the order the deferred results were given. It stays empty when judge() was told not
  // to resolve, until the test resolves them itself.
  std::vector<std::pair<std::string, base::CheckResult>> results;
  std::shared_ptr<rd::RunState> state;
  // Held by pointer so the crawl keeps its address when the struct is moved: the run state keeps a
  // raw pointer to it and reads from it again when results are resolved.
  std::unique_ptr<base::Crawl> c;
  base::GroupResults deferred;
  // A missing identifier fails the test but still returns a reference that stays valid, to a
  // static empty result, so the checks after it can run on instead of stopping the whole program.
  const base::CheckResult& operator[](const std::string& id) const {
    for (const auto& [k, v] : results)
      if (k == id) return v;
    static const base::CheckResult none;
    ADD_FAILURE() << "no result for " << id;
    return none;
  }
};

// Opens the crawl, runs the group and, unless told otherwise, resolves the results in order. The
// first resolution does the work for all rules and asks the reader; with resolve set to false no
// question has been asked yet, and the state can be changed or a failure caught around the
// resolution.
Judged judge(const std::filesystem::path& folder, std::shared_ptr<rd::Ai> reader, bool resolve = true) {
  Judged j;
  j.c = std::make_unique<base::Crawl>(folder);
  j.deferred = rd::run_with(*j.c, std::move(reader), &j.state);
  if (resolve)
    for (const auto& [id, v] : j.deferred) j.results.emplace_back(id, base::resolve(v, id));
  return j;
}

std::vector<std::string> urls_of(const base::CheckResult& r) {
  std::vector<std::string> out;
  for (const auto& f : r.findings) out.push_back(f.url);
  return out;
}

// Text that the CO-030 probe picks, as the counts in the reader tests show. The number gives each
// page a different text.
std::string hype(int i) { return "<p>Our revolutionary tool number " + std::to_string(i) + " helps every team.</p>"; }

// ---- the rule table ----

TEST(ReadingTable, SeventyThreeRulesOfWhichFiftyThreeHaveARow) {
  // The two tables must list the same rules in the same order, since they are compared position by
  // position. The 73 rules split into 53 with a row of their own, which come first, and 20
  // site-wide ones, which fill positions 53 to 72.
  const auto& ex = rd::EXPECT();
  const auto& sev = rd::SEVERITY();
  ASSERT_EQ(ex.size(), 73u);
  ASSERT_EQ(sev.size(), 73u);
  std::set<std::string_view> ids;
  for (size_t i = 0; i < ex.size(); ++i) {
    EXPECT_EQ(ex[i].id, sev[i].id);
    EXPECT_EQ(sev[i].text, "review");
    EXPECT_TRUE(ids.insert(ex[i].id).second) << ex[i].id << " twice";
  }
  ASSERT_EQ(rd::KIND().size(), 53u);
  ASSERT_EQ(rd::SITE_IDS().size(), 20u);
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(ex[53 + i].id, rd::SITE_IDS()[i]);
    EXPECT_FALSE(rd::kind_of(rd::SITE_IDS()[i]));
  }
  for (const auto& s : rd::SPECS()) {
    // A rule row is decided without the reader, so it carries no question and takes no samples. An
    // AI row needs both a question to send and a probe to pick its pages.
    if (s.kind == rd::Kind::rule) {
      EXPECT_TRUE(s.question.empty()) << s.id;
      EXPECT_FALSE(s.sample) << s.id;
    } else {
      EXPECT_FALSE(s.question.empty()) << s.id;
      EXPECT_TRUE(s.has_probe()) << s.id;
    }
    // The two rows without a probe are worked out from what the page pass filed for the whole
    // site: word counts against the median, and main-text links between pages. One page alone
    // cannot answer either, so there is nothing to ask of it.
    EXPECT_EQ(s.has_probe(), s.id != "CO-026" && s.id != "TE-012B") << s.id;
    EXPECT_EQ(s.sample, s.id == "CO-003" || s.id == "CO-013" || s.id == "CO-016" || s.id == "CO-035") << s.id;
  }
  EXPECT_EQ(rd::spec_of("CO-026").kind, rd::Kind::rule);
  EXPECT_EQ(rd::spec_of("TE-012B").kind, rd::Kind::rule);
}

// ---- run: key pages, families, the threshold ----

TEST(ReadingRun, NoHtmlPagesStillGivesEveryRule) {
  auto folder = vekra_test::fresh_dir("reading-empty");
  {
    vekra_test::CrawlFixture f(folder, HOME);
    f.page({.url = HOME + "file.pdf", .ctype = "application/pdf", .body = "%PDF"});
    f.finish();
  }
  auto reader = std::make_shared<CountingReader>();
  // With no description the run counts as having no reader, which is why CO-030 below gives the
  // plain why-not text and no question is recorded.
  reader->who.reset();
  auto j = judge(folder, reader);
  ASSERT_EQ(j.results.size(), 73u);
  EXPECT_TRUE(j.state->pages->empty());
  EXPECT_TRUE(j.state->keys.empty());
  EXPECT_EQ(j.state->V->size(), 0u);
  // No indexable page and no reader: one page not checkable, not 0.
  EXPECT_EQ(j["CO-030"], (base::CheckResult{{}, 0, 1, "an AI reader (none)"}));
  EXPECT_TRUE(reader->keys.empty());
}

// An ordinary fault of a probe: dropped in a normal run, passed on in a strict one. The regex
// limit error of the next function is dropped in both, and the test below asks the two side by
// side.
rd::Result throws_logic(base::Crawl&, const std::string&, const base::Document&) { throw std::logic_error("probe fault"); }
rd::Result throws_limit(base::Crawl&, const std::string&, const base::Document&) {
  throw core::regex::LimitError("match limit");
}

TEST(ReadingRun, AProbesFaultEndsOnlyAStrictRun) {
  auto folder = crawl("strict", {{"/a", "<p>a</p>"}});
  // ask() needs only the crawl, a parsed document and a query index, so the probes are called
  // directly here without a run state or a page pass.
  base::Crawl c(folder);
  const base::Document d = base::Document::html("<p>a</p>");
  const rd::QueryIndex q;
  const rd::Spec fault{"XX-001", "x", rd::Kind::rule, "p_x", &throws_logic, false, ""};
  const rd::Spec limit{"XX-002", "x", rd::Kind::rule, "p_x", &throws_limit, false, ""};
  EXPECT_FALSE(rd::ask(fault, c, HOME + "a", d, q));
  EXPECT_FALSE(rd::ask(limit, c, HOME + "a", d, q));
  // The flag is switched on the same crawl after the two lenient calls, so the strict flag is the
  // one thing that differs between the two pairs of expectations.
  c.strict = true;
  EXPECT_THROW(rd::ask(fault, c, HOME + "a", d, q), std::logic_error);
  EXPECT_FALSE(rd::ask(limit, c, HOME + "a", d, q));
}

// Checks the three things fixed before any result is resolved: key pages, family pages and the
// threshold. Four pages link to /noindex, more than to any other page, yet it is no key page.
// There is room for five: /e and /f have one inlink each, and /e takes the last place because its
// URL sorts first.
TEST(ReadingRun, KeyPagesFamiliesAndTheLongThreshold) {
  // Inlinks: /a 3, /b 2, /c 2, /d 2, /e 1, /f 1, /g 0; /noindex has the most.
  std::vector<P> pages = {
      {"/a", "<p>a</p>", {"/b", "/c", "/d", "/e", "/noindex"}, "", "page"},
      {"/b", "<p>b</p>", {"/a", "/c", "/d", "/noindex"}, "", "page"},
      {"/c", "<p>c</p>", {"/a", "/b", "/f", "/noindex"}, "", "single"},
      {"/d", "<p>d</p>", {"/a", "/b", "/noindex"}, "", "single"},
      {"/e", "<p>e</p>", {}, "", "category"},
      {"/f", "<p>f</p>", {"/d", "/c"}, "", "tag"},
      {"/g", "<p>g</p>", {}, "", "author"},
      {"/noindex", "<p>n</p>", {}, "<meta name=\"robots\" content=\"noindex\">", "home"},
  };
  // The threshold is given as a text of digits on purpose: it is accepted like a number, while the
  // text "many" further down is not.
  auto folder = crawl("keys", pages, [](vekra_test::CrawlFixture& f) { f.decisions(R"({"long_words": "1800"})"); });
  auto j = judge(folder, std::make_shared<CountingReader>());
  // Ties at 2 inlinks: /b, /c, /d in URL order, then /e before /f (1 each).
  EXPECT_EQ(j.state->keys, (rd::KeySet{HOME + "a", HOME + "b", HOME + "c", HOME + "d", HOME + "e"}));
  // The first indexable page of each template; the noindex page's template
  // ("home") gets none.
  std::map<std::string, std::string, std::less<>> fam(j.state->fam_first.begin(), j.state->fam_first.end());
  EXPECT_EQ(fam, (std::map<std::string, std::string, std::less<>>{{HOME + "a", "page"},
                                                                   {HOME + "c", "single"},
                                                                   {HOME + "e", "category"},
                                                                   {HOME + "f", "tag"},
                                                                   {HOME + "g", "author"}}));
  // LONG() takes no run state, so it gives the threshold of the latest run in the process. The two
  // runs at the end of this test are left unresolved and still change it, which shows that it is
  // fixed during set-up.
  EXPECT_EQ(rd::LONG(), 1800);
  // The sampled rows keep the key pages and the family pages (a, b, c, d, e
  // and f, g), each with its text as the excerpt; a page both picked and
  // sampled is asked once, as a candidate.
  const size_t co3 = &rd::spec_of("CO-003") - &rd::SPECS()[0];
  // Samples are kept by the row's position in SPECS, worked out above as the distance from the
  // table's first entry; that holds because spec_of returns a reference into the same table. The
  // map is ordered by URL, so the loop meets the pages in ascending order.
  std::vector<std::string> sampled;
  for (const auto& [u, r] : j.state->samples[co3]) {
    sampled.push_back(u);
    EXPECT_EQ(r.first, "");
  }
  // Five key pages and five family pages, of which /a, /c and /e are both: 5 + 5 - 3 = 7 pages.
  // The seven judged pages of CO-003 below are the same ones.
  EXPECT_EQ(sampled, (std::vector<std::string>{HOME + "a", HOME + "b", HOME + "c", HOME + "d", HOME + "e", HOME + "f",
                                               HOME + "g"}));
  EXPECT_EQ(j["CO-003"].pages_judged, 7);
  // CO-030 is not one of the four sampled rows, so it keeps no samples even though key and family
  // pages exist.
  EXPECT_TRUE(j.state->samples[&rd::spec_of("CO-030") - &rd::SPECS()[0]].empty());

  // Not a whole number, or no decisions at all: 1500.
  auto text = crawl("long-text", {{"/a", "<p>a</p>"}},
                    [](vekra_test::CrawlFixture& f) { f.decisions(R"({"long_words": "many"})"); });
  judge(text, std::make_shared<CountingReader>(), false);
  EXPECT_EQ(rd::LONG(), 1500);
  judge(crawl("long-none", {{"/a", "<p>a</p>"}}), std::make_shared<CountingReader>(), false);
  EXPECT_EQ(rd::LONG(), 1500);
}

TEST(ReadingRun, TheEleventhTemplateHasNoFamilyPage) {
  // Eleven body classes, each standing for a template of its own, one more than the number of
  // family pages a run keeps.
  const char* classes[] = {"single-post", "single", "page",    "category", "tag",       "author",
                           "home",        "blog",   "search",  "error404", "archive"};
  std::vector<P> pages;
  // Numbering from 10 gives every path two digits, so URL order equals array order and /t20, the
  // last page in the pass, is the one that comes too late for a family place.
  for (int i = 0; i < 11; ++i) pages.push_back({"/t" + std::to_string(10 + i), "<p>x</p>", {}, "", classes[i]});
  auto j = judge(crawl("families", pages), std::make_shared<CountingReader>());
  EXPECT_EQ(j.state->fam_first.size(), 10u);
  EXPECT_FALSE(j.state->fam_first.count(HOME + "t20"));
}

// ---- what the page pass files ----

TEST(ReadingFacts, LanguagesMarkersAndMainTextLinks) {
  // The host is written with a capital letter to show that the tool is found whatever the case.
  // The tag manager identifier is matched in capitals only, which the /lower page checks with the
  // same identifier in small letters.
  const std::string scripts =
      "<script src=\"https://static.Hotjar.com/c/hotjar-1.js\"></script>"
      "<script>window.dataLayer=[];/* GTM-AB12CD */</script>";
  // The pages probe edges of the markers. The script of /late opens with 200,000 spaces, as many
  // characters as the SCRIPT_TEXT limit, so the name after them is past the part that is searched.
  // /walled carries its marker in a class name and /words in its visible text.
  std::vector<P> pages = {
      {"/intl",
       "<p>x</p>",
       {},
       "<link rel=alternate hreflang=\"EN-gb\" href=\"/en\"><link rel=alternate hreflang=\"en-GB\" "
       "href=\"/en2\"><link rel=alternate hreflang=\"\" href=\"/x\">"},
      {"/tags", "<p>x</p>", {}, scripts},
      {"/lower", "<p>x</p>", {}, "<script>var id='gtm-ab12cd';</script>"},
      {"/late", "<p>x</p>", {}, "<script>" + std::string(200000, ' ') + "hotjar</script>"},
      {"/walled", "<div class=\"article-paywall-box\">x</div>"},
      {"/words", "<p>Subscribe to continue reading.</p>"},
      // Links: fragment, mail, empty, itself, twice the same target.
      {"/linker",
       "<a href=\"#top\">t</a><a href=\"mailto:a@b.test\">m</a><a href=\" \">e</a><a href=\"/linker\">s</a>"
       "<a href=\"/target\">1</a><a href=\"/target\">2</a><nav><a href=\"/navtarget\">n</a></nav>"},
      // No main element: a footer link does not count, a body link does.
      {"/target", "<p>t</p>"},
      {"/navtarget", "<p>n</p>"},
      {"/footonly", "<p>f</p>"},
  };
  // These two pages are added through the callback because the page builder cannot produce them:
  // one has no main element, the other has headings in its header and aside.
  auto folder = crawl("facts", pages, [](vekra_test::CrawlFixture& f) {
    f.page({.url = HOME + "nomain",
            .body = "<html><body><div><a href=\"/target\">b</a></div><footer><a href=\"/navtarget\">f</a><a "
                    "href=\"/footonly\">f</a></footer>"
                    "</body></html>"});
    // Headings only in the chrome: no H2 for the word counts.
    f.page({.url = HOME + "sideh2",
            .body = "<html><body><header><h2>Menu</h2></header><main><p>x</p></main><aside><h2>More</h2></aside>"
                    "</body></html>"});
  });
  auto j = judge(folder, std::make_shared<CountingReader>());
  const auto& V = *j.state->V;
  // Reads the facts filed for a page without checking that there are any, so it may be used only
  // for pages the pass has read.
  auto facts = [&](const std::string& path) { return *V.get(HOME + path); };
  // Two spellings of one language code fold to a single lower-case entry, and the empty code is
  // left out.
  EXPECT_EQ(facts("intl").langs(), (std::vector<std::string_view>{"en-gb"}));
  EXPECT_EQ(*facts("tags").get("IN-117"), "Hotjar");
  EXPECT_EQ(*facts("tags").get("IN-117 tag manager"), "tag manager");
  EXPECT_FALSE(facts("lower").has("IN-117 tag manager"));
  EXPECT_FALSE(facts("late").has("IN-117"));
  EXPECT_EQ(*facts("walled").get("TE-046"), "paywall words");
  EXPECT_TRUE(facts("words").has("TE-046"));
  EXPECT_FALSE(facts("intl").has("TE-046"));
  // Main-text links are filed by URL id, so the URL is first turned into its id; a URL the crawl
  // does not know counts as not linked.
  auto in = [&](const std::string& path) {
    auto id = j.c->id_of(HOME + path);
    return id && j.state->body_in.has(*id);
  };
  // Both links to /target lie outside page chrome, and the repeated link in /linker changes
  // nothing, since a target has a single bit.
  EXPECT_TRUE(in("target"));     // from /linker and /nomain
  EXPECT_TRUE(in("navtarget"));  // the nav inside /linker's main counts; /nomain's footer does not
  EXPECT_FALSE(in("linker"));
  EXPECT_FALSE(in("footonly"));  // only from /nomain's footer
  auto wc = [&](const std::string& path) { return *j.state->wc.get(*j.c->id_of(HOME + path)); };
  // The page does have two H2 headings, but both sit in the header and the aside, which the word
  // counts leave out.
  EXPECT_FALSE(wc("sideh2").h2);
}

// ---- reader rows with a counting reader ----

// 40 indexable pages with hype words (the /p01 page most linked), and a
// noindex page with hype words that no AI probe may read.
std::filesystem::path hype_crawl() {
  std::vector<P> pages;
  for (int i = 1; i <= 40; ++i) {
    char path[16];
    std::snprintf(path, sizeof path, "/p%02d", i);
    // Two-digit paths keep text order and number order the same. The loop below makes page i link
    // to the pages after it, so page k has k - 1 inlinks: /p40 has 39 and /p01 has none.
    P p{path, hype(i)};
    // Page i links to every page after it: earlier pages are less linked.
    for (int k = i + 1; k <= 40; ++k) {
      char t[16];
      std::snprintf(t, sizeof t, "/p%02d", k);
      p.links.push_back(t);
    }
    pages.push_back(p);
  }
  // It has the same kind of text as the others but is noindex, so a question about it, or a picked
  // count of 41, would show that the indexable check was skipped.
  pages.push_back({"/hidden", hype(99), {}, "<meta name=\"robots\" content=\"noindex\">"});
  return crawl("hype", pages);
}

TEST(ReadingReader, FortyPicksAskTheTwentyFiveMostLinked) {
  auto reader = std::make_shared<CountingReader>();
  // Must be set up before judge(), because the progress line checked below is printed while the
  // results are being resolved.
  vekra_test::OutCapture out;
  auto j = judge(hype_crawl(), reader);
  const auto& r = j["CO-030"];
  // The count of picks goes on past the candidate limit: 40 pages are picked and 25 kept. By
  // inlinks those run from /p40 with 39 down to /p16 with 15, which is also the order of the
  // findings.
  EXPECT_EQ(j.state->found[&rd::spec_of("CO-030") - &rd::SPECS()[0]], 40);
  ASSERT_EQ(r.findings.size(), 25u);
  EXPECT_EQ(r.findings.front().url, HOME + "p40");  // 39 inlinks
  EXPECT_EQ(r.findings.back().url, HOME + "p16");
  EXPECT_EQ(r.findings.front().detail, "The page shows the problem in its text.");
  EXPECT_EQ(r.pages_judged, 25);
  // The picked pages that were not read: 40 - 25 = 15. They are reported as not checkable instead
  // of passing as pages without a problem.
  EXPECT_EQ(r.pages_not_checkable, 15);
  EXPECT_EQ(r.needs, "the AI reader (a test reader), read 25 pages (25 picked by the rule; chosen: 25 of the 40 pages "
                     "the rule picked (the most linked first)); each from an excerpt of up to 2,500 characters");
  for (const auto& k : reader->keys) EXPECT_EQ(k.find("hidden"), std::string::npos);
  EXPECT_NE(out.text().find("AI review: CO-030, 25 HTML pages to read\n"), std::string::npos) << out.text();
  // The request: its key, the fixed opening of the instructions, the prompt's lines.
  EXPECT_EQ(reader->keys.front().rfind("CO-", 0), 0u);
  EXPECT_EQ(reader->last_system, "You review web pages for a website owner. " + std::string(rd::ASK));
  EXPECT_NE(reader->last_prompt.find("\nCrawl date: "), std::string::npos);
  EXPECT_NE(reader->last_prompt.find("\nExcerpt (up to 2,500 characters of the page; a part cut short ends with ' ...'):\n"),
            std::string::npos);
}

TEST(ReadingReader, AResolutionThatFailsStartsOverWithoutAskingAgain) {
  auto reader = std::make_shared<CountingReader>();
  // The count runs over the questions of all rows, not of one, so the failure comes in the middle
  // of the first resolution.
  reader->throw_at = 30;
  auto j = judge(hype_crawl(), reader, false);
  // Resolving one result is enough to reach question 30, since the first resolution builds them
  // all. The exception leaves no stored result set, but the answers received so far stay in the
  // run state by request key.
  EXPECT_THROW(base::resolve(j.deferred[0].second, j.deferred[0].first), std::runtime_error);
  ASSERT_EQ(reader->keys.size(), 30u);
  reader->throw_at = 0;
  for (const auto& [id, v] : j.deferred) j.results.emplace_back(id, base::resolve(v, id));
  // The 29 answered questions are not asked again; the failed one is.
  std::set<std::string> distinct(reader->keys.begin(), reader->keys.end());
  EXPECT_EQ(reader->keys.size(), distinct.size() + 1);
  const size_t asked = reader->keys.size();
  // With the full result set stored, a second round of resolving reads it and the number of
  // questions stays the same.
  for (const auto& [id, v] : j.deferred) base::resolve(v, id);
  EXPECT_EQ(reader->keys.size(), asked);
  EXPECT_EQ(j["CO-030"].findings.size(), 25u);
}

TEST(ReadingReader, AReaderThatStallsMidRowAndAnswersThatAreNoMap) {
  auto reader = std::make_shared<CountingReader>();
  // CO-030 gets 10 answers, then the reader stalls.
  reader->stall_rule = "CO-030";
  // The tenth answer still arrives and the stall begins after it, so ten pages are judged.
  reader->stall_after = 10;
  auto j = judge(hype_crawl(), reader);
  const auto& r = j["CO-030"];
  EXPECT_EQ(r.pages_judged, 10);
  // Two groups add up here: 25 candidates less 10 answered leaves 15, and the 15 picked pages
  // beyond the candidate limit were not going to be asked about. The needs text names just the
  // first group as not answered.
  EXPECT_EQ(r.pages_not_checkable, 15 + 15);
  EXPECT_NE(r.needs.find("read 10 pages (10 picked by the rule; "), std::string::npos) << r.needs;
  EXPECT_NE(r.needs.find("), 15 not answered by the reader; each"), std::string::npos) << r.needs;
  // Every later reader row: the reader's own why-not text.
  EXPECT_EQ(j["CO-035"], (base::CheckResult{{}, 0, 40, "an AI reader (it stopped: out of time)"}));
  EXPECT_EQ(j["TE-010B"].needs, "an AI reader (it stopped: out of time)" + rd::unread("TE-010B"));

  struct Case {
    // The reply to give for CO-030, where an empty optional means the reader had no answer; the
    // next fields are the finding, judged and not-checkable counts expected for the single page.
    std::optional<Json> answer;
    size_t findings;
    int64_t judged, not_checkable;
  };
  // A missing answer, a text and an array leave the page unjudged. A map judges the page, but a
  // finding needs "applies" to be a real true: the text "true" gives none. A missing "why" does
  // not stop a finding.
  const std::vector<Case> cases = {
      {std::nullopt, 0, 0, 1},
      {Json("a text"), 0, 0, 1},
      {Json::array({true}), 0, 0, 1},
      {Json{{"applies", "true"}, {"problem", true}, {"why", "w"}}, 0, 1, 0},
      {Json{{"applies", true}, {"problem", true}}, 1, 1, 0},
  };
  auto one = crawl("one-hype", {{"/x", hype(1)}});
  for (const auto& c : cases) {
    auto r1 = std::make_shared<CountingReader>();
    // Other rows get no answer, so the expectations depend on the CO-030 reply alone.
    r1->reply = [&](const std::string& key) { return key.rfind("CO-030", 0) == 0 ? c.answer : std::nullopt; };
    auto k = judge(one, r1);
    const auto& got = k["CO-030"];
    EXPECT_EQ(got.findings.size(), c.findings) << (c.answer ? c.answer->dump() : "none");
    EXPECT_EQ(got.pages_judged, c.judged);
    EXPECT_EQ(got.pages_not_checkable, c.not_checkable);
    EXPECT_EQ(got.needs.find(", 1 not answered by the reader") != std::string::npos, c.judged == 0);
  }
}

TEST(ReadingReader, WithTheReaderOffEveryReaderRowSaysWhy) {
  // Set before the run because the product's own reader is chosen from the environment. This test
  // goes through run() itself, not through run_with() with a reader handed in.
  Env reader("VEKRA_READER", "off");
  auto folder = hype_crawl();
  vekra_test::OutCapture out;
  base::Crawl c(folder);
  std::map<std::string, base::CheckResult> got;
  // The 40 not-checkable pages expected below are the indexable ones; the noindex page of the same
  // crawl is not part of the count.
  for (const auto& [id, v] : rd::run(c)) got[id] = base::resolve(v, id);
  for (const auto& s : rd::SPECS()) {
    if (s.kind != rd::Kind::ai) continue;
    EXPECT_EQ(got[std::string(s.id)],
              (base::CheckResult{{}, 0, 40, "an AI reader (AI review was not run on this crawl)" + rd::unread(s.id)}))
        << s.id;
  }
  // No page is sent to a reader, so not even a progress line may be printed.
  EXPECT_EQ(out.text().find("AI review"), std::string::npos);
}

// ---- rule rows and the site-wide rules ----

TEST(ReadingRules, RuleRowsLongPagesAndCrossReferences) {
  // Builds a paragraph of n equal words, which lets the tests set a page's length directly.
  auto words = [](int n) {
    std::string t = "<p>";
    for (int i = 0; i < n; ++i) t += "word ";
    return t + "</p>";
  };
  // Structured data that makes a page count as an article. The home page and /closed lack it, and
  // so stay out of the cross-reference rule.
  const std::string article = "<script type=\"application/ld+json\">{\"@type\": \"BlogPosting\"}</script>";
  // Columns lined up with spaces inside a pre element, which is what AC-069 reports on the two
  // pages that carry it.
  const std::string columns = "<pre>Name     Size     Kind\nalpha    12       x\nbeta     7        y</pre>";
  // /mid is linked from the main text of /short, the links of the home page are all navigation,
  // and /long is linked from nowhere. That gives one article that passes the cross-reference rule
  // and both wordings of a finding.
  std::vector<P> pages = {
      {"/", "<p>home</p>", {"/short", "/mid", "/navonly"}},
      {"/short", words(100) + columns, {}, article, "", std::nullopt, {"/mid"}},
      {"/mid", words(200), {}, article},
      {"/long", words(5000), {}, article},
      {"/navonly", "<p>n</p>", {}, article},
      {"/closed", columns, {}, "<meta name=\"robots\" content=\"noindex\">"},
  };
  auto j = judge(crawl("rules", pages), std::make_shared<CountingReader>());
  // A rule row reads every HTML page, the noindex one too, in URL order.
  EXPECT_EQ(urls_of(j["AC-069"]), (std::vector<std::string>{HOME + "closed", HOME + "short"}));
  EXPECT_EQ(j["AC-069"].pages_judged, 6);
  EXPECT_EQ(j["AC-069"].needs, "a rule on every page (no AI)");
  // Five indexable pages: the median is /short's count, so /mid and /long
  // (no H2) are above it.
  const auto& co26 = j["CO-026"];
  EXPECT_EQ(urls_of(co26), (std::vector<std::string>{HOME + "long", HOME + "mid"}));
  EXPECT_EQ(co26.pages_not_checkable, 0);
  EXPECT_EQ(co26.pages_judged, 5);
  // Articles: /mid is linked from /short's main text; /navonly only from
  // the home page's navigation; /long from nowhere.
  const auto& te12 = j["TE-012B"];
  ASSERT_EQ(te12.findings.size(), 3u);
  EXPECT_EQ(te12.findings[0], (base::Finding{HOME + "long", "no other page links to it from its main text (no page "
                                                            "links to it at all)"}));
  EXPECT_EQ(te12.findings[1], (base::Finding{HOME + "navonly", "no other page links to it from its main text (only "
                                                               "from navigation, header or footer)"}));
  EXPECT_EQ(te12.findings[2].url, HOME + "short");
  // The four articles are /short, /mid, /long and /navonly; of them just /mid has a link from
  // another page's main text.
  EXPECT_EQ(te12.pages_judged, 4);
}

TEST(ReadingRules, TheMedianOfTheWordCounts) {
  // One set of word counts with the median and the finding texts it should give.
  struct Case {
    std::vector<size_t> words;
    size_t median;
    std::vector<std::string> findings;
  };
  // The counts are filed directly: 100, 200 and 5000 give a median of 200.
  const std::vector<Case> cases = {
      {{}, 0, {}},
      {{100, 200}, 200, {}},
      {{100, 200, 5000}, 200, {"5,000 words, above the site's median of 200, and no H2"}},
      {{200, 200, 300}, 200, {"300 words, above the site's median of 200, and no H2"}},
  };
  auto folder = crawl("median", {{"/a", "<p>a</p>"}, {"/b", "<p>b</p>"}, {"/c", "<p>c</p>"}});
  for (const auto& c : cases) {
    auto j = judge(folder, std::make_shared<CountingReader>(), false);
    // The pass has already filed counts for the three small pages; they are cleared so that just
    // the counts of the case are in play.
    j.state->wc.clear();
    const char* paths[] = {"a", "b", "c"};
    // Filed without an H2 and not as articles, so the length against the median alone decides. At
    // most three counts fit, one for each page of the crawl.
    for (size_t i = 0; i < c.words.size(); ++i)
      j.state->wc.put(*j.c->id_of(HOME + paths[i]), {c.words[i], false, false});
    // Calls the rule directly on the changed state, so the other rules are not built and the
    // reader is not asked.
    const auto r = rd::long_pages(*j.state);
    std::vector<std::string> got;
    for (const auto& f : r.findings) got.push_back(f.detail);
    EXPECT_EQ(got, c.findings);
    EXPECT_EQ(r.needs, "word counts of the indexable pages (median " + core::text::group_thousands(c.median) + ")");
    EXPECT_EQ(r.pages_judged, static_cast<int64_t>(c.words.size()));
  }
}

TEST(ReadingRules, OutdatedVersionsAreShownWithTheirNewestPage) {
  struct Case {
    std::string name;
    std::vector<P> pages;
    std::vector<std::string> asked;  // paths asked about, most linked first
    std::string excerpt_start;       // of the first page listed
  };
  // The title carries the version; the body text is the same on all pages, so nothing in it can
  // tell them apart.
  auto titled = [](std::string path, std::string title, std::vector<std::string> main_links = {}) {
    return P{path, "<p>Plans and prices for teams.</p>", {}, "", "", title, main_links};
  };
  // In the second case /r2021 links to /r2022 only. It still counts as linking to a newer version,
  // while the page shown to the reader is the newest, /r2024. In the third, v10 is newer than v2
  // because versions compare as numbers; as text "v10" would sort first. /a and /b share a number,
  // so neither is newer than the other.
  const std::vector<Case> cases = {
      {"two years",
       {titled("/pricing-2023", "Pricing 2023", {"/pricing-2024"}), titled("/pricing-2024", "Pricing 2024")},
       {"/pricing-2023"},
       "NEWER PAGE: " + HOME + "pricing-2024 (title: Pricing 2024)\nTHIS PAGE LINKS TO A NEWER VERSION: yes\n"},
      {"three newer, linked to the oldest of them only",
       {titled("/r2021", "Report 2021", {"/r2022"}), titled("/r2022", "Report 2022"), titled("/r2023", "Report 2023"),
        titled("/r2024", "Report 2024")},
       {"/r2021", "/r2022", "/r2023"},
       "NEWER PAGE: " + HOME + "r2024 (title: Report 2024)\nTHIS PAGE LINKS TO A NEWER VERSION: yes\n"},
      {"the same number is not newer",
       {titled("/a", "Guide v2"), titled("/b", "Guide v2"), titled("/c", "Guide v10")},
       {"/a", "/b"},
       "NEWER PAGE: " + HOME + "c (title: Guide v10)\nTHIS PAGE LINKS TO A NEWER VERSION: no\n"},
  };
  for (const auto& c : cases) {
    auto reader = std::make_shared<CountingReader>();
    auto j = judge(crawl("versions", c.pages), reader);
    // Other rows ask about these pages too, so the recorded keys are narrowed to this rule before
    // they are compared.
    std::vector<std::string> asked;
    for (const auto& k : reader->keys)
      if (k.rfind("TE-016B-", 0) == 0) asked.push_back(k);
    std::vector<std::string> want;
    for (const auto& p : c.asked) want.push_back(vekra_reader::key_of({"TE-016B", p}));
    // Of the cases here, just the four-report one has three pages to ask about. /r2022 has the
    // single inlink, so it goes ahead of /r2021 and /r2023, although its URL is not the first.
    if (c.asked.size() == 3) {
      EXPECT_EQ(asked.front(), vekra_reader::key_of({"TE-016B", "/r2022"}));  // linked once: asked first
    }
    // The order was checked above where it matters; the set of pages is then compared with both
    // lists sorted, so that the cases need not spell out the order among equally linked pages.
    std::vector<std::string> sorted_asked = asked;
    std::sort(sorted_asked.begin(), sorted_asked.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted_asked, want) << c.name;
    if (!c.asked.empty()) {
      const std::string& prompt = reader->prompts[vekra_reader::key_of({"TE-016B", c.asked.front()})];
      const std::string lead = "characters of the page; a part cut short ends with ' ...'):\n";
      // The excerpt starts right after the fixed lead line, and only as many characters as the
      // expected opening has are compared, so the page's own text after it is left open.
      EXPECT_EQ(prompt.substr(prompt.find(lead) + lead.size(), c.excerpt_start.size()), c.excerpt_start) << c.name;
    }
    // The newest page of a title has nothing newer than itself, so it is neither asked about nor
    // counted as judged.
    EXPECT_EQ(j["TE-016B"].pages_judged, static_cast<int64_t>(c.asked.size())) << c.name;
  }
}

TEST(ReadingRules, CrossReferencesNeedAFullCrawl) {
  // In a sampled crawl the linking page may simply not have been fetched, so "no page links here"
  // cannot be concluded. The rule then judges nothing and reports both indexable pages as not
  // checkable, though neither is an article.
  auto folder = crawl("sampled", {{"/a", "<p>a</p>"}, {"/b", "<p>b</p>"}},
                      [](vekra_test::CrawlFixture& f) { f.setting("mode", "sample"); });
  auto j = judge(folder, std::make_shared<CountingReader>());
  ASSERT_TRUE(j.c->sample());
  EXPECT_EQ(j["TE-012B"], (base::CheckResult{{}, 0, 2, "a full crawl"}));
}

// ---- the fixture crawl ----

std::filesystem::path fixture() {
  // Builds 31 pages, 30 of them indexable, with something for many of the rules to find. The
  // recorded answers and the expected-findings file belong to exactly this content, so a changed
  // text, link or page can make both out of date.
  auto folder = vekra_test::fresh_dir("reading-fixture");
  vekra_test::CrawlFixture f(folder, HOME);
  f.started_at(1'700'000'000);
  f.source_gsc("3 queries over 28 days");
  f.gsc_query_page("how to start reading", HOME + "guide", 120);
  f.gsc_query_page("reading guide", HOME + "guide", 300);
  f.gsc_query_page("read test prices", HOME + "pricing-2024", 40);
  // Given as a number here and set low, so that a page of moderate length already counts as long.
  f.decisions(R"({"long_words": 300})");
  // Linked from the header of each fixture page, which puts these five far ahead in inlinks; since
  // the header is page chrome, those links do not count as main-text links.
  const std::vector<std::string> nav = {"/", "/guide", "/pricing-2024", "/blog", "/about"};
  // Like the page builder above, but with the navigation in a header and with more_links placed
  // inside the main element. Both kinds of link are also stored as link rows.
  auto page = [&](const std::string& path, const std::string& title, const std::string& cls, const std::string& main,
                  const std::string& head = "", std::vector<std::string> more_links = {}) {
    std::string nav_html, main_links;
    std::vector<std::string> targets;
    for (const auto& l : nav) {
      nav_html += "<a href=\"" + l + "\">" + l + "</a> ";
      targets.push_back(HOME + l.substr(1));
    }
    for (const auto& l : more_links) {
      main_links += "<a href=\"" + l + "\">more on " + l + "</a> ";
      targets.push_back(HOME + l.substr(1));
    }
    f.page({.url = HOME + path.substr(1),
            .body = "<html lang=\"en\"><head><title>" + title + "</title>" + head + "</head><body class=\"" + cls +
                    "\"><header><nav>" + nav_html + "</nav></header><main>" + main + "<p>" + main_links +
                    "</p></main><footer><p>Read Test, 1 Main Street</p></footer></body></html>",
            .links = targets});
  };
  const std::string blog_ld = "<script type=\"application/ld+json\">{\"@context\": \"https://schema.org\", \"@type\": "
                              "\"BlogPosting\", \"headline\": \"Post\", \"datePublished\": \"2023-05-01\"}</script>";
  // The word "revolutionary" appears on 28 indexable pages, all but the two pricing pages. That is
  // more than the 25 candidates a row keeps, so CO-030 has to choose by inlinks.
  page("/", "Read Test home", "home", "<h1>Read Test</h1><p>Our revolutionary reading tools help teams.</p>", "",
       {"/guide", "/blog", "/table", "/steps", "/video", "/long", "/tracking", "/intl", "/pre", "/faq", "/tabs"});
  page("/faq", "Questions", "page",
       "<h1>FAQ</h1><h2>Can I try it?</h2><p>Yes, for 30 days.</p><h2>Is there a phone app?</h2><p>Not yet.</p>"
       "<h2>Who reads my pages?</h2><p>Only you.</p><p>Revolutionary answers.</p>");
  page("/tabs", "Tabs", "page",
       "<h1>Plans</h1><div role=\"tablist\"><button role=\"tab\" aria-controls=\"t1\">Details</button></div>"
       "<div id=\"t1\" role=\"tabpanel\"></div><p>Pick a revolutionary plan.</p>"
       "<p><a href=\"https://amzn.to/abc\">Buy the book</a></p><img src=\"/chart.png\">");
  page("/guide", "Guide", "page",
       "<h1>Guide</h1><h2>How do I start?</h2><p>Open the app and pick a site.</p><h2>What does it cost?</h2>"
       "<p>See the pricing page.</p><p>A revolutionary approach.</p>",
       "", {"/pricing-2024"});
  // The older of two pages with the same versioned title, linking to the newer from its main text:
  // the one page the outdated-versions row has to ask about.
  page("/pricing-2023", "Pricing 2023", "single", "<h1>Pricing 2023</h1><p>Plans for 2023.</p>", "", {"/pricing-2024"});
  page("/pricing-2024", "Pricing 2024", "single", "<h1>Pricing 2024</h1><p>Plans for 2024.</p>");
  page("/blog", "Blog", "blog", "<h1>Blog</h1><p>Latest posts, each one revolutionary.</p>", "", {"/blog/a1"});
  page("/about", "About us", "page", "<h1>About</h1><p>We are a small team with a revolutionary idea.</p>");
  // The three posts form the cross-reference case: /blog links to the first and the first to the
  // second, both from the main text, while nothing links to the third.
  page("/blog/a1", "First post", "single-post",
       "<article><h1>First post</h1><p>Our revolutionary study of reading.</p></article>", blog_ld, {"/blog/a2"});
  page("/blog/a2", "Second post", "single-post", "<article><h1>Second post</h1><p>More findings, revolutionary ones.</p></article>",
       blog_ld);
  page("/blog/a3", "Third post", "single-post", "<article><h1>Third post</h1><p>Nobody links here, revolutionary.</p></article>",
       blog_ld);
  // The first row is a single cell over all three columns, a title put inside the table instead of
  // a caption.
  page("/table", "Sizes", "page",
       "<h1>Sizes</h1><table><tr><td colspan=\"3\">Shoe sizes</td></tr><tr><td>EU</td><td>US</td><td>UK</td></tr>"
       "<tr><td>42</td><td>9</td><td>8</td></tr></table><p>A revolutionary fit.</p>");
  // Steps typed as numbered paragraphs, not as a list element.
  page("/steps", "Setting up", "page",
       "<h1>Setting up</h1><p>1. Unpack the box.</p><p>2. Plug it in.</p><p>3. Press start.</p>"
       "<p>The revolutionary part is step 3.</p>");
  page("/pre", "Table in pre", "page",
       "<h1>Prices</h1><pre>Plan     Price     Seats\nBasic    10        1\nTeam     30        5</pre>"
       "<p>Revolutionary prices.</p>");
  page("/video", "Video tour", "page",
       "<h1>Tour</h1><video src=\"/tour.mp4\" controls></video><p>Watch the revolutionary tour.</p>");
  // Eighty paragraphs of 15 words make about 1,200 words and no H2. That is over the 300 set in
  // this fixture's decisions but under the 1500 used without one, so the page also depends on the
  // decision being read.
  std::string long_text = "<h1>Long read</h1>";
  for (int i = 0; i < 80; ++i)
    long_text += "<p>Reading long pages takes time and care for every reader of this site, paragraph " +
                 std::to_string(i) + ".</p>";
  page("/long", "Long read", "archive", long_text + "<p>Revolutionary.</p>");
  page("/tracking", "Offers", "category",
       "<h1>Offers</h1><p>Subscribe to read the full offer.</p><p>A revolutionary deal.</p>",
       "<script src=\"https://static.hotjar.com/c/hotjar-1.js\"></script><script>var c='GTM-AB12CD';</script>");
  page("/intl", "International", "tag", "<h1>International</h1><p>Revolutionary in every language.</p>",
       "<link rel=\"alternate\" hreflang=\"en\" href=\"/intl\"><link rel=\"alternate\" hreflang=\"DE\" href=\"/de/intl\">");
  // The noindex page of the fixture: rules that read every HTML page can report its columns, but
  // it is left out of the reader's pages and of the indexable count.
  page("/closed", "Closed", "page", "<h1>Closed</h1><pre>Name     Size     Kind\nalpha    12       x\nbeta     7        y</pre>"
       "<p>Revolutionary but hidden.</p>",
       "<meta name=\"robots\" content=\"noindex\">");
  // Together with the classes used above these make twelve different body classes. The index i % 4
  // deals the four out in turn, starting with error404 for product 1 and reaching search at
  // product 4.
  const char* extra_classes[] = {"search", "error404", "attachment", "author"};
  for (int i = 1; i <= 12; ++i) {
    char path[16];
    std::snprintf(path, sizeof path, "/p/%02d", i);
    page(path, "Product " + std::to_string(i), extra_classes[i % 4],
         "<h1>Product " + std::to_string(i) + "</h1><p>The revolutionary product number " + std::to_string(i) +
             " for teams.</p>");
  }
  f.finish();
  return folder;
}

TEST(ReadingFixture, ExpectedFindingsWithRecordedAnswers) {
  // Recorded answers take the place of a live reader, so the findings can be compared with a
  // stored file. The variable has to be set before the group runs, since the reader is chosen
  // then.
  Env reader("VEKRA_READER", "recorded:" + (testdata() / "reading").string());
  auto folder = fixture();
  vekra_test::OutCapture out;
  // The callback is run with different thread counts against one expected file, so a result that
  // depended on the order in which workers finish would show up as a difference.
  vekra_test::expect_findings_file(testdata() / "fixture_expected.json", [&](int threads) {
    return vekra_test::run_group(vekra_test::only_group("reading"), "reading", folder, threads);
  });
  EXPECT_NE(out.text().find("AI review: CO-030, 25 HTML pages to read\n"), std::string::npos) << out.text();
}

// The check runner as the product runs it: with recorded answers it prints
// one progress line per rule with pages to read and stores the reading
// rules' results; without VEKRA_READER every AI rule is not checkable.
TEST(ReadingFixture, TheCheckRunnerWithAndWithoutTheReader) {
  auto folder = fixture();
  auto run = [&](std::optional<std::string> reader) {
    // The product binary runs as a process of its own, so the reader is chosen through the child's
    // environment and this test's own environment stays as it is. Standard error is merged so that
    // the output checks see lines from either stream.
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "vekra_checks", folder.string()};
    o.env["VEKRA_READER"] = reader;
    o.merge_stderr = true;
    o.timeout = 300;
    return core::process::run(o);
  };
  // Opens the database anew on each call, so it reads what the latest run stored. The four columns
  // are joined with bars to be compared as one text, and a rule without a row fails the test.
  auto row = [&](const std::string& id) {
    auto db = core::sqlite::open_ro((folder / "crawl.sqlite").string());
    auto st = db.prepare("SELECT findings, pages_judged, pages_not_checkable, needs FROM checks_run WHERE check_id=?");
    st.bind(1, id);
    EXPECT_TRUE(st.step()) << id;
    return st.text(0) + "|" + st.text(1) + "|" + st.text(2) + "|" + st.text(3);
  };
  auto rec = run("recorded:" + (testdata() / "reading").string());
  ASSERT_EQ(rec.code, 0) << rec.out;
  EXPECT_NE(rec.out.find("AI review: CO-008, 1 HTML page to read\n"), std::string::npos) << rec.out;
  EXPECT_NE(rec.out.find("AI review: CO-030, 25 HTML pages to read\n"), std::string::npos);
  // The first six characters hold the three counts: one finding, one page judged and none left
  // unread. That page is /pricing-2023, the only one with a newer page of the same title.
  EXPECT_EQ(row("TE-016B").substr(0, 6), "1|1|0|");
  // The returned text is not used; the call is made for its own check that a row was stored for
  // each of the 73 rules.
  for (const auto& r : rd::EXPECT()) row(std::string(r.id));

  // The second run goes over the same folder, so the rows read below must hold its results in
  // place of those of the first run.
  auto off = run(std::nullopt);
  ASSERT_EQ(off.code, 0) << off.out;
  EXPECT_EQ(off.out.find("AI review"), std::string::npos);
  for (const auto& s : rd::SPECS()) {
    if (s.kind != rd::Kind::ai) continue;
    // Thirty is the number of indexable pages: the 31 of the fixture less /closed.
    EXPECT_EQ(row(std::string(s.id)), "0|0|30|an AI reader (AI review was not run on this crawl)" + rd::unread(s.id));
  }
}

}  // namespace
