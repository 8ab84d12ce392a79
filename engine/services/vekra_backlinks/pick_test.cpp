// The page choice over small crawl databases made here.
#include <gtest/gtest.h>

#include <fstream>

#include "core/sqlite.h"
#include "tests/support/test_env.h"
#include "vekra_backlinks/vekra_backlinks.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace {

namespace bl = vekra_backlinks;
namespace fs = std::filesystem;

// One row of the responses table. The defaults, status 200 and text/html, make a bare URL a page
// candidate, so a test spells out only what departs from that.
struct Row {
  std::string url;
  int status = 200;
  std::string ctype = "text/html";
};

// A crawl folder holding a database with just the responses table. No link_score.json exists until
// scores() is called; until then pick_urls leaves every score at 0.
struct Crawl {
  fs::path dir;
  explicit Crawl(const std::vector<Row>& rows, const std::string& name = "pick") : dir(vekra_test::fresh_dir(name)) {
    auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string(), true);
    db.exec(vekra_crawldb::RESPONSES);
    // One transaction around the inserts spares SQLite a commit per row, which counts with the
    // 1300 rows of the largest case.
    core::sqlite::Transaction t(db);
    for (const auto& r : rows)
      db.run("INSERT INTO responses(url, status, content_type) VALUES(?,?,?)", r.url, r.status, r.ctype);
    t.commit();
  }
  // The stream is a temporary, so the file is flushed and closed when this statement ends, before
  // pick_urls reads it.
  void scores(const std::string& json) const { std::ofstream(dir / "link_score.json", std::ios::binary) << json; }
};

// The number is padded to four digits, so up to 10000 URLs of one prefix have equal length and
// sort as text in number order (p0002 before p0010). Equal lengths make unscored pages tie, which
// leaves them in row order.
std::vector<Row> many(const std::string& prefix, int n, int status) {
  std::vector<Row> out;
  for (int i = 0; i < n; ++i) {
    char num[16];
    std::snprintf(num, sizeof num, "%04d", i);
    out.push_back({prefix + num, status});
  }
  return out;
}

TEST(PickUrls, OrdersPagesByScoreThenLength) {
  // Inserted out of URL order, so that the table's row order differs from
  // the url key's.
  Crawl c({{"https://s.test/zz"},
           {"https://s.test/bb"},
           {"https://s.test/a"},
           {"https://s.test/a-very-long-address"},
           {"https://s.test/pdf", 200, "application/pdf"},
           {"https://s.test/upper", 200, "TEXT/HTML; charset=UTF-8"},
           {"https://s.test/img", 200, "image/png"},
           {"https://s.test/created", 201},
           {"https://s.test/old", 304, ""},
           {"https://s.test/gone", 404},
           {"https://s.test/busy", 503}});
  // Without link scores: shortest first, equal lengths in row order.
  auto p = bl::pick_urls(c.dir, 0);
  // The PDF, the image and the 201 drop out, which leaves 8 of the 11 rows. The last three stand
  // in URL order, not by length, and the 304 counts although its content type is empty.
  EXPECT_EQ(p.urls, (std::vector<std::string>{"https://s.test/a", "https://s.test/zz", "https://s.test/bb",
                                              "https://s.test/upper", "https://s.test/a-very-long-address",
                                              "https://s.test/busy", "https://s.test/gone", "https://s.test/old"}));
  EXPECT_EQ(p.candidates, 8);

  // The best-linked page first however long; equal scores shorter first;
  // scores of other pages or of another form of a URL do not count.
  c.scores(R"({"https://s.test/a-very-long-address": 9.5, "https://s.test/bb": 2, "https://s.test/zz": 2,)"
           R"( "https://s.test/upper": 2.0, "https://s.test/pdf": 100, "https://s.test/a/": 50,)"
           R"( "https://s.test/gone": 70, "https://s.test/a": 0, "nested": {"https://s.test/a": 99}})");
  p = bl::pick_urls(c.dir, 0);
  // Three pages tie at 2, whether written 2 or 2.0: zz and bb are equally long and keep row order,
  // and the longer upper follows. The nested 99 is not at the top level, so /a stays at 0; the 70
  // of the 404 page moves nothing, since only pages are scored.
  EXPECT_EQ(p.urls, (std::vector<std::string>{"https://s.test/a-very-long-address", "https://s.test/zz",
                                              "https://s.test/bb", "https://s.test/upper", "https://s.test/a",
                                              "https://s.test/busy", "https://s.test/gone", "https://s.test/old"}));
}

TEST(PickUrls, TheLimitKeepsAReserveForRedirectedOrBrokenUrls) {
  // The reserve is a fifth of the limit, rounded down and no more than the others there are. With
  // 3 pages, 50 others and limit 10 it is 2; the pages could take 8 but fill 3, so the others get
  // 7. With limit 4 it is 4 / 5 = 0, and pages take all four places.
  struct Case {
    int pages, others;
    long long limit;
    size_t pages_taken, others_taken;
    int64_t candidates;
  } cases[] = {
      {1000, 300, 500, 400, 100, 1300},
      {1000, 30, 500, 470, 30, 1030},
      {100, 1000, 500, 100, 400, 1100},
      {0, 20, 500, 0, 20, 20},
      {0, 0, 500, 0, 0, 0},
      {10, 10, 4, 4, 0, 20},
      {3, 50, 10, 3, 7, 53},
      {10, 10, 0, 10, 10, 20},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.pages) + " pages, " + std::to_string(k.others) + " others, limit " +
                 std::to_string(k.limit));
    auto rows = many("https://s.test/p", k.pages, 200);
    auto others = many("https://s.test/r", k.others, 301);
    // The redirected URLs are stored in reverse, so their URL order is the
    // query's doing.
    rows.insert(rows.end(), others.rbegin(), others.rend());
    Crawl c(rows);
    const auto p = bl::pick_urls(c.dir, k.limit);
    EXPECT_EQ(p.candidates, k.candidates);
    // An assertion that ends the test, because the loops below index p.urls up to this size.
    ASSERT_EQ(p.urls.size(), k.pages_taken + k.others_taken);
    for (size_t i = 0; i < k.pages_taken; ++i) EXPECT_EQ(p.urls[i], rows[i].url);
    for (size_t i = 0; i < k.others_taken; ++i) EXPECT_EQ(p.urls[k.pages_taken + i], others[i].url);
  }
}

TEST(PickUrls, FailsOnAMissingDatabaseTableOrScoreFile) {
  const fs::path none = vekra_test::fresh_dir("pick-none");
  EXPECT_THROW(bl::pick_urls(none, 10), core::sqlite::Error);
  {
    // The database now exists but has no responses table, so the second throw comes from the query
    // and not from opening the file.
    auto db = core::sqlite::open_rw((none / "crawl.sqlite").string(), true);
    db.exec(vekra_crawldb::SETTINGS);
  }
  EXPECT_THROW(bl::pick_urls(none, 10), core::sqlite::Error);
  // In turn: a cut-off object, a list, a bare number, and a key with a byte that is not UTF-8. The
  // first and last fail in the parser; the middle two are valid JSON that ScoreReader refuses at
  // the top level.
  for (const char* bad : {"{\"https://s.test/a\": ", "[1, 2]", "3", "{\"https://s.test/\xff\": 1}"}) {
    SCOPED_TRACE(bad);
    Crawl c({{"https://s.test/a"}});
    c.scores(bad);
    EXPECT_THROW(bl::pick_urls(c.dir, 10), core::json::ParseError);
  }
}

}  // namespace
