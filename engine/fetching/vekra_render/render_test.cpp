/*
 * Checks the upkeep of the `rendered` table and the tracker test on addresses, with no browser
 * involved. The first test runs ensure_table on an empty database and on one holding an older,
 * narrower table, and reads the resulting column order back from SQLite. The second runs a table
 * of addresses through is_tracker_url and names the address when a case fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sqlite.h"
#include "tests/support/test_env.h"
#include "vekra_render/vekra_render.h"

namespace {

std::vector<std::string> columns(core::sqlite::Db& db) {
  std::vector<std::string> out;
  auto s = db.prepare("PRAGMA table_info(rendered)");
  while (s.step()) out.push_back(s.text(1));
  return out;
}

TEST(RenderedTable, NewAndOlderTablesGetEveryColumn) {
  const auto dir = vekra_test::fresh_dir("rendered-table");
  auto fresh = core::sqlite::open_rw((dir / "a.sqlite").string(), true);
  vekra_render::ensure_table(fresh);
  vekra_render::ensure_table(fresh);  // a second run changes nothing
  const auto all = columns(fresh);
  ASSERT_EQ(all.size(), 16u);
  EXPECT_EQ(all[11], "final_url");
  EXPECT_EQ(std::vector<std::string>(all.end() - 4, all.end()),
            (std::vector<std::string>{"asks", "cookie_hosts", "audit", "ext_resources"}));

  // A table from before final_url and with a row keeps the row.
  auto old = core::sqlite::open_rw((dir / "b.sqlite").string(), true);
  old.exec("CREATE TABLE rendered(url TEXT PRIMARY KEY, state TEXT, wait_mode TEXT, ms INT, console_errors INT, "
           "same_host_requests INT, third_party_requests INT, blocked_requests INT, body_hash TEXT, body BLOB, "
           "rendered_at REAL, audit TEXT)");
  old.exec("INSERT INTO rendered(url, state, audit) VALUES('https://site.test/', 'rendered', '{}')");
  vekra_render::ensure_table(old);
  // Columns missing from an old table are added at its end, so the order depends on the table's
  // age: this one starts with 12 columns, audit the last of them, and the four new ones follow it
  // to make 16. Code reading the table has to select by name, not by position.
  const auto migrated = columns(old);
  EXPECT_EQ(migrated.size(), 16u);
  EXPECT_EQ(std::vector<std::string>(migrated.end() - 4, migrated.end()),
            (std::vector<std::string>{"final_url", "asks", "cookie_hosts", "ext_resources"}));
  EXPECT_EQ(old.scalar<std::string>("SELECT audit FROM rendered"), "{}");
}

TEST(Trackers, HostOrSubdomainOfAnEntry) {
  struct Case {
    const char* url;
    bool tracker;
  } cases[] = {
      {"https://www.google-analytics.com/collect", true},
      {"http://connect.facebook.net:8080/sdk.js", true},
      {"https://notfacebook.com/x", false},  // a label boundary: another site
      {"https://example-hotjar.com/", false},
      {"https://static.hotjar.com/c.js", true},
      {"https://clarity.ms/tag", true},
      {"https://FACEBOOK.COM/", true},
      {"https://site.test/facebook.com", false},
      {"https://example.com/?u=hotjar.com", false},
      {"not a url", false},
  };
  // The host alone decides, without regard to case or port; a tracker's name in the path or query
  // does not count.
  for (const auto& c : cases) EXPECT_EQ(vekra_render::is_tracker_url(c.url), c.tracker) << c.url;
}

}  // namespace
