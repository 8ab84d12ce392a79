/*
 * Checks the page-change rules on hand-made page records and the default watch list on a generated
 * crawl. The record tests build a before and an after with page(), pass both to page_changes and
 * compare the rule names or the values and messages. The watch list tests write a crawl to disk,
 * edit its database directly, and only then open it for reading through vekra_crawldb::Crawl.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "core/errors.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_alerts/vekra_alerts.h"

namespace {

using core::Json;

// Gives a plain indexable HTML page with the fields of over laid on top. A null in over replaces
// the default value, so a test can tell an absent fact from an empty one.
Json page(Json over = Json::object()) {
  Json r = {{"status", 200},        {"redirect_to", ""}, {"ctype", "text/html"}, {"title", "Home"},
            {"canonical", ""},      {"robots", nullptr}, {"h1", "Welcome"},     {"size", 1000}};
  for (auto& [k, v] : over.items()) r[k] = v;
  return r;
}

// Joins the rule names in the order page_changes returns them, so the expected texts below fix the
// order too; no change gives an empty text.
std::string rules(const std::vector<vekra_alerts::PageChange>& v) {
  std::string s;
  for (const auto& c : v) s += (s.empty() ? "" : ";") + c.rule;
  return s;
}

const std::string U = "https://site.test/a";

TEST(PageChanges, RulesAndGate) {
  struct Case {
    const char* name;
    Json before, after;
    std::string want;
  };
  // Content facts are compared only when the after record is HTML: an image/png before still
  // yields a title change, while a JSON or typeless after yields none. A redirect reports just its
  // status and target. For robots, none counts as noindex, so going from one to the other is no
  // change.
  const std::vector<Case> cases = {
      {"identical", page(), page(), ""},
      {"moved: status and target only, title ignored", page(),
       page({{"status", 301}, {"redirect_to", "https://site.test/b"}, {"title", "Other"}}), "status;redirect_target"},
      {"json answer passes no page facts", page(), page({{"ctype", "application/json"}, {"title", "X"}, {"size", 9000}}),
       ""},
      {"absent type passes no page facts", page(), page({{"ctype", nullptr}, {"title", "X"}}), ""},
      {"charset parameter passes the gate", page({{"ctype", "image/png"}}),
       page({{"ctype", "text/html; charset=utf-8"}, {"title", "X"}}), "title"},
      {"absent and empty title are equal", page({{"title", nullptr}}), page({{"title", ""}}), ""},
      {"letter case is a change", page(), page({{"title", "HOME"}}), "title"},
      {"canonical to itself", page(), page({{"canonical", U}}), "canonical"},
      {"canonical away", page(), page({{"canonical", "https://site.test/b"}}), "canonical_away"},
      {"canonical dropped", page({{"canonical", "https://site.test/b"}}), page({{"canonical", nullptr}}), "canonical"},
      {"noindex gained", page({{"robots", "index, follow"}}), page({{"robots", "noindex, follow"}}), "noindex_gained"},
      {"noindex to none", page({{"robots", "noindex"}}), page({{"robots", "none"}}), ""},
      {"noindex lost", page({{"robots", "googlebot: noindex"}}), page({{"robots", nullptr}}), "noindex_lost"},
      {"h1", page(), page({{"h1", "Hello"}}), "h1"},
      {"size exactly 30% is no change", page(), page({{"size", 1300}}), ""},
      {"size over 30%", page(), page({{"size", 1301}}), "size"},
      {"no previous size", page({{"size", nullptr}}), page({{"size", 5000}}), ""},
      {"previous size 0", page({{"size", 0}}), page({{"size", 5000}}), ""},
      {"null status differs from 200", page({{"status", nullptr}}), page(), "status"},
  };
  for (const auto& c : cases) EXPECT_EQ(rules(vekra_alerts::page_changes(U, c.before, c.after)), c.want) << c.name;
}

TEST(PageChanges, ValuesAndMessages) {
  // The change is 30.1%, just over the limit, and the message rounds it to +30%. The limit itself,
  // 1300 against 1000, is silent in the table above.
  auto v = vekra_alerts::page_changes(U, page(), page({{"size", 1301}}));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].message, "HTML size changed by +30%");
  EXPECT_EQ(v[0].before, 1000);
  EXPECT_EQ(v[0].after, 1301);
  EXPECT_EQ(vekra_alerts::page_changes(U, page(), page({{"size", 600}}))[0].message, "HTML size changed by -40%");

  v = vekra_alerts::page_changes(U, page(), page({{"canonical", "https://site.test/b"}}));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].before, "");
  EXPECT_EQ(v[0].message, "canonical changed away from this URL");
  EXPECT_TRUE(vekra_alerts::fails(v[0].rule));

  // The directive is recognised in any letter case, but the event carries the robots text as
  // stored.
  v = vekra_alerts::page_changes(U, page({{"robots", "index"}}), page({{"robots", "NOINDEX"}}));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].before, "index");
  EXPECT_EQ(v[0].after, "NOINDEX");
  EXPECT_FALSE(vekra_alerts::fails("title"));
}

TEST(DefaultWatch, StartThenMostLinkedThenFailing) {
  const auto dir = vekra_test::fresh_dir("watch");
  vekra_test::CrawlFixture f(dir, "https://site.test/");
  const std::string b = "https://site.test/";
  const std::string html = "<html><head><title>t</title></head><body>x</body></html>";
  // The start page is not indexable and nobody links to it.
  f.page({.url = b, .body = html, .robots = std::string("noindex")});
  // The hub is linked from each of the 150 numbered pages, more than any other page, so only its
  // noindex can keep it off the list.
  f.page({.url = b + "hub", .body = html, .robots = std::string("noindex")});
  std::vector<std::string> all;
  for (int i = 0; i < 150; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%03d", i);
    all.push_back(b + name);
  }
  // Page i gets 150-i inlinks (from the other pages); hub gets the most.
  for (size_t i = 0; i < all.size(); ++i) {
    // Page i links to page j only when i + j < 150, and never to itself: p000 is linked from 149
    // pages and p149 from p000 alone. The link counts never rise with the page number, so the 100
    // most linked are p000 to p099.
    std::vector<std::string> links = {b + "hub"};
    for (size_t j = 0; j < all.size(); ++j)
      if (j != i && j + i < all.size()) links.push_back(all[j]);
    f.page({.url = all[i], .body = html, .links = links});
  }
  f.finish();
  {
    auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string());
    db.exec("CREATE TABLE findings(check_id TEXT, url TEXT, evidence TEXT, severity TEXT)");
    // Rows are inserted out of order to show the sorting: zz comes before aa. bb has severity
    // review and must not be listed, and p000 is already on the list through its links.
    db.exec("INSERT INTO findings VALUES('X', 'https://site.test/zz', '', 'fail'),"
            "('X', 'https://site.test/p000', '', 'fail'), ('Y', 'https://site.test/aa', '', 'fail'),"
            "('Y', 'https://site.test/bb', '', 'review')");
  }
  vekra_crawldb::Crawl c(dir);
  const auto& inlinks = c.inlinks_all();
  // The source holds references to the database and the inlink list, so the crawl object has to
  // outlive the call.
  const auto w = vekra_alerts::default_watch({c.db, inlinks, [&](std::string_view u) { return c.is_indexable(u); }});
  // Stops the test on a short list, since the indexing and the step back from the end below need
  // the entries to exist.
  ASSERT_GE(w.size(), 103u);
  EXPECT_EQ(w[0], b);
  EXPECT_EQ(std::count(w.begin(), w.end(), b + "hub"), 0);  // not indexable
  EXPECT_EQ(w[1], b + "p000");
  // The failing pages not listed before come last, in text order.
  const std::vector<std::string> tail(w.end() - 2, w.end());
  EXPECT_EQ(tail, (std::vector<std::string>{b + "aa", b + "zz"}));
  EXPECT_EQ(w.size(), 1u + 100u + 2u);  // p000 is listed once, among the most linked
}

TEST(DefaultWatch, NoStartFails) {
  const auto dir = vekra_test::fresh_dir("watch-nostart");
  vekra_test::CrawlFixture f(dir, "https://site.test/");
  f.finish();
  // This crawl has no findings table either, which does not matter: the start address is looked up
  // first and its absence throws.
  core::sqlite::open_rw((dir / "crawl.sqlite").string()).exec("DELETE FROM settings WHERE key='start'");
  vekra_crawldb::Crawl c(dir);
  const auto& inlinks = c.inlinks_all();
  EXPECT_THROW(vekra_alerts::default_watch({c.db, inlinks, [&](std::string_view u) { return c.is_indexable(u); }}),
               core::Error);
}

}  // namespace
