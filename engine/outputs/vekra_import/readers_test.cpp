/*
 * Runs small hand-written exports through the readers and through preview, and checks the rows,
 * links and meta that come back. Each test takes its own folder from fresh_dir, puts files there
 * with write and hands the returned path to a reader. Input the user has to act on is refused with
 * core::ExitRequest, whose text refusal hands back for comparison, while misshapen input to
 * read_sitebulb and read_siteone throws core::Error. The readers differ in how strictly they take
 * numbers and column names, so an expectation for one does not carry over to another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/errors.h"
#include "tests/support/test_env.h"
#include "vekra_import/vekra_import.h"

namespace vekra_import {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends, byte order marks and broken UTF-8 exactly as given. The stream is a
// temporary, so the file is closed before the path is returned and a reader can open it at once.
// Writing a name again replaces the earlier file.
std::string write(const fs::path& dir, const std::string& name, std::string_view bytes) {
  fs::path p = dir / name;
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p.string();
}

// An ExitRequest without a message gives an empty string, while a call that simply returns gives
// "(no refusal)", so the two cannot be confused in a failed comparison. An exception of another
// type passes through and fails the test.
std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const core::ExitRequest& e) {
    return e.message.value_or("");
  }
  return "(no refusal)";
}

TEST(ScreamingFrog, InternalExportAndItsInlinks) {
  const auto dir = vekra_test::fresh_dir("sf");
  // The header carries padding, odd case and a repeated title column on purpose: " ADDRESS " still
  // has to be found as Address. The cells below mix values that parse with ones that must fall
  // back to a default.
  const std::string internal = write(
      dir, "internal_all.csv",
      " ADDRESS ,Content Type,Status Code,Size (bytes),Crawl Depth,Title 1,TITLE 1,Crawl Timestamp,H1-1,Meta Robots 1\n"
      "https://a.test/,Text/HTML; charset=utf-8,200,1234, 3 ,Old,New,2024-03-05 10:00:00,Hello,noindex\n"
      "https://a.test/b,,HTTP/1.1 404,\"1,234\",n/a,T,,2024-03-04 23:59:59,,\n"
      "https://a.test/b,image/png,301,12.5,,,,,,\n"
      ",,,-1,,,,,,\n");
  ImportResult r = read_screamingfrog(internal);
  // The reader drops nothing: the second /b and the row without an address both stay. Leaving out
  // repeats and foreign rows is the work of store.
  ASSERT_EQ(r.rows.size(), 4u);
  // "Text/HTML; charset=utf-8" loses its parameter and its capitals, " 3 " is trimmed to depth 3,
  // and the title comes from the second of the two alike columns.
  EXPECT_EQ(r.rows[0], (PageRow{"https://a.test/", 200, "text/html", 1234, "", "New", "", "", "noindex", "Hello", 3}));
  // The code is taken out of a whole status line here: "HTTP/1.1 404" gives 404.
  EXPECT_EQ(r.rows[1].status, 404);
  // A size must be plain digits for this reader: "1,234" gives 0, and so does the 12.5 of the next
  // row. The generic reader is looser and reads "1,234" as 1234.
  EXPECT_EQ(r.rows[1].size, 0);
  EXPECT_EQ(r.rows[1].title, "");  // the later of two alike titles wins, even empty
  EXPECT_EQ(r.rows[1].ctype, "");
  EXPECT_EQ(r.rows[2].size, 0);
  EXPECT_EQ(r.rows[3].url, "");
  // Two rows carry a timestamp, and the earlier one is expected although it stands in the later
  // row.
  EXPECT_EQ(r.meta["export_date"], "2024-03-04 23:59:59");
  EXPECT_EQ(r.meta["export"], "Internal:All");
  EXPECT_TRUE(r.links.empty());
  // The last entry of fields tells whether links were read: "redirect target" without them,
  // "links" once an inlinks file has given some.
  EXPECT_EQ(r.meta["fields"].back(), "redirect target");

  // Six rows of which three may stay. Image and Canonical are not page links, and the lower-case
  // "hyperlink" is dropped too, so the type is compared exactly.
  const std::string inlinks = write(dir, "all_inlinks.csv",
                                    "Type,Source,Destination,Anchor,Follow\n"
                                    "Hyperlink,https://a.test/,https://a.test/b,Read,False\n"
                                    "Image,https://a.test/,https://a.test/x.png,,True\n"
                                    "hyperlink,https://a.test/,https://a.test/c,,True\n"
                                    "Canonical,https://a.test/b,https://a.test/,,\n"
                                    "Hyperlink,https://a.test/b,https://a.test/," +
                                        std::string(500, 'x') +
                                        ",TRUE\n"
                                        "Hyperlink,https://a.test/b,https://a.test/c,,\n");
  r = read_screamingfrog(internal, inlinks);
  ASSERT_EQ(r.links.size(), 3u);
  // A Follow of False turns into "nofollow". TRUE and an empty cell both leave rel empty, as the
  // next two links show.
  EXPECT_EQ(r.links[0], (Link{"https://a.test/", "https://a.test/b", "Read", "nofollow"}));
  // The anchor of 500 characters is cut to its first 300.
  EXPECT_EQ(r.links[1].anchor, std::string(300, 'x'));
  EXPECT_EQ(r.links[1].rel, "");
  EXPECT_EQ(r.links[2].rel, "");
  EXPECT_EQ(r.meta["export"], "Internal:All + All Inlinks");
  EXPECT_EQ(r.meta["fields"].back(), "links");

  // An inlinks file without a single hyperlink is still named in the export label, but "links" is
  // not added to the fields, since nothing was read. Its header also lacks the Anchor and Follow
  // columns, which is no reason to refuse it.
  const std::string images = write(dir, "images.csv", "Type,Source,Destination\nImage,a,b\n");
  r = read_screamingfrog(internal, images);
  EXPECT_TRUE(r.links.empty());
  EXPECT_EQ(r.meta["export"], "Internal:All + All Inlinks");
  EXPECT_EQ(r.meta["fields"].back(), "redirect target");

  // A column called URL does not stand in for Address with this reader. The call writes over the
  // file behind `internal`, so the checks after it use files of their own.
  EXPECT_EQ(
      refusal([&] { read_screamingfrog(write(dir, "internal_all.csv", "URL,Status Code\nhttps://a.test/,200\n")); }),
      "internal_all.csv has no Address column: export the Internal tab, filter All (internal_all.csv)");
  // A header with no rows under it is a valid, empty export. With no timestamp to take, the date
  // is null and not an empty string.
  r = read_screamingfrog(write(dir, "empty.csv", "Address,Status Code\n"));
  EXPECT_TRUE(r.rows.empty());
  EXPECT_TRUE(r.meta["export_date"].is_null());

  // A UTF-8 export with one broken byte, with its mark or without: its
  // Address column is found and every accent reads as written, the broken
  // byte alone becoming U+FFFD.
  for (const std::string mark : {"\xEF\xBB\xBF", ""}) {
    SCOPED_TRACE(mark.empty() ? "no mark" : "a mark");
    // The last literal is split before its "e" because a hex escape takes every hex digit that
    // follows: "\xA9e" would be read as one escape and not as a byte and a letter.
    r = read_screamingfrog(write(dir, "broken.csv",
                                 mark + "Address,Status Code,Title 1\n"
                                        "https://a.test/,200,Caf\xC3\xA9 5 \xFF\n"
                                        "https://a.test/b,200,Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                                        "e\n"));
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0].title, "Caf\xC3\xA9 5 \xEF\xBF\xBD");
    EXPECT_EQ(r.rows[1].title,
              "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
              "e");
  }
}

TEST(Sitebulb, UrlExportReadExactly) {
  const auto dir = vekra_test::fresh_dir("sitebulb");
  // The mark in front of Url must be stripped, or the first column would not be found. The rows
  // then vary the UrlType, since it decides the content type together with ContentType.
  const std::string path = write(dir, "urlresource.csv",
                                 "\xEF\xBB\xBFUrl,HttpStatus,UrlType,ContentType,PageByteSize,Title,Depth\n"
                                 "https://a.test/,301,0,image/png,10240,Home,2\n"
                                 "https://a.test/i.png,200 OK,1,Image/PNG,\"10,240\",,x\n"
                                 "https://a.test/f,,1,,10.5,,\n"
                                 "https://a.test/g,301 ,0 ,,,,\n");
  const ImportResult r = read_sitebulb(path);
  ASSERT_EQ(r.rows.size(), 4u);
  // UrlType 0 wins over the ContentType cell: the row says image/png and is still expected as
  // text/html.
  EXPECT_EQ(r.rows[0], (PageRow{"https://a.test/", 301, "text/html", 10240, "", "Home", "", "", "", "", 2}));
  // Status has to be a bare number here. "200 OK" gives 0, where the Screaming Frog reader gets
  // 404 out of "HTTP/1.1 404".
  EXPECT_EQ(r.rows[1].status, 0);
  // With a UrlType other than 0 the ContentType cell counts, in lower case. When that cell is
  // empty too, as in the next row, the type becomes "other".
  EXPECT_EQ(r.rows[1].ctype, "image/png");
  // A grouped "10,240" is not taken as a number and gives 0, while the plain 10240 above is.
  EXPECT_EQ(r.rows[1].size, 0);
  EXPECT_EQ(r.rows[2].ctype, "other");
  // One trailing space is enough to spoil a cell: "301 " is no status, and "0 " is not the UrlType
  // 0, which leaves the row with type "other".
  EXPECT_EQ(r.rows[3].status, 0);
  EXPECT_EQ(r.rows[3].ctype, "other");
  EXPECT_TRUE(r.meta["export_date"].is_null());
  // Neither an empty file nor a lone header is an error. A header that says "url" in place of
  // "Url" is one, because column names are compared with their case.
  EXPECT_TRUE(read_sitebulb(write(dir, "empty.csv", "")).rows.empty());
  EXPECT_TRUE(read_sitebulb(write(dir, "header.csv", "Url,HttpStatus\n")).rows.empty());
  EXPECT_THROW(read_sitebulb(write(dir, "lower.csv", "url,HttpStatus\nhttps://a.test/,200\n")), core::Error);
}

TEST(SiteOne, JsonOutput) {
  const auto dir = vekra_test::fresh_dir("siteone");
  const Json doc = {
      {"crawler", {{"executedAt", "2026-01-02 03:04:05"}}},
      {"options", {{"userAgent", "Bot/1"}, {"timeout", 5}, {"maxDepth", 3}}},
      {"tables",
       {{"seo",
         {{"rows",
           {{"a", {{"urlPathAndQuery", "/a?b=1"}, {"title", "A"}, {"robotsIndex", 0}, {"h1", "H"}}},
            {"b", {{"urlPathAndQuery", "/n"}, {"robotsIndex", nullptr}, {"indexing", "noindex"}}},
            {"c", {{"urlPathAndQuery", "/y"}, {"robotsIndex", true}, {"description", 12}}},
            {"d", "not a row"}}}}},
        {"redirects", {{"rows", Json::array({{{"url", "/old"}, {"targetUrl", "https://a.test/new"}}})}}}}},
      {"results", Json::array({{{"url", "https://a.test/a?b=1"}, {"status", 200}, {"type", 1}, {"size", "12345"}},
                               {{"url", "https://a.test/n"}, {"status", "404"}, {"type", "html"}, {"size", -5}},
                               {{"url", "https://a.test/y"}, {"type", "1"}, {"size", 12.5}},
                               {{"url", "https://a.test/old?x=1"}, {"status", 0}}})}};
  ImportResult r = read_siteone(write(dir, "out.json", doc.dump()));
  ASSERT_EQ(r.rows.size(), 4u);
  // Type 1 stands for text/html, the size is accepted as a string of digits, and a robotsIndex of
  // 0 becomes "noindex". Depth stays 0, as no depth is given.
  EXPECT_EQ(r.rows[0], (PageRow{"https://a.test/a?b=1", 200, "text/html", 12345, "", "A", "", "", "noindex", "H", 0}));
  EXPECT_EQ(r.rows[1].status, 404);
  // The word "html" is not a type code, so it ends as "other" and not as text/html.
  EXPECT_EQ(r.rows[1].ctype, "other");
  // With robotsIndex null the "indexing" text decides. The next row has robotsIndex true, which
  // leaves robots empty.
  EXPECT_EQ(r.rows[1].robots, "noindex");
  // Negative and fractional sizes both give 0: -5 here and 12.5 in the next row.
  EXPECT_EQ(r.rows[1].size, 0);
  EXPECT_EQ(r.rows[2].robots, "");
  // A number where text is expected is kept as its text, 12 becoming "12".
  EXPECT_EQ(r.rows[2].description, "12");
  EXPECT_EQ(r.rows[2].size, 0);
  EXPECT_EQ(r.rows[3].status, 0);
  // The result is "/old?x=1" and the redirects row only "/old", so the target is found although
  // the query differs.
  EXPECT_EQ(r.rows[3].redirect_to, "https://a.test/new");
  EXPECT_EQ(r.meta["export_date"], "2026-01-02 03:04:05");
  // Of the three options given, timeout is left out; only the user agent and the depth limit pass
  // into meta.
  EXPECT_EQ(r.meta["options"], (Json{{"userAgent", "Bot/1"}, {"maxDepth", 3}}));
  EXPECT_EQ(r.meta["fields"], Json::array({"status", "type", "size", "title", "meta description", "H1", "meta robots",
                                           "redirect target"}));
  // Without tables the fields shrink to what the results alone can give. The list has to be
  // honest, because store derives from it what the export does not carry.
  r = read_siteone(write(dir, "bare.json", R"({"results": [{"url": "https://a.test/"}]})"));
  EXPECT_EQ(r.meta["fields"], Json::array({"status", "type", "size"}));
  EXPECT_TRUE(r.meta["export_date"].is_null());
  // An object without results is an empty crawl. A top-level list, a result without a url and rows
  // that are a plain number have the wrong shape and throw.
  EXPECT_TRUE(read_siteone(write(dir, "none.json", "{}")).rows.empty());
  EXPECT_THROW(read_siteone(write(dir, "list.json", "[]")), core::Error);
  EXPECT_THROW(read_siteone(write(dir, "nourl.json", R"({"results": [{"status": 200}]})")), core::Error);
  EXPECT_THROW(read_siteone(write(dir, "rows.json", R"({"tables": {"seo": {"rows": 5}}})")), core::Error);
}

TEST(Generic, RefusalsVerbatim) {
  const auto dir = vekra_test::fresh_dir("generic-refusals");
  const std::string plain = write(dir, "plain.csv", "https://a.test/,200\nhttps://a.test/b,404\n");
  // Neither line names a known column, so the reader asks whether there is a header and does not
  // guess.
  EXPECT_EQ(refusal([&] { read_csv(plain); }),
            R"(say whether the first row of the file holds the column names: --map '{"_header": true}' or false)");
  // The header question comes before the check for rows, so an empty file gets the same answer.
  // Only once it is settled, as in the next case, can "has no rows" appear.
  EXPECT_EQ(refusal([&] { read_csv(write(dir, "empty.csv", "")); }),
            R"(say whether the first row of the file holds the column names: --map '{"_header": true}' or false)");
  EXPECT_EQ(refusal([&] {
              read_csv(write(dir, "only.csv", "URL,Status\n"), Json{{"_header", true}});
            }),
            "only.csv has no rows");
  std::string wide;
  // Builds "c1,c2,...,c50", ten names more than the message is allowed to list.
  for (int i = 1; i <= 50; ++i) wide += (i > 1 ? "," : "") + std::string("c") + std::to_string(i);
  // The list stops after forty names: it ends in c40 although the file has fifty columns.
  const std::string msg3 = refusal([&] { read_csv(write(dir, "wide.csv", wide + "\nx\n"), Json{{"_header", true}}); });
  EXPECT_TRUE(msg3.starts_with("no URL column found; the columns are: c1, c2, ")) << msg3;
  EXPECT_TRUE(msg3.ends_with(", c40")) << msg3;
  // The number 1 is accepted for _header just like true; otherwise the header question would come
  // up again here.
  EXPECT_EQ(refusal([&] {
              read_csv(write(dir, "nostatus.csv", "URL,Title\nhttps://a.test/,T\n"), Json{{"_header", 1}});
            }),
            "no status code column found: without each URL's status the checks would read every page as failed; the "
            "columns are: URL, Title");
}

// A generic crawler export whose first row names its columns by the
// import's own column names is read without being told that it has a
// header row, and the preview says the same of it.
TEST(Generic, AHeaderRowOfKnownColumnNamesIsUsed) {
  const auto dir = vekra_test::fresh_dir("generic-header");
  // Each case holds the file name, its text, and the column names preview must match to url,
  // status and title. The third puts a title line above the header row.
  const struct {
    const char* name;
    const char* text;
    const char* url;
    const char* status;
    const char* title;
  } cases[] = {
      {"address.csv", "Address,Status Code,Title 1\nhttps://a.test/,200,Home\nhttps://a.test/b,404,Gone\n", "Address",
       "Status Code", "Title 1"},
      {"url.csv", "URL,HTTP Status,Page Title\nhttps://a.test/,200,Home\nhttps://a.test/b,404,Gone\n", "URL",
       "HTTP Status", "Page Title"},
      {"titled.csv",
       "Crawl of a.test\nURL,HTTP Status,Page Title\nhttps://a.test/,200,Home\nhttps://a.test/b,404,Gone\n", "URL",
       "HTTP Status", "Page Title"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(dir, c.name, c.text);
    const Json p = preview(path);
    EXPECT_EQ(p["header"], true);
    // Only data rows count: the header is left out in all three cases, and so is the title line of
    // the third.
    EXPECT_EQ(p["rows"], 2);
    EXPECT_EQ(p["match"]["url"], c.url);
    EXPECT_EQ(p["match"]["status"], c.status);
    EXPECT_EQ(p["match"]["title"], c.title);
    const ImportResult r = read_csv(path);
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0].url, "https://a.test/");
    EXPECT_EQ(r.rows[0].title, "Home");
    EXPECT_EQ(r.rows[1].status, 404);
  }
  // A first row of addresses stays a question for the user.
  EXPECT_TRUE(preview(write(dir, "plain.csv", "https://a.test/,200\n"))["header"].is_null());
}

TEST(Generic, RowsOfAPresetOrOfValues) {
  const auto dir = vekra_test::fresh_dir("generic");
  // A preset row below a title line, with relative addresses and a domain column.
  const std::string semrush = write(dir, "crawled.csv",
                                    "Semrush export\n"
                                    "Page URL,HTTP Status Code,Crawl Depth,ILR,Domain,Page Title\n"
                                    "/about,200,\"1,234.5\",1,site.test,About\n"
                                    "about,200,2,1,site.test,\n"
                                    "HTTPS://site.test/x,200,2,1,,\n");
  ImportResult r = read_csv(semrush);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0].url, "https://site.test/about");
  // The generic reader drops group commas and cuts the fraction, so "1,234.5" gives 1234.
  EXPECT_EQ(r.rows[0].depth, 1234);
  EXPECT_EQ(r.rows[0].ctype, "text/html");  // a title and no content type
  EXPECT_EQ(r.meta["tool"], "Semrush Site Audit");
  EXPECT_EQ(r.meta["export"], "Crawled Pages, crawled.csv");
  EXPECT_EQ(r.meta["preset"], "semrush");

  // No header: the columns guessed by their values; no preset.
  r = read_csv(write(dir, "values.csv", "https://a.test/,200\nhttps://a.test/b,404\n"), Json{{"_header", false}});
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[1].status, 404);
  EXPECT_TRUE(r.meta["preset"].is_null());
  EXPECT_EQ(r.meta["tool"], "CSV file");
  EXPECT_EQ(r.meta["export"], "values.csv");

  // Noindex merged into the robots text; content types and numbers.
  struct Case {
    const char* noindex;
    const char* robots;
    const char* ctype;
    const char* size;
    std::string want_robots;
    std::string want_ctype;
    long long want_size;
  };
  // "TRUE", "x" and the three-byte mark count as yes, "no" and "false" do not. A yes is appended
  // to the robots text unless noindex is there already in whatever case, so "NOINDEX, follow"
  // stays as it is. "Web page" and "HTML" both mean text/html. A size of 12.9 is cut to 12, while
  // -3 and 1e3 give 0.
  const std::vector<Case> cases = {
      {"TRUE", "index, follow", "Text/HTML; charset=utf-8", "1,234", "index, follow, noindex", "text/html", 1234},
      {"x", "", "Web page", " 12 ", "noindex", "text/html", 12},
      {"\xE2\x9C\x93", "NOINDEX, follow", "HTML", "12.9", "NOINDEX, follow", "text/html", 12},
      {"no", "index", "application/pdf", "-3", "index", "application/pdf", 0},
      {"false", "", "", "1e3", "", "", 0},
  };
  std::string text = "URL,Status Code,Is Noindex,Meta Robots,Content Type,Size\n";
  // Robots, type and size are quoted because some hold commas: "index, follow" and "1,234" would
  // otherwise shift the columns after them.
  for (const auto& c : cases)
    text += std::string("https://a.test/,200,") + c.noindex + ",\"" + c.robots + "\",\"" + c.ctype + "\",\"" + c.size +
            "\"\n";
  r = read_csv(write(dir, "noindex.csv", text), Json{{"_header", true}});
  ASSERT_EQ(r.rows.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.rows[i].robots, cases[i].want_robots);
    EXPECT_EQ(r.rows[i].ctype, cases[i].want_ctype);
    EXPECT_EQ(r.rows[i].size, cases[i].want_size);
  }
  // The Is Noindex column gets no entry of its own; it counts as "meta robots", even when it is
  // the only robots column, as the next file shows.
  EXPECT_EQ(r.meta["fields"], Json::array({"status", "content type", "meta robots", "size"}));
  r = read_csv(write(dir, "flag.csv", "URL,Status Code,noindex\nhttps://a.test/,200,yes\n"), Json{{"_header", true}});
  EXPECT_EQ(r.meta["fields"], Json::array({"status", "meta robots"}));
  EXPECT_EQ(r.rows[0].robots, "noindex");
}

TEST(Preview, TheThreeShapes) {
  const auto dir = vekra_test::fresh_dir("preview");
  // B: an empty file, and a table of addresses no preset knows.
  const std::string empty = write(dir, "empty.csv", "");
  // While the header is undecided just these four keys come back. The comparison is exact, so a
  // further key would fail it.
  EXPECT_EQ(preview(empty), (Json{{"file", "empty.csv"}, {"header", nullptr}, {"first", Json::array()}, {"rows", 0}}));
  // The same empty file with the question answered gives the larger shape, with urls, headers and
  // the columns still missing.
  Json c = preview(empty, Json{{"_header", true}});
  EXPECT_EQ(c["rows"], 0);
  EXPECT_EQ(c["urls"], 0);
  EXPECT_EQ(c["headers"], Json::array());
  EXPECT_EQ(c["missing"], Json::array({"url", "status"}));
  EXPECT_TRUE(c["site"].is_null());

  // A: a named reader's export; with a preset named, the table.
  const std::string sf =
      write(dir, "internal_all.csv", "Address,Status Code,Indexability,Title 1\nhttps://a.test/,200,Indexable,Home\n");
  EXPECT_EQ(preview(sf), (Json{{"file", "internal_all.csv"},
                               {"header", true},
                               {"first", {"Address", "Status Code", "Indexability", "Title 1"}},
                               {"rows", 1},
                               {"reader", "screamingfrog"},
                               {"tool", "Screaming Frog SEO Spider"}}));
  // Naming a preset overrides the recognised reader: the same file is now previewed as a table
  // with matched columns.
  c = preview(sf, nullptr, std::string("ahrefs"));
  EXPECT_EQ(c["preset"], "ahrefs");
  EXPECT_EQ(c["match"]["url"], "Address");
  EXPECT_EQ(c["urls"], 1);
  EXPECT_EQ(c["site"], "https://a.test/");

  // C: a preset's column row under a title line; B when it lies past the 15th row.
  std::string ahrefs =
      "Audit of a.test\nPR,URL,HTTP status code,Is indexable page,Domain\n"
      "1,https://u:p@a.test:8443/x?q=1,200,yes,\n1,/rel,200,yes,\n";
  c = preview(write(dir, "ahrefs.csv", ahrefs));
  EXPECT_EQ(c["header"], true);
  EXPECT_EQ(c["preset"], "ahrefs");
  EXPECT_EQ(c["tool"], "Ahrefs Site Audit");
  EXPECT_EQ(c["rows"], 2);
  // "/rel" is a row but not a countable address, as its Domain cell is empty. That leaves one url
  // out of two rows.
  EXPECT_EQ(c["urls"], 1);
  // The site keeps the user part and the port of the first address and loses its path and query.
  EXPECT_EQ(c["site"], "https://u:p@a.test:8443/");
  EXPECT_TRUE(c["note"].is_null());
  std::string deep;
  // Fifteen note lines and the title line push the column row down to the 17th. The key is first
  // checked to be present, so an absent header is not taken for a null one.
  for (int i = 0; i < 15; ++i) deep += "note\n";
  EXPECT_TRUE(preview(write(dir, "deep.csv", deep + ahrefs)).contains("header"));
  EXPECT_TRUE(preview(write(dir, "deep.csv", deep + ahrefs))["header"].is_null());

  // C without a header: the preset scan still names the preset, values pick the columns.
  c = preview(write(dir, "noheader.csv", "PR,URL,HTTP status code,Is indexable page\nhttps://a.test/,200,x,y\n"),
              Json{{"_header", false}});
  EXPECT_EQ(c["header"], false);
  EXPECT_EQ(c["preset"], "ahrefs");
  // Told that there is no header, preview counts the column row as data: two rows and not one.
  EXPECT_EQ(c["rows"], 2);

  // Thirty columns: twelve first values, every name.
  std::string wide, vals;
  // Gives the names "URL,URL2,...,URL30" and the values "v1,v2,...,v30". The first name alone is a
  // known one, so the status is all that is reported missing.
  for (int i = 1; i <= 30; ++i) {
    wide += (i > 1 ? "," : "") + std::string("URL") + (i > 1 ? std::to_string(i) : "");
    vals += (i > 1 ? "," : "") + std::string("v") + std::to_string(i);
  }
  c = preview(write(dir, "wide.csv", wide + "\n" + vals + "\n"), Json{{"_header", true}});
  EXPECT_EQ(c["first"].size(), 12u);
  EXPECT_EQ(c["headers"].size(), 30u);
  EXPECT_EQ(c["missing"], Json::array({"status"}));
  // Relative addresses without a domain column give no site.
  c = preview(write(dir, "rel.csv", "URL,Status\n/a,200\n/b,200\n"), Json{{"_header", true}});
  EXPECT_EQ(c["urls"], 0);
  EXPECT_TRUE(c["site"].is_null());
}

}  // namespace
}  // namespace vekra_import
