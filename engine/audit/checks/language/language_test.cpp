/*
 * Checks the helpers for codes and page text with tables, then drives the script call and the
 * three rules through a fake osascript that plays the steps a test hands it and records its calls.
 * The group tests write a small crawl folder with crawl(), run the group over it with judge(), and
 * compare findings, page counts and the needs text. A test sets the steps before it runs the code,
 * and reads the recorded calls afterwards to see which texts were sent, in which order and how far
 * they were cut.
 */
#include <gtest/gtest.h>

#include "checks/language/language.h"
#include "checks/language/testdata/fake_osascript.h"
#include "tests/fixtures/crawl_fixture.h"

namespace lg = checks::language;
namespace base = checks::base;
using core::Json;
using lang_test::FakeOsascript;

namespace {

// The pairs cover the order of work in primary(): "EN_gb" becomes "en-gb" and is cut to "en",
// while "nb-NO" is cut to "nb" first and only then replaced by "no".
TEST(Codes, PrimaryNameAndSums) {
  const std::pair<const char*, const char*> prim[] = {
      {"en-US", "en"}, {"EN_gb", "en"}, {"nb-NO", "no"}, {"NN", "no"}, {"iw", "he"}, {"fil", "tl"},
      {"zh-Hant-TW", "zh"}, {"pt_BR", "pt"}, {"", ""}, {"in", "id"}, {"ji", "yi"}};
  for (const auto& [code, want] : prim) EXPECT_EQ(lg::primary(code), want) << code;
  EXPECT_EQ(lg::name("xx"), "xx");
  EXPECT_EQ(lg::name("he"), "Hebrew");
  // Pins the size of the name table, so adding a language means raising this number too.
  EXPECT_EQ(lg::NAMES().size(), 27u);
  // The two English variants fold into one sum, 0.5 + 0.3 = 0.8, and German stays apart.
  auto sums = lg::by_primary(Json{{"en-US", 0.5}, {"en-GB", 0.3}, {"de", 0.2}});
  EXPECT_DOUBLE_EQ(sums["en"], 0.8);
  EXPECT_DOUBLE_EQ(sums["de"], 0.2);
  // A null value is not an object, so it gives no sums instead of an error.
  EXPECT_TRUE(lg::by_primary(Json()).empty());
}

// Each row pairs body markup with the lines expected from it. The first shows that a block holding
// other blocks loses its own loose text: "lost" sits in the li, whose two p elements are reported
// instead. Text in a div or span outside a listed block is not reported at all.
TEST(Blocks, InnermostBlocksOutsideSkippedParts) {
  struct Case {
    const char* html;
    const char* text;
  };
  const Case table[] = {
      {"<ul><li>lost<p>one</p><p>two</p></li></ul>", "one\ntwo"},
      {"<nav><p>menu</p></nav><footer><p>foot</p></footer><template><p>t</p></template><p>kept</p>", "kept"},
      {"<table><tr><td><table><tr><td>inner</td></tr></table></td></tr></table>", "inner"},
      {"<p>a <!-- note --> b</p>", "a b"},
      {"<p> </p><li></li>", ""},
      {"<div>loose text</div><span>more</span>", ""},
      {"<h2>Head</h2><blockquote>Quote</blockquote>", "Head\nQuote"},
  };
  for (const auto& c : table) {
    auto d = core::html::Document::html(std::string("<html><body>") + c.html + "</body></html>");
    EXPECT_EQ(lg::blocks(&d), c.text) << c.html;
  }
  EXPECT_EQ(lg::blocks(nullptr), "");
  // A page nested far deeper than a call stack allows.
  std::string deep;
  // With 100000 open div elements a recursive walk would use one call frame per level, so this
  // fails if either walk in blocks() is turned into recursion.
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  deep += "<p>bottom</p>";
  auto d = core::html::Document::html("<html><body>" + deep + "</body></html>");
  EXPECT_EQ(lg::blocks(&d), "bottom");
}

// Each row plays one step and expects the exact reason text, since that text ends up in the needs
// field of the rules.
TEST(Textcheck, EveryFailureTextAndTheFolderGone) {
  const std::string E = "the Mac's language tools (they stopped with an error: ";
  struct Case {
    const char* what;
    Json step;
    std::string why;
    bool answered;
  };
  // Standard error is reduced to its last line that is not blank, here "second", and a line of 150
  // characters is cut to 100. A failing exit code outranks a readable out.json, while an empty
  // object with exit 0 still counts as an answer.
  const Case table[] = {
      {"exit 0 without out.json", Json{{"code", 0}}, E + "no message)", false},
      {"last line of standard error", Json{{"code", 3}, {"stderr", "first\nsecond\n\n  \n"}}, E + "second)", false},
      {"long last line", Json{{"code", 1}, {"stderr", std::string(150, 'x')}}, E + std::string(100, 'x') + ")", false},
      {"out.json not JSON", Json{{"out", "{"}}, "the Mac's language tools (no readable answer)", false},
      {"an empty answer", Json{{"out", "{}"}}, "", true},
      {"out.json but a failing exit", Json{{"out", "{}"}, {"code", 2}}, E + "no message)", false},
      {"past the limit", Json{{"sleep", 20}}, "the Mac's language tools (they did not finish in 10 minutes)", false},
  };
  FakeOsascript fake("textcheck-failures");
  // The id and text hold non-ASCII letters on purpose: the input must be pure ASCII when the
  // script gets it, yet parse back to the same items.
  const Json items = Json::array({Json{{"id", "https://farm.test/caf\xC3\xA9"}, {"text", "t\xC3\xA9xt"}, {"lang", "fr"},
                                       {"check", false}}});
  for (const auto& c : table) {
    // Clears the record so that the count of one call below belongs to this row alone.
    fake.forget_calls();
    fake.play(Json::array({c.step}));
    // Only the sleeping script meets a short limit (a busy machine may take
    // a second to start Python).
    const double limit = c.step.contains("sleep") ? 1.0 : 60.0;
    auto [answer, why] = lg::textcheck(items, fake.options(300, limit));
    EXPECT_EQ(why, c.why) << c.what;
    EXPECT_EQ(answer.has_value(), c.answered) << c.what;
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 1u) << c.what;
    EXPECT_TRUE(calls[0]["args_ok"].get<bool>()) << c.what;
    EXPECT_TRUE(calls[0]["ascii"].get<bool>()) << c.what;
    EXPECT_EQ(calls[0]["items"], items) << c.what;
    // The folder that held the input must be gone after every outcome, the timeout included.
    const std::filesystem::path in = calls[0]["in"].get<std::string>();
    EXPECT_FALSE(std::filesystem::exists(in.parent_path())) << c.what;
  }
  // No osascript on the search path: the script is not looked for, no folder made.
  auto o = fake.options();
  // Both osascript and the script are missing here, and the reason names the Mac's tools, which
  // shows that osascript is looked for first.
  o.path = vekra_test::fresh_dir("no-osascript").string();
  o.tool = "/nowhere/textcheck.js";
  fake.forget_calls();
  EXPECT_EQ(lg::textcheck(items, o).second, std::string(lg::MACOS));
  // osascript without the script.
  o = fake.options();
  o.tool = (fake.dir() / "missing.js").string();
  EXPECT_EQ(lg::textcheck(items, o).second, std::string(lg::NO_TOOL));
  // Neither missing piece may lead to a start of the script.
  EXPECT_TRUE(fake.calls().empty());
}

// ---- the group over small crawls ----

const std::string S = "https://farm.test/";

// One page of a test crawl; a field left out means no extra markup, no text, no lang attribute or
// no in-links.
struct Page {
  std::string path{};
  std::string head{};  // extra head markup
  size_t text = 0;     // characters of main text
  std::string lang{};  // the html element's lang
  int inlinks = 0;
};

// Writes the pages and links to a fresh folder and returns it. The main text is one paragraph of
// the letter x, so its length in characters is exactly the number asked for.
std::filesystem::path crawl(const std::string& name, const std::vector<Page>& pages) {
  auto folder = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(folder, S);
  for (const auto& p : pages) {
    vekra_test::FixturePage fp;
    fp.url = S + p.path;
    fp.body = "<html" + (p.lang.empty() ? std::string() : " lang=\"" + p.lang + "\"") + "><head><title>" + p.path +
              "</title>" + p.head + "</head><body><p>" + std::string(p.text, 'x') + "</p></body></html>";
    f.page(fp);
  }
  // A page with k in-links is linked from the first k other pages.
  for (const auto& p : pages) {
    int k = 0;
    // A page never links to itself here, so k in-links need at least k other pages in the list:
    // "s1" with 5 in a crawl of six is linked from all the others.
    for (const auto& q : pages)
      if (k < p.inlinks && q.path != p.path) {
        f.link(S + q.path, S + p.path);
        ++k;
      }
  }
  f.finish();
  return folder;
}

std::string alt(const std::string& code, const std::string& path) {
  return "<link rel=\"alternate\" hreflang=\"" + code + "\" href=\"" + S + path + "\">";
}

// Opens the folder anew on each call, so one crawl can be judged against several played answers.
// The results are resolved while the local crawl still lives, because the group keeps a pointer to
// it.
std::map<std::string, base::CheckResult> judge(const std::filesystem::path& folder, const lg::Options& o) {
  base::Crawl c(folder);
  std::map<std::string, base::CheckResult> out;
  auto R = lg::run(c, o);
  EXPECT_EQ(R.size(), 3u);
  for (const auto& [id, v] : R) out[id] = base::resolve(v, id);
  return out;
}

// Without the tool all indexable pages count as not checkable, for HR-023 too, which otherwise
// counts only the targets of annotations.
TEST(Group, WithoutOsascriptNothingIsJudged) {
  auto folder = crawl("lang-linux", {{"en", alt("de", "de"), 300}, {"de", "", 300}});
  lg::Options o;
  o.path = vekra_test::fresh_dir("lang-no-osascript").string();
  o.tool = lg::default_tool();
  auto r = judge(folder, o);
  for (const char* id : {"HR-023", "ON-009", "ON-033"}) {
    EXPECT_TRUE(r[id].findings.empty()) << id;
    EXPECT_EQ(r[id].pages_judged, 0) << id;
    EXPECT_EQ(r[id].pages_not_checkable, 2) << id;
    EXPECT_EQ(r[id].needs, std::string(lg::MACOS)) << id;
  }
}

TEST(Group, ContentLanguageAgainstTheRecognizer) {
  struct Case {
    Json hyp;
    const char* finding;  // nullptr: none
  };
  // Row by row: 0.97 English against 0.01 German is reported; 0.55 stays under the 0.6 needed;
  // German at exactly 0.05 is not below the limit; and 0.4 + 0.2 for two English variants reaches
  // 0.6, which is enough.
  const Case table[] = {
      {Json{{"en", 0.97}, {"de", 0.01}},
       "hreflang says German (de, on https://farm.test/en), the text reads as English (97% sure)"},
      {Json{{"en", 0.55}, {"de", 0.01}}, nullptr},
      {Json{{"en", 0.9}, {"de", 0.05}, {"fr", 0.2}}, nullptr},
      {Json{{"en-US", 0.4}, {"en-GB", 0.2}, {"de", 0.04}},
       "hreflang says German (de, on https://farm.test/en), the text reads as English (60% sure)"},
  };
  // The x-default entry, the empty code and the empty href must not become targets, or the counts
  // of 2 judged and 0 not checkable would change.
  auto folder = crawl("lang-hr023", {{"en", alt("de", "de") + alt("en", "en") + alt("x-default", "x") +
                                                 alt("", "y") + "<link rel=\"alternate\" hreflang=\"fr\" href=\"\">",
                                      300, "en"},
                                     {"de", alt("fr", "de"), 300, "de"}});  // declared fr and de: German named
  FakeOsascript fake("lang-hr023-fake");
  for (const auto& c : table) {
    fake.play(Json::array({Json{{"answers", Json{{S + "de", Json{{"lang", "en"}, {"hyp", c.hyp}}},
                                                  {S + "en", Json{{"lang", "en"}, {"hyp", Json{{"en", 0.99}}}}}}}}}));
    auto r = judge(folder, fake.options(0))["HR-023"];
    EXPECT_EQ(r.pages_judged, 2);
    EXPECT_EQ(r.pages_not_checkable, 0);
    EXPECT_EQ(r.needs, "hreflang + the Mac's language recognizer");
    if (!c.finding) {
      EXPECT_TRUE(r.findings.empty()) << c.hyp.dump();
      continue;
    }
    ASSERT_EQ(r.findings.size(), 1u) << c.hyp.dump();
    EXPECT_EQ(r.findings[0].url, S + "de");
    EXPECT_EQ(r.findings[0].detail, c.finding);
  }
  // One language-only batch of the two pages: sample 0, nothing to check.
  auto calls = fake.calls();
  // The calls of all rows pile up in the record, so the last one belongs to the last row.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back()["items"].size(), 2u);
  EXPECT_EQ(calls.back()["items"][0]["id"], S + "de");
  EXPECT_EQ(calls.back()["items"][0]["check"], false);
  EXPECT_EQ(calls.back()["items"][0]["lang"], "de");
}

TEST(Group, TextsOf199And200CharactersAndTheirCuts) {
  // The lengths sit on both sides of the 200 minimum and above the two cuts. Page "d" has enough
  // text but no annotation, so it is not sent for its language.
  auto folder = crawl("lang-sizes", {{"a", alt("de", "x"), 199},
                                     {"b", alt("de", "x"), 200},
                                     {"c", alt("de", "x"), 5000},
                                     {"d", "", 5000},
                                     {"s1", "", 199, "", 5},
                                     {"s2", "", 25000, "", 4}});
  FakeOsascript fake("lang-sizes-fake");
  // One default answer serves whatever ids are sent, in both calls.
  fake.play(Json::array({Json{{"default", Json{{"lang", "en"}, {"hyp", Json::object()}, {"checked", true},
                                               {"spell", Json::array()}, {"grammar", Json::array()}}}}}));
  auto r = judge(folder, fake.options(2));
  auto calls = fake.calls();
  // The queued language texts go out first, then the sample.
  ASSERT_EQ(calls.size(), 2u);
  // Language-only: b (200 characters) and c (cut to 1500); not a, not d.
  const Json& lang = calls[0]["items"];
  ASSERT_EQ(lang.size(), 2u);
  EXPECT_EQ(lang[0]["id"], S + "b");
  EXPECT_EQ(lang[1]["text"].get<std::string>().size(), 1500u);
  // The sample (s1, s2 most linked): s1 has too little text; s2 is cut to 20000.
  const Json& check = calls[1]["items"];
  ASSERT_EQ(check.size(), 1u);
  EXPECT_EQ(check[0]["id"], S + "s2");
  EXPECT_EQ(check[0]["check"], true);
  EXPECT_EQ(check[0]["text"].get<std::string>().size(), 20000u);
  // Only "s2" was read, so the other five of the six indexable pages count as not checkable.
  EXPECT_EQ(r["ON-033"].pages_judged, 1);
  EXPECT_EQ(r["ON-033"].pages_not_checkable, 5);
  EXPECT_EQ(r["ON-033"].needs,
            "the main text of 1 of 6 indexable pages (the most linked), read by the Mac's spelling and grammar checker");
}

TEST(Group, SpellingAcrossPagesAndGrammarOff) {
  auto folder = crawl("lang-spell", {{"p1", "", 300}, {"p2", "", 300}, {"p3", "", 300}, {"p4", "", 300}});
  auto res = [](Json spell, Json grammar = Json::array()) {
    return Json{{"lang", "en"}, {"hyp", Json{{"en", 0.9}}}, {"checked", true}, {"spell", spell}, {"grammar", grammar}};
  };
  FakeOsascript fake("lang-spell-fake");
  const std::string sentence(120, 's'), note(200, 'n');
  // On p1 "teh" is listed once despite its repeat, "Teh" starts with a capital, "ab" is too short,
  // "m3x" has a digit and the Arabic word has no lower-case first letter. "Foo" and "foo" together
  // occur on three pages, which marks the word as site vocabulary, while "twice" on two pages is
  // still reported. The grammar pair with an empty note is dropped, leaving two.
  Json answers = {
      {S + "p1", res({"teh", "teh", "Teh", "twice", "Foo", "ab", "m3x", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"},
                     Json::array({Json::array({"Ignored.", ""}), Json::array({sentence, note}),
                                  Json::array({"Second.", "Why"})}))},
      {S + "p2", res({"twice", "foo"})},
      {S + "p3", res({"foo", "aaa", "bbb", "ccc", "ddd", "eee", "fff", "ggg"})},
      {S + "p4", res(Json::array())},
  };
  fake.play(Json::array({Json{{"answers", answers}}}));
  auto r = judge(folder, fake.options());
  std::vector<std::pair<std::string, std::string>> sp;
  for (const auto& f : r["ON-033"].findings) sp.emplace_back(f.url, f.detail);
  // For p3 the count is 7 but only the first six words are listed.
  EXPECT_EQ(sp, (std::vector<std::pair<std::string, std::string>>{
                    {S + "p1", "2 words the spelling checker questions: teh, twice"},
                    {S + "p2", "1 word the spelling checker questions: twice"},
                    {S + "p3", "7 words the spelling checker questions: aaa, bbb, ccc, ddd, eee, fff"},
                }));
  // p4 has no finding but was read, so it counts as judged.
  EXPECT_EQ(r["ON-033"].pages_judged, 4);
  ASSERT_EQ(r["ON-009"].findings.size(), 1u);
  EXPECT_EQ(r["ON-009"].findings[0].detail, "2 sentences the grammar checker questions, first \"" +
                                                std::string(90, 's') + "\": " + std::string(110, 'n'));
  EXPECT_EQ(r["ON-009"].pages_judged, 4);
  // The grammar checker questions nothing on this system.
  answers["@grammar"] = false;
  // A false under "@grammar" turns off the grammar rule alone; the three spelling findings stay.
  Json step = {{"answers", answers}, {"@grammar", false}};
  fake.play(Json::array({step}));
  r = judge(folder, fake.options());
  EXPECT_EQ(r["ON-009"].needs, std::string(lg::GRAMMAR_OFF));
  EXPECT_EQ(r["ON-009"].pages_judged, 0);
  EXPECT_EQ(r["ON-009"].pages_not_checkable, 4);
  EXPECT_EQ(r["ON-033"].findings.size(), 3u);
  // The sample's call failing: every rule carries its text.
  fake.play(Json::array({Json{{"code", 1}, {"stderr", "boom"}}}));
  // When the sample's call fails, each rule gets the same reason and all four pages count as not
  // checkable, even HR-023, which has no annotations here.
  r = judge(folder, fake.options());
  for (const char* id : {"HR-023", "ON-009", "ON-033"}) {
    EXPECT_EQ(r[id].needs, "the Mac's language tools (they stopped with an error: boom)") << id;
    EXPECT_EQ(r[id].pages_not_checkable, 4) << id;
  }
}

}  // namespace
