// The Search Console query table against the rows as the crawl object's
// source table gives them (a key's first place and last data), folded by
// query and normal page the way the query rules fold them: repeated keys,
// keys of one page in two spellings, a key without a bar beside one ending
// in a bar, letter case, pages outside the crawl, rows of the wrong form,
// ties.
#include <gtest/gtest.h>

#include <map>

#include "checks/services/after.h"
#include "checks/services/queries.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace {

namespace base = checks::base;
namespace sv = checks::services;
using core::Json;

const std::string HOME = "https://ace.com/";
std::string at(const std::string& path) { return HOME + path; }

// The table as the rules read it: each query with its rows (page, the
// impressions the sums count, clicks, whole, bad), in order.
struct Cell {
  std::string page;
  double shown, impressions, clicks;
  bool whole, bad;
  bool operator==(const Cell&) const = default;
};
struct Query {
  std::string text;
  std::vector<Cell> rows;
  double imp, clicks;
  bool whole;
  bool operator==(const Query&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Cell& c) {
  return o << "{" << c.page << " " << c.shown << " " << c.impressions << " " << c.clicks << " " << c.whole << " "
           << c.bad << "}";
}
std::ostream& operator<<(std::ostream& o, const Query& q) {
  o << q.text << " " << q.imp << " " << q.clicks << " " << q.whole << ":";
  for (const auto& c : q.rows) o << " " << c;
  return o;
}

std::vector<Query> table_of(const sv::QueryTable& t) {
  std::vector<Query> out;
  for (uint32_t q = 0; q < t.size(); ++q) {
    const auto sums = t.sums(q);
    Query e{std::string(t.text(q)), {}, sums.imp, sums.clicks, sums.whole};
    for (uint32_t i = t.from(q); i < t.to(q); ++i) {
      const auto r = t.row(i);
      e.rows.push_back({std::string(t.page(r.page)), r.shown, r.impressions(), r.clicks(), r.whole, r.bad});
    }
    out.push_back(std::move(e));
  }
  return out;
}

// The same read from the crawl object's whole source table, row by row.
std::vector<Query> reference(base::Crawl& c, std::string& first_error) {
  std::vector<Query> out;
  std::map<std::string, size_t> at_query;
  for (const auto& [key, data] : c.source("gsc", "query_page")) {
    const size_t bar = key.find('|');
    const std::string q = key.substr(0, bar);
    const std::string raw = bar == std::string::npos ? "" : key.substr(bar + 1);
    std::string page = base::normalize(raw);
    if (page.empty()) page = raw;
    const std::string where = "the Search Console row \"" + key + "\"";
    const Json& imp = sv::member(data, "impressions");
    Cell cell{page, imp.is_number() ? imp.get<double>() : 0.0, 0, 0, true, false};
    try {
      sv::object_of(data, where);
      cell.impressions = sv::number(data, "impressions", where);
      cell.clicks = sv::number(data, "clicks", where);
      cell.whole = !imp.is_number_float() && !sv::member(data, "clicks").is_number_float();
    } catch (const sv::ShapeError& e) {
      if (first_error.empty()) first_error = e.what();
      cell = {page, cell.shown, 0, 0, true, true};
    }
    auto [it, fresh] = at_query.try_emplace(q, out.size());
    if (fresh) out.push_back({q, {}, 0, 0, true});
    auto& rows = out[it->second].rows;
    auto same = std::find_if(rows.begin(), rows.end(), [&](const Cell& e) { return e.page == page; });
    if (same == rows.end()) rows.push_back(cell);
    else *same = cell;
  }
  for (auto& q : out)
    for (const auto& r : q.rows) {
      q.imp += r.impressions;
      q.clicks += r.clicks;
      q.whole = q.whole && r.whole;
    }
  return out;
}

TEST(ServicesQueryTable, RowsFoldAsTheSourceTableAndTheRulesFoldThem) {
  const auto dir = vekra_test::fresh_dir("services-query-table");
  {
    vekra_test::CrawlFixture f(dir, HOME);
    for (const char* p : {"", "a/", "b/", "c/"}) f.page({.url = at(p), .body = "<html><body><p>x</p></body></html>"});
    f.source_gsc("gsc ok");
    auto row = [&](const std::string& key, const std::string& data) { f.source_row("gsc", "query_page", key, data); };
    // A key read twice: its first place, its last data.
    row("garden hoses|" + at("a/"), R"({"impressions": 10, "clicks": 1})");
    // One page in two spellings, read A B A: the page's row takes the data of
    // the key placed later (B), not the last row read (A's second).
    row("how to water|" + at("b/"), R"({"impressions": 5, "clicks": 0})");
    row("how to water|https://ACE.com/b/#top", R"({"impressions": 7, "clicks": 2})");
    row("how to water|" + at("b/"), R"({"impressions": 9, "clicks": 3})");
    row("garden hoses|" + at("a/"), R"({"impressions": 30, "clicks": 4})");
    // Letter case makes another query; a page outside the crawl keeps its text.
    row("Garden Hoses|" + at("a/"), R"({"impressions": 2.5, "clicks": 0})");
    row("garden hoses|https://other.test/x", R"({"impressions": 30, "clicks": 4})");
    // No bar and a bar at the end: two keys of one query and one page, read
    // A B A as above.
    row("solo", R"({"impressions": 4, "clicks": 1})");
    row("solo|", R"({"impressions": 3})");
    row("solo", R"({"impressions": 5})");
    // A bar in the page; data that is no JSON is no row.
    row("a|b|" + at("c/"), R"({"impressions": 1, "clicks": 0})");
    row("broken|" + at("c/"), "{not json");
    // Rows of the wrong form: the first one in table order is the key placed
    // first whose last data is wrong.
    row("how to dig|" + at("c/"), R"({"impressions": 40, "clicks": 1})");
    row("seeds|" + at("c/"), R"({"impressions": "27", "clicks": 1})");
    row("how to dig|" + at("c/"), R"({"impressions": 40, "clicks": "many"})");
    row("lists|" + at("c/"), R"([1, 2])");
    // Values the table cannot keep as small whole numbers: beyond 31 bits,
    // below zero, a whole number written with a point.
    row("big|" + at("a/"), R"({"impressions": 3000000000, "clicks": 2147483648})");
    row("below|" + at("b/"), R"({"impressions": -3, "clicks": 1})");
    row("pointed|" + at("b/"), R"({"impressions": 4.0, "clicks": 2147483647})");
    // Ties: equal impressions on two pages, and two question queries of equal sums.
    row("how to plant|" + at("c/"), R"({"impressions": 25, "clicks": 0})");
    row("how to plant|" + at("b/"), R"({"impressions": 25, "clicks": 0})");
    row("how to prune|" + at("a/"), R"({"impressions": 50, "clicks": 0})");
    // The most a packed row holds (2^20 - 1 impressions, 2^11 - 1 clicks),
    // and one more of each, kept apart.
    row("edge kept|" + at("a/"), R"({"impressions": 1048575, "clicks": 2047})");
    row("edge shown|" + at("a/"), R"({"impressions": 1048576, "clicks": 2047})");
    row("edge clicked|" + at("a/"), R"({"impressions": 1048575, "clicks": 2048})");
    f.finish();
  }
  base::Crawl c(dir);
  const auto t = sv::QueryTable::read(c);
  std::string first_error;
  const auto want = reference(c, first_error);
  const auto got = table_of(*t);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << want[i].text;
  EXPECT_EQ(t->first_error(), first_error);
  EXPECT_EQ(t->first_error(), "the Search Console row \"how to dig|" + at("c/") +
                                  "\" holds the text 'many' in \"clicks\" where a number belongs");

  // Spot checks of what the comparison rests on.
  std::vector<std::string> texts;
  for (const auto& q : got) texts.push_back(q.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"garden hoses", "how to water", "Garden Hoses", "solo", "a", "how to dig",
                                             "seeds", "lists", "big", "below", "pointed", "how to plant",
                                             "how to prune", "edge kept", "edge shown", "edge clicked"}));
  EXPECT_EQ(got[0].rows,
            (std::vector<Cell>{{at("a/"), 30, 30, 4, true, false}, {"https://other.test/x", 30, 30, 4, true, false}}));
  EXPECT_EQ(got[1].rows, (std::vector<Cell>{{at("b/"), 7, 7, 2, true, false}}));
  ASSERT_EQ(got[3].rows.size(), 1u);
  EXPECT_EQ(got[3].rows[0].impressions, 3);
  EXPECT_EQ(got[5].rows, (std::vector<Cell>{{at("c/"), 40, 0, 0, true, true}}));
  EXPECT_FALSE(got[2].whole);
  EXPECT_EQ(got[8].rows, (std::vector<Cell>{{at("a/"), 3e9, 3e9, 2147483648.0, true, false}}));
  EXPECT_EQ(got[9].rows, (std::vector<Cell>{{at("b/"), -3, -3, 1, true, false}}));
  EXPECT_EQ(got[10].rows, (std::vector<Cell>{{at("b/"), 4, 4, 2147483647.0, false, false}}));
  EXPECT_EQ(got[13].rows, (std::vector<Cell>{{at("a/"), 1048575, 1048575, 2047, true, false}}));
  EXPECT_EQ(got[14].rows, (std::vector<Cell>{{at("a/"), 1048576, 1048576, 2047, true, false}}));
  EXPECT_EQ(got[15].rows, (std::vector<Cell>{{at("a/"), 1048575, 1048575, 2048, true, false}}));
  EXPECT_EQ(t->page_id("https://other.test/x").has_value(), true);
  EXPECT_EQ(t->page(*t->page_id("https://other.test/x")), "https://other.test/x");
  EXPECT_EQ(t->page_id(at("a/")), c.id_of(at("a/")));
  EXPECT_FALSE(t->page_id("https://other.test/never").has_value());

  // The question landing pages: sums at least 20, most first, equal sums in
  // ascending query order; of equal pages the smallest URL. A wrong value
  // counts 0 there, the clicks' fault does not hide the impressions.
  EXPECT_EQ(sv::question_landings(*t), (std::vector<std::string>{at("b/"), at("a/"), at("c/")}));
}

TEST(ServicesQueryTable, ACrawlWithoutRows) {
  const auto dir = vekra_test::fresh_dir("services-query-table-none");
  {
    vekra_test::CrawlFixture f(dir, HOME);
    f.page({.url = at(""), .body = "<html><body><p>x</p></body></html>"});
    f.finish();
  }
  base::Crawl c(dir);
  const auto t = sv::QueryTable::read(c);
  EXPECT_EQ(t->size(), 0u);
  EXPECT_EQ(t->first_error(), "");
  EXPECT_TRUE(sv::question_landings(*t).empty());
}

}  // namespace
