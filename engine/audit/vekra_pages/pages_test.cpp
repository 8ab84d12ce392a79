/*
 * Checks the page store against small crawls that the fixtures write to disk, and link_facts and
 * tidy against literal input. The stored-HTML tests build a crawl folder, open it with stored_html
 * and gather its pages through walk_all, then compare their order and text. One of them changes
 * the files of the store between calls, so its steps depend on their order. Another cuts a frame
 * out of bodies.zst with dd and decodes it with the zstd program, so both tools have to be on the
 * machine.
 */
#include "vekra_pages/vekra_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/errors.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/fixtures/crawl_runs.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using vekra_test::CrawlFixture;

using vekra_test::stored_crawl;
using vekra_test::titled_page;
using vekra_test::tool;

// Returns true for each page, so the walk runs to its end and the pairs keep the walk's order.
std::vector<std::pair<std::string, std::string>> walk_all(const vekra_pages::StoredHtml& s) {
  std::vector<std::pair<std::string, std::string>> out;
  s.walk([&](const std::string& u, const std::string& h) {
    out.emplace_back(u, h);
    return true;
  });
  return out;
}

// ---- Stored HTML ----

TEST(StoredHtml, KeepsStoredHtmlPagesInStoreOrder) {
  // Four of the six pages count: /x falls out by its content type and /gone by its status, while
  // the capitals in the type of /a do no harm.
  auto dir = stored_crawl("stored-order", "https://s.test/", [](CrawlFixture& f) {
    f.page({.url = "https://s.test/z", .body = titled_page("z")});
    f.page({.url = "https://s.test/a", .ctype = "TEXT/HTML; charset=utf-8", .body = titled_page("a")});
    f.page({.url = "https://s.test/same", .body = titled_page("z")});  // the body of /z again
    f.page({.url = "https://s.test/x", .ctype = "application/xhtml+xml", .body = titled_page("x")});
    f.page({.url = "https://s.test/gone", .status = 404, .body = titled_page("404")});
    f.page({.url = "https://s.test/bad", .body = "<p>caf\xE9</p>"});
  });
  auto s = vekra_pages::stored_html(dir.string());
  EXPECT_EQ(s.count(), 4u);
  auto pages = walk_all(s);
  ASSERT_EQ(pages.size(), 4u);
  // Frames lie in the order the bodies were stored: z (shared with /same), a, bad.
  EXPECT_EQ(pages[0].first, "https://s.test/z");
  // /same was added after /a but shares the stored body of /z, so both have one offset and the
  // stable sort keeps them side by side.
  EXPECT_EQ(pages[1].first, "https://s.test/same");
  EXPECT_EQ(pages[1].second, pages[0].second);
  EXPECT_EQ(pages[2].first, "https://s.test/a");
  // The lone byte E9 is not valid UTF-8 and comes back as U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(pages[3].second, "<p>caf\xEF\xBF\xBD</p>");
  // Stopping early is allowed.
  int n = 0;
  // The function returns true at the first page and false at the second, so a third call would
  // show as n above 2.
  s.walk([&](const std::string&, const std::string&) { return ++n < 2; });
  EXPECT_EQ(n, 2);
}

TEST(StoredHtml, MissingStoreFilesAndBrokenIndex) {
  auto dir = stored_crawl("stored-missing", "https://s.test/",
                          [](CrawlFixture& f) { f.page({.url = "https://s.test/", .body = titled_page("x")}); });
  // With the index in place but no bodies file the crawl has no stored pages, which is not an
  // error.
  fs::rename(dir / "bodies.zst", dir / "kept.zst");
  EXPECT_EQ(vekra_pages::stored_html(dir.string()).count(), 0u);
  fs::rename(dir / "kept.zst", dir / "bodies.zst");
  { std::ofstream(dir / "bodies.index", std::ios::app) << "\n"; }
  // The empty line just added is not three fields, and the index is checked whole when the store
  // is opened, before a walk.
  EXPECT_THROW(vekra_pages::stored_html(dir.string()), core::Error);
  // Without an index no hash finds an offset, so no page is kept.
  fs::remove(dir / "bodies.index");
  EXPECT_EQ(vekra_pages::stored_html(dir.string()).count(), 0u);
}

TEST(StoredHtml, FramesReadBackWithTheOutsideDecoder) {
  // Enough long bodies for the crawl finish to train its dictionary.
  auto dir = stored_crawl("stored-dict", "https://s.test/", [](CrawlFixture& f) {
    for (int i = 0; i < 14; ++i)
      f.page({.url = "https://s.test/p" + std::to_string(i),
              .body = vekra_test::synthetic_page("https://s.test/", i, 14)});
  });
  // The decoding below passes this file to zstd, so the test ends here if no dictionary was
  // trained.
  ASSERT_TRUE(fs::exists(dir / "dict.zst"));
  auto pages = walk_all(vekra_pages::stored_html(dir.string()));
  ASSERT_EQ(pages.size(), 14u);
  auto db = core::sqlite::open_ro((dir / "crawl.sqlite").string());
  const std::string hash =
      db.scalar<std::string>("SELECT body_hash FROM responses WHERE url=?", pages[5].first).value_or("");
  std::string offset, length;
  for (const auto& line : core::text::splitlines(core::fs::read_file(dir / "bodies.index"))) {
    auto f = core::text::split(line, "\t");
    // No break on a match: the last line of a hash counts, as it does in the reader.
    if (f.size() == 3 && f[0] == hash) offset = f[1], length = f[2];
  }
  ASSERT_FALSE(offset.empty());
  const std::string frame = (dir / "frame.zst").string();
  // A block size of 1 makes skip and count byte numbers, so offset 100 and length 50 copy bytes
  // 100 to 149.
  auto cut = tool({"dd", "if=" + (dir / "bodies.zst").string(), "of=" + frame, "bs=1", "skip=" + offset,
                   "count=" + length, "status=none"});
  ASSERT_EQ(cut.code, 0) << cut.err;
  auto out = tool({"zstd", "-q", "-d", "-c", "-D", (dir / "dict.zst").string(), frame});
  ASSERT_EQ(out.code, 0) << out.err;
  EXPECT_EQ(out.out, pages[5].second);
}

TEST(LinkFacts, TextCutBaseAndSkippedSchemes) {
  const std::string long_text(250, 'w');
  auto facts = vekra_pages::link_facts(
      "<html><head><base href='/docs/'></head><body>"
      "<a href='rel'>" +
          long_text +
          "</a><a href='tel:1'>t</a><a href='JAVASCRIPT:x()'>j</a>"
          "<a href=' /abs '>\xC2\xA0 two\n  words </a><a href='/x'></a></body></html>",
      "https://s.test/a/page");
  // Five links go in; the tel: and JAVASCRIPT: ones are dropped.
  ASSERT_EQ(facts.size(), 3u);
  EXPECT_EQ(facts[0].target, "https://s.test/docs/rel");
  EXPECT_EQ(facts[0].text, std::string(200, 'w'));
  // A path from the root takes only the host from the base, so /docs/ does not show in it.
  EXPECT_EQ(facts[1].target, "https://s.test/abs");
  EXPECT_EQ(facts[1].text, "two words");
  // An empty link without an image still counts, but has no alternative text to report.
  EXPECT_FALSE(facts[2].alt.has_value());
  // A document of blanks cannot be parsed; annotate_links relies on this being an exception it can
  // catch.
  EXPECT_THROW(vekra_pages::link_facts("  ", "https://s.test/"), std::exception);
}

// ---- Tidy ----

TEST(Tidy, CollapsesAndCuts) {
  EXPECT_EQ(vekra_pages::tidy(std::string_view("  two \t\n words  ")), "two words");
  EXPECT_EQ(vekra_pages::tidy(std::string_view(std::string(301, 'x'))), std::string(300, 'x'));
  // The no-break space and the em space count as white space too.
  EXPECT_EQ(vekra_pages::tidy(std::string_view(" \xC2\xA0\xE2\x80\x83 ")), "");
  // The limit counts characters, so the two bytes of the first letter stay together.
  EXPECT_EQ(vekra_pages::tidy(std::string_view("\xC3\xA9\xC3\xA9"), 1), "\xC3\xA9");
  EXPECT_EQ(vekra_pages::tidy(core::Json(12)), "12");
}

}  // namespace
