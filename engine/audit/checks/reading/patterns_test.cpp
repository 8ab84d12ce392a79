// The group's patterns over the texts they must find and miss, checked
// against the expected groups and against Python's re, an independent
// engine with Unicode classes, look-behind and case folding.
#include <gtest/gtest.h>

#include <filesystem>

#include "checks/reading/reading.h"
#include "core/process.h"
#include "tests/support/test_env.h"

namespace rd = checks::reading;

namespace {

using Groups = std::vector<std::optional<std::string>>;
// Marks a group that took no part in the match, which differs from a group that matched an empty
// text.
const std::nullopt_t no = std::nullopt;

// A match always has group 0, so an empty list can stand for no match without being mistaken for
// one.
struct Case {
  std::string pattern;  // a name of pattern_texts()
  std::string text;
  Groups want;  // groups 0..n of the first search; empty: no match
};

// Gives the pattern's source text and case flag, which Python needs; compiled() gives the engine's
// own form. An unknown name throws, so a misspelt row fails instead of passing as a miss.
const rd::PatternText& text_of(const std::string& name) {
  for (const auto& p : rd::pattern_texts())
    if (p.name == name) return p;
  throw std::runtime_error("no pattern " + name);
}

// The map is built on the first call and keeps addresses of members of the object patterns()
// returns, so that object must live as long as the tests run. A pattern has to be listed here
// before a row can name it; at() throws otherwise.
const core::regex::Regex& compiled(const std::string& name) {
  const auto& p = rd::patterns();
  static const std::map<std::string, const core::regex::Regex*> by_name = {
      {"HYPE", &p.HYPE},       {"ACRONYM", &p.ACRONYM},   {"QUESTION", &p.QUESTION},
      {"STEPS", &p.STEPS},     {"LEGAL", &p.LEGAL},       {"AFFILIATE", &p.AFFILIATE},
      {"CLOAK", &p.CLOAK},     {"VISUAL", &p.VISUAL},     {"PAYWALL", &p.PAYWALL},
      {"VISIBLE_DATE", &p.VISIBLE_DATE}, {"TRACKERS", &p.TRACKERS}, {"VERSION", &p.VERSION},
      {"AI_MARK", &p.AI_MARK}, {"AI_WORDS", &p.AI_WORDS}, {"DATED", &p.DATED}};
  return *by_name.at(name);
}

// The loop runs to groups() inclusive because group 0, the whole match, comes on top of the
// numbered ones. Trailing groups that did not match are kept as nullopt, so the list's length
// depends on the pattern alone.
Groups groups_of(const std::optional<core::regex::Match>& m) {
  Groups g;
  if (!m) return g;
  for (size_t i = 0; i <= m->groups(); ++i)
    g.push_back(m->matched(i) ? std::optional<std::string>(m->group(i)) : std::nullopt);
  return g;
}

// Both table tests read these rows, so a new one is checked against its written groups and against
// Python at once. VISIBLE_DATE opens with a look-behind that refuses a word character, which is
// why "date" inside "Candidate" does not count as a label.
std::vector<Case> cases() {
  // With the colon, these put 40 and 41 characters between "Updated" and the date: the first row
  // is found, the second is not. They pin the longest gap from both sides.
  const std::string gap39(39, ' '), gap40(40, ' ');
  return {
      // STEPS: matched at the start of a paragraph's text.
      {"STEPS", "Step 3 Install", {"Step 3", "3", no}},
      {"STEPS", "2) Open the box", {"2)", no, "2"}},
      {"STEPS", "10.", {"10.", no, "10"}},
      {"STEPS", "  STEP 4: plug in", {"  STEP 4", "4", no}},
      {"STEPS", "step10", {"step10", "10", no}},
      {"STEPS", "1.5 million", {}},
      {"STEPS", "123. Title", {}},
      // ACRONYM: ASCII capitals as a whole word.
      {"ACRONYM", "an API call", {"API"}},
      {"ACRONYM", "two APIs", {"APIs"}},
      {"ACRONYM", "HTML", {"HTML"}},
      {"ACRONYM", "Api", {}},
      {"ACRONYM", "ABCDEFG", {}},
      {"ACRONYM", "ABCDEFGH", {}},
      {"ACRONYM", "\u00c9TAT", {}},
      // QUESTION
      {"QUESTION", "How does it work?   ", {"?   "}},
      {"QUESTION", "Done?\n", {"?\n"}},
      {"QUESTION", "Why? Because.", {}},
      // CLOAK
      {"CLOAK", "/go/best-vpn", {"/go/best-vpn", "go"}},
      {"CLOAK", "/Recommends/x", {"/Recommends/x", "Recommends"}},
      {"CLOAK", "/go/", {}},
      {"CLOAK", "/blog/go/x", {}},
      // AFFILIATE
      {"AFFILIATE", "https://s.test/?ref=1&aff_id=7", {"&aff_id=", "&aff_id=", "aff_id"}},
      {"AFFILIATE", "https://amzn.to/3xYz", {"amzn.to", "amzn.to", no}},
      {"AFFILIATE", "https://www.amazon.com/dp/B01?tag=site-20", {"amazon.com/dp/B01?tag=", "amazon.com/dp/B01?tag=", no}},
      {"AFFILIATE", "https://s.test/?affiliation=1", {}},
      // VISIBLE_DATE in each language, and its misses.
      {"VISIBLE_DATE", "Last updated: March 5, 2024", {"Last updated: March 5, 2024", "Last updated", "March 5, 2024"}},
      {"VISIBLE_DATE", "Publi\u00e9 le 1er mars 2024", {"Publi\u00e9 le 1er mars 2024", "Publi\u00e9 le", "1er mars 2024"}},
      {"VISIBLE_DATE", "PUBLI\u00c9 LE 3 avril 2024", {"PUBLI\u00c9 LE 3 avril 2024", "PUBLI\u00c9 LE", "3 avril 2024"}},
      {"VISIBLE_DATE", "Aktualisiert am 05.03.2024", {"Aktualisiert am 05.03.2024", "Aktualisiert am", "05.03.2024"}},
      {"VISIBLE_DATE", "Aktualisiert am 5. M\u00e4rz 2024", {"Aktualisiert am 5. M\u00e4rz 2024", "Aktualisiert am", "5. M\u00e4rz 2024"}},
      {"VISIBLE_DATE", "Published on 5 de marzo de 2024", {"Published on 5 de marzo de 2024", "Published on", "5 de marzo de 2024"}},
      {"VISIBLE_DATE", "Pubblicato il 5 aprile 2024", {"Pubblicato il 5 aprile 2024", "Pubblicato il", "5 aprile 2024"}},
      {"VISIBLE_DATE", "Publicado em 9 de setembro de 2023", {"Publicado em 9 de setembro de 2023", "Publicado em", "9 de setembro de 2023"}},
      {"VISIBLE_DATE", "Bijgewerkt op 2 mei 2024", {"Bijgewerkt op 2 mei 2024", "Bijgewerkt op", "2 mei 2024"}},
      {"VISIBLE_DATE", "Posted Sept. 5 2024", {"Posted Sept. 5 2024", "Posted", "Sept. 5 2024"}},
      {"VISIBLE_DATE", "Updated: mars, 2024", {"Updated: mars, 2024", "Updated", "mars, 2024"}},
      {"VISIBLE_DATE", "Date 3/5/24", {"Date 3/5/24", "Date", "3/5/24"}},
      {"VISIBLE_DATE", "\u66f4\u65b0\u65e5 2024\u5e743\u67085\u65e5", {"\u66f4\u65b0\u65e5 2024\u5e743\u67085\u65e5", "\u66f4\u65b0\u65e5", "2024\u5e743\u67085\u65e5"}},
      {"VISIBLE_DATE", "Updated:" + gap39 + "2024-03-05", {"Updated:" + gap39 + "2024-03-05", "Updated", "2024-03-05"}},
      {"VISIBLE_DATE", "Updated:" + gap40 + "2024-03-05", {}},
      {"VISIBLE_DATE", "Updated. See 2024-03-05", {}},
      {"VISIBLE_DATE", "updated 12024-01-01", {}},
      {"VISIBLE_DATE", "Candidate: 2024-01-02", {}},
      {"VISIBLE_DATE", "\u6700\u7d42\u66f4\u65b0\u65e5 2024\u5e743\u67085\u65e5", {}},
      {"VISIBLE_DATE", "Updated Marching 5, 2024", {}},
      // VERSION
      {"VERSION", "Guide 2024", {"2024", "2024", no}},
      {"VERSION", "Version 3", {"Version 3", no, "3"}},
      {"VERSION", "Plan 2040", {}},
      // DATED
      {"DATED", "on 2024-03-05.", {"2024-03-05", "2024", "03", "05"}},
      {"DATED", "2024-3-05", {}},
      // HYPE: whole phrases in any case.
      {"HYPE", "a real game-changer here", {"game-changer", "game-changer"}},
      {"HYPE", "The very best on the market.", {"The very best on the market", "The very best on the market"}},
      {"HYPE", "one of the leading providers", {"leading providers", "leading providers"}},
      {"HYPE", "World-Class service", {"World-Class", "World-Class"}},
      {"HYPE", "the best in classrooms", {}},
      // The others, once each way.
      {"LEGAL", "Cookie Policy", {"Cookie", "Cookie"}},
      {"LEGAL", "cookies", {}},
      {"PAYWALL", "Subscribe to continue reading", {"Subscribe to continue", "Subscribe to continue", "continue"}},
      {"VISUAL", "https://www.clarity.ms/tag/x", {"clarity.ms"}},
      {"TRACKERS", "https://www.googletagmanager.com/gtm.js", {"googletagmanager"}},
      {"AI_MARK", "made with DALL\u00b7E 3", {"DALL\u00b7E"}},
      {"AI_MARK", "AI-generated image", {"AI-generated"}},
      {"AI_WORDS", "about AI tools", {"AI", "AI"}},
      // "a.i." ends in a full stop, so the closing \b holds only before a
      // word character: the spelled-out form is found only in "A.I.x".
      {"AI_WORDS", "powered by A.I. tools", {}},
      {"AI_WORDS", "said Kai", {}},
  };
}

}  // namespace

// Checks the engine against the groups written by hand. Only the first match of each text is
// compared, so "?ref=1&aff_id=7" tests where the search stops first, at "&aff_id=".
TEST(readingPatterns, FindAndMissTheirTexts) {
  for (const auto& c : cases()) EXPECT_EQ(groups_of(compiled(c.pattern).search(c.text)), c.want) << c.pattern << " on " << c.text;
}

// Sends the whole table to one python3 process as a JSON array and reads back an array in the same
// order, with null for a miss and a list of groups for a match. A machine that cannot run the
// script fails the test; it is not skipped.
TEST(readingPatterns, PythonReAgrees) {
  const auto table = cases();
  core::Json in = core::Json::array();
  for (const auto& c : table) {
    const auto& p = text_of(c.pattern);
    // Python gets the pattern's text and flag and compiles it itself, so a construct the two
    // engines read differently shows up as a disagreement.
    in.push_back({{"pattern", p.text}, {"ignore_case", p.ignore_case}, {"text", c.text}});
  }
  core::process::Options o;
  o.argv = {"python3", (vekra_test::source_dir() / "engine/audit/checks/reading/testdata/python_re.py").string()};
  o.stdin_data = core::json::dumps(in);
  const auto r = core::process::run(o);
  // Stops here on a failed run, so the script's error output is reported instead of a JSON parse
  // error.
  ASSERT_EQ(r.code, 0) << r.err;
  const core::Json out = core::json::parse(r.out);
  // The loop below pairs answers with rows by index, which holds only if there is one answer per
  // row.
  ASSERT_EQ(out.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    // Stays empty when Python answers null, the same form groups_of gives a miss.
    Groups py;
    if (!out[i].is_null())
      for (const auto& g : out[i]) py.push_back(g.is_null() ? std::nullopt : std::optional<std::string>(g.get<std::string>()));
    // Compares with what the engine finds now, not with the row's written groups: a wrong row
    // fails only in FindAndMissTheirTexts, while a difference between the engines fails here.
    EXPECT_EQ(py, groups_of(compiled(table[i].pattern).search(table[i].text)))
        << table[i].pattern << " on " << table[i].text;
  }
}

TEST(readingPatterns, VisibleDateIsBuiltFromItsParts) {
  const std::string& vd = text_of("VISIBLE_DATE").text;
  // rfind from position 0 can only match at the very start, so this asks whether the pattern
  // begins with the look-behind and the first label.
  EXPECT_EQ(vd.rfind("(?<!\\w)(last updated|", 0), 0u);
  EXPECT_NE(vd.find(rd::DATE), std::string::npos);
  EXPECT_EQ(rd::DATE.find(std::string(rd::MONTH)), rd::DATE.find("(?:january"));
  // Every one of the 92 month names, and the 45 labels.
  const std::string months(rd::MONTH.substr(3, rd::MONTH.find(")") - 3));
  // The substr drops the leading "(?:" and all from the first ")", leaving names split by bars; 91
  // bars make 92 names. This works only while no name holds a group of its own.
  EXPECT_EQ(std::count(months.begin(), months.end(), '|') + 1, 92);
  EXPECT_EQ(std::count(rd::LABEL.begin(), rd::LABEL.end(), '|') + 1, 45);
}

// The sizes are exact, so adding or removing a word means changing the number here. The two
// lookups show that words come out whole, without blanks left from the split.
TEST(readingPatterns, WordListsSplitTheirTexts) {
  EXPECT_EQ(rd::COMMON().size(), 17u);
  EXPECT_EQ(rd::SHOUTED().size(), 34u);
  EXPECT_TRUE(rd::COMMON().count("PDF"));
  EXPECT_TRUE(rd::SHOUTED().count("HOME"));
}

// The nested repeats can share out the 40 letters in 2^39 ways, and the final "b" makes every one
// of them fail at the $, so the search hits the limit before it can answer.
TEST(readingPatterns, MatchLimitCountsAsNoMatch) {
  // Runaway backtracking passes the match limit.
  const core::regex::Regex runaway("(a+)+$");
  const std::string text = std::string(40, 'a') + "b";
  // Must hold first: if the search simply found nothing, the three checks below would pass without
  // showing that the helpers turn a LimitError into no match.
  ASSERT_THROW((void)runaway.search(text), core::regex::LimitError);
  EXPECT_FALSE(rd::find(runaway, text));
  EXPECT_FALSE(rd::found(runaway, text));
  EXPECT_TRUE(rd::find_all(runaway, text).empty());
}
