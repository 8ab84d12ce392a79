// A site of pages near the crawl's body cap, each millions of small
// elements: the crawler and then the check runner, as the processes a user
// starts, each stay under 1 GB at their peak, and the findings of such a
// page say that the checks read the rest of its markup as text.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "core/sqlite.h"
#include "tests/farm/engine.h"
#include "tests/farm/farm.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// The largest resident set of any child of this process waited for so far,
// in MB: each run's peak is under it, so a bound on it bounds every run
// made before.
long children_peak_mb() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_maxrss / 1024;
}

TEST(LargePagesFarm, PagesOfMillionsOfElementsAreCrawledAndCheckedUnder1Gb) {
  const fs::path dir = vekra_test::fresh_dir("large_pages_farm");
  // Three pages of 48 MiB of <p>a</p>, valid HTML under the 50 MiB cap:
  // parsed whole, each took some 36 times its size, and the crawler parsed
  // them side by side.
  constexpr size_t PAGES = 3, BYTES = size_t{48} << 20;
  vekra_test::farm::FarmOptions opts;
  std::string links;
  for (size_t i = 1; i <= PAGES; ++i) {
    const std::string name = "big-" + std::to_string(i) + ".html";
    std::string body =
        "<!DOCTYPE html><html lang=\"en\"><head><title>Big " + std::to_string(i) + "</title></head><body>";
    body.reserve(BYTES + 64);
    while (body.size() < BYTES) body += "<p>a</p>";
    body += "</body></html>\n";
    opts.site_files[name] = std::move(body);
    links += "<a href=\"/" + name + "\">" + name + "</a>";
  }
  opts.site_files["small.html"] =
      "<!DOCTYPE html><html lang=\"en\"><head><title>Small</title></head><body><p>A small page.</p></body></html>\n";
  opts.site_files["index.html"] = "<!DOCTYPE html><html lang=\"en\"><head><title>Home</title></head><body>" + links +
                                  "<a href=\"/small.html\">small</a></body></html>\n";
  vekra_test::farm::Farm farm(dir / "farm", opts);
  for (auto& [name, body] : opts.site_files) std::string().swap(body);
  const std::string start = farm.https_url("site.test", "/");
  const fs::path out = dir / "crawl";

  const auto crawled =
      vekra_test::farm::engine(farm, {"vekra_crawl", start, out.string(), "--rps", "50"}, {.env = {}, .timeout = 600});
  ASSERT_EQ(crawled.code, 0) << crawled.out;
  if (!vekra_test::address_sanitizer) {
    EXPECT_LT(children_peak_mb(), 1024) << "MB at the crawler's peak";
  }
  {
    auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
    EXPECT_EQ(
        db.scalar<int64_t>("SELECT count(*) FROM responses WHERE status=200 AND size>" + std::to_string(BYTES - 1)),
        static_cast<int64_t>(PAGES));
  }

  const auto checked = vekra_test::farm::engine(farm, {"vekra_checks", out.string()}, {.env = {}, .timeout = 900});
  ASSERT_EQ(checked.code, 0) << checked.out;
  if (!vekra_test::address_sanitizer) {
    EXPECT_LT(children_peak_mb(), 1024) << "MB at the peak of the crawler or the check run";
  }

  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  auto st = db.prepare("SELECT url, evidence FROM findings WHERE check_id='IN-038' ORDER BY url");
  size_t noted = 0;
  while (st.step()) {
    SCOPED_TRACE(st.text(0));
    EXPECT_NE(st.text(0).find("/big-"), std::string::npos);
    EXPECT_NE(st.text(1).find("the checks read its markup as text"), std::string::npos) << st.text(1);
    ++noted;
  }
  EXPECT_EQ(noted, PAGES);
}

// Pages of never closed tags, nested tens of thousands deep, are crawled
// and checked as other pages are; each says in its HT-034 evidence that its
// elements past the deepest level were read at that level, and the one over
// 2 MB also in its IN-038 evidence.
TEST(LargePagesFarm, PagesNestedTensOfThousandsDeepAreCheckedAndSaySo) {
  const fs::path dir = vekra_test::fresh_dir("nested_pages_farm");
  vekra_test::farm::FarmOptions opts;
  auto nested = [](const std::string& title, const std::string& unit, size_t n) {
    std::string body = "<!DOCTYPE html><html lang=\"en\"><head><title>" + title + "</title></head><body>";
    for (size_t i = 0; i < n; ++i) body += unit;
    return body + "</body></html>\n";
  };
  opts.site_files["deep-b.html"] = nested("Bold", "<b>x", 600000);  // 2.4 MB
  opts.site_files["deep-td.html"] = nested("Cells", "<table><tr><td>", 20000);
  opts.site_files["deep-th.html"] = nested("Heads", "<table><tr><th>x", 20000);
  opts.site_files["deep-ul.html"] = nested("Lists", "<ul><li>x", 20000);
  std::string links;
  for (const auto& [name, body] : opts.site_files) links += "<a href=\"/" + name + "\">" + name + "</a>";
  opts.site_files["index.html"] = "<!DOCTYPE html><html lang=\"en\"><head><title>Home</title></head><body>" + links +
                                  "</body></html>\n";
  vekra_test::farm::Farm farm(dir / "farm", opts);
  const fs::path out = dir / "crawl";
  const auto crawled = vekra_test::farm::engine(
      farm, {"vekra_crawl", farm.https_url("site.test", "/"), out.string(), "--rps", "50"}, {.env = {}, .timeout = 600});
  ASSERT_EQ(crawled.code, 0) << crawled.out;
  const auto checked = vekra_test::farm::engine(farm, {"vekra_checks", out.string()}, {.env = {}, .timeout = 900});
  ASSERT_EQ(checked.code, 0) << checked.out;
  if (!vekra_test::address_sanitizer) {
    EXPECT_LT(children_peak_mb(), 1024) << "MB at the peak of the crawler or the check run";
  }

  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM responses WHERE status=200 AND url LIKE '%/deep-%'"), 4);
  auto st = db.prepare("SELECT url, evidence FROM findings WHERE check_id='IN-038' ORDER BY url");
  std::vector<std::string> noted;
  while (st.step()) {
    EXPECT_NE(st.text(1).find("elements nested more than 512 levels deep"), std::string::npos) << st.text(1);
    noted.push_back(st.text(0).substr(st.text(0).rfind('/') + 1));
  }
  EXPECT_EQ(noted, std::vector<std::string>{"deep-b.html"});
  // Every capped page says so whatever its size, the small ones included.
  auto capped = db.prepare(
      "SELECT url FROM findings WHERE check_id='HT-034' AND evidence LIKE '%nested more than 512 levels deep%' "
      "ORDER BY url");
  std::vector<std::string> said;
  while (capped.step()) said.push_back(capped.text(0).substr(capped.text(0).rfind('/') + 1));
  EXPECT_EQ(said, (std::vector<std::string>{"deep-b.html", "deep-td.html", "deep-th.html", "deep-ul.html"}));
}

}  // namespace
