// A crawl of a farm site by the crawler process, then a check run by the
// check runner process: the crawl database's findings table holds the
// indexation findings the site's faults call for.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "checks/indexation/indexation.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/farm/farm.h"
#include "tests/farm/engine.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Puts `head` after a fixed charset and title, so nothing passed here can stand before the title;
// a test that needs that, or a title of its own, uses raw_page. The title "Farm" is the same on
// each page built this way, which keeps it clear of the not-found phrases the soft-error rules
// look for.
std::string page(const std::string& head, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Farm</title>" + head + "</head><body>" + body +
         "</body></html>\n";
}

using vekra_test::farm::engine;

// Crawls the farm site into `out`, then runs the check runner over it.
void crawl_and_check(const vekra_test::farm::Farm& farm, const std::string& start, const fs::path& out) {
  // The order matters: the second process is given the directory the first was told to write, and
  // reads the crawl from there.
  auto crawled = engine(farm, {"vekra_crawl", start, out.string(), "--rps", "50"});
  // A fatal assertion returns from this function only, not from the test that called it, and it
  // needs a function returning void. Hence the tests ask HasFatalFailure() afterwards, and
  // crawl_site hands back its origin through a reference.
  ASSERT_EQ(crawled.code, 0) << crawled.out;
  auto checked = engine(farm, {"vekra_checks", out.string()});
  ASSERT_EQ(checked.code, 0) << checked.out;
}

// Serves the site of `opts` as https://site.test/, crawls it into dir/crawl
// and checks it; `base` is the site's origin.
void crawl_site(const fs::path& dir, const vekra_test::farm::FarmOptions& opts, std::string& base) {
  // The farm lives only until this function returns, so both processes must finish inside it. What
  // the tests read later comes from the database under dir/crawl, not from the server.
  vekra_test::farm::Farm farm(dir / "farm", opts);
  const std::string start = farm.https_url("site.test", "/");
  // Drops the final "/" of the start URL, so that base + "/a.html" holds a single slash between
  // origin and path.
  base = start.substr(0, start.size() - 1);
  crawl_and_check(farm, start, dir / "crawl");
}

TEST(IndexationFarm, ACrawledSiteGetsItsCanonicalLinkAndRobotsFindings) {
  const fs::path dir = vekra_test::fresh_dir("indexation_farm");
  vekra_test::farm::FarmOptions opts;
  // a.html and b.html name each other as canonical, which makes the cycle. c.html names
  // /gone.html, which is not among the files and so answers 404; it also links there, giving the
  // crawler a plain link to the address. IN-021 needs a response record of the target: without one
  // the page counts as untested and gets no finding.
  opts.site_files = {
      {"index.html", page("", "<a href=\"/a.html\">a</a><a href=\"/b.html\">b</a><a href=\"/c.html\">c</a>"
                              "<a href=\"https://staging.example.com/preview\">preview</a>")},
      {"a.html", page("<link rel=\"canonical\" href=\"/b.html\">", "<a href=\"/\">home</a>")},
      {"b.html", page("<link rel=\"canonical\" href=\"/a.html\">", "<a href=\"/\">home</a>")},
      {"c.html", page("<link rel=\"canonical\" href=\"/gone.html\">", "<a href=\"/gone.html\">gone</a>")},
      {"robots.txt", "User-agent: *\nCrawl-delay: 10\nDisallow: /private/\n"},
  };
  std::string base;
  crawl_site(dir, opts, base);
  // Without this return a failed crawl or check would go on to open a database that may not exist,
  // burying the real failure.
  if (HasFatalFailure()) return;
  const fs::path out = dir / "crawl";

  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  // Findings by rule, in rowid order, so the comparisons below also fix the order of rows and fail
  // on a surplus one. A rule with no findings yields an empty list through operator[], which fails
  // its comparison instead of throwing.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> got;
  auto st = db.prepare(
      "SELECT check_id, url, evidence FROM findings WHERE check_id IN ('IN-011','IN-021','IN-122','TE-036') "
      "ORDER BY rowid");
  while (st.step()) got[st.text(0)].emplace_back(st.text(1), st.text(2));
  using Rows = std::vector<std::pair<std::string, std::string>>;
  // From a.html the chain grows to a, b, a and stops because a is already in it; the repeated
  // address is kept in the text. The walk starts anew at b.html, so one cycle of two pages gives
  // two findings.
  EXPECT_EQ(got["IN-011"], (Rows{{base + "/a.html", "canonical cycle: " + base + "/a.html -> " + base + "/b.html -> " +
                                                         base + "/a.html"},
                                 {base + "/b.html", "canonical cycle: " + base + "/b.html -> " + base + "/a.html -> " +
                                                         base + "/b.html"}}));
  // Status 404 falls in the rule's range from 400 up to but not including 500. The targets of
  // a.html and b.html answer 200 and add no row.
  EXPECT_EQ(got["IN-021"], (Rows{{base + "/c.html", "canonical target " + base + "/gone.html returns 404"}}));
  EXPECT_EQ(got["IN-122"],
            (Rows{{base + "/", "1 link to a staging or development host: https://staging.example.com/preview"}}));
  // The finding is filed under the address of robots.txt itself, not under a page.
  EXPECT_EQ(got["TE-036"], (Rows{{base + "/robots.txt", "Crawl-delay: 10 in the User-agent: * group"}}));
}

// A page whose head is written whole, so a test can put elements before the title.
std::string raw_page(const std::string& html_attrs, const std::string& head, const std::string& body) {
  // `html_attrs` is joined straight onto "<html", so a value must begin with a blank, as "
  // lang=\"en\"" does. Charset and title are left to the caller.
  return "<!DOCTYPE html><html" + html_attrs + "><head>" + head + "</head><body>" + body + "</body></html>\n";
}

TEST(IndexationFarm, ACrawledSiteGetsItsHeadCanonicalDirectiveAndLanguageFindings) {
  const fs::path dir = vekra_test::fresh_dir("indexation_farm_head");
  vekra_test::farm::FarmOptions opts;
  // Each header is tied to one exact path, so the other pages are served without it. noindex.html
  // then carries the directive in both header and markup, and lang.html declares "en" in its
  // markup against "de" in its header.
  opts.site_directives =
      "    location = /noindex.html { add_header X-Robots-Tag \"noindex\" always; }\n"
      "    location = /lang.html { add_header Content-Language \"de\" always; }\n";
  opts.site_files = {
      {"index.html", page("", "<a href=\"/noscript.html\">n</a><a href=\"/relative.html\">r</a>"
                              "<a href=\"/noindex.html\">x</a><a href=\"/lang.html\">l</a>")},
      // The img ends the head for a parser without scripting, so the title lands in the body.
      {"noscript.html", raw_page("", "<meta charset=\"utf-8\"><noscript><img src=\"/pixel.gif\" alt=\"\"></noscript>"
                                     "<title>Noscript</title>",
                                 "<a href=\"/\">home</a>")},
      {"relative.html", page("<link rel=\"canonical\" href=\"/relative.html\">", "<a href=\"/\">home</a>")},
      {"noindex.html", page("<meta name=\"robots\" content=\"noindex\">", "<a href=\"/\">home</a>")},
      {"lang.html", raw_page(" lang=\"en\"", "<meta charset=\"utf-8\"><title>Lang</title>", "<a href=\"/\">home</a>")},
  };
  std::string base;
  crawl_site(dir, opts, base);
  if (HasFatalFailure()) return;
  const fs::path out = dir / "crawl";

  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  using Row = std::vector<std::string>;
  std::map<std::string, std::vector<Row>> got;
  // coalesce turns a null severity into empty text, so each row has three strings to compare.
  auto st = db.prepare(
      "SELECT check_id, url, evidence, coalesce(severity, '') FROM findings "
      "WHERE check_id IN ('IN-002','IN-009','IN-067','IN-029B') ORDER BY rowid");
  while (st.step()) got[st.text(0)].push_back({st.text(1), st.text(2), st.text(3)});
  // The size is asserted fatally before each [0] below, since indexing an empty list is undefined.
  ASSERT_EQ(got["IN-002"].size(), 1u);
  EXPECT_EQ(got["IN-002"][0][0], base + "/noscript.html");
  EXPECT_EQ(got["IN-002"][0][1],
            "<img> inside <noscript> in <head> before <title>: a parser without scripting ends the head there");
  ASSERT_EQ(got["IN-009"].size(), 1u);
  EXPECT_EQ(got["IN-009"][0][0], base + "/relative.html");
  // The evidence quotes the href as written, not resolved. The canonical names its own page, so
  // only its relative form is at fault.
  EXPECT_EQ(got["IN-009"][0][1], "relative canonical in the HTML: /relative.html");
  ASSERT_EQ(got["IN-067"].size(), 1u);
  EXPECT_EQ(got["IN-067"][0][0], base + "/noindex.html");
  EXPECT_EQ(got["IN-067"][0][1], "noindex in meta robots and in X-Robots-Tag");
  ASSERT_EQ(got["IN-029B"].size(), 1u);
  // The whole row is compared here, because this is the one finding in the test whose severity is
  // checked.
  EXPECT_EQ(got["IN-029B"][0], (Row{base + "/lang.html", "lang=en, Content-Language: de", "review"}));

  // The run lists the crawl-wide rules and every page rule of the group,
  // whether or not it found anything.
  std::set<std::string> ran;
  auto cr = db.prepare("SELECT check_id FROM checks_run");
  while (cr.step()) ran.insert(cr.text(0));
  // A subset test: further identifiers in checks_run do not fail it. EXPECT lets the loop run on,
  // so one run names each absent rule.
  for (const char* id :
       {// crawl-wide rules
        "IN-011", "IN-016", "IN-019", "IN-020", "IN-021", "IN-024", "IN-025", "IN-026", "IN-036", "IN-040", "IN-108",
        "IN-122", "TE-036",
        // page rules
        "IN-001", "IN-002", "IN-004", "IN-005", "IN-006", "IN-069", "IN-090", "IN-009", "IN-010", "IN-015", "IN-027",
        "IN-029B", "IN-039", "IN-030", "IN-031", "IN-032", "IN-047", "IN-048", "IN-049", "IN-091", "IN-092", "IN-052",
        "IN-053", "IN-054", "IN-093", "IN-057", "IN-058", "IN-059", "IN-063", "IN-060", "IN-064", "IN-061", "IN-062",
        "IN-095", "IN-096", "IN-097", "IN-100", "IN-101", "IN-102", "IN-084", "IN-119", "IN-065", "IN-067", "IN-111",
        "IN-106", "IN-094"})
    EXPECT_TRUE(ran.contains(id)) << id;
}

TEST(IndexationFarm, ACrawledSiteGetsItsShownTextFragmentSoftErrorAndTagFindings) {
  const fs::path dir = vekra_test::fresh_dir("indexation_farm_site_rules");
  vekra_test::farm::FarmOptions opts;
  // Here /gone.html is a real file answered with 200, unlike in the first test, and only its title
  // speaks of an error. tpl.html holds no id at all, so the second link to it, with #missing,
  // finds no target.
  opts.site_files = {
      {"index.html", page("", "<a href=\"/warn.html\">w</a><a href=\"/tpl.html\">t</a><a href=\"/gone.html\">g</a>"
                              "<a href=\"/tags.html\">a</a><a href=\"/tpl.html#missing\">f</a>")},
      {"warn.html", page("", "<div>Warning: include(x.php): failed to open stream in /var/www/a.php on line 12</div>"
                             "<a href=\"/\">home</a>")},
      {"tpl.html", page("", "<div>Hello {{ user.name }}</div><a href=\"/\">home</a>")},
      {"gone.html", raw_page("", "<meta charset=\"utf-8\"><title>Page Not Found</title>", "<a href=\"/\">home</a>")},
      {"tags.html", page("<script>gtag('config', 'G-AB12CD34');</script><script>gtag('config', 'UA-1234567-1');</script>",
                         "<a href=\"/\">home</a>")},
  };
  std::string base;
  crawl_site(dir, opts, base);
  if (HasFatalFailure()) return;
  const fs::path out = dir / "crawl";

  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  using Rows = std::vector<std::pair<std::string, std::string>>;
  std::map<std::string, Rows> got;
  auto st = db.prepare(
      "SELECT check_id, url, evidence FROM findings "
      "WHERE check_id IN ('IN-118','IN-121','IN-027B','IN-078','IN-083','IN-016B') ORDER BY rowid");
  while (st.step()) got[st.text(0)].emplace_back(st.text(1), st.text(2));
  EXPECT_EQ(got["IN-118"], (Rows{{base + "/warn.html", "server error or debug output: Warning: include(x.php): failed "
                                                      "to open stream in /var/www/a.php on line 12"}}));
  EXPECT_EQ(got["IN-121"], (Rows{{base + "/tpl.html", "shown on the page: {{ user.name }}"}}));
  // Reported on the page that holds the link, not on the target, with the href as written.
  EXPECT_EQ(got["IN-027B"], (Rows{{base + "/", "1 links to a #fragment with no matching id in the target's raw HTML, "
                                               "first /tpl.html#missing"}}));
  // Two rules judge the same page and give the same evidence, so one expected row serves both.
  const Rows soft{{base + "/gone.html", "phrase \"Page Not Found\" in the title or H1 of a 200 page"}};
  EXPECT_EQ(got["IN-078"], soft);
  EXPECT_EQ(got["IN-083"], soft);
  // Identifiers of both forms, "G-" and "UA-", count together: one of each makes 2, and they are
  // listed in page order.
  EXPECT_EQ(got["IN-016B"], (Rows{{base + "/tags.html", "2 Google Analytics IDs: G-AB12CD34, UA-1234567-1"}}));

  // The run lists every rule of the group.
  std::set<std::string> ran;
  auto cr = db.prepare("SELECT check_id FROM checks_run");
  while (cr.step()) ran.insert(cr.text(0));
  // Compares what the runner process recorded with the list compiled into this test, so a rule
  // added to ORDER() is covered without a change here.
  for (std::string_view id : checks::indexation::ORDER()) EXPECT_TRUE(ran.contains(std::string(id))) << id;
}

}  // namespace
