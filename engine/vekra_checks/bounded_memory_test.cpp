// The check runner over a crawl of large pages, as a process under an
// address-space limit: the run may hold only a few pages' bodies and trees
// at a time, so it finishes and stores exactly what a run without the limit
// stores.
#include <gtest/gtest.h>

#include "core/fs.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// findings in written order, checks_run without ran_at, and the summary file.
std::string stored(const fs::path& run) {
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  std::string out;
  auto f = db.prepare("SELECT check_id, url, evidence, severity FROM findings ORDER BY rowid");
  while (f.step()) out += f.text(0) + "|" + f.text(1) + "|" + f.text(2) + "|" + f.text(3) + "\n";
  auto s = db.prepare(
      "SELECT check_id, title, acceptance, source, needs, pages_judged, pages_not_checkable, findings, tier, grp, "
      "state FROM checks_run ORDER BY rowid");
  while (s.step()) {
    for (int i = 0; i < s.column_count(); ++i) out += s.text(i) + "|";
    out += "\n";
  }
  return out + core::fs::read_text(run / "checks_summary.json");
}

core::process::Result check(const fs::path& run, const std::vector<std::string>& before) {
  core::process::Options o;
  o.argv = before;
  o.argv.insert(o.argv.end(), {vekra_test::engine_bin(), "vekra_checks", run.string()});
  // Two workers, and two malloc arenas: each further arena reserves 64 MB of
  // address space it may never use.
  o.env = {{"VEKRA_CHECK_THREADS", "2"}, {"MALLOC_ARENA_MAX", "2"}};
  o.timeout = 900;
  return core::process::run(o);
}

TEST(BoundedMemory, LargePagesAreCheckedUnderAnAddressSpaceLimitWithTheSameFindings) {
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
  const auto b = check(limited, {"prlimit", "--as=" + std::to_string(LIMIT), "--"});
  ASSERT_EQ(b.code, 0) << b.err;
  EXPECT_EQ(stored(limited), stored(free_run));
}

}  // namespace
