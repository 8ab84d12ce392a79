/*
 * Checks how a table is recognised and read: the preset or reader its column names reveal, the
 * column chosen for each field, and the small conversions of cells into addresses, statuses, dates
 * and yes values. The preset tests run from a table of sample header rows, where each column is
 * paired with the field it must fill. The other tests are mostly lists of inputs with the wanted
 * result, many of them set right at the edge of a rule. The tests share no state that one of them
 * changes, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "vekra_import/vekra_import.h"

namespace vekra_import {
namespace {

// A column row of a tool's export, each column with the field it holds ("" for none).
struct PresetRow {
  // Used twice: as the answer wanted from detect_preset and as the preset given to match_columns.
  const char* preset;
  // Kept as a list and not a map, because the order of columns matters when two names have the
  // same key.
  std::vector<std::pair<std::string, std::string>> columns;
};

// A column paired with "" is a check too: if a field took it, the column found would differ from
// the one wanted. When a preset gains a name for a field, the pairs here have to follow.
const std::vector<PresetRow>& preset_rows() {
  static const std::vector<PresetRow> t = {
      {"ahrefs",
       {{"PR", ""},
        {"URL", "url"},
        {"HTTP status code", "status"},
        {"Content type", "ctype"},
        {"Is indexable page", "indexability"},
        {"Title", "title"},
        {"Title length", ""},
        {"Meta description", "description"},
        {"H1", "h1"},
        {"Meta robots", "robots"},
        {"Canonical URL", "canonical"},
        {"Canonical URL code", ""},
        {"Size (bytes)", "size"},
        {"Depth", "depth"},
        {"No. of href inlinks", "inlinks"},
        {"Loading time (ms)", ""},
        {"Redirect URL", "redirect_to"},
        {"Redirect URL code", ""},
        {"Organic traffic", ""}}},
      {"semrush",
       {{"Page URL", "url"},
        {"Page Title", "title"},
        {"ILR", ""},
        {"Raw ILR", ""},
        {"Unique Pageviews", ""},
        {"Crawl Depth", "depth"},
        {"HTTP Status Code", "status"},
        {"Page (HTML) Load Time, sec", ""},
        {"Canonicalization", ""},
        {"In sitemap", ""},
        {"Incoming Internal Links", "inlinks"},
        {"Outgoing Internal Links", ""},
        {"Issues", ""},
        {"Description", "description"}}},
      {"seranking",
       {{"Page URL", "url"},
        {"Issues", ""},
        {"Total traffic", ""},
        {"Page HTTP status code", "status"},
        {"Indexable", "indexability"},
        {"Indexability status", ""},
        {"Referring pages", ""},
        {"Depth", "depth"},
        {"Title", "title"},
        {"Title length", ""},
        {"Canonical URL", "canonical"},
        {"H1", "h1"},
        {"H1 length", ""},
        {"Inlinks", "inlinks"},
        {"Internal outlinks", ""}}},
      {"moz",
       {{"URL", "url"},
        {"Referring URL", ""},
        {"Title", "title"},
        {"Meta Description", "description"},
        {"Status Code", "status"},
        {"Page Speed", ""},
        {"Canonical URL", "canonical"},
        {"Redirect Location", "redirect_to"},
        {"Link Count", ""},
        {"Page Authority", ""},
        {"Issue Count", ""},
        {"Word Count", ""},
        {"Crawl Depth", "depth"},
        {"No Follow", ""},
        {"No Index", "noindex"},
        {"URL Length", ""}}},
      {"lumar",
       {{"URL", "url"},
        {"Page Title", "title"},
        {"Description", "description"},
        {"Found At Url", ""},
        {"DeepRank", ""},
        {"Level", "depth"},
        {"Http Status Code", "status"},
        {"Indexable", "indexability"},
        {"Duplicate Page", ""},
        {"Canonical Url", "canonical"}}},
      {"botify",
       {{"url", "url"},
        {"crawl.20261118.http_code", "status"},
        {"crawl.20261118.depth", "depth"},
        {"crawl.20261118.metadata.title.content", "title"},
        {"crawl.20261118.inlinks_internal.nb.unique", "inlinks"},
        {"crawl.20261118.compliant.is_compliant", "indexability"},
        {"crawl.20261118.content_type", "ctype"},
        {"crawl.20261118.byte_size", "size"}}},
      {"oncrawl",
       {{"Full url", "url"},
        {"Url path", ""},
        {"Status code", "status"},
        {"Depth", "depth"},
        {"Inrank", ""},
        {"Load time (in ms)", ""},
        {"Word count", ""},
        {"Title", "title"},
        {"Description", "description"},
        {"H1", "h1"},
        {"Rel canonical", "canonical"},
        {"Canonical evaluation", ""},
        {"No. of inlinks", "inlinks"}}},
      {"jetoctopus",
       {{"URL", "url"},
        {"Status Code", "status"},
        {"Title", "title"},
        {"Description", "description"},
        {"H1", "h1"},
        {"Canonical", "canonical"},
        {"Meta Robots", "robots"},
        {"Is Indexable", "indexability"},
        {"Distance from index", "depth"},
        {"Load time", ""},
        {"Content size", "size"},
        {"Words", ""},
        {"Inlinks", "inlinks"}}},
      {"contentking",
       {{"URL", ""},
        {"Type", "ctype"},
        {"Importance", ""},
        {"Health", ""},
        {"URL Depth", ""},
        {"Full URL", "url"},
        {"Status", "status"},
        {"Redirect target", "redirect_to"},
        {"Indexable", "indexability"},
        {"Meta robots", "robots"},
        {"Canonical URL", "canonical"},
        {"Incoming internal links", "inlinks"},
        {"Title", "title"},
        {"Meta Description", "description"},
        {"H1", "h1"},
        {"HTML Size", "size"}}},
      {"netpeak",
       {{"#", ""},
        {"URL", "url"},
        {"Status Code", "status"},
        {"Content-Type", "ctype"},
        {"Issues", ""},
        {"Response Time", ""},
        {"Click Depth", "depth"},
        {"Compliance", "indexability"},
        {"Meta Robots", "robots"},
        {"Canonical URL", "canonical"},
        {"Target redirect URL", "redirect_to"},
        {"Internal PageRank", ""},
        {"Incoming Links", "inlinks"},
        {"Title", "title"},
        {"Description", "description"},
        {"H1 Content", "h1"},
        {"HTML Size", "size"}}},
      {"xenu",
       {{"Address", "url"},
        {"Status-Code", "status"},
        {"Status-Text", ""},
        {"Type", "ctype"},
        {"Size", "size"},
        {"Title", "title"},
        {"Date", ""},
        {"Level", "depth"},
        {"Links Out", ""},
        {"Links In", "inlinks"},
        {"Server", ""},
        {"Error-Type", ""},
        {"Duration", ""},
        {"Charset", ""},
        {"Description", "description"}}},
      {"visualseo",
       {{"Crawl Depth", "depth"},
        {"Crawl Progressive", ""},
        {"URL", "url"},
        {"Status", ""},
        {"Status Code", "status"},
        {"Crawl Status", ""},
        {"Title", "title"},
        {"Content Type", "ctype"},
        {"Canonical URL", "canonical"},
        {"Redirected To", "redirect_to"},
        {"Meta Description", "description"},
        {"H1 title (first found)", "h1"},
        {"Robots meta tag", "robots"},
        {"TTFB (ms)", ""},
        {"Size (bytes)", "size"}}},
      {"macroscope",
       {{"URL", "url"},
        {"Status Code", "status"},
        {"Status", ""},
        {"Redirect", ""},
        {"Duration", ""},
        {"Content-Type", "ctype"},
        {"Canonical", "canonical"},
        {"Page Depth", "depth"},
        {"Links In", "inlinks"},
        {"Links Out", ""},
        {"Hyperlinks In", ""},
        {"Title", "title"},
        {"Description", "description"}}},
      {"greenflare",
       {{"url", "url"},
        {"crawl_status", ""},
        {"status_code", "status"},
        {"content_type", "ctype"},
        {"h1", "h1"},
        {"page_title", "title"},
        {"canonical_tag", "canonical"},
        {"robots_txt", ""},
        {"redirect_url", "redirect_to"},
        {"meta_robots", "robots"}}},
      {"beamusup",
       {{"URL", "url"},
        {"Status Code", "status"},
        {"Status", ""},
        {"Title", "title"},
        {"Title Length", ""},
        {"Meta Description", "description"},
        {"Description Length", ""},
        {"Meta Keywords", ""},
        {"Keywords Length", ""},
        {"H1", "h1"},
        {"H1 Length", ""},
        {"Meta Robots", "robots"},
        {"Canonical URL", "canonical"},
        {"Redirect Location", "redirect_to"}}},
      {"websiteauditor",
       {{"Page", "url"},
        {"HTTP Status Code", "status"},
        {"Click Depth", "depth"},
        {"Title", "title"},
        {"Meta Description", "description"},
        {"H1", "h1"},
        {"Canonical URL", "canonical"},
        {"Meta Robots", "robots"},
        {"Links to page", "inlinks"},
        {"Page size", "size"}}},
      // The Russian form of the SE Ranking export, through its second signature.
      {"seranking",
       {{"URL-адрес страницы", "url"},
        {"Код ответа сервера страницы", "status"},
        {"Глубина", "depth"},
        {"Можно проиндексировать", "indexability"},
        {"Внутренние ссылки на страницу", "inlinks"}}},
  };
  return t;
}

// Runs the two steps an import depends on, detection and then matching, over each sample row.
TEST(Presets, EachToolsColumnRowIsRecognisedAndMatched) {
  // A preset added or removed fails here first. The count does not prove that each preset has a
  // row, so a new one needs its row added above; seranking has two, which makes 17 rows for 16
  // presets.
  ASSERT_EQ(PRESETS().size(), 16u);
  for (const auto& row : preset_rows()) {
    SCOPED_TRACE(row.preset);
    std::vector<std::string> headers;
    for (const auto& [c, f] : row.columns) headers.push_back(c);
    // No preset is singled out, so all of them compete: the test also fails if another tool's
    // signature is larger, or equally large and earlier, on this row.
    EXPECT_EQ(detect_preset(headers), Opt(row.preset));
    const ColumnMap m = match_columns(headers, nullptr, std::string(row.preset));
    // match_columns keeps unmatched fields as unset entries, so the loop below also visits the
    // fields that should have found nothing.
    ASSERT_EQ(m.size(), FIELDS().size());
    for (const auto& [field, col] : m) {
      // Stays unset when no column of the row is paired with the field, and then any column found
      // is an error.
      Opt want;
      for (const auto& [c, f] : row.columns)
        if (f == field) want = c;
      EXPECT_EQ(col, want) << field;
    }
  }
}

// Covers the choice in detect_preset: names compared by key, the larger signature first, the
// earlier preset on a tie, and the limit to one preset.
TEST(Presets, TiesAndSizesDecideBetweenTools) {
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    Opt only;
    Opt want;
  };
  // An empty want means that no preset may be found. In the fourth case the names fit ahrefs but
  // only semrush may be considered; in the last the indexable column is missing, and a signature
  // has to be there in full.
  const std::vector<Case> cases = {
      {"ahrefs spelt with case, underscores and hyphens among others",
       {"extra", "pr", "url", "HTTP_status-code", "is-indexable_PAGE"},
       {},
       "ahrefs"},
      {"ahrefs and moz together: the larger signature",
       {"PR", "URL", "HTTP status code", "Is indexable page", "Referring URL", "Status Code", "Page Authority",
        "Crawl Depth"},
       {},
       "moz"},
      {"xenu and visualseo tie at three: the earlier preset",
       {"Address", "Status-Code", "Status-Text", "Crawl Status", "Redirected To"},
       {},
       "xenu"},
      {"only another preset", {"PR", "URL", "HTTP status code", "Is indexable page"}, "semrush", {}},
      {"empty and missing names", {"", "PR", "", "URL", "HTTP status code"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detect_preset(c.headers, c.only), c.want);
  }
}

TEST(Match, PresetMappingAndExactOverride) {
  // A tool word that is itself a preset is enough without a map.
  EXPECT_EQ(preset_of(nullptr, std::string("ahrefs")), Opt("ahrefs"));
  // The tool word wins over the map when both name a preset.
  EXPECT_EQ(preset_of(Json{{"_preset", "semrush"}}, std::string("ahrefs")), Opt("ahrefs"));
  // screamingfrog is the word of a reader and not a preset, so the choice falls to the map.
  EXPECT_EQ(preset_of(Json{{"_preset", "moz"}}, std::string("screamingfrog")), Opt("moz"));
  EXPECT_EQ(preset_of(Json{{"_preset", "nosuch"}}), std::nullopt);
  // Preset keys are compared exactly, capitals included.
  EXPECT_EQ(preset_of(nullptr, std::string("Ahrefs")), std::nullopt);

  // Both title columns have the key "title 1", and the later one is kept.
  auto m = match_columns({"Title 1", "title_1", "URL"});
  EXPECT_EQ(column(m, "title"), Opt("title_1"));
  EXPECT_EQ(column(m, "url"), Opt("URL"));
  EXPECT_EQ(column(m, "status"), std::nullopt);

  // The same two columns give different answers: the generic names settle on URL, while
  // contentking's own names are tried first and lead to Full URL.
  EXPECT_EQ(column(match_columns({"URL", "Full URL"}), "url"), Opt("URL"));
  EXPECT_EQ(column(match_columns({"URL", "Full URL"}, nullptr, std::string("contentking")), "url"), Opt("Full URL"));

  EXPECT_EQ(column(match_columns({"HTTP Code", "URL"}, Json{{"status", "HTTP Code"}}), "status"), Opt("HTTP Code"));
  // The map must spell the column as the file does. The wrong case does not fall back to the match
  // by name, which the next line shows would have succeeded; it clears the field.
  EXPECT_EQ(column(match_columns({"HTTP Code", "URL"}, Json{{"status", "http code"}}), "status"), std::nullopt);
  EXPECT_EQ(column(match_columns({"HTTP Code", "URL"}), "status"), Opt("HTTP Code"));

  // The header is found by its trimmed key but returned with its end space, since the cell is
  // looked up by the exact name.
  EXPECT_EQ(domain_column({"Page URL", "Domain "}, std::string("semrush")), Opt("Domain "));
  EXPECT_EQ(domain_column({"Page URL", "Domain"}, std::string("ahrefs")), std::nullopt);
}

TEST(Match, AbsoluteAddressesFromTheDomainColumn) {
  // The first row is the header, so t.rows[0] is the first row of data.
  Table t = table_of({{"Page URL", "Domain"},
                      {"/about", "site.test"},
                      {"/about", " https://site.test/ "},
                      {"about", "site.test"},
                      {"/about", "  "}},
                     true);
  const Opt dom = "Domain";
  EXPECT_EQ(absolute("/about", t, t.rows[0], dom), "https://site.test/about");
  // Spaces and the end slash of the domain cell go, so the joined address has a single slash and
  // keeps the scheme the cell gave.
  EXPECT_EQ(absolute("/about", t, t.rows[1], dom), "https://site.test/about");
  // Without a slash in front the address is returned as it came, even though a domain is at hand.
  EXPECT_EQ(absolute("about", t, t.rows[2], dom), "about");
  // A blank domain cell leaves the address relative instead of joining it to an empty host.
  EXPECT_EQ(absolute("/about", t, t.rows[3], dom), "/about");
  EXPECT_EQ(absolute("/about", t, t.rows[0], std::nullopt), "/about");
}

// The cases that give 0 matter as much as the codes: a number with digits or a point directly
// before it, a fourth digit, or a first digit above 5 must not pass for a status.
TEST(Match, StatusOutOfWhateverTheCellHolds) {
  const std::vector<std::pair<std::string, int>> cases = {{"200", 200},
                                                          {"301 Moved Permanently", 301},
                                                          {"HTTP/1.1 404 Not Found", 404},
                                                          {"200.0", 200},
                                                          {"404,301", 404},
                                                          {"1200", 0},
                                                          {"2000", 0},
                                                          {"600", 0},
                                                          {"12.200", 0},
                                                          {"4xx", 0},
                                                          {"0", 0},
                                                          {"", 0}};
  for (const auto& [v, want] : cases) EXPECT_EQ(status_of(v), want) << v;
}

// Shows that keys are trimmed and lower-cased and that underscores, hyphens and points become
// spaces. The "crawl." prefix goes only in lower case and with eight digits: "Crawl." or seven
// digits keep it. A name of signs alone gives an empty key, and Cyrillic letters stay.
TEST(Match, ColumnNameKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Status Code", "status code"},
      {" Meta Description 1 ", "meta description 1"},
      {"crawl.20261118.byte_size", "byte size"},
      {"crawl.20261118.depth", "depth"},
      {"Crawl.20261118.depth", "crawl 20261118 depth"},
      {"crawl.2026111.depth", "crawl 2026111 depth"},
      {"Content-Type", "content type"},
      {"H1-1", "h1 1"},
      {"%", ""},
      {"URL-адрес страницы", "url адрес страницы"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(key(in), want) << in;
}

TEST(Readers, FirstRowRevealsANamedReader) {
  struct Case {
    std::vector<std::string> row;
    Opt want;
  };
  // "Url Type" does not match because its key keeps the space that "UrlType" lacks. The row that
  // fits both signatures gives screamingfrog, as the first reader in order wins. Empty cells among
  // the names do no harm.
  const std::vector<Case> cases = {
      {{"Address", "Status Code", "Content Type", "Indexability", "Title 1"}, "screamingfrog"},
      {{"Address", "Status Code", "Content Type", "Indexability"}, {}},
      {{"HttpStatus", "Notes", "URL", "UrlType"}, "sitebulb"},
      {{"HttpStatus", "Url", "Url Type"}, {}},
      {{"Url", "HttpStatus", "UrlType", "Address", "Status Code", "Indexability", "Title 1"}, "screamingfrog"},
      {{"", "Url", "", "HttpStatus", "UrlType"}, "sitebulb"},
  };
  // The cases have no names, so a failure prints the row itself.
  for (const auto& c : cases) EXPECT_EQ(reader_of(c.row), c.want) << core::json::dumps(Json(c.row));
}

TEST(Readers, ColumnsGuessedByTheirValues) {
  // Takes the rows by value, so half can be changed and used again. Without a map it starts from
  // match_columns on the made-up names, as for a table with no header. The pair holds copies,
  // which outlive the local map.
  auto guess = [](RawRows rows, ColumnMap m = {}) {
    const Table t = table_of(std::move(rows), false);
    if (m.empty()) m = match_columns(t.names);
    by_values(t, t.names, m);
    return std::pair{column(m, "url"), column(m, "status")};
  };
  // Five addresses in ten rows are exactly half, and the rule asks for more than half.
  RawRows half;
  for (int i = 0; i < 10; ++i) half.push_back({i < 5 ? "https://a.test/" : "x", "200"});
  EXPECT_EQ(guess(half).first, std::nullopt);
  // The sixth address tips it: 2 * 6 is above 10.
  half[5][0] = "https://a.test/5";
  EXPECT_EQ(guess(half).first, Opt("Column 1"));
  // Trimmed values count, capitals and scheme-less ones do not.
  EXPECT_EQ(guess({{"  https://a.test/", "200"}, {"HTTPS://a.test/", "301"}, {"https://a.test/b", "404"}}).first,
            Opt("Column 1"));
  // The blank cell in the middle is skipped, so the two codes are enough.
  EXPECT_EQ(guess({{"https://a.test/", "200"}, {"https://a.test/b", ""}, {"https://a.test/c", "404"}}).second,
            Opt("Column 2"));
  // status_of would read 200 from "200.0", but the guess by values wants a bare code of three
  // digits.
  EXPECT_EQ(guess({{"https://a.test/", "200"}, {"https://a.test/b", "200.0"}}).second, std::nullopt);
  EXPECT_EQ(guess({{"https://a.test/", "200"}, {"https://a.test/b", "OK"}}).second, std::nullopt);
  // A column with no value at all gives no evidence and is not chosen.
  EXPECT_EQ(guess({{"https://a.test/", ""}, {"https://a.test/b", ""}}).second, std::nullopt);
  // The URL column is never the status column, even when its cells are codes.
  ColumnMap given = match_columns({"Column 1", "Column 2", "Column 3"});
  // Set by hand to a column of codes, which by_values must leave as it is.
  column(given, "url") = "Column 1";
  // Column 1 is passed over as the url column and Column 2 holds no codes, so the status goes to
  // Column 3.
  EXPECT_EQ(guess({{"200", "x", "301"}, {"404", "y", "200"}}, given), std::pair(Opt("Column 1"), Opt("Column 3")));
  // An empty table must give two unset columns and no failure.
  EXPECT_EQ(guess({}), std::pair(Opt(), Opt()));
  RawRows late;
  // The codes start at row index 50, just past the LOOK_ROWS first rows, so the guess sees only
  // blanks and finds no status.
  for (int i = 0; i < 200; ++i) late.push_back({"https://a.test/" + std::to_string(i), i < 50 ? "" : "200"});
  EXPECT_EQ(guess(late).second, std::nullopt);
}

TEST(Vocabulary, WhenInChicagoAcrossDaylightSaving) {
  // The spring pair is 60 seconds apart yet goes from 1:59 to 3:00, as the hour from 2:00 does not
  // exist that day. The autumn pair is 3600 seconds apart with the same wall time, told apart only
  // by CDT and CST. The first cases fix midnight and noon as 12, and hours and days without a
  // leading zero.
  const std::vector<std::pair<double, std::string>> cases = {
      {1772463900, "Monday, March 2, 2026, 9:05 AM CST"},       {1783143000, "Saturday, July 4, 2026, 12:30 AM CDT"},
      {1794334020, "Tuesday, November 10, 2026, 12:07 PM CST"}, {1767629400, "Monday, January 5, 2026, 10:10 AM CST"},
      {1772956740, "Sunday, March 8, 2026, 1:59 AM CST"},     // the last minute before the spring change
      {1772956800, "Sunday, March 8, 2026, 3:00 AM CDT"},     // its first
      {1762063200, "Sunday, November 2, 2025, 1:00 AM CDT"},  // one wall time twice in the autumn
      {1762066800, "Sunday, November 2, 2025, 1:00 AM CST"},
  };
  for (const auto& [t, want] : cases) EXPECT_EQ(when(t), want) << t;
}

// Capitals do not matter, but spaces do: " yes" is refused, so a caller has to trim the cell
// first. The word "noindex" counts as yes.
TEST(Vocabulary, YesValues) {
  for (const char* y : {"TRUE", "Yes", "X", "1", "y", "noindex", "\xE2\x9C\x93"}) EXPECT_TRUE(is_yes(y)) << y;
  for (const char* n : {"no", "0", "false", "", " yes"}) EXPECT_FALSE(is_yes(n)) << n;
}

}  // namespace
}  // namespace vekra_import
