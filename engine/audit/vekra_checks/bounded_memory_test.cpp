// The check runner over a crawl of large pages, as a process under an
// address-space limit: the run may hold only a few pages' bodies and trees
// at a time, so it finishes and stores exactly what a run without the limit
// stores.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "core/fs.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

using vekra_test::stored_check_output;

core::process::Result check(const fs::path& run, const std::vector<std::string>& before,
                            std::map<std::string, std::optional<std::string>> env = {{"VEKRA_CHECK_THREADS", "2"},
                                                                                     {"MALLOC_ARENA_MAX", "2"}}) {
  core::process::Options o;
  o.argv = before;
  o.argv.insert(o.argv.end(), {vekra_test::engine_bin(), "vekra_checks", run.string()});
  // By default two workers, and two malloc arenas: each further arena
  // reserves 64 MB of address space it may never use.
  o.env = std::move(env);
  o.timeout = 900;
  return core::process::run(o);
}

std::vector<std::string> limited_to(int64_t bytes) { return {"prlimit", "--as=" + std::to_string(bytes), "--"}; }

TEST(BoundedMemory, LargePagesAreCheckedUnderAnAddressSpaceLimitWithTheSameFindings) {
  if (vekra_test::address_sanitizer) GTEST_SKIP() << "no address-space limit holds a sanitizer build";
  // 40 pages of about 1.1 MB each. A run of a small crawl needs about 300 MB
  // of address space (libraries, two workers, two arenas); parsed, these
  // pages take several times their bytes, so a run that kept every page's
  // tree, or every body with its copies, would not fit in the limit.
  constexpr size_t PAGES = 40, SCALE = 50;
  constexpr int64_t LIMIT = int64_t{512} << 20;  // bytes of address space
  const fs::path free_run = vekra_test::fresh_dir("large_pages_free"), limited = vekra_test::fresh_dir("large_pages_limited");
  vekra_test::realistic_crawl(free_run, PAGES, 1, false, SCALE);
  fs::copy(free_run, limited, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  int64_t bodies = 0;
  {
    auto db = core::sqlite::open_ro((free_run / "crawl.sqlite").string());
    bodies = db.scalar<int64_t>("SELECT sum(length(body)) FROM bodies_raw").value_or(0);
  }
  ASSERT_GT(bodies, 40'000'000) << "the pages are not as large as the limit assumes";

  const auto a = check(free_run, {});
  ASSERT_EQ(a.code, 0) << a.err;
  const auto b = check(limited, limited_to(LIMIT));
  ASSERT_EQ(b.code, 0) << b.err;
  EXPECT_EQ(stored_check_output(limited), stored_check_output(free_run));
}

TEST(BoundedMemory, EightWorkersFitA256MbAddressSpaceWithTheSameFindings) {
  if (vekra_test::address_sanitizer) GTEST_SKIP() << "no address-space limit holds a sanitizer build";
  // The bench's crawl shape, run as a user starts it: eight workers and
  // malloc's own arenas. Reserved address space (arenas, worker stacks,
  // pattern stacks) once took several times the limit, and the run died in
  // libxml2 when it ran out; it now keeps within the limit.
  const fs::path free_run = vekra_test::fresh_dir("eight_free"), limited = vekra_test::fresh_dir("eight_limited");
  vekra_test::realistic_crawl(free_run, 100, 1, true);
  fs::copy(free_run, limited, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const char* threads : {"8", "64"}) {
    SCOPED_TRACE(std::string("workers asked: ") + threads);
    const auto a = check(free_run, {}, {{"VEKRA_CHECK_THREADS", threads}});
    ASSERT_EQ(a.code, 0) << a.err;
    const auto b = check(limited, limited_to(int64_t{256} << 20), {{"VEKRA_CHECK_THREADS", threads}});
    ASSERT_EQ(b.code, 0) << b.err;
    EXPECT_EQ(stored_check_output(limited), stored_check_output(free_run));
  }
}

TEST(BoundedMemory, ARunThatRunsOutOfMemorySaysSoAndStoresNothing) {
  if (vekra_test::address_sanitizer) GTEST_SKIP() << "no address-space limit holds a sanitizer build";
  // Two pages of about 45 MB each: one page's tree alone needs more than the
  // limit leaves, so memory runs out while libxml2 parses it. The run must
  // end with the sentence and exit status 1, not crash, hang or store
  // findings judged without the page.
  const fs::path run = vekra_test::fresh_dir("out_of_memory");
  vekra_test::realistic_crawl(run, 2, 1, false, 2000);
  const auto r = check(run, limited_to(int64_t{256} << 20), {{"VEKRA_CHECK_THREADS", "1"}});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("The check run ran out of memory and stopped before it finished: close other programs, or run "
                       "the checks with fewer page workers (VEKRA_CHECK_THREADS=2), then run the checks again."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("checks ran"), std::string::npos) << r.out;
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  for (const char* table : {"findings", "checks_run"}) {
    if (db.table_exists(table)) {
      EXPECT_EQ(db.scalar<int64_t>(std::string("SELECT count(*) FROM ") + table).value_or(-1), 0) << table;
    }
  }
  EXPECT_FALSE(fs::exists(run / "checks_summary.json"));
}

}  // namespace
