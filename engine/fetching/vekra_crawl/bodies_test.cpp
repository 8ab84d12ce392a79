#include "vekra_crawl/bodies.h"

#include <gtest/gtest.h>

#include "tests/support/test_env.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawl/fetch.h"

// The body store gives back no body past the size the fetch keeps.
static_assert(vekra_crawl::TEXT_CAP == vekra_bodies::BODY_CAP);

using namespace vekra_crawl;

namespace {

EnvFn env_of(std::map<std::string, std::string> m) {
  return [m](const char* k) -> std::optional<std::string> {
    auto it = m.find(k);
    if (it == m.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace

// The finish's steps on a real crawl database: bodies stored at the
// process's level, then the raw table dropped and committed; a resumed
// crawl gets the table back and appends.
TEST(CrawlBodies, StoreAndRetireOverTheCrawlStore) {
  const auto run = vekra_test::fresh_dir("crawl_bodies");
  Process proc(env_of({{"VEKRA_ZST_LEVEL", "1"}}));
  std::map<std::string, std::string> bodies;
  {
    Store st((run / "crawl.sqlite").string());
    for (int i = 0; i < 20; ++i) {
      std::string b = "<html><body>" + std::string(1200 + i, static_cast<char>('a' + i % 26)) + "</body></html>";
      const std::string h = vekra_bodies::sha1_hex(b);
      st.write("INSERT OR IGNORE INTO bodies_raw VALUES(?,?)", h, core::sqlite::Blob{b});
      bodies[h] = b;
    }
    st.commit();
    auto r = store_bodies(st, proc, run.string(), 20, {});
    EXPECT_EQ(r.bad, 0);
    EXPECT_EQ(r.packed.size(), 20u);
    retire_raw(st);
    EXPECT_TRUE(st.db.autocommit());
  }
  EXPECT_FALSE(vekra_bodies::ro(run).table_exists("bodies_raw"));
  {
    Store st((run / "crawl.sqlite").string());
    EXPECT_TRUE(st.db.table_exists("bodies_raw"));
    const std::string b = "a page fetched after the resume";
    st.write("INSERT OR IGNORE INTO bodies_raw VALUES(?,?)", vekra_bodies::sha1_hex(b), core::sqlite::Blob{b});
    bodies[vekra_bodies::sha1_hex(b)] = b;
    auto r = store_bodies(st, proc, run.string(), 1, {});
    EXPECT_TRUE(r.appended);
    EXPECT_EQ(r.new_hashes.size(), 1u);
  }
  vekra_bodies::RawBodies rb(run);
  for (const auto& [h, b] : bodies) EXPECT_EQ(rb.get(h), b);
}
