// Each probe over inline pages: the exact (finding, excerpt), or nothing.
#include <gtest/gtest.h>

#include "checks/reading/reading.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/html.h"

namespace rd = checks::reading;
using rd::Finding;
using rd::Result;

namespace {

// The pages of the test crawl whose stored titles the probes read.
const std::vector<std::pair<std::string, std::string>> TITLED = {
    {"https://site.test/plain", "Plain page"},
    {"https://site.test/untitled", ""},
    {"https://site.test/what", "What is a crawl budget?"},
    {"https://site.test/glossary-of-terms", "Words"},
    {"https://site.test/docs/definitions", "Words"},
    {"https://site.test/x?next=/lexicon", "Words"},
    {"https://what-is.test/", "Words"},
    {"https://site.test/vs", "Tea vs. coffee"},
    {"https://site.test/versus", "Tea versus coffee"},
    {"https://site.test/compare", "Compare plans"},
    {"https://site.test/alternatives", "Five alternatives"},
    {"https://site.test/comparing", "Comparing plans"},
    {"https://site.test/tea-vs-coffee", "Tea and coffee"},
    {"https://site.test/trouble", "Troubleshooting the router"},
    {"https://site.test/errors", "Common errors"},
    {"https://site.test/fixes", "Quick fixes"},
    {"https://site.test/prefix", "The prefix issued"},
    {"https://site.test/howto", "How to plant"},
    {"https://site.test/whats", "What's new"},
    {"https://site.test/basics", "Basics"},
    {"https://site.test/however", "However, whatever"},
    {"https://site.test/terms", "Terms of use"},
    {"https://site.test/privacy-policy", "Our rules"},
};

// One crawl folder is written and opened once for the whole suite, and the tests share it through
// the static pointers. A probe gets two separate inputs from run(): the inline HTML as the parsed
// document, and a URL under which the crawl holds a stored title. The two need not agree, so a
// test can pair a title with a body of its choice; the bodies stored for the TITLED pages are
// empty for that reason.
class ProbesTest : public ::testing::Test {
 protected:
  // The order matters: the fixture writes the pages, finish() completes the folder, and only then
  // is the crawl opened on it. A title needed by a new case must be added to TITLED, because
  // nothing can be stored once the suite has started.
  static void SetUpTestSuite() {
    folder_ = new std::filesystem::path(vekra_test::fresh_dir("reading_probes"));
    vekra_test::CrawlFixture f(*folder_, "https://site.test/");
    for (const auto& [u, t] : TITLED) {
      vekra_test::FixturePage p;
      p.url = u;
      p.body = "<html><body></body></html>";
      p.title = t;
      f.page(p);
    }
    // The one stored page with real content: JSON-LD in the head, a main part and a footer. The
    // test of the per-page helpers at the end reads it back through the crawl instead of parsing
    // inline HTML.
    vekra_test::FixturePage ld;
    ld.url = "https://site.test/ld";
    ld.body = "<html><head><script type=application/ld+json>{\"@type\":\"Article\"}</script></head>"
              "<body><main><p>Main</p></main><footer>Foot</footer></body></html>";
    f.page(ld);
    f.finish();
    crawl_ = new checks::base::Crawl(*folder_);
  }
  static void TearDownTestSuite() {
    delete crawl_;
    delete folder_;
  }
  // The document is a local that dies on return, so a Result has to own its strings. The default
  // URL has the neutral title "Plain page", which leaves the verdict to the HTML. Probes that look
  // up the stored title throw for a URL the crawl does not hold, and several tests rely on that.
  static Result run(rd::Probe probe, const std::string& html, const std::string& u = "https://site.test/plain") {
    auto d = vekra_crawl::parse_html(html);
    return probe(*crawl_, u, d);
  }
  static std::filesystem::path* folder_;
  static checks::base::Crawl* crawl_;
};
std::filesystem::path* ProbesTest::folder_ = nullptr;
checks::base::Crawl* ProbesTest::crawl_ = nullptr;

std::string page(const std::string& body) { return "<html><body>" + body + "</body></html>"; }

// The separator goes between copies and not at the ends, so the length is n times s plus n - 1
// times sep. The expected excerpts below count on this when they name a cut position.
std::string repeat(const std::string& s, size_t n, const std::string& sep = "") {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? sep : "") + s;
  return out;
}

// n easy words: short sentences of one-syllable words.
std::string words(size_t n) {
  // The words alternate between "Cat" and "sat.", so a sentence has two words. An odd n ends in
  // "Cat" without a full stop: words(3) is "Cat sat. Cat".
  std::string out;
  for (size_t i = 0; i < n; ++i) out += std::string(i ? " " : "") + (i % 2 ? "sat." : "Cat");
  return out;
}

// The member order serves the brace lists of the tables: HTML, expected result, then the URL,
// which can be left out when the stored title plays no part.
struct Case {
  std::string html;
  Result want;
  std::string url = "https://site.test/plain";
};

// The runner comes in as an argument because ProbesTest::run is protected and this free function
// cannot name it. The macro below names it inside a test body, which belongs to a class derived
// from the fixture. The message adds the start of the HTML and the URL, since the failing line is
// the same for each row of a table.
void expect_cases(rd::Probe probe, const std::vector<Case>& table,
                  const std::function<Result(rd::Probe, const std::string&, const std::string&)>& run) {
  for (const auto& c : table) {
    Result got = run(probe, c.html, c.url);
    EXPECT_EQ(got, c.want) << c.html.substr(0, 300) << " at " << c.url;
  }
}

// Braces do not shield commas from the preprocessor, so a table written in place has to stand in
// its own parentheses; without them it would be split into many macro arguments.
#define EXPECT_CASES(probe, table) expect_cases(probe, table, &ProbesTest::run)

}  // namespace

// The first row must be a single cell whose span reaches the widest of the other rows: against
// three columns, spans of 3, 4 and 9 pass, while 2 or no colspan fails. Blanks around the number
// are accepted. A table with a single row, or with one column throughout, gives nothing, and of
// two matching tables the first is reported. The excerpt joins the cell texts without blanks,
// hence "Titleabc".
TEST_F(ProbesTest, readingTableCaption) {
  const std::string rows3 = "<tr><td>a</td><td>b</td><td>c</td></tr>";
  const std::string F = "a table whose first row is one cell across all columns";
  // The table's text is "T", 700 times x, then "bc": 703 characters. The excerpt keeps 600 of
  // them, so the T and 599 x remain before the mark.
  std::string wide = "<table><tr><th colspan=3>T</th></tr><tr><td>" + repeat("x", 700) + "</td><td>b</td><td>c</td></tr></table>";
  EXPECT_CASES(rd::p_table_caption,
               (std::vector<Case>{
                   {page("<table><tr><th colspan=3>Title</th></tr>" + rows3 + "</table>"), Finding{F, "Titleabc"}},
                   {page("<table><tr><th colspan=2>Title</th></tr>" + rows3 + "</table>"), std::nullopt},
                   {page("<table><tr><th>Title</th></tr>" + rows3 + "</table>"), std::nullopt},
                   {page("<table><tr><th colspan=' 4 '>Title</th></tr>" + rows3 + "</table>"), Finding{F, "Titleabc"}},
                   {page("<table><tr><td>a</td></tr><tr><td>b</td></tr></table>"), std::nullopt},
                   {page("<table><tr><th colspan=3>Alone</th></tr></table>"), std::nullopt},
                   // The rows of a nested table count among the outer table's.
                   {page("<table><tr><th colspan=3>Outer</th></tr><tr><td><table>" + rows3 + "</table></td></tr></table>"),
                    Finding{F, "Outerabc"}},
                   {page("<table><tr><th colspan=9>First</th></tr>" + rows3 + "</table><table><tr><th colspan=9>Second</th></tr>" + rows3 + "</table>"),
                    Finding{F, "Firstabc"}},
                   {page(wide), Finding{F, "T" + repeat("x", 599) + " ..."}},
                   // An unreadable colspan spans one column: the table is passed
                   // over and the next one is still examined.
                   {page("<table><tr><th colspan=2.5>Odd</th></tr>" + rows3 + "</table><table><tr><th colspan=3>Next</th></tr>" + rows3 + "</table>"),
                    Finding{F, "Nextabc"}},
                   {page("<table><tr><th colspan=all>Odd</th></tr><tr><td>a</td><td>b</td></tr></table>"), std::nullopt},
               }));
}

TEST_F(ProbesTest, readingVideo) {
  const std::string iframe_note =
      "tracks: unknown (an embedded player: its captions are kept by the video host, not in this HTML)";
  // Seven videos against five listed items: the finding gives the full count, while the excerpt
  // stops after v0 to v4.
  std::string seven;
  for (int i = 0; i < 7; ++i) seven += "<video src=v" + std::to_string(i) + "></video>";
  std::string seven_items;
  for (int i = 0; i < 5; ++i) seven_items += std::string(i ? " | " : "") + "<video src='v" + std::to_string(i) + "'> tracks: []";
  // Attributes are printed in a fixed order, not the one in the source: title comes before muted
  // and autoplay although it is written last. Values are quoted in the Python manner, so one with
  // an apostrophe gets double quotes, and a track without a kind shows as None. Embedded players
  // are known by a host compared with its case, so "YouTube.com" is not matched, nor is an
  // unrelated iframe.
  EXPECT_CASES(rd::p_video,
               (std::vector<Case>{
                   {page("<p>Hi</p><video></video>"), Finding{"1 video", "<video > tracks: []\nPAGE TEXT: Hi"}},
                   {page("<video src=a.mp4 muted autoplay title=\"it's\"><track kind=captions><track></video>"),
                    Finding{"1 video", "<video src='a.mp4' title=\"it's\" muted='' autoplay=''> tracks: ['captions', None]\nPAGE TEXT: "}},
                   {page("<iframe src='https://www.youtube-nocookie.com/embed/x'></iframe><iframe src='https://player.vimeo.com/1'></iframe>"),
                    Finding{"2 videos", "<iframe src='https://www.youtube-nocookie.com/embed/x'> " + iframe_note +
                                            " | <iframe src='https://player.vimeo.com/1'> " + iframe_note + "\nPAGE TEXT: "}},
                   {page("<iframe src='https://YouTube.com/x'></iframe><iframe src='https://maps.test/'></iframe>"), std::nullopt},
                   {page(seven), Finding{"7 videos", seven_items + "\nPAGE TEXT: "}},
               }));
}

TEST_F(ProbesTest, readingVideoOnly) {
  const std::string F =
      "a video that may have no sound (muted, or no captions track): whether it has an audio track is not in the HTML";
  // One reason is enough: muted is reported even with a captions track, and a missing captions
  // track is reported even when sound is on. Only a video with captions that is not muted passes.
  // A video without src prints an empty name, which leaves the two blanks in "<video
  // muted=False>".
  EXPECT_CASES(rd::p_video_only,
               (std::vector<Case>{
                   {page("<video src=a.mp4><track kind=captions></video>"), std::nullopt},
                   {page("<video src=a.mp4 muted><track kind=captions></video>"),
                    Finding{F, "<video a.mp4 muted=True>\nPAGE TEXT: "}},
                   {page("<p>Text</p><video></video><video src=b.mp4></video>"),
                    Finding{F, "<video  muted=False> | <video b.mp4 muted=False>\nPAGE TEXT: Text"}},
               }));
}

TEST_F(ProbesTest, readingCustomControl) {
  // A generic element counts when it has a click handler, a tabindex (even -1) or a state such as
  // aria-expanded, and no role. A link with an href and a real button are controls already and
  // stay out, but an anchor without an href counts. The text of an element is cut at 60
  // characters, so 60 of the 70 y remain.
  EXPECT_CASES(rd::p_custom_control,
               (std::vector<Case>{
                   {page("<div onclick='go()'>Open menu</div>"),
                    Finding{"1 element acting as controls", "<div {'onclick': 'go()'}>Open menu"}},
                   {page("<div onclick='go()' role=button>Open</div>"), std::nullopt},
                   {page("<a aria-expanded=false>More</a><a href=/x aria-expanded=false>Link</a>"),
                    Finding{"1 element acting as controls", "<a {'aria-expanded': 'false'}>More"}},
                   {page("<button aria-pressed=true>B</button>"), std::nullopt},
                   // Matched by two branches, counted once.
                   {page("<span tabindex=0 aria-selected=true>" + repeat("y", 70) + "</span><p>x</p><div tabindex=-1></div>"),
                    Finding{"2 elements acting as controls",
                            "<span {'tabindex': '0', 'aria-selected': 'true'}>" + repeat("y", 60) + " | <div {'tabindex': '-1'}>"}},
               }));
}

TEST_F(ProbesTest, readingPre) {
  // Each line has two gaps of several blanks, which makes three columns, and there are two such
  // lines. The cases below take away one of these conditions at a time: one line instead of two,
  // tabs instead of blanks, one gap instead of two.
  const std::string cols = "Name     Size     Kind\nfile     12       text\n";
  const std::string F = "a <pre> with text set in columns by spaces";
  // A code element inside, or a line such as "a = b", rules the block out as code. Gaps of three
  // blanks are wide enough, and a lone carriage return also ends a line. The excerpt keeps the
  // text as it stands, line breaks included, because the blanks are the evidence.
  EXPECT_CASES(rd::p_pre, (std::vector<Case>{
                              {page("<pre>" + cols + "</pre>"), Finding{F, cols}},
                              {page("<pre><code>x</code>" + cols + "</pre>"), std::nullopt},
                              {page("<pre>" + cols + "a = b</pre>"), std::nullopt},
                              {page("<pre>Name     Size     Kind\nonly one line</pre>"), std::nullopt},
                              {page("<pre>Name\tSize\tKind\nfile\t12\ttext\n</pre>"), std::nullopt},
                              {page("<pre>Name     Size     Kind\rfile     12       text</pre>"),
                               Finding{F, "Name     Size     Kind\rfile     12       text"}},
                              // The narrowest columns, and one wide gap that is no second column.
                              {page("<pre>a   b   c\nd   e   f</pre>"), Finding{F, "a   b   c\nd   e   f"}},
                              {page("<pre>a       b\nd       e</pre>"), std::nullopt},
                              // A pre inside another: judged when the outer one fails on its
                              // code signs, passed over with an outer one of too few columns.
                              {page("<pre>a = b\n<pre>" + cols + "</pre></pre>"), Finding{F, cols}},
                              {page("<pre>x<pre>" + cols + "</pre>a = b</pre>"), Finding{F, cols}},
                              {page("<pre>one line<pre>Name     Size     Kind</pre></pre><pre>" + cols + "</pre>"),
                               Finding{F, cols}},
                          }));
}

TEST_F(ProbesTest, readingQuestionHeads) {
  // Eight question sections, of which the excerpt shows the first six; the finding still says 8.
  // The items are built in the same loop so that questions and answers cannot drift apart.
  std::string eight, eight_items;
  for (int i = 1; i <= 8; ++i) {
    eight += "<h2>Question " + std::to_string(i) + "?</h2><p>Answer " + std::to_string(i) + ".</p>";
    if (i <= 6) eight_items += std::string(i > 1 ? "\n" : "") + "Q: Question " + std::to_string(i) + "?\nA: Answer " + std::to_string(i) + ".";
  }
  // The question mark has to end the heading once outer blanks are removed, so "How does it work?
  // \n" counts and "Why? Because." does not. A question in a paragraph is no heading. The answer
  // is cut at 400 of its 450 characters, without a mark. The verb in the finding is fixed, hence
  // "1 heading that ask".
  EXPECT_CASES(rd::p_question_heads,
               (std::vector<Case>{
                   {page("<main><p>intro?</p><h2>How does it work?  \n</h2><p>" + repeat("a", 450) + "</p><h2>Why? Because.</h2><p>x</p></main>"),
                    Finding{"1 heading that ask a question", "Q: How does it work?\nA: " + repeat("a", 400)}},
                   {page("<main>" + eight + "</main>"), Finding{"8 headings that ask a question", eight_items}},
                   {page("<main><h2>Plain</h2><p>x</p></main>"), std::nullopt},
               }));
}

TEST_F(ProbesTest, readingNumbers) {
  const std::string three = "<p>Up 50% and 12 percent, and 1,5% more.</p>";
  // The links run from /lz down to /la, so the expected list, which runs from /la to /lt, proves
  // that they are sorted before the first 20 of the 26 are taken.
  std::string many_links;
  for (int i = 25; i >= 0; --i) many_links += "<a href='/l" + std::string(1, static_cast<char>('a' + i)) + "'>l</a>";
  std::string first20;
  for (int i = 0; i < 20; ++i) first20 += std::string(i ? " " : "") + "/l" + std::string(1, static_cast<char>('a' + i));
  // Three figures are needed: "50%", "12 percent" and "1,5%" make a finding, two of them do not.
  // Large numbers, "3 million" and "2.5 points" count, but a year and bare small numbers do not
  // make up the three. Links are listed once each and sorted, without those in nav and footer,
  // although the words of those parts still stand in the text ("n f").
  EXPECT_CASES(rd::p_numbers,
               (std::vector<Case>{
                   {page("<p>Up 50% and 12 percent.</p>"), std::nullopt},
                   {page(three), Finding{"3 figures in the text", "LINKS IN THE MAIN TEXT: \nTEXT: Up 50% and 12 percent, and 1,5% more."}},
                   {page("<p>1,000,000 people, 3 million trees, 2.5 points</p>"),
                    Finding{"3 figures in the text", "LINKS IN THE MAIN TEXT: \nTEXT: 1,000,000 people, 3 million trees, 2.5 points"}},
                   {page("<p>In 2024, 5 per cent, 7 and 8.</p>"), std::nullopt},
                   {page("<main>" + three + "<a href=/b>b</a><a href=/a>a</a><a href=/b>again</a><nav><a href=/nav>n</a></nav>"
                         "<footer><a href=/f>f</a></footer></main>"),
                    Finding{"3 figures in the text", "LINKS IN THE MAIN TEXT: /a /b\nTEXT: Up 50% and 12 percent, and 1,5% more. baagain n f"}},
                   {page("<main>" + three + many_links + "</main>"),
                    Finding{"3 figures in the text", "LINKS IN THE MAIN TEXT: " + first20 + "\nTEXT: Up 50% and 12 percent, and 1,5% more. " + repeat("l", 26)}},
               }));
}

TEST_F(ProbesTest, readingDefinition) {
  const std::string F = "a 'what is' or glossary page";
  // Three sources can each qualify a page: the stored title, the H1 and the URL. The title of
  // /what is enough although its H1 says "Crawl budget". The URL is searched as a whole, so the
  // query "?next=/lexicon" and the host "what-is.test" count as much as a path. Case is ignored,
  // but "What’s" is not taken for "What is".
  EXPECT_CASES(rd::p_definition,
               (std::vector<Case>{
                   {page("<h1>WHAT ARE crawlers</h1>"), Finding{F, "WHAT ARE crawlers"}},
                   {page("<h1>Crawlers</h1>"), std::nullopt},
                   {page("<h1>Crawl budget</h1>"), Finding{F, "Crawl budget"}, "https://site.test/what"},
                   {page("<p>x</p>"), Finding{F, "x"}, "https://site.test/glossary-of-terms"},
                   {page("<p>x</p>"), Finding{F, "x"}, "https://site.test/docs/definitions"},
                   {page("<p>x</p>"), Finding{F, "x"}, "https://site.test/x?next=/lexicon"},
                   {page("<p>x</p>"), Finding{F, "x"}, "https://what-is.test/"},
                   // Two text nodes: the second with a blank of its own gives two blanks.
                   {page("<h1><b>What</b> is SEO</h1>"), std::nullopt},
                   {page("<h1><b>What</b><i>is</i></h1>"), Finding{F, "Whatis"}},
                   {page("<h1>What\u2019s SEO</h1>"), std::nullopt},
               }));
  // The H1 would be enough on its own, yet the call throws: the stored title is looked up
  // regardless, and a URL outside the crawl is an error rather than a page without a title.
  EXPECT_THROW(run(rd::p_definition, page("<h1>What is</h1>"), "https://site.test/nowhere"), std::exception);
}

// Titles with "vs.", "versus", "Compare" or "alternatives" qualify, and so does an H1 with
// "Compared"; "Comparing plans" does not. The URL is not searched here, unlike in the definition
// probe: /tea-vs-coffee has the title "Tea and coffee" and gives nothing. A table changes the
// wording of the finding and the first line of the excerpt, not whether there is a finding.
TEST_F(ProbesTest, readingComparison) {
  EXPECT_CASES(rd::p_comparison,
               (std::vector<Case>{
                   {page("<p>Tea</p>"), Finding{"a comparison page with no HTML table", "HTML TABLE ON THE PAGE: no\nTEXT: Tea"},
                    "https://site.test/vs"},
                   {page("<table><tr><td>x</td></tr></table>"),
                    Finding{"a comparison page", "HTML TABLE ON THE PAGE: yes\nTEXT: x"}, "https://site.test/versus"},
                   {page(""), Finding{"a comparison page with no HTML table", "HTML TABLE ON THE PAGE: no\nTEXT: "},
                    "https://site.test/compare"},
                   {page(""), Finding{"a comparison page with no HTML table", "HTML TABLE ON THE PAGE: no\nTEXT: "},
                    "https://site.test/alternatives"},
                   {page("<h1>Compared</h1>"), Finding{"a comparison page with no HTML table", "HTML TABLE ON THE PAGE: no\nTEXT: Compared"}},
                   {page(""), std::nullopt, "https://site.test/comparing"},
                   {page(""), std::nullopt, "https://site.test/tea-vs-coffee"},
               }));
  EXPECT_THROW(run(rd::p_comparison, page(""), "https://site.test/nowhere"), std::exception);
}

TEST_F(ProbesTest, readingDates) {
  // The time of day and the zone are expected to fall away: "2024-03-01T08:00:00+01:00" is shown
  // by its first ten characters, 2024-03-01.
  const std::string ld_pub = "<script type=application/ld+json>{\"datePublished\":\"2024-03-01T08:00:00+01:00\"}</script>";
  // Three usable values over two scripts: the empty dateModified is skipped, and the number
  // 20240101 is taken as text. The excerpt lists the three, while the finding names just the first
  // two.
  const std::string ld_both =
      "<script type=application/ld+json>{\"datePublished\":\"2024-01-01\",\"dateModified\":\"2024-02-02\"}</script>"
      "<script type=application/ld+json>{\"@type\":\"Article\",\"dateModified\":\"\",\"datePublished\":20240101}</script>";
  // Six time elements, the second holding blanks only. That one is dropped, and the list then
  // stops at four, so days 1, 3, 4 and 5 appear and day 6 is left to the page text. The finding
  // names the first two.
  std::string times;
  for (int i = 1; i <= 6; ++i)
    times += "<time datetime=2024-0" + std::to_string(i) + "-01>" + (i == 2 ? std::string("  ") : "Day " + std::to_string(i)) + "</time> ";
  // Labelled dates in the text come before the time elements and share the limit of four with
  // them: three labelled dates leave room for one of the two elements in the last case. The colon
  // after a label is not kept, so "Date: 2022-01-01" becomes "Date 2022-01-01". A value holding
  // both kinds of quote is printed in single quotes with the apostrophe escaped, as Python does.
  EXPECT_CASES(rd::p_dates,
               (std::vector<Case>{
                   {page("<p>No dates here.</p><time datetime=2024-01-01> </time>"), std::nullopt},
                   {"<html><head>" + ld_pub + "</head><body><p>Hello</p></body></html>",
                    Finding{"dates on the page: visible none; structured datePublished 2024-03-01",
                            "VISIBLE DATES (with their label): []\nSTRUCTURED DATA DATES: ['datePublished 2024-03-01']\nTEXT START: Hello"}},
                   {"<html><head>" + ld_both + "</head><body></body></html>",
                    Finding{"dates on the page: visible none; structured datePublished 2024-01-01, dateModified 2024-02-02",
                            "VISIBLE DATES (with their label): []\nSTRUCTURED DATA DATES: ['datePublished 2024-01-01', "
                            "'dateModified 2024-02-02', 'datePublished 20240101']\nTEXT START: "}},
                   {page(times),
                    Finding{"dates on the page: visible <time datetime='2024-01-01'> Day 1, <time datetime='2024-03-01'> Day 3; structured none",
                            "VISIBLE DATES (with their label): [\"<time datetime='2024-01-01'> Day 1\", \"<time datetime='2024-03-01'> Day 3\", "
                            "\"<time datetime='2024-04-01'> Day 4\", \"<time datetime='2024-05-01'> Day 5\"]\nSTRUCTURED DATA DATES: []\n"
                            "TEXT START: Day 1 Day 3 Day 4 Day 5 Day 6"}},
                   {page("<p>Updated 12 March 2024. Published on 1 May 2023. Date: 2022-01-01.</p>"
                         "<time datetime=\"it's\">then</time><time datetime=2020-01-01>later</time>"),
                    Finding{"dates on the page: visible Updated 12 March 2024, Published on 1 May 2023; structured none",
                            "VISIBLE DATES (with their label): ['Updated 12 March 2024', 'Published on 1 May 2023', 'Date 2022-01-01', "
                            "'<time datetime=\"it\\'s\"> then']\nSTRUCTURED DATA DATES: []\nTEXT START: Updated 12 March 2024. "
                            "Published on 1 May 2023. Date: 2022-01-01. thenlater"}},
               }));
}

TEST_F(ProbesTest, readingDatedArticle) {
  const std::string F =
      "an article with no labelled visible date (the rule knows date labels in English, French, German, Spanish, "
      "Italian, Dutch, Portuguese, Chinese and Japanese, and <time> elements) and no structured data date";
  // Dates are looked at first: a page with a labelled date gives the same finding and excerpt as
  // the dates probe, even though it is no article. Without dates, only an article gets the finding
  // F, and a plain page gives nothing.
  EXPECT_CASES(rd::p_dated_article,
               (std::vector<Case>{
                   {page("<article><h1>Story</h1><p>Text</p></article>"),
                    Finding{F, "VISIBLE DATES FOUND BY THE RULE: none (it may have missed a date in another wording: look at "
                               "TEXT START)\nSTRUCTURED DATA DATES: []\nTEXT START: Story Text"}},
                   {page("<p>Story</p>"), std::nullopt},
                   {page("<p>Posted on 2024-05-01</p>"),
                    Finding{"dates on the page: visible Posted on 2024-05-01; structured none",
                            "VISIBLE DATES (with their label): ['Posted on 2024-05-01']\nSTRUCTURED DATA DATES: []\n"
                            "TEXT START: Posted on 2024-05-01"}},
               }));
}

TEST_F(ProbesTest, readingByline) {
  const std::string art = "<article><h1>Story</h1></article>";
  // The argument must be a complete JSON value. Each call makes a script of its own, so that
  // authors can be spread over several blocks.
  auto ld = [](const std::string& j) { return "<script type=application/ld+json>" + j + "</script>"; };
  // The page has to be an article first, by its element or its JSON-LD type; a byline alone gives
  // nothing. A class needs only to contain "author", as coauthor-box does, and an element without
  // an href is listed with the link None. Of three authors in structured data the first two are
  // printed, with non-ASCII letters escaped. In the last case the cut falls after 3 + 100 + 4 +
  // 100 + 4 + 89 = 300 characters, brackets, quotes and commas included.
  EXPECT_CASES(rd::p_byline,
               (std::vector<Case>{
                   {page("<p class=byline>By Ann</p>"), std::nullopt},
                   {page(art), Finding{"an article with no byline",
                                       "BYLINE: [] LINKS: []\nAUTHOR IN STRUCTURED DATA: []\nTEXT START: Story"}},
                   {page(art + "<div class=coauthor-box>Ann Lee</div><a rel=author href=/ann>Ann</a><span class=Author>x</span>"
                         "<a rel='author noopener' href=/b>b</a>"),
                    Finding{"an article with a byline",
                            "BYLINE: ['Ann Lee', 'Ann'] LINKS: [None, '/ann']\nAUTHOR IN STRUCTURED DATA: []\nTEXT START: Story"}},
                   {"<html><head>" + ld(R"({"@type":"Article","author":{"name":"Zo\u00eb"}})") + ld(R"({"author":"B"})") +
                        ld(R"({"author":"C"})") + "</head><body></body></html>",
                    Finding{"an article with no byline",
                            "BYLINE: [] LINKS: []\nAUTHOR IN STRUCTURED DATA: [{\"name\": \"Zo\\u00eb\"}, \"B\"]\nTEXT START: "}},
                   // One author value that is a list of three, cut at 300 characters.
                   {"<html><head>" + ld("{\"@type\":\"Article\",\"author\":[\"" + repeat("a", 100) + "\",\"" +
                                        repeat("b", 100) + "\",\"" + repeat("c", 100) + "\"]}") +
                        "</head><body></body></html>",
                    Finding{"an article with no byline",
                            "BYLINE: [] LINKS: []\nAUTHOR IN STRUCTURED DATA: [[\"" + repeat("a", 100) + "\", \"" +
                                repeat("b", 100) + "\", \"" + repeat("c", 89) + "\nTEXT START: "}},
               }));
}

TEST_F(ProbesTest, readingTroubleAndExplain) {
  const std::string T = "a troubleshooting page";
  // The cue may stand in the stored title, an H1 or an H2, but not in an H3. Headings are searched
  // as one text, so "Not" in the H1 and "working" in the H2 together give "Not working". Whole
  // words count: "Fix" matches, while "fixes", "Fixed" and "prefix" do not. The excerpt prints
  // each section as "## heading" and its text, here cut at 300 of 320 characters.
  EXPECT_CASES(rd::p_trouble,
               (std::vector<Case>{
                   {page("<h2>Steps</h2><p>" + repeat("z", 320) + "</p>"), Finding{T, "## Steps\n" + repeat("z", 300)},
                    "https://site.test/trouble"},
                   {page(""), Finding{T, ""}, "https://site.test/errors"},
                   {page("<h1>Not</h1><h2>working</h2>"), Finding{T, "## Not\n\n## working\n"}},
                   {page("<h2>Fix</h2>"), Finding{T, "## Fix\n"}},
                   {page("<h2>Known issues</h2><p>x</p>"), Finding{T, "## Known issues\nx"}},
                   {page(""), std::nullopt, "https://site.test/fixes"},
                   {page("<h1>Fixed</h1>"), std::nullopt, "https://site.test/prefix"},
                   {page("<h3>Problems</h3>"), std::nullopt},
               }));
  const std::string E = "an explanatory page";
  // Only the stored title and the H1 are searched, so "How to" in an H2 gives nothing. "However,
  // whatever" guards against matching the beginnings of "How" and "What" inside longer words.
  EXPECT_CASES(rd::p_explain, (std::vector<Case>{
                                  {page("<p>x</p>"), Finding{E, "x"}, "https://site.test/howto"},
                                  {page("<p>x</p>"), Finding{E, "x"}, "https://site.test/whats"},
                                  {page("<p>x</p>"), Finding{E, "x"}, "https://site.test/basics"},
                                  {page("<h1>A guide</h1>"), Finding{E, "A guide"}},
                                  {page("<p>x</p>"), std::nullopt, "https://site.test/however"},
                                  {page("<h2>How to</h2>"), std::nullopt},
                              }));
  // An empty page at an unknown URL throws in both probes, so a missing title cannot pass as a
  // page that merely has no cue.
  EXPECT_THROW(run(rd::p_trouble, page(""), "https://site.test/nowhere"), std::exception);
  EXPECT_THROW(run(rd::p_explain, page(""), "https://site.test/nowhere"), std::exception);
}

TEST_F(ProbesTest, readingWalls) {
  // Long, hard words: a Flesch score far below 50.
  const std::string hard = repeat("Institutionalisation characterises organisational", 20, " ") + ".";
  // Ten sentences of six short words, the same 60 words in total as the hard text, so that only
  // the difficulty separates the two.
  const std::string easy = repeat("The cat sat on the mat.", 10, " ");
  // Over 150 is meant strictly: 150 words pass and 151 do not. Long paragraphs are counted in a
  // French page too, those inside a div included, and the excerpt is the first one rather than the
  // longest. The Flesch score is not applied to French, so the hard text gives nothing there. 49
  // hard words give no score either, although the 60 of the hard text do.
  EXPECT_CASES(rd::p_walls,
               (std::vector<Case>{
                   {page("<main><p>" + words(150) + "</p></main>"), std::nullopt},
                   {page("<main><p>" + words(151) + "</p></main>"),
                    Finding{"1 paragraph over 150 words (a Vekra cut)", words(151)}},
                   {"<html lang=fr><body><main><p>a</p><p>" + words(151) + "</p><div><p>" + words(200) + "</p></div><p>" +
                        words(160) + "</p></main></body></html>",
                    Finding{"3 paragraphs over 150 words (a Vekra cut)", words(151)}},
                   {page("<main><p>" + repeat("Institutionalisation", 49, " ") + "</p></main>"), std::nullopt},
                   {page("<main><p>" + easy + "</p></main>"), std::nullopt},
                   {"<html lang=fr><body><p>" + hard + "</p></body></html>", std::nullopt},
               }));
  // Texts of W words in S sentences with Y syllables ("water" has two,
  // "cat" one) whose scores are 48.5 exactly and 49.50000000000003.
  auto scored = [](size_t two, size_t one, std::vector<size_t> sentence_words) {
    // The two-syllable words come first and the one-syllable words after them. Their order has no
    // effect on the score, which depends on the totals only. The sentence lengths passed in must
    // add up to two + one, because w[at++] is not checked.
    std::vector<std::string> w(two, "water");
    w.insert(w.end(), one, "cat");
    std::string html = "<p>";
    size_t at = 0, n = 0;
    for (size_t len : sentence_words) {
      for (size_t i = 0; i < len; ++i) html += w[at++] + (i + 1 < len ? " " : ". ");
      // A new paragraph starts after 14 sentences, which keeps the 180-word text out of the
      // long-paragraph finding: its first paragraph has 12 * 7 + 2 * 6 = 96 words and its second
      // 14 * 6 = 84. In a single paragraph the 180 words would pass the limit of 150 and hide the
      // score.
      if (++n % 14 == 0) html += "</p><p>";
    }
    return page(html + "</p>");
  };
  // The lengths give 12 * 7 + 16 * 6 = 180 words and 8 * 5 + 20 * 4 = 120 words, in 28 sentences
  // each. With 323 syllables the first scores 206.835 - 1.015 * 180 / 28 - 84.6 * 323 / 180 =
  // 206.835 - 6.525 - 151.81 = 48.5. With 217 syllables the second scores 206.835 - 4.35 - 152.985
  // = 49.5.
  std::vector<size_t> s180(12, 7), s120(8, 5);
  s180.insert(s180.end(), 16, 6);
  s120.insert(s120.end(), 20, 4);
  const std::string under = " (scores under 50 are read as 'Difficult' or harder)";
  auto r48 = run(rd::p_walls, scored(143, 37, s180));
  ASSERT_TRUE(r48);
  // 48.5 is printed as 48, so an exact half goes to the even number, not up.
  EXPECT_EQ(r48->first, "main text with a Flesch reading ease of 48" + under);
  auto r50 = run(rd::p_walls, scored(97, 23, s120));
  ASSERT_TRUE(r50);
  // Just above the half, the score is printed as 50 and still reported as under 50: the limit is
  // tested on the unrounded score, and rounding is for display.
  EXPECT_EQ(r50->first, "main text with a Flesch reading ease of 50" + under);

  auto r = run(rd::p_walls, page("<p>" + hard + "</p>"));
  ASSERT_TRUE(r);
  // rfind with position 0 tests for a prefix. It ends in the minus sign, so the test asks for a
  // negative score that is not raised to 0, without fixing the figure itself.
  EXPECT_EQ(r->first.rfind("main text with a Flesch reading ease of -", 0), 0u) << r->first;
  EXPECT_EQ(r->second, hard);
}

TEST_F(ProbesTest, readingSteps) {
  auto ps = [](std::initializer_list<const char*> texts) {
    std::string s;
    for (const char* t : texts) s += std::string("<p>") + t + "</p>";
    return s;
  };
  // The second argument is the quote as the finding shows it, so a cut first step has to be passed
  // already shortened and with its ellipsis.
  auto F = [](size_t n, const std::string& first) {
    return std::to_string(n) + " paragraphs that start like numbered steps (\"" + first + "\"), no <ol>";
  };
  // The first 40 characters end exactly after "out", so the quote stops there with no word lost.
  // In the German case the 40th character falls inside "importiert", and the quote goes back to
  // "automatisch".
  const std::string long_first = "1. Unpack the box and lay every part out on a clean table";
  // A run starts at 1 and grows by the next number. Plain paragraphs and numbers out of turn are
  // skipped, so 1, 3, 2 gives two steps; another 1 starts a new run. The longest run wins, and the
  // first of two equal ones. "STEP 1" and "step2" count as numbers, but "1.5 million" does not. An
  // ol anywhere in the main part, a legal title or path, or paragraphs in nav and footer give
  // nothing.
  EXPECT_CASES(rd::p_steps,
               (std::vector<Case>{
                   {page(ps({long_first.c_str(), "2. Fit", "3. Tighten"})),
                    Finding{F(3, "1. Unpack the box and lay every part out\u2026"), long_first + " 2. Fit 3. Tighten"}},
                   // A quote cut inside a word ends at the word before.
                   {page(ps({"1. Die Buchungen werden automatisch importiert", "2. Fertig"})),
                    Finding{F(2, "1. Die Buchungen werden automatisch\u2026"),
                            "1. Die Buchungen werden automatisch importiert 2. Fertig"}},
                   {page("<main>" + ps({"1. a", "2. b", "3. c"}) + "<div><ol><li>x</li></ol></div></main>"), std::nullopt},
                   {page(ps({"1. alone"})), std::nullopt},
                   {page(ps({"STEP 1 open", "step2 close"})), Finding{F(2, "STEP 1 open"), "STEP 1 open step2 close"}},
                   {page(ps({"1. a", "plain", "2. b", "3. c"})), Finding{F(3, "1. a"), "1. a 2. b 3. c"}},
                   {page(ps({"1. a", "2. b", "1. c", "2. d", "3. e"})), Finding{F(3, "1. c"), "1. c 2. d 3. e"}},
                   {page(ps({"1. a", "2. b", "3. c", "1. d", "2. e", "3. f"})), Finding{F(3, "1. a"), "1. a 2. b 3. c"}},
                   {page(ps({"1. a", "3. b", "2. c"})), Finding{F(2, "1. a"), "1. a 2. c"}},
                   {page(ps({"1.5 million", "2.5 more"})), std::nullopt},
                   {page(ps({"1. a", "2. b"})), std::nullopt, "https://site.test/terms"},
                   {page(ps({"1. a", "2. b"})), std::nullopt, "https://site.test/privacy-policy"},
                   {page("<nav>" + ps({"1. a", "2. b"}) + "</nav><footer>" + ps({"1. c", "2. d"}) + "</footer>"), std::nullopt},
               }));
  // The title is looked up for the legal-page test before the paragraphs are read, so even a page
  // without steps throws for an unknown URL.
  EXPECT_THROW(run(rd::p_steps, page(""), "https://site.test/nowhere"), std::exception);
}

TEST_F(ProbesTest, readingHowto) {
  const std::string node = R"({"@type":"HowTo","name":"Caf\u00e9","step":["a"]})";
  const std::string doc = "<html><head><script type=application/ld+json>" + node +
                          "</script></head><body><p>Do it</p></body></html>";
  // The printed markup starts with 29 characters before the name's first n, from the opening
  // bracket to the quote. A cut at 1,200 therefore leaves 1200 - 29 = 1,171 of the 1,300 n.
  const std::string big = "<html><head><script type=application/ld+json>{\"@type\":\"HowTo\",\"name\":\"" +
                          std::string(1300, 'n') + "\"}</script></head><body><ol><li>x</li></ol></body></html>";
  EXPECT_CASES(rd::p_howto,
               (std::vector<Case>{
                   {page("<p>x</p>"), std::nullopt},
                   {doc, Finding{"HowTo markup", "[{\"@type\": \"HowTo\", \"name\": \"Caf\\u00e9\", \"step\": [\"a\"]}]\n"
                                                 "ORDERED LIST (<ol>) ON THE PAGE: no\nVISIBLE: Do it"}},
                   {big, Finding{"HowTo markup", "[{\"@type\": \"HowTo\", \"name\": \"" + std::string(1200 - 29, 'n') +
                                                     " ...\nORDERED LIST (<ol>) ON THE PAGE: yes\nVISIBLE: x"}},
                   // A type named in another form counts, and the markup part is empty.
                   {"<html><head><script type=application/ld+json>{\"@type\":[\"HowTo\"]}</script></head><body></body></html>",
                    Finding{"HowTo markup", "[]\nORDERED LIST (<ol>) ON THE PAGE: no\nVISIBLE: "}},
               }));
}

TEST_F(ProbesTest, readingHype) {
  std::string six = "<p>Next-gen tools. Revolutionary ideas! Unparalleled care? World-class help. Cutting-edge kit. "
                    "Best-in-class food. Plain words.</p>";
  // The finding lists distinct hype words in lower case and in alphabetical order, at most five:
  // with six on the page, world-class drops out. The sentences are not limited in step with it, so
  // the one with "World-class" is still quoted. Two spellings that differ in case make one word
  // but two sentences.
  EXPECT_CASES(rd::p_hype,
               (std::vector<Case>{
                   {page("<p>World-class service and cutting-edge tools.</p>"),
                    Finding{"hype words: cutting-edge, world-class",
                            "SENTENCES WITH HYPE WORDS:\nWorld-class service and cutting-edge tools.\nPAGE TEXT: World-class "
                            "service and cutting-edge tools."}},
                   {page(six),
                    Finding{"hype words: best-in-class, cutting-edge, next-gen, revolutionary, unparalleled",
                            "SENTENCES WITH HYPE WORDS:\nNext-gen tools.\nRevolutionary ideas!\nUnparalleled care?\nWorld-class "
                            "help.\nCutting-edge kit.\nBest-in-class food.\nPAGE TEXT: Next-gen tools. Revolutionary ideas! "
                            "Unparalleled care? World-class help. Cutting-edge kit. Best-in-class food. Plain words."}},
                   {page("<p>GAME-CHANGER. A game-changer.</p>"),
                    Finding{"hype words: game-changer",
                            "SENTENCES WITH HYPE WORDS:\nGAME-CHANGER.\nA game-changer.\nPAGE TEXT: GAME-CHANGER. A game-changer."}},
                   {page("<p>Plain, honest words.</p>"), std::nullopt},
                   {page(""), std::nullopt},
               }));
}

TEST_F(ProbesTest, readingAcronyms) {
  const std::string F = "words in capitals (acronyms, or words set in capitals for emphasis) with no expansion nearby: ";
  // An expansion counts on either side: "(SEO)" alone in brackets after the phrase, or brackets
  // straight after "SEO". Blanks inside the brackets are ignored, a no-break space included, but
  // "(x SEO)" and "(SEO x)" explain nothing. A word that also occurs in ordinary case, such as
  // "note" for NOTE, is left out, while the plural "APIs" does not excuse "API". Eight candidates
  // are found in the last case and the first six are listed.
  EXPECT_CASES(
      rd::p_acronyms,
      (std::vector<Case>{
          {page("<p>Good SEO matters.</p>"), Finding{F + "SEO", "Good SEO matters."}},
          {page("<p>Search engine optimisation (SEO) matters. Good SEO.</p>"), std::nullopt},
          {page("<p>SEO (search engine optimisation) matters.</p>"), std::nullopt},
          {page("<p>Search engine optimisation (\u00a0SEO\n) matters. Good SEO.</p>"), std::nullopt},
          {page("<p>Good SEO, and (x SEO) or (SEO x).</p>"), Finding{F + "SEO", "Good SEO, and (x SEO) or (SEO x)."}},
          {page("<p>Get the PDF, two PDFs, USA, FAQ, FREE SALE, ABCDEFG.</p>"), std::nullopt},
          {page("<p>NOTE: write a note.</p>"), std::nullopt},
          {page("<p>Two APIs and an API.</p>"), Finding{F + "API", "Two APIs and an API."}},
          // A word that lowers to the candidate only through Unicode case
          // mapping (KELVIN SIGN) is the same word in ordinary case.
          {page("<p>Files of 2 KB, or 2 \u212Ab.</p>"), std::nullopt},
          {page("<p>Files of 2 KB, or 2 Kb\u00e9.</p>"), Finding{F + "KB", "Files of 2 KB, or 2 Kb\u00e9."}},
          // The same with an ASCII first letter and the rest mapped by Unicode.
          {page("<p>Two KK here, and one k\u212A.</p>"), std::nullopt},
          {page("<p>Two KK here, and one k\u212Ab.</p>"), Finding{F + "KK", "Two KK here, and one k\u212Ab."}},
          {page("<p>AB CD EF GH IJ KL MN OP, again AB.</p>"),
           Finding{F + "AB, CD, EF, GH, IJ, KL", "AB CD EF GH IJ KL MN OP, again AB."}},
      }));
}

TEST_F(ProbesTest, readingPronoun) {
  // Seven matching sections, of which the excerpt shows five; the finding keeps the full count.
  std::string seven, five;
  for (int i = 1; i <= 7; ++i) {
    seven += "<h2>S" + std::to_string(i) + "</h2><p>It is " + std::to_string(i) + ".</p>";
    if (i <= 5) five += std::string(i > 1 ? "\n" : "") + "## S" + std::to_string(i) + "\nIt is " + std::to_string(i) + ".";
  }
  // Text before the first heading is not judged, so "This comes first." is ignored. The pronoun
  // has to be a whole word: "Items" does not match "It", nor "Theory" a shorter word inside it.
  // Case is ignored, as THOSE shows. The section text is cut at 300 characters: "they " takes 5
  // and leaves 295 x.
  EXPECT_CASES(rd::p_pronoun,
               (std::vector<Case>{
                   {page("<p>This comes first.</p><h2>Setup</h2><p>It installs in one step.</p><h2>Items</h2><p>Items are "
                         "listed.</p><h2>Theory</h2><p>Theory first.</p>"),
                    Finding{"1 section opening with a pronoun", "## Setup\nIt installs in one step."}},
                   {page("<h2>A</h2><p>" + repeat("t", 1) + "hey " + repeat("x", 310) + "</p><h2>B</h2><p>THOSE</p>"),
                    Finding{"2 sections opening with a pronoun", "## A\nthey " + repeat("x", 295) + "\n## B\nTHOSE"}},
                   {page("<main>" + seven + "</main>"), Finding{"7 sections opening with a pronoun", five}},
                   {page(""), std::nullopt},
               }));
}

TEST_F(ProbesTest, readingRepeat) {
  // The two sentences share their first eight words and differ after them. b also differs in case
  // and has a double blank, and neither may hide the match.
  const std::string a = "One two three four five six seven eight nine.";
  const std::string b = "ONE two  three four five six seven eight and more.";
  // Eight equal words are needed, so two sentences of seven give nothing. Punctuation belongs to
  // the word: "One," and "One" differ. The excerpt shows the sections, not just the repeated
  // sentences. Text before the first heading stands under an empty "## ", runs of blanks are
  // reduced to one, and a section is cut at 400 characters.
  EXPECT_CASES(rd::p_repeat,
               (std::vector<Case>{
                   {page("<p>" + a + " " + b + "</p><h2>T</h2><p>" + repeat("y", 410) + "</p>"),
                    Finding{"the same sentence start more than once",
                            "## \n" + a + " ONE two three four five six seven eight and more.\n## T\n" + repeat("y", 400)}},
                   // Starts compared in Unicode lower case (final sigma included).
                   {page("<p>\u039f\u0394\u039f\u03a3 two three four five six seven eight. "
                         "\u03bf\u03b4\u03bf\u03c2 two three four five six seven eight.</p>"),
                    Finding{"the same sentence start more than once",
                            "## \n\u039f\u0394\u039f\u03a3 two three four five six seven eight. "
                            "\u03bf\u03b4\u03bf\u03c2 two three four five six seven eight."}},
                   {page("<p>One two three four five six seven. One two three four five six seven.</p>"), std::nullopt},
                   {page("<p>One, two three four five six seven eight. One two three four five six seven eight.</p>"), std::nullopt},
                   {page(""), std::nullopt},
               }));
}

TEST_F(ProbesTest, readingImgAltEmpty) {
  // Seven images without a width, of which six are listed; the finding counts seven.
  std::string seven, six_items;
  for (int i = 0; i < 7; ++i) {
    seven += "<img alt='' src=i" + std::to_string(i) + ".png>";
    if (i < 6) six_items += std::string(i ? " | " : "") + "<img src='i" + std::to_string(i) + ".png' width=None> near: ";
  }
  // The alt must be present and truly empty: a single blank or a missing alt does not count, and
  // neither does a picture in the header. A width of 40 is still small enough to be left out, and
  // 41 is counted, as is an image with no width. The text nearby comes from the surrounding
  // element, so c.png, which stands directly in main, gets the words of both paragraphs.
  EXPECT_CASES(rd::p_img_alt_empty,
               (std::vector<Case>{
                   {page("<header><img alt='' src=logo.png></header><main><img alt=' ' src=a.png><img src=b.png></main>"),
                    std::nullopt},
                   {page("<main><p>Caption <img alt='' src=a.png width=40></p><p>Near <img alt='' src=b.png width=41></p>"
                         "<img alt='' src=c.png></main>"),
                    Finding{"2 images with alt=\"\" in the main content",
                            "<img src='b.png' width=41> near: Near | <img src='c.png' width=None> near: Caption Near"}},
                   {page("<main>" + seven + "</main>"), Finding{"7 images with alt=\"\" in the main content", six_items}},
                   // Widths that are no whole number count as no width (100).
                   {page("<main><img alt='' src=a.png width='100%'><img alt='' src=b.png width=300px>"
                         "<img alt='' src=c.png width=auto><img alt='' src=d.png width=10></main>"),
                    Finding{"3 images with alt=\"\" in the main content",
                            "<img src='a.png' width=100%> near:  | <img src='b.png' width=300px> near:  | "
                            "<img src='c.png' width=auto> near: "}},
               }));
}

TEST_F(ProbesTest, readingCssBackground) {
  // The style text is matched as written: a blank before the colon or capital letters prevent a
  // match, and "none" names no picture. The footer is included here, unlike in the probes that
  // look at the main content.
  EXPECT_CASES(rd::p_css_bg,
               (std::vector<Case>{
                   {page("<div style='background:url(a.png)'>Sale</div><footer><p style='background-image: url(b.png)'>Foot</p></footer>"),
                    Finding{"2 elements with a CSS background picture",
                            "<div style='background:url(a.png)'> Sale | <p style='background-image: url(b.png)'> Foot"}},
                   {page("<div style='background :url(a.png)'>a</div><div style='BACKGROUND-IMAGE:url(a.png)'>b</div>"
                         "<div style='background-image:none'>c</div>"),
                    std::nullopt},
               }));
}

TEST_F(ProbesTest, readingAudio) {
  const std::string text1234 = repeat("x", 1234);
  // The host of a player is compared with its case, so "open.Spotify.com" is missed. The address
  // in a source child is not read, which gives src=None. A link counts as a transcript link by its
  // text or by its address: "Episode 2" is listed for /transcripts/2. The count of 29 is 19 + 9 +
  // 1 for the three link texts, joined without blanks.
  EXPECT_CASES(rd::p_audio,
               (std::vector<Case>{
                   {page("<iframe src='https://open.Spotify.com/x'></iframe>"), std::nullopt},
                   {page("<audio><source src=a.mp3></audio><p>Listen</p>"),
                    Finding{"1 audio item",
                            "<audio src=None>\nTHE WORD 'TRANSCRIPT' ANYWHERE ON THE PAGE: no\nTRANSCRIPT LINKS: []\n"
                            "PAGE TEXT (6 characters in all): Listen"}},
                   {page("<audio src=a.mp3></audio><iframe src='https://w.soundcloud.com/p'></iframe>"
                         "<a href=/ep1>Read the transcript</a><a href=/transcripts/2>Episode 2</a><a href=/x>x</a>"),
                    Finding{"2 audio items",
                            "<audio src='a.mp3'> | <iframe src='https://w.soundcloud.com/p'>\nTHE WORD 'TRANSCRIPT' ANYWHERE "
                            "ON THE PAGE: yes\nTRANSCRIPT LINKS: ['Read the transcript -> /ep1', 'Episode 2 -> "
                            "/transcripts/2']\nPAGE TEXT (29 characters in all): Read the transcriptEpisode 2x"}},
                   {page("<audio src=a.mp3></audio><p>" + text1234 + "</p>"),
                    Finding{"1 audio item", "<audio src='a.mp3'>\nTHE WORD 'TRANSCRIPT' ANYWHERE ON THE PAGE: no\n"
                                            "TRANSCRIPT LINKS: []\nPAGE TEXT (1,234 characters in all): " +
                                                repeat("x", 1234)}},
               }));
}

TEST_F(ProbesTest, readingChart) {
  // Shared ending of the cases that have no data table, caption or text nearby.
  const std::string tail0 = "\nDATA TABLES ON THE PAGE: 0\nFIGURE CAPTIONS: []\nTEXT NEAR: ";
  // "chart" must stand as a word of its own in the alt or the address: "Org chart",
  // "sales-chart.png" and "/charts/" count, "Charted" and "flowchart" do not. A canvas counts
  // unless it is in the footer. An svg inside another is not counted again; its words go to the
  // outer one. Of the two tables at the end only the one with a header cell is a data table.
  EXPECT_CASES(
      rd::p_chart,
      (std::vector<Case>{
          {page("<img alt='Org chart' src=a.png><img alt='Charted waters' src=b.png><img src='/img/sales-chart.png'>"
                "<img src='/charts/q1.png'><img src='/img/flowchart.png'>"),
           Finding{"3 charts or graphs", "<img alt='Org chart' src='a.png'> | <img alt=None src='/img/sales-chart.png'> | "
                                         "<img alt=None src='/charts/q1.png'>" + tail0}},
          {page("<canvas></canvas>"), Finding{"1 chart or graph", "<canvas alt=None src=None>" + tail0}},
          {page("<footer><canvas></canvas></footer>"), std::nullopt},
          {page("<svg width=24><text>Sales by year</text></svg>"), std::nullopt},
          {page("<svg role=img aria-label='Sales'><svg role=img><text>inner</text></svg></svg>"),
           Finding{"1 chart or graph", "<svg name='Sales' role='img' words drawn in it: 'inner'>" + tail0}},
          {page("<figure><svg><title>Growth chart</title><text>Q1</text></svg><figcaption>Fig. 1</figcaption></figure>"
                "<table><tr><th>h</th></tr></table><table><tr><td>d</td></tr></table>"),
           Finding{"1 chart or graph", "<svg name='Growth chart' role=None words drawn in it: 'Q1'>\nDATA TABLES ON THE "
                                       "PAGE: 1\nFIGURE CAPTIONS: ['Fig. 1']\nTEXT NEAR: Fig. 1 h d"}},
      }));
}

// Accepted are plain digits, with decimals if there are digits on both sides of the point, an
// optional lower-case "px" and blanks around. Signs, exponents and other units give no value
// rather than a partial number, so "100%" is not read as 100. An absent attribute and an empty one
// give the same result.
TEST(readingMedia, PixelLengths) {
  struct Case {
    std::optional<std::string_view> v;
    std::optional<double> want;
  } table[] = {
      {"48", 48.0},     {"48px", 48.0},     {"48 px", 48.0},       {" 12.5 ", 12.5},   {"48PX", std::nullopt},
      {"-4", std::nullopt}, {".5", std::nullopt}, {"5.", std::nullopt}, {"1e3", std::nullopt}, {"100%", std::nullopt},
      {"3em", std::nullopt}, {"", std::nullopt},  {std::nullopt, std::nullopt},
  };
  for (const auto& c : table) EXPECT_EQ(rd::_px(c.v), c.want) << c.v.value_or("(absent)");
}

// One small side is enough for an icon: height 48px counts in spite of width 400. So does the
// class icon-star, a label such as "Close menu" without drawn words, and role=img with words but
// no name. The name is taken from aria-label before title; a title loses its outer blanks and
// keeps the inner ones, while drawn words are joined with single blanks.
TEST(readingMedia, IconsAndLabels) {
  struct Case {
    std::string svg;
    bool icon;
    std::string label;
  } table[] = {
      {"<svg width=24><text>Sales by year</text></svg>", true, "<svg name=None role=None words drawn in it: 'Sales by year'>"},
      {"<svg height='48px' width=400></svg>", true, "<svg name=None role=None words drawn in it: ''>"},
      {"<svg width=100% class='icon-star'><text>Sales</text></svg>", true,
       "<svg name=None role=None words drawn in it: 'Sales'>"},
      {"<svg aria-label='Close menu'></svg>", true, "<svg name='Close menu' role=None words drawn in it: ''>"},
      {"<svg><text>Q1  </text><text> Q2</text></svg>", false, "<svg name=None role=None words drawn in it: 'Q1 Q2'>"},
      {"<svg role=img><text>Q1</text></svg>", true, "<svg name=None role='img' words drawn in it: 'Q1'>"},
      {"<svg role=img><title> Sales   plot </title></svg>", false,
       "<svg name='Sales   plot' role='img' words drawn in it: ''>"},
      {"<svg role=img aria-label='Diagram'><title>t</title></svg>", false,
       "<svg name='Diagram' role='img' words drawn in it: ''>"},
  };
  for (const auto& c : table) {
    auto d = vekra_crawl::parse_html("<html><body>" + c.svg + "</body></html>");
    // at(0) throws when the parser finds no svg, so a broken row fails loudly instead of being
    // judged on nothing.
    auto svg = d.xpath("//svg").at(0);
    EXPECT_EQ(rd::icon_svg(svg), c.icon) << c.svg;
    EXPECT_EQ(rd::svg_label(svg), c.label) << c.svg;
  }
  // Drawn words are cut at 160 characters.
  auto d = vekra_crawl::parse_html("<html><body><svg><text>" + std::string(200, 'w') + "</text></svg></body></html>");
  EXPECT_EQ(rd::svg_label(d.xpath("//svg").at(0)), "<svg name=None role=None words drawn in it: '" + std::string(160, 'w') + "'>");
}

// In the page pass the helpers many probes ask for are read once per page;
// outside it every call reads the tree afresh.
TEST_F(ProbesTest, readingHelpersReadOncePerPage) {
  const std::string u = "https://site.test/ld";
  // The URL is turned into the crawl's own id first, and the view is held by reference. It must
  // not be used after drop() at the end of the test.
  auto& view = crawl_->view(crawl_->intern(u));
  {
    // The helpers share their results only while this scope is open, so the block has to end
    // before the comparison with the second document.
    checks::base::ViewScope scope(&view);
    ASSERT_TRUE(view.doc());
    const auto& d = *view.doc();
    // Comparing addresses, not contents, proves that the second call returned the stored object;
    // two equal but separate reads would fail here.
    EXPECT_EQ(rd::jsonld(d).get(), rd::jsonld(d).get());
    EXPECT_EQ(rd::types(d), std::set<std::string>{"Article"});
    EXPECT_EQ(rd::main_el(d).tag(), "main");
    // By default the footer stays out of the body text. Passing false brings it in, and the parts
    // are then joined with a blank. Both forms are read in one scope, so a stored result of one
    // must not be returned for the other.
    EXPECT_EQ(rd::body_text(d), "Main");
    EXPECT_EQ(rd::body_text(d, false), "Main Foot");
  }
  auto other = vekra_crawl::parse_html("<html><head><script type=application/ld+json>{}</script></head></html>");
  // Both temporaries live until the comparison is done, so the second read cannot land on the
  // freed address of the first and look like the same object.
  EXPECT_NE(rd::jsonld(other).get(), rd::jsonld(other).get());
  // The crawl is shared by the suite, so the page that was loaded here is released again for the
  // tests that follow.
  crawl_->drop(u);
}
