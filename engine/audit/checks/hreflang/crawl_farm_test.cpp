// The crawl command over a loopback site in three locales: the check stage
// stores the hreflang group's results (all 37 rules) and its findings for a
// missing return link, an underscore code and a relative href.
#include <gtest/gtest.h>

#include <set>

#include "core/fs.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/farm/farm.h"
#include "tests/support/crawl_command.h"
#include "tests/support/test_env.h"
#include "checks/hreflang/hreflang.h"

namespace fs = std::filesystem;
namespace farm = vekra_test::farm;

namespace {

// The plain links in the body let the crawler reach all three locales without relying on hreflang,
// so a faulty annotation cannot keep a page out of the crawl.
std::string page(const std::string& lang, const std::string& links) {
  return "<!doctype html><html lang=\"" + lang + "\"><head><title>Farm shop " + lang + "</title>\n" + links +
         "</head><body><p>Fresh eggs.</p><a href=\"/\">en</a> <a href=\"/de/\">de</a> <a href=\"/fr/\">fr</a>"
         "</body></html>\n";
}

TEST(CrawlFarm, ThreeLocalesStoreTheHreflangFindings) {
  farm::Farm site(vekra_test::fresh_dir("hreflang-site"));
  // Carries no trailing slash; each use adds its own path.
  const std::string base = site.https_url("site.test", "");
  auto alt = [&](const std::string& code, const std::string& href) {
    return "<link rel=\"alternate\" hreflang=\"" + code + "\" href=\"" + href + "\">\n";
  };
  const fs::path root = site.site_root("site.test");
  // /fr/ forgets de (a missing return link for /de/), names / under en_GB,
  // and /de/ writes its fr href relative.
  core::fs::write_atomic(root / "index.html", page("en", alt("en", base + "/") + alt("de", base + "/de/") +
                                                             alt("fr", base + "/fr/") + alt("x-default", base + "/")));
  fs::create_directories(root / "de");
  fs::create_directories(root / "fr");
  core::fs::write_atomic(root / "de/index.html", page("de", alt("en", base + "/") + alt("de", base + "/de/") +
                                                                alt("fr", "/fr/") + alt("x-default", base + "/")));
  core::fs::write_atomic(root / "fr/index.html",
                         page("fr", alt("en_GB", base + "/") + alt("fr", base + "/fr/") +
                                        alt("x-default", base + "/")));

  // The limit of 20 is well above the three pages, so it cannot cut the crawl short and leave a
  // target unfetched.
  const fs::path run = vekra_test::crawl_farm_site(site, base + "/", "hreflang", {"--max", "20"});
  // An assertion rather than an expectation, since everything below reads the database in this
  // folder.
  ASSERT_FALSE(run.empty());

  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  std::set<std::string> ran;
  auto q = db.prepare("SELECT check_id FROM checks_run");
  while (q.step()) ran.insert(q.text(0));
  // A rule must be recorded as run even when it found nothing, so this looks at checks_run and not
  // at the findings.
  for (const auto& e : checks::hreflang::EXPECT()) EXPECT_TRUE(ran.count(std::string(e.id))) << e.id;

  auto findings = [&](const std::string& id) {
    std::vector<std::pair<std::string, std::string>> v;
    // Rows come back in the order they were stored, so the comparisons below also pin the number
    // and order of the findings.
    auto f = db.prepare("SELECT url, evidence FROM findings WHERE check_id=? ORDER BY rowid");
    f.bind(1, id);
    while (f.step()) v.emplace_back(f.text(0), f.text(1));
    return v;
  };
  using Rows = std::vector<std::pair<std::string, std::string>>;
  // /de/ names /fr/, but /fr/ names only / and itself, which makes one target without a link back.
  // The root is not reported: /fr/ does name it, if under en_GB, and the return link goes by URL
  // and not by code. Both rules store the same evidence.
  const Rows missing = {{base + "/de/", "1 hreflang targets do not link back, first " + base + "/fr/"}};
  EXPECT_EQ(findings("HR-032"), missing);
  EXPECT_EQ(findings("IN-056B"), missing);
  EXPECT_EQ(findings("HR-009"), (Rows{{base + "/fr/", "invalid codes: en_GB: underscore instead of a hyphen"}}));
  // The evidence quotes the href as written. It still resolves to the full /fr/ URL, which is why
  // the same annotation also shows up in the missing return link above.
  EXPECT_EQ(findings("HR-017"), (Rows{{base + "/de/", "relative hreflang href: /fr/"}}));
}

}  // namespace
