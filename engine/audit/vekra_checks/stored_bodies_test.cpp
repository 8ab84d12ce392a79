// The check runner over a finished crawl whose body store holds bodies it
// cannot read back, as a crawl folder copied in from elsewhere may: a
// damaged frame, and small frames that claim and inflate to pages past the
// crawl's body cap. Run as a process under an address-space limit, the run
// checks every other page, judges those pages not checkable and names them.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/fs.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_bodies/vekra_bodies.h"

namespace fs = std::filesystem;

namespace {

core::process::Result check(const fs::path& run, int64_t limit) {
  core::process::Options o;
  o.argv = {"prlimit", "--as=" + std::to_string(limit), "--", vekra_test::engine_bin(), "vekra_checks", run.string()};
  if (vekra_test::address_sanitizer) o.argv.erase(o.argv.begin(), o.argv.begin() + 3);
  o.env = {{"VEKRA_CHECK_THREADS", "4"}, {"MALLOC_ARENA_MAX", "2"}};
  o.timeout = 900;
  return core::process::run(o);
}

// The HTML page of each stored body hash that one such page alone has.
std::map<std::string, std::string> url_by_hash(const fs::path& run) {
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  std::map<std::string, std::string> out;
  auto s = db.prepare(
      "SELECT min(url), body_hash FROM responses WHERE status = 200 AND content_type LIKE 'text/html%' AND "
      "body_hash != '' GROUP BY body_hash HAVING count(*) = 1");
  while (s.step()) out[s.text(1)] = s.text(0);
  return out;
}

// Points the index lines of the given hashes at the frame, appended once to
// bodies.zst (several lines may name one frame).
void point_at(const fs::path& run, const std::set<std::string>& hashes, const std::string& frame) {
  std::string zst = core::fs::read_file(run / vekra_bodies::BODIES);
  const size_t at = zst.size();
  zst += frame;
  core::fs::write_atomic(run / vekra_bodies::BODIES, zst);
  std::string index;
  for (const auto& line : core::text::split(core::fs::read_file(run / vekra_bodies::INDEX), "\n")) {
    if (line.empty()) continue;
    const auto f = core::text::split(line, "\t");
    if (hashes.count(f[0])) index += f[0] + "\t" + std::to_string(at) + "\t" + std::to_string(frame.size()) + "\n";
    else index += line + "\n";
  }
  core::fs::write_atomic(run / vekra_bodies::INDEX, index);
}

// Every finding as a line, of the pages other than `left_out`.
std::multiset<std::string> findings_without(const fs::path& run, const std::set<std::string>& left_out) {
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  std::multiset<std::string> out;
  auto s = db.prepare("SELECT check_id, url, evidence, severity FROM findings");
  while (s.step())
    if (!left_out.count(s.text(1))) out.insert(s.text(0) + "|" + s.text(1) + "|" + s.text(2) + "|" + s.text(3));
  return out;
}

int64_t not_checkable(const fs::path& run) {
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  return db.scalar<int64_t>("SELECT sum(pages_not_checkable) FROM checks_run").value_or(0);
}

TEST(StoredBodies, PagesWhoseBodiesDoNotReadBackAreNamedAndTheRestIsChecked) {
  // 20 pages; the run's peak must stay within the 1.5 GB the re-check of
  // any crawl folder is held to.
  constexpr int64_t LIMIT = int64_t{1536} << 20;
  const fs::path clean = vekra_test::fresh_dir("bodies_clean");
  vekra_test::realistic_crawl(clean, 20, 1, false);
  vekra_test::store_bodies(clean);
  const auto urls = url_by_hash(clean);
  ASSERT_GE(urls.size(), 12u);
  std::vector<std::string> hashes;
  for (const auto& [h, u] : urls) hashes.push_back(h);

  // A page of 60 MiB of small elements (the store once took frames up to
  // 64 MiB), in a frame of a few kilobytes that states its size.
  std::string big;
  big.reserve(size_t{60} << 20);
  while (big.size() < (size_t{60} << 20)) big += "<p>a</p>";
  const std::string inflating = vekra_bodies::pack_frame(big, 19);
  big = {};
  ASSERT_LT(inflating.size(), 64u << 10);
  // A frame header, then bytes that are no compressed block.
  const std::string damaged = std::string("\x28\xB5\x2F\xFD\x20\x10", 6) + std::string(40, '\x7F');

  struct Case {
    const char* name;
    std::vector<std::pair<std::set<std::string>, std::string>> frames;
    const char* why;  // in the sentence, for each such page
  };
  const Case cases[] = {
      {"one damaged frame", {{{hashes[3]}, damaged}}, "damaged frame"},
      {"nine frames that inflate past the body cap",
       {{{hashes[1], hashes[2], hashes[4], hashes[5], hashes[6], hashes[7], hashes[8], hashes[9], hashes[10]},
         inflating}},
       "a page may hold"},
  };
  const auto base = check(clean, LIMIT);
  ASSERT_EQ(base.code, 0) << base.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path run = vekra_test::fresh_dir("bodies_hostile");
    fs::copy(clean, run, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::set<std::string> broken;
    for (const auto& [hs, frame] : c.frames) {
      point_at(run, hs, frame);
      for (const auto& h : hs) broken.insert(urls.at(h));
    }
    const auto r = check(run, LIMIT);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string n = std::to_string(broken.size());
    EXPECT_NE(r.out.find(n + (broken.size() == 1 ? " page was not checkable" : " pages were not checkable")),
              std::string::npos)
        << r.out;
    for (const auto& u : broken) EXPECT_NE(r.out.find(u + " ("), std::string::npos) << u << "\n" << r.out;
    EXPECT_NE(r.out.find(c.why), std::string::npos) << r.out;
    EXPECT_GT(not_checkable(run), not_checkable(clean));
    // Page checks of the other pages judged as before; the checks over
    // the whole site see fewer pages, so only the findings of pages are
    // compared.
    auto mine = findings_without(run, broken), theirs = findings_without(clean, broken);
    size_t same = 0;
    for (const auto& f : mine) same += theirs.count(f) ? 1 : 0;
    EXPECT_GE(same * 10, theirs.size() * 9) << "most findings of the other pages kept";
    EXPECT_GT(mine.size(), 0u);
  }
}

}  // namespace
