// The export of a crawl: file names, the files and `_index.md` of a small
// crawl with awkward pages, the refusals, and the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "tests/support/tmux.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_markdown/vekra_markdown.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

// The rows share one `Names`, so their order matters: "About.md" is remembered in lower case,
// which gives "/about" the name "about-2.md", and "/about.html", its suffix dropped, "about-3.md".
// A row put in or moved can change the numbers of those after it.
TEST(MarkdownExport, FileNames) {
  // One export's addresses in export order: later names see the earlier ones.
  const std::string cjk80 = [] {
    // This character takes 3 bytes in UTF-8, so the string is 80 characters but 240 bytes, and the
    // byte limit cuts it before the character limit does.
    std::string s;
    for (int i = 0; i < 80; ++i) s += "\u6f22";
    return s;
  }();
  // 120 bytes at 3 a character leave 40 of the 80 characters in a path segment.
  const std::string cjk40 = cjk80.substr(0, 40 * 3);
  // A bare query is cut to 40 characters, which is 120 bytes, then to 60 bytes, which is 20
  // characters. Behind "q-" just 19 fit: 2 + 57 = 59 bytes, and byte 60 lies inside the next
  // character, so the cut steps back to that character's start.
  const std::string cjk20 = cjk80.substr(0, 20 * 3);
  struct Case {
    std::string url, name;
  } cases[] = {
      {"https://site.test", "index.md"},
      {"https://site.test/", "index-2.md"},
      {"https://site.test/About", "About.md"},
      {"https://site.test/about", "about-2.md"},
      {"https://site.test/about.html", "about-3.md"},
      {"https://site.test/blog/", "blog.md"},
      {"https://site.test/blog/index.html", "blog/index.md"},
      {"https://site.test/Products/Item.ASPX", "Products/Item.md"},
      {"https://site.test/search?q=red%20shoes&page=2", "search-q-red-20shoes-page-2.md"},
      {"https://site.test/x.php?id=7#top", "x-id-7.md"},
      {"https://site.test/page?=", "page-.md"},
      {"https://site.test/a//b", "a/page/b.md"},
      {"https://site.test/caf%C3%A9/men%C3%BC", "caf\u00e9/men\u00fc.md"},
      {"https://site.test/%2E%2E/%2E%2E/x", "page/page/x.md"},
      {"https://site.test/..", "page.md"},
      {"https://site.test/_index", "_index-2.md"},
      {"https://site.test/a%2Fb", "a/b.md"},
      {"https://site.test/w%5Cx:y", "w-x-y.md"},
      {"https://site.test/bad%FFbyte", "bad-byte.md"},
      // A page's file and another page's folder never share a name.
      {"https://site.test/a", "a.md"},
      {"https://site.test/a.md/x", "a-md/x.md"},
      {"https://site.test/A.MD/y", "A-MD/y.md"},
      // Windows device names and trailing dots.
      {"https://site.test/con", "_con.md"},
      {"https://site.test/docs/AUX.txt/x", "docs/_AUX.txt/x.md"},
      {"https://site.test/lpt1?x=1", "_lpt1-x-1.md"},
      {"https://site.test/console", "console.md"},
      {"https://site.test/v1./x", "v1/x.md"},
      {"https://site.test/v1.", "v1..md"},
      // Long names: at most 80 characters and 120 bytes a segment, 40 and 60 of the query.
      {"https://site.test/" + std::string(100, 'a'), std::string(80, 'a') + ".md"},
      {"https://site.test/" + cjk80 + "?q=" + cjk80, cjk40 + "-q-" + cjk80.substr(0, 19 * 3) + ".md"},
      {"https://site.test/" + cjk80 + "?" + cjk80, cjk40 + "-" + cjk20 + ".md"},
  };
  // The set already holds "_index.md" when it is made, which is why the page "/_index" gets
  // "_index-2.md" and cannot overwrite the export's index.
  vekra_markdown::Names used;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string name = vekra_markdown::file_name(c.url, used);
    EXPECT_EQ(name, c.name);
    // 255 bytes is the usual limit of a file system for one name. A last segment takes up to 120
    // bytes, a hyphen, 60 bytes of query and ".md", 184 in all before a number is added.
    for (const auto& part : fs::path(name)) EXPECT_LE(part.string().size(), 255u);
  }
}

// The table starts with 64 slots and doubles once more than half are taken, so 20,001 names bring
// it to 65,536. Each doubling places the digests anew, and none may be lost on the way.
TEST(MarkdownExport, NamesKeepTrackThroughGrowthAndRemoval) {
  vekra_markdown::Names used;
  EXPECT_TRUE(used.has("_index.md"));
  const int n = 20000;
  for (int i = 0; i < n; ++i) used.add("p" + std::to_string(i) + ".md");
  // Removing every third name leaves holes inside runs of probed slots. If `remove` just emptied a
  // slot, a lookup would stop there and miss names stored further along the run.
  for (int i = 0; i < n; i += 3) used.remove("p" + std::to_string(i) + ".md");
  // Removing a name that is not in the set must leave the count as it was, which the size check
  // below would show.
  used.remove("never-added.md");
  int wrong = 0;
  // A name is expected to be gone when its number divides by 3. Mismatches are summed so that a
  // broken table gives one failure, not thousands.
  for (int i = 0; i < n; ++i) wrong += used.has("p" + std::to_string(i) + ".md") != (i % 3 != 0);
  EXPECT_EQ(wrong, 0);
  // The 1 is "_index.md" from the constructor. (n + 2) / 3 rounds up to the 6,667 names removed,
  // numbers 0, 3, up to 19,998, so 13,334 remain.
  EXPECT_EQ(used.size(), 1u + n - (n + 2) / 3);
  EXPECT_TRUE(used.has("_index.md"));
  EXPECT_FALSE(used.has("p0.md"));
}

// The stamp comes with two-digit days and hours, and a zero right after a space is dropped: "March
// 05, 2025, 09:07 AM" becomes "March 5, 2025, 9:07 AM". The zero in ":07" follows a colon and
// stays. One winter and one summer time cover both CST and CDT.
TEST(MarkdownExport, FetchTimes) {
  EXPECT_EQ(vekra_markdown::fetched_text(1741187220.0), "March 5, 2025, 9:07 AM CST");
  EXPECT_EQ(vekra_markdown::fetched_text(1752528600.0), "July 14, 2025, 4:30 PM CDT");
  // A time of 0 counts as no time at all, the same as a missing value, and does not come out as a
  // date in 1970.
  EXPECT_EQ(vekra_markdown::fetched_text(0.0), "");
  EXPECT_EQ(vekra_markdown::fetched_text(std::nullopt), "");
}

// Moves the fixture's bodies into the crawl's body store, as a crawl's finish does.
void store_bodies(const fs::path& run) {
  // Run this after the fixture's `finish()`. Without it the export finds no body for a page and
  // skips it, as CrawlWithoutStoredBodies shows.
  auto db = core::sqlite::open_rw((run / "crawl.sqlite").string());
  const auto total = db.scalar<int64_t>("SELECT COUNT(*) FROM bodies_raw").value_or(0);
  vekra_bodies::store_bodies(
      db, run, total, [](std::string_view, long long, long long, bool) {}, 3);
  vekra_bodies::retire_raw(db);
}

// Title and body go in unescaped, so callers must pass ready HTML and can also plant raw control
// bytes.
std::string page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" + body +
         "</body></html>";
}

// Every file below the folder with its text, in name order.
std::string listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir).string());
  // Directory iteration has no fixed order, so the sort is what makes the listing comparable with
  // a golden file.
  std::sort(names.begin(), names.end());
  std::string s;
  for (const auto& n : names) s += "==> " + n + " <==\n" + core::fs::read_file(dir / n);
  return s;
}

void expect_golden(const std::string& got, const std::string& name) {
  const fs::path file = vekra_test::source_dir() / "engine/outputs/vekra_markdown/testdata" / name;
  // When rebaselining, the file is written before it is read back, so the comparison below then
  // passes.
  if (vekra_test::rebaseline()) core::fs::write_atomic(file, got);
  // A golden file that is missing reads as empty text and so fails with the whole export shown.
  EXPECT_EQ(got, core::fs::try_read(file).value_or(""))
      << "the export differs from " << file << " (VEKRA_REBASELINE=1 writes it anew)";
}

// Nine pages, of which seven count as HTML: the image and the 404 are neither exported nor
// skipped. Tests rely on these totals, so a page added here changes their numbers and the golden
// file.
fs::path awkward_crawl() {
  const fs::path run = vekra_test::fresh_dir("md-awkward") / "run";
  fs::create_directories(run);
  vekra_test::CrawlFixture f(run, "https://site.test/");
  f.page({.url = "https://site.test/",
          .body = page("Home",
                       "<nav><a href=\"/\">Home</a></nav><main><h1>Welcome</h1><p>Fresh <b>bread</b>.</p>"
                       "<p><a href=\"JavaScript:alert(1)\">click</a> &lt;img src=x onerror=alert(1)&gt;</p>"
                       "</main><footer>Footer text</footer>"),
          .title = "Home",
          .description = "The caf\u00e9's home",
          .canonical = "https://site.test/"});
  // With an empty title the index falls back to the page's address as the link's label.
  f.page({.url = "https://site.test/a", .body = page("", "<p>No title here</p>"), .title = ""});
  // The folder becomes "a-md", so it can stand beside "a.md", the file of the page before it. The
  // title holds Markdown's own characters, which the index must escape, and the canonical address
  // differs from the page's, so it is kept.
  f.page({.url = "https://site.test/a.md/x",
          .body = page("x", "<pre>code\n```\nstill code</pre>"),
          .title = "Star * [x] <b>",
          .canonical = "https://site.test/elsewhere"});
  std::string deep = "<!DOCTYPE html><html><body>";
  // The divs are never closed. The page must still be exported, not counted as skipped.
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  deep += "deep</body></html>";
  f.page({.url = "https://site.test/deep",
          .body = deep,
          .title = "Deep",
          .description = "",
          .canonical = "",
          .robots = "",
          .h1 = ""});
  // An empty body makes this the one page skipped in every export of this crawl.
  f.page({.url = "https://site.test/nobody", .body = "", .title = "No body"});
  // An ordinary page that exports well unless a test puts a folder named "blocked.md" in its way.
  f.page({.url = "https://site.test/blocked", .body = page("Blocked", "<p>b</p>"), .title = "Blocked"});
  f.page({.url = "https://site.test/img.png", .ctype = "image/png", .body = "PNG"});
  f.page({.url = "https://site.test/gone", .status = 404, .body = page("Gone", "<p>404</p>")});
  f.page({.url = "https://site.test/UPPER",
          .ctype = "TEXT/HTML; charset=utf-8",
          .body = page("Up", "<p>up</p>"),
          .title = "Up"});
  // Fixed times keep the golden file the same from run to run; the pages set to 0 get an empty
  // fetch time.
  f.exec("UPDATE responses SET fetched_at = 1741187220.0 WHERE url = 'https://site.test/'");
  f.exec("UPDATE responses SET fetched_at = 0 WHERE url <> 'https://site.test/'");
  f.finish();
  store_bodies(run);
  return run;
}

TEST(MarkdownExport, AwkwardCrawl) {
  const fs::path run = awkward_crawl();
  const fs::path out = vekra_test::fresh_dir("md-awkward-out") / "Vekra Markdown";
  // A page of an earlier export stays; a folder where a page's file goes
  // makes that page skipped, not the export stopped.
  fs::create_directories(out / "blocked.md");
  core::fs::write_atomic(out / "old.md", "old\n");
  const Json r = vekra_markdown::export_crawl(run, out.string());
  // Of seven HTML pages, the one without a body and the blocked one are skipped. The 6 files are
  // the 5 pages plus `_index.md`; the older "old.md" is not counted, though the listing shows it.
  EXPECT_EQ(core::json::dumps(r),
            core::json::dumps(Json{{"folder", out.string()}, {"files", 6}, {"pages", 5}, {"skipped", 2}}));
  // `fs::remove` throws on a folder that is not empty, so this also shows that the failed write
  // left nothing inside.
  fs::remove(out / "blocked.md");
  expect_golden(listing(out), "awkward.golden.txt");
  // The crawl is only read.
  EXPECT_FALSE(fs::exists(run / "Vekra Markdown"));
}

// The export tells its progress on standard error as it reads the pages,
// every so many and once at the end; its files are the same as without.
TEST(MarkdownExport, ProgressOnStandardError) {
  const fs::path run = awkward_crawl();
  const fs::path out = vekra_test::fresh_dir("md-progress-out") / "Vekra Markdown";
  testing::internal::CaptureStderr();
  const Json r = vekra_markdown::export_crawl(run, out.string(), 3);
  const std::string err = testing::internal::GetCapturedStderr();
  // The count is checked as the next row arrives, before it is added, and skipped pages count as
  // read. The last line comes after the loop, so a total that is a multiple of 3 would not be told
  // twice.
  EXPECT_EQ(err,
            "Markdown export: 3 of 7 pages\n"
            "Markdown export: 6 of 7 pages\n"
            "Markdown export: 7 of 7 pages\n");
  // No folder stands in the way here, so "blocked" is written too: one page more and one skip
  // fewer than in AwkwardCrawl.
  EXPECT_EQ(core::json::dumps(r),
            core::json::dumps(Json{{"folder", out.string()}, {"files", 7}, {"pages", 6}, {"skipped", 1}}));
}

// A page's title and text with a terminal's escape sequences reach neither
// its Markdown file nor the index raw: each control shows as the symbol of
// its code, so a file cat'ed in a terminal sets no title.
TEST(MarkdownExport, NoControlOfAPageReachesItsFiles) {
  const fs::path run = vekra_test::fresh_dir("md-controls") / "run";
  fs::create_directories(run);
  {
    vekra_test::CrawlFixture f(run, "https://site.test/");
    // ESC ]0; up to BEL sets a terminal's title, ESC [2J clears its screen, and C2 9B is U+009B, a
    // one-character form of ESC [. The literal is split before "d" because a hex escape would
    // otherwise take that letter as another digit.
    f.page({.url = "https://site.test/",
            .body = page("T\x1b]0;owned\x07", "<main><p>a\x1b[2Jb\x7f c\xC2\x9B" "d</p></main>"),
            .title = "T\x1b]0;owned\x07"});
    f.finish();
  }
  store_bodies(run);
  const fs::path out = vekra_test::fresh_dir("md-controls-out");
  const Json r = vekra_markdown::export_crawl(run, out.string());
  ASSERT_EQ(r["pages"], 1);
  const std::string all = listing(out);
  // The walk goes by character, not byte: the index's dash is E2 80 94, whose last two bytes would
  // look like controls from 0x80 to 0x9F if taken alone.
  for (size_t i = 0; i < all.size();) {
    size_t len = 1;
    const char32_t cp = core::text::decode_one(all, i, len);
    ASSERT_FALSE((cp < 0x20 && cp != '\t' && cp != '\r' && cp != '\n') || (cp >= 0x7F && cp <= 0x9F))
        << "U+" << std::hex << static_cast<unsigned>(cp) << " in " << all;
    i += len;
  }
  // DEL shows as U+2421, and U+009B as the replacement character U+FFFD.
  EXPECT_NE(all.find("b\u2421 c\xEF\xBF\xBD" "d"), std::string::npos) << all;
  // The symbols are 0x2400 plus the code: ESC, 0x1B, gives U+241B and BEL, 0x07, gives U+2407. The
  // backslash is the Markdown escape of the bracket.
  EXPECT_NE(all.find("# T\u241B\\]0;owned\u2407"), std::string::npos) << all;
}

// Pages nested deeper than the conversion follows, under the parser's cap
// and past it, are exported with their text and listed in the index.
TEST(MarkdownExport, DeeplyNestedPagesAreExported) {
  const fs::path run = vekra_test::fresh_dir("md-deep") / "run";
  fs::create_directories(run);
  // The divs are closed in equal number, so depth is the one thing unusual about these pages.
  auto nested = [](int levels, const std::string& word) {
    std::string body;
    for (int i = 0; i < levels; ++i) body += "<div>";
    body += "<p>" + word + "</p>";
    for (int i = 0; i < levels; ++i) body += "</div>";
    return page("Deep", body);
  };
  {
    vekra_test::CrawlFixture f(run, "https://site.test/");
    f.page({.url = "https://site.test/", .body = page("Home", "<p>home</p>"), .title = "Home"});
    f.page({.url = "https://site.test/d450", .body = nested(450, "four-fifty"), .title = "Deep 450"});
    f.page({.url = "https://site.test/d5000", .body = nested(5000, "five-thousand"), .title = "Deep 5000"});
    f.finish();
  }
  store_bodies(run);
  const fs::path out = vekra_test::fresh_dir("md-deep-out");
  const Json r = vekra_markdown::export_crawl(run, out.string());
  EXPECT_EQ(r["pages"], 3);
  EXPECT_EQ(r["skipped"], 0);
  ASSERT_TRUE(fs::exists(out / "d450.md"));
  const std::string d450 = core::fs::read_file(out / "d450.md");
  // The exact ending shows that none of the 450 wrappers leaves a trace around the text; for 5,000
  // levels the test asks just that the word stands on a line of its own.
  EXPECT_TRUE(d450.ends_with("\n---\n# Deep 450\n\nfour-fifty\n")) << d450;
  ASSERT_TRUE(fs::exists(out / "d5000.md"));
  EXPECT_NE(core::fs::read_file(out / "d5000.md").find("\nfive-thousand\n"), std::string::npos);
  const std::string index = core::fs::read_file(out / "_index.md");
  EXPECT_NE(index.find("- [Deep 450](d450.md)"), std::string::npos) << index;
  EXPECT_NE(index.find("- [Deep 5000](d5000.md)"), std::string::npos) << index;
}

TEST(MarkdownExport, CrawlWithoutStoredBodies) {
  const fs::path run = vekra_test::fresh_dir("md-nobodies") / "run";
  fs::create_directories(run);
  vekra_test::CrawlFixture f(run, "https://site.test/");
  for (int i = 0; i < 1234; ++i)
    f.page({.url = "https://site.test/p" + std::to_string(i), .body = page("P", "<p>x</p>")});
  f.finish();  // the bodies stay in bodies_raw: the body store is empty
  const fs::path out = vekra_test::fresh_dir("md-nobodies-out");
  const Json r = vekra_markdown::export_crawl(run, out.string());
  // The index is written even when no page is, and it is the one file counted.
  EXPECT_EQ(r["files"], 1);
  EXPECT_EQ(r["pages"], 0);
  EXPECT_EQ(r["skipped"], 1234);
  // The heading text ends in an empty line, and an export without pages adds one more newline,
  // hence three at the end.
  EXPECT_EQ(core::fs::read_file(out / "_index.md"),
            "# https://site.test/\n\n0 HTML pages, as Vekra stored them. Each file holds the page's main content; "
            "menus, footers and filters are left out.\n\n\n");
}

TEST(MarkdownExport, RefusalsBeforeTheFolderIsMade) {
  const fs::path base = vekra_test::fresh_dir("md-refused");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* says;
  } cases[] = {
      {"no crawl database", [](const fs::path&) {}, "cannot read the crawl database of "},
      {"not a database", [](const fs::path& run) { core::fs::write_atomic(run / "crawl.sqlite", "not sqlite"); },
       "cannot read the crawl database of "},
      {"no settings table",
       [](const fs::path& run) {
         // A valid database that lacks the crawl's tables opens, so the refusal comes from reading
         // the settings.
         core::sqlite::open_rw((run / "crawl.sqlite").string(), true).exec("CREATE TABLE x(a)");
       },
       "cannot read the crawl database of "},
      {"an index without its body file",
       [](const fs::path& run) {
         vekra_test::CrawlFixture f(run, "https://site.test/");
         f.finish();
         // The database is complete here, so the export gets past it and fails on the index entry,
         // whose body file does not exist.
         core::fs::write_atomic(run / "bodies.index", std::string(40, 'a') + "\t0\t10\n");
       },
       "cannot read the stored page bodies of "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path run = base / c.name;
    fs::create_directories(run);
    c.make(run);
    const fs::path out = base / (std::string(c.name) + " out");
    try {
      vekra_markdown::export_crawl(run, out.string());
      // Reached when nothing was thrown. An exception of another type is not caught here and fails
      // the test as well.
      ADD_FAILURE() << "exported";
    } catch (const core::ExitRequest& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.says)) << e.what();
    }
    // `export_crawl` opens the database and the body store before it creates the output folder;
    // creating the folder earlier would break this check.
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(MarkdownExport, CommandLine) {
  auto engine = [](const std::vector<std::string>& args) {
    // The engine runs as a process of its own, so the exit code and both output streams are tested
    // as a caller sees them.
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "vekra_markdown"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.timeout = 120;
    return core::process::run(o);
  };
  const fs::path run = awkward_crawl();
  const fs::path out = vekra_test::fresh_dir("md-cli") / "out \u00e9";
  // No argument and one argument are both usage errors with exit code 2, while a crawl that cannot
  // be read, further down, ends with 1.
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{run.string()}}) {
    auto r = engine(args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("usage: vekra_markdown RUN OUT"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(out));
  auto r = engine({run.string(), out.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // The text is compared whole, so the order of the keys and the single closing newline are fixed
  // too. The folder's name has a space and an accented letter, and goes through the same JSON
  // writer as the engine's answer.
  EXPECT_EQ(r.out,
            "{\"folder\": " + core::json::dumps(out.string()) + ", \"files\": 7, \"pages\": 6, \"skipped\": 1}\n");
  EXPECT_TRUE(fs::exists(out / "_index.md"));
  // A program reading its standard error (the desktop) is told no
  // progress: only a failure's sentence would come there.
  EXPECT_EQ(r.err, "");
  // A crawl folder that is none: one sentence, no result line.
  r = engine({(run / "missing").string(), out.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("name a crawl folder that holds crawl.sqlite"), std::string::npos) << r.err;
}

// At a terminal the command counts the pages it reads as it goes, on
// standard error, and still prints its one result line.
TEST(MarkdownExport, ProgressIsToldToATerminal) {
  if (!core::process::which("tmux")) GTEST_SKIP() << "no tmux";
  const fs::path run = awkward_crawl();
  const fs::path out = vekra_test::fresh_dir("md-tty") / "out";
  // The process id keeps the session's name apart from that of another test run on the same
  // machine.
  const vekra_test::Tmux tmux("md-progress-" + std::to_string(::getpid()));
  // The command is one shell line, so the quotes keep a path with spaces a single argument.
  ASSERT_TRUE(tmux.start(std::string("'") + vekra_test::engine_bin() + "' vekra_markdown '" + run.string() + "' '" +
                         out.string() + "'"));
  // The result line is printed after the last progress line, so once it shows, the progress is on
  // the screen as well.
  EXPECT_TRUE(tmux.wait_for("\"skipped\": 1}", 6000)) << tmux.screen();
  const std::string screen = tmux.screen();
  // At a terminal the count is told every 2,000 pages, so a crawl of seven shows just the closing
  // line.
  EXPECT_NE(screen.find("Markdown export: 7 of 7 pages"), std::string::npos) << screen;
  EXPECT_TRUE(fs::exists(out / "_index.md"));
}

}  // namespace
