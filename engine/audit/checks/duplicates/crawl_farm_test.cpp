// The crawl command over a loopback farm site: two articles that differ in
// one word, three pages titled "Home" and an llms.txt without a title line.
// The check stage stores the DU-009, DU-006 and TE-032 findings; without
// osascript the language rules are stored as not checkable.
#include <gtest/gtest.h>

#include "core/fs.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/farm/farm.h"
#include "tests/support/crawl_command.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
namespace farm = vekra_test::farm;

namespace {

// The 200 words form 196 runs of five, and the word at place 100 is in 5 of them. Two articles
// thus share 191 of 201 different runs, about 95%, which is above SIMILAR; the length is also well
// over SHINGLE_MIN_WORDS.
std::string article(const std::string& word) {
  std::string s;
  for (int i = 0; i < 200; ++i) s += (i == 100 ? word : "crop" + std::to_string(i)) + " ";
  return s;
}

// Every page carries the same links to all five pages, so a crawl that starts at the home page can
// reach the rest.
std::string page(const std::string& title, const std::string& body) {
  return "<!doctype html><html lang=\"en\"><head><title>" + title + "</title></head><body>" + body +
         "<p><a href=\"/\">home</a> <a href=\"/about.html\">about</a> <a href=\"/contact.html\">contact</a> "
         "<a href=\"/carrots.html\">carrots</a> <a href=\"/carrots-again.html\">again</a></p></body></html>\n";
}

TEST(CrawlFarm, DuplicatesLlmsTxtAndLanguageRulesAreStored) {
  farm::Farm site(vekra_test::fresh_dir("duplicates-site"));
  const std::string base = site.https_url("site.test", "");
  const fs::path root = site.site_root("site.test");
  // All the files are written before the crawl starts. These first three pages share the title but
  // not the body text, so they meet the title rule; their few words are far too short for a
  // shingle set.
  core::fs::write_atomic(root / "index.html", page("Home", "<h1>River Farm</h1><p>Welcome.</p>"));
  core::fs::write_atomic(root / "about.html", page("Home", "<h1>About</h1><p>Who we are.</p>"));
  core::fs::write_atomic(root / "contact.html", page("Home", "<h1>Contact</h1><p>Write to us.</p>"));
  core::fs::write_atomic(root / "carrots.html", page("Carrots", "<p>" + article("orange") + "</p>"));
  core::fs::write_atomic(root / "carrots-again.html", page("Carrots again", "<p>" + article("purple") + "</p>"));
  // The first line lacks the leading "# ", which is what TE-032 reports.
  core::fs::write_atomic(root / "llms.txt", "River Farm\n\n> Vegetable boxes from the valley.\n");

  const fs::path run = vekra_test::crawl_farm_site(site, base + "/", "duplicates", {"--max", "20"});
  // Stops here when the crawl gave no run folder, since everything below reads its database.
  ASSERT_FALSE(run.empty());

  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  using Rows = std::vector<std::pair<std::string, std::string>>;
  // Rows come back in the order they were stored, so the comparisons below check the order of the
  // findings as well as their text.
  auto findings = [&](const std::string& id) {
    Rows v;
    auto f = db.prepare("SELECT url, evidence FROM findings WHERE check_id=? ORDER BY rowid");
    f.bind(1, id);
    while (f.step()) v.emplace_back(f.text(0), f.text(1));
    return v;
  };
  // a is the page that sorts first, because "-" comes before "." in ASCII.
  const std::string a = base + "/carrots-again.html", b = base + "/carrots.html";
  // A similar pair gives two findings, one on each page, each naming the other.
  EXPECT_EQ(findings("DU-009"), (Rows{{a, "95% of its text is shared with " + b},
                                     {b, "95% of its text is shared with " + a}}));
  const std::string home = "title shared by 3 HTML pages: Home";
  // The two carrot pages have titles of their own and must not appear here.
  EXPECT_EQ(findings("DU-006"),
            (Rows{{base + "/", home}, {base + "/about.html", home}, {base + "/contact.html", home}}));
  EXPECT_EQ(findings("TE-032"), (Rows{{base + "/llms.txt", "llms.txt does not start with a # title line"}}));

  // This machine has no osascript: the language rules are not checkable.
  if (core::process::which("osascript")) GTEST_SKIP() << "osascript on the search path";
  // Reached only without osascript, as the skip above leaves the test; the findings have been
  // compared by then on either kind of machine.
  auto q = db.prepare("SELECT check_id, needs, pages_judged, pages_not_checkable FROM checks_run WHERE check_id IN "
                      "('HR-023','ON-009','ON-033') ORDER BY check_id");
  // Counted because the loop would pass without checking anything if no rule had stored a row.
  int rows = 0;
  while (q.step()) {
    ++rows;
    EXPECT_EQ(q.text(1), "the Mac's language tools (macOS only)") << q.text(0);
    // No page may count as judged when the tool is absent; the pages belong in the other column.
    EXPECT_EQ(q.int64(2), 0) << q.text(0);
    EXPECT_GE(q.int64(3), 5) << q.text(0);  // every indexable page
  }
  EXPECT_EQ(rows, 3);
}

}  // namespace
