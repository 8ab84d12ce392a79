/*
 * Checks how a table's cells turn into keyed figures, using small tables written out in the tests.
 * Header detection and table kinds are tested on their own; the other tests share a helper that
 * takes raw rows to stored figures in the order read uses. It gathers the stored rows, the reports
 * and the needs in one result, which the tests then look into by source, kind and key. The steps
 * read takes after its last table, such as promoting derived page totals, are not run here.
 */
#include <gtest/gtest.h>

#include "vekra_dataimport/vekra_dataimport.h"

using namespace vekra_dataimport;

namespace {

Grid grid(const std::vector<std::vector<std::string>>& rows) {
  Grid g;
  for (const auto& r : rows) {
    std::vector<Cell> cells;
    for (const auto& c : r) cells.push_back(Cell{c});
    g.add_row(cells);
  }
  return g;
}

// What what() makes of a header row: "source/kind" or the message.
std::vector<std::string> kinds(const std::vector<std::string>& headers, const Opt& source = {}, bool shape = false) {
  std::vector<std::string> out;
  // A kind can come without a source, shown as "-", so filters read "-/filters". The null override
  // leaves the choice to the headers, the named source and the shape flag.
  for (const auto& k : what("t", headers, source, nullptr, shape))
    out.push_back(k.kind ? k.source.value_or("-") + "/" + *k.kind : k.why);
  return out;
}

// out, said and needs gather over all the kinds found in the table, while ret is overwritten each
// time and ends as what one() returned for the last kind.
struct Run {
  Out out;
  Json said = Json::array(), needs = Json::array();
  Json ret;
};

// One table read through header_row, rows_of, what and one, as read does.
Run run(const std::vector<std::vector<std::string>>& rows, const Opt& source = {}, const Opt& traffic = {},
        const std::string& start = "https://s.test/blog/") {
  Run r;
  Grid g = grid(rows);
  // The rows must hold a header that header_row finds, since the index is dereferenced right
  // below. Tables without one are tested on header_row directly.
  const auto hi = header_row(g);
  EXPECT_TRUE(hi);
  // The shape is judged before rows_of, which takes the grid by move; afterwards g can't be relied
  // on to hold the rows.
  const bool shape = gsc_shape(g, *hi);
  Body b = rows_of(std::move(g), *hi);
  Absu absu = [&](const std::string& u) { return u.rfind("http", 0) == 0 ? u : start.substr(0, 14) + u; };
  for (const auto& k : what("t", b.headers, source, nullptr, shape))
    r.ret = one("t", b, k, traffic, absu, r.out, r.said, r.needs);
  return r;
}

// A missing kind and a missing key give the same null Json, so a test can compare the result
// without checking first. The null is static because a reference is returned; a found value is a
// reference into out and lives no longer than it.
const Json& data(Out& out, const Pair& p, const std::string& key) {
  Keyed* k = out.find(p);
  static const Json none;
  if (!k) return none;
  const Json* d = k->find(key);
  return d ? *d : none;
}

}  // namespace

TEST(Kinds, HeaderRows) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> rows;
    std::optional<size_t> hi;
  };
  // Fifteen filler rows push the real header to index 15, just past the 15 lines that are
  // searched.
  std::vector<std::vector<std::string>> late(15, {"note"});
  late.push_back({"Page", "Clicks"});
  // None of these is a known column name, so such a header is accepted only for the data under it:
  // an address, two counts, a percentage and a position.
  const std::vector<std::string> shape_head = {"A", "B", "C", "D", "E"};
  const Case cases[] = {
      {"title line first", {{"Search Console export"}, {"Top pages", "Clicks", "Impressions"}}, 1},
      {"names on the 16th row", late, std::nullopt},
      {"Pages by their shape", {shape_head, {"https://s.test/", "1", "10", "10%", "2.5"}}, 0},
      {"clicks, ctr and position score 1", {{"Clicks", "CTR", "Position"}}, std::nullopt},
      {"filter and value", {{"Filter", "Value"}}, 0},
      {"one field and a citation column", {{"Page", "Citations"}}, 0},
      {"Clarity's flat table", {{"URL", "Dead clicks", "Rage clicks"}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(header_row(grid(c.rows)), c.hi);
  }
  // The shape with a 6-cell header or a click-through rate without "%" is no Pages table.
  EXPECT_FALSE(gsc_shape(grid({{"A", "B", "C", "D", "E", "F"}, {"https://s.test/", "1", "10", "10%", "2.5"}}), 0));
  EXPECT_FALSE(gsc_shape(grid({shape_head, {"https://s.test/", "1", "10", "0.1", "2.5"}}), 0));
  // A row too short to judge does not settle the question: the full row after it still proves the
  // shape.
  EXPECT_TRUE(gsc_shape(grid({shape_head, {"short"}, {"https://s.test/", "1", "10", "10%", "2.5"}}), 0));
}

TEST(Kinds, TablesAndTheirMessages) {
  struct Case {
    const char* what;
    std::vector<std::string> headers;
    Opt source;
    // Set by hand, as if gsc_shape had already looked at the rows; what() gets only the headers.
    bool shape = false;
    // Compared in order and in full, so a table read as two kinds lists both, and a message must
    // match word for word.
    std::vector<std::string> kinds;
  };
  // A named source narrows what the columns offer but does not relabel them. With "gsc" named, a
  // table with clicks and sessions keeps gsc/page and drops ga4/landing, while one with sessions
  // alone gets a message. The five-column shape counts as pages for Bing or when no source is
  // named; with Clarity or Analytics 4 named it is refused.
  const Case cases[] = {
      {"Bing by its avg. header",
       {"Page", "Query", "Clicks", "Impressions", "Avg. position"},
       {},
       false,
       {"Bing keeps queries and pages apart: export the Pages and the Keywords tabs, one file each"}},
      {"with summed positions it is Search Console's",
       {"Page", "Query", "Clicks", "Impressions", "Avg. position", "sum_position"},
       {},
       false,
       {"gsc/query_page"}},
      {"clicks and impressions alone",
       {"Clicks", "Impressions"},
       {},
       false,
       {"clicks and impressions without a page or a query column"}},
      {"clicks by day", {"Date", "Clicks", "Impressions"}, {}, false, {"clicks by day: no check reads them yet"}},
      {"pages with sessions too",
       {"Page", "Clicks", "Impressions", "Sessions"},
       {},
       false,
       {"gsc/page", "ga4/landing"}},
      {"pages with sessions, Search Console named",
       {"Page", "Clicks", "Impressions", "Sessions"},
       "gsc",
       false,
       {"gsc/page"}},
      {"sessions with Search Console named",
       {"Landing page", "Sessions"},
       "gsc",
       false,
       {"sessions are Analytics 4 data, but Google Search Console was named for this file: name Google Analytics 4 "
        "as its source, or let Vekra tell the source from its columns"}},
      {"sessions with Bing named",
       {"Landing page", "Sessions"},
       "bing",
       false,
       {"sessions are Analytics 4 data, but Bing Webmaster Tools was named for this file: name Google Analytics 4 "
        "as its source, or let Vekra tell the source from its columns"}},
      {"views with Bing named",
       {"Page", "Views"},
       "bing",
       false,
       {"a page column, but no clicks, impressions, sessions or views beside it"}},
      {"filters", {"Filter", "Value"}, {}, false, {"-/filters"}},
      {"filters with clicks",
       {"Filter", "Value", "Clicks"},
       {},
       false,
       {"no column of pages with clicks, impressions, sessions or views"}},
      {"citations are Bing's", {"Grounding query", "Citations"}, {}, false, {"bing/ai"}},
      {"citations with Search Console named",
       {"Grounding query", "Citations"},
       "gsc",
       false,
       {"its columns are those of Bing Webmaster Tools, but Google Search Console was named for this file: name "
        "Bing Webmaster Tools as its source, or let Vekra tell the source from its columns"}},
      {"search columns with Analytics 4 named",
       {"Page", "Clicks", "Impressions"},
       "ga4",
       false,
       {"its columns are those of Google Search Console, but Google Analytics 4 was named for this file: name "
        "Google Search Console as its source, or let Vekra tell the source from its columns"}},
      {"Clarity named, a URL and one of its metrics",
       {"Page URL", "Sessions", "Pages per session", "Scroll depth", "Active time spent"},
       "clarity",
       true,
       {"clarity/page"}},
      {"Clarity named, other columns",
       {"Page", "Clicks", "Impressions"},
       "clarity",
       false,
       {"no column of Clarity's metrics (dead clicks, rage clicks, quick backs, scroll depth...) beside a URL column"}},
      {"Clarity named, Pages shape",
       {"A", "B", "C", "D", "E"},
       "clarity",
       true,
       {"no column of Clarity's metrics (dead clicks, rage clicks, quick backs, scroll depth...) beside a URL column"}},
      {"Analytics 4 named, Pages shape",
       {"A", "B", "C", "D", "E"},
       "ga4",
       true,
       {"no column of pages with clicks, impressions, sessions or views"}},
      {"Pages shape, no source named", {"A", "B", "C", "D", "E"}, {}, true, {"gsc/page"}},
      {"Pages shape with Bing named", {"A", "B", "C", "D", "E"}, "bing", true, {"bing/page"}},
      {"daily sessions", {"Date", "Sessions"}, {}, false, {"ga4/daily"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kinds(c.headers, c.source, c.shape), c.kinds);
  }
}

TEST(OneTable, SearchConsoleRowsSummedPerKey) {
  auto r = run({{"Page", "Clicks", "Impressions", "Position", "CTR"},
                {"https://s.test/a", "1", "100", "2", "1%"},
                {"https://s.test/a", "3", "300", "4", ""},
                {"https://s.test/b", "5", "0", "5", "2%"},
                {"/blog", "5", "200", "", ""},
                {"", "9", "9", "1", ""}});
  // The position is weighted by impressions: (2 * 100 + 4 * 300) / 400 = 3.5, where a plain mean
  // would give 3. The rate comes from the sums, 4 / 400 = 0.01, so the blank CTR in the second row
  // does no harm.
  EXPECT_EQ(data(r.out, {"gsc", "page"}, "https://s.test/a"),
            (Json{{"clicks", 4.0}, {"impressions", 400.0}, {"position", 3.5}, {"ctr", 0.01}}));
  // No impressions: the position weighs 1 and the export's own rate stands.
  EXPECT_EQ(data(r.out, {"gsc", "page"}, "https://s.test/b"),
            (Json{{"clicks", 5.0}, {"impressions", 0.0}, {"position", 5.0}, {"ctr", 0.02}}));
  // A blank position leaves the key out instead of storing 0, and the blank rate is filled in from
  // 5 / 200 = 0.025.
  EXPECT_EQ(data(r.out, {"gsc", "page"}, "https://s.test/blog"),
            (Json{{"clicks", 5.0}, {"impressions", 200.0}, {"ctr", 0.025}}));
  // Counts pages after summing: the two rows for /a are one, and the row with an empty page is
  // dropped.
  EXPECT_EQ(r.said.at(0).value("rows", 0), 3);
  // Summed zero-based positions.
  auto s = run({{"Page", "Clicks", "Impressions", "sum_position"},
                {"https://s.test/", "1", "10", "45"},
                {"https://s.test/z", "1", "10", "0"}});
  // 45 over 10 impressions is 4.5 counted from zero; adding 1 gives 5.5.
  EXPECT_EQ(data(s.out, {"gsc", "page"}, "https://s.test/").value("position", 0.0), 5.5);
  // A sum of 0 is a real figure, the first place, and must not be taken for a missing position: 0
  // / 10 + 1 = 1.
  EXPECT_EQ(data(s.out, {"gsc", "page"}, "https://s.test/z").value("position", 0.0), 1.0);
}

TEST(OneTable, PageTotalsKeepTheQueryThatHoldsTheSeparator) {
  auto r = run({{"Query", "Page", "Clicks", "Impressions"},
                {"seo tips", "https://s.test/p", "2", "10"},
                {"a|b", "https://s.test/q", "1", "10"},
                {"x", "/rel", "1", "30"}});
  // Totals derived from a query and page table wait under this provisional kind. read later moves
  // them to gsc/page if the file gave no such rows, and discards them otherwise.
  Keyed* totals = r.out.find({"gsc", "_pages_from_query_page"});
  ASSERT_TRUE(totals);
  EXPECT_EQ(totals->size(), 3u);
  EXPECT_EQ(data(r.out, {"gsc", "_pages_from_query_page"}, "https://s.test/q"),
            (Json{{"clicks", 1.0}, {"impressions", 10.0}, {"ctr", 0.1}}));
  EXPECT_FALSE(totals->find("b|https://s.test/q"));
  // The stored keys keep their form; a path's page part is made absolute.
  EXPECT_TRUE(r.out.find({"gsc", "query_page"})->find("a|b|https://s.test/q"));
  EXPECT_TRUE(r.out.find({"gsc", "query_page"})->find("x|https://s.test/rel"));
}

TEST(OneTable, AnalyticsLandingPagesAndBounceWeights) {
  // Rows without a bounce rate do not weigh in the page's rate.
  auto r = run({{"Landing page", "Session default channel group", "Sessions", "Bounce rate",
                 "Average engagement time per session"},
                {"https://s.test/", "Organic Search", "100", "", "1m 30s"},
                {"https://s.test/", "Organic Search", "100", "50%", "0"},
                {"https://s.test/x", "Organic Search", "100", "0.5", ""},
                {"https://s.test/x", "organic  search", "300", "0.1", ""},
                {"https://s.test/y", "Paid Search", "5", "", ""}});
  const Json& home = data(r.out, {"ga4", "landing_organic"}, "https://s.test/");
  // Only the second row has a rate, so 0.5 stands; counting the blank as 0 over 200 sessions would
  // give 0.25. The -1 fallback makes a missing key fail.
  EXPECT_DOUBLE_EQ(home.value("bounceRate", -1.0), 0.5);
  // The average is per session, so it is multiplied back: 90 seconds * 100 sessions + 0 * 100 =
  // 9000.
  EXPECT_DOUBLE_EQ(home.value("userEngagementDuration", -1.0), 9000);
  // (0.5 * 100 + 0.1 * 300) / 400 = 0.2. This needs "organic  search" to match despite its lower
  // case and double space; without that row the rate would be 0.5.
  EXPECT_DOUBLE_EQ(data(r.out, {"ga4", "landing_organic"}, "https://s.test/x").value("bounceRate", -1.0), 0.2);
  EXPECT_TRUE(data(r.out, {"ga4", "landing_organic"}, "https://s.test/y").is_null());
  EXPECT_FALSE(r.out.find({"ga4", "landing_ai"}));
  // An AI assistant's host in the source column wins over the channel.
  auto ai = run({{"Landing page", "Session default channel group", "Session source / medium", "Sessions"},
                 {"/a", "Organic Search", "chatgpt.com / referral", "7"}});
  EXPECT_DOUBLE_EQ(data(ai.out, {"ga4", "landing_ai"}, "https://s.test/a").value("sessions", 0.0), 7);
  // Without channel or source the user must say the traffic.
  auto need = run({{"Landing page", "Sessions"}, {"/a", "7"}});
  EXPECT_EQ(need.needs, (Json::array({Json{{"table", "t"}, {"need", "traffic"}}})));
  // The fallback of true makes a report that lacks the key fail too.
  EXPECT_EQ(need.said.at(0).value("used", true), false);
  auto told = run({{"Landing page", "Sessions"}, {"/a", "7"}}, {}, "ai");
  EXPECT_TRUE(told.out.find({"ga4", "landing_ai"}));
}

TEST(OneTable, FilterSheetsGiveTheExportsDates) {
  struct Case {
    std::vector<std::vector<std::string>> rows;
    // What one() returned, from which read takes the period: it skips a null days, and an empty
    // dates array leaves the list for a later table to fill.
    Json ret;
    std::string what;
  };
  // Explicit dates count both ends: January 1 to March 31, 2024 is 31 + 29 + 31 = 91 days. They
  // win over a phrase beside them, so "Last 28 days" with January 1 to 31 gives 31. "Last 3
  // months" alone gives 90 days and no dates.
  const Case cases[] = {
      {{{"Filter", "Value"}, {"Search type", "Web"}, {"Date", "Last 3 months"}},
       Json{{"days", 90}, {"dates", Json::array()}},
       "the export's filters (90 days)"},
      {{{"Filter", "Value"}, {"Date range", "Jan 1, 2024 - Mar 31, 2024"}},
       Json{{"days", 91}, {"dates", {"2024-01-01", "2024-03-31"}}},
       "the export's filters (91 days)"},
      {{{"Filter", "Value"}, {"Date", "Last 28 days (2024-01-01 to 2024-01-31)"}},
       Json{{"days", 31}, {"dates", {"2024-01-01", "2024-01-31"}}},
       "the export's filters (31 days)"},
      {{{"Filter", "Value"}, {"Device", "Mobile"}},
       Json{{"days", nullptr}, {"dates", Json::array()}},
       "the export's filters"},
  };
  for (const auto& c : cases) {
    auto r = run(c.rows);
    EXPECT_EQ(r.ret, c.ret);
    EXPECT_EQ(r.said.at(0).value("what", ""), c.what);
  }
}

TEST(OneTable, BingAiPerformanceAndClarity) {
  auto b = run({{"Grounding query", "Citations", ""}, {" seo ", "3", "x"}, {"seo", "4", "y"}});
  EXPECT_EQ(b.said.at(0).value("kind", ""), "ai_query");
  EXPECT_EQ(b.said.at(0).value("rows", 0), 2);
  EXPECT_EQ(b.said.at(0).value("what", ""), "AI Performance grounding queries");
  // These rows are kept as text and not summed: "seo" holds "4" from the second row, not 7. The
  // column with an empty header is left out.
  EXPECT_EQ(data(b.out, {"bing", "ai_query"}, "seo"), (Json{{"grounding query", "seo"}, {"citations", "4"}}));
  auto c = run({{"URL", "Sessions", "Dead clicks", "dead_pct", "Rage clicks", "rage_pct", "quickback_pct"},
                {"https://s.test/", "10", "1", "1.25", "1", "2.5", "0.5"}});
  ASSERT_TRUE(c.out.find({"clarity", "page"}));
  const auto& items = c.out.find({"clarity", "page"})->items();
  ASSERT_EQ(items.size(), 1u);
  // Friction adds the three percentage columns: 1.25 + 2.5 + 0.5 = 4.25. They win over the counts,
  // as 1 dead click in 10 sessions would alone make 10.
  EXPECT_DOUBLE_EQ(items[0].second.value("friction", 0.0), 4.25);
}

// Clarity's pages table without the friction columns is read for what it
// holds: its pages keep their sessions, scroll depth and time; their
// friction is none (not 0), and the table's report says it had no friction
// figures. With one of the three, friction is what the table gives.
TEST(Rows, AClarityPagesTableWithoutFrictionColumnsKeepsItsFigures) {
  struct Case {
    const char* name;
    std::vector<std::string> header, row;
    Json friction;
    bool note;
  };
  // With no percentage column, friction is worked out from the counts: in the last case 2 dead
  // clicks in 40 sessions make 5.
  const Case cases[] = {
      {"no friction column",
       {"Page URL", "Sessions", "Pages per session", "Scroll depth", "Active time"},
       {"https://s.test/a", "40", "1.5", "62.5", "35"},
       nullptr,
       true},
      {"two detection groups, none of friction",
       {"URL", "Sessions", "Excessive scrolling", "Scroll depth"},
       {"https://s.test/a", "40", "2", "62.5"},
       nullptr,
       true},
      {"dead clicks only",
       {"URL", "Sessions", "Dead clicks", "Scroll depth"},
       {"https://s.test/a", "40", "2", "62.5"},
       5.0,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run({c.header, c.row}, "clarity");
    ASSERT_TRUE(r.out.find({"clarity", "page"}));
    const auto& items = r.out.find({"clarity", "page"})->items();
    ASSERT_EQ(items.size(), 1u);
    const Json& m = items[0].second;
    EXPECT_EQ(m.value("sessions", 0), 40);
    EXPECT_DOUBLE_EQ(m.value("scroll", 0.0), 62.5);
    EXPECT_EQ(m["friction"], c.friction);
    // One friction column is enough to bring in rage_pct, even when the table has no rage clicks;
    // with none of the three the key is absent.
    EXPECT_EQ(m.contains("rage_pct"), !c.note) << m;
    ASSERT_EQ(r.said.size(), 1u);
    EXPECT_EQ(r.said.at(0).value("used", false), true);
    EXPECT_EQ(
        r.said.at(0).value("what", ""),
        std::string("pages with visits") +
            (c.note ? ", without friction figures (the table has no dead clicks, rage clicks or quick backs)" : ""));
  }
  auto active = run({{"Page URL", "Sessions", "Active time"}, {"https://s.test/a", "3", "35"}}, "clarity");
  ASSERT_TRUE(active.out.find({"clarity", "page"}));
  EXPECT_DOUBLE_EQ(active.out.find({"clarity", "page"})->items()[0].second.value("active", 0.0), 35);
}
