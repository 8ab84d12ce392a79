/*
 * Checks how Clarity answers and imported tables become page records, how those become tables and
 * how days are merged. Most tests run a list of small cases through one function, with
 * SCOPED_TRACE naming the case that fails. Many compare JSON text instead of values, which also
 * pins the order of the keys and the difference between 12 and 12.0. One test sends an answer
 * through table_of and parse_flat and expects the figures parse gives directly, so a change to
 * headers, cell texts or number reading shows up there.
 */
#include <gtest/gtest.h>

#include "vekra_clarity/vekra_clarity.h"

namespace {

using core::Json;
namespace vc = vekra_clarity;

// Already in the form page_key returns, so the tests can use it both as input and as record key.
const std::string PAGE = "https://site.test/a";

// Numbers sent as text come out as numbers, and the device is lower-cased in the key. Dead clicks
// are 7, from subTotal, although sessionsCount is there too.
TEST(ClarityParse, TheWorkedExampleGivesOneDeviceRecordAndTheColumnsSeen) {
  const Json answer = Json::parse(R"([
    {"metricName": "Traffic", "information": [{"URL": "https://site.test/a", "Device": "PC",
      "totalSessionCount": "120", "totalBotSessionCount": "3", "distantUserCount": "100"}]},
    {"metricName": "DeadClickCount", "information": [{"URL": "https://site.test/a", "Device": "PC",
      "subTotal": "7", "sessionsCount": "120", "sessionsWithMetricPercentage": 4.17}]}])");
  const vc::Parsed p = vc::parse(answer);
  EXPECT_EQ(core::json::dumps(p.pages),
            R"({"https://site.test/a|pc": {"sessions": 120.0, "bot_sessions": 3.0, "users": 100.0, "dead": 7.0, )"
            R"("dead_pct": 4.17}})");
  // The column names are sorted by character code, so capitals come first: "Device" and "URL"
  // precede "distantUserCount".
  EXPECT_EQ(core::json::dumps(p.seen),
            R"({"Traffic": ["Device", "URL", "distantUserCount", "totalBotSessionCount", "totalSessionCount"], )"
            R"("DeadClickCount": ["Device", "URL", "sessionsCount", "sessionsWithMetricPercentage", "subTotal"]})");
}

// The three cases differ in where Traffic stands among the blocks, because the result must not
// depend on it.
TEST(ClarityParse, SessionsComeFromTrafficElseTheLargestFrictionCount) {
  auto friction = [](const char* metric, int sessions) {
    return Json{{"metricName", metric},
                {"information", Json::array({Json{{"Url", PAGE}, {"sessionsCount", sessions}}})}};
  };
  const Json traffic = {{"metricName", "Traffic"},
                        {"information", Json::array({Json{{"URL", PAGE}, {"sessions", 100}}})}};
  struct Case {
    const char* name;
    Json answer;
    double sessions;
  } cases[] = {
      {"no traffic: the larger of 40 and 55",
       Json::array({friction("DeadClickCount", 40), friction("RageClickCount", 55)}), 55},
      {"traffic first", Json::array({traffic, friction("DeadClickCount", 40)}), 100},
      {"traffic last", Json::array({friction("DeadClickCount", 40), traffic}), 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json rec = vc::parse(c.answer).pages[PAGE];
    EXPECT_EQ(rec["sessions"], c.sessions);
    // No parked count may be left in a finished record. The case with Traffic last is the telling
    // one, since 40 is parked before the real figure arrives.
    for (auto it = rec.begin(); it != rec.end(); ++it) EXPECT_EQ(it.key().find("_sessions_"), std::string::npos);
  }
  // A friction row with only sessionsCount counts it as the friction count.
  EXPECT_EQ(vc::parse(Json::array({friction("DeadClickCount", 40)})).pages[PAGE]["dead"], 40.0);
}

// Engagement prefers the total, then the active time, then an average. The text "1:30" is read as
// 90 seconds.
TEST(ClarityParse, EngagementRowsAndScrollDepth) {
  struct Case {
    const char* name;
    Json row;
    std::optional<double> engagement, active;
  } cases[] = {
      {"total and active", Json{{"totalTime", 120}, {"activeTime", 40}}, 120, 40},
      {"active and average, no total", Json{{"activeTime", 40}, {"averageEngagementTime", 90}}, 40, 40},
      {"average alone", Json{{"averageEngagementTime", "1:30"}}, 90, std::nullopt},
  };
  // Taken by copy, since each row is given its address before it is parsed.
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    c.row["URL"] = PAGE;
    const Json rec =
        vc::parse(Json::array({Json{{"metricName", "EngagementTime"}, {"information", {c.row}}}})).pages[PAGE];
    // A missing figure is compared as nullopt, so a record that wrongly held 0 would fail.
    EXPECT_EQ(rec.contains("engagement") ? std::optional<double>(rec["engagement"]) : std::nullopt, c.engagement);
    EXPECT_EQ(rec.contains("active") ? std::optional<double>(rec["active"]) : std::nullopt, c.active);
  }
  // Two rows for one page: scroll depth is replaced, not added, so 60 is expected and not 100. The
  // second value has a narrow no-break space before the percent sign, which number reading must
  // accept.
  const Json two = Json::parse(R"([{"metricName": "ScrollDepth", "information": [
      {"URL": "https://site.test/a", "averageScrollDepth": "40%"},
      {"URL": "https://site.test/a", "averageScrollDepth": "60\u202f%"}]}])");
  EXPECT_EQ(vc::parse(two).pages[PAGE]["scroll"], 60.0);
}

// One odd block or row costs only itself: the rest of the answer is read.
TEST(ClarityParse, OddBlocksAndRowsAreSkippedNotFatal) {
  // The address rows fail in different ways: one is refused by page_key, one is empty and keeps
  // the later "pageUrl" from being used, and one has a scheme that is no page. An empty device
  // counts as none, so the last two rows share a record.
  const Json answer = Json::parse(R"([
    "not a block", 42, null,
    {"metricName": "Traffic", "information": true},
    {"metricName": "Traffic", "information": 5},
    {"metricName": "Traffic", "information": {"URL": "https://site.test/x"}},
    {"metricName": "Traffic", "information": [
      "not a row",
      {"URL": "https://[::1/broken", "sessions": 9},
      {"URL": "", "pageUrl": "https://site.test/later", "sessions": 8},
      {"URL": "ftp://site.test/", "sessions": 7},
      {"URL": "https://site.test/a", "Device": "", "sessions": 5},
      {"URL": "https://site.test/a", "sessions": 6}]},
    {"information": []},
    {"metricName": "Other", "information": [{"URL": "https://site.test/other", "x": 1}]}])");
  const vc::Parsed p = vc::parse(answer);
  // Sessions are 5 + 6 = 11. The page of the unknown metric "Other" is kept with no figures.
  EXPECT_EQ(core::json::dumps(p.pages),
            R"({"https://site.test/a": {"sessions": 11.0}, "https://site.test/other": {}})");
  // The block without a name is filed under "?", and its empty row list gives no columns.
  EXPECT_EQ(p.seen["?"], Json::array());
  EXPECT_EQ(p.seen["Other"], Json::array({"URL", "x"}));
  // A map, null and an empty list all give an empty result without an exception.
  for (const Json& v : {Json::object(), Json(), Json::array()}) {
    const vc::Parsed e = vc::parse(v);
    EXPECT_TRUE(e.pages.empty());
    EXPECT_TRUE(e.seen.empty());
  }
}

// Covers the texts that are easy to get wrong: capitalised booleans, the ".0" of whole floating
// numbers, the shortest digits that read back as the same number, and exponents for very small and
// very large values.
TEST(ClarityTables, CellTexts) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json(), ""},       {"x", "x"},     {true, "True"}, {false, "False"},
      {12, "12"},         {12.0, "12.0"}, {0.0, "0.0"},   {1.0 / 3, "0.3333333333333333"},
      {0.00001, "1e-05"}, {1e16, "1e+16"}};
  for (const auto& [v, want] : cases) EXPECT_EQ(vc::cell_text(v), want) << v;
}

// Needs page-wide figures beside a per-device row, a share so small that it is written with an
// exponent, and a figure that is absent.
TEST(ClarityTables, AnAnswerTableReadsBackIntoTheSameFigures) {
  const Json answer = Json::parse(R"([
    {"metricName": "Traffic", "information": [
      {"URL": "https://site.test/a", "totalSessionCount": 12, "totalBotSessionCount": 1, "distantUserCount": 10},
      {"URL": "https://site.test/a", "Device": "PC", "totalSessionCount": 12}]},
    {"metricName": "DeadClickCount", "information": [{"URL": "https://site.test/a", "subTotal": 3,
      "sessionsWithMetricPercentage": 0.00001}]},
    {"metricName": "ScrollDepth", "information": [{"URL": "https://site.test/a", "averageScrollDepth": 55.5}]}])");
  const auto table = vc::table_of(answer);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->size(), 2u);  // the per-device record is left out
  EXPECT_EQ((*table)[0][0], "URL");
  // Column 18 lies past the titles of FLAT, so its header is the figure's own name.
  EXPECT_EQ((*table)[0][18], "error_clicks_pct");
  EXPECT_EQ((*table)[1][1], "12.0");
  EXPECT_EQ((*table)[1][13], "1e-05");
  EXPECT_EQ((*table)[1][5], "");  // no rage clicks: an empty cell
  // The header written by table_of must itself be recognised as a flat table.
  EXPECT_TRUE(vc::is_flat((*table)[0]));
  // Rebuilds each table row as a map from header to cell text, the shape parse_flat takes.
  Json rows = Json::array();
  for (size_t r = 1; r < table->size(); ++r) {
    Json row = Json::object();
    for (size_t c = 0; c < (*table)[0].size(); ++c) row[(*table)[0][c]] = (*table)[r][c];
    rows.push_back(row);
  }
  const Json back = vc::parse_flat(rows)["https://site.test/a"];
  const Json orig = vc::parse(answer).pages["https://site.test/a"];
  // The loop below only checks the figures of `orig`; the equal size rules out extra ones, such as
  // zeros made from empty cells.
  EXPECT_EQ(back.size(), orig.size());
  for (auto it = orig.begin(); it != orig.end(); ++it) EXPECT_EQ(back[it.key()], *it) << it.key();
}

// An empty "data" gives way to "value", but a filled one is final: a map inside it is not opened
// further and gives no table. One text among the records refuses the whole list.
TEST(ClarityTables, TableOfPicksTheListItHolds) {
  struct Case {
    const char* name;
    Json value;
    std::optional<std::vector<std::vector<std::string>>> want;
  } cases[] = {
      {"data empty, value used", Json::parse(R"({"data": [], "value": [{"a": 1}]})"), {{{"a"}, {"1"}}}},
      {"data a map", Json::parse(R"({"data": {"a": 1}})"), std::nullopt},
      {"empty list", Json::array(), std::nullopt},
      {"a text among records", Json::parse(R"([{"a": 1}, "x"])"), std::nullopt},
      {"generic records", Json::parse(R"([{"a": 1}, {"b": null, "a": 2.5}])"), {{{"a", "b"}, {"1", ""}, {"2.5", ""}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vc::table_of(c.value), c.want);
  }
}

// The first two addresses become one page once the query is dropped. Sessions are 12 from
// "Traffic", as "n/a" is no number, plus 8 from "Sessions", whose presence leaves the 100 unread:
// 20. Scroll depth and dead share take the second row's 60 and 7.
TEST(ClarityTables, FlatRowsByFoldedNames) {
  const Json rows = Json::parse(R"J([
    {"Page URL": "https://site.test/a?utm_source=x", "Sessions": "n/a", "Traffic": 12, "Avg. scroll depth (%)": 40,
     "Dead clicks (%)": 2, "Dead pct": 5},
    {"page_url": "https://site.test/a", "Sessions": 8, "Traffic": 100, "avgscrolldepth": 60, "dead_pct": 7},
    {"URL": "(other)", "Page": "https://site.test/b", "Sessions": 1},
    {"URL": "", "Page": "https://site.test/c", "Sessions": 2}])J");
  EXPECT_EQ(core::json::dumps(vc::parse_flat(rows)),
            R"({"https://site.test/a": {"sessions": 20.0, "dead": 2.0, "scroll": 60.0, "dead_pct": 7.0}, )"
            R"("https://site.test/c": {"sessions": 2.0}})");
  EXPECT_THROW(vc::parse_flat(Json::array({"not a row"})), core::Error);
}

// The two kinds are judged apart, so one header row can be both. The fourth case has an address
// and four figures yet is not flat, because none of them is among those flat_groups counts.
TEST(ClarityTables, HeaderKinds) {
  struct Case {
    std::vector<std::string> headers;
    bool cited, flat;
  } cases[] = {
      {{"Page URL", "Citations"}, true, false},
      {{"Page URL", "Count"}, false, false},
      {{"Page URL", "Citations", "Dead clicks", "Rage clicks"}, true, true},
      {{"URL", "Sessions", "Users", "Error clicks", "Engagement time"}, false, false},
      {{"URL", "Dead clicks"}, false, false},
      {{"URL", "Dead clicks", "Scroll depth"}, false, true},
      {{"Dead clicks", "Scroll depth"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(core::json::dumps(Json(c.headers)));
    EXPECT_EQ(vc::is_cited(c.headers), c.cited);
    EXPECT_EQ(vc::is_flat(c.headers), c.flat);
  }
}

TEST(ClarityMerge, DaysFoldIntoOneRecord) {
  struct Case {
    const char* name;
    const char* days;
    const char* figure;
    Json want;
  } cases[] = {
      {"sessions add, scroll weighted", R"([{"sessions": 100, "scroll": 50}, {"sessions": 300, "scroll": 70}])",
       "scroll", 65.0},
      {"a recorded zero counts", R"([{"sessions": 100, "scroll": 0}, {"sessions": 300}])", "scroll", 0.0},
      {"no sessions weighs 1", R"([{"active": 30}, {"sessions": 3, "active": 10}])", "active", 15.0},
      {"share derived", R"([{"sessions": 150, "dead": 10}, {"sessions": 50, "dead": 20}])", "dead_pct", 15.0},
      {"share capped", R"([{"sessions": 200, "dead": 250}])", "dead_pct", 100.0},
      {"stated share wins", R"([{"sessions": 100, "dead_pct": 10}, {"sessions": 300, "dead": 90}])", "dead_pct", 10.0},
      {"zero sessions keep the share", R"([{"sessions": 0, "dead_pct": 12.5}])", "dead_pct", 12.5},
      {"zero sessions: no friction", R"([{"sessions": 0, "dead_pct": 12.5}])", "friction", nullptr},
      {"friction of three shares",
       R"([{"sessions": 100, "dead_pct": 10, "rage_pct": 2.5, "quickback_pct": 0.33, "excessive_pct": 40}])",
       "friction", 12.83},
      {"derived zero share", R"([{"sessions": 100, "dead_pct": 0.1, "rage_pct": 0.2}])", "quickback_pct", 0.0},
      {"no base-two tail", R"([{"sessions": 100, "dead_pct": 0.1, "rage_pct": 0.2}])", "friction", 0.3},
      {"half-even on the stored value", R"([{"scroll": 2.675}])", "scroll", 2.67},
      {"days counted", R"([{}, {}, {}])", "days", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json out = vc::merge(Json::parse(c.days));
    // Checked first because a null friction must be present as null, which is different from being
    // absent.
    ASSERT_TRUE(out.contains(c.figure));
    // Comparing text tells 65.0 from 65 and shows any digits left behind by adding 0.1 and 0.2.
    EXPECT_EQ(core::json::dumps(out[c.figure]), core::json::dumps(c.want));
  }
  // With no days the counts are still written, as integer zeros. Averages and shares are left out,
  // as there is nothing to weigh and no sessions to divide by.
  EXPECT_EQ(core::json::dumps(vc::merge(Json::array())),
            R"({"sessions": 0, "bot_sessions": 0, "users": 0, "dead": 0, "rage": 0, "quickback": 0, "excessive": 0, )"
            R"("script_errors": 0, "error_clicks": 0, "friction": null, "days": 0})");
  // A count given as text is an error here; merge expects figures that parse or parse_flat has
  // already turned into numbers.
  EXPECT_THROW(vc::merge(Json::parse(R"([{"sessions": "ten"}])")), core::Error);
}

}  // namespace
