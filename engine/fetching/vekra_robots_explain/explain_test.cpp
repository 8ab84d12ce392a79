/*
 * Checks the wording, tones and counts that explain() returns for small robots.txt texts, and one
 * full answer kept on disk. Helpers narrow the returned map to its line notes or to the note of
 * the last line, so a table row can put setup lines first and the line under test at the end. Most
 * sentences are compared whole, so a reworded note shows up here. Crawler verdicts are also
 * compared with vekra_robots::Robots, which keeps the explanation and the matcher from drifting
 * apart.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/json.h"
#include "tests/support/test_env.h"
#include "vekra_robots/vekra_robots.h"
#include "vekra_robots_explain/vekra_robots_explain.h"

namespace ex = vekra_robots_explain;
using core::Json;

namespace {

const std::string START = "https://www.site.test/";

// Fixes the status at "200". The returned array is indexed from 0, while the field `n` of a note
// counts from 1, so lines[1] carries n = 2.
Json lines_of(const std::string& text, const std::vector<std::string>& urls = {}, const ex::SitemapRows& rows = {},
              const std::string& start = START) {
  return ex::explain(text, urls, rows, "200", start)["lines"];
}

// The note of the last line of `text`.
Json last_note(const std::string& text, const std::vector<std::string>& urls = {},
               const ex::SitemapRows& rows = {}, const std::string& start = START) {
  // back() needs at least one note, so `text` must hold a line: an empty file yields an empty
  // array. A rule under test needs its User-agent line earlier in `text`, or it is reported as
  // belonging to no group.
  return lines_of(text, urls, rows, start).back();
}

// One table row: a robots.txt text, then the tone and the full sentence expected for its last
// line. Earlier lines of the text are setup and go unchecked.
struct NoteCase {
  std::string text;
  const char* tone;
  std::string say;
};

void check_notes(const std::vector<NoteCase>& cases, const std::vector<std::string>& urls = {},
                 const ex::SitemapRows& rows = {}, const std::string& start = START) {
  // Each case is explained as a file of its own, so no group carries over from one row to the
  // next. EXPECT lets the loop go on after a mismatch, and the printed text tells which row
  // failed.
  for (const auto& c : cases) {
    const Json note = last_note(c.text, urls, rows, start);
    EXPECT_EQ(note["tone"], c.tone) << c.text;
    EXPECT_EQ(note["say"], c.say) << c.text;
  }
}

// Binary mode keeps the stored bytes, so newline translation cannot disturb the golden comparison.
// A file that cannot be opened gives an empty string, not an error.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(RobotsExplain, EmptyAndUnavailable) {
  for (const char* t : {"", "unavailable: timeout"}) {
    const Json r = ex::explain(t, {START}, {}, nullptr, START);
    EXPECT_TRUE(r["lines"].empty());
    EXPECT_TRUE(r["declared"].empty());
    // The 17 verdicts are the two named crawlers of MAIN followed by the 15 of AI; the * entry
    // gets none. That puts Googlebot at index 0 and the last AI row at index 16. ASSERT stops the
    // test before a shorter array is indexed.
    ASSERT_EQ(r["crawlers"].size(), 17u);
    EXPECT_EQ(r["crawlers"][0]["crawler"], "Googlebot");
    EXPECT_EQ(r["crawlers"][16]["crawler"], "Applebot-Extended");
    EXPECT_EQ(r["source"], ex::GOOGLE);
  }
  // The text after "unavailable: " is quoted as the reason in the file note. An unreadable file
  // counts as a full block, the opposite of an empty one.
  const Json off = ex::explain("unavailable: timeout", {START, START + "a", "https://other.test/"}, {}, "503", START);
  EXPECT_EQ(off["file"], Json::parse(R"([{"tone": "bad", "say": "robots.txt could not be read (timeout). Google treats the whole site as disallowed while it stays so."}])"));
  for (const auto& v : off["crawlers"]) {
    EXPECT_FALSE(v["own_group"].get<bool>());
    EXPECT_FALSE(v["home"].get<bool>());
    EXPECT_EQ(v["blocked"], 2);
    EXPECT_EQ(v["of"], 2);
  }
  // An empty text blocks nothing, and with a null status there is no request to report on, so the
  // file notes stay empty too.
  const Json open = ex::explain("", {START}, {}, nullptr, START);
  EXPECT_TRUE(open["file"].empty());
  for (const auto& v : open["crawlers"]) EXPECT_TRUE(v["home"].get<bool>());
}

TEST(RobotsExplain, LineBreaksAndTexts) {
  // A CRLF pair is one line break, and the carriage return must not stay in the note's text.
  const Json lines = lines_of("User-agent: *\r\nDisallow: /a\r\n");
  ASSERT_EQ(lines.size(), 2u);  // no note for the empty rest after the last break
  EXPECT_EQ(lines[1]["n"], 2);
  EXPECT_EQ(lines[1]["text"], "Disallow: /a");

  // "Disallow: /" has 11 characters, so the line is 600 long. The echoed text is cut to 500, while
  // the sentence is built from the whole path and keeps its 589 letters.
  const std::string long_line = "Disallow: /" + std::string(589, 'a');
  const Json n = last_note("User-agent: *\n" + long_line);
  EXPECT_EQ(n["text"].get<std::string>().size(), 500u);
  EXPECT_EQ(n["say"], "Blocks URLs whose path starts with /" + std::string(589, 'a') + " for every crawler.");

  const Json c = lines_of("# hello\n\n   \nDisallow: /x # why\n");
  EXPECT_EQ(c[0], Json::parse(R"({"n": 1, "text": "# hello", "tone": "none", "say": "Comment"})"));
  EXPECT_EQ(c[1]["say"], "");
  EXPECT_EQ(c[2]["tone"], "none");
  // The echoed text keeps the trailing comment, although the rule itself ends before the #.
  EXPECT_EQ(c[3]["text"], "Disallow: /x # why");
  // This rule stands before any User-agent line and no crawl URLs were passed; its note then has
  // no `urls` key at all, not a zero.
  EXPECT_FALSE(c[3].contains("urls"));
}

TEST(RobotsExplain, UserAgentRuns) {
  const Json l = lines_of(
      "User-agent: GPTBot\nUser-agent: ClaudeBot\nUser-agent: x-bot\n# note\nCrawl-delay: 1\nUser-agent: *\n"
      "Disallow: /p\nUser-agent: *\nUser-agent: Googlebot\nUser-agent: *bot\nAllow: /\n");
  const std::vector<std::pair<const char*, const char*>> want = {
      {"info", "Starts a group for GPTBot (OpenAI's training crawler)."},
      {"info", "Adds ClaudeBot to the same group (Anthropic's crawler). Consecutive user-agent lines share the rules "
               "that follow."},
      {"info", "Adds x-bot to the same group."},
      {"none", "Comment"},
      {"info", "Crawl-delay is ignored by Google; Bing reads it as seconds to wait between requests."},
      {"info", "Starts a group for every crawler that has no group of its own."},
      {"info", "Blocks URLs whose path starts with /p for GPTBot, ClaudeBot, x-bot, *."},
      {"info", "Starts a group for every crawler that has no group of its own."},
      {"info", "Adds Googlebot to the same group (Google Search). Consecutive user-agent lines share the rules that "
               "follow."},
      {"warn", "No crawler matches \u201c*bot\u201d: a user-agent is a name of letters, digits, - and _ (RFC 9309)."},
      {"info", "Allows the whole site for *, Googlebot, *bot, except what a longer Disallow in this group blocks."},
  };
  // The loop indexes `l` by the size of `want`, so a shorter answer has to stop the test here.
  ASSERT_EQ(l.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(l[i]["tone"], want[i].first) << i;
    EXPECT_EQ(l[i]["say"], want[i].second) << i;
  }
  // `group` holds the names gathered so far in lower case, as matching ignores case, while the
  // sentences keep the spelling of the file.
  EXPECT_EQ(l[2]["group"], Json::parse(R"(["gptbot", "claudebot", "x-bot"])"));
  EXPECT_EQ(l[5]["group"], Json::parse(R"(["gptbot", "claudebot", "x-bot", "*"])"));
  // A name that can match no crawler draws a warning but stays listed in its group.
  EXPECT_EQ(l[9]["group"], Json::parse(R"(["*", "googlebot", "*bot"])"));
  // A rule line names its crawlers in the sentence and carries no `group` key.
  EXPECT_FALSE(l[6].contains("group"));
}

TEST(RobotsExplain, Rules) {
  // Chosen so that counts differ by rule: five URLs are on the start host, and two of those are
  // CSS or JavaScript, private/b.css and app.js?v=1. The second shows that a query after the
  // extension does not hide the file type.
  const std::vector<std::string> urls = {
      START, START + "private/a", START + "private/b.css", START + "app.js?v=1", START + "x.php",
      "https://site.test/private/c",  // another host: www. is not folded here
  };
  const std::string star = "User-agent: *\n";
  check_notes(
      {
          {"Disallow: /x", "warn", "Ignored: a rule before any user-agent line belongs to no group."},
          {star + "Disallow:", "info",
           "Disallow with nothing after it blocks nothing: every crawler may fetch every URL this group does not "
           "block elsewhere."},
          {star + "Allow:", "info", "Allow with nothing after it matches nothing."},
          {star + "Disallow: /", "warn",
           "Blocks the whole site for every crawler. It blocks 2 CSS or JavaScript files: Google needs them to "
           "render the pages."},
          {star + "Disallow: /private/", "warn",
           "Blocks URLs whose path starts with /private/ for every crawler. It blocks 1 CSS or JavaScript files: "
           "Google needs them to render the pages."},
          {"User-agent: bingbot\nDisallow: /*", "bad", "Blocks the whole site for bingbot."},
          {"User-agent: applebot\nDisallow: /", "warn", "Blocks the whole site for applebot."},
          {"User-agent: applebot\nDisallow: /private/", "info",
           "Blocks URLs whose path starts with /private/ for applebot."},
          {star + "Disallow: /*.php$", "info",
           "Blocks URLs that match /*.php$ (* stands for any characters, $ marks the end of the URL) for every "
           "crawler."},
          {star + "Allow: /*.css$", "info",
           "Allows URLs that match /*.css$ (* stands for any characters, $ marks the end of the URL) for every "
           "crawler, even inside a blocked folder: the longest matching rule wins, and Allow wins a tie."},
          {star + "Disallow: private", "warn",
           "Blocks URLs whose path starts with private for every crawler. A path should start with / (Google): "
           "this one may not match what you expect."},
          {star + "Disallow: *.php", "info",
           "Blocks URLs that match *.php (* stands for any characters) for every crawler."},
          {"User-agent: a\nUser-agent:\nDisallow: /q$", "info",
           "Blocks URLs that match /q$ ($ marks the end of the URL) for a."},
      },
      urls);
  // Without the final slash the rule is still a plain prefix: it matches private/a and
  // private/b.css, 2 of the 5 URLs on the start host. The copy on site.test enters neither number.
  const Json n = last_note(star + "Disallow: /private", urls);
  EXPECT_EQ(n["urls"], 2);
  EXPECT_EQ(n["of"], 5);
  // The $ anchors at the end of path and query together, so /x.php?a does not match and the count
  // is 2 of 3.
  EXPECT_EQ(ex::count_matches("/*.php$", {"/x.php", "/x.php?a", "/y.php"}), 2);
}

TEST(RobotsExplain, NoColonAndUnknownDirectives) {
  // A suggestion takes the form the line needs: with a colon after the word where the colon was
  // missing, the bare directive where just the spelling is off. A word close to no directive, such
  // as Foo, gets no suggestion. Noindex and Host are recognised and get a sentence of their own.
  check_notes({
      {"Disallow /x", "warn", "Not a rule: there is no colon, so crawlers ignore this line."},
      {"disalow /x", "warn", "Not a rule: there is no colon, so crawlers ignore this line. Did you mean Disallow: \u2026?"},
      {"USER-AGENT *", "warn", "Not a rule: there is no colon, so crawlers ignore this line. Did you mean User-agent: \u2026?"},
      {"Dissallow: /x", "warn", "Unknown directive \u201cDissallow\u201d: crawlers ignore it. Did you mean Disallow?"},
      {"site-map: https://www.site.test/s.xml", "warn",
       "Unknown directive \u201csite-map\u201d: crawlers ignore it. Did you mean Sitemap?"},
      {"Sitemaps: /s.xml", "warn", "Unknown directive \u201cSitemaps\u201d: crawlers ignore it. Did you mean Sitemap?"},
      // The colon after the word is missing; the address's own colon splits the line.
      {"Sitemap https://www.site.test/s.xml", "warn", "Unknown directive \u201cSitemap https\u201d: crawlers ignore it."},
      {"Foo: bar", "warn", "Unknown directive \u201cFoo\u201d: crawlers ignore it."},
      {"Noindex: /x", "warn",
       "Not supported: Google stopped reading noindex in robots.txt on September 1, 2019. Use a meta robots tag or "
       "an X-Robots-Tag header."},
      {"Host: site.test", "info",
       "Host is ignored by Google and Bing (Yandex, the one engine that read it, dropped it in 2018 for redirects)."},
  });
}

TEST(RobotsExplain, SitemapLines) {
  // Each record is status, number of URLs read, error. The rows cover the combinations that lead
  // to different sentences: a 200 can still fail through its error, and status 0 means "could not
  // read" with an error but "did not read" without one.
  const ex::SitemapRows rows = {
      {"https://www.site.test/one.xml", {200, 1, ""}},
      {"https://www.site.test/many.xml", {200, 12345, ""}},
      {"https://www.site.test/gone.xml", {404, 0, "status 404"}},
      {"https://www.site.test/bad.xml", {200, 0, "not XML"}},
      {"https://www.site.test/down.xml", {0, 0, "timed out"}},
      {"https://www.site.test/none.xml", {0, 0, ""}},
      {"http://www.site.test/plain.xml", {200, 3, ""}},
      {"http://www.site.test/plain-gone.xml", {500, 0, ""}},
  };
  check_notes(
      {
          {"Sitemap: https://www.site.test/one.xml", "ok", "Declares a sitemap. This crawl read it: 1 URL."},
          {"Sitemap: https://www.site.test/many.xml", "ok", "Declares a sitemap. This crawl read it: 12,345 URLs."},
          {"Sitemap: https://www.site.test/gone.xml", "bad", "Declares a sitemap that answered 404: crawlers get nothing from it."},
          {"Sitemap: https://www.site.test/bad.xml", "bad",
           "Declares a sitemap that answered 200 (not XML): crawlers get nothing from it."},
          {"Sitemap: https://www.site.test/down.xml", "bad", "Declares a sitemap this crawl could not read: timed out."},
          {"Sitemap: https://www.site.test/none.xml", "info", "Declares a sitemap. This crawl did not read it."},
          {"Sitemap: https://site.test/s.xml", "info", "Declares a sitemap. This crawl did not read it."},
          {"Sitemap: https://cdn.test/s.xml", "info",
           "Declares a sitemap on another host: allowed when declared here (Google accepts it)."},
          {"Sitemap: http://www.site.test/plain.xml", "warn",
           "Declares a sitemap. This crawl read it: 3 URLs. It is http:// on an https:// site; the https:// address "
           "is the one to declare."},
          {"Sitemap: http://www.site.test/plain-gone.xml", "bad",
           "Declares a sitemap that answered 500: crawlers get nothing from it. It is http:// on an https:// site; "
           "the https:// address is the one to declare."},
          {"Sitemap: https://www.site.test/s.xml#part", "info", "Declares a sitemap. This crawl did not read it."},
      },
      {}, rows);

  // The start URL lies in a subfolder to show how the fix is resolved: a value with a leading
  // slash goes to the root of the host, not below /start/.
  Json n = last_note("Sitemap: /sitemap.xml", {}, rows, "https://www.site.test/start/page");
  EXPECT_EQ(n["tone"], "bad");
  EXPECT_EQ(n["say"],
            "Not a full URL: crawlers need the complete address of a sitemap (sitemaps.org, Google), so this line is "
            "not usable. Write: Sitemap: https://www.site.test/sitemap.xml");
  EXPECT_EQ(n["fix"], "Sitemap: https://www.site.test/sitemap.xml");
  // An empty value resolves to the start URL itself, as an empty relative reference does.
  n = last_note("Sitemap:", {}, rows, "https://www.site.test/start/page");
  EXPECT_EQ(n["fix"], "Sitemap: https://www.site.test/start/page");
  // Without a start URL the base is the host's root.
  EXPECT_EQ(ex::explain("Sitemap: s.xml", {}, {}, nullptr, "")["lines"][0]["fix"], "Sitemap: https:///s.xml");

  // The repeated "sitemap:" is dropped before the addresses are collected, so two full URLs
  // remain, and the sentence mentions the doubled word.
  n = last_note("Sitemap: sitemap: https://www.site.test/a.xml https://www.site.test/b.xml");
  EXPECT_EQ(n["tone"], "bad");
  EXPECT_EQ(n["say"],
            "This line holds more than one address (\"Sitemap:\" twice, with no line break): a Sitemap line takes one "
            "full URL, so crawlers may not be able to use it. Vekra read https://www.site.test/a.xml, "
            "https://www.site.test/b.xml. Put each Sitemap on its own line.");
  // One corrected line per address, joined by a line break, so the fix can replace the faulty line
  // as it stands.
  EXPECT_EQ(n["fix"], "Sitemap: https://www.site.test/a.xml\nSitemap: https://www.site.test/b.xml");
  // Two addresses but no full URL: there is nothing to propose, so `fix` is present and empty.
  n = last_note("Sitemap: /a.xml /b.xml");
  EXPECT_EQ(n["say"],
            "This line holds more than one address: a Sitemap line takes one full URL, so crawlers may not be able to "
            "use it. Vekra found no full URL in it. Put each Sitemap on its own line.");
  EXPECT_EQ(n["fix"], "");

  const Json r = ex::explain("Sitemap: /a.xml /b.xml\nSitemap:\nSitemap: https://x.test/a b\n", {}, {}, "200", START);
  EXPECT_EQ(r["declared"], Json::parse(R"(["", "https://x.test/a"])"));
}

TEST(RobotsExplain, GroupReplacementWarnings) {
  // Six lines, indexes 0 to 5, with five rules to lose. Tests append to it, so the index of a
  // later User-agent line follows from this count.
  const std::string star = "User-agent: *\nDisallow: /a\nDisallow: /b\nDisallow: /c\nDisallow: /d\nDisallow: /e\n";
  Json l = lines_of(star + "\nUser-agent: Googlebot\nDisallow: /c\n");
  // Index 7 is the Googlebot line, after the blank line at 6. Its group repeats /c, so the warning
  // lists the other four paths.
  EXPECT_EQ(l[7]["tone"], "warn");
  EXPECT_EQ(l[7]["say"],
            "Starts a group for Googlebot (Google Search). This group replaces the * group for its crawlers: the * "
            "group's Disallow /a, /b, /d, /e does not apply to them. Repeat it here if they should not fetch it.");
  // The extra /f moves the Googlebot line to index 8 and leaves five rules unrepeated: four are
  // named and the rest becomes "and more".
  l = lines_of(star + "Disallow: /f\n\nUser-agent: Googlebot\nDisallow: /c\n");
  EXPECT_NE(l[8]["say"].get<std::string>().find("Disallow /a, /b, /d, /e and more does not apply"), std::string::npos);
  // The googlebot group reaches its lines wherever they stand, so a second
  // run that repeats the rules silences both first lines.
  l = lines_of(star + "User-agent: googlebot\nAllow: /x\nUser-agent: googlebot\nDisallow: /a\nDisallow: /b\n"
                      "Disallow: /c\nDisallow: /d\nDisallow: /e\n");
  // Index 6 opens the first googlebot run and index 8 the second. Judged alone, the first would
  // lack all five rules, since it holds just Allow: /x.
  EXPECT_EQ(l[6]["tone"], "info");
  EXPECT_EQ(l[8]["tone"], "info");
  // A run that begins with * gets no warning.
  l = lines_of("User-agent: *\nUser-agent: googlebot\nDisallow: /a\n");
  EXPECT_EQ(l[1]["tone"], "info");
  // With no * group there is nothing to replace.
  const Json r = ex::explain("User-agent: googlebot\nDisallow: /a\n", {}, {}, "200", START);
  // The missing * group is reported once for the file, as its last note, and not on the googlebot
  // line.
  EXPECT_EQ(r["lines"][0]["tone"], "info");
  EXPECT_EQ(r["file"].back()["say"],
            "No group for every crawler (User-agent: *): a crawler not named here may fetch everything.");
}

TEST(RobotsExplain, FileNotes) {
  // Passes no crawl URLs, so these checks rest on text, status and sitemap rows alone.
  const auto file_of = [](const std::string& text, const Json& status, const ex::SitemapRows& rows = {}) {
    return ex::explain(text, {}, rows, status, START)["file"];
  };
  // The notes below count these bytes: 14 + 13 + 37 = 64, line breaks included.
  const std::string ok = "User-agent: *\nDisallow: /x\nSitemap: https://www.site.test/s.xml\n";
  EXPECT_EQ(file_of(ok, "404"), Json::parse(R"([{"tone": "info", "say": "No robots.txt: it answers 404. Crawlers may fetch every URL."}])"));
  // The status may be an integer as well as text. With 404 or 410 the note speaks of a missing
  // file even though a text was passed.
  EXPECT_EQ(file_of(ok, 410)[0]["say"], "No robots.txt: it answers 410. Crawlers may fetch every URL.");
  // Without a text, a 429, a 503 or a failed request gives no file note; an unreadable file is
  // reported through the "unavailable: " text instead.
  EXPECT_TRUE(file_of("", "429").empty());
  EXPECT_TRUE(file_of("", "503").empty());
  EXPECT_TRUE(file_of("", "failed: ConnectError").empty());
  // When there is a text, the statuses 429, null and a failure do not change the sentence: it
  // describes the text at hand as a 200 answer.
  EXPECT_EQ(file_of(ok, "429")[0]["say"], "robots.txt answers 200: 3 lines, 64 bytes.");
  EXPECT_EQ(file_of(ok, nullptr)[0]["say"], "robots.txt answers 200: 3 lines, 64 bytes.");
  EXPECT_EQ(file_of(ok, "failed: x")[0]["say"], "robots.txt answers 200: 3 lines, 64 bytes.");
  // Status "200" with no text is a real, empty file and gets its note, unlike the empty text with
  // a null status.
  EXPECT_EQ(file_of("", "200"), Json::parse(R"([{"tone": "ok", "say": "robots.txt answers 200: 0 lines, 0 bytes."}])"));

  // The size note starts above 512,000 bytes.
  const std::string head = "User-agent: *\nSitemap: https://www.site.test/s.xml\n#";
  std::string big = head + std::string(512000 - head.size(), 'x');
  EXPECT_EQ(file_of(big, "200").size(), 1u);
  EXPECT_EQ(file_of(big, "200")[0]["say"], "robots.txt answers 200: 3 lines, 512,000 bytes.");
  big += "x";
  EXPECT_EQ(file_of(big, "200")[1],
            Json::parse(R"({"tone": "bad", "say": "Larger than 500 KiB: Google reads the first 500 KiB and ignores the rest."})"));

  // The map sorts by address, so the order written here is lost: a.xml, m.xml, z.xml. The sentence
  // names the first two.
  const ex::SitemapRows found = {{"https://www.site.test/z.xml", {200, 1, ""}},
                                 {"https://www.site.test/a.xml", {200, 1, ""}},
                                 {"https://www.site.test/m.xml", {404, 0, ""}}};
  EXPECT_EQ(file_of("User-agent: *\nDisallow:\n", "200", found)[1]["say"],
            "No Sitemap line. Declaring the sitemap here lets every crawler find it: this crawl found "
            "https://www.site.test/a.xml, https://www.site.test/m.xml by trying the usual address.");
  EXPECT_EQ(file_of("User-agent: *\nDisallow:\n", "200")[1]["say"],
            "No Sitemap line. Declaring the sitemap here lets every crawler find it.");

  // Index 0 holds the note on the answer, so the sitemap note is at index 1.
  EXPECT_EQ(file_of("User-agent: *\nSitemap: /s.xml\n", "200")[1]["say"],
            "1 sitemap address is not a full URL, so crawlers cannot use it. The fix is in the line.");
  // The count goes by line, not by address: the relative value is one and the line with two URLs
  // is another, which makes 2 and not 3.
  EXPECT_EQ(file_of("User-agent: *\nSitemap: /s.xml\nSitemap: https://a.test/1 https://a.test/2\n", "200")[1]["say"],
            "2 sitemap addresses are not a full URL, so crawlers cannot use them. The fix is in the line.");
}

// Recomputes the numbers with the matcher itself, then pins a few by hand, so a fault shared by
// explainer and matcher would still show.
TEST(RobotsExplain, VerdictsAgreeWithTheMatcher) {
  const std::string text =
      "User-agent: *\nDisallow: /private/\n\nUser-agent: GPTBot\nUser-agent: CCBot\nDisallow: /\n\n"
      "User-agent: Googlebot\nAllow: /private/open\nDisallow: /private/\n\nUser-agent: Claude-SearchBot\nDisallow:\n";
  // Index 4 is on another host and must stay out of the counts. Index 5 has a broken host-like
  // bracket in its path and must stay in.
  const std::vector<std::string> urls = {
      START, START + "private/a", START + "private/open/b", START + "public",
      "https://other.test/private/a", "https://www.site.test/[broken"};
  const Json r = ex::explain(text, urls, {}, "200", START);
  const vekra_robots::Robots robots(text);
  ASSERT_EQ(r["crawlers"].size(), 17u);
  for (const auto& v : r["crawlers"]) {
    const std::string name = v["crawler"];
    long blocked = 0;
    // Skips index 4, the URL on other.test, which leaves the five URLs that `of` reports.
    for (size_t i : {0, 1, 2, 3, 5}) blocked += !robots.allowed(urls[i], name);
    EXPECT_EQ(v["blocked"], blocked) << name;
    EXPECT_EQ(v["home"], robots.allowed(START, name)) << name;
    EXPECT_EQ(v["of"], 5) << name;  // the broken URL still splits as a path
  }
  // Finds a verdict by name, so the checks below do not depend on the order of the crawlers. An
  // unknown name gives a null value.
  const auto verdict = [&](const char* name) {
    for (const auto& v : r["crawlers"])
      if (v["crawler"] == name) return v;
    return Json();
  };
  // Googlebot follows its own group: private/a is blocked, while private/open/b is let through
  // because Allow /private/open is longer than Disallow /private/. That leaves 1 of 5.
  EXPECT_EQ(verdict("Googlebot"), Json::parse(R"({"crawler": "Googlebot", "what": "Google Search", "own_group": true, "home": true, "blocked": 1, "of": 5})"));
  EXPECT_EQ(verdict("GPTBot")["blocked"], 5);
  EXPECT_FALSE(verdict("GPTBot")["home"].get<bool>());
  // An empty Disallow blocks nothing, yet it makes a group, so the * rules no longer apply to this
  // crawler.
  EXPECT_EQ(verdict("Claude-SearchBot")["blocked"], 0);
  EXPECT_TRUE(verdict("Claude-SearchBot")["own_group"].get<bool>());
  EXPECT_FALSE(verdict("bingbot")["own_group"].get<bool>());
  // With no group of its own, bingbot falls under *, where no Allow opens /private/open: private/a
  // and private/open/b are both blocked.
  EXPECT_EQ(verdict("bingbot")["blocked"], 2);
}

TEST(RobotsExplain, GoldenAnswer) {
  // A realistic file with the crawl that found it; the expected answer is
  // kept beside the test and rebaselined on purpose (VEKRA_REBASELINE=1).
  const std::string text = read(vekra_test::source_dir() / "engine/fetching/vekra_robots_explain/testdata/shop.robots.txt");
  // Includes queries, percent-encoded text, a CSS and a JavaScript file, and the host without www,
  // so matching and counting both meet their special cases.
  const std::vector<std::string> urls = {
      "https://www.shop.test/",
      "https://www.shop.test/cart",
      "https://www.shop.test/cart/add?id=3",
      "https://www.shop.test/products/tea",
      "https://www.shop.test/products/tea?sort=price",
      "https://www.shop.test/search?q=green%20tea",
      "https://www.shop.test/assets/site.css",
      "https://www.shop.test/assets/app.js?v=7",
      "https://www.shop.test/%E3%83%84/page",
      "https://shop.test/cart",
  };
  const ex::SitemapRows rows = {
      {"https://www.shop.test/sitemap.xml", {200, 1234, ""}},
      {"https://www.shop.test/news.xml", {404, 0, "status 404"}},
  };
  const Json r = ex::explain(text, urls, rows, "200", "https://www.shop.test/");
  const auto golden = vekra_test::source_dir() / "engine/fetching/vekra_robots_explain/testdata/shop.answer.json";
  // The closing line break belongs to the stored file, so it has to be added before comparing.
  const std::string got = core::json::dumps_indent(r, 2) + "\n";
  // Writing comes before the comparison, so a rebaseline run compares the new answer with itself.
  // The stream is a temporary: it is closed at the end of its statement, and the bytes are on file
  // when read() opens it.
  if (vekra_test::rebaseline()) {
    std::ofstream(golden, std::ios::binary) << got;
  }
  EXPECT_EQ(got, read(golden));
}
